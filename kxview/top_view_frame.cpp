// Geometry of the 2-D top view: the working frame and its turns, the car
// size in pixels, the per-camera lookup tables, and the turned copies of
// working pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "arc_tangent.h"
#include "kx_internal.h"
#include "lens.h"
#include "remap.h"
#include "top_view_2d.h"

namespace kx {

namespace {

// Working centres far outside any picture are held in a range where pixel
// arithmetic on them cannot overflow.
constexpr int64_t kCentreLimit = int64_t(1) << 29;

int clampCentre(int64_t v)
{
    return static_cast<int>(std::max(-kCentreLimit, std::min(kCentreLimit, v)));
}

}  // namespace

int topviewSlotOfCamera(int cameraId)
{
    switch (cameraId) {
    case CAMERA_FRONT:
        return SLOT_FRONT;
    case CAMERA_LEFT:
        return SLOT_LEFT;
    case CAMERA_RIGHT:
        return SLOT_RIGHT;
    case CAMERA_REAR:
        return SLOT_REAR;
    default:
        return -1;
    }
}

bool workingFrameOf(const KxMultiviewParam& view, WorkingFrame* frame)
{
    const int64_t width = view.width, height = view.height;
    if (width <= 0 || height <= 0)
        return false;
    // Every buffer of the view must be addressable with an int: the pictures
    // (padded rows), the output layout and the device lookup table. The
    // pixel count first: the byte counts of two sizes near the 32-bit limit
    // would not fit even 64 bits.
    const int64_t maxInt = std::numeric_limits<int32_t>::max();
    if (width * height > maxInt / 4 || pixelRowBytes(width) * height > maxInt ||
        pixelRowBytes(height) * width > maxInt)
        return false;
    const int64_t cx = truncOr(view.carCenterX, 0);
    const int64_t cy = truncOr(view.carCenterY, 0);
    if (view.flags & VIEW_FLAG_ROTATE_CCW) {
        *frame = {kTurnCcw, static_cast<int>(height), static_cast<int>(width), clampCentre(height - cy),
                  clampCentre(cx)};
    } else if (view.flags & VIEW_FLAG_ROTATE_CW) {
        *frame = {kTurnCw, static_cast<int>(height), static_cast<int>(width), clampCentre(cy),
                  clampCentre(width - cx)};
    } else {
        *frame = {kTurnNone, static_cast<int>(width), static_cast<int>(height), clampCentre(cx), clampCentre(cy)};
    }
    return true;
}

int64_t carPixels(int32_t mm, int32_t scaleDivisor)
{
    if (scaleDivisor <= 0)
        return 0;
    return (int64_t(mm / scaleDivisor) + 3) / 4 * 4;
}

namespace {

/* Working pixels are mapped in chunks of this many along a row: each step
 * runs over the whole chunk, so the independent per-pixel chains overlap and
 * the plain arithmetic runs four lanes at a time, with the very operations,
 * in the very order, of one pixel at a time. */
constexpr int kChunk = 64;

/* The projection step of a chunk: ground column X to the direction (x, y),
 * its length r and the depth w. Four points behind the camera skip the rest. */
void projectChunk(const float (&P)[3][4], float yu, float yv, float yw, float z0, float z1, float z2,
                  const float* X, float* x, float* y, float* w, float* r)
{
#if defined(__SSE2__)
    const __m128 p00 = _mm_set1_ps(P[0][0]), p10 = _mm_set1_ps(P[1][0]), p20 = _mm_set1_ps(P[2][0]);
    const __m128 ru = _mm_set1_ps(yu), rv = _mm_set1_ps(yv), rw = _mm_set1_ps(yw);
    const __m128 cz0 = _mm_set1_ps(z0), cz1 = _mm_set1_ps(z1), cz2 = _mm_set1_ps(z2);
    const __m128 p03 = _mm_set1_ps(P[0][3]), p13 = _mm_set1_ps(P[1][3]), p23 = _mm_set1_ps(P[2][3]);
    const __m128 nothing = _mm_setzero_ps();
    for (int k = 0; k < kChunk; k += 4) {
        const __m128 gx = _mm_load_ps(X + k);
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(p20, gx), rw), cz2), p23);
        _mm_store_ps(w + k, d);
        if (_mm_movemask_ps(_mm_cmpgt_ps(d, nothing)) == 0) {
            _mm_store_ps(x + k, nothing);
            _mm_store_ps(y + k, nothing);
            _mm_store_ps(r + k, nothing);
            continue;
        }
        const __m128 u = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(p00, gx), ru), cz0), p03);
        const __m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(p10, gx), rv), cz1), p13);
        const __m128 a = _mm_div_ps(u, d);
        const __m128 b = _mm_div_ps(v, d);
        _mm_store_ps(x + k, a);
        _mm_store_ps(y + k, b);
        _mm_store_ps(r + k, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b))));
    }
