// BMP files for tests, laid out byte by byte as the format has them rather
// than through a reader or writer under test: the 14-byte file header, the
// 40-byte information header, the 256-entry palette of an 8-bit picture,
// then the rows bottom first, each padded to a multiple of 4 bytes.
#ifndef KX_TEST_BMP_BYTES_H
#define KX_TEST_BMP_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kxtest {

// Both headers.
constexpr size_t kBmpHeaderBytes = 54;

// Bytes of one stored row of a picture `width` pixels wide.
size_t bmpStride(int width, int bits);

// Where the rows start: after the headers and, for 8 bits, the palette.
size_t bmpPixelOffset(int bits);

// The headers alone of a width x height picture of `bits` bits per pixel:
// "BM", the size the whole file has, 0, the rows' offset, 40, width,
// height, one plane, the depth; no compression, every later field 0.
std::vector<uint8_t> bmpHeaders(int width, int height, int bits);

// The whole file: the headers, then the palette (8 bits) and the rows with
// every byte `fill`.
std::vector<uint8_t> bmpBytes(int width, int height, int bits, uint8_t fill = 0);

// Pixel (x, y) of the picture, top row first, in a file bmpBytes made: its
// first byte (blue for 24 bits).
uint8_t* bmpPixel(std::vector<uint8_t>& file, int x, int y);

// The grey palette, entry i = (i, i, i, 0), of an 8-bit file bmpBytes made.
void putGreyPalette(std::vector<uint8_t>& file);

// Little-endian fields, for tests that alter a header.
void putLe16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

}  // namespace kxtest

#endif
