// Square-marker detector: regions, threshold sweep, corners and the cell
// pattern check.
#include "square_marker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "corner_refine.h"
#include "kx_internal.h"
#include "kxmarker.h"
#include "marker_geometry.h"
#include "matrix.h"

namespace kx {

namespace {

float distance(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

void copyPoint(float* to, const float* from)
{
    to[0] = from[0];
    to[1] = from[1];
}

/* The two grey images of one detection, freed on every path. */
struct GreyPair {
    // rows holds the height for both images and is set before they are allocated, so the
    // destructor has the right row count on an early return or an exception.
    int rows = 0;
    uint8_t** grey = nullptr;
    uint8_t** region = nullptr;
    ~GreyPair()
    {
        freeRows(grey, rows);
        freeRows(region, rows);
    }
};

// One vertical strip of the image: its first column, its width, and the window size handed to
// RefineSquareCorners for corners found in it.
struct Region {
    int x, width, window;
};

/* Search regions of a camera: all start at row 100 and reach the bottom. */
int regionsFor(int width, int camType, Region out[3])
{
    // The return value is the number of entries filled in out. Types 0 and 1 split the image in
    // halves; for an odd width the last column belongs to neither, as 641 gives 0..319 and
    // 320..639.
    switch (camType) {
    case 0:
    case 1:
        out[0] = {0, width / 2, 7};
        out[1] = {width / 2, width / 2, 5};
        return 2;
    case 2:
    case 3:
        // At width 1280 the strips start at 0, 1030 and 490. Below width 250 the second start
        // turns negative, and the caller skips that strip.
        out[0] = {0, 250, 5};
        out[1] = {width - 250, 250, 5};
        out[2] = {(width - 300) / 2, 300, 5};
        return 3;
    // Another camera type has no regions, so the detection ends with -1 and a pointCount of 0.
    default:
        return 0;
    }
}

constexpr int kRegionTop = 100;

// Factor that RefitSideLine applies to a distance in the undistorted plane before comparing it
// with kSideTolerancePixels. Only the default case depends on the side from p to q.
float sideScale(SideUnits units, const KxCameraParam* camera, const float* p, const float* q)
{
    switch (units) {
    case SideUnits::Undistorted:
        return 1.0f;
    case SideUnits::Mu:
        return camera->mu;
    default:
        return pixelsAcrossLine(camera, p, q);
    }
}

}  // namespace

// Orders the corners as upper left, upper right, lower right, lower left, y growing downwards. The
// result runs around the outline, which FindQuadCorners needs to pair neighbours into sides and
// CheckSquarePattern needs to match its model square.
void SortQuadCorners(float c[4][2])
{
    int order[4] = {0, 1, 2, 3};
    std::stable_sort(order, order + 4, [&](int a, int b) { return c[a][1] < c[b][1]; });
    // The sorted points go through a copy because c is overwritten below while its old values are
    // still needed.
    float p[4][2];
    for (int i = 0; i < 4; ++i)
        copyPoint(p[i], c[order[i]]);
    const bool swapTop = p[1][0] < p[0][0];
    copyPoint(c[0], p[swapTop ? 1 : 0]);
    copyPoint(c[1], p[swapTop ? 0 : 1]);
    // On equal x the later of the lower two becomes corner 2.
    const bool laterRight = p[3][0] >= p[2][0];
    copyPoint(c[2], p[laterRight ? 3 : 2]);
    copyPoint(c[3], p[laterRight ? 2 : 3]);
}

// Least-squares line through the points near the given line. A point counts when its distance to
// the line, times scale, is below the tolerance. out is written only on success.
bool RefitSideLine(const float line[3], const float* points, int count, float scale, float out[3])
{
    const float a = line[0], b = line[1], c = line[2];
    const float norm = std::sqrt(a * a + b * b);
    // y is regressed on x, except for a side steeper than the diagonal: there
    // the points barely spread in x and y on x gives a line far off the side,
    // so x is regressed on y (the same sums with the axes swapped).
    const bool steep = std::fabs(a) > std::fabs(b);
    const int along = steep ? 1 : 0;
    int n = 0;
    float su = 0.0f, sv = 0.0f, suu = 0.0f, suv = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float x = points[2 * i], y = points[2 * i + 1];
        // Written so that a degenerate line (norm 0, NaN) takes no point.
        if (!(std::fabs(a * x + b * y + c) / norm * scale < kSideTolerancePixels))
            continue;
        const float u = points[2 * i + along], v = points[2 * i + 1 - along];
        ++n;
        su += u;
        sv += v;
        suu += u * u;
        suv += u * v;
    }
    const float fn = static_cast<float>(n);
    // Zero when no point was taken or all have the same u, so there is no slope to compute. For
    // the points (0,1) and (2,5) as (u,v), d = 2 * 4 - 2 * 2 = 4, m = (2 * 10 - 2 * 6) / 4 = 2 and
    // k = (4 * 6 - 2 * 10) / 4 = 1.
    const float d = fn * suu - su * su;
    if (d == 0.0f)
        return false;
    const float m = (fn * suv - su * sv) / d;
    const float k = (suu * sv - su * suv) / d;
    if (!std::isfinite(m) || !std::isfinite(k))
        return false;
    // v = m u + k as a line a x + b y + c = 0.
    out[0] = steep ? -1.0f : m;
    out[1] = steep ? m : -1.0f;
    out[2] = k;
    return true;
}

// Picks four extreme outline points as rough corners, refits each side in the undistorted plane,
// and intersects neighbouring sides for the final corners. On false, corners may already be partly
// written, so callers must discard it.
bool FindQuadCorners(const KxContourBlob& blob, float corners[4][2], const KxCameraParam* camera, SideUnits units)
{
    const int n = std::min(blob.filled, static_cast<int>(blob.points.size() / 2));
    if (n < 2)
        return false;
    const float* P = blob.points.data();
    // The scans below copy a point only when it beats the best so far, so the zeros keep c defined
    // when all points coincide.
    float c[4][2] = {};
    float best = 0.0f;
    // The point farthest from any start point lies at an extreme of the outline, so point 0 serves
    // only as a start and need not be a corner itself.
    for (int i = 1; i < n; ++i) {
        const float d = distance(P + 2 * i, P);
        if (d > best) {
            best = d;
            copyPoint(c[0], P + 2 * i);
        }
    }
    best = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float d = distance(P + 2 * i, c[0]);
        if (d > best) {
            best = d;
            copyPoint(c[1], P + 2 * i);
        }
    }
    best = 0.0f;
    // The largest summed distance to the first two corners picks a point well off the line between
    // them; on a tie the earlier outline point stays.
    for (int i = 0; i < n; ++i) {
        const float d = distance(P + 2 * i, c[0]) + distance(P + 2 * i, c[1]);
        if (d > best) {
            best = d;
            copyPoint(c[2], P + 2 * i);
        }
    }
    // The sum of the three doubled triangle areas is constant inside the
    // triangle c0 c1 c2 and grows with the distance outside it.
    const int64_t x0 = truncOr(c[0][0], 0), y0 = truncOr(c[0][1], 0);
    const int64_t x1 = truncOr(c[1][0], 0), y1 = truncOr(c[1][1], 0);
    const int64_t x2 = truncOr(c[2][0], 0), y2 = truncOr(c[2][1], 0);
    // For the triangle (0,0), (10,0), (0,10) the point (2,2) gives 20 + 20 + 60 = 100, twice the
    // area, while (10,10) gives 300 and wins. The 64-bit type leaves room for the products of
    // coordinates.
    int64_t bestSum = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t x = truncOr(P[2 * i], 0), y = truncOr(P[2 * i + 1], 0);
        const int64_t A = (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
        const int64_t B = (x0 - x2) * (y - y2) - (y0 - y2) * (x - x2);
        const int64_t C = (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1);
        const int64_t sum = std::llabs(A) + std::llabs(B) + std::llabs(C);
        if (sum > bestSum) {
            bestSum = sum;
            copyPoint(c[3], P + 2 * i);
        }
    }
    SortQuadCorners(c);

