// The fisheye lens's image height of an incidence angle,
//   rho(theta) = k0 theta + k1 theta^3 + k2 theta^5 + k3 theta^7 + k4 theta^9,
// written once for one angle (a float) and for the lanes of the vectorised
// table loops (__m128, __m256, through the compilers' vector arithmetic).
// Every caller thus makes the same single-precision products and sums in the
// same order, which the device tables' bytes depend on; the build forbids
// contracting them into fused multiply-adds.
#ifndef KX_LENS_SERIES_H
#define KX_LENS_SERIES_H

namespace kx {

// Always inlined, and the values are passed by reference: the wide loops
// alone are compiled for AVX2, so no 256-bit value may cross a function
// boundary outside them.
template <typename V>
__attribute__((always_inline)) inline void lensSeries(const V& t, const V& k0, const V& k1, const V& k2, const V& k3,
                                                      const V& k4, V& rho)
{
    const V t2 = t * t;
    const V t3 = t2 * t;
    const V t5 = t3 * t2;
    const V t7 = t5 * t2;
    const V t9 = t7 * t2;
    rho = k0 * t + k1 * t3;
    rho = rho + k2 * t5;
    rho = rho + k3 * t7;
    rho = rho + k4 * t9;
}

}  // namespace kx

#endif
