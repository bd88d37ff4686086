// Remapping through lookup tables (nearest, bilinear, bicubic and the
// key-colour-aware bilinear) and the image resize built on it.
//
// Positions are taken to 1/1024 pixel: the integer part picks the sample
// block, the fraction indexes precomputed weight tables. Every table entry
// goes through the checked float-to-int conversion first, so NaN, infinite
// or far-off entries simply count as outside the source.
#include "remap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "kx_internal.h"
#include "kxcore.h"
#include "matrix.h"

namespace kx {

namespace {

constexpr int32_t kOutside = std::numeric_limits<int32_t>::min();

/* The per-pixel kernels run in the hottest loops of every view: they are
 * inlined whatever the optimisation level, so a build with less inlining is
 * not several times slower. */
#define KX_HOT inline __attribute__((always_inline))

struct WeightTables {
    BilinearWeight bilinear[kRemapOne + 1];
    CubicWeight cubic[kRemapOne + 1];
    float byteValue[256];  // pixel byte to float, shared by the kernels

    WeightTables()
    {
        for (int i = 0; i <= kRemapOne; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(kRemapOne);
            bilinear[i].u = t;
            bilinear[i].rest = 1.0f - t;
            // C0(s) = 1.25 s^3 - 2.25 s^2 + 1; C1(s) = -0.75 s^3 + 3.75 s^2 - 6 s + 3.
            const float s0 = t;
            const float s1 = 1.0f + t;
            cubic[i].inner = 1.25f * s0 * s0 * s0 - 2.25f * s0 * s0 + 1.0f;
            cubic[i].outer = -0.75f * s1 * s1 * s1 + 3.75f * s1 * s1 - 6.0f * s1 + 3.0f;
        }
        for (int v = 0; v < 256; ++v)
            byteValue[v] = static_cast<float>(v);
    }
};

const WeightTables& tables()
{
    static const WeightTables* const built = new WeightTables();
    return *built;
}

/* Table coordinate to fixed point (1/1024 px), rounded half away from zero;
 * anything that is not a usable number lands far outside every image. */
KX_HOT int32_t toFixed(float v)
{
    return roundOr(v * static_cast<float>(kRemapOne), kOutside);
}

KX_HOT uint8_t clampByte(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int CN>
inline int channelsOf(const KxImage* image)
{
    return CN > 0 ? CN : image->channels;
}

template <int CN>
KX_HOT void copyPixel(uint8_t* dst, const uint8_t* src, int cn)
{
    if (CN > 0) {
        for (int k = 0; k < CN; ++k)
            dst[k] = src[k];
    } else {
        std::memcpy(dst, src, static_cast<size_t>(cn));
    }
}

template <int CN>
void nearestRow(const KxImage* src, const float* entry, uint8_t* out, int32_t count, const uint8_t* fill)
{
    const int cn = channelsOf<CN>(src);
    const int32_t ws = src->width;
    const int32_t hs = src->height;
    uint8_t* const* srcRows = src->rowData;
    for (int32_t col = 0; col < count; ++col, entry += 2, out += cn) {
        const int32_t xi = roundOr(entry[0], -1);
        const int32_t yi = roundOr(entry[1], -1);
        if (0 <= xi && xi < ws && 0 <= yi && yi < hs)
            copyPixel<CN>(out, srcRows[yi] + static_cast<ptrdiff_t>(xi) * cn, cn);
        else if (fill != nullptr)
            copyPixel<CN>(out, fill, cn);
    }
}

template <int CN>
KX_HOT void bilinearPixelScalar(const WeightTables& w, uint8_t* const* srcRows, int cn, int32_t xLimit,
                                int32_t yLimit, const float* entry, uint8_t* out, const uint8_t* fill)
{
    const float* value = w.byteValue;
    const int32_t fxp = toFixed(entry[0]);
    const int32_t fyp = toFixed(entry[1]);
    const int32_t xi = fxp >> kRemapFractionBits;
    const int32_t yi = fyp >> kRemapFractionBits;
    if (!(0 <= xi && xi < xLimit && 0 <= yi && yi < yLimit)) {
        if (fill != nullptr)
            copyPixel<CN>(out, fill, cn);
        return;
    }
    const BilinearWeight wx = w.bilinear[fxp & (kRemapOne - 1)];
    const BilinearWeight wy = w.bilinear[fyp & (kRemapOne - 1)];
    const uint8_t* p0 = srcRows[yi] + static_cast<ptrdiff_t>(xi) * cn;
    const uint8_t* p1 = srcRows[yi + 1] + static_cast<ptrdiff_t>(xi) * cn;
    for (int k = 0; k < cn; ++k) {
        const float top = wx.rest * value[p0[k]] + wx.u * value[p0[k + cn]];
        const float bottom = wx.rest * value[p1[k]] + wx.u * value[p1[k + cn]];
        const float v = top * wy.rest + bottom * wy.u;
        out[k] = clampByte(roundOr(v, 0));
    }
}

template <int CN>
void bilinearRowScalar(const KxImage* src, const float* entry, uint8_t* out, int32_t count, const uint8_t* fill)
{
    const WeightTables& w = tables();
    const int cn = channelsOf<CN>(src);
    for (int32_t col = 0; col < count; ++col, entry += 2, out += cn)
        bilinearPixelScalar<CN>(w, src->rowData, cn, src->width - 1, src->height - 1, entry, out, fill);
}

/* The last column from which `bytes` bytes can be read within a row of
 * `stride` bytes, -1 when none can. */
inline int64_t lastFullRead(int64_t stride, int bytes, int cn)
{
    return stride >= bytes ? (stride - bytes) / cn : -1;
}

/* Fill colour for n pixels of CN channels (nothing without a fill). */
template <int CN>
KX_HOT void fillPixels(uint8_t* out, int n, const uint8_t* fill)
{
    if (fill == nullptr)
        return;
    for (int k = 0; k < n; ++k, out += CN)
        copyPixel<CN>(out, fill, CN);
}

#if defined(__SSE2__)
/* Three- and four-channel bilinear. Every lane does the same single-precision
 * arithmetic, in the same order, as the scalar kernel, so the bytes agree;
 * vectors only let several pixels or channels share the instructions. */
KX_HOT __m128 lanesOf(uint32_t pixel)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(pixel));
    v = _mm_unpacklo_epi8(v, zero);
    v = _mm_unpacklo_epi16(v, zero);
    return _mm_cvtepi32_ps(v);
}

KX_HOT uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

/* The right-hand sample of a pair: for three channels it is read as the 4
 * bytes ending at its last byte, so nothing past the pair is touched. */
template <int CN>
KX_HOT uint32_t loadRight(const uint8_t* left)
{
    return CN == 3 ? load32(left + 2) >> 8 : load32(left + 4);
}

/* roundOr(v * 1024, kOutside) for four values at once: the same sum
 * (v + 0.5 or v - 0.5) and then the conversion, whose result for NaN and
 * out-of-range sums is defined by the instruction: 0x80000000, the same
 * far-outside value as the scalar fallback. */
KX_HOT __m128i toFixed4(__m128 v)
{
    v = _mm_mul_ps(v, _mm_set1_ps(static_cast<float>(kRemapOne)));
    const __m128 signedHalf = _mm_or_ps(_mm_and_ps(v, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f));
    return _mm_cvttps_epi32(_mm_add_ps(v, signedHalf));
}

/* One pixel, channels in the lanes. */
template <int CN>
KX_HOT void bilinearPixel(const WeightTables& w, uint8_t* const* srcRows, int32_t xLimit, int32_t yLimit,
                          const float* entry, uint8_t* out, const uint8_t* fill)
{
    const int32_t fxp = toFixed(entry[0]);
    const int32_t fyp = toFixed(entry[1]);
    const int32_t xi = fxp >> kRemapFractionBits;
    const int32_t yi = fyp >> kRemapFractionBits;
    if (!(0 <= xi && xi < xLimit && 0 <= yi && yi < yLimit)) {
        if (fill != nullptr)
            copyPixel<CN>(out, fill, CN);
        return;
    }
    const BilinearWeight wx = w.bilinear[fxp & (kRemapOne - 1)];
    const BilinearWeight wy = w.bilinear[fyp & (kRemapOne - 1)];
    const uint8_t* p0 = srcRows[yi] + static_cast<ptrdiff_t>(xi) * CN;
    const uint8_t* p1 = srcRows[yi + 1] + static_cast<ptrdiff_t>(xi) * CN;
    const __m128 rest = _mm_set1_ps(wx.rest);
    const __m128 u = _mm_set1_ps(wx.u);
    const __m128 top = _mm_add_ps(_mm_mul_ps(rest, lanesOf(load32(p0))), _mm_mul_ps(u, lanesOf(loadRight<CN>(p0))));
    const __m128 bottom =
        _mm_add_ps(_mm_mul_ps(rest, lanesOf(load32(p1))), _mm_mul_ps(u, lanesOf(loadRight<CN>(p1))));
    __m128 v = _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(wy.rest)), _mm_mul_ps(bottom, _mm_set1_ps(wy.u)));
    // Values lie in [0, 255] here, so +0.5 and truncation is the rounding
    // half away from zero and the packing never saturates.
    v = _mm_add_ps(v, _mm_set1_ps(0.5f));
    __m128i bytes = _mm_cvttps_epi32(v);
    bytes = _mm_packs_epi32(bytes, bytes);
    bytes = _mm_packus_epi16(bytes, bytes);
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out, &packed, CN);
}