    // Lens distortion bends straight marker edges in the image, so lines are fitted to undistorted
    // points and only the resulting corners are mapped back.
    float u[4][2];
    for (int k = 0; k < 4; ++k)
        kxFeatureUndistortion(c[k], u[k], camera);
    std::vector<float> ideal(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        kxFeatureUndistortion(P + 2 * i, &ideal[2 * static_cast<size_t>(i)], camera);
    float side[4][3];
    for (int k = 0; k < 4; ++k) {
        const float* p = u[k];
        const float* q = u[(k + 1) % 4];
        // The line through p and q as a x + b y + c = 0. For p = (0,0) and q = (10,0) it is (0,
        // 10, 0), so the point (5,2) lies at 20 / 10 = 2. Coincident p and q give a norm of 0, and
        // the refit fails.
        const float initial[3] = {q[1] - p[1], p[0] - q[0], p[1] * q[0] - q[1] * p[0]};
        if (!RefitSideLine(initial, ideal.data(), n, sideScale(units, camera, p, q), side[k]))
            return false;
    }
    // Side k runs from corner k to corner k + 1, so corner k is where sides k - 1 and k meet,
    // which keeps the sorted order. The lines (-1, 0, 3) and (0, -1, 5) have det 1 and meet at
    // (3,5).
    for (int k = 0; k < 4; ++k) {
        const float* s1 = side[(k + 3) % 4];
        const float* s2 = side[k];
        const float det = s1[0] * s2[1] - s2[0] * s1[1];
        const float point[2] = {(s1[1] * s2[2] - s2[1] * s1[2]) / det, (s2[0] * s1[2] - s1[0] * s2[2]) / det};
        // Parallel or identical sides have no corner: not a marker.
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]))
            return false;
        kxFeatureDistortion(point, corners[k], camera);
        if (!std::isfinite(corners[k][0]) || !std::isfinite(corners[k][1]))
            return false;
    }
    return true;
}

