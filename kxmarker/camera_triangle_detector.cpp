// Camera-record-driven triangle detector: entry, camera report, parameter
// check, valid-area mask and the grey planes.
#include "camera_triangle_detector.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "kx_internal.h"
#include "lens.h"

namespace kx {

namespace {

constexpr float kPi = 3.1415927f;

/* 0 <= v < limit, with NaN failing. */
bool inHalfOpen(float v, float limit)
{
    return v >= 0.0f && v < limit;
}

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
    static TrianglePlanes planes;
    return planes;
}

/* Everything the valid-area mask is built from, bit for bit (so that -0 and
 * 0, or two NaNs, count as different and rebuild the mask). */
struct MaskKey {
    uint32_t words[28];

    static MaskKey of(const KxCameraParam* c, int width, int height)
    {
        const float floats[] = {c->f,           c->mu,          c->mv,          c->k[0],
                                c->k[1],        c->k[2],        c->k[3],        c->k[4],
                                c->d[0],        c->d[1],        c->d[2],        c->d[3],
                                c->d[4],        c->d[5],        c->d[6],        c->d[7],
                                c->d[8],        c->validAngleH, c->validAngleUp, c->validAngleDown,
                                c->sectorAngle, c->centerBandHalfWidth};
        static_assert(sizeof floats == 22 * sizeof(uint32_t), "key layout");
        MaskKey key{};
        std::memcpy(key.words, floats, sizeof floats);
        const int32_t ints[] = {c->marginTop, c->marginBottom, c->marginSide, width, height, 0};
        std::memcpy(key.words + 22, ints, sizeof ints);
        return key;
    }
    bool operator==(const MaskKey& o) const { return std::memcmp(words, o.words, sizeof words) == 0; }
};

/* The masks of the last few camera records: the tool detects in the same
 * four cameras again and again, and the mask (per-pixel trigonometry) costs
 * as much as the rest of the image preparation together. Guarded by the
 * detector's lock. */
class MaskCache {
public:
    /* The mask of the record at this size, built when no entry matches. */
    const std::vector<uint8_t>& maskFor(const KxCameraParam* camera, int width, int height)
    {
        const MaskKey key = MaskKey::of(camera, width, height);
        ++clock_;
        for (Entry& e : entries_)
            if (e.used != 0 && e.key == key) {
                e.used = clock_;
                return e.mask;
            }
        Entry* victim = &entries_[0];
        for (Entry& e : entries_)
            if (e.used < victim->used)
                victim = &e;
        victim->used = 0;  // stays unusable should the build throw
        victim->mask.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        buildValidAreaMask(camera, width, height, 1.0f, victim->mask.data());
        victim->key = key;
        victim->used = clock_;
        return victim->mask;
    }

private:
    struct Entry {
        MaskKey key{};
        uint64_t used = 0;
        std::vector<uint8_t> mask;
    };
    Entry entries_[4];
    uint64_t clock_ = 0;
};

}  // namespace

const std::vector<uint8_t>& cachedValidAreaMask(const KxCameraParam* camera, int width, int height)
{
    static MaskCache cache;
    return cache.maskFor(camera, width, height);
}

namespace {

}  // namespace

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

void buildValidAreaMask(const KxCameraParam* c, int w, int h, float scale, uint8_t* mask)
{
    const size_t total = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < total; ++i)
        mask[i] = 0;
    float s = std::fabs(scale);
    s = s < 0.01f ? 0.01f : (s > 100.0f ? 100.0f : s);
    const float toRad = kPi / 180.0f;
    const float rH = lensHeightOfAngle(c, c->validAngleH * toRad) * c->mu;
    const float rUp = lensHeightOfAngle(c, c->validAngleUp * toRad) * c->mv;
    const float rDown = lensHeightOfAngle(c, c->validAngleDown * toRad) * c->mv;

    const int halfW = w / 2, halfH = h / 2;
    // The bottom margin is only required to be non-zero and the semi-axes
    // only to fit an int, so the bounds are worked out in 64 bits: a margin
    // of INT_MIN from a configuration file must not wrap the bottom row
    // around to above the top.
    int64_t left = int64_t{halfW} - truncOr(rH + 0.5f, 0);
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
            if (static_cast<float>(std::abs(xp)) > band) {
                const float u = static_cast<float>(xp) / c->mu;
                const float v = static_cast<float>(yp) / c->mv;
                const float r = std::sqrt(u * u + v * v);
                if (r >= 1.0f / c->mu) {
                    const float theta = lensAngleOfHeight(c, r);
                    const float q = focalPixels * std::tan(theta) / r;
                    float az = std::atan2(v * q, u * q) * 180.0f / kPi;
                    if (az < 0.0f)
                        az += 360.0f;
                    if (az < 180.0f + sector || az > 360.0f - sector) {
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
    // Each weighted channel takes one of 256 values: the tables hold the
    // same float products, added in the same order.
    float green[256], blue[256], red[256];
    for (int v = 0; v < 256; ++v) {
        green[v] = 0.587f * static_cast<float>(v);
        blue[v] = 0.114f * static_cast<float>(v);
        red[v] = 0.299f * static_cast<float>(v);
    }
    const size_t total = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < total; ++i) {
        const uint8_t* p = image + i * 3;
        const float v = green[p[1]] + blue[p[0]] + red[p[2]] + 0.5f;
        grey[i] = static_cast<uint8_t>(truncOr(v, 0));
    }
}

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
        if (ref[c] == 0)
            ref[c] = 1;
    }
    // Channels brighter than the reference wrap around in the low 8 bits.
    // Each channel's weighted, normalised value depends on its byte alone.
    static const int weights[3] = {4899, 9617, 1868};
    int table[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            table[c][v] = weights[c] * ((v * 200 / ref[c]) & 0xFF);
    for (size_t i = 0; i < total; ++i) {
        const uint8_t* p = image + i * 3;
        grey[i] = static_cast<uint8_t>((table[0][p[0]] + table[1][p[1]] + table[2][p[2]]) >> 14);
    }
}