#else
    for (int k = 0; k < kChunk; ++k) {
        const float u = P[0][0] * X[k] + yu + z0 + P[0][3];
        const float v = P[1][0] * X[k] + yv + z1 + P[1][3];
        w[k] = P[2][0] * X[k] + yw + z2 + P[2][3];
        x[k] = w[k] > 0.0f ? u / w[k] : 0.0f;
        y[k] = w[k] > 0.0f ? v / w[k] : 0.0f;
        r[k] = std::sqrt(x[k] * x[k] + y[k] * y[k]);
    }
#endif
}

/* The lens step of a chunk and the choice of each entry: the camera pixel
 * when the point lies ahead of the camera and inside its picture, (-1, -1)
 * otherwise (a point behind the camera would project to a mirrored pixel);
 * a point on the optical axis is the principal point. */
void lensChunk(const KxCameraParam& camera, float w0, float h0, const float* x, const float* y, const float* w,
               const float* r, const float* theta, float* sx, float* sy)
{
#if defined(__SSE2__)
    const float* kc = camera.k;
    const __m128 k0 = _mm_set1_ps(kc[0]), k1 = _mm_set1_ps(kc[1]), k2 = _mm_set1_ps(kc[2]);
    const __m128 k3 = _mm_set1_ps(kc[3]), k4 = _mm_set1_ps(kc[4]);
    const __m128 mu = _mm_set1_ps(camera.mu), mv = _mm_set1_ps(camera.mv);
    const __m128 cx = _mm_set1_ps(camera.cx), cy = _mm_set1_ps(camera.cy);
    const __m128 zero = _mm_setzero_ps(), none = _mm_set1_ps(-1.0f);
    const __m128 width = _mm_set1_ps(w0), height = _mm_set1_ps(h0);
    for (int k = 0; k < kChunk; k += 4) {
        const __m128 ahead = _mm_cmpgt_ps(_mm_load_ps(w + k), zero);
        if (_mm_movemask_ps(ahead) == 0) {
            _mm_store_ps(sx + k, none);
            _mm_store_ps(sy + k, none);
            continue;
        }
        __m128 rho;
        lensSeries(_mm_load_ps(theta + k), k0, k1, k2, k3, k4, rho);
        const __m128 len = _mm_load_ps(r + k);
        const __m128 a = _mm_div_ps(_mm_mul_ps(_mm_load_ps(x + k), rho), len);
        const __m128 b = _mm_div_ps(_mm_mul_ps(_mm_load_ps(y + k), rho), len);
        const __m128 ox = _mm_add_ps(_mm_mul_ps(a, mu), cx);
        const __m128 oy = _mm_add_ps(_mm_mul_ps(b, mv), cy);
        const __m128 onAxis = _mm_cmpeq_ps(len, zero);
        const __m128 px = _mm_or_ps(_mm_and_ps(onAxis, cx), _mm_andnot_ps(onAxis, ox));
        const __m128 py = _mm_or_ps(_mm_and_ps(onAxis, cy), _mm_andnot_ps(onAxis, oy));
        const __m128 seen =
            _mm_and_ps(_mm_and_ps(ahead, _mm_and_ps(_mm_cmple_ps(zero, px), _mm_cmplt_ps(px, width))),
                       _mm_and_ps(_mm_cmple_ps(zero, py), _mm_cmplt_ps(py, height)));
        _mm_store_ps(sx + k, _mm_or_ps(_mm_and_ps(seen, px), _mm_andnot_ps(seen, none)));
        _mm_store_ps(sy + k, _mm_or_ps(_mm_and_ps(seen, py), _mm_andnot_ps(seen, none)));
    }
#else
    for (int k = 0; k < kChunk; ++k) {
        sx[k] = -1.0f;
        sy[k] = -1.0f;
        if (!(w[k] > 0.0f))
            continue;
        float px = camera.cx, py = camera.cy;
        if (r[k] != 0.0f) {
            const float rho = lensHeightOfAngle(&camera, theta[k]);
            px = x[k] * rho / r[k] * camera.mu + camera.cx;
            py = y[k] * rho / r[k] * camera.mv + camera.cy;
        }
        if (0.0f <= px && px < w0 && 0.0f <= py && py < h0) {
            sx[k] = px;
            sy[k] = py;
        }
    }
#endif
}

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define KX_TABLE_WIDE 1
#define KX_AVX2 __attribute__((target("avx2")))