// Takes cells as 1 for dark and 0 for light. At least two of the four inner cells must be dark,
// and rows 0 and 2 must be entirely light. Cells [1][2], [3][2], [4][1] and [4][3] are not tested.
bool SquarePatternAccepted(const int cells[5][5])
{
    const int inner = cells[1][1] + cells[1][3] + cells[3][1] + cells[3][3];
    if (inner < 2)
        return false;
    for (int c = 0; c < 5; ++c)
        if (cells[0][c] != 0 || cells[2][c] != 0)
            return false;
    if (cells[4][0] != 0 || cells[4][2] != 0 || cells[4][4] != 0)
        return false;
    // An edge cell may only be dark beside a dark inner cell.
    return !(cells[1][4] && !cells[1][3]) && !(cells[3][4] && !cells[3][3]) && !(cells[1][0] && !cells[1][1]) &&
           !(cells[3][0] && !cells[3][1]);
}

// Resamples the marker to a 100 x 100 patch, averages it into 5 x 5 cells and tests their pattern.
// f is the thresholded region, while corners are in full-image pixels; offX and offY bridge the
// two.
int CheckSquarePattern(uint8_t* const* f, int w, int h, const float corners[4][2], const KxCameraParam* camera,
                       float offX, float offY)
{
    float dst[8];
    for (int k = 0; k < 4; ++k)
        kxFeatureUndistortion(corners[k], dst + 2 * k, camera);
    // Corner order matches SortQuadCorners. The homography goes from patch to undistorted plane,
    // so each patch pixel looks up its source and the patch has no gaps.
    static const float kSquare[8] = {0.0f, 0.0f, 100.0f, 0.0f, 100.0f, 100.0f, 0.0f, 100.0f};
    KxMat* H = createMat(3, 3);
    if (H == nullptr)
        return 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            H->values[r][c] = 0.0f;
    kxGetHomography2D(kSquare, dst, 4, H);
    float* const* m = H->values;

    // Samples that fall outside the region stay 0 (dark).
    uint8_t patch[100][100];
    // Stands in for a zero denominator: the sample then uses the Z of the one before it, or 1 at
    // the very first.
    float previousZ = 1.0f;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            patch[i][j] = 0;
            const float fj = static_cast<float>(j), fi = static_cast<float>(i);
            const float X = m[0][0] * fj + m[0][1] * fi + m[0][2];
            const float Y = m[1][0] * fj + m[1][1] * fi + m[1][2];
            float Z = m[2][0] * fj + m[2][1] * fi + m[2][2];
            if (Z == 0.0f)
                Z = previousZ;
            previousZ = Z;
            const float ideal[2] = {X / Z, Y / Z};
            float pixel[2];
            kxFeatureDistortion(ideal, pixel, camera);
            // The projection yields full-image pixels, so the region's origin is subtracted. A
            // coordinate of -1 fails the range test and leaves the sample dark.
            const int x = truncOr(pixel[0] - offX, -1), y = truncOr(pixel[1] - offY, -1);
            if (0 <= x && x < w && 0 <= y && y < h)
                patch[i][j] = f[y][x];
        }
    kxReleaseMat(&H);

    float value[5][5];
    float low = 255.0f, high = 0.0f;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            int sum = 0;
            for (int i = 20 * r; i < 20 * r + 20; ++i)
                for (int j = 20 * c; j < 20 * c + 20; ++j)
                    sum += patch[i][j];
            // A cell has 400 samples, so a fully bright one sums to 102000 and becomes 20. The
            // scale does not affect the outcome, as the threshold comes from the same values.
            value[r][c] = static_cast<float>(sum) / 5100.0f;
            low = std::min(low, value[r][c]);
            high = std::max(high, value[r][c]);
        }
    // Midway between the darkest and brightest cell. In a uniform patch every cell equals the
    // threshold, none is strictly below it, and the pattern is rejected for lack of dark inner
    // cells.
    const float threshold = (low + high) * 0.5f;
    int cells[5][5];
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            cells[r][c] = value[r][c] < threshold ? 1 : 0;
    return SquarePatternAccepted(cells) ? 1 : 0;
}