namespace {

/* The mean of the 2n Gaussian filters of the smoothing is one filter whose
 * weights are the mean of theirs; each filter keeps its own rounded weights.
 * Row-major, (2n + 1) x (2n + 1). */
std::vector<float> smoothingKernel(int n)
{
    static const float sigmas[12] = {1, 2, 1, 2, 2, 3, 2, 3, 3, 4, 4, 5};
    const int side = 2 * n + 1;
    std::vector<float> kernel(static_cast<size_t>(side) * side, 0.0f);
    for (int j = 0; j < 2 * n; ++j) {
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
    return kernel;
}

/* One smoothed pixel: the weights in row order, each row left to right, one
 * product added at a time. The wide paths keep exactly this order per lane. */
inline uint8_t smoothedPixel(const uint8_t* in, int w, int x, int y, int n, const float* kernel)
{
    const int side = 2 * n + 1;
    float acc = 0.0f;
    for (int dy = -n; dy <= n; ++dy) {
        const uint8_t* row = in + static_cast<size_t>(y + dy) * w + x - n;
        const float* k = kernel + static_cast<size_t>(dy + n) * side;
        for (int dx = 0; dx < side; ++dx)
            acc += k[dx] * row[dx];
    }
    // Out of byte range wraps, as the plain conversion to a byte does.
    return static_cast<uint8_t>(truncOr(acc + 0.5f, 0));
}

/* Interior rows y0..y1 - 1 pixel by pixel. */
void smoothRowsScalar(const uint8_t* in, int w, int n, const float* kernel, int y0, int y1, uint8_t* out)
{
    for (int y = y0; y < y1; ++y)
        for (int x = n; x < w - n; ++x)
            out[static_cast<size_t>(y) * w + x] = smoothedPixel(in, w, x, y, n, kernel);
}

#if defined(__SSE2__)
#define KX_SMOOTH_SSE2 1

/* Four pixels a step; `values` is the input as floats. */
void smoothRowsSse2(const uint8_t* in, const float* values, int w, int n, const float* kernel, int y0, int y1,
                    uint8_t* out)
{
    const int side = 2 * n + 1;
    const __m128 half = _mm_set1_ps(0.5f);
    for (int y = y0; y < y1; ++y) {
        int x = n;
        for (; x + 4 <= w - n; x += 4) {
            __m128 acc = _mm_setzero_ps();
            for (int dy = -n; dy <= n; ++dy) {
                const float* row = values + static_cast<size_t>(y + dy) * w + x - n;
                const float* k = kernel + static_cast<size_t>(dy + n) * side;
                for (int dx = 0; dx < side; ++dx)
                    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(k[dx]), _mm_loadu_ps(row + dx)));
            }
            // Every lane lies in 0..256 (the weights sum to about 1): the
            // truncation is exact and the low byte is the wrapped value.
            const __m128i v = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(acc, half)), _mm_set1_epi32(0xFF));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
            const int32_t four = _mm_cvtsi128_si32(bytes);
            std::memcpy(out + static_cast<size_t>(y) * w + x, &four, 4);
        }
        for (; x < w - n; ++x)
            out[static_cast<size_t>(y) * w + x] = smoothedPixel(in, w, x, y, n, kernel);
    }
}
#endif

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define KX_SMOOTH_AVX2 1
#define KX_AVX2 __attribute__((target("avx2")))

