// Device view tables: each output pixel's source position as two int16
// fixed-point numbers (6 fraction bits), x in camera pixels and y in
// half-height rows, even output rows first, then odd rows.
#include <cmath>
#include <cstdint>
#include <limits>

#include "kx_internal.h"
#include "kxcore.h"
#include "kxview.h"
#include "little_endian.h"

namespace {

constexpr uint16_t kNoSource = 0xFFFF;

/* Half-height position of y on output row `row` for sub-pixel tables: the
 * unit samples even and odd rows of the camera picture in separate fields. */
float halfHeightRow(float y, int32_t row, int32_t t)
{
    const int32_t q = t / 2;
    const float frac = y - static_cast<float>(t);
    if (row % 2 == 0) {
        if (t % 2 == 0)
            return static_cast<float>(q) + frac / 2.0f;
        return static_cast<float>(q) + (frac + 1.0f) / 2.0f;
    }
    if (t % 2 != 0)
        return static_cast<float>(q) + frac / 2.0f;
    if (t != 0)
        return static_cast<float>(q - 1) + (frac + 1.0f) / 2.0f;
    return y / 2.0f - 1.0f;
}

/* Only the low 16 bits of the fixed-point value are stored (positions of
 * 1024 px and more wrap, as the unit expects). Values that are not numbers
 * or beyond 32 bits have no position at all. */
bool encodeEntry(float x, float y, int32_t row, bool subPixel, uint16_t* outX, uint16_t* outY)
{
    constexpr int32_t kBad = std::numeric_limits<int32_t>::min();
    int64_t fx, fy;
    if (subPixel) {
        const int32_t t = kx::truncOr(y, kBad);
        const int32_t rx = kx::roundOr(64.0f * x, kBad);
        if (t == kBad || rx == kBad)
            return false;
        const int32_t ry = kx::roundOr(64.0f * halfHeightRow(y, row, t), kBad);
        if (ry == kBad)
            return false;
        fx = rx;
        fy = ry;
    } else {
        const int32_t rx = kx::roundOr(x, kBad);
        const int32_t ry = kx::roundOr(y / 2.0f, kBad);
        if (rx == kBad || ry == kBad)
            return false;
        fx = int64_t(rx) * 64;
        fy = int64_t(ry) * 64;
    }
    *outX = static_cast<uint16_t>(static_cast<uint64_t>(fx) & 0xFFFFu);
    *outY = static_cast<uint16_t>(static_cast<uint64_t>(fy) & 0xFFFFu);
    return true;
}

enum class Sampling { Full, HalfWidth };

void makeBinView(int32_t width, int32_t height, const float* table, uint8_t* dst, int32_t* length, int32_t mode,
                 Sampling sampling)
{
    // The entry count first: two sizes near the 32-bit limit would overflow
    // even 64 bits.
    const int64_t entries = (width > 0 && height > 0) ? int64_t(width) * height : 0;
    const bool fits = entries <= std::numeric_limits<int32_t>::max() / 4;
    const int64_t bytes = fits ? entries * 4 : 0;
    if (length != nullptr)
        *length = fits ? static_cast<int32_t>(bytes) : 0;
    if (bytes == 0 || !fits || table == nullptr || dst == nullptr)
        return;
    const bool subPixel = mode == 1;
    const int64_t evenRows = (int64_t(height) + 1) / 2;
    for (int32_t row = 0; row < height; ++row) {
        const int64_t slot = (row % 2 == 0 ? row / 2 : evenRows + row / 2) * int64_t(width);
        uint8_t* out = dst + slot * 4;
        const float* entry = table + int64_t(row) * width * 2;
        for (int32_t col = 0; col < width; ++col, entry += 2, out += 4) {
            float x = entry[0];
            const float y = entry[1];
            bool none;
            if (sampling == Sampling::Full) {
                none = kx::truncOr(x, 0) == -1 && y == -1.0f;
            } else {
                x = x / 2.0f;
                none = x < 0.0f && y < 0.0f;
            }
            uint16_t ex = kNoSource, ey = kNoSource;
            if (!none && !encodeEntry(x, y, row, subPixel, &ex, &ey))
                ex = ey = kNoSource;
            kxp::writeLe16(out, ex);
            kxp::writeLe16(out + 2, ey);
        }
    }
}

}  // namespace

KX_API void kxMakeBinView(int32_t width, int32_t height, const float* table, uint8_t* dst, int32_t* length,
                          int32_t mode)
{
    makeBinView(width, height, table, dst, length, mode, Sampling::Full);
}

KX_API void kxMakeBinViewHalf(int32_t width, int32_t height, const float* table, uint8_t* dst, int32_t* length,
                              int32_t mode)
{
    makeBinView(width, height, table, dst, length, mode, Sampling::HalfWidth);
}
