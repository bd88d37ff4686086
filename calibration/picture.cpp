/*
 * Converts picture rows between packed and padded layouts, and builds in-memory BMP blocks from a
 * file, from bytes or from scratch. A read checks the signature, drops what the holder had, then
 * lets readBlock judge the headers and fetch palette and rows through a callback, so disk and
 * memory sources share one path. Reading and Create24 both end in TakeBlock, which checks the
 * block again, sets the fields and fills one row table. The row pointers aim into `dib`, so block
 * and tables must be replaced or released together.
 */
#include "picture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "bmp_file.h"
#include "file_io.h"
#include "little_endian.h"

namespace {

// Setting bit 0x20 folds an ASCII capital onto its small letter ('B' 0x42 becomes 0x62), so ".BMP"
// and ".bMp" both match. The dot is compared as it is, which refuses a name such as "dbmp".
bool endsWithBmp(const std::string& path)
{
    if (path.size() < 4)
        return false;
    const char* tail = path.c_str() + path.size() - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'b' && (tail[2] | 0x20) == 'm' && (tail[3] | 0x20) == 'p';
}

// The holder's block of a BMP file whose two headers are `headers`: the
// information header, the whole palette and the rows, the palette and the
// rows taken from where the file's layout puts them, by `readAt`(file
// offset, destination, byte count), which answers false when the bytes
// cannot be had. False when the headers are not a picture the holder reads
// or its palette and rows do not lie in a file of `fileSize` bytes; nothing
// is read then.
template <typename ReadAt>
bool readBlock(const uint8_t (&headers)[BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES], uint64_t fileSize,
               ReadAt readAt, std::vector<uint8_t>* block)
{
    BmpFields f;
    const uint8_t* info = headers + BMP_FILE_HEADER_BYTES;
    // This call settles that the width, height and depth are usable, so the subtraction below
    // cannot go under zero. For 5 x 3 at 8 bits it gives 1088, and 1088 - 40 - 1024 leaves 24
    // bytes of rows.
    const int64_t need = DibImage::RequiredDibBytes(info, BMP_INFO_HEADER_BYTES);
    if (need < 0 || !ReadBmpFields(headers, sizeof headers, &f))
        return false;
    const uint32_t heldPalette = DibImage::PaletteBytesFor(f.bitCount);
    const uint64_t rows = static_cast<uint64_t>(need) - BMP_INFO_HEADER_BYTES - heldPalette;
    BmpLayout layout;
    // Must pass before the allocation: a small file that promises huge rows is refused here,
    // before memory is taken for them.
    if (!BmpPixelsInFile(f, rows, fileSize, &layout))
        return false;
    // The zero fill is what makes palette entries missing from the file black. Work goes on in a
    // local block, so `*block` is untouched if a read fails.
    std::vector<uint8_t> b(static_cast<size_t>(need), 0);   // may throw std::bad_alloc
    std::memcpy(b.data(), info, BMP_INFO_HEADER_BYTES);
    // The held palette has every colour the pixels index; those a shorter
    // palette of the file lacks stay black, and the held header's colour
    // count says the palette is whole.
    const uint32_t paletteBytes = layout.paletteEntries * BMP_PALETTE_ENTRY_BYTES;
    // With 16 colours in an 8-bit file, 64 < 1024 and the count is reset to 0. At 24 bits the held
    // palette is 0 bytes, so the file's own count stays.
    if (paletteBytes < heldPalette)
        kxp::writeLe32(b.data() + BMP_INFO_COLOUR_COUNT_AT, 0);
    // The palette is read at the file's length, but the rows go after the held length: those of a
    // 16-colour file land at 40 + 1024 = 1064, not at 104.
    if (!readAt(layout.paletteOffset, b.data() + BMP_INFO_HEADER_BYTES, paletteBytes) ||
        !readAt(layout.pixelOffset, b.data() + BMP_INFO_HEADER_BYTES + heldPalette, rows))
        return false;
    block->swap(b);
    return true;
}

}  // namespace

void KxPicture::Clear()
{
    loaded = 0;
    format = 0;
    width = 0;
    height = 0;
    keyColour = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(pixels);
}

