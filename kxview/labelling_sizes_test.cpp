// Labelling a picture with a side of 0: there is nothing to label, and
// nothing is made for it. Before, the working copy was allocated row by row
// whatever the width: 0 x 10^8 took some 20 s and gigabytes to find no
// region, 0 x INT_MAX asked for 16 GB of row pointers. The rows handed over
// are a single short one, so a read of any other goes past it (the sanitizer
// run catches that).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "kxview.h"

namespace {

TEST(LabellingSizes, ASideOfZeroHasNoRegionAndCostsNothing)
{
    struct Case {
        int32_t w, h;
    } cases[] = {{0, 1}, {1, 0}, {0, 0}, {0, 100000000}, {0, INT_MAX}, {INT_MAX, 0}};
    uint8_t pixels[4] = {0, 0, 0, 0};
    int32_t labelValues[4] = {77, 77, 77, 77};
    uint8_t* pixelRows[1] = {pixels};
    int32_t* labelRows[1] = {labelValues};
    for (const Case& c : cases) {
        int32_t count = -99;
        EXPECT_EQ(kxCCL(c.w, c.h, pixelRows, labelRows, labelRows, &count), 0) << c.w << " x " << c.h;
        EXPECT_EQ(count, 0) << c.w << " x " << c.h;
        EXPECT_EQ(labelValues[0], 77) << c.w << " x " << c.h;
    }
    // One pixel: read and cleared, no region (the outermost ring is background).
    int32_t count = -99;
    EXPECT_EQ(kxCCL(1, 1, pixelRows, labelRows, nullptr, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(labelValues[0], 0);
    EXPECT_EQ(labelValues[1], 77);
    EXPECT_EQ(kxCCL(-1, 5, pixelRows, labelRows, nullptr, &count), -5);
    EXPECT_EQ(kxCCL(5, INT_MIN, pixelRows, labelRows, nullptr, &count), -5);
}

}  // namespace
