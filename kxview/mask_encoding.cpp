// Device mask encoders: the top-view mask picture (camera codes, blend weights
// and literal colours) in the four pixel formats the display unit takes.
#include <cstdint>
#include <cstring>
#include <limits>

#include "kx_internal.h"
#include "kxview.h"
#include "little_endian.h"
#include "mask_encoding.h"

namespace {

// Turns a padded 3-byte-per-pixel picture into either 16- or 32-bit little-endian words or a plain
// byte copy. The three word formats share one loop, encodeWords, which classifies each pixel as a
// camera code or a literal colour and packs it accordingly; RGB24 bypasses that loop. Size helpers
// validate the dimensions for both the encoders and the length queries, so the two agree. No state
// is kept between calls, and the caller supplies the output buffer, sized beforehand from a length
// query.
enum class WordFormat { Rgb16, Rgb32, YCbCr };

// Picture row stride of the mask (3-byte pixels, rows padded to 4 bytes).
int64_t maskStride(int64_t width)
{
    // Rounds up to a multiple of 4: width 5 gives 15 bytes, and (15 + 3) & ~3 is 16.
    return (3 * width + 3) & ~int64_t(3);
}

// Byte count of an encoded mask, or -1 when the size is not usable: not
// positive, or larger than an int can report.
int64_t encodedBytes(int width, int height, int64_t bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        return -1;
    // Two sizes near the 32-bit limit would overflow even 64 bits.
    const int64_t pixels = int64_t(width) * height;
    // Dividing the limit instead of multiplying the pixel count keeps the test itself from
    // overflowing.
    return pixels > std::numeric_limits<int32_t>::max() / bytesPerPixel ? -1 : pixels * bytesPerPixel;
}

int64_t pictureBytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return -1;
    const int64_t stride = maskStride(width);
    return stride > std::numeric_limits<int32_t>::max() / height ? -1 : stride * height;
}

void putLength(int* length, int64_t value)
{
    // The length pointer is optional, and the internal -1 reaches callers as 0.
    if (length != nullptr)
        *length = value < 0 ? 0 : static_cast<int>(value);
}

// Camera code 0..7 of a pixel whose green and blue bytes are each 0 or 255,
// or -1 for a literal colour.
int cameraCode(uint8_t b, uint8_t g, uint8_t r)
{
    if ((g != 0 && g != 255) || (b != 0 && b != 255))
        return -1;
    int base;
    if (g == 0)
        base = b == 0 ? 0 : 2;      // front, left
    else
        base = b == 255 ? 4 : 6;    // rear, right
    // Any non-zero red sets the low bit, so blue 255, green 0, red 128 gives 2 + 1 = 3.
    return base + (r > 0 ? 1 : 0);
}

uint8_t studioByte(float v)
{
    // The negated comparison also sends NaN to 0, which a plain v <= 0 test would let through.
    if (!(v > 0.0f))
        return 0;
    if (v > 255.0f)
        return 255;
    return static_cast<uint8_t>(kx::truncOr(v, 0));
}

struct Chroma {
    uint8_t cb;
    uint8_t cr;
};

uint8_t lumaOf(uint8_t b, uint8_t g, uint8_t r)
{
    // Black gives 16 and white about 235, since the weights add up to 0.859.
    return studioByte(16.0f + 0.257f * r + 0.504f * g + 0.098f * b);
}

Chroma chromaOf(uint8_t b, uint8_t g, uint8_t r)
{
    // In each row the weights cancel out, so greys land at about 128 in both components.
    return {studioByte(128.0f - 0.148f * r - 0.291f * g + 0.439f * b),
            studioByte(128.0f + 0.439f * r - 0.368f * g - 0.071f * b)};
}

void storeWord(uint8_t* dst, uint32_t word, int bytes)
{
    if (bytes == 4)
        kxp::writeLe32(dst, word);
    else
        kxp::writeLe16(dst, static_cast<uint16_t>(word));
}

