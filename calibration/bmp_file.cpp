/*
 * Decodes the little-endian BMP headers into BmpFields and works out from them where the palette
 * and pixels lie. ReadBmpFields takes the raw bytes, BmpLayoutOf then judges the headers alone,
 * and BmpPixelsInFile adds the file's size. Results are written only on success, and no state is
 * kept between calls.
 */
#include "bmp_file.h"

#include "little_endian.h"

bool HasBmpSignature(const uint8_t* data, size_t size)
{
    return data && size >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool ReadBmpInfoFields(const uint8_t* info, size_t size, BmpFields* fields)
{
    if (!info || !fields || size < BMP_INFO_HEADER_BYTES)
        return false;
    BmpFields f;
    f.infoSize = kxp::readLe32(info);
    f.width = static_cast<int32_t>(kxp::readLe32(info + 4));
    f.height = static_cast<int32_t>(kxp::readLe32(info + 8));
    f.bitCount = kxp::readLe16(info + 14);
    f.compression = kxp::readLe32(info + 16);
    f.imageSize = kxp::readLe32(info + 20);
    f.colourCount = kxp::readLe32(info + BMP_INFO_COLOUR_COUNT_AT);
    *fields = f;
    return true;
}

bool ReadBmpFields(const uint8_t* data, size_t size, BmpFields* fields)
{
    if (!fields || size < BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES || !HasBmpSignature(data, size))
        return false;
    if (!ReadBmpInfoFields(data + BMP_FILE_HEADER_BYTES, size - BMP_FILE_HEADER_BYTES, fields))
        return false;
    // Set last, because ReadBmpInfoFields overwrites the whole struct and leaves pixelOffset 0.
    fields->pixelOffset = kxp::readLe32(data + 10);
    return true;
}

uint32_t BmpIndexedColours(uint16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 ? uint32_t{1} << bits : 0;
}

bool BmpLayoutOf(const BmpFields& fields, BmpLayout* layout)
{
    if (fields.infoSize < BMP_INFO_HEADER_BYTES)
        return false;
    const uint32_t colours = BmpIndexedColours(fields.bitCount);
    // Deeper pictures index 0 colours and skip this test: 24 bits with a count of 16 passes, 8
    // bits with 257 does not.
    if (fields.colourCount > colours && colours > 0)
        return false;
    BmpLayout l;
    // The masks lie between the header and the pixels: pixels said to start
    // among them would give a decoder the masks as pixels.
    const bool bitFields =
        fields.compression == BMP_COMPRESSION_BITFIELDS && (fields.bitCount == 16 || fields.bitCount == 32);
    if (bitFields && fields.infoSize < BMP_V4_INFO_HEADER_BYTES)
        l.maskBytes = BMP_BITFIELD_MASK_BYTES;
    // Widened before adding, as infoSize may be near 2^32. A 40-byte header with masks gives 14 +
    // 40 + 12 = 66.
    l.paletteOffset = BMP_FILE_HEADER_BYTES + uint64_t{fields.infoSize} + l.maskBytes;
    l.paletteEntries = fields.colourCount == 0 ? colours : (colours > 0 ? fields.colourCount : 0);
    l.pixelOffset = fields.pixelOffset;
    // Every term is below 2^35: no sum overflows.
    if (l.pixelOffset < l.paletteOffset + uint64_t{l.paletteEntries} * BMP_PALETTE_ENTRY_BYTES)
        return false;
    if (layout)
        *layout = l;
    return true;
}

bool BmpPixelsInFile(const BmpFields& fields, uint64_t pixelBytes, uint64_t fileSize, BmpLayout* layout)
{
    BmpLayout l;
    // Testing the offset first keeps the subtraction from wrapping, and pixelBytes is never added,
    // so even UINT64_MAX compares correctly. Offset 59 in 106 bytes leaves 47, too few for 48.
    if (!BmpLayoutOf(fields, &l) || l.pixelOffset > fileSize || pixelBytes > fileSize - l.pixelOffset)
        return false;
    if (layout)
        *layout = l;
    return true;
}