/* Sample bytes of channel Shift / 8 of four pixels as floats. */
template <int Shift>
KX_HOT __m128 channelOf(__m128i pixels)
{
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, Shift), _mm_set1_epi32(0xFF)));
}

/* The four samples (top-left, top-right, bottom-left, bottom-right) of four
 * pixels, one pixel per lane. Each pair of a row comes from one 8-byte read,
 * which the caller has checked to lie inside the row. */
KX_HOT __m128i load64(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int CN>
KX_HOT void gatherSamples(uint8_t* const* srcRows, const int32_t* xs, const int32_t* ys, __m128i* d00, __m128i* d10,
                          __m128i* d01, __m128i* d11)
{
    const ptrdiff_t o0 = static_cast<ptrdiff_t>(xs[0]) * CN, o1 = static_cast<ptrdiff_t>(xs[1]) * CN;
    const ptrdiff_t o2 = static_cast<ptrdiff_t>(xs[2]) * CN, o3 = static_cast<ptrdiff_t>(xs[3]) * CN;
    const __m128i top01 = _mm_unpacklo_epi64(load64(srcRows[ys[0]] + o0), load64(srcRows[ys[1]] + o1));
    const __m128i top23 = _mm_unpacklo_epi64(load64(srcRows[ys[2]] + o2), load64(srcRows[ys[3]] + o3));
    const __m128i bottom01 = _mm_unpacklo_epi64(load64(srcRows[ys[0] + 1] + o0), load64(srcRows[ys[1] + 1] + o1));
    const __m128i bottom23 = _mm_unpacklo_epi64(load64(srcRows[ys[2] + 1] + o2), load64(srcRows[ys[3] + 1] + o3));
    auto lowWords = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    *d00 = lowWords(top01, top23);
    *d01 = lowWords(bottom01, bottom23);
    // The right-hand pixel starts CN bytes into each 8-byte read.
    *d10 = lowWords(_mm_srli_epi64(top01, 8 * CN), _mm_srli_epi64(top23, 8 * CN));
    *d11 = lowWords(_mm_srli_epi64(bottom01, 8 * CN), _mm_srli_epi64(bottom23, 8 * CN));
}

/* One channel of four pixels, rounded, back in its byte position. */
template <int Shift>
KX_HOT __m128i blendChannel(__m128i d00, __m128i d10, __m128i d01, __m128i d11, __m128 u, __m128 uRest, __m128 v,
                            __m128 vRest)
{
    const __m128 top = _mm_add_ps(_mm_mul_ps(uRest, channelOf<Shift>(d00)), _mm_mul_ps(u, channelOf<Shift>(d10)));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(uRest, channelOf<Shift>(d01)), _mm_mul_ps(u, channelOf<Shift>(d11)));
    const __m128 value = _mm_add_ps(_mm_add_ps(_mm_mul_ps(top, vRest), _mm_mul_ps(bottom, v)), _mm_set1_ps(0.5f));
    return _mm_slli_epi32(_mm_cvttps_epi32(value), Shift);
}

