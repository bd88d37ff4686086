// The singular value decomposition refuses a matrix holding NaN or infinity
// instead of indexing outside its arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "matrix.h"

namespace {

TEST(SvdNonFinite, NaNOrInfinityGivesNaNValuesAndLeavesTheArraysAlone)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        float rowsA[3][3] = {{1, 2, 3}, {4, bad, 6}, {7, 8, 10}};
        float rowsV[3][3] = {};
        float* a[3] = {rowsA[0], rowsA[1], rowsA[2]};
        float* v[3] = {rowsV[0], rowsV[1], rowsV[2]};
        float w[3] = {};
        kx::svdcmp(a, 3, 3, w, v);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isnan(w[i]));
            EXPECT_TRUE(std::isnan(v[i][0]));
        }
        EXPECT_EQ(rowsA[0][0], 1.0f);
    }
}

}  // namespace
