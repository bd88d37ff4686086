// The single-camera view: one fisheye camera's picture re-projected into a
// display view through a per-pixel lookup table, with split bars, a ground
// overlay re-projected into the view and an overlay colour picture on top.
// Also hands out the table for the display unit, as a text file, the field of
// view and the overlay as a palette mask or BMP file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "file_output.h"
#include "finite_inputs.h"
#include "kx_internal.h"
#include "kx_object.h"
#include "kxcore.h"
#include "kxview.h"
#include "matrix.h"
#include "view_families.h"
#include "view_object.h"

namespace {

constexpr int32_t kMaskCapacity = KX_FRAME_MAX_PIXELS;
// The mask is a picture for the display unit, whose largest frame is the
// system's (kxcore.h): its code buffer holds one byte per pixel of such a frame. A
// display-scale rendering of more pixels is no picture the unit can show,
// and would cost a table entry and a palette lookup per pixel all the same
// (a display width of 2 squeezes a 640 x 480 view to 110 million pixels,
// which the code buffer could still cover in runs of 256). Ordinary display
// widths give far less: 576 x 480 for a 640 x 480 view at 800.
constexpr int64_t kMaxMaskPixels = KX_FRAME_MAX_PIXELS;
constexpr float kDefaultDisplayWidth = 800.0f;
const uint8_t kUnseen[3] = {0, 0, 255};   // blue, green, red: view pixels the camera does not see
const uint8_t kBlack[3] = {0, 0, 0};

struct SingleViewContext {
    // True after an Init that built the view; Apply and every reader of the
    // table or mask refuse until then, and after a refused Init.
    bool ready = false;
    uint32_t flags = 0;
    KxSingleviewParam* view = nullptr;
    KxImage* source = nullptr;
    KxImage* output = nullptr;
    KxImage* overlayPicture = nullptr;
    KxImage* overlayColours = nullptr;
    KxImage* composedOverlay = nullptr;
    uint8_t maskCode[kMaskCapacity] = {};
    float** lut = nullptr;
    int32_t lutWidth = 0;
    int32_t lutHeight = 0;
    int32_t maskCodeLength = 0;
    float displayWidth = kDefaultDisplayWidth;

    void freeTable()
    {
        kx::freeFloat2D(lut, lutHeight);
        lut = nullptr;
        lutWidth = 0;
        lutHeight = 0;
    }

    ~SingleViewContext()
    {
        freeTable();
        kxReleaseImage(&source);
        kxReleaseImage(&output);
        kxReleaseImage(&overlayPicture);
        kxReleaseImage(&overlayColours);
        kxReleaseImage(&composedOverlay);
    }
};

using Context = SingleViewContext;

Context* contextOf(KxHandle* h)
{
    return kx::contextOf<Context>(h);
}

/* The kept record as the caller holds it now (flags, geometry, overlay
 * settings), with the view and camera sizes the last Init took: a record
 * resized without an Init is never read at its new size. Only for a ready
 * object. */
struct SizedRecord {
    KxSingleviewParam record;
    KxCameraParam camera;
    explicit SizedRecord(const SingleViewContext* ctx) : record(*ctx->view), camera(*ctx->view->camera)
    {
        record.width = ctx->lutWidth;
        record.height = ctx->lutHeight;
        camera.ssize_width = ctx->source->width;
        camera.ssize_height = ctx->source->height;
        record.camera = &camera;
    }
    SizedRecord(const SizedRecord&) = delete;
    SizedRecord& operator=(const SizedRecord&) = delete;
};

/* Row stride of a caller's 3-byte picture of `width` pixels. */
int64_t pictureStride(int32_t width)
{
    return (3 * static_cast<int64_t>(width) + 3) & ~int64_t(3);
}

/* A picture size the object can hold (overlay pictures, the display-scale
 * rendering; views and cameras are bounded further at Init): positive, and
 * small enough that pictures, a table and a device table's byte count fit
 * 32 bits. */
bool usableSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    // The pixel count first: the picture's byte count of two sizes near the
    // 32-bit limit would not fit even 64 bits.
    const int64_t pixels = int64_t(width) * height;
    return pixels <= std::numeric_limits<int32_t>::max() / 8 &&
           pictureStride(width) * height <= std::numeric_limits<int32_t>::max();
}

/* Table of `height` rows of `width` zeroed (x, y) pairs, or null. The
 * callers' widths (a view side, or a size usableSize took) are far below
 * 2^30, so twice the width fits an int32. */