template <int CN>
void bilinearRowVector(const KxImage* src, const float* entry, uint8_t* out, int32_t count, const uint8_t* fill)
{
    static_assert(CN == 3 || CN == 4, "vector kernel handles 3 and 4 channels");
    const WeightTables& w = tables();
    const int32_t xLimit = src->width - 1;
    const int32_t yLimit = src->height - 1;
    uint8_t* const* srcRows = src->rowData;
    const __m128i below = _mm_set1_epi32(-1);
    // Blocks read 8 bytes from each left-hand sample: the last columns,
    // where that would pass the row's end, go pixel by pixel.
    const int64_t lastWide = lastFullRead(src->stride, 8, CN);
    const __m128i xEnd = _mm_set1_epi32(static_cast<int32_t>(lastWide + 1 < xLimit ? lastWide + 1 : xLimit));
    const __m128i yEnd = _mm_set1_epi32(yLimit);
    const __m128i fractionMask = _mm_set1_epi32(kRemapOne - 1);
    const __m128 step = _mm_set1_ps(1.0f / static_cast<float>(kRemapOne));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i xReach = _mm_set1_epi32(xLimit);
    {
        int32_t col = 0;
        // Four pixels at a time, channels across the pixels; a block wholly
        // outside the source is filled at once, one partly outside goes pixel
        // by pixel.
        for (; col + 4 <= count; col += 4, entry += 8, out += 4 * CN) {
            const __m128 e0 = _mm_loadu_ps(entry);
            const __m128 e1 = _mm_loadu_ps(entry + 4);
            const __m128i fx = toFixed4(_mm_shuffle_ps(e0, e1, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i fy = toFixed4(_mm_shuffle_ps(e0, e1, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128i xi = _mm_srai_epi32(fx, kRemapFractionBits);
            const __m128i yi = _mm_srai_epi32(fy, kRemapFractionBits);
            const __m128i inside = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(xi, below), _mm_cmplt_epi32(xi, xEnd)),
                                                 _mm_and_si128(_mm_cmpgt_epi32(yi, below), _mm_cmplt_epi32(yi, yEnd)));
            if (_mm_movemask_ps(_mm_castsi128_ps(inside)) != 0xF) {
                const __m128i reach =
                    _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(xi, below), _mm_cmplt_epi32(xi, xReach)),
                                  _mm_and_si128(_mm_cmpgt_epi32(yi, below), _mm_cmplt_epi32(yi, yEnd)));
                if (_mm_movemask_ps(_mm_castsi128_ps(reach)) == 0) {
                    fillPixels<CN>(out, 4, fill);
                    continue;
                }
                for (int k = 0; k < 4; ++k)
                    bilinearPixel<CN>(w, srcRows, xLimit, yLimit, entry + 2 * k, out + CN * k, fill);
                continue;
            }
            // i / 1024 and 1 - i / 1024 exactly as the weight table holds them.
            const __m128 u = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(fx, fractionMask)), step);
            const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(fy, fractionMask)), step);
            const __m128 uRest = _mm_sub_ps(one, u);
            const __m128 vRest = _mm_sub_ps(one, v);
            alignas(16) int32_t xs[4];
            alignas(16) int32_t ys[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(xs), xi);
            _mm_store_si128(reinterpret_cast<__m128i*>(ys), yi);
            __m128i d00, d10, d01, d11;
            gatherSamples<CN>(srcRows, xs, ys, &d00, &d10, &d01, &d11);
            __m128i packed = blendChannel<0>(d00, d10, d01, d11, u, uRest, v, vRest);
            packed = _mm_or_si128(packed, blendChannel<8>(d00, d10, d01, d11, u, uRest, v, vRest));
            packed = _mm_or_si128(packed, blendChannel<16>(d00, d10, d01, d11, u, uRest, v, vRest));
            if (CN == 4)
                packed = _mm_or_si128(packed, blendChannel<24>(d00, d10, d01, d11, u, uRest, v, vRest));
            if (CN == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
            } else {
                alignas(16) uint32_t pixels[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels), packed);
                // Each 4-byte store's spare byte is overwritten by the next
                // pixel of the block; the last pixel writes exactly 3.
                std::memcpy(out, &pixels[0], 4);
                std::memcpy(out + 3, &pixels[1], 4);
                std::memcpy(out + 6, &pixels[2], 4);
                std::memcpy(out + 9, &pixels[3], 3);
            }
        }
        for (; col < count; ++col, entry += 2, out += CN)
            bilinearPixel<CN>(w, srcRows, xLimit, yLimit, entry, out, fill);
    }
}
#endif

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define KX_REMAP_AVX2 1
/* The same four-pixel blocks, eight pixels wide, for processors with AVX2
 * (chosen at run time; the library itself is built for the SSE2 baseline). */
#define KX_AVX2 __attribute__((target("avx2")))

KX_AVX2 KX_HOT __m256i toFixed8(__m256 v)
{
    v = _mm256_mul_ps(v, _mm256_set1_ps(static_cast<float>(kRemapOne)));
    const __m256 signedHalf = _mm256_or_ps(_mm256_and_ps(v, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(_mm256_add_ps(v, signedHalf));
}

template <int Shift>
KX_AVX2 KX_HOT __m256 channelOf8(__m256i pixels)
{
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, Shift), _mm256_set1_epi32(0xFF)));
}

template <int Shift>
KX_AVX2 KX_HOT __m256i blendChannel8(__m256i d00, __m256i d10, __m256i d01, __m256i d11, __m256 u, __m256 uRest,
                                     __m256 v, __m256 vRest)
{
    const __m256 top =
        _mm256_add_ps(_mm256_mul_ps(uRest, channelOf8<Shift>(d00)), _mm256_mul_ps(u, channelOf8<Shift>(d10)));
    const __m256 bottom =
        _mm256_add_ps(_mm256_mul_ps(uRest, channelOf8<Shift>(d01)), _mm256_mul_ps(u, channelOf8<Shift>(d11)));
    const __m256 value =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(top, vRest), _mm256_mul_ps(bottom, v)), _mm256_set1_ps(0.5f));
    return _mm256_slli_epi32(_mm256_cvttps_epi32(value), Shift);
}

/* Lane slot of pixel k of a block: the lane order (0 1 4 5 | 2 3 6 7). */
constexpr int kSlot[8] = {0, 1, 4, 5, 2, 3, 6, 7};

