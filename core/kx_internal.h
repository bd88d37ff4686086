/*
 * kx_internal.h - helpers shared inside the libraries; nothing here is exported.
 */
#ifndef KX_INTERNAL_H
#define KX_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "float_to_int.h"
#include "kxcore.h"

namespace kx {

/* Clamp for asin/acos arguments that rounding can push past +-1. */
inline float clampUnit(float v)
{
    return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
}

/* The runtime's per-thread pseudo-random sequence, reproduced exactly:
 * seeded with 1 on every thread, never reseeded by the libraries. */
int crtRand();
void crtSrand(unsigned seed);

/* The pixel sizes an image record holds: grey, blue-green-red, four bytes. */
inline bool isImageChannelCount(int32_t channels)
{
    return channels == 1 || channels == 3 || channels == 4;
}

/* Row stride for width pixels of `channels` bytes, rounded up to 4, or -1
 * when it does not fit an int32. */
inline int64_t strideFor(int64_t width, int64_t channels)
{
    const int64_t bytes = width * channels;
    const int64_t stride = (bytes + 3) / 4 * 4;
    return stride > std::numeric_limits<int32_t>::max() ? -1 : stride;
}

/* The most bytes one 2-D array of the libraries takes, its row table
 * included: an image record counts its bytes in an int32, and a picture of
 * one column and many rows is mostly row table. */
constexpr int64_t kMaxArrayBytes = std::numeric_limits<int32_t>::max();

/* The most rows of one 2-D array: a frame's pixels in one column, the
 * tallest picture any part of the system takes. Every row has its pointer
 * written into the table when the array is made, so a table of more rows
 * would take that much longer to make whatever its rows hold. */
constexpr int32_t kMaxArrayRows = KX_FRAME_MAX_PIXELS;

/* The rows start on the boundary malloc gives, as a row of its own did. */
constexpr int64_t kRowsAlignment = alignof(std::max_align_t);

/* Bytes of the row table of `rows` rows, padded up to kRowsAlignment. */
inline int64_t rowTableBytes(int64_t rows)
{
    const int64_t table = rows * static_cast<int64_t>(sizeof(void*));
    return (table + kRowsAlignment - 1) / kRowsAlignment * kRowsAlignment;
}

/* Bytes of a 2-D array of `rows` rows of `perRow` elements of
 * `elementBytes` each, its row table first, or -1 for a negative count, for
 * more than kMaxArrayRows rows and for more than kMaxArrayBytes. The row
 * count is compared with the limit divided by what one row costs (its
 * pointer and its elements) before anything is multiplied, so that no
 * product can overflow. */
inline int64_t arrayBytes(int64_t elementBytes, int32_t perRow, int32_t rows)
{
    if (perRow < 0 || rows < 0 || rows > kMaxArrayRows)
        return -1;
    const int64_t rowCost = static_cast<int64_t>(sizeof(void*)) + elementBytes * perRow;
    if (rows > kMaxArrayBytes / rowCost)
        return -1;
    const int64_t bytes = rowTableBytes(rows) + elementBytes * perRow * rows;
    return bytes > kMaxArrayBytes ? -1 : bytes;
}

/* Row-pointer array of `rows` rows of `perRow` elements each in one
 * allocation: the row table, then the rows one after the other. The rows are
 * zeroed when asked (a large block then comes from the system already
 * zeroed, untouched), otherwise undefined. Null when a count is negative,
 * the whole exceeds kMaxArrayBytes or memory runs out. Freed with freeRows. */
template <class T>
T** allocRows(int32_t perRow, int32_t rows, bool zeroed = false)
{
    const int64_t bytes = arrayBytes(sizeof(T), perRow, rows);
    if (bytes < 0)
        return nullptr;
    const size_t size = bytes > 0 ? static_cast<size_t>(bytes) : 1;
    void* block = zeroed ? std::calloc(size, 1) : std::malloc(size);
    if (block == nullptr)
        return nullptr;
    T** array = static_cast<T**>(block);
    T* row = reinterpret_cast<T*>(static_cast<char*>(block) + rowTableBytes(rows));
    for (int32_t i = 0; i < rows; ++i, row += perRow)
        array[i] = row;
    return array;
}

/* Frees an array from allocRows, its rows with it; the row count is not
 * needed (null is ignored). */
template <class T>
void freeRows(T** array, int32_t /*rows*/)
{
    std::free(array);
}

}  // namespace kx

#endif