float** newTable(int32_t width, int32_t height)
{
    float** rows = kxAllocFloat2D(2 * width, height);
    if (rows != nullptr)
        for (int32_t r = 0; r < height; ++r)
            std::memset(rows[r], 0, 2 * static_cast<size_t>(width) * sizeof(float));
    return rows;
}

bool blackPixel(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

/* ---- Display-scale overlay rendering (mask and BMP) ------------------- */

/* The 256-colour palette of the display unit, as (red, green, blue). */
struct Palette {
    uint8_t rgb[256][3];
    Palette()
    {
        int e = 0;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) {
                    if (r == 5 && g == 5 && b == 5)
                        continue;  // black is the last entry, not part of the cube
                    rgb[e][0] = static_cast<uint8_t>(0xFF - 0x33 * r);
                    rgb[e][1] = static_cast<uint8_t>(0xFF - 0x33 * g);
                    rgb[e][2] = static_cast<uint8_t>(0xFF - 0x33 * b);
                    ++e;
                }
        static const uint8_t ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
        for (int k = 0; k < 10; ++k) {
            const uint8_t v = ramp[k];
            const uint8_t red[3] = {v, 0, 0}, green[3] = {0, v, 0}, blue[3] = {0, 0, v}, grey[3] = {v, v, v};
            std::memcpy(rgb[215 + k], red, 3);
            std::memcpy(rgb[225 + k], green, 3);
            std::memcpy(rgb[235 + k], blue, 3);
            std::memcpy(rgb[245 + k], grey, 3);
        }
        std::memset(rgb[255], 0, 3);
    }

    /* Lowest-numbered entry at the smallest squared distance. */
    uint8_t nearest(uint8_t red, uint8_t green, uint8_t blue) const
    {
        int best = 0;
        int bestDistance = 195075;
        for (int e = 0; e < 256; ++e) {
            const int dr = red - rgb[e][0], dg = green - rgb[e][1], db = blue - rgb[e][2];
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                best = e;
                bestDistance = distance;
            }
        }
        return static_cast<uint8_t>(best);
    }
};

const Palette& palette()
{
    static const Palette* const built = new Palette();
    return *built;
}

/* Width of the view squeezed to the display scale: width x 720 /
 * displayWidth rounded half away from zero; 0 when that is no usable size. */
int32_t displayScaleWidth(int32_t width, int32_t height, float displayWidth)
{
    const double squeezed = static_cast<double>(width) * 720.0 / static_cast<double>(displayWidth);
    if (!(squeezed > 0.0 && squeezed < 1e9))
        return 0;
    const int32_t scaledWidth = static_cast<int32_t>(squeezed + 0.5);
    return usableSize(scaledWidth, height) ? scaledWidth : 0;
}

/* The overlay picture re-projected at the unit's display scale: the view is
 * squeezed horizontally by 720 / displayWidth. The table is built from a
 * private copy of the record: the caller's record may be shared by other
 * objects, on other threads, that size their own tables from it, and its
 * centre is the operator's, which goes into the calibration file. */
KxImage* renderDisplayScale(const Context* ctx, const KxSingleviewParam& record, float displayWidth)
{
    const int32_t height = record.height;
    const int32_t scaledWidth = displayScaleWidth(record.width, height, displayWidth);
    if (scaledWidth == 0)
        return nullptr;
    KxImage* picture = kxCreateImage(3, scaledWidth, height);
    if (picture == nullptr)
        return nullptr;
    float** table = newTable(scaledWidth, height);
    if (table == nullptr) {
        kxReleaseImage(&picture);
        return nullptr;
    }
    KxSingleviewParam squeezed = record;
    squeezed.overlayScale = 10.0f;
    squeezed.width = scaledWidth;
    squeezed.centerX = static_cast<float>(scaledWidth) * 0.5f;
    squeezed.scaleX = record.scaleX * 720.0f / displayWidth;
    kxGetOverlayLUT(ctx->overlayPicture->width, ctx->overlayPicture->height, table, &squeezed);
    kxRemap(ctx->overlayPicture, picture, table, 0, kBlack);
    kx::freeFloat2D(table, height);
    return picture;
}

/* Palette indices of the picture, run-length coded into the context; a code
 * that would not fit is dropped whole. */
