/*
 * Builds small BMP files in memory for tests. bmpBytes extends the result of bmpHeaders with
 * palette and rows, and bmpPixel later reads the geometry back from those header fields, so
 * altering them changes where it points.
 */
#include "bmp_bytes.h"

#include "little_endian.h"

namespace kxtest {
namespace {

constexpr size_t kPaletteBytes = 256 * 4;

}  // namespace

size_t bmpStride(int width, int bits)
{
    // Rounds the row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so 4 units or 16
    // bytes.
    return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
}

size_t bmpPixelOffset(int bits)
{
    return kBmpHeaderBytes + (bits == 8 ? kPaletteBytes : 0);
}

// Overwrites in place and does not grow the vector, so both bytes must already exist.
void putLe16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    kxp::writeLe16(bytes.data() + at, value);
}

void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    kxp::writeLe32(bytes.data() + at, value);
}

std::vector<uint8_t> bmpHeaders(int width, int height, int bits)
{
    const uint64_t fileSize = bmpPixelOffset(bits) + uint64_t{bmpStride(width, bits)} * static_cast<uint64_t>(height);
    std::vector<uint8_t> b(kBmpHeaderBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    putLe32(b, 2, static_cast<uint32_t>(fileSize));
    putLe32(b, 10, static_cast<uint32_t>(bmpPixelOffset(bits)));
    putLe32(b, 14, 40);
    putLe32(b, 18, static_cast<uint32_t>(width));
    putLe32(b, 22, static_cast<uint32_t>(height));
    putLe16(b, 26, 1);
    putLe16(b, 28, static_cast<uint16_t>(bits));
    return b;
}

std::vector<uint8_t> bmpBytes(int width, int height, int bits, uint8_t fill)
{
    std::vector<uint8_t> b = bmpHeaders(width, height, bits);
    // resize fills only the new bytes: the headers stay, but an 8-bit palette also gets `fill`
    // until putGreyPalette replaces it.
    b.resize(bmpPixelOffset(bits) + bmpStride(width, bits) * static_cast<size_t>(height), fill);
    return b;
}

uint8_t* bmpPixel(std::vector<uint8_t>& file, int x, int y)
{
    const int width = static_cast<int>(kxp::readLe32(file.data() + 18));
    const int height = static_cast<int>(kxp::readLe32(file.data() + 22));
    const int bits = static_cast<int>(kxp::readLe16(file.data() + 28));
    // In a picture 4 rows high, y = 0 is stored row 3.
    const size_t row = static_cast<size_t>(height - 1 - y);
    return file.data() + kxp::readLe32(file.data() + 10) + row * bmpStride(width, bits) +
           static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
}

void putGreyPalette(std::vector<uint8_t>& file)
{
    // Entry 128 becomes 0x00808080, stored as 80 80 80 00.
    for (size_t i = 0; i < 256; ++i)
        putLe32(file, kBmpHeaderBytes + 4 * i, static_cast<uint32_t>(i * 0x010101u));
}

}  // namespace kxtest
