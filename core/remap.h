// Remap kernels and their weight tables, shared by the view objects of the
// core and the view-synthesis library (not exported).
#ifndef KX_REMAP_H
#define KX_REMAP_H

#include <cstdint>

#include "kxcore.h"

namespace kx {

/* Interpolation positions are fixed point with 10 fraction bits. */
constexpr int kRemapFractionBits = 10;
constexpr int kRemapOne = 1 << kRemapFractionBits;

/* Bilinear weights for fraction index i: (i / 1024, 1 - i / 1024). */
struct BilinearWeight {
    float u;        // weight of the right (lower) sample: i / 1024
    float rest;     // weight of the left (upper) sample: 1 - i / 1024
};

/* Cubic-convolution weights (kernel parameter -0.75) for t = i / 1024:
 * (C0(t), C1(1 + t)). */
struct CubicWeight {
    float inner;    // C0(t), distances up to 1
    float outer;    // C1(1 + t), distances 1 to 2
};

/* Process-wide tables of kRemapOne + 1 entries, built once on first use
 * (thread-safe) and never freed. */
const BilinearWeight* kxInitBilinearTable();
const CubicWeight* kxInitBicubicTable();

/* The kernels. The images must have the same channel count and rows; the
 * table has one row of 2 * dst->width floats per destination row. `fill` is
 * null or one byte per channel for positions outside the source. */
void kxRemapNearest(const KxImage* src, KxImage* dst, const float* const* lut, const uint8_t* fill);
void kxRemapBilinear(const KxImage* src, KxImage* dst, const float* const* lut, const uint8_t* fill);
void kxRemapBicubic(const KxImage* src, KxImage* dst, const float* const* lut, const uint8_t* fill);
void kxRemapAlphaBilinear(const KxImage* src, KxImage* dst, const float* const* lut, const uint8_t* key);

/* One run of `count` destination pixels of a row: `entry` holds their table
 * entries, `out` their first byte. The kernel follows `flags` as kxRemap
 * does, and every pixel gets the bytes a whole-image remap gives it.
 * `rowsEven` is remapRowsEvenlySpaced(src), which callers of many spans
 * of one picture find once. */
void kxRemapSpan(const KxImage* src, uint32_t flags, const float* entry, uint8_t* out, int32_t count,
                 const uint8_t* fill, bool rowsEven = false);

/* True when the rows of `image` lie `stride` bytes apart from the first and
 * every byte offset into them fits an int32: the kernels then address
 * samples from the first row. */
bool remapRowsEvenlySpaced(const KxImage* image);

/* The widest vectors the bilinear and bicubic kernels may use, where the
 * processor has them: AVX-512 (the default), AVX2 or the SSE2 baseline.
 * Tests lower it to check that every width gives the same bytes. Returns
 * the previous limit. */
enum class RemapVectors { Baseline, Avx2, Avx512 };
RemapVectors limitRemapVectors(RemapVectors widest);

/* True when the processor has AVX2 and the wide kernels are allowed: other
 * per-pixel loops of the views follow the same choice. */
bool wideKernelsInUse();

/* True when `image` can be read or written as a whole: rows present, sizes
 * non-negative, one to four channels, stride covering the pixels. */
bool remapImageUsable(const KxImage* image);

}  // namespace kx

#endif