/* The projection step of a chunk eight lanes at a time (AVX2, chosen at run
 * time): the same single-precision operations in the same order. */
KX_AVX2 void projectChunkWide(const float (&P)[3][4], float yu, float yv, float yw, float z0, float z1, float z2,
                              const float* X, float* x, float* y, float* w, float* r)
{
    const __m256 p00 = _mm256_set1_ps(P[0][0]), p10 = _mm256_set1_ps(P[1][0]), p20 = _mm256_set1_ps(P[2][0]);
    const __m256 ru = _mm256_set1_ps(yu), rv = _mm256_set1_ps(yv), rw = _mm256_set1_ps(yw);
    const __m256 cz0 = _mm256_set1_ps(z0), cz1 = _mm256_set1_ps(z1), cz2 = _mm256_set1_ps(z2);
    const __m256 p03 = _mm256_set1_ps(P[0][3]), p13 = _mm256_set1_ps(P[1][3]), p23 = _mm256_set1_ps(P[2][3]);
    const __m256 nothing = _mm256_setzero_ps();
    for (int k = 0; k < kChunk; k += 8) {
        const __m256 gx = _mm256_load_ps(X + k);
        const __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p20, gx), rw), cz2), p23);
        _mm256_store_ps(w + k, d);
        if (_mm256_movemask_ps(_mm256_cmp_ps(d, nothing, _CMP_GT_OQ)) == 0) {
            _mm256_store_ps(x + k, nothing);
            _mm256_store_ps(y + k, nothing);
            _mm256_store_ps(r + k, nothing);
            continue;
        }
        const __m256 u = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p00, gx), ru), cz0), p03);
        const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p10, gx), rv), cz1), p13);
        const __m256 a = _mm256_div_ps(u, d);
        const __m256 b = _mm256_div_ps(v, d);
        _mm256_store_ps(x + k, a);
        _mm256_store_ps(y + k, b);
        _mm256_store_ps(r + k, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b))));
    }
}