int64_t PictureRowBytes(int32_t format, int64_t width)
{
    const int bpp = PictureBytesPerPixel(format);
    // The upper bound on the width also keeps the product below within 64 bits.
    if (bpp < 0 || width < 0 || width > std::numeric_limits<int32_t>::max())
        return -1;
    const int64_t packed = width * bpp;
    // Rounds up to a multiple of 4: 5 BGR pixels are 15 bytes, held as 16, while 4 pixels are 12
    // and stay 12.
    return format == PICTURE_FORMAT_BGR ? (packed + 3) / 4 * 4 : packed;
}

bool PadPictureRows(int32_t format, int32_t width, int32_t height, const uint8_t* src, size_t srcSize,
                    std::vector<uint8_t>* held)
{
    const int bpp = PictureBytesPerPixel(format);
    const int64_t rowBytes = PictureRowBytes(format, width);
    if (bpp < 0 || rowBytes < 0 || height < 0 || !held)
        return false;
    const uint64_t packedRow = static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp);
    // width and height are below 2^31 and bpp at most 4: no product overflows 64 bits.
    if (packedRow * static_cast<uint64_t>(height) != srcSize || (srcSize > 0 && !src))
        return false;
    const uint64_t heldSize = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
    // Matters where size_t has 32 bits: the cast below would otherwise cut the size and the copy
    // loop would run past the vector.
    if (heldSize > std::numeric_limits<size_t>::max())
        return false;
    // Zeroed so that the padding at the end of each row is 0. The result is swapped into `held` at
    // the end, so a refused call leaves it as it was.
    std::vector<uint8_t> out(static_cast<size_t>(heldSize), 0);   // may throw std::bad_alloc
    for (int64_t y = 0; y < height; ++y) {
        // With format 3 or width 0 both pointers may be null, and memcpy must not be given null
        // even for 0 bytes.
        if (packedRow > 0)
            std::memcpy(out.data() + y * rowBytes, src + y * packedRow, static_cast<size_t>(packedRow));
    }
    held->swap(out);
    return true;
}

bool PackPictureRows(const KxPicture& picture, std::vector<uint8_t>* packed)
{
    const int bpp = PictureBytesPerPixel(picture.format);
    const int64_t rowBytes = PictureRowBytes(picture.format, picture.width);
    if (bpp < 0 || rowBytes < 0 || picture.height < 0 || !packed)
        return false;
    const uint64_t height = static_cast<uint64_t>(picture.height);
    // An exact match guards the reads in the loop. It also bounds the packed size, which is never
    // larger than the held one, so the cast to size_t below loses nothing.
    if (static_cast<uint64_t>(rowBytes) * height != picture.pixels.size())
        return false;
    const uint64_t packedRow = static_cast<uint64_t>(picture.width) * static_cast<uint64_t>(bpp);
    std::vector<uint8_t> out(static_cast<size_t>(packedRow * height));
    for (uint64_t y = 0; y < height; ++y) {
        if (packedRow > 0)
            std::memcpy(out.data() + y * packedRow, picture.pixels.data() + y * rowBytes,
                        static_cast<size_t>(packedRow));
    }
    packed->swap(out);
    return true;
}

uint32_t DibImage::PaletteBytesFor(uint16_t bits)
{
    switch (bits) {
    case 1: return 2 * 4;
    case 4: return 16 * 4;
    case 8: return 256 * 4;
    default: return 0;
    }
}

// Resets the fields along with the block, so PaletteBytes() is 0 afterwards and no row pointer
// outlives the memory it points into. The answer is 0 in every case.
int DibImage::Free()
{
    width = 0;
    height = 0;
    bitCount = 0;
    dibSize = 0;
    stride = 0;
    std::vector<uint8_t>().swap(dib);
    std::vector<uint8_t*>().swap(rows8);
    std::vector<uint8_t*>().swap(rows24);
    return 0;
}