// Returns 1 with the corners of the first blob that passes the pattern check, else 0 with corners
// untouched. The region is only read; each threshold writes a new binary image into f.
int SearchSquareMarker(uint8_t* const* region, int w, int h, float corners[4][2], const KxCameraParam* camera,
                       float offX, float offY)
{
    uint8_t** f = allocRows<uint8_t>(w, h);
    if (f == nullptr)
        return 0;
    int verdict = 0;
    try {
        const int t0 = SquareOtsuThreshold(region, w, h);
        int t = t0, step = 10;
        // From t0 = 120 the sweep tries 120, 130, ... 250, then 110, 100, ... 10. t0 itself is
        // tried whatever its value; with t0 = 15 the falling part is empty, since 5 is already
        // below 10.
        for (;;) {
            ThresholdAbove(region, f, w, h, t);
            ClearBorderBlobs(f, w, h, 5, 4);
            const std::vector<KxContourBlob> blobs = CollectContourBlobs(f, w, h, offX, offY);
            for (const KxContourBlob& blob : blobs) {
                if (blob.contourLength <= 0)
                    continue;
                const int64_t box = static_cast<int64_t>(blob.width) * blob.height;
                // Thin or ragged blobs are dropped: a box of 100 x 100 needs an area above 3000.
                // An empty box skips this test, which avoids a division by zero.
                if (box != 0 && !(static_cast<float>(blob.area) / static_cast<float>(box) > 0.3f))
                    continue;
                float found[4][2];
                if (!FindQuadCorners(blob, found, camera, kSideUnits))
                    continue;
                verdict = CheckSquarePattern(f, w, h, found, camera, offX, offY);
                if (verdict != 0) {
                    for (int k = 0; k < 4; ++k)
                        copyPoint(corners[k], found[k]);
                    break;
                }
            }
            if (verdict != 0)
                break;
            t += step;
            if (step > 0 && t > 255) {
                t = t0 - 10;
                step = -10;
            }
            if (step < 0 && t < 10)
                break;
        }
    } catch (const std::bad_alloc&) {
        // Caught here rather than further out because f is a plain allocation that must still
        // reach freeRows below.
        verdict = 0;
    }
    freeRows(f, h);
    return verdict;
}

