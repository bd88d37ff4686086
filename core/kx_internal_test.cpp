#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "kx_internal.h"

namespace {

TEST(FloatToInt, UndefinedCastsNeverHappen)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int32_t truncated;
        int32_t rounded;
    } cases[] = {
        {2.5f, 2, 3},
        {-2.5f, -2, -3},   // half away from zero
        {-0.4f, 0, 0},
        {1.4999999f, 1, 1},
        {nan, -99, -99},
        {inf, -99, -99},
        {-inf, -99, -99},
        {3e9f, -99, -99},
        {-2147483648.0f, INT32_MIN, INT32_MIN},
        {2147483520.0f, 2147483520, 2147483520},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kx::truncOr(c.value, -99), c.truncated) << c.value;
        EXPECT_EQ(kx::roundOr(c.value, -99), c.rounded) << c.value;
    }
}

TEST(CrtRand, ReproducesTheRuntimeSequencePerThread)
{
    // First values of the runtime's generator seeded with 1.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    int fromThread[5] = {};
    std::thread([&] {
        for (int& v : fromThread)
            v = kx::crtRand();
    }).join();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fromThread[i], expected[i]) << i;
}

}  // namespace