void codeMask(Context* ctx, const KxImage* picture)
{
    const Palette& pal = palette();
    int32_t length = 0;
    bool haveRun = false;
    uint8_t value = 0;
    int repeats = 0;
    uint8_t lastBgr[3] = {0, 0, 0};
    uint8_t lastIndex = pal.nearest(0, 0, 0);
    auto flush = [&]() {
        if (length + 2 > kMaskCapacity)
            return false;
        ctx->maskCode[length] = value;
        ctx->maskCode[length + 1] = static_cast<uint8_t>(repeats);
        length += 2;
        return true;
    };
    for (int32_t r = 0; r < picture->height; ++r) {
        const uint8_t* p = picture->rowData[r];
        for (int32_t c = 0; c < picture->width; ++c, p += 3) {
            if (p[0] != lastBgr[0] || p[1] != lastBgr[1] || p[2] != lastBgr[2]) {
                std::memcpy(lastBgr, p, 3);
                lastIndex = pal.nearest(p[2], p[1], p[0]);
            }
            if (haveRun && lastIndex == value && repeats < 255) {
                ++repeats;
                continue;
            }
            if (haveRun && !flush())
                return;
            haveRun = true;
            value = lastIndex;
            repeats = 0;
        }
    }
    if (haveRun && !flush())
        return;
    ctx->maskCodeLength = length;
}

/* ---- Slots ------------------------------------------------------------ */

KxHandle* create(int32_t /*type*/)
{
    return kx::newHandle<Context>(&kSingleCameraViewOps);
}

int32_t init(KxHandle* h, KxSingleviewParam* view)
{
    Context* ctx = contextOf(h);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    // Whatever Init refuses, the record may be gone: nothing reads it until
    // an Init succeeds.
    ctx->view = nullptr;
    // The tables are sized and filled from one copy of the record, whatever
    // other objects on the same record do meanwhile.
    const KxSingleviewParam record = view != nullptr ? *view : KxSingleviewParam{};
    kx::InitSizes sizes;
    if (const int32_t refused = kx::openInit(*ctx, view != nullptr ? &record : nullptr, &sizes))
        return refused;
    const KxCameraParam* cam = record.camera;
    // A lens, pose or view geometry that is not a number gives a table of
    // nothing: refused before anything changes, as a bad size is.
    if (!kx::cameraLensIsFinite(*cam) || !kx::cameraPoseIsFinite(*cam) || !kx::singleViewGeometryIsFinite(record))
        return KX_ERR_HANDLE;
    ctx->displayWidth = kDefaultDisplayWidth;
    ctx->flags = record.flags;
    if (!kx::ensurePicture(&ctx->source, sizes.cameraWidth, sizes.cameraHeight))
        return KX_ERR_ALLOC;
    if (ctx->lut == nullptr || ctx->output == nullptr || ctx->composedOverlay == nullptr ||
        ctx->lutWidth != record.width || ctx->lutHeight != record.height) {
        ctx->freeTable();
        kxReleaseImage(&ctx->output);
        kxReleaseImage(&ctx->composedOverlay);
        ctx->lut = newTable(record.width, record.height);
        if (ctx->lut == nullptr)
            return KX_ERR_ALLOC;
        ctx->lutWidth = record.width;
        ctx->lutHeight = record.height;
        ctx->output = kxCreateImage(3, record.width, record.height);
        ctx->composedOverlay = kxCreateImage(3, record.width, record.height);
    }
    if (ctx->output == nullptr || ctx->composedOverlay == nullptr)
        return KX_ERR_ALLOC;

    if (ctx->overlayPicture != nullptr && (ctx->flags & VIEW_FLAG_OVERLAY)) {
        KxSingleviewParam overlayRecord = record;
        overlayRecord.overlayScale = 10.0f;
        kxGetOverlayLUT(ctx->overlayPicture->width, ctx->overlayPicture->height, ctx->lut, &overlayRecord);
        kxRemap(ctx->overlayPicture, ctx->composedOverlay, ctx->lut, 0, kBlack);
    }
    if (ctx->overlayColours != nullptr) {
        // A colour picture of another size than the view is clipped to it.
        const int32_t rows = std::min(ctx->overlayColours->height, ctx->composedOverlay->height);
        const int32_t cols = std::min(ctx->overlayColours->width, ctx->composedOverlay->width);
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* in = ctx->overlayColours->rowData[r];
            uint8_t* out = ctx->composedOverlay->rowData[r];
            for (int32_t c = 0; c < cols; ++c, in += 3, out += 3)
                if (!blackPixel(in))
                    std::memcpy(out, in, 3);
        }
    }
    kxGetviewModeLUT(ctx->source->width, ctx->source->height, ctx->lut, &record);
    ctx->view = view;
    ctx->ready = true;
    return 0;
}