int DibImage::Create24(int32_t w, int32_t h)
{
    // Comes before the size check, so a refused size also leaves the holder empty.
    Free();
    if (w < 1 || h < 1)
        return 0;
    // For w = 5: 120 bits / 8 = 15 bytes, rounded up to 16. Even the largest w and h give a
    // product of about 1.4e19, which fits the unsigned 64 bits before the limits are tested.
    const int64_t rowBytes = (int64_t{24} * w / 8 + 3) / 4 * 4;
    const uint64_t image = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(h);
    const uint64_t total = BMP_INFO_HEADER_BYTES + image;
    if (rowBytes > std::numeric_limits<int32_t>::max() || total > std::numeric_limits<uint32_t>::max())
        return 0;
    try {
        std::vector<uint8_t> block(static_cast<size_t>(total), 0xFF);
        // Clears the white fill from the header, so compression, colour count and the high bytes
        // of the 16-bit fields below are 0.
        std::fill(block.begin(), block.begin() + BMP_INFO_HEADER_BYTES, 0);
        kxp::writeLe32(&block[0], BMP_INFO_HEADER_BYTES);
        kxp::writeLe32(&block[4], static_cast<uint32_t>(w));
        kxp::writeLe32(&block[8], static_cast<uint32_t>(h));
        block[12] = 1;                  // planes
        block[14] = 24;                 // bits per pixel
        kxp::writeLe32(&block[20], static_cast<uint32_t>(image));
        return TakeBlock(std::move(block));
    } catch (const std::exception&) {
        Free();
        return 0;
    }
}

void DibImage::ClearToBlack()
{
    // Without a palette everything after the header is pixels. In an 8-bit picture the same fill
    // would wipe the palette too, so it is left alone.
    if (bitCount != 24 || dib.empty())
        return;
    std::fill(dib.begin() + BMP_INFO_HEADER_BYTES, dib.begin() + dibSize, 0);
}

int DibImage::LoadBmpFile(const std::string& path)
{
    if (!endsWithBmp(path))
        return 0;
    return ReadBmp(path);
}

int DibImage::ReadBmp(const std::string& path)
{
    kxp::RegularFile file;
    if (file.open(path) != 0)
        return 0;
    const uint64_t fileSize = file.size();
    uint8_t headers[BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES];
    // Up to here a failure keeps the held picture; once the signature matches, the old picture is
    // dropped and a later failure leaves the holder empty.
    if (!file.readAt(0, headers, BMP_FILE_HEADER_BYTES) || !HasBmpSignature(headers, BMP_FILE_HEADER_BYTES))
        return 0;
    Free();
    if (fileSize < sizeof headers || !file.readAt(BMP_FILE_HEADER_BYTES, headers + BMP_FILE_HEADER_BYTES,
                                                  BMP_INFO_HEADER_BYTES))
        return 0;
    // Only the palette and the rows are read, from where the headers put
    // them: the rest of the file is never needed and a huge file is not
    // pulled into memory.
    auto readAt = [&file](uint64_t offset, uint8_t* out, uint64_t size) { return file.readAt(offset, out, size); };
    try {
        std::vector<uint8_t> block;
        if (!readBlock(headers, fileSize, readAt, &block))
            return 0;
        return TakeBlock(std::move(block));
    } catch (const std::exception&) {
        Free();
        return 0;
    }
}

int DibImage::ReadBmpBytes(const uint8_t* data, size_t size)
{
    // The length test comes first and, as in ReadBmp, a failure here keeps the held picture.
    if (size < BMP_FILE_HEADER_BYTES || !HasBmpSignature(data, size))
        return 0;
    Free();
    uint8_t headers[BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES];
    if (size < sizeof headers)
        return 0;
    std::memcpy(headers, data, sizeof headers);
    // readBlock asks only for bytes inside the file.
    auto readAt = [data](uint64_t offset, uint8_t* out, uint64_t count) {
        if (count > 0)
            std::memcpy(out, data + offset, static_cast<size_t>(count));
        return true;
    };
    try {
        std::vector<uint8_t> block;
        if (!readBlock(headers, size, readAt, &block))
            return 0;
        return TakeBlock(std::move(block));
    } catch (const std::exception&) {
        Free();
        return 0;
    }
}

bool DibImage::ReadBmpFileHeader(const std::string& path, BmpFields* header)
{
    return endsWithBmp(path) && ReadBmpHeader(path, header);
}

bool DibImage::ReadBmpHeader(const std::string& path, BmpFields* header)
{
    if (!header)
        return false;
    kxp::RegularFile file;
    uint8_t head[BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES];
    if (file.open(path) != 0 || !file.readAt(0, head, sizeof head))
        return false;
    return ReadBmpHeaderBytes(head, sizeof head, header);
}