// Returns 0 when the first two regions both gave a marker, -1 when not, -5 for a null image or
// camera and -2 when the grey images cannot be prepared. The record is cleared only after
// preparation succeeds, so these -5 and -2 returns leave it as it was.
int detectSquareMarkers(int width, int height, const uint8_t* image, KxCameraParam* camera, int camType)
{
    if (image == nullptr || camera == nullptr)
        return -5;
    // Grey images of a size that is not positive, or of more bytes than an
    // int32 counts, cannot be made: refused as an allocation that failed,
    // before anything is written.
    if (!markerImageFits(width, height))
        return -2;
    GreyPair images;
    images.rows = height;
    images.grey = allocRows<uint8_t>(width, height);
    // Allocated at full image size so that one buffer can hold the crop of each region in turn.
    images.region = allocRows<uint8_t>(width, height);
    if (images.grey == nullptr || images.region == nullptr)
        return -2;
    GreyFromBgr(image, width, height, images.grey);
    if (SmoothGrey(width, height, images.grey) != 0)
        return -2;

    camera->pointCount = 0;
    for (int i = 0; i < 10; ++i)
        camera->imagePoints[i][0] = camera->imagePoints[i][1] = 0.0f;

    Region regions[3];
    const int count = regionsFor(width, camType, regions);
    bool found[3] = {false, false, false};
    const int regionHeight = height - kRegionTop;
    for (int r = 0; r < count; ++r) {
        const Region& region = regions[r];
        // A region that does not lie wholly inside the image finds nothing.
        if (region.x < 0 || region.width <= 0 || region.x + region.width > width || regionHeight <= 0)
            continue;
        CropWindow(images.grey, region.x, kRegionTop, region.width, regionHeight, images.region);
        float corners[4][2];
        if (SearchSquareMarker(images.region, region.width, regionHeight, corners, camera,
                               static_cast<float>(region.x), static_cast<float>(kRegionTop)) != 1)
            continue;
        // Refinement reads the full smoothed image, not the crop, because the corners are already
        // in full-image coordinates.
        RefineSquareCorners(width, height, images.grey, corners, region.window, kMarkerCriteria);
        for (int k = 0; k < 4; ++k)
            copyPoint(camera->imagePoints[4 * r + k], corners[k]);
        // Each region owns four fixed slots, so a miss does not shift later ones. If only region 1
        // succeeds, pointCount is 8 and points 0..3 stay zero.
        camera->pointCount = 4 * (r + 1);
        found[r] = true;
    }
    // The third region of types 2 and 3 adds points but has no say in the result.
    return found[0] && found[1] ? 0 : -1;
}

}  // namespace kx

KX_API int kxDetectMarker(int width, int height, const uint8_t* image, KxCameraParam* camera, int camType)
{
    // Keeps C++ exceptions from crossing the library boundary; the grey images are freed by
    // GreyPair as the stack unwinds.
    try {
        return kx::detectSquareMarkers(width, height, image, camera, camType);
    } catch (...) {
        return -2;
    }
}