void drawBars(Context* ctx)
{
    const KxSingleviewParam* view = ctx->view;
    const uint32_t flags = view->flags;
    const bool alongY = (flags & VIEW_FLAG_SPLIT_VERTICAL) != 0;
    // Across the frame Init sized, whatever size the record asks for now.
    const int32_t lastX = ctx->output->width - 1;
    const int32_t lastY = ctx->output->height - 1;
    const int32_t centerX = kx::truncOr(view->centerX, 0);
    const int32_t centerY = kx::truncOr(view->centerY, 0);
    auto horizontal = [&](int32_t y) { kxDrawLineBresenham(ctx->output, 0, y, lastX, y, 0, 16); };
    auto vertical = [&](int32_t x) { kxDrawLineBresenham(ctx->output, x, 0, x, lastY, 0, 16); };
    if (flags & VIEW_FLAG_SPLIT) {
        const float g = view->splitGap;
        const int32_t centre = alongY ? centerY : centerX;
        const int32_t before = kx::truncOr(static_cast<float>(centre) - g, -1);
        const int32_t after = kx::truncOr(static_cast<float>(centre) + g, -1);
        if (alongY) {
            horizontal(before);
            horizontal(after);
        } else {
            vertical(before);
            vertical(after);
        }
    }
    if (flags & VIEW_FLAG_SPLIT_CENTER) {
        if (alongY)
            horizontal(centerY);
        else
            vertical(centerX);
    }
}

int32_t apply(KxHandle* h, const uint8_t* cameraPixels, uint8_t* outPixels)
{
    Context* ctx = kx::readyContext<Context>(h);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    // The bars are drawn where the kept record puts them now: a centre or
    // gap that has become no number since Init has no place in the frame,
    // and the frame is refused before anything is written.
    if (ctx->flags & (VIEW_FLAG_SPLIT | VIEW_FLAG_SPLIT_CENTER)) {
        const float bars[] = {ctx->view->centerX, ctx->view->centerY, ctx->view->splitGap};
        if (!kx::allFinite(bars, 3))
            return KX_ERR_HANDLE;
    }
    // The camera picture is read at the size Init took.
    KxImage* source = ctx->source;
    if (cameraPixels != nullptr) {
        const size_t rowBytes = 3 * static_cast<size_t>(source->width);
        for (int32_t r = 0; r < source->height; ++r)
            std::memcpy(source->rowData[r], cameraPixels + static_cast<size_t>(r) * source->stride, rowBytes);
        kxRemap(source, ctx->output, ctx->lut, ctx->flags, kUnseen);
        if (ctx->flags & (VIEW_FLAG_SPLIT | VIEW_FLAG_SPLIT_CENTER))
            drawBars(ctx);
        if (ctx->flags & VIEW_FLAG_OVERLAY) {
            for (int32_t r = 0; r < ctx->output->height; ++r) {
                const uint8_t* in = ctx->composedOverlay->rowData[r];
                uint8_t* out = ctx->output->rowData[r];
                for (int32_t c = 0; c < ctx->output->width; ++c, in += 3, out += 3)
                    if (!blackPixel(in))
                        std::memcpy(out, in, 3);
            }
        }
    }
    // A frame is handed out also when none was rendered: the last one again.
    if (outPixels != nullptr) {
        const KxImage* out = ctx->output;
        for (int32_t r = 0; r < out->height; ++r)
            std::memcpy(outPixels + static_cast<size_t>(r) * out->stride, out->rowData[r], out->stride);
    }
    return 0;
}

int32_t getLutLen(KxHandle* h, int32_t* length)
{
    Context* ctx = kx::readyContext<Context>(h);
    if (ctx == nullptr)
        return kx::refusedLength(h, length);
    if (length != nullptr)
        *length = ctx->lutWidth * ctx->lutHeight * 4;
    return 0;
}

