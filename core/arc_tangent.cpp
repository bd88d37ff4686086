// The arc tangent in vector lanes. It follows, operation by operation, the
// single-precision routine of the GNU C library (2.36, the classic one with
// four reduction intervals and an eleven-term odd polynomial), so every lane
// gives the bits std::atan gives for the same float: each interval's
// reduction, the polynomial in the same evaluation order, the same table of
// high and low parts, and the same special cases (tiny values returned as
// they are, huge ones as the rounded right angle, NaN as x + x). The tests
// compare the two over a dense sample of all floats; a full run over every
// float is kept beside them.
#include "arc_tangent.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KX_ARC_TANGENT_WIDE 1
#define KX_AVX2 __attribute__((target("avx2")))
#endif

namespace kx {

namespace {

#if defined(__SSE2__)
// Bit patterns of the routine's constants, so no decimal rounding can creep in.
constexpr int32_t kAtanHi[4] = {0x3eed6338, 0x3f490fda, 0x3f7b985e, 0x3fc90fda};
constexpr int32_t kAtanLo[4] = {0x31ac3769, 0x33222168, 0x33140fb4, 0x33a22168};
// Odd terms aT[0], aT[2], ..., aT[10] and even terms aT[1], ..., aT[9].
constexpr int32_t kOddTerms[6] = {0x3eaaaaab, 0x3e124925, 0x3dba2e6e, 0x3d886b35, 0x3d4bda59, 0x3c8569d7};
constexpr int32_t kEvenTerms[5] = {(int32_t)0xbe4ccccd, (int32_t)0xbde38e38, (int32_t)0xbd9d8795,
                                   (int32_t)0xbd6ef16b, (int32_t)0xbd15a221};
// Bounds of the magnitude's bit pattern: below kTiny the value is its own
// arc tangent; from kHuge on it is the right angle; the reductions change
// at 7/16, 11/16, 19/16 and 39/16.
constexpr int32_t kTiny = 0x31000000;
constexpr int32_t kReduce0 = 0x3ee00000;
constexpr int32_t kReduce1 = 0x3f300000;
constexpr int32_t kReduce2 = 0x3f980000;
constexpr int32_t kReduce3 = 0x401c0000;
constexpr int32_t kHuge = 0x4c000000;
constexpr int32_t kInfinity = 0x7f800000;

inline __m128 constant4(int32_t bits)
{
    return _mm_castsi128_ps(_mm_set1_epi32(bits));
}

inline __m128 choose4(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

inline __m128 choose4(__m128i mask, __m128 yes, __m128 no)
{
    return choose4(_mm_castsi128_ps(mask), yes, no);
}

__m128 arcTangent4(__m128 x)
{
    const __m128i signBit = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128i ix = _mm_andnot_si128(signBit, _mm_castps_si128(x));
    const __m128 ax = _mm_castsi128_ps(ix);
    const __m128 sign = _mm_castsi128_ps(_mm_and_si128(signBit, _mm_castps_si128(x)));
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), oneHalf = _mm_set1_ps(1.5f);

    // Which reduction: none (small), or intervals 0..3 (each a nested mask).
    const __m128i in0 = _mm_cmpgt_epi32(ix, _mm_set1_epi32(kReduce0 - 1));
    const __m128i in1 = _mm_cmpgt_epi32(ix, _mm_set1_epi32(kReduce1 - 1));
    const __m128i in2 = _mm_cmpgt_epi32(ix, _mm_set1_epi32(kReduce2 - 1));
    const __m128i in3 = _mm_cmpgt_epi32(ix, _mm_set1_epi32(kReduce3 - 1));

    __m128 num = choose4(in0, _mm_sub_ps(_mm_add_ps(ax, ax), one), x);
    __m128 den = choose4(in0, _mm_add_ps(ax, two), one);
    num = choose4(in1, _mm_sub_ps(ax, one), num);
    den = choose4(in1, _mm_add_ps(ax, one), den);
    num = choose4(in2, _mm_sub_ps(ax, oneHalf), num);
    den = choose4(in2, _mm_add_ps(_mm_mul_ps(ax, oneHalf), one), den);
    num = choose4(in3, _mm_set1_ps(-1.0f), num);
    den = choose4(in3, ax, den);
    // Small values are divided by one, which leaves them as they are.
    const __m128 t = _mm_div_ps(num, den);

    const __m128 z = _mm_mul_ps(t, t);
    const __m128 w = _mm_mul_ps(z, z);
    __m128 s1 = _mm_add_ps(_mm_mul_ps(constant4(kOddTerms[5]), w), constant4(kOddTerms[4]));
    s1 = _mm_add_ps(_mm_mul_ps(s1, w), constant4(kOddTerms[3]));
    s1 = _mm_add_ps(_mm_mul_ps(s1, w), constant4(kOddTerms[2]));
    s1 = _mm_add_ps(_mm_mul_ps(s1, w), constant4(kOddTerms[1]));
    s1 = _mm_add_ps(_mm_mul_ps(s1, w), constant4(kOddTerms[0]));
    s1 = _mm_mul_ps(s1, z);
    __m128 s2 = _mm_add_ps(_mm_mul_ps(constant4(kEvenTerms[4]), w), constant4(kEvenTerms[3]));
    s2 = _mm_add_ps(_mm_mul_ps(s2, w), constant4(kEvenTerms[2]));
    s2 = _mm_add_ps(_mm_mul_ps(s2, w), constant4(kEvenTerms[1]));
    s2 = _mm_add_ps(_mm_mul_ps(s2, w), constant4(kEvenTerms[0]));
    s2 = _mm_mul_ps(s2, w);
    const __m128 tail = _mm_mul_ps(_mm_add_ps(s1, s2), t);

    // hi - ((tail - lo) - t) with the parts of the interval, then the sign.
    __m128 hi = choose4(in1, constant4(kAtanHi[1]), constant4(kAtanHi[0]));
    __m128 lo = choose4(in1, constant4(kAtanLo[1]), constant4(kAtanLo[0]));
    hi = choose4(in2, constant4(kAtanHi[2]), hi);
    lo = choose4(in2, constant4(kAtanLo[2]), lo);
    hi = choose4(in3, constant4(kAtanHi[3]), hi);
    lo = choose4(in3, constant4(kAtanLo[3]), lo);
    const __m128 reduced = _mm_xor_ps(_mm_sub_ps(hi, _mm_sub_ps(_mm_sub_ps(tail, lo), t)), sign);
    __m128 result = choose4(in0, reduced, _mm_sub_ps(t, tail));

    const __m128i tiny = _mm_cmplt_epi32(ix, _mm_set1_epi32(kTiny));
    result = choose4(tiny, x, result);
    const __m128i huge = _mm_cmpgt_epi32(ix, _mm_set1_epi32(kHuge - 1));
    const __m128 rightAngle = _mm_add_ps(constant4(kAtanHi[3]), constant4(kAtanLo[3]));
    result = choose4(huge, _mm_xor_ps(rightAngle, sign), result);
    const __m128i notANumber = _mm_cmpgt_epi32(ix, _mm_set1_epi32(kInfinity));
    return choose4(notANumber, _mm_add_ps(x, x), result);
}
#endif

#if defined(KX_ARC_TANGENT_WIDE)
KX_AVX2 inline __m256 constant8(int32_t bits)
{
    return _mm256_castsi256_ps(_mm256_set1_epi32(bits));
}

KX_AVX2 inline __m256 choose8(__m256i mask, __m256 yes, __m256 no)
{
    return _mm256_blendv_ps(no, yes, _mm256_castsi256_ps(mask));
}

/* arcTangent4 eight lanes wide. */
KX_AVX2 __m256 arcTangent8(__m256 x)
{
    const __m256i signBit = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m256i ix = _mm256_andnot_si256(signBit, _mm256_castps_si256(x));
    const __m256 ax = _mm256_castsi256_ps(ix);
    const __m256 sign = _mm256_castsi256_ps(_mm256_and_si256(signBit, _mm256_castps_si256(x)));
    const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), oneHalf = _mm256_set1_ps(1.5f);

