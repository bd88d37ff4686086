/*
 * Runs one table of floats through both conversions with -99 as the fallback, so an expected -99
 * marks an input the range check must turn away.
 */
#include "float_to_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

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
        // Near 2147483520 neighbouring floats lie 128 apart, so the added 0.5 is lost and rounding
        // gives the same number as truncating.
        EXPECT_EQ(kx::roundOr(c.value, -99), c.rounded) << c.value;
    }
}

}  // namespace