/* The lens step and the choice of entry, eight lanes at a time. */
KX_AVX2 void lensChunkWide(const KxCameraParam& camera, float w0, float h0, const float* x, const float* y,
                           const float* w, const float* r, const float* theta, float* sx, float* sy)
{
    const float* kc = camera.k;
    const __m256 k0 = _mm256_set1_ps(kc[0]), k1 = _mm256_set1_ps(kc[1]), k2 = _mm256_set1_ps(kc[2]);
    const __m256 k3 = _mm256_set1_ps(kc[3]), k4 = _mm256_set1_ps(kc[4]);
    const __m256 mu = _mm256_set1_ps(camera.mu), mv = _mm256_set1_ps(camera.mv);
    const __m256 cx = _mm256_set1_ps(camera.cx), cy = _mm256_set1_ps(camera.cy);
    const __m256 zero = _mm256_setzero_ps(), none = _mm256_set1_ps(-1.0f);
    const __m256 width = _mm256_set1_ps(w0), height = _mm256_set1_ps(h0);
    for (int k = 0; k < kChunk; k += 8) {
        const __m256 depth = _mm256_load_ps(w + k);
        const __m256 ahead = _mm256_cmp_ps(depth, zero, _CMP_GT_OQ);
        if (_mm256_movemask_ps(ahead) == 0) {
            _mm256_store_ps(sx + k, none);
            _mm256_store_ps(sy + k, none);
            continue;
        }
        __m256 rho;
        lensSeries(_mm256_load_ps(theta + k), k0, k1, k2, k3, k4, rho);
        const __m256 len = _mm256_load_ps(r + k);
        const __m256 a = _mm256_div_ps(_mm256_mul_ps(_mm256_load_ps(x + k), rho), len);
        const __m256 b = _mm256_div_ps(_mm256_mul_ps(_mm256_load_ps(y + k), rho), len);
        const __m256 ox = _mm256_add_ps(_mm256_mul_ps(a, mu), cx);
        const __m256 oy = _mm256_add_ps(_mm256_mul_ps(b, mv), cy);
        const __m256 onAxis = _mm256_cmp_ps(len, zero, _CMP_EQ_OQ);
        const __m256 px = _mm256_blendv_ps(ox, cx, onAxis);
        const __m256 py = _mm256_blendv_ps(oy, cy, onAxis);
        const __m256 seenX = _mm256_and_ps(_mm256_cmp_ps(zero, px, _CMP_LE_OQ), _mm256_cmp_ps(px, width, _CMP_LT_OQ));
        const __m256 seenY = _mm256_and_ps(_mm256_cmp_ps(zero, py, _CMP_LE_OQ), _mm256_cmp_ps(py, height, _CMP_LT_OQ));
        const __m256 seen = _mm256_and_ps(ahead, _mm256_and_ps(seenX, seenY));
        _mm256_store_ps(sx + k, _mm256_blendv_ps(none, px, seen));
        _mm256_store_ps(sy + k, _mm256_blendv_ps(none, py, seen));
    }
}
#endif

}  // namespace