/* Eight pixels a step, for processors with AVX2 (chosen at run time). */
KX_AVX2 void smoothRowsAvx2(const uint8_t* in, const float* values, int w, int n, const float* kernel, int y0,
                            int y1, uint8_t* out)
{
    const int side = 2 * n + 1;
    const __m256 half = _mm256_set1_ps(0.5f);
    for (int y = y0; y < y1; ++y) {
        int x = n;
        for (; x + 8 <= w - n; x += 8) {
            __m256 acc = _mm256_setzero_ps();
            for (int dy = -n; dy <= n; ++dy) {
                const float* row = values + static_cast<size_t>(y + dy) * w + x - n;
                const float* k = kernel + static_cast<size_t>(dy + n) * side;
                for (int dx = 0; dx < side; ++dx)
                    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(k[dx]), _mm256_loadu_ps(row + dx)));
            }
            const __m256i v =
                _mm256_and_si256(_mm256_cvttps_epi32(_mm256_add_ps(acc, half)), _mm256_set1_epi32(0xFF));
            const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<size_t>(y) * w + x), bytes);
        }
        for (; x < w - n; ++x)
            out[static_cast<size_t>(y) * w + x] = smoothedPixel(in, w, x, y, n, kernel);
    }
}

bool hasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

}  // namespace

bool smoothPlaneUsing(SmoothingPath path, const uint8_t* in, int w, int h, int n, uint8_t* out)
{
#if !defined(KX_SMOOTH_SSE2)
    if (path == SmoothingPath::Sse2)
        return false;
#endif
#if defined(KX_SMOOTH_AVX2)
    if (path == SmoothingPath::Avx2 && !hasAvx2())
        return false;
#else
    if (path == SmoothingPath::Avx2)
        return false;
#endif
    n = n < 1 ? 1 : (n > 6 ? 6 : n);
    const std::vector<float> kernel = smoothingKernel(n);
    if (w <= 2 * n || h <= 2 * n) {
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            out[i] = in[i];
        return true;
    }
    if (path == SmoothingPath::Scalar) {
        smoothRowsScalar(in, w, n, kernel.data(), n, h - n, out);
    } else {
        // The wide paths read every input byte about (2n + 1)^2 times: convert once.
        std::vector<float> values(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(in[i]);
#if defined(KX_SMOOTH_AVX2)
        if (path == SmoothingPath::Avx2)
            smoothRowsAvx2(in, values.data(), w, n, kernel.data(), n, h - n, out);
#endif
#if defined(KX_SMOOTH_SSE2)
        if (path == SmoothingPath::Sse2)
            smoothRowsSse2(in, values.data(), w, n, kernel.data(), n, h - n, out);
#endif
    }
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
    return true;
}

void smoothPlane(const uint8_t* in, int w, int h, int n, uint8_t* out)
{
#if defined(KX_SMOOTH_AVX2)
    if (hasAvx2()) {
        smoothPlaneUsing(SmoothingPath::Avx2, in, w, h, n, out);
        return;
    }
#endif
#if defined(KX_SMOOTH_SSE2)
    smoothPlaneUsing(SmoothingPath::Sse2, in, w, h, n, out);
#else
    smoothPlaneUsing(SmoothingPath::Scalar, in, w, h, n, out);
#endif
}

int detectCameraTriangles(int width, int height, const uint8_t* image, KxCameraParam* camera, int camIndex)
{
    if (camera == nullptr)
        return -5;
    std::lock_guard<std::mutex> guard(detectorLock());
    printCameraReport(camera, width, height, camIndex);
    if (image == nullptr)
        return -5;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (width <= 0 || height <= 0 || pixels > kTrianglePlanePixels || camIndex < 0 || camIndex > 3)
        return -1;

    camera->detectStatus = 1;
    if (checkTriangleParameters(camera) != 2) {
        camera->detectStatus = 17;
        return -1;
    }
    camera->detectStatus = 2;
    camera->cameraDetectState[camIndex] = 1;

    TrianglePlanes& planes = sharedPlanes();
    try {
        const size_t total = static_cast<size_t>(kTrianglePlanePixels);
        planes.mask.resize(total);
        planes.grey.resize(total);
        planes.normalised.resize(total);
        planes.smoothed.resize(total);
        planes.width = width;
        planes.height = height;

        const std::vector<uint8_t>& mask = cachedValidAreaMask(camera, width, height);
        std::memcpy(planes.mask.data(), mask.data(), static_cast<size_t>(pixels));
        plainGreyPlane(image, width, height, planes.grey.data());
        normalisedGreyPlane(image, width, height, planes.normalised.data());
        for (size_t i = 0; i < static_cast<size_t>(pixels); ++i)
            if (planes.mask[i] != 255) {
                planes.grey[i] = 0;
                planes.normalised[i] = 0;
            }
        smoothPlane(planes.normalised.data(), width, height, 3, planes.smoothed.data());
        planes.markers.count = 0;

        camera->cameraDetectState[camIndex] = segmentAndSearch(planes, camera, camIndex);
        if (camera->cameraDetectState[camIndex] == 2)
            writeRefinedCorners(planes, camera, camIndex);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return camera->detectStatus == 2 && camera->cameraDetectState[camIndex] == 2 ? 0 : -1;
}

}  // namespace kx