    const __m256i in0 = _mm256_cmpgt_epi32(ix, _mm256_set1_epi32(kReduce0 - 1));
    const __m256i in1 = _mm256_cmpgt_epi32(ix, _mm256_set1_epi32(kReduce1 - 1));
    const __m256i in2 = _mm256_cmpgt_epi32(ix, _mm256_set1_epi32(kReduce2 - 1));
    const __m256i in3 = _mm256_cmpgt_epi32(ix, _mm256_set1_epi32(kReduce3 - 1));

    __m256 num = choose8(in0, _mm256_sub_ps(_mm256_add_ps(ax, ax), one), x);
    __m256 den = choose8(in0, _mm256_add_ps(ax, two), one);
    num = choose8(in1, _mm256_sub_ps(ax, one), num);
    den = choose8(in1, _mm256_add_ps(ax, one), den);
    num = choose8(in2, _mm256_sub_ps(ax, oneHalf), num);
    den = choose8(in2, _mm256_add_ps(_mm256_mul_ps(ax, oneHalf), one), den);
    num = choose8(in3, _mm256_set1_ps(-1.0f), num);
    den = choose8(in3, ax, den);
    const __m256 t = _mm256_div_ps(num, den);

    const __m256 z = _mm256_mul_ps(t, t);
    const __m256 w = _mm256_mul_ps(z, z);
    __m256 s1 = _mm256_add_ps(_mm256_mul_ps(constant8(kOddTerms[5]), w), constant8(kOddTerms[4]));
    s1 = _mm256_add_ps(_mm256_mul_ps(s1, w), constant8(kOddTerms[3]));
    s1 = _mm256_add_ps(_mm256_mul_ps(s1, w), constant8(kOddTerms[2]));
    s1 = _mm256_add_ps(_mm256_mul_ps(s1, w), constant8(kOddTerms[1]));
    s1 = _mm256_add_ps(_mm256_mul_ps(s1, w), constant8(kOddTerms[0]));
    s1 = _mm256_mul_ps(s1, z);
    __m256 s2 = _mm256_add_ps(_mm256_mul_ps(constant8(kEvenTerms[4]), w), constant8(kEvenTerms[3]));
    s2 = _mm256_add_ps(_mm256_mul_ps(s2, w), constant8(kEvenTerms[2]));
    s2 = _mm256_add_ps(_mm256_mul_ps(s2, w), constant8(kEvenTerms[1]));
    s2 = _mm256_add_ps(_mm256_mul_ps(s2, w), constant8(kEvenTerms[0]));
    s2 = _mm256_mul_ps(s2, w);
    const __m256 tail = _mm256_mul_ps(_mm256_add_ps(s1, s2), t);

