// The vector widths the remap kernels can be held to, for tests that check
// every width gives the same bytes.
#ifndef KX_REMAP_WIDTHS_TEST_UTIL_H
#define KX_REMAP_WIDTHS_TEST_UTIL_H

#include "remap.h"

namespace kxtest {

constexpr kx::RemapVectors kRemapWidths[] = {kx::RemapVectors::Avx512, kx::RemapVectors::Avx2,
                                             kx::RemapVectors::Baseline};

inline const char* remapWidthName(kx::RemapVectors width)
{
    switch (width) {
    case kx::RemapVectors::Avx512: return "AVX-512 kernels";
    case kx::RemapVectors::Avx2: return "AVX2 kernels";
    default: return "baseline kernels";
    }
}

/* Holds the kernels to `width` (or what the processor has below it) for
 * its lifetime. */
class RemapWidthLimit {
public:
    explicit RemapWidthLimit(kx::RemapVectors width) : before_(kx::limitRemapVectors(width)) {}
    ~RemapWidthLimit() { kx::limitRemapVectors(before_); }
    RemapWidthLimit(const RemapWidthLimit&) = delete;
    RemapWidthLimit& operator=(const RemapWidthLimit&) = delete;

private:
    kx::RemapVectors before_;
};

}  // namespace kxtest

#endif