KX_HOT uint64_t load64Bits(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

/* Low 32 bits of each 64-bit lane of a (pixels 0..3) and b (pixels 4..7),
 * in the block's lane order (0 1 4 5 | 2 3 6 7). */
KX_AVX2 KX_HOT __m256i lowWords8(__m256i a, __m256i b)
{
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

/* The eight 3-byte pixels of a block, one per 32-bit lane in the block's
 * lane order, as 24 contiguous bytes: nothing past the block is written. */
KX_AVX2 KX_HOT void storeThreeChannelBlock(__m256i packed, uint8_t* out)
{
    // Pixel order, then each half's four pixels packed into its low 12
    // bytes, then the two halves joined.
    const __m256i inPixelOrder = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const __m256i squeezed = _mm256_shuffle_epi8(
        inPixelOrder, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                       9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m256i joined = _mm256_permutevar8x32_epi32(squeezed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(joined));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(joined, 1));
}

/* With Even, the caller has checked that the source rows lie `stride`
 * bytes apart and every offset into them fits an int32
 * (remapRowsEvenlySpaced): samples are then addressed from the first row,
 * without looking up the rows of each pixel. */
template <int CN, bool Even>
KX_AVX2 void bilinearRowWide(const KxImage* src, const float* entry, uint8_t* out, int32_t count,
                             const uint8_t* fill)
{
    const WeightTables& w = tables();
    const int32_t xLimit = src->width - 1;
    const int32_t yLimit = src->height - 1;
    uint8_t* const* srcRows = src->rowData;
    const int64_t lastWide = lastFullRead(src->stride, 8, CN);
    const __m256i below = _mm256_set1_epi32(-1);
    const __m256i xEnd = _mm256_set1_epi32(static_cast<int32_t>(lastWide + 1 < xLimit ? lastWide + 1 : xLimit));
    const __m256i yEnd = _mm256_set1_epi32(yLimit);
    const __m256i fractionMask = _mm256_set1_epi32(kRemapOne - 1);
    const __m256 step = _mm256_set1_ps(1.0f / static_cast<float>(kRemapOne));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i xReach = _mm256_set1_epi32(xLimit);
    const __m256i rowBytes = _mm256_set1_epi32(src->stride);
    const uint8_t* firstRow = Even ? srcRows[0] : nullptr;
    const uint8_t* secondRow = Even ? firstRow + src->stride : nullptr;
    {
        int32_t col = 0;
        for (; col + 8 <= count; col += 8, entry += 16, out += 8 * CN) {
            const __m256 e0 = _mm256_loadu_ps(entry);
            const __m256 e1 = _mm256_loadu_ps(entry + 8);
            // Within each 128-bit half the shuffle yields pixels (0 1 4 5 | 2 3 6 7).
            // Pixel lanes in the order (0 1 4 5 | 2 3 6 7): what the shuffle of
            // the table entries gives, and what the sample shuffle below gives.
            const __m256i fx = toFixed8(_mm256_shuffle_ps(e0, e1, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m256i fy = toFixed8(_mm256_shuffle_ps(e0, e1, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m256i xi = _mm256_srai_epi32(fx, kRemapFractionBits);
            const __m256i yi = _mm256_srai_epi32(fy, kRemapFractionBits);
            const __m256i inside =
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(xi, below), _mm256_cmpgt_epi32(xEnd, xi)),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(yi, below), _mm256_cmpgt_epi32(yEnd, yi)));
            if (_mm256_movemask_ps(_mm256_castsi256_ps(inside)) != 0xFF) {
                // Wholly outside the kernel's reach: the fill colour at once.
                const __m256i reach = _mm256_and_si256(
                    _mm256_and_si256(_mm256_cmpgt_epi32(xi, below), _mm256_cmpgt_epi32(xReach, xi)),
                    _mm256_and_si256(_mm256_cmpgt_epi32(yi, below), _mm256_cmpgt_epi32(yEnd, yi)));
                if (_mm256_movemask_ps(_mm256_castsi256_ps(reach)) == 0) {
                    fillPixels<CN>(out, 8, fill);
                    continue;
                }
                for (int k = 0; k < 8; ++k)
                    bilinearPixel<CN>(w, srcRows, xLimit, yLimit, entry + 2 * k, out + CN * k, fill);
                continue;
            }
            const __m256 u = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(fx, fractionMask)), step);
            const __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(fy, fractionMask)), step);
            const __m256 uRest = _mm256_sub_ps(one, u);
            const __m256 vRest = _mm256_sub_ps(one, v);
            alignas(32) int32_t xs[8];
            alignas(32) int32_t ys[8];
            const __m256i columnBytes = _mm256_mullo_epi32(xi, _mm256_set1_epi32(CN));
            if (Even) {
                // ys holds each pixel's offset from the first row.
                _mm256_store_si256(reinterpret_cast<__m256i*>(ys),
                                   _mm256_add_epi32(_mm256_mullo_epi32(yi, rowBytes), columnBytes));
            } else {
                _mm256_store_si256(reinterpret_cast<__m256i*>(xs), columnBytes);
                _mm256_store_si256(reinterpret_cast<__m256i*>(ys), yi);
            }
            // Sample pairs of pixel k sit in lane slot kSlot[k].
            auto top = [&](int k) {
                return static_cast<long long>(Even ? load64Bits(firstRow + ys[kSlot[k]])
                                                   : load64Bits(srcRows[ys[kSlot[k]]] + xs[kSlot[k]]));
            };
            auto bottom = [&](int k) {
                return static_cast<long long>(Even ? load64Bits(secondRow + ys[kSlot[k]])
                                                   : load64Bits(srcRows[ys[kSlot[k]] + 1] + xs[kSlot[k]]));
            };
            const __m256i topA = _mm256_set_epi64x(top(3), top(2), top(1), top(0));
            const __m256i topB = _mm256_set_epi64x(top(7), top(6), top(5), top(4));
            const __m256i bottomA = _mm256_set_epi64x(bottom(3), bottom(2), bottom(1), bottom(0));
            const __m256i bottomB = _mm256_set_epi64x(bottom(7), bottom(6), bottom(5), bottom(4));
            const __m256i d00 = lowWords8(topA, topB);
            const __m256i d01 = lowWords8(bottomA, bottomB);
            const __m256i d10 = lowWords8(_mm256_srli_epi64(topA, 8 * CN), _mm256_srli_epi64(topB, 8 * CN));
            const __m256i d11 = lowWords8(_mm256_srli_epi64(bottomA, 8 * CN), _mm256_srli_epi64(bottomB, 8 * CN));
            __m256i packed = blendChannel8<0>(d00, d10, d01, d11, u, uRest, v, vRest);
            packed = _mm256_or_si256(packed, blendChannel8<8>(d00, d10, d01, d11, u, uRest, v, vRest));
            packed = _mm256_or_si256(packed, blendChannel8<16>(d00, d10, d01, d11, u, uRest, v, vRest));
            if (CN == 4) {
                packed = _mm256_or_si256(packed, blendChannel8<24>(d00, d10, d01, d11, u, uRest, v, vRest));
                // Back to pixel order (0 1 2 3 4 5 6 7).
                packed = _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
            } else {
                storeThreeChannelBlock(packed, out);
            }
        }
        for (; col < count; ++col, entry += 2, out += CN)
            bilinearPixel<CN>(w, srcRows, xLimit, yLimit, entry, out, fill);
    }
}

std::atomic<int> widestAllowed{static_cast<int>(RemapVectors::Avx512)};

bool allowed(RemapVectors width)
{
    return widestAllowed.load(std::memory_order_relaxed) >= static_cast<int>(width);
}

bool hasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available && allowed(RemapVectors::Avx2);
}

/* Three-channel bilinear on evenly spaced rows (the camera pictures of the
 * views), sixteen pixels at a time, for processors with AVX-512 and its byte
 * permutes (chosen at run time). Pixels stay in order in the lanes and each
 * lane does the scalar kernel's arithmetic; a block not wholly inside goes
 * to the eight-pixel kernel. GCC 12 warns about the undefined pass-through
 * operand inside its own AVX-512 intrinsics. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define KX_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))

KX_AVX512 KX_HOT __m512i toFixed16(__m512 v)
{
    v = _mm512_mul_ps(v, _mm512_set1_ps(static_cast<float>(kRemapOne)));
    const __m512 signedHalf = _mm512_castsi512_ps(_mm512_or_si512(
        _mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(static_cast<int32_t>(0x80000000u))),
        _mm512_castps_si512(_mm512_set1_ps(0.5f))));
    return _mm512_cvttps_epi32(_mm512_add_ps(v, signedHalf));
}

/* Byte `first` of each pixel's 8-byte read (pixels 0..7 in a, 8..15 in b),
 * as 16 floats. */