int32_t getLut(KxHandle* h, uint8_t* dst, int32_t length)
{
    Context* ctx = kx::readyContext<Context>(h);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    const int32_t pairs = ctx->lutWidth * ctx->lutHeight;
    if (dst == nullptr || ctx->lut == nullptr || pairs == 0 || length != pairs * 4)
        return 0;
    float* laid = static_cast<float*>(std::malloc(2 * sizeof(float) * static_cast<size_t>(pairs)));
    if (laid == nullptr)
        return 0;
    for (int32_t r = 0; r < ctx->lutHeight; ++r)
        std::memcpy(laid + 2 * static_cast<size_t>(r) * ctx->lutWidth, ctx->lut[r],
                    2 * sizeof(float) * static_cast<size_t>(ctx->lutWidth));
    kxMakeBinView(ctx->lutWidth, ctx->lutHeight, laid, dst, nullptr, static_cast<int32_t>(ctx->flags & 1u));
    std::free(laid);
    return 0;
}

int32_t saveLut(KxHandle* h, const char* path)
{
    Context* ctx = kx::readyContext<Context>(h);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (path == nullptr || ctx->lut == nullptr || ctx->lutWidth == 0 || ctx->lutHeight == 0)
        return 0;
    return kx::writeLutTextFile(path, ctx->lut, ctx->lutWidth, ctx->lutHeight) ? 0 : -1;
}

int32_t getFov(KxHandle* h, float* horizontal, float* vertical)
{
    Context* ctx = kx::readyContext<Context>(h);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (horizontal == nullptr || vertical == nullptr || ctx->view->camera == nullptr)
        return 0;
    const SizedRecord sized(ctx);
    const KxCameraParam* cam = &sized.camera;
    // The angles come from the camera's lens as the record holds it now.
    if (!kx::cameraLensIsFinite(*cam))
        return KX_ERR_HANDLE;
    const float camW = static_cast<float>(cam->ssize_width);
    const float camH = static_cast<float>(cam->ssize_height);
    float* const* lut = ctx->lut;
    const int32_t midRow = ctx->lutHeight / 2;
    const int32_t midCol = ctx->lutWidth / 2;
    const int32_t lastCol = ctx->lutWidth - 1;
    const int32_t lastRow = ctx->lutHeight - 1;
    auto x = [&](int32_t col, int32_t row) { return lut[row][2 * col]; };
    auto y = [&](int32_t col, int32_t row) { return lut[row][2 * col + 1]; };
    // Each scan stops at the first entry the camera sees, or ends on the last
    // entry it examined.
    int32_t a = 0;
    while (a < lastCol && !(x(a, midRow) >= 0.0f && y(a, midRow) >= 0.0f))
        ++a;
    int32_t b = lastCol;
    while (b > 0 && !(x(b, midRow) < camW && y(b, midRow) >= 0.0f))
        --b;
    int32_t c = 0;
    while (c < lastRow && !(x(midCol, c) >= 0.0f && y(midCol, c) >= 0.0f))
        ++c;
    int32_t d = lastRow;
    while (d > 0 && !(x(midCol, d) >= 0.0f && y(midCol, d) < camH))
        --d;
    float angleA, angleB, angleC, angleD;
    kxGetFOV(cam, x(a, midRow), y(a, midRow), &angleA);
    kxGetFOV(cam, x(b, midRow), y(b, midRow), &angleB);
    kxGetFOV(cam, x(midCol, c), y(midCol, c), &angleC);
    kxGetFOV(cam, x(midCol, d), y(midCol, d), &angleD);
    // A finite lens can still give no angle (sensor scales of 0, a
    // polynomial that overflows): no field of view then.
    const float angles[2] = {std::fabs(angleA + angleB), std::fabs(angleC + angleD)};
    if (!kx::allFinite(angles, 2))
        return KX_ERR_HANDLE;
    *horizontal = angles[0];
    *vertical = angles[1];
    return 0;
}

/* Only for a ready object. */
bool overlayRenderable(const Context* ctx)
{
    return ctx->overlayPicture != nullptr && (ctx->flags & VIEW_FLAG_OVERLAY) && ctx->view->camera != nullptr;
}

/* The display-scale overlay is computed from the kept record as the caller
 * holds it now: its camera's lens and pose and the view's geometry, which
 * may have become numbers that are none since Init took them. */
bool overlayNumbersFinite(const SizedRecord& sized)
{
    return kx::cameraLensIsFinite(sized.camera) && kx::cameraPoseIsFinite(sized.camera) &&
           kx::singleViewGeometryIsFinite(sized.record);
}