void fillCameraTable(float** lut, int workWidth, int workHeight, int centerX, int centerY, float scale,
                     const float (&P)[3][4], const KxCameraParam& camera, int imageWidth, int imageHeight,
                     uint8_t* rowsRead)
{
    const float w0 = static_cast<float>(imageWidth);
    const float h0 = static_cast<float>(imageHeight);
    // The ground plane's Z is 0; its column still enters the sum as the
    // projection writes it.
    const float z0 = P[0][2] * 0.0f, z1 = P[1][2] * 0.0f, z2 = P[2][2] * 0.0f;
    alignas(32) float X[kChunk], x[kChunk], y[kChunk], w[kChunk], r[kChunk], theta[kChunk] = {}, sx[kChunk],
        sy[kChunk];
#if defined(KX_TABLE_WIDE)
    const bool wide = wideKernelsInUse();
#endif
    for (int i = 0; i < workHeight; ++i) {
        float* entry = lut[i];
        const float Y = static_cast<float>(i - centerY) * scale;
        const float yu = P[0][1] * Y, yv = P[1][1] * Y, yw = P[2][1] * Y;
        float lowest = std::numeric_limits<float>::infinity();
        float highest = -lowest;
        for (int first = 0; first < workWidth; first += kChunk) {
            const int n = std::min(kChunk, workWidth - first);
            // Pixels past the row's end are mapped too (and dropped), so
            // every pass over the chunk has the same length.
#if defined(__SSE2__)
            {
                const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
                const __m128 s4 = _mm_set1_ps(scale);
                for (int k = 0; k < kChunk; k += 4) {
                    const __m128i j = _mm_add_epi32(_mm_set1_epi32(first + k - centerX), lane);
                    _mm_store_ps(X + k, _mm_mul_ps(_mm_cvtepi32_ps(j), s4));
                }
            }
#else
            for (int k = 0; k < kChunk; ++k)
                X[k] = static_cast<float>(first + k - centerX) * scale;
#endif
#if defined(KX_TABLE_WIDE)
            if (wide)
                projectChunkWide(P, yu, yv, yw, z0, z1, z2, X, x, y, w, r);
            else
#endif
                projectChunk(P, yu, yv, yw, z0, z1, z2, X, x, y, w, r);
            // The lens step reads the angle only in groups of eight lanes
            // where some point lies ahead of the camera: from the first such
            // group to the last, every lane takes its arc tangent (off the
            // axis and ahead it is the one the lens step uses; elsewhere the
            // entry is dropped or the length is 0).
            int firstAhead = kChunk, endAhead = 0;
            for (int g = 0; g < kChunk; g += 8)
                for (int k = g; k < g + 8; ++k)
                    if (w[k] > 0.0f) {
                        firstAhead = std::min(firstAhead, g);
                        endAhead = g + 8;
                        break;
                    }
            if (firstAhead < endAhead)
#if defined(KX_TABLE_WIDE)
                arcTangents(r + firstAhead, theta + firstAhead, endAhead - firstAhead, wide);
#else
                arcTangents(r + firstAhead, theta + firstAhead, endAhead - firstAhead, false);
#endif
#if defined(KX_TABLE_WIDE)
            if (wide)
                lensChunkWide(camera, w0, h0, x, y, w, r, theta, sx, sy);
            else
#endif
                lensChunk(camera, w0, h0, x, y, w, r, theta, sx, sy);
            int k = 0;
#if defined(__SSE2__)
            // The picture rows of the entries: their least and greatest y.
            const __m128 zero = _mm_setzero_ps();
            const __m128 far = _mm_set1_ps(std::numeric_limits<float>::infinity());
            __m128 low = far, high = zero;
            for (; k + 4 <= n; k += 4, entry += 8) {
                const __m128 a = _mm_load_ps(sx + k), b = _mm_load_ps(sy + k);
                _mm_storeu_ps(entry, _mm_unpacklo_ps(a, b));
                _mm_storeu_ps(entry + 4, _mm_unpackhi_ps(a, b));
                const __m128 seen = _mm_cmpge_ps(b, zero);
                low = _mm_min_ps(low, _mm_or_ps(_mm_and_ps(seen, b), _mm_andnot_ps(seen, far)));
                high = _mm_max_ps(high, _mm_and_ps(seen, b));
            }
            alignas(16) float lows[4], highs[4];
            _mm_store_ps(lows, low);
            _mm_store_ps(highs, high);
            for (int q = 0; q < 4; ++q) {
                lowest = std::min(lowest, lows[q]);
                highest = std::max(highest, highs[q]);
            }
#endif
            for (; k < n; ++k, entry += 2) {
                entry[0] = sx[k];
                entry[1] = sy[k];
                if (sy[k] >= 0.0f) {
                    lowest = std::min(lowest, sy[k]);
                    highest = std::max(highest, sy[k]);
                }
            }
        }
        // A kernel reads at most one row above and two below the row of its
        // position, which rounding to 1/1024 pixel may move down by one.
        if (rowsRead != nullptr && lowest <= highest) {
            const int top = std::max(0, static_cast<int>(lowest) - 1);
            const int bottom = std::min(imageHeight - 1, static_cast<int>(highest) + 3);
            if (top <= bottom)
                std::memset(rowsRead + top, 1, static_cast<size_t>(bottom - top + 1));
        }
    }
}

void turnPicture(int turn, int workWidth, int workHeight, uint8_t* const* rows, uint8_t* out)
{
    const int outW = outputWidth(turn, workWidth, workHeight);
    const int outH = outputHeight(turn, workWidth, workHeight);
    const int64_t outStride = pixelRowBytes(outW);
    for (int r = 0; r < outH; ++r) {
        uint8_t* dst = out + r * outStride;
        for (int c = 0; c < outW; ++c, dst += 3) {
            int row, col;
            workingPixelOf(turn, workWidth, workHeight, r, c, &row, &col);
            const uint8_t* src = rows[row] + 3 * int64_t(col);
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        // Padding bytes are defined.
        std::memset(dst, 0, static_cast<size_t>(outStride - 3 * int64_t(outW)));
    }
}

}  // namespace kx
