// Calibration context: the library's lens table and its cache entry, the
// adjustment copy, and the initialisation of a context's four blocks.
#include "calib_context.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "lens.h"

namespace kx {

namespace {

// The row index doubles as the angle in whole degrees, so this count has to stay one more than the
// last angle in kMeasuredRows.
constexpr int kBuiltinRowCount = 113;  // 0 .. 112 degrees
const char kBuiltinName[] = "WIDE25";

// Measured rows of the built-in lens; the rows between them follow a
// monotone cubic through these, so the curve rises to its peak at 104
// degrees and falls after it without overshooting.
struct MeasuredRow {
    int angle;
    float radius;
};
// Angles must rise strictly, because fillBuiltinRows divides by the gaps between them, and must
// run from 0 to kBuiltinRowCount - 1, because it uses them as row indices.
const MeasuredRow kMeasuredRows[] = {
    {0, 0.0f},          {1, 0.013991f},    {10, 0.140592f},  {30, 0.438183f},
    {60, 0.978254f},    {90, 1.579721f},   {100, 1.700239f}, {104, 1.715635f},
    {105, 1.715477f},   {112, 1.657243f},
};
constexpr int kMeasuredCount = sizeof(kMeasuredRows) / sizeof(kMeasuredRows[0]);

// Takes the secant slope of each gap, derives a slope at each measured row, then evaluates a cubic
// Hermite piece per gap at whole degrees. The caller provides room for kBuiltinRowCount rows.
void fillBuiltinRows(KxLensRow* rows)
{
    // Fritsch-Carlson slopes: zero where the secant slope changes sign,
    // harmonic mean otherwise.
    double secant[kMeasuredCount - 1];
    for (int i = 0; i + 1 < kMeasuredCount; ++i)
        secant[i] = (kMeasuredRows[i + 1].radius - kMeasuredRows[i].radius) /
                    double(kMeasuredRows[i + 1].angle - kMeasuredRows[i].angle);
    double slope[kMeasuredCount];
    slope[0] = secant[0];
    slope[kMeasuredCount - 1] = secant[kMeasuredCount - 2];
    for (int i = 1; i + 1 < kMeasuredCount; ++i) {
        const double a = secant[i - 1], b = secant[i];
        // At 104 degrees the secants are about 0.00385 before and -0.00016 after, so the slope
        // becomes 0 and that row stays the peak.
        if (a * b <= 0.0) {
            slope[i] = 0.0;
        } else {
            // The secant of the shorter gap gets the larger weight. At 10 degrees the gaps are 9
            // and 20, so wa = 49 and wb = 38, and the slope comes to about 0.0144.
            const double wa = 2.0 * (kMeasuredRows[i + 1].angle - kMeasuredRows[i].angle) +
                              (kMeasuredRows[i].angle - kMeasuredRows[i - 1].angle);
            const double wb = (kMeasuredRows[i + 1].angle - kMeasuredRows[i].angle) +
                              2.0 * (kMeasuredRows[i].angle - kMeasuredRows[i - 1].angle);
            slope[i] = (wa + wb) / (wa / a + wb / b);
        }
    }
    for (int i = 0; i + 1 < kMeasuredCount; ++i) {
        const MeasuredRow& p = kMeasuredRows[i];
        const MeasuredRow& q = kMeasuredRows[i + 1];
        const double h = q.angle - p.angle;
        // The end row is left to the next gap, which writes it as its own start. Measured rows are
        // copied rather than evaluated, so they carry no rounding.
        for (int a = p.angle; a < q.angle; ++a) {
            const double s = (a - p.angle) / h;
            const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s);
            const double h01 = s * s * (3 - 2 * s), h11 = s * s * (s - 1);
            rows[a].angle = static_cast<float>(a);
            rows[a].radius = a == p.angle ? p.radius
                                          : static_cast<float>(h00 * p.radius + h10 * h * slope[i] +
                                                               h01 * q.radius + h11 * h * slope[i + 1]);
        }
    }
    // No gap starts at the last measured row, so the loop above never reaches it.
    rows[kBuiltinRowCount - 1].angle = static_cast<float>(kBuiltinRowCount - 1);
    rows[kBuiltinRowCount - 1].radius = kMeasuredRows[kMeasuredCount - 1].radius;
}

// Needs table->rows to point at storage for kBuiltinRowCount rows already; the pointer itself is
// left alone.
void setBuiltin(KxLensTable* table)
{
    table->width = 720;
    table->height = 480;
    table->mmPerPixelX = 0.00443f;
    table->mmPerPixelY = 0.004868f;
    table->rowCount = kBuiltinRowCount;
    fillBuiltinRows(table->rows);
}

// Keeps the rows beside the table that points at them. A copy of this struct would still point at
// the rows of the original.
struct SharedLensTable {
    KxLensRow rows[kBuiltinRowCount];
    KxLensTable table;
    SharedLensTable() : rows(), table()
    {
        table.rows = rows;
        setBuiltin(&table);
    }
};

SharedLensTable& sharedTableStorage()
{
    static SharedLensTable storage;  // built once, thread-safely
    return storage;
}

bool sameNameIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // At least one name has ended here, so they match only if both have: "WIDE2" against "WIDE25"
    // compares the terminator with '5' and fails.
    return *a == *b;
}

