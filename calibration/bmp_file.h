/*
 * bmp_file.h - the one reader of BMP headers: the camera pictures (DibImage)
 * and the pictures placed on the Preview's canvas both take their fields
 * from here. Which pictures each of them takes is its own rule.
 */
#ifndef KX_BMP_FILE_H
#define KX_BMP_FILE_H

#include <cstddef>
#include <cstdint>

/* The file header ("BM", file size, pixel offset) and the information header
 * of the only kind the tool reads. */
constexpr size_t BMP_FILE_HEADER_BYTES = 14;
constexpr uint32_t BMP_INFO_HEADER_BYTES = 40;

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
};

/* A whole file: false unless it starts with "BM" and holds both headers. */
bool ReadBmpFields(const uint8_t* data, size_t size, BmpFields* fields);

/* An information header alone, as a picture block in memory starts: false
 * when fewer than BMP_INFO_HEADER_BYTES are given. pixelOffset is left 0. */
bool ReadBmpInfoFields(const uint8_t* info, size_t size, BmpFields* fields);

/* The first two bytes of a file are "BM". */
bool HasBmpSignature(const uint8_t* data, size_t size);

#endif
