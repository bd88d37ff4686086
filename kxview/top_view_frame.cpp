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

#include "kx_internal.h"
#include "lens.h"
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
    // (padded rows), the output layout and the device lookup table.
    const int64_t maxInt = std::numeric_limits<int32_t>::max();
    if (pixelRowBytes(width) * height > maxInt || pixelRowBytes(height) * width > maxInt ||
        4 * width * height > maxInt)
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

}  // namespace

void fillCameraTable(float** lut, int workWidth, int workHeight, int centerX, int centerY, float scale,
                     const float (&P)[3][4], const KxCameraParam& camera, int imageWidth, int imageHeight)
{
    const float w0 = static_cast<float>(imageWidth);
    const float h0 = static_cast<float>(imageHeight);
    // The ground plane's Z is 0; its column still enters the sum as the
    // projection writes it.
    const float z0 = P[0][2] * 0.0f, z1 = P[1][2] * 0.0f, z2 = P[2][2] * 0.0f;
    alignas(16) float X[kChunk], x[kChunk], y[kChunk], w[kChunk], r[kChunk], theta[kChunk], sx[kChunk],
        sy[kChunk];
    for (int i = 0; i < workHeight; ++i) {
        float* entry = lut[i];
        const float Y = static_cast<float>(i - centerY) * scale;
        const float yu = P[0][1] * Y, yv = P[1][1] * Y, yw = P[2][1] * Y;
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
                    // All four behind the camera: nothing more to compute.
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
                x[k] = u / w[k];
                y[k] = v / w[k];
                r[k] = std::sqrt(x[k] * x[k] + y[k] * y[k]);
            }
#endif
            // The arc tangent only where the camera sees the point.
            for (int k = 0; k < kChunk; ++k)
                theta[k] = (w[k] > 0.0f && r[k] != 0.0f) ? std::atan(r[k]) : 0.0f;
#if defined(__SSE2__)
            const float* kc = camera.k;
            const __m128 k0 = _mm_set1_ps(kc[0]), k1 = _mm_set1_ps(kc[1]), k2 = _mm_set1_ps(kc[2]);
            const __m128 k3 = _mm_set1_ps(kc[3]), k4 = _mm_set1_ps(kc[4]);
            const __m128 mu = _mm_set1_ps(camera.mu), mv = _mm_set1_ps(camera.mv);
            const __m128 cx = _mm_set1_ps(camera.cx), cy = _mm_set1_ps(camera.cy);
            const __m128 unseen = _mm_setzero_ps();
            for (int k = 0; k < kChunk; k += 4) {
                if (_mm_movemask_ps(_mm_cmpgt_ps(_mm_load_ps(w + k), unseen)) == 0) {
                    _mm_store_ps(sx + k, unseen);
                    _mm_store_ps(sy + k, unseen);
                    continue;
                }
                // The products and sums of lensHeightOfAngle, in its order.
                const __m128 t = _mm_load_ps(theta + k);
                const __m128 t2 = _mm_mul_ps(t, t);
                const __m128 t3 = _mm_mul_ps(t2, t);
                const __m128 t5 = _mm_mul_ps(t3, t2);
                const __m128 t7 = _mm_mul_ps(t5, t2);
                const __m128 t9 = _mm_mul_ps(t7, t2);
                __m128 rho = _mm_add_ps(_mm_mul_ps(k0, t), _mm_mul_ps(k1, t3));
                rho = _mm_add_ps(rho, _mm_mul_ps(k2, t5));
                rho = _mm_add_ps(rho, _mm_mul_ps(k3, t7));
                rho = _mm_add_ps(rho, _mm_mul_ps(k4, t9));
                const __m128 len = _mm_load_ps(r + k);
                const __m128 a = _mm_div_ps(_mm_mul_ps(_mm_load_ps(x + k), rho), len);
                const __m128 b = _mm_div_ps(_mm_mul_ps(_mm_load_ps(y + k), rho), len);
                _mm_store_ps(sx + k, _mm_add_ps(_mm_mul_ps(a, mu), cx));
                _mm_store_ps(sy + k, _mm_add_ps(_mm_mul_ps(b, mv), cy));
            }
#else
            for (int k = 0; k < kChunk; ++k) {
                const float rho = lensHeightOfAngle(&camera, theta[k]);
                sx[k] = x[k] * rho / r[k] * camera.mu + camera.cx;
                sy[k] = y[k] * rho / r[k] * camera.mv + camera.cy;
            }
#endif
#if defined(__SSE2__)
            // A ground point behind the camera (or in its focal plane) is not
            // seen, its projection would be a mirrored pixel; a point on the
            // optical axis is the principal point.
            const __m128 zero = _mm_setzero_ps(), none = _mm_set1_ps(-1.0f);
            const __m128 width = _mm_set1_ps(w0), height = _mm_set1_ps(h0);
            for (int k = 0; k < kChunk; k += 4) {
                const __m128 onAxis = _mm_cmpeq_ps(_mm_load_ps(r + k), zero);
                const __m128 px = _mm_or_ps(_mm_and_ps(onAxis, cx), _mm_andnot_ps(onAxis, _mm_load_ps(sx + k)));
                const __m128 py = _mm_or_ps(_mm_and_ps(onAxis, cy), _mm_andnot_ps(onAxis, _mm_load_ps(sy + k)));
                const __m128 seen = _mm_and_ps(
                    _mm_and_ps(_mm_cmpgt_ps(_mm_load_ps(w + k), zero),
                               _mm_and_ps(_mm_cmple_ps(zero, px), _mm_cmplt_ps(px, width))),
                    _mm_and_ps(_mm_cmple_ps(zero, py), _mm_cmplt_ps(py, height)));
                _mm_store_ps(sx + k, _mm_or_ps(_mm_and_ps(seen, px), _mm_andnot_ps(seen, none)));
                _mm_store_ps(sy + k, _mm_or_ps(_mm_and_ps(seen, py), _mm_andnot_ps(seen, none)));
            }
            int k = 0;
            for (; k + 4 <= n; k += 4, entry += 8) {
                const __m128 a = _mm_load_ps(sx + k), b = _mm_load_ps(sy + k);
                _mm_storeu_ps(entry, _mm_unpacklo_ps(a, b));
                _mm_storeu_ps(entry + 4, _mm_unpackhi_ps(a, b));
            }
            for (; k < n; ++k, entry += 2) {
                entry[0] = sx[k];
                entry[1] = sy[k];
            }
#else
            for (int k = 0; k < n; ++k, entry += 2) {
                entry[0] = -1.0f;
                entry[1] = -1.0f;
                // A ground point behind the camera (or in its focal plane) is
                // not seen; its projection would be a mirrored pixel.
                if (!(w[k] > 0.0f))
                    continue;
                // On the optical axis: the principal point.
                const float px = r[k] == 0.0f ? camera.cx : sx[k];
                const float py = r[k] == 0.0f ? camera.cy : sy[k];
                if (0.0f <= px && px < w0 && 0.0f <= py && py < h0) {
                    entry[0] = px;
                    entry[1] = py;
                }
            }
#endif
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
