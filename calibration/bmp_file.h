/*
 * bmp_file.h - the one reader of BMP headers: the camera pictures (DibImage)
 * and the pictures placed on the Preview's canvas both take their fields
 * from here, and where a file's palette and pixels lie (BmpLayoutOf,
 * BmpPixelsInFile). Which depths and sizes each of them takes is its own
 * rule.
 */
#ifndef KX_BMP_FILE_H
#define KX_BMP_FILE_H

#include <cstddef>
#include <cstdint>

/* The file header ("BM", file size, pixel offset) and the information header
 * of the only kind the tool reads. */
constexpr size_t BMP_FILE_HEADER_BYTES = 14;
constexpr uint32_t BMP_INFO_HEADER_BYTES = 40;
/* Where the colour count lies in the information header. */
constexpr size_t BMP_INFO_COLOUR_COUNT_AT = 32;

/* Compression 3: the pixels of a 16- or 32-bit picture are bit fields,
 * whose red, green and blue masks (4 bytes each) lie in the information
 * header from the V4 header (108 bytes) on, and right after a shorter one. */
constexpr uint32_t BMP_COMPRESSION_BITFIELDS = 3;
constexpr uint32_t BMP_V4_INFO_HEADER_BYTES = 108;
constexpr uint32_t BMP_BITFIELD_MASK_BYTES = 12;

/* The fields of a BMP file the tool reads, as stored: a negative height (a
 * top-down picture) stays negative, nothing is checked. */
struct BmpFields {
    uint32_t pixelOffset = 0;
    uint32_t infoSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    uint32_t colourCount = 0;   /* palette entries; 0: as many as the depth indexes */
};

/* A whole file: false unless it starts with "BM" and holds both headers. */
bool ReadBmpFields(const uint8_t* data, size_t size, BmpFields* fields);

/* An information header alone, as a picture block in memory starts: false
 * when fewer than BMP_INFO_HEADER_BYTES are given. pixelOffset is left 0. */
bool ReadBmpInfoFields(const uint8_t* info, size_t size, BmpFields* fields);

/* The first two bytes of a file are "BM". */
bool HasBmpSignature(const uint8_t* data, size_t size);

/* Bytes of one palette entry: blue, green, red, 0. */
constexpr uint32_t BMP_PALETTE_ENTRY_BYTES = 4;

/* Colours the pixels of a picture of `bits` bits index: 2^bits for 1, 4 and
 * 8 bits; 0 for deeper pictures, whose pixels are colours themselves. */
uint32_t BmpIndexedColours(uint16_t bits);

/*
 * Where a BMP file's palette and pixels lie, by the one rule every BMP
 * reader of the tool follows:
 * - a 16- or 32-bit picture of compression 3 whose information header is
 *   shorter than BMP_V4_INFO_HEADER_BYTES has its three colour masks
 *   (BMP_BITFIELD_MASK_BYTES) right after that header;
 * - the palette follows the information header and the masks; a picture of
 *   1, 4 or 8 bits has as many entries as its colour count says, 0 meaning
 *   all the colours its pixels index, and a count above those is not a
 *   picture; a deeper picture has none that the tool reads;
 * - the pixels start at the file header's pixel offset, which lies past both
 *   headers (an information header of at least BMP_INFO_HEADER_BYTES), the
 *   masks and the palette.
 * All offsets are counted from the start of the file.
 */
struct BmpLayout {
    uint32_t maskBytes = 0;         /* colour masks after the information header */
    uint64_t paletteOffset = 0;     /* the file header, the information header and the masks */
    uint32_t paletteEntries = 0;
    uint64_t pixelOffset = 0;
};

/* The layout the headers give; false, with `layout` left alone, when they
 * break the rule. By the headers alone: whether the file holds the pixels
 * is BmpPixelsInFile's question. `layout` may be null. */
bool BmpLayoutOf(const BmpFields& fields, BmpLayout* layout);

/* The same, and `pixelBytes` bytes of pixels from the pixel offset lie
 * wholly inside a file of `fileSize` bytes. */
bool BmpPixelsInFile(const BmpFields& fields, uint64_t pixelBytes, uint64_t fileSize, BmpLayout* layout);

#endif
