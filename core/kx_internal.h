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

/* Row-pointer array of `rows` rows of `perRow` elements each (contents
 * undefined), all or nothing: null when any part cannot be allocated or a
 * count is negative. Freed with freeRows. */
template <class T>
T** allocRows(int32_t perRow, int32_t rows)
{
    if (perRow < 0 || rows < 0)
        return nullptr;
    T** array = static_cast<T**>(std::malloc(sizeof(T*) * static_cast<size_t>(rows > 0 ? rows : 1)));
    if (array == nullptr)
        return nullptr;
    for (int32_t i = 0; i < rows; ++i) {
        array[i] = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(perRow > 0 ? perRow : 1)));
        if (array[i] == nullptr) {
            for (int32_t j = 0; j < i; ++j)
                std::free(array[j]);
            std::free(array);
            return nullptr;
        }
    }
    return array;
}

template <class T>
void freeRows(T** array, int32_t rows)
{
    if (array == nullptr)
        return;
    for (int32_t i = 0; i < rows; ++i)
        std::free(array[i]);
    std::free(array);
}

}  // namespace kx

#endif