    __m256 hi = choose8(in1, constant8(kAtanHi[1]), constant8(kAtanHi[0]));
    __m256 lo = choose8(in1, constant8(kAtanLo[1]), constant8(kAtanLo[0]));
    hi = choose8(in2, constant8(kAtanHi[2]), hi);
    lo = choose8(in2, constant8(kAtanLo[2]), lo);
    hi = choose8(in3, constant8(kAtanHi[3]), hi);
    lo = choose8(in3, constant8(kAtanLo[3]), lo);
    const __m256 reduced =
        _mm256_xor_ps(_mm256_sub_ps(hi, _mm256_sub_ps(_mm256_sub_ps(tail, lo), t)), sign);
    __m256 result = choose8(in0, reduced, _mm256_sub_ps(t, tail));

    const __m256i tiny = _mm256_cmpgt_epi32(_mm256_set1_epi32(kTiny), ix);
    result = choose8(tiny, x, result);
    const __m256i huge = _mm256_cmpgt_epi32(ix, _mm256_set1_epi32(kHuge - 1));
    const __m256 rightAngle = _mm256_add_ps(constant8(kAtanHi[3]), constant8(kAtanLo[3]));
    result = choose8(huge, _mm256_xor_ps(rightAngle, sign), result);
    const __m256i notANumber = _mm256_cmpgt_epi32(ix, _mm256_set1_epi32(kInfinity));
    return choose8(notANumber, _mm256_add_ps(x, x), result);
}

KX_AVX2 int arcTangentsWide(const float* in, float* out, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, arcTangent8(_mm256_loadu_ps(in + i)));
    return i;
}
#endif

}  // namespace

void arcTangents(const float* in, float* out, int count, bool wide)
{
    int i = 0;
#if defined(KX_ARC_TANGENT_WIDE)
    if (wide)
        i = arcTangentsWide(in, out, count);
#else
    (void)wide;
#endif
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(out + i, arcTangent4(_mm_loadu_ps(in + i)));
#endif
    for (; i < count; ++i)
        out[i] = std::atan(in[i]);
}

}  // namespace kx