int32_t getMaskLen(KxHandle* h, int32_t* length, int32_t displayWidth)
{
    Context* ctx = kx::readyContext<Context>(h);
    if (ctx == nullptr)
        return kx::refusedLength(h, length);
    ctx->maskCodeLength = 0;
    if (overlayRenderable(ctx)) {
        const SizedRecord sized(ctx);
        if (!overlayNumbersFinite(sized))
            return kx::refusedLength(h, length);
        const KxSingleviewParam& record = sized.record;
        const float width = static_cast<float>(displayWidth);
        // A squeezed view larger than any frame of the unit is refused before
        // anything is allocated or rendered (a display width of 1 would ask
        // for gigabytes).
        const int32_t scaledWidth = displayScaleWidth(record.width, record.height, width);
        if (scaledWidth > 0 && int64_t(scaledWidth) * record.height <= kMaxMaskPixels) {
            ctx->displayWidth = width;
            KxImage* picture = renderDisplayScale(ctx, record, width);
            if (picture != nullptr) {
                codeMask(ctx, picture);
                kxReleaseImage(&picture);
            }
        }
    }
    if (length != nullptr)
        *length = ctx->maskCodeLength;
    return 0;
}

int32_t getMask(KxHandle* h, uint8_t* dst, int32_t length)
{
    Context* ctx = kx::readyContext<Context>(h);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (dst != nullptr && length == ctx->maskCodeLength && length > 0)
        std::memcpy(dst, ctx->maskCode, static_cast<size_t>(length));
    return 0;
}

int32_t setImage(KxHandle* h, int32_t width, int32_t height, const uint8_t* pixels, int32_t clear)
{
    Context* ctx = contextOf(h);
    if (ctx == nullptr)
        return -1;
    if (clear != 0) {
        KxImage* picture = ctx->overlayPicture;
        if (picture != nullptr) {
            const int32_t rows = std::min(std::max(height, 0), picture->height);
            for (int32_t r = 0; r < rows; ++r)
                std::memset(picture->rowData[r], 0, static_cast<size_t>(picture->stride));
        }
        return 0;
    }
    if (pixels == nullptr || !usableSize(width, height))
        return 0;
    if (!kx::ensurePicture(&ctx->overlayPicture, width, height))
        return 0;
    const size_t stride = static_cast<size_t>(pictureStride(width));
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(ctx->overlayPicture->rowData[r], pixels + r * stride, stride);
    return 0;
}

int32_t setOverlay(KxHandle* h, int32_t width, int32_t height, const uint8_t* pixels)
{
    Context* ctx = contextOf(h);
    if (ctx == nullptr)
        return -1;
    if (pixels == nullptr || !usableSize(width, height))
        return 0;
    if (!kx::ensurePicture(&ctx->overlayColours, width, height))
        return 0;
    const size_t stride = static_cast<size_t>(pictureStride(width));
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* in = pixels + r * stride;
        uint8_t* out = ctx->overlayColours->rowData[r];
        for (int32_t c = 0; c < width; ++c, in += 3, out += 3) {
            if (blackPixel(in))
                continue;
            // No stored colour is black or holds 0 or 255, so black stays
            // the transparent colour.
            for (int k = 0; k < 3; ++k)
                out[k] = in[k] == 0 ? 1 : (in[k] == 255 ? 254 : in[k]);
        }
    }
    return 0;
}

int32_t saveImage(KxHandle* h, const char* path)
{
    Context* ctx = kx::readyContext<Context>(h);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (path == nullptr || !overlayRenderable(ctx))
        return 0;
    const SizedRecord sized(ctx);
    if (!overlayNumbersFinite(sized))
        return KX_ERR_HANDLE;
    KxImage* picture = renderDisplayScale(ctx, sized.record, ctx->displayWidth);
    if (picture == nullptr)
        return 0;
    int32_t size = 0;
    uint8_t* bmp = kxImageToBmp(picture, &size);
    kxReleaseImage(&picture);
    if (bmp == nullptr)
        return 0;
    const bool written = kx::writeWholeFile(path, bmp, static_cast<size_t>(size));
    std::free(bmp);
    return written ? 0 : -1;
}

int32_t release(KxHandle** address)
{
    return kx::deleteHandle<Context>(address);
}

}  // namespace

const KxSingleviewOps kSingleCameraViewOps = {
    create, init, apply, getLutLen, getLut, saveLut, getFov, getMaskLen, getMask, setImage, setOverlay, saveImage,
    release,
};
