// Picture pixel formats of the display unit: RGBA with a black transparency
// key, RGB565, and two packed 4:2:2 YCbCr forms, from 3-byte blue-green-red
// pictures.
#include <cstdint>
#include <limits>

#include "kx_internal.h"
#include "kxview.h"

namespace {

// Source row stride of a padded picture, or -1 when it does not fit an int.
int64_t paddedStride(int width)
{
    const int64_t stride = (3 * int64_t(width) + 3) & ~int64_t(3);
    return stride > std::numeric_limits<int32_t>::max() ? -1 : stride;
}

int reportedStride(int width)
{
    if (width <= 0)
        return 0;
    const int64_t stride = paddedStride(width);
    return stride < 0 ? 0 : static_cast<int>(stride);
}

// BT.709 values are kept within 1..254, the unit's legal range.
uint8_t legalByte(float v)
{
    if (!(v >= 1.0f))
        return 1;
    if (v > 254.0f)
        return 254;
    return static_cast<uint8_t>(kx::truncOr(v, 1));
}

// The studio-range coefficients keep every value within 16..240.
uint8_t studioByte(float v)
{
    return static_cast<uint8_t>(kx::truncOr(v, 0));
}

}  // namespace

KX_API int kxRGB24toRGB32(const uint8_t* src, uint8_t* dst, int width, int height)
{
    const int stride = reportedStride(width);
    if (src == nullptr || dst == nullptr || height <= 0 || width <= 0 || paddedStride(width) < 0)
        return stride;
    uint8_t* out = dst;
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* in = src + row * stride;
        for (int col = 0; col < width; ++col, in += 3, out += 4) {
            const uint8_t b = in[0], g = in[1], r = in[2];
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = (b | g | r) == 0 ? 0 : 255;
        }
    }
    return stride;
}

KX_API void kxRGB24toRGB565(const uint8_t* src, uint16_t* dst, int width, int height)
{
    if (src == nullptr || dst == nullptr || height <= 0 || width <= 0 || paddedStride(width) < 0)
        return;
    const int64_t stride = paddedStride(width);
    uint16_t* out = dst;
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* in = src + row * stride;
        for (int col = 0; col < width; ++col, in += 3)
            *out++ = static_cast<uint16_t>(((in[2] >> 3) << 11) | ((in[1] >> 2) << 5) | (in[0] >> 3));
    }
}

KX_API int kxRGB24toYUV422(const uint8_t* src, uint8_t* dst, int width, int height)
{
    const int stride = reportedStride(width);
    if (src == nullptr || dst == nullptr || height <= 0 || width <= 0 || paddedStride(width) < 0)
        return stride;
    uint8_t* out = dst;
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* in = src + row * stride;
        for (int col = 0; col < width; col += 2, in += 6, out += 4) {
            const float b0 = in[0], g0 = in[1], r0 = in[2];
            // The last pair of an odd row has only one pixel: it stands for both.
            const uint8_t* second = col + 1 < width ? in + 3 : in;
            const float b1 = second[0], g1 = second[1], r1 = second[2];
            out[0] = legalByte(0.436f * b0 - 0.09991f * r0 - 0.33609f * g0 + 128.0f);
            out[1] = legalByte(0.2126f * r0 + 0.7152f * g0 + 0.0722f * b0);
            out[2] = legalByte(0.615f * r0 - 0.55861f * g0 - 0.05639f * b0 + 128.0f);
            out[3] = legalByte(0.2126f * r1 + 0.7152f * g1 + 0.0722f * b1);
        }
    }
    return stride;
}

KX_API void kxRGB24toYUV_UY_VY(const uint8_t* src, uint8_t* dst, int width, int height)
{
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0)
        return;
    // One continuous run of pixel pairs, with no row padding skipped.
    const int64_t pairs = int64_t(height) * (width / 2);
    const uint8_t* in = src;
    uint8_t* out = dst;
    for (int64_t p = 0; p < pairs; ++p, in += 6, out += 4) {
        const float b0 = in[0], g0 = in[1], r0 = in[2];
        const float b1 = in[3], g1 = in[4], r1 = in[5];
        out[0] = studioByte(128.0f + 0.439f * b0 - 0.291f * g0 - 0.148f * r0);
        out[1] = studioByte(16.0f + 0.257f * r0 + 0.504f * g0 + 0.098f * b0);
        out[2] = studioByte(128.0f + 0.439f * r0 - 0.368f * g0 - 0.071f * b0);
        out[3] = studioByte(16.0f + 0.257f * r1 + 0.504f * g1 + 0.098f * b1);
    }
}