KX_AVX512 KX_HOT __m512 sampleChannel16(__m512i a, __m512i b, int first)
{
    // Byte 8k + first of the pair (a, b) into the low byte of lane k.
    const __m512i index = _mm512_add_epi32(
        _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120), _mm512_set1_epi32(first));
    return _mm512_cvtepi32_ps(_mm512_maskz_permutex2var_epi8(0x1111111111111111ull, a, index, b));
}

KX_AVX512 KX_HOT __m512i blendChannel16(__m512i topA, __m512i topB, __m512i bottomA, __m512i bottomB, int c,
                                        __m512 u, __m512 uRest, __m512 v, __m512 vRest)
{
    const __m512 top = _mm512_add_ps(_mm512_mul_ps(uRest, sampleChannel16(topA, topB, c)),
                                     _mm512_mul_ps(u, sampleChannel16(topA, topB, c + 3)));
    const __m512 bottom = _mm512_add_ps(_mm512_mul_ps(uRest, sampleChannel16(bottomA, bottomB, c)),
                                        _mm512_mul_ps(u, sampleChannel16(bottomA, bottomB, c + 3)));
    const __m512 value =
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(top, vRest), _mm512_mul_ps(bottom, v)), _mm512_set1_ps(0.5f));
    return _mm512_cvttps_epi32(value);
}

KX_AVX512 void bilinearRow512(const KxImage* src, const float* entry, uint8_t* out, int32_t count,
                              const uint8_t* fill)
{
    constexpr int CN = 3;
    const int32_t xLimit = src->width - 1;
    const int32_t yLimit = src->height - 1;
    const int64_t lastWide = lastFullRead(src->stride, 8, CN);
    const __m512i xEnd = _mm512_set1_epi32(static_cast<int32_t>(lastWide + 1 < xLimit ? lastWide + 1 : xLimit));
    const __m512i yEnd = _mm512_set1_epi32(yLimit);
    const __m512i fractionMask = _mm512_set1_epi32(kRemapOne - 1);
    const __m512 step = _mm512_set1_ps(1.0f / static_cast<float>(kRemapOne));
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512i rowBytes = _mm512_set1_epi32(src->stride);
    const __m512i below = _mm512_set1_epi32(-1);
    const __m512i evenIndex = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i oddIndex = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i packIndex = _mm512_set_epi8(
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        62, 61, 60, 58, 57, 56, 54, 53, 52, 50, 49, 48, 46, 45, 44, 42, 41, 40, 38, 37, 36, 34, 33, 32, 30, 29, 28,
        26, 25, 24, 22, 21, 20, 18, 17, 16, 14, 13, 12, 10, 9, 8, 6, 5, 4, 2, 1, 0);
    const uint8_t* firstRow = src->rowData[0];
    const uint8_t* secondRow = firstRow + src->stride;
    int32_t col = 0;
    for (; col + 16 <= count; col += 16, entry += 32, out += 48) {
        const __m512 e0 = _mm512_loadu_ps(entry);
        const __m512 e1 = _mm512_loadu_ps(entry + 16);
        const __m512i fx = toFixed16(_mm512_permutex2var_ps(e0, evenIndex, e1));
        const __m512i fy = toFixed16(_mm512_permutex2var_ps(e0, oddIndex, e1));
        const __m512i xi = _mm512_srai_epi32(fx, kRemapFractionBits);
        const __m512i yi = _mm512_srai_epi32(fy, kRemapFractionBits);
        const __mmask16 inside = _mm512_cmpgt_epi32_mask(xi, below) & _mm512_cmplt_epi32_mask(xi, xEnd) &
                                 _mm512_cmpgt_epi32_mask(yi, below) & _mm512_cmplt_epi32_mask(yi, yEnd);
        if (inside != 0xFFFF) {
            bilinearRowWide<3, true>(src, entry, out, 16, fill);
            continue;
        }
        const __m512 u = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(fx, fractionMask)), step);
        const __m512 v = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(fy, fractionMask)), step);
        const __m512 uRest = _mm512_sub_ps(one, u);
        const __m512 vRest = _mm512_sub_ps(one, v);
        // Each pixel's offset from the first row; its two 8-byte reads
        // (this row and the next) hold both samples of each row.
        const __m512i offsets =
            _mm512_add_epi32(_mm512_mullo_epi32(yi, rowBytes), _mm512_mullo_epi32(xi, _mm512_set1_epi32(CN)));
        alignas(64) int32_t at[16];
        _mm512_store_si512(at, offsets);
        auto top = [&](int k) { return static_cast<long long>(load64Bits(firstRow + at[k])); };
        auto bottom = [&](int k) { return static_cast<long long>(load64Bits(secondRow + at[k])); };
        const __m512i topA = _mm512_set_epi64(top(7), top(6), top(5), top(4), top(3), top(2), top(1), top(0));
        const __m512i topB = _mm512_set_epi64(top(15), top(14), top(13), top(12), top(11), top(10), top(9), top(8));
        const __m512i bottomA =
            _mm512_set_epi64(bottom(7), bottom(6), bottom(5), bottom(4), bottom(3), bottom(2), bottom(1), bottom(0));
        const __m512i bottomB = _mm512_set_epi64(bottom(15), bottom(14), bottom(13), bottom(12), bottom(11),
                                                 bottom(10), bottom(9), bottom(8));
        __m512i packed = blendChannel16(topA, topB, bottomA, bottomB, 0, u, uRest, v, vRest);
        packed = _mm512_or_si512(
            packed, _mm512_slli_epi32(blendChannel16(topA, topB, bottomA, bottomB, 1, u, uRest, v, vRest), 8));
        packed = _mm512_or_si512(
            packed, _mm512_slli_epi32(blendChannel16(topA, topB, bottomA, bottomB, 2, u, uRest, v, vRest), 16));
        // Each pixel's three bytes, packed: 48 bytes, nothing past the block.
        _mm512_mask_storeu_epi8(out, 0x0000FFFFFFFFFFFFull, _mm512_permutexvar_epi8(packIndex, packed));
    }
    if (col < count)
        bilinearRowWide<3, true>(src, entry, out, count - col, fill);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool hasAvx512()
{
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                                  __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx2");
    return available && allowed(RemapVectors::Avx512);
}
#endif