void encodeWords(int width, int height, const uint8_t* mask, uint8_t* dst, int* length,
                 WordFormat format)
{
    const int bytes = format == WordFormat::Rgb32 ? 4 : 2;
    const int64_t total = encodedBytes(width, height, bytes);
    if (mask == nullptr || dst == nullptr || total < 0) {
        putLength(length, 0);
        return;
    }
    const int64_t stride = maskStride(width);
    const int64_t rowBytes = int64_t(width) * bytes;
    const int64_t evenRows = (int64_t(height) + 1) / 2;
    for (int64_t row = 0; row < height; ++row) {
        // With height 5, evenRows is 3: rows 0, 2, 4 fill slots 0 to 2 and rows 1, 3 fill slots 3
        // and 4.
        const uint8_t* src = mask + row * stride;
        // Even rows first, then odd rows, each part in row order.
        const int64_t slot = (row % 2 == 0) ? row / 2 : evenRows + row / 2;
        uint8_t* out = dst + slot * rowBytes;
        Chroma chroma{0, 0};
        for (int64_t col = 0; col < width; ++col, src += 3, out += bytes) {
            const uint8_t b = src[0], g = src[1], r = src[2];
            // Chroma is sampled at the even column and held for the odd one after it. It is
            // computed even when the even pixel is a camera code, because its neighbour may still
            // be a literal colour that needs cr.
            if (format == WordFormat::YCbCr && col % 2 == 0)
                chroma = chromaOf(b, g, r);
            const int code = cameraCode(b, g, r);
            uint32_t word;
            if (code >= 0) {
                // Red goes in bits 8 to 15 and the code in bits 0 to 2. Bit 3 stays clear here and
                // is set in every literal word, which is what tells the two kinds apart.
                word = (uint32_t(r) << 8) | uint32_t(code);
                // Codes 2 and 6 occur only with red 0; in this format their weight byte becomes
                // 255, giving 0xFF02 or 0xFF06.
                if (format == WordFormat::YCbCr && r == 0 && (code == 2 || code == 6))
                    word = 0xFF00u | uint32_t(code);
            } else if (format == WordFormat::Rgb16) {
                // Keeps the top four bits of each channel: red 0x12, green 0x34, blue 0x56 become
                // 0x1358.
                word = ((uint32_t(r) & 0xF0) << 8) | ((uint32_t(g) & 0xF0) << 4) | (uint32_t(b) & 0xF0) | 0x08;
            } else if (format == WordFormat::Rgb32) {
                word = (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | 0x08;
            } else {
                const uint32_t c = col % 2 == 0 ? chroma.cb : chroma.cr;
                const uint32_t y = lumaOf(b, g, r);
                // The top six chroma bits end up in bits 10 to 15 and the luma bits in 4 to 9,
                // while the 0x02 becomes the bit 3 marker after the shift. Chroma 128 with luma
                // 235 gives 0x20EA << 2 = 0x83A8.
                word = (((c & 0xFC) << 6) | (y & 0xFE) | 0x02) << 2;
            }
            storeWord(out, word, bytes);
        }
    }
    putLength(length, total);
}

}  // namespace

namespace kx {

int64_t maskEncodedLength(int format, int width, int height)
{
    switch (format) {
    case 0:
    case 2:
        return encodedBytes(width, height, 2);
    case 1:
        return encodedBytes(width, height, 4);
    case 3:
        return pictureBytes(width, height);
    default:
        return -1;
    }
}

// The size of dst is not checked, so it must hold at least maskEncodedLength bytes for the same
// format and dimensions.
bool encodeMask(int format, int width, int height, const uint8_t* mask, uint8_t* dst)
{
    int written = 0;
    switch (format) {
    case 0:
        kxMakeBinMaskRGB16(width, height, mask, dst, &written);
        break;
    case 1:
        kxMakeBinMaskRGB32(width, height, mask, dst, &written);
        break;
    case 2:
        kxMakeBinMaskYCbCr(width, height, mask, dst, &written);
        break;
    case 3:
        kxMakeBinMaskRGB24(width, height, mask, dst, &written);
        break;
    default:
        return false;
    }
    // An accepted size yields at least one byte, so 0 can only mean that the encoder rejected its
    // arguments.
    return written > 0;
}

}  // namespace kx

KX_API void kxMakeBinMaskRGB16(int width, int height, const uint8_t* mask, uint8_t* dst, int* length)
{
    encodeWords(width, height, mask, dst, length, WordFormat::Rgb16);
}

KX_API void kxMakeBinMaskRGB32(int width, int height, const uint8_t* mask, uint8_t* dst, int* length)
{
    encodeWords(width, height, mask, dst, length, WordFormat::Rgb32);
}

KX_API void kxMakeBinMaskYCbCr(int width, int height, const uint8_t* mask, uint8_t* dst, int* length)
{
    encodeWords(width, height, mask, dst, length, WordFormat::YCbCr);
}

KX_API void kxMakeBinMaskRGB24(int width, int height, const uint8_t* mask, uint8_t* dst, int* length)
{
    const int64_t total = pictureBytes(width, height);
    if (mask == nullptr || dst == nullptr || total < 0) {
        putLength(length, 0);
        return;
    }
    // Rows keep their picture order and padding, unlike the word formats, and the two buffers must
    // not overlap.
    std::memcpy(dst, mask, static_cast<size_t>(total));
    putLength(length, total);
}

// An unusable size is reported as 0 here, whereas maskEncodedLength returns -1.
KX_API void kxMakeBinMaskRGB16Len(int width, int height, int* length)
{
    putLength(length, encodedBytes(width, height, 2));
}

KX_API void kxMakeBinMaskRGB32Len(int width, int height, int* length)
{
    putLength(length, encodedBytes(width, height, 4));
}

KX_API void kxMakeBinMaskYCbCrLen(int width, int height, int* length)
{
    putLength(length, encodedBytes(width, height, 2));
}

KX_API void kxMakeBinMaskRGB24Len(int width, int height, int* length)
{
    putLength(length, pictureBytes(width, height));
}
