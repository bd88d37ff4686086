/*
 * float_to_int.h - float to int conversions with defined results, shared by
 * the libraries (through kx_internal.h) and the programs. Standard library
 * only.
 */
#ifndef KX_FLOAT_TO_INT_H
#define KX_FLOAT_TO_INT_H

#include <cstdint>

namespace kx {

/* Float to int conversions with defined results. NaN, infinities and values
 * outside the int32 range never reach a plain cast (undefined behaviour);
 * they give `fallback` instead. */
inline bool fitsInt32(float v)
{
    // 2147483648.0f is exactly representable; everything strictly below it
    // and at or above -2147483648.0f truncates into range. NaN fails both.
    return v > -2147483904.0f && v < 2147483648.0f;
}

/* Truncation toward zero. */
inline int32_t truncOr(float v, int32_t fallback)
{
    return fitsInt32(v) ? static_cast<int32_t>(v) : fallback;
}

/* Rounding half away from zero: add 0.5 to a positive value or subtract 0.5
 * from a negative one, then truncate toward zero (single precision). */
inline int32_t roundOr(float v, int32_t fallback)
{
    const float r = v >= 0.0f ? v + 0.5f : v - 0.5f;
    return truncOr(r, fallback);
}

}  // namespace kx

#endif
