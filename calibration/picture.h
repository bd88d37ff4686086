/*
 * picture.h - the two picture holders of the calibration tool: KxPicture (car
 * and overlay pictures as configuration and device files carry them) and
 * DibImage (one device-independent picture, read from BMP files).
 */
#ifndef KX_PICTURE_H
#define KX_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp_file.h"

/* Picture formats of the image blocks. */
enum {
    PICTURE_FORMAT_BGR = 0,     /* 3 bytes per pixel, rows padded to 4 bytes */
    PICTURE_FORMAT_2BPP = 1,    /* 2 bytes per pixel */
    PICTURE_FORMAT_RGBA = 2,    /* 4 bytes per pixel (R, G, B, A) */
    PICTURE_FORMAT_3 = 3        /* no pixel size of its own: only an empty picture is read */
};

struct KxPicture {
    int32_t loaded = 0;         /* 1 when the views have been given the pixels */
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t keyColour = 0;     /* transparent colour, 0x00BBGGRR */
    std::vector<uint8_t> pixels;   /* rows top first, PictureRowBytes each */

    void Clear();
};

/* Bytes per pixel of a format as the configuration reader counts them
 * (format 3 counts 0); -1 for a format outside 0..3. */
constexpr int PictureBytesPerPixel(int32_t format)
{
    switch (format) {
    case PICTURE_FORMAT_BGR: return 3;
    case PICTURE_FORMAT_2BPP: return 2;
    case PICTURE_FORMAT_RGBA: return 4;
    case PICTURE_FORMAT_3: return 0;
    default: return -1;
    }
}

/* Bytes of one held row: format 0 rows are padded to a multiple of 4 bytes,
 * the other formats are packed. -1 when the width or format is not usable. */
int64_t PictureRowBytes(int32_t format, int64_t width);

/* Rows of width x bytes-per-pixel bytes (as image blocks store them) into the
 * held row layout, and back. Both check that `src` holds exactly the packed or
 * held size; false otherwise. */
bool PadPictureRows(int32_t format, int32_t width, int32_t height, const uint8_t* src, size_t srcSize,
                    std::vector<uint8_t>* held);
bool PackPictureRows(const KxPicture& picture, std::vector<uint8_t>* packed);

/*
 * One device-independent picture: the 40-byte information header, the
 * palette and the rows (bottom row first) in one block, with row tables
 * that list the rows top first. A BMP file is read by the layout of
 * BmpLayoutOf: its palette of the colour count, its rows from the pixel
 * offset, both wholly inside the file. The held palette always has every
 * colour the pixels index (256 for 8 bits), black where the file's is
 * shorter.
 */
class DibImage {
public:
    DibImage() = default;
    DibImage(const DibImage&) = delete;
    DibImage& operator=(const DibImage&) = delete;

    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t dibSize = 0;
    int32_t stride = 0;
    std::vector<uint8_t> dib;
    std::vector<uint8_t*> rows8;    /* 8-bit pictures */
    std::vector<uint8_t*> rows24;   /* 24-bit pictures */

    int Free();
    /* A white 24-bit picture; 0 when the size is not usable or memory runs out. */
    int Create24(int32_t w, int32_t h);
    void ClearToBlack();
    /* Only names ending in ".BMP" (any case) are read. */
    int LoadBmpFile(const std::string& path);
    int ReadBmp(const std::string& path);
    /* The same from a whole BMP file held in memory. */
    int ReadBmpBytes(const uint8_t* data, size_t size);
    /* The headers alone, as LoadBmpFile and ReadBmpBytes would take them
     * (".BMP" name, "BM", a header this holder reads, a pixel offset past
     * the headers and the palette of the colour count: BmpLayoutOf), without
     * reading the rows: a picture of the wrong size is refused before a byte
     * of its rows is read or room for them is made. Whether the file holds
     * all its rows is only known when it is read. False when the headers are
     * not taken. */
    static bool ReadBmpFileHeader(const std::string& path, BmpFields* header);
    /* The same as ReadBmp would take them, whatever the name. */
    static bool ReadBmpHeader(const std::string& path, BmpFields* header);
    static bool ReadBmpHeaderBytes(const uint8_t* data, size_t size, BmpFields* header);
    uint8_t* PixelBits();
    /* Rows top first into `buffer`; `length` must be height x stride. */
    int CopyTopDown(uint8_t* buffer, size_t length) const;

    uint32_t PaletteBytes() const { return PaletteBytesFor(bitCount); }
    static uint32_t PaletteBytesFor(uint16_t bits);

    /* Bytes of information header, palette and rows that a block starting
     * with `info` needs, or -1 when the header is not one this holder reads
     * (header size 40, width and height at least 1, 8 or 24 bits, no
     * compression). */
    static int64_t RequiredDibBytes(const uint8_t* info, size_t size);

private:
    int TakeBlock(std::vector<uint8_t>&& block);
};

#endif