// Fills the matrix symmetrically and leaves -1 on the diagonal and between different figures. With
// markerLength 1000 the sides are 1000 and the square's diagonals about 1414.2.
void fillDistances(KxCalibBlock* block, int markerType, int markerLength)
{
    const float s = static_cast<float>(markerLength);
    const float q = s * std::sqrt(2.0f);
    for (auto& row : block->distance)
        for (float& value : row)
            value = -1.0f;
    auto set = [block](int i, int j, float value) {
        block->distance[i][j] = value;
        block->distance[j][i] = value;
    };
    // Any other marker type, known or not, is treated as right-angled.
    const bool equilateral = markerType == EQUILATERAL_TRIANGLE || markerType == 5;
    for (int first : {0, 3}) {
        // Right-angled isosceles triangles have the right angle at the first
        // vertex of each triangle.
        set(first, first + 1, s);
        set(first, first + 2, s);
        set(first + 1, first + 2, equilateral ? s : q);
    }
    set(6, 7, s);
    set(7, 8, s);
    set(8, 9, s);
    set(9, 6, s);
    set(6, 8, q);
    set(7, 9, q);
}

const float kDefaultTriangles[6][2] = {
    {150.0f, 290.0f}, {200.0f, 190.0f}, {100.0f, 190.0f},
    {570.0f, 290.0f}, {620.0f, 190.0f}, {520.0f, 190.0f},
};

}  // namespace

CalibLibrary& calibLibrary()
{
    static CalibLibrary library;
    return library;
}

KxLensTable* sharedLensTable()
{
    return &sharedTableStorage().table;
}

// Takes the library lock, which is not recursive, so the caller must not hold it. The rows change
// in place, so blocks already pointing at the table see them too.
void restoreBuiltinLensTable()
{
    CalibLibrary& library = calibLibrary();
    std::lock_guard<std::mutex> guard(library.lock);
    setBuiltin(sharedLensTable());
}

// Takes no lock itself: kxCalibInit calls it with the lock held, and locking again would deadlock.
const KxLensTable* findLensTable(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The key starts after the last separator, and an extension stays part of it: "C:\lens\wide25"
    // finds "WIDE25", "wide25.txt" does not.
    const char* key = name;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            key = p + 1;
    const CalibLibrary& library = calibLibrary();
    if (library.cachedTable == nullptr || !sameNameIgnoringCase(key, library.cachedName))
        return nullptr;
    return library.cachedTable;
}

}  // namespace kx

KX_API int kxCalibInit(KxCalibContext* ctx, int markerType, int markerLength, KxCameraParam* cams)
{
    if (ctx == nullptr)
        return KX_ERR_NULL;
    kx::CalibLibrary& library = kx::calibLibrary();
    std::lock_guard<std::mutex> guard(library.lock);

    // The cache entry has to be filled before the block loop, whose findLensTable call would
    // otherwise return null on the first Init.
    library.cachedTable = kx::sharedLensTable();
    std::memset(library.cachedName, 0, sizeof(library.cachedName));
    std::strncpy(library.cachedName, kx::kBuiltinName, sizeof(library.cachedName) - 1);

    for (KxCalibBlock& block : ctx->block) {
        std::memset(block.rays, 0, sizeof(block.rays));
        for (int i = 0; i < 6; ++i) {
            block.points[i][0] = kx::kDefaultTriangles[i][0];
            block.points[i][1] = kx::kDefaultTriangles[i][1];
        }
        // Negative coordinates mark the square's corners as not found.
        for (int i = 6; i < KX_CALIB_BLOCK_POINTS; ++i) {
            block.points[i][0] = -1.0f;
            block.points[i][1] = -1.0f;
        }
        block.x = block.y = block.height = 0.0f;
        block.tilt = block.yaw = block.azimuth = 0.0f;
        block.lens = kx::findLensTable(kx::kBuiltinName);
        block.cx = 360.0f;
        block.cy = 240.0f;
        block.pixelScaleX = 1.0f;
        block.pixelScaleY = 1.0f;
    }

    // The adjustment belongs to the library, so initialising one context clears it for every
    // other.
    library.adjust = KxCalibAdjust{};

    for (KxCalibBlock& block : ctx->block)
        kx::fillDistances(&block, markerType, markerLength);

    // Without cameras the shared table keeps its current rows, which may come from an earlier Init
    // with cameras.
    if (cams == nullptr)
        return KX_OK;

    // Every context shares this one table: the lens of camera 0 stands for
    // all four cameras.
    KxLensTable* table = kx::sharedLensTable();
    // mu and mv act as pixels per millimetre: a mu of 200 gives 0.005 mm per pixel.
    table->mmPerPixelX = 1.0f / cams[0].mu;
    table->mmPerPixelY = 1.0f / cams[0].mv;
    table->width = cams[0].ssize_width;
    table->height = cams[0].ssize_height;
    for (int i = 0; i < table->rowCount; ++i) {
        // The table holds degrees but the lens function takes radians; row 90 is evaluated at
        // about 1.5708.
        const float t = static_cast<float>(i) * 3.14159265f / 180.0f;
        table->rows[i].angle = static_cast<float>(i);
        table->rows[i].radius = kx::lensHeightOfAngle(&cams[0], t);
    }

    // cams must hold KX_CALIB_BLOCKS records. The marker type and length are also written back
    // into the caller's records.
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        ctx->block[i].cx = cams[i].cx;
        ctx->block[i].cy = cams[i].cy;
        ctx->block[i].pixelScaleX = 1.0f;
        ctx->block[i].pixelScaleY = 1.0f;
        cams[i].markerType = markerType;
        cams[i].markerLength = markerLength;
    }
    return KX_OK;
}
