#include "car_box.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>

namespace {

KxMultiviewParam view(int32_t width, int32_t height, float scale, uint32_t flags = 0)
{
    KxMultiviewParam v;
    std::memset(&v, 0, sizeof v);
    v.width = width;
    v.height = height;
    v.scale = scale;
    v.flags = flags;
    return v;
}

// The sample top view: 320 x 480 pixels at 20 mm per pixel, a car of
// 1900 x 4800 mm. By hand: 1900 / 20 = 95 pixels, rounded up to 96, half 48;
// 4800 / 20 = 240 pixels (already a multiple of 4), half 120.
TEST(CarBox, EachEdgeOfAnUnturnedView)
{
    const KxMultiviewParam v = view(320, 480, 20.0f);
    const struct {
        int32_t cy, cx;
        int expected;
    } cases[] = {
        {200, 48, 1},    // left edge: 48 - 48 = 0
        {200, 49, 0},    // 49 - 48 = 1
        {200, 272, 0},   // right edge: 272 + 48 = 320, the width
        {200, 273, 1},
        {120, 160, 1},   // top edge: 120 - 120 = 0
        {121, 160, 0},
        {360, 160, 0},   // bottom edge: 360 + 120 = 480, the height
        {361, 160, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckCarBox(&v, c.cy, c.cx, 1900, 4800), c.expected) << c.cx << ", " << c.cy;
}

// A view turned counter-clockwise of 720 x 1280 output pixels is tested in
// its unturned frame: x extent 1280 against height - cy with the half width,
// y extent 720 against cx with the half length.
TEST(CarBox, ATurnedViewSwapsTheAxes)
{
    const KxMultiviewParam v = view(720, 1280, 20.0f, VIEW_FLAG_ROTATE_CCW);
    const struct {
        int32_t cy, cx;
        int expected;
    } cases[] = {
        {1231, 360, 0},  // 1280 - 1231 - 48 = 1
        {1232, 360, 1},  // 1280 - 1232 - 48 = 0
        {48, 360, 0},    // 1280 - 48 + 48 = 1280
        {47, 360, 1},
        {640, 121, 0},   // 121 - 120 = 1
        {640, 120, 1},
        {640, 600, 0},   // 600 + 120 = 720, the width
        {640, 601, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckCarBox(&v, c.cy, c.cx, 1900, 4800), c.expected) << c.cx << ", " << c.cy;
    EXPECT_EQ(CheckCarBox(&v, 640, 100, 1900, 4800), 1);   // 100 - 120 < 1
    // A clockwise turn is not one the check knows: the output frame counts.
    const KxMultiviewParam cw = view(720, 1280, 20.0f, VIEW_FLAG_ROTATE_CW);
    EXPECT_EQ(CheckCarBox(&cw, 640, 100, 1900, 4800), 0);   // 100 - 48 >= 1
    EXPECT_EQ(CheckCarBox(&cw, 640, 673, 1900, 4800), 1);   // 673 + 48 > 720
}

TEST(CarBox, ScaleIsCutAndSizesAreWholePixels)
{
    // 20.9 mm per pixel counts as 20: the half width stays 48.
    const KxMultiviewParam cut = view(320, 480, 20.9f);
    EXPECT_EQ(CheckCarBox(&cut, 200, 48, 1900, 4800), 1);
    EXPECT_EQ(CheckCarBox(&cut, 200, 49, 1900, 4800), 0);
    // 1903 / 20 = 95 (integer division), rounded up to 96: as 1900.
    const KxMultiviewParam v = view(320, 480, 20.0f);
    EXPECT_EQ(CheckCarBox(&v, 200, 48, 1903, 4800), 1);
    // 1840 / 20 = 92, a multiple of 4: half 46.
    EXPECT_EQ(CheckCarBox(&v, 200, 47, 1840, 4800), 0);
    EXPECT_EQ(CheckCarBox(&v, 200, 46, 1840, 4800), 1);
}

TEST(CarBox, RecordsItCannotTestCountAsOutside)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float scale : {0.0f, 0.5f, -20.0f, nan, 3.0e9f}) {
        const KxMultiviewParam v = view(320, 480, scale);
        EXPECT_EQ(CheckCarBox(&v, 240, 160, 1900, 4800), 1) << scale;
    }
    EXPECT_EQ(CheckCarBox(nullptr, 240, 160, 1900, 4800), 1);
    // Extreme edit values do not overflow into a fit.
    const KxMultiviewParam v = view(320, 480, 1.0f);
    EXPECT_EQ(CheckCarBox(&v, 240, 160, INT_MAX, 4), 1);
    EXPECT_EQ(CheckCarBox(&v, INT_MIN, INT_MAX, 4, 4), 1);
}

}  // namespace
