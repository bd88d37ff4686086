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
    *fields = f;
    return true;
}

bool ReadBmpFields(const uint8_t* data, size_t size, BmpFields* fields)
{
    if (!fields || size < BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES || !HasBmpSignature(data, size))
        return false;
    if (!ReadBmpInfoFields(data + BMP_FILE_HEADER_BYTES, size - BMP_FILE_HEADER_BYTES, fields))
        return false;
    fields->pixelOffset = kxp::readLe32(data + 10);
    return true;
}
