// Camera-record-driven triangle detector: entry, camera report, parameter
// check, valid-area mask and the grey planes.
#include "camera_triangle_detector.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

#include "kx_internal.h"
#include "lens.h"

namespace kx {
namespace before {

namespace {

// Checks one camera record, works out from it which pixels may hold a marker, prepares the grey
// planes and hands them to the segmentation that looks for a triangle in each image half.
// detectCameraTriangles is the entry and drives the other functions in a fixed order, because the
// mask has to blank the normalised plane before that plane is smoothed and searched. The planes
// are one process-wide set, so the lock is held from the camera report to the return. Progress and
// outcome are also written into the camera record as status numbers.
constexpr float kPi = 3.1415927f;

/* 0 <= v < limit, with NaN failing. */
bool inHalfOpen(float v, float limit)
{
    return v >= 0.0f && v < limit;
}

// Both ends are excluded and NaN fails, so a zero mu or mv is rejected before the mask code
// divides by it.
bool inOpen(float v, float limit)
{
    return v > 0.0f && v < limit;
}

/* The planes are shared by every detection of the process; the lock keeps
 * two detections from working on them at once. */
std::mutex& detectorLock()
{
    static std::mutex lock;
    return lock;
}

TrianglePlanes& sharedPlanes()
{
    // Lives as long as the process, so the large buffers are allocated by the first detection and
    // reused by later ones.
    static TrianglePlanes planes;
    return planes;
}

}  // namespace

// Reads the record without a null check; detectCameraTriangles has ruled null out before calling.
void printCameraReport(const KxCameraParam* c, int width, int height, int camIndex)
{
    std::printf("*** Camera Parameters (for SetTopviewParams)***\n");
    std::printf("f = %f\n", c->f);
    std::printf("mu = %f\n", c->mu);
    std::printf("mv = %f\n", c->mv);
    std::printf("cx = %f\n", c->cx);
    std::printf("cy = %f\n", c->cy);
    std::printf("k[0] = %f\n k[1] = %f\n k[2] = %f\n k[3] = %f\n k[4] = %f\n", c->k[0], c->k[1], c->k[2], c->k[3],
                c->k[4]);
    std::printf("d[0] = %f\n d[1] = %f\n d[2] = %f\n d[3] = %f\n d[4] = %f\n", c->d[0], c->d[1], c->d[2], c->d[3],
                c->d[4]);
    std::printf("d[5] = %f\n d[6] = %f\n d[7] = %f\n d[8] = %f\n", c->d[5], c->d[6], c->d[7], c->d[8]);
    std::printf("CamTransX = %f\n", c->CamTransX);
    std::printf("CamTransY = %f\n", c->CamTransY);
    std::printf("CamHeight = %f\n", c->CamHeight);
    std::printf("TiltAngle = %f\n", c->TiltAngle);
    std::printf("PanAngle = %f\n", c->PanAngle);
    std::printf("RotateAngle = %f\n", c->RotateAngle);
    std::printf("ssize_width = %d\n", c->ssize_width);
    std::printf("ssize_height = %d\n", c->ssize_height);
    std::printf("offset_x = %d\n", c->offset_x);
    std::printf("offset_y = %d\n", c->offset_y);
    std::printf("-----\n");
    std::printf("img_width = %d\n", width);
    std::printf("img_height = %d\n", height);
    std::printf("cam_id = %d\n", camIndex);
}

// Returns 2 for a usable record and 17 otherwise, the same numbers the caller stores in
// detectStatus. The first failing test settles the result, as later ones are skipped through the
// && chain.
int checkTriangleParameters(const KxCameraParam* c)
{
    bool ok = inOpen(c->f, 500.0f);
    ok = ok && inOpen(c->mu, 500.0f) && inOpen(c->mv, 500.0f);
    ok = ok && inOpen(c->cx, 2000.0f) && inOpen(c->cy, 2000.0f);
    ok = ok && inOpen(c->k[0], 10.0f);
    ok = ok && inHalfOpen(c->validAngleH, 90.0f) && inHalfOpen(c->validAngleUp, 90.0f) &&
         inHalfOpen(c->validAngleDown, 90.0f) && inHalfOpen(c->sectorAngle, 90.0f);
    // Negative values fail because they are compared as unsigned; a value
    // that cannot be converted fails too.
    const float band = c->centerBandHalfWidth;
    ok = ok && fitsInt32(band) && static_cast<uint32_t>(truncOr(band, -1)) <= 640u;
    ok = ok && static_cast<uint32_t>(c->marginSide) <= 320u && static_cast<uint32_t>(c->marginTop) <= 360u;
    ok = ok && c->marginBottom != 0;
    ok = ok && c->detectLimitA <= 10000.0f && c->detectLimitB <= 1000.0f;
    return ok ? 2 : 17;
}

// Writes 255 for pixels that may hold a marker and 0 for the rest; mask needs room for w * h
// bytes. The margins and the lens angles first give a bounding rectangle, then each pixel in it
// must lie outside the centre band, outside the upper sector and inside an ellipse whose upper and
// lower halves have different heights.
void buildValidAreaMask(const KxCameraParam* c, int w, int h, float scale, uint8_t* mask)
{
    const size_t total = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The early return and the loops below leave pixels outside the rectangle untouched, so they
    // must be 0 already.
    for (size_t i = 0; i < total; ++i)
        mask[i] = 0;
    // The magnitude is held within 0.01 to 100, which keeps the later division by s away from
    // zero.
    float s = std::fabs(scale);
    s = s < 0.01f ? 0.01f : (s > 100.0f ? 100.0f : s);
    const float toRad = kPi / 180.0f;
    // An image height from the lens model times the focal length in pixels gives the semi-axes of
    // the valid ellipse: one horizontal, and separate ones above and below the centre.
    const float rH = lensHeightOfAngle(c, c->validAngleH * toRad) * c->mu;
    const float rUp = lensHeightOfAngle(c, c->validAngleUp * toRad) * c->mv;
    const float rDown = lensHeightOfAngle(c, c->validAngleDown * toRad) * c->mv;

    const int halfW = w / 2, halfH = h / 2;
    // The bottom margin is only required to be non-zero and the semi-axes
    // only to fit an int, so the bounds are worked out in 64 bits: a margin
    // of INT_MIN from a configuration file must not wrap the bottom row
    // around to above the top.
    int64_t left = int64_t{halfW} - truncOr(rH + 0.5f, 0);
    // The tighter of margin and ellipse wins. With w = 1280, rH = 500.3 and a side margin of 20,
    // left is the larger of 140 and 20, and right the smaller of 1260 and 1140, giving columns 140
    // to 1140.
    if (left < c->marginSide)
        left = c->marginSide;
    int64_t right = int64_t{w} - c->marginSide;
    if (right > int64_t{halfW} + truncOr(rH, 0))
        right = int64_t{halfW} + truncOr(rH, 0);
    int64_t top = int64_t{halfH} - truncOr(rUp + 0.5f, 0);
    if (top < c->marginTop)
        top = c->marginTop;
    int64_t bottom = int64_t{h} - c->marginBottom;
    if (bottom > int64_t{halfH} + truncOr(rDown, 0))
        bottom = int64_t{halfH} + truncOr(rDown, 0);
    // The bounds are pixel indices: keep them inside the image whatever the
    // margins say (a side margin of 0 or a negative bottom margin would reach
    // one column or some rows past the plane).
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    right = right > w - 1 ? w - 1 : right;
    bottom = bottom > h - 1 ? h - 1 : bottom;
    // Margins that leave no rows give an all-zero mask. An empty column range needs no such test,
    // since the inner loop then does not run.
    if (bottom < top)
        return;

    const float focalPixels = c->f / c->mu / s;
    const float band = c->centerBandHalfWidth;
    const float sector = c->sectorAngle;
    for (int y = static_cast<int>(top); y <= bottom; ++y) {
        const int yp = y - halfH;
        for (int x = static_cast<int>(left); x <= right; ++x) {
            const int xp = x - halfW;
            uint8_t value = 0;
            // Columns within the band around the middle stay 0, which keeps the left and right
            // search areas apart.
            if (static_cast<float>(std::abs(xp)) > band) {
                const float u = static_cast<float>(xp) / c->mu;
                const float v = static_cast<float>(yp) / c->mv;
                const float r = std::sqrt(u * u + v * v);
                // Pixels closer than about one pixel to the centre are skipped; at the centre
                // itself r is 0 and the division below would fail.
                if (r >= 1.0f / c->mu) {
                    const float theta = lensAngleOfHeight(c, r);
                    // q multiplies both arguments of atan2, so its size cancels out of the azimuth
                    // and its sign alone counts.
                    const float q = focalPixels * std::tan(theta) / r;
                    float az = std::atan2(v * q, u * q) * 180.0f / kPi;
                    if (az < 0.0f)
                        az += 360.0f;
                    // With y pointing down, 270 degrees is straight up in the image. A sector of
                    // 30 therefore drops azimuths from 210 to 330, both ends included, and keeps
                    // the rest.
                    if (az < 180.0f + sector || az > 360.0f - sector) {
                        // Solves the ellipse equation for the row limit at this column. With rH =
                        // 500 and xp = 300, e is 0.64 and root 0.8, so rUp = 200 admits rows with
                        // yp above -160. Columns beyond rH give a negative e and stay 0.
                        const float e = 1.0f - static_cast<float>(xp) * static_cast<float>(xp) / (rH * rH);
                        if (e >= 0.0f) {
                            const float root = std::sqrt(e);
                            const float fy = static_cast<float>(yp);
                            const bool inside = yp < 0 ? fy > -rUp * root : fy < rDown * root;
                            if (inside)
                                value = 255;
                        }
                    }
                }
            }
            mask[static_cast<size_t>(y) * w + x] = value;
        }
    }
}

void plainGreyPlane(const uint8_t* image, int w, int h, uint8_t* grey)
{
    const size_t total = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < total; ++i) {
        const uint8_t* p = image + i * 3;
        // Byte 0 is weighted as blue and byte 2 as red. The weights add up to 1, so white gives
        // 255.5 and is cut to 255, within range of a byte.
        const float v = 0.587f * p[1] + 0.114f * p[0] + 0.299f * p[2] + 0.5f;
        grey[i] = static_cast<uint8_t>(truncOr(v, 0));
    }
}

// Scales each channel so that the brightest pixel's channels land on 200, then mixes them to grey.
// Brightness is the sum of squared channels, and the first pixel wins a tie. The image must hold
// at least one pixel, as the reference is read from it.
void normalisedGreyPlane(const uint8_t* image, int w, int h, uint8_t* grey)
{
    const size_t total = static_cast<size_t>(w) * h;
    int best = -1;
    size_t brightest = 0;
    for (size_t i = 0; i < total; ++i) {
        const uint8_t* p = image + i * 3;
        const int norm = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        if (norm > best) {
            best = norm;
            brightest = i;
        }
    }
    int ref[3];
    for (int c = 0; c < 3; ++c) {
        ref[c] = image[brightest * 3 + c];
        // A black reference channel would otherwise divide by zero below.
        if (ref[c] == 0)
            ref[c] = 1;
    }
    for (size_t i = 0; i < total; ++i) {
        const uint8_t* p = image + i * 3;
        // Channels brighter than the reference wrap around in the low 8 bits.
        const int c0 = (p[0] * 200 / ref[0]) & 0xFF;
        // For example, 255 against a reference of 150 gives 340, which is kept as 84.
        const int c1 = (p[1] * 200 / ref[1]) & 0xFF;
        const int c2 = (p[2] * 200 / ref[2]) & 0xFF;
        // The weights add up to 16384, so the shift by 14 divides by their sum and the result
        // stays within a byte.
        grey[i] = static_cast<uint8_t>((4899 * c0 + 9617 * c1 + 1868 * c2) >> 14);
    }
}

// Blurs in into out with one combined kernel of side 2n + 1, n being held to 1 to 6. The two
// buffers must not overlap, because neighbours are read from in while out is being written.
void smoothPlane(const uint8_t* in, int w, int h, int n, uint8_t* out)
{
    n = n < 1 ? 1 : (n > 6 ? 6 : n);
    static const float sigmas[12] = {1, 2, 1, 2, 2, 3, 2, 3, 3, 4, 4, 5};
    const int side = 2 * n + 1;
    // The mean of the 2n Gaussian filters is one filter whose weights are the
    // mean of theirs; each filter keeps its own rounded weights.
    std::vector<float> kernel(static_cast<size_t>(side) * side, 0.0f);
    for (int j = 0; j < 2 * n; ++j) {
        // The filters come in pairs of equal size: n = 3 gives sides 3, 3, 5, 5, 7, 7. The largest
        // equals side, so each one fits centred in the combined kernel.
        const int ks = (j & ~1) + 3;
        const int half = ks / 2;
        const float sigma = sigmas[j];
        std::vector<float> g(static_cast<size_t>(ks) * ks);
        float sum = 0.0f;
        for (int dy = -half; dy <= half; ++dy)
            for (int dx = -half; dx <= half; ++dx) {
                const float v = std::exp(-static_cast<float>(dx * dx + dy * dy) / (2.0f * sigma * sigma));
                g[static_cast<size_t>(dy + half) * ks + dx + half] = v;
                sum += v;
            }
        for (int dy = -half; dy <= half; ++dy)
            for (int dx = -half; dx <= half; ++dx) {
                const float weight = static_cast<float>(
                    roundOr(10000.0f * g[static_cast<size_t>(dy + half) * ks + dx + half] / sum, 0));
                kernel[static_cast<size_t>(dy + n) * side + dx + n] += weight * 0.0001f / (2.0f * n);
            }
    }
    // A plane without a single pixel that has a full neighbourhood is copied unchanged.
    if (w <= 2 * n || h <= 2 * n) {
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            out[i] = in[i];
        return;
    }
    for (int y = n; y < h - n; ++y)
        for (int x = n; x < w - n; ++x) {
            float acc = 0.0f;
            for (int dy = -n; dy <= n; ++dy) {
                const uint8_t* row = in + static_cast<size_t>(y + dy) * w + x - n;
                const float* k = &kernel[static_cast<size_t>(dy + n) * side];
                for (int dx = 0; dx < side; ++dx)
                    acc += k[dx] * row[dx];
            }
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(truncOr(acc + 0.5f, 0));
        }
    // The border repeats unsmoothed input pixels from n rows or columns further in. The column
    // pass runs second and so decides the corners: with n = 3, pixel (0, 0) ends up as input pixel
    // (3, 0).
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < w; ++x) {
            out[static_cast<size_t>(y) * w + x] = in[static_cast<size_t>(n) * w + x];
            out[static_cast<size_t>(h - 1 - y) * w + x] = in[static_cast<size_t>(h - 1 - n) * w + x];
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < n; ++x) {
            out[static_cast<size_t>(y) * w + x] = in[static_cast<size_t>(y) * w + n];
            out[static_cast<size_t>(y) * w + w - 1 - x] = in[static_cast<size_t>(y) * w + w - 1 - n];
        }
}