template <int CN>
KX_HOT void bicubicPixelScalar(const WeightTables& w, uint8_t* const* srcRows, int cn, int32_t xLimit,
                               int32_t yLimit, const float* entry, uint8_t* out, const uint8_t* fill)
{
    const float* value = w.byteValue;
    const int32_t fxp = toFixed(entry[0]);
    const int32_t fyp = toFixed(entry[1]);
    const int32_t xi = fxp >> kRemapFractionBits;
    const int32_t yi = fyp >> kRemapFractionBits;
    if (!(1 <= xi && xi <= xLimit && 1 <= yi && yi <= yLimit)) {
        if (fill != nullptr)
            copyPixel<CN>(out, fill, cn);
        return;
    }
    const int fx = fxp & (kRemapOne - 1);
    const int fy = fyp & (kRemapOne - 1);
    const float wc[4] = {w.cubic[fx].outer, w.cubic[fx].inner, w.cubic[kRemapOne - fx].inner,
                         w.cubic[kRemapOne - fx].outer};
    const float wr[4] = {w.cubic[fy].outer, w.cubic[fy].inner, w.cubic[kRemapOne - fy].inner,
                         w.cubic[kRemapOne - fy].outer};
    const uint8_t* rows[4];
    for (int j = 0; j < 4; ++j)
        rows[j] = srcRows[yi - 1 + j] + static_cast<ptrdiff_t>(xi - 1) * cn;
    for (int k = 0; k < cn; ++k) {
        float sum = 0.0f;
        for (int j = 0; j < 4; ++j) {
            const uint8_t* p = rows[j] + k;
            const float line = wc[0] * value[p[0]] + wc[1] * value[p[cn]] + wc[2] * value[p[2 * cn]] +
                               wc[3] * value[p[3 * cn]];
            sum += wr[j] * line;
        }
        out[k] = clampByte(roundOr(sum, 0));
    }
}

template <int CN>
void bicubicRowScalar(const KxImage* src, const float* entry, uint8_t* out, int32_t count, const uint8_t* fill)
{
    const WeightTables& w = tables();
    const int cn = channelsOf<CN>(src);
    for (int32_t col = 0; col < count; ++col, entry += 2, out += cn)
        bicubicPixelScalar<CN>(w, src->rowData, cn, src->width - 3, src->height - 3, entry, out, fill);
}

#if defined(KX_REMAP_AVX2)
/* Column (or row) weights of a cubic block for fraction index f, in the
 * order of the four taps: C1(1 + u), C0(u), C0(1 - u), C1(2 - u). */
KX_HOT __m128 cubicTaps(const CubicWeight* cubic, int f)
{
    const __m128 near = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&cubic[f])));
    const __m128 far = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&cubic[kRemapOne - f])));
    // (inner, outer) of f and of 1024 - f to (outer f, inner f, inner 1024 - f, outer 1024 - f).
    return _mm_shuffle_ps(near, far, _MM_SHUFFLE(1, 0, 0, 1));
}

/* Byte shuffle that takes channel k of tap t of a 16-byte block row to the
 * low byte of 32-bit lane k, in both halves. */
template <int CN>
KX_AVX2 KX_HOT __m256i tapControl(int t)
{
    alignas(16) char c[16];
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 4; ++b)
            c[4 * k + b] = (b == 0 && k < CN) ? static_cast<char>(t * CN + k) : static_cast<char>(0x80);
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(c)));
}

/* Bicubic for three and four channels, eight pixels a block as four pairs,
 * a pair's channels in the lanes of the two halves. Every lane does the
 * scalar kernel's single-precision operations in the same order. */
template <int CN>
KX_AVX2 void bicubicRowWide(const KxImage* src, const float* entry, uint8_t* out, int32_t count,
                            const uint8_t* fill)
{
    static_assert(CN == 3 || CN == 4, "wide bicubic handles 3 and 4 channels");
    static_assert(sizeof(CubicWeight) == 8, "cubic weights are read as pairs");
    const WeightTables& w = tables();
    const int32_t xLimit = src->width - 3;
    const int32_t yLimit = src->height - 3;
    uint8_t* const* srcRows = src->rowData;
    // Each of a block's four rows is read as 16 bytes from its first sample:
    // columns where that would pass the row's end go pixel by pixel.
    const int64_t lastWide = lastFullRead(src->stride, 16, CN) + 1;
    const int32_t xEnd = static_cast<int32_t>(lastWide < xLimit ? lastWide : xLimit);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i xPast = _mm256_set1_epi32(xEnd + 1);
    const __m256i xReach = _mm256_set1_epi32(xLimit + 1);
    const __m256i yPast = _mm256_set1_epi32(yLimit + 1);
    const __m256i tap0 = tapControl<CN>(0), tap1 = tapControl<CN>(1);
    const __m256i tap2 = tapControl<CN>(2), tap3 = tapControl<CN>(3);
    int32_t col = 0;
    for (; col + 8 <= count; col += 8, entry += 16, out += 8 * CN) {
        const __m256 e0 = _mm256_loadu_ps(entry);
        const __m256 e1 = _mm256_loadu_ps(entry + 8);
        const __m256i fx = toFixed8(_mm256_shuffle_ps(e0, e1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i fy = toFixed8(_mm256_shuffle_ps(e0, e1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i xi = _mm256_srai_epi32(fx, kRemapFractionBits);
        const __m256i yi = _mm256_srai_epi32(fy, kRemapFractionBits);
        const __m256i yInside = _mm256_and_si256(_mm256_cmpgt_epi32(yi, zero), _mm256_cmpgt_epi32(yPast, yi));
        const __m256i inside = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(xi, zero), _mm256_cmpgt_epi32(xPast, xi)), yInside);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(inside)) != 0xFF) {
            const __m256i reach = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(xi, zero), _mm256_cmpgt_epi32(xReach, xi)), yInside);
            if (_mm256_movemask_ps(_mm256_castsi256_ps(reach)) == 0) {
                fillPixels<CN>(out, 8, fill);
                continue;
            }
            for (int k = 0; k < 8; ++k)
                bicubicPixelScalar<CN>(w, srcRows, CN, xLimit, yLimit, entry + 2 * k, out + CN * k, fill);
            continue;
        }
        alignas(32) int32_t xs[8], ys[8], fxs[8], fys[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(xs), _mm256_mullo_epi32(xi, _mm256_set1_epi32(CN)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(ys), yi);
        const __m256i fractionMask = _mm256_set1_epi32(kRemapOne - 1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(fxs), _mm256_and_si256(fx, fractionMask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(fys), _mm256_and_si256(fy, fractionMask));
        uint32_t pixels[8];
        for (int pair = 0; pair < 4; ++pair) {
            const int a = kSlot[2 * pair], b = kSlot[2 * pair + 1];
            const __m256 wc = _mm256_set_m128(cubicTaps(w.cubic, fxs[b]), cubicTaps(w.cubic, fxs[a]));
            const __m256 wr = _mm256_set_m128(cubicTaps(w.cubic, fys[b]), cubicTaps(w.cubic, fys[a]));
            // The first sample column of each pixel's block.
            const ptrdiff_t firstA = static_cast<ptrdiff_t>(xs[a]) - CN;
            const ptrdiff_t firstB = static_cast<ptrdiff_t>(xs[b]) - CN;
            __m256 sum = _mm256_setzero_ps();
            for (int j = 0; j < 4; ++j) {
                const __m256i samples = _mm256_set_m128i(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcRows[ys[b] - 1 + j] + firstB)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcRows[ys[a] - 1 + j] + firstA)));
                __m256 line = _mm256_mul_ps(_mm256_shuffle_ps(wc, wc, 0x00),
                                            _mm256_cvtepi32_ps(_mm256_shuffle_epi8(samples, tap0)));
                line = _mm256_add_ps(line, _mm256_mul_ps(_mm256_shuffle_ps(wc, wc, 0x55),
                                                         _mm256_cvtepi32_ps(_mm256_shuffle_epi8(samples, tap1))));
                line = _mm256_add_ps(line, _mm256_mul_ps(_mm256_shuffle_ps(wc, wc, 0xAA),
                                                         _mm256_cvtepi32_ps(_mm256_shuffle_epi8(samples, tap2))));
                line = _mm256_add_ps(line, _mm256_mul_ps(_mm256_shuffle_ps(wc, wc, 0xFF),
                                                         _mm256_cvtepi32_ps(_mm256_shuffle_epi8(samples, tap3))));
                __m256 rowWeight;
                switch (j) {
                case 0: rowWeight = _mm256_shuffle_ps(wr, wr, 0x00); break;
                case 1: rowWeight = _mm256_shuffle_ps(wr, wr, 0x55); break;
                case 2: rowWeight = _mm256_shuffle_ps(wr, wr, 0xAA); break;
                default: rowWeight = _mm256_shuffle_ps(wr, wr, 0xFF); break;
                }
                sum = _mm256_add_ps(sum, _mm256_mul_ps(rowWeight, line));
            }
            // Rounding half away from zero, then the clamp to a byte through
            // the saturating packs.
            const __m256 signedHalf =
                _mm256_or_ps(_mm256_and_ps(sum, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
            __m256i bytes = _mm256_cvttps_epi32(_mm256_add_ps(sum, signedHalf));
            bytes = _mm256_packs_epi32(bytes, bytes);
            bytes = _mm256_packus_epi16(bytes, bytes);
            pixels[2 * pair] = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
            pixels[2 * pair + 1] = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
        }
        if (CN == 4) {
            std::memcpy(out, pixels, sizeof(pixels));
        } else {
            // Each 4-byte store's spare byte is overwritten by the next pixel
            // of the block; the last pixel writes exactly 3.
            for (int k = 0; k < 7; ++k)
                std::memcpy(out + 3 * k, &pixels[k], 4);
            std::memcpy(out + 21, &pixels[7], 3);
        }
    }
    for (; col < count; ++col, entry += 2, out += CN)
        bicubicPixelScalar<CN>(w, srcRows, CN, xLimit, yLimit, entry, out, fill);
}
#endif

