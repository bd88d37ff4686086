#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "arc_tangent.h"
#include "remap.h"

namespace {

uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

float floatOf(uint32_t b)
{
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

/* The lane widths to check: the baseline lanes always, the wide ones where
 * the processor has them. */
std::vector<bool> laneWidths()
{
    std::vector<bool> widths{false};
    if (kx::wideKernelsInUse())
        widths.push_back(true);
    return widths;
}

/* Compares the lanes with std::atan over the bit patterns first, first +
 * step, ... below 2^32; returns the number of differing results and reports
 * the first few. */
uint64_t countDifferences(uint64_t first, uint64_t step, bool wide)
{
    constexpr int kBatch = 4096 + 5;  // not a multiple of the lane count: the tail is checked too
    std::vector<float> in(kBatch), out(kBatch);
    uint64_t differences = 0;
    uint64_t next = first;
    while (next < (uint64_t(1) << 32)) {
        int n = 0;
        for (; n < kBatch && next < (uint64_t(1) << 32); ++n, next += step)
            in[n] = floatOf(static_cast<uint32_t>(next));
        kx::arcTangents(in.data(), out.data(), n, wide);
        for (int i = 0; i < n; ++i) {
            const uint32_t expected = bitsOf(std::atan(in[i]));
            if (bitsOf(out[i]) != expected && ++differences <= 5)
                ADD_FAILURE() << std::hex << "atan of 0x" << bitsOf(in[i]) << ": 0x" << bitsOf(out[i])
                              << ", std::atan gives 0x" << expected << (wide ? " (wide lanes)" : "");
        }
    }
    return differences;
}

TEST(ArcTangent, SameBitsAsTheLibraryAtTheEdgesOfEveryInterval)
{
    // Zeros, the smallest and largest subnormals, the tiny bound, the four
    // reduction bounds, the huge bound, infinity and NaNs with payloads,
    // each with its neighbours, of both signs.
    const uint32_t edges[] = {0x00000000, 0x00000001, 0x007fffff, 0x00800000, 0x31000000, 0x3ee00000,
                              0x3f300000, 0x3f800000, 0x3f980000, 0x401c0000, 0x4c000000, 0x7f7fffff,
                              0x7f800000, 0x7f800001, 0x7fc00000, 0x7fc12345, 0x7fffffff};
    std::vector<float> in;
    for (uint32_t e : edges)
        for (uint32_t sign : {0u, 0x80000000u})
            for (int d = -2; d <= 2; ++d)
                in.push_back(floatOf((e + static_cast<uint32_t>(d)) ^ sign));
    for (const bool wide : laneWidths()) {
        std::vector<float> out(in.size());
        kx::arcTangents(in.data(), out.data(), static_cast<int>(in.size()), wide);
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_EQ(bitsOf(out[i]), bitsOf(std::atan(in[i]))) << std::hex << "input 0x" << bitsOf(in[i]);
    }
}

TEST(ArcTangent, SameBitsAsTheLibraryOverADenseSampleOfAllFloats)
{
    // Every 61st bit pattern: some seventy million floats of every exponent,
    // sign and interval. The full run over all 2^32 patterns is the disabled
    // test below.
    for (const bool wide : laneWidths())
        EXPECT_EQ(countDifferences(0, 61, wide), 0u) << (wide ? "wide lanes" : "baseline lanes");
}

TEST(ArcTangent, InPlace)
{
    std::vector<float> v{0.25f, 0.5f, 1.0f, 2.0f, 3.0f, -7.0f, 1e-3f, 1e9f, 0.75f};
    const std::vector<float> original = v;
    kx::arcTangents(v.data(), v.data(), static_cast<int>(v.size()), kx::wideKernelsInUse());
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(bitsOf(v[i]), bitsOf(std::atan(original[i])));
}

// Every float, a minute or two: run with --gtest_also_run_disabled_tests
// after a change of the C library or of this routine.
TEST(ArcTangent, DISABLED_SameBitsAsTheLibraryForEveryFloat)
{
    for (const bool wide : laneWidths())
        EXPECT_EQ(countDifferences(0, 1, wide), 0u) << (wide ? "wide lanes" : "baseline lanes");
}

}  // namespace
