// Any bytes as a BMP file: the field reader takes exactly the inputs that
// start with "BM" and hold both headers, the picture reader accepts only
// pictures whose palette and rows lie inside the input where the headers put
// them, every row pointer it hands out must be readable, and neither the
// header reader nor the field reader ever disagrees with it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bmp_file.h"
#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BmpFields fields;
    const bool read = ReadBmpFields(data, size, &fields);
    const bool whole = size >= BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES && data[0] == 'B' && data[1] == 'M';
    if (read != whole)
        __builtin_trap();
    if (read) {
        // The file's information header read alone gives the same fields.
        BmpFields info;
        if (!ReadBmpInfoFields(data + BMP_FILE_HEADER_BYTES, size - BMP_FILE_HEADER_BYTES, &info) ||
            info.infoSize != fields.infoSize || info.width != fields.width || info.height != fields.height ||
            info.bitCount != fields.bitCount || info.compression != fields.compression ||
            info.imageSize != fields.imageSize || info.colourCount != fields.colourCount || info.pixelOffset != 0)
            __builtin_trap();
    }
    BmpFields header;
    const bool headed = DibImage::ReadBmpHeaderBytes(data, size, &header);
    if (headed && (!read || header.width != fields.width || header.height != fields.height ||
                   header.bitCount != fields.bitCount))
        __builtin_trap();
    DibImage img;
    if (!img.ReadBmpBytes(data, size))
        return 0;
    // A picture the reader takes has headers the header reader takes alike,
    // and its rows lie inside the input where the file's layout puts them.
    if (!headed || header.width != img.width || header.height != img.height || header.bitCount != img.bitCount)
        __builtin_trap();
    const uint64_t rowBytes = static_cast<uint64_t>(img.stride) * static_cast<uint64_t>(img.height);
    if (!BmpPixelsInFile(fields, rowBytes, size, nullptr))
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
