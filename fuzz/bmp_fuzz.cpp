// Any bytes as a BMP file: the reader accepts only pictures whose rows lie
// inside the input, every row pointer it hands out must be readable, and the
// header reader never disagrees with it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BmpHeader header;
    const bool headed = DibImage::ReadBmpHeaderBytes(data, size, &header);
    DibImage img;
    if (!img.ReadBmpBytes(data, size))
        return 0;
    // A picture the reader takes has headers the header reader takes alike.
    if (!headed || header.width != img.width || header.height != img.height || header.bitCount != img.bitCount)
        __builtin_trap();
    const std::vector<uint8_t*>& rows = img.bitCount == 8 ? img.rows8 : img.rows24;
    if (rows.size() != static_cast<size_t>(img.height))
        __builtin_trap();
    unsigned sum = 0;
    for (const uint8_t* row : rows)
        sum += row[0] + row[img.stride - 1];
    std::vector<uint8_t> top(static_cast<size_t>(img.height) * static_cast<size_t>(img.stride));
    if (!img.CopyTopDown(top.data(), top.size()))
        __builtin_trap();
    return static_cast<int>(sum & 0);
}
