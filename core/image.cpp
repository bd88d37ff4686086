// Image record, plain 2-D byte arrays and the in-memory BMP writer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kx_internal.h"
#include "kxcore.h"
#include "little_endian.h"

// The record is cleared before the sizes are checked, so after a refusal it holds only headerSize
// and zeros. Clearing also drops any row pointer it had, so a record that owns rows must be
// released first. A side of 0 is accepted here.
KX_API KxImage* kxInitImageHeader(KxImage* image, int32_t channels, int32_t width, int32_t height)
{
    if (image == nullptr)
        return nullptr;
    std::memset(image, 0, sizeof(*image));
    image->headerSize = 32;
    if (width < 0 || height < 0)
        return nullptr;
    if (channels <= 0)
        channels = 1;
    if (!kx::isImageChannelCount(channels))
        return nullptr;
    // Sizes that do not fit the record's 32-bit fields are refused rather
    // than wrapped into a short allocation.
    const int64_t stride = kx::strideFor(width, channels);
    // A colour row of 715827882 pixels needs 2147483646 bytes, which pad to 2147483648, one more
    // than an int32 holds. The product is formed in 64 bits so that it can be compared before it
    // is narrowed.
    if (stride < 0 || stride * height > std::numeric_limits<int32_t>::max())
        return nullptr;
    image->channels = channels;
    image->width = width;
    image->height = height;
    image->stride = static_cast<int32_t>(stride);
    image->imageSize = static_cast<int32_t>(stride * height);
    return image;
}

KX_API KxImage* kxCreateImage(int32_t channels, int32_t width, int32_t height)
{
    // A side of 0 holds no pixel, yet its row table would be made: 0 x 10^8
    // would take 800 MB to make nothing.
    if (width <= 0 || height <= 0)
        return nullptr;
    KxImage* image = static_cast<KxImage*>(std::malloc(sizeof(KxImage)));
    if (image == nullptr)
        return nullptr;
    // The header is checked before any row is allocated, and each later failure frees the record,
    // so the caller gets a complete image or null.
    if (kxInitImageHeader(image, channels, width, height) == nullptr) {
        std::free(image);
        return nullptr;
    }
    image->rowData = kx::allocRows<uint8_t>(image->stride, image->height, true);
    if (image->rowData == nullptr) {
        std::free(image);
        return nullptr;
    }
    return image;
}

KX_API void kxReleaseImage(KxImage** image)
{
    if (image == nullptr || *image == nullptr)
        return;
    // The caller's pointer is cleared and the rows are freed before the record that points to
    // them. The height is read back for the release, so it must still be the one the image was
    // made with.
    KxImage* victim = *image;
    *image = nullptr;
    kxFree2D(victim->height, victim->rowData);
    std::free(victim);
}

// The argument order differs between these functions: rowBytes comes first here and in kxClear2D,
// rows first in kxCopy2D and kxFree2D. Both are int32_t, so a swap compiles without complaint.
KX_API uint8_t** kxAlloc2D(int32_t rowBytes, int32_t rows)
{
    return kx::allocRows<uint8_t>(rowBytes, rows);
}

KX_API void kxCopy2D(int32_t rows, uint8_t* const* src, uint8_t** dst, int32_t rowBytes)
{
    if (src == nullptr || dst == nullptr || rowBytes <= 0)
        return;
    // A row count of 0 or less copies nothing. Source and destination rows must not overlap, as
    // memcpy requires.
    for (int32_t i = 0; i < rows; ++i)
        std::memcpy(dst[i], src[i], static_cast<size_t>(rowBytes));
}

KX_API void kxClear2D(int32_t rowBytes, int32_t rows, uint8_t** data)
{
    if (data == nullptr || rowBytes <= 0)
        return;
    for (int32_t i = 0; i < rows; ++i)
        std::memset(data[i], 0, static_cast<size_t>(rowBytes));
}

KX_API void kxFree2D(int32_t rows, uint8_t** data)
{
    kx::freeRows(data, rows);
}

// On success the caller owns the returned calloc block, and *size is written only then.
KX_API uint8_t* kxImageToBmp(const KxImage* image, int32_t* size)
{
    // A picture without a column or a row has no file the tool's readers
    // take: they refuse a side of 0.
    if (image == nullptr || size == nullptr || image->width <= 0 || image->height <= 0 ||
        !kx::isImageChannelCount(image->channels) || image->rowData == nullptr)
        return nullptr;
    // rowBytes counts the pixels alone and stride the padded row of the file. Both come from the
    // width, so the record's own stride field is not consulted.
    const int64_t rowBytes = static_cast<int64_t>(image->width) * image->channels;
    const int64_t stride = kx::strideFor(image->width, image->channels);
    // The two BMP headers take 14 + 40 = 54 bytes; a grey picture adds a palette of 256 entries of
    // 4 bytes, giving 1078.
    const int64_t headerBytes = image->channels == 1 ? 1078 : 54;
    if (stride < 0)
        return nullptr;
    const int64_t pixelBytes = stride * image->height;
    const int64_t total = headerBytes + pixelBytes;
    if (total > std::numeric_limits<int32_t>::max())
        return nullptr;
    // Zero-filled, so the row padding of the file is defined.
    uint8_t* file = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
    if (file == nullptr)
        return nullptr;
    file[0] = 'B';
    file[1] = 'M';
    kxp::writeLe32(file + 2, static_cast<uint32_t>(total));
    kxp::writeLe32(file + 10, static_cast<uint32_t>(headerBytes));
    kxp::writeLe32(file + 14, 40);
    kxp::writeLe32(file + 18, static_cast<uint32_t>(image->width));
    kxp::writeLe32(file + 22, static_cast<uint32_t>(image->height));
    kxp::writeLe16(file + 26, 1);
    kxp::writeLe16(file + 28, static_cast<uint16_t>(8 * image->channels));
    kxp::writeLe32(file + 34, static_cast<uint32_t>(pixelBytes));
    if (image->channels == 1) {
        // Palette entry k is the grey level k, so pixel bytes can be stored unchanged. The fourth
        // byte of an entry stays 0.
        for (uint32_t k = 0; k < 256; ++k) {
            uint8_t* entry = file + 54 + 4 * k;
            entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(k);
        }
    }
    uint8_t* out = file + headerBytes;
    // A positive height in the header means that the bottom row comes first, so the rows are
    // written from last to first. For a grey width of 5, five bytes are copied and out moves on by
    // 8.
    for (int32_t y = image->height - 1; y >= 0; --y) {
        std::memcpy(out, image->rowData[y], static_cast<size_t>(rowBytes));
        out += stride;
    }
    *size = static_cast<int32_t>(total);
    return file;
}
