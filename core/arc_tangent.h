// The single-precision arc tangent of many values at once, with the very
// results of the C library's atanf on this platform: the lookup tables built
// from it are compared byte for byte with the ones of earlier builds.
#ifndef KX_ARC_TANGENT_H
#define KX_ARC_TANGENT_H

namespace kx {

/* out[i] = std::atan(in[i]) for i < count, bit for bit, four or eight values
 * at a time. With `wide` (pass wideKernelsInUse()) the AVX2 lanes are used.
 * `in` and `out` may be the same array. */
void arcTangents(const float* in, float* out, int count, bool wide);

}  // namespace kx

#endif