bool DibImage::ReadBmpHeaderBytes(const uint8_t* data, size_t size, BmpFields* header)
{
    BmpFields f;
    // `size` is judged by this call alone: RequiredDibBytes below is handed a fixed length, so the
    // order must stay. `*header` is written only on success.
    if (!header || !ReadBmpFields(data, size, &f))
        return false;
    if (RequiredDibBytes(data + BMP_FILE_HEADER_BYTES, BMP_INFO_HEADER_BYTES) < 0 || !BmpLayoutOf(f, nullptr))
        return false;
    *header = f;
    return true;
}

int64_t DibImage::RequiredDibBytes(const uint8_t* info, size_t size)
{
    BmpFields f;
    if (!ReadBmpInfoFields(info, size, &f) || f.infoSize != BMP_INFO_HEADER_BYTES)
        return -1;
    const int32_t w = f.width;
    const int32_t h = f.height;
    const uint16_t bits = f.bitCount;
    const uint32_t compression = f.compression;
    if (w < 1 || h < 1 || (bits != 8 && bits != 24) || compression != 0)
        return -1;
    // 5 pixels of 8 bits make 5 bytes, rounded up to 8; with 3 rows the total is 40 + 1024 + 24 =
    // 1088.
    const int64_t rowBytes = (int64_t{bits} * w / 8 + 3) / 4 * 4;
    // The row size has to fit the 32-bit `stride`, and the total below the 32-bit `dibSize`.
    if (rowBytes > std::numeric_limits<int32_t>::max())
        return -1;
    // Both factors are now below 2^31: the product fits 64 bits.
    const int64_t total = BMP_INFO_HEADER_BYTES + PaletteBytesFor(bits) + rowBytes * h;
    if (total > std::numeric_limits<uint32_t>::max())
        return -1;
    return total;
}

// Takes over the block's memory. Callers run Free() first, which keeps the other depth's row table
// empty.
int DibImage::TakeBlock(std::vector<uint8_t>&& block)
{
    const int64_t need = RequiredDibBytes(block.data(), block.size());
    BmpFields f;
    if (need < 0 || static_cast<uint64_t>(need) > block.size() || !ReadBmpInfoFields(block.data(), block.size(), &f)) {
        Free();
        return 0;
    }
    width = f.width;
    height = f.height;
    bitCount = f.bitCount;
    stride = static_cast<int32_t>((int64_t{bitCount} * width / 8 + 3) / 4 * 4);
    dibSize = static_cast<uint32_t>(need);
    // Both `bitCount` and `dib` must be set before PixelBits(), which computes the start of the
    // rows from them.
    dib.swap(block);
    std::vector<uint8_t*>& rows = bitCount == 8 ? rows8 : rows24;
    rows.resize(static_cast<size_t>(height));
    uint8_t* bits = PixelBits();
    // Rows are stored bottom first, so entry 0 points at the last one: with 3 rows of stride 8, at
    // offset 16.
    for (int32_t i = 0; i < height; ++i)
        rows[static_cast<size_t>(i)] = bits + static_cast<size_t>(height - 1 - i) * static_cast<size_t>(stride);
    return 1;
}

uint8_t* DibImage::PixelBits()
{
    if (dib.empty())
        return nullptr;
    return dib.data() + BMP_INFO_HEADER_BYTES + PaletteBytes();
}

int DibImage::CopyTopDown(uint8_t* buffer, size_t length) const
{
    if (dib.empty() || !buffer || height < 1 || stride < 1)
        return 0;
    // Whole strides are copied, padding included, so the length must match exactly; a larger
    // buffer is refused too.
    if (static_cast<uint64_t>(height) * static_cast<uint64_t>(stride) != length)
        return 0;
    const uint8_t* bits = dib.data() + BMP_INFO_HEADER_BYTES + PaletteBytes();
    for (int32_t i = 0; i < height; ++i)
        std::memcpy(buffer + static_cast<size_t>(i) * stride, bits + static_cast<size_t>(height - 1 - i) * stride,
                    static_cast<size_t>(stride));
    return 1;
}