using RowKernel = void (*)(const KxImage* src, const float* entry, uint8_t* out, int32_t count,
                           const uint8_t* fill);

RowKernel nearestKernel(int channels)
{
    switch (channels) {
    case 1: return nearestRow<1>;
    case 3: return nearestRow<3>;
    case 4: return nearestRow<4>;
    default: return nearestRow<0>;
    }
}

RowKernel bilinearKernel(int channels, bool rowsEven)
{
    (void)rowsEven;  // only the AVX2 kernels use it
    switch (channels) {
    case 1: return bilinearRowScalar<1>;
#if defined(KX_REMAP_AVX2)
    case 3:
        if (rowsEven && hasAvx512()) return bilinearRow512;
        return hasAvx2() ? (rowsEven ? bilinearRowWide<3, true> : bilinearRowWide<3, false>) : bilinearRowVector<3>;
    case 4:
        return hasAvx2() ? (rowsEven ? bilinearRowWide<4, true> : bilinearRowWide<4, false>) : bilinearRowVector<4>;
#elif defined(__SSE2__)
    case 3: return bilinearRowVector<3>;
    case 4: return bilinearRowVector<4>;
#else
    case 3: return bilinearRowScalar<3>;
    case 4: return bilinearRowScalar<4>;
#endif
    default: return bilinearRowScalar<0>;
    }
}

RowKernel bicubicKernel(int channels)
{
    switch (channels) {
    case 1: return bicubicRowScalar<1>;
#if defined(KX_REMAP_AVX2)
    case 3: return hasAvx2() ? bicubicRowWide<3> : bicubicRowScalar<3>;
    case 4: return hasAvx2() ? bicubicRowWide<4> : bicubicRowScalar<4>;
#else
    case 3: return bicubicRowScalar<3>;
#endif
    default: return bicubicRowScalar<0>;
    }
}

RowKernel kernelOf(uint32_t flags, int channels, bool rowsEven)
{
    if (flags & VIEW_FLAG_BICUBIC)
        return bicubicKernel(channels);
    if (flags & VIEW_FLAG_BILINEAR)
        return bilinearKernel(channels, rowsEven);
    return nearestKernel(channels);
}

void remapRows(RowKernel kernel, const KxImage* src, KxImage* dst, const float* const* lut, const uint8_t* fill)
{
    for (int32_t row = 0; row < dst->height; ++row)
        kernel(src, lut[row], dst->rowData[row], dst->width, fill);
}

}  // namespace

bool wideKernelsInUse()
{
#if defined(KX_REMAP_AVX2)
    return hasAvx2();
#else
    return false;
#endif
}

RemapVectors limitRemapVectors(RemapVectors widest)
{
#if defined(KX_REMAP_AVX2)
    return static_cast<RemapVectors>(widestAllowed.exchange(static_cast<int>(widest)));
#else
    (void)widest;
    return RemapVectors::Baseline;
#endif
}

bool remapRowsEvenlySpaced(const KxImage* image)
{
    if (image == nullptr || image->height <= 0 || image->rowData == nullptr || image->stride <= 0)
        return false;
    if (static_cast<int64_t>(image->stride) * image->height > std::numeric_limits<int32_t>::max())
        return false;
    const uint8_t* first = image->rowData[0];
    for (int32_t i = 1; i < image->height; ++i)
        if (image->rowData[i] != first + static_cast<ptrdiff_t>(i) * image->stride)
            return false;
    return true;
}

bool remapImageUsable(const KxImage* image)
{
    if (image == nullptr || image->width < 0 || image->height < 0 || image->channels < 1 || image->channels > 4)
        return false;
    if (static_cast<int64_t>(image->stride) < static_cast<int64_t>(image->width) * image->channels)
        return false;
    return image->height == 0 || image->rowData != nullptr;
}

const BilinearWeight* kxInitBilinearTable()
{
    return tables().bilinear;
}

const CubicWeight* kxInitBicubicTable()
{
    return tables().cubic;
}

void kxRemapNearest(const KxImage* src, KxImage* dst, const float* const* lut, const uint8_t* fill)
{
    remapRows(nearestKernel(src->channels), src, dst, lut, fill);
}

void kxRemapBilinear(const KxImage* src, KxImage* dst, const float* const* lut, const uint8_t* fill)
{
    remapRows(bilinearKernel(src->channels, remapRowsEvenlySpaced(src)), src, dst, lut, fill);
}

void kxRemapBicubic(const KxImage* src, KxImage* dst, const float* const* lut, const uint8_t* fill)
{
    remapRows(bicubicKernel(src->channels), src, dst, lut, fill);
}