// Returns 0 when both image halves yield a triangle, -5 for a null camera or image, -2 when memory
// runs out and -1 for other failures. The camera record receives the finer status.
int detectCameraTriangles(int width, int height, const uint8_t* image, KxCameraParam* camera, int camIndex)
{
    if (camera == nullptr)
        return -5;
    std::lock_guard<std::mutex> guard(detectorLock());
    // Printed under the lock, so reports of parallel calls do not mix, and before the remaining
    // checks, so a rejected call still leaves its report.
    printCameraReport(camera, width, height, camIndex);
    if (image == nullptr)
        return -5;
    // The product is taken in 64 bits so that huge dimensions cannot wrap past the capacity test.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (width <= 0 || height <= 0 || pixels > kTrianglePlanePixels || camIndex < 0 || camIndex > 3)
        return -1;

    camera->detectStatus = 1;
    if (checkTriangleParameters(camera) != 2) {
        camera->detectStatus = 17;
        return -1;
    }
    camera->detectStatus = 2;
    // State 1 is replaced by the result of the search, and remains if an allocation fails before
    // the search has returned.
    camera->cameraDetectState[camIndex] = 1;

    TrianglePlanes& planes = sharedPlanes();
    try {
        // The planes are sized for the largest accepted image, whatever the current one, so the
        // size stays the same between calls and data from an earlier image may lie beyond width *
        // height.
        const size_t total = static_cast<size_t>(kTrianglePlanePixels);
        planes.mask.resize(total);
        planes.grey.resize(total);
        planes.normalised.resize(total);
        planes.smoothed.resize(total);
        planes.width = width;
        planes.height = height;

        buildValidAreaMask(camera, width, height, 1.0f, planes.mask.data());
        plainGreyPlane(image, width, height, planes.grey.data());
        normalisedGreyPlane(image, width, height, planes.normalised.data());
        // Blanking has to come before smoothing, which then blends the black into pixels up to 3
        // inside the mask edge.
        for (size_t i = 0; i < static_cast<size_t>(pixels); ++i)
            if (planes.mask[i] != 255) {
                planes.grey[i] = 0;
                planes.normalised[i] = 0;
            }
        smoothPlane(planes.normalised.data(), width, height, 3, planes.smoothed.data());
        // The marker list outlives the call with the shared planes, so the previous detection's
        // entries must be dropped before the search appends.
        planes.markers.count = 0;

        // The search reports 2 when both halves gave a triangle; corners are refined in that case
        // alone.
        camera->cameraDetectState[camIndex] = segmentAndSearch(planes, camera, camIndex);
        if (camera->cameraDetectState[camIndex] == 2)
            writeRefinedCorners(planes, camera, camIndex);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return camera->detectStatus == 2 && camera->cameraDetectState[camIndex] == 2 ? 0 : -1;
}

}  // namespace before
}  // namespace kx