void kxRemapSpan(const KxImage* src, uint32_t flags, const float* entry, uint8_t* out, int32_t count,
                 const uint8_t* fill, bool rowsEven)
{
    if (count > 0)
        kernelOf(flags, src->channels, rowsEven)(src, entry, out, count, fill);
}

void kxRemapAlphaBilinear(const KxImage* src, KxImage* dst, const float* const* lut, const uint8_t* key)
{
    const WeightTables& w = tables();
    const float* value = w.byteValue;
    const int cn = dst->channels;
    const int32_t xLimit = src->width - 1;
    const int32_t yLimit = src->height - 1;
    for (int32_t row = 0; row < dst->height; ++row) {
        const float* entry = lut[row];
        uint8_t* out = dst->rowData[row];
        for (int32_t col = 0; col < dst->width; ++col, entry += 2, out += cn) {
            const int32_t fxp = toFixed(entry[0]);
            const int32_t fyp = toFixed(entry[1]);
            const int32_t xi = fxp >> kRemapFractionBits;
            const int32_t yi = fyp >> kRemapFractionBits;
            if (!(0 <= xi && xi < xLimit && 0 <= yi && yi < yLimit)) {
                std::memcpy(out, key, static_cast<size_t>(cn));
                continue;
            }
            const BilinearWeight wx = w.bilinear[fxp & (kRemapOne - 1)];
            const BilinearWeight wy = w.bilinear[fyp & (kRemapOne - 1)];
            const uint8_t* p0 = src->rowData[yi] + static_cast<ptrdiff_t>(xi) * cn;
            const uint8_t* p1 = src->rowData[yi + 1] + static_cast<ptrdiff_t>(xi) * cn;
            for (int k = 0; k < cn; ++k) {
                const uint8_t s00 = p0[k];
                if (s00 == key[k]) {
                    out[k] = key[k];
                    continue;
                }
                // A key sample would bleed the key colour into the picture's
                // edge; it stands in with the top-left sample instead.
                const uint8_t s10 = p0[k + cn] == key[k] ? s00 : p0[k + cn];
                const uint8_t s01 = p1[k] == key[k] ? s00 : p1[k];
                const uint8_t s11 = p1[k + cn] == key[k] ? s00 : p1[k + cn];
                const float top = wx.rest * value[s00] + wx.u * value[s10];
                const float bottom = wx.rest * value[s01] + wx.u * value[s11];
                const float v = top * wy.rest + bottom * wy.u;
                out[k] = clampByte(roundOr(v, 0));
            }
        }
    }
}

}  // namespace kx

namespace {

/* Both images readable, same channel count: the one shape the kernels take. */
int checkPair(const KxImage* src, const KxImage* dst)
{
    if (!kx::remapImageUsable(src) || !kx::remapImageUsable(dst))
        return KX_ERR_NULL;
    return src->channels == dst->channels ? KX_OK : KX_ERR_HANDLE;
}

}  // namespace

KX_API int32_t kxRemap(const KxImage* src, KxImage* dst, float* const* lut, uint32_t flags, const uint8_t* fill)
{
    const int status = checkPair(src, dst);
    if (status != KX_OK)
        return status;
    if (lut == nullptr)
        return dst->height == 0 ? KX_OK : KX_ERR_NULL;
    if (flags & VIEW_FLAG_BICUBIC)
        kx::kxRemapBicubic(src, dst, lut, fill);
    else if (flags & VIEW_FLAG_BILINEAR)
        kx::kxRemapBilinear(src, dst, lut, fill);
    else
        kx::kxRemapNearest(src, dst, lut, fill);
    return KX_OK;
}

KX_API int32_t kxRemapAlpha(const KxImage* src, KxImage* dst, float* const* lut, uint32_t flags, const uint8_t* key)
{
    const int status = checkPair(src, dst);
    if (status != KX_OK)
        return status;
    if (lut == nullptr)
        return dst->height == 0 ? KX_OK : KX_ERR_NULL;
    if (flags & VIEW_FLAG_BILINEAR) {
        if (key == nullptr)
            return KX_ERR_NULL;
        kx::kxRemapAlphaBilinear(src, dst, lut, key);
    } else {
        kx::kxRemapNearest(src, dst, lut, key);
    }
    return KX_OK;
}

KX_API int32_t kxResizeKxImage(const KxImage* src, KxImage* dst, uint32_t flags)
{
    if (!kx::remapImageUsable(src) || !kx::remapImageUsable(dst))
        return KX_ERR_NULL;
    if (src->width == dst->width && src->height == dst->height) {
        // Same size: a plain copy when the layouts agree, otherwise nothing.
        if (src->imageSize == dst->imageSize && src->channels == dst->channels) {
            const size_t rowBytes = static_cast<size_t>(dst->width) * static_cast<size_t>(dst->channels);
            for (int32_t row = 0; row < dst->height; ++row)
                if (rowBytes > 0)
                    std::memcpy(dst->rowData[row], src->rowData[row], rowBytes);
        }
        return KX_OK;
    }
    if (src->channels != dst->channels)
        return KX_ERR_HANDLE;
    // A destination without columns or rows has nothing to write; its table
    // would still cost one allocation a row.
    if (dst->width == 0 || dst->height == 0)
        return KX_OK;
    if (dst->width > std::numeric_limits<int32_t>::max() / 2)
        return KX_ERR_ALLOC;

    float** lut = kxAllocFloat2D(2 * dst->width, dst->height);
    if (lut == nullptr)
        return KX_ERR_ALLOC;
    const float ws = static_cast<float>(src->width);
    const float hs = static_cast<float>(src->height);
    const float wd = static_cast<float>(dst->width);
    const float hd = static_cast<float>(dst->height);
    const float stepX = wd / ws;
    const float stepY = hd / hs;
    for (int32_t i = 0; i < dst->height; ++i) {
        const float y = hs / 2.0f + (static_cast<float>(i) - hd / 2.0f) / stepY;
        const bool rowInside = 0.0f <= y && y < hs;
        float* entry = lut[i];
        for (int32_t j = 0; j < dst->width; ++j, entry += 2) {
            const float x = ws / 2.0f + (static_cast<float>(j) - wd / 2.0f) / stepX;
            if (rowInside && 0.0f <= x && x < ws) {
                entry[0] = x;
                entry[1] = y;
            } else {
                entry[0] = -1.0f;
                entry[1] = -1.0f;
            }
        }
    }
    const size_t rowBytes = static_cast<size_t>(dst->width) * static_cast<size_t>(dst->channels);
    for (int32_t row = 0; row < dst->height; ++row)
        if (rowBytes > 0)
            std::memset(dst->rowData[row], 0, rowBytes);
    if (flags & VIEW_FLAG_BICUBIC)
        kx::kxRemapBicubic(src, dst, lut, nullptr);
    else if (flags & VIEW_FLAG_BILINEAR)
        kx::kxRemapBilinear(src, dst, lut, nullptr);
    else
        kx::kxRemapNearest(src, dst, lut, nullptr);
    kx::freeFloat2D(lut, dst->height);
    return KX_OK;
}
