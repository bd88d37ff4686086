#include "marker_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "kx_internal.h"

namespace {

/* A row-pointer image of w x h bytes, freed with the object. */
struct Rows {
    int w, h;
    uint8_t** rows;
    Rows(int width, int height, uint8_t value = 0) : w(width), h(height), rows(kx::allocRows<uint8_t>(width, height))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                rows[y][x] = value;
    }
    ~Rows() { kx::freeRows(rows, h); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    void fill(int x0, int y0, int x1, int y1, uint8_t v)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                rows[y][x] = v;
    }
    int count(uint8_t v) const
    {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                n += rows[y][x] == v;
        return n;
    }
};

// The 0.299 weight falls on the first byte (blue in a B, G, R image) and the
// result is truncated; rows are padded to a multiple of 4 bytes.
TEST(GreyFromBgr, WeightsInMemoryOrderAndPaddedRows)
{
    const int w = 3, h = 2, stride = 12;  // 9 bytes of pixels, padded to 12
    std::vector<uint8_t> image(static_cast<size_t>(stride) * h, 0xEE);
    const uint8_t px[6][3] = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}, {10, 20, 30}, {255, 255, 255}, {1, 1, 1}};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k)
            image[static_cast<size_t>(i / 3) * stride + (i % 3) * 3 + k] = px[i][k];
    Rows grey(w, h);
    kx::GreyFromBgr(image.data(), w, h, grey.rows);
    EXPECT_EQ(grey.rows[0][0], 29);   // 29.9
    EXPECT_EQ(grey.rows[0][1], 58);   // 58.7
    EXPECT_EQ(grey.rows[0][2], 11);   // 11.4
    EXPECT_EQ(grey.rows[1][0], 18);   // 2.99 + 11.74 + 3.42 = 18.15
    EXPECT_EQ(grey.rows[1][1], 255);
    EXPECT_EQ(grey.rows[1][2], 1);
}

TEST(SmoothGrey, InteriorWeightsAndZeroBorder)
{
    Rows g(7, 6, 200);
    g.rows[3][3] = 0;
    ASSERT_EQ(kx::SmoothGrey(7, 6, g.rows), 0);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(g.rows[0][x] | g.rows[5][x], 0) << x;
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(g.rows[y][0] | g.rows[y][6], 0) << y;
    // Horizontal pass on row 3: (100 * 0 + 83 * 400) / 266 = 124 at the hole,
    // (100 * 200 + 83 * 200) / 266 = 137 beside it (200 in rows without it).
    // Vertical at the hole: (100 * 124 + 83 * 400) / 266 = 171.
    EXPECT_EQ(g.rows[3][3], 171);
    EXPECT_EQ(g.rows[1][1], 200);  // the border columns still feed the horizontal pass
}

// A blob touching row 4 of its region is removed (band of 5 rows at the top);
// one whose topmost row is 5 stays. The bottom and right bands are 4 wide.
TEST(ClearBorderBlobs, BandsOfFiveAndFour)
{
    struct Case {
        int y0, x0, y1, x1;
        bool stays;
    } cases[] = {
        {4, 10, 12, 20, false}, {5, 10, 12, 20, true},   // top band rows 0..4
        {10, 4, 15, 12, false}, {10, 5, 15, 12, true},   // left band columns 0..4
        {20, 10, 35, 20, false}, {20, 10, 34, 20, true}, // bottom band rows 35..38 of 39
        {10, 25, 15, 35, false}, {10, 25, 15, 34, true}, // right band columns 35..38 of 39
    };
    for (const Case& c : cases) {
        Rows f(39, 39);
        f.fill(c.x0, c.y0, c.x1, c.y1, 255);
        const int before = f.count(255);
        kx::ClearBorderBlobs(f.rows, 39, 39, 5, 4);
        EXPECT_EQ(f.count(255), c.stays ? before : 0) << c.y0 << "," << c.x0 << " .. " << c.y1 << "," << c.x1;
    }
}

// The removal spreads through a blob in each scan direction, so a winding
// blob is removed wholly, and a separate blob inside the region stays.
TEST(ClearBorderBlobs, SpreadsThroughAWindingBlobOnly)
{
    Rows f(40, 40);
    f.fill(0, 10, 30, 10, 255);    // from the left border ...
    f.fill(30, 10, 30, 30, 255);   // ... down ...
    f.fill(8, 30, 30, 30, 255);    // ... and back to the left
    f.fill(10, 15, 20, 25, 255);   // a separate blob
    kx::ClearBorderBlobs(f.rows, 40, 40, 1, 1);
    EXPECT_EQ(f.count(255), 11 * 11);
    EXPECT_EQ(f.rows[20][15], 255);
}

// A staircase from the left band going right 3 and up 2 per step: a forward
// scan spreads the removal along a step's row (rightwards), the backward scan
// up its column, so each round clears one step. 20 rounds clear 20 steps; of
// 21 steps the last one's 5 pixels survive.
TEST(ClearBorderBlobs, TwentyRoundsAtMost)
{
    for (int steps : {20, 21}) {
        Rows f(80, 60);
        int x = 0, y = 55;
        f.rows[y][x] = 255;
        for (int i = 0; i < steps; ++i) {
            f.fill(x + 1, y, x + 3, y, 255);
            x += 3;
            f.fill(x, y - 2, x, y - 1, 255);
            y -= 2;
        }
        kx::ClearBorderBlobs(f.rows, 80, 60, 1, 1);
        EXPECT_EQ(f.count(255), steps == 20 ? 0 : 5) << steps << " steps";
    }
}

TEST(SquareOtsuThreshold, TwoLevelsAndEmptyRegion)
{
    Rows r(10, 10, 50);
    r.fill(0, 5, 9, 9, 200);
    EXPECT_EQ(kx::SquareOtsuThreshold(r.rows, 10, 10), 50);
    EXPECT_EQ(kx::SquareOtsuThreshold(r.rows, 0, 0), 0);
}

// The thresholds tried run from 1 to 254: two levels a < b give cost 0 from
// t = a on, the first such t wins; with a = 0 the first is 1, with a = 254 it
// is 254 itself.
TEST(SquareOtsuThreshold, EndsOfTheRange)
{
    struct Case {
        uint8_t low, high;
        int expect;
    } cases[] = {{0, 200, 1}, {254, 255, 254}, {100, 101, 100}};
    for (const Case& c : cases) {
        Rows r(10, 10, c.low);
        r.fill(0, 0, 9, 2, c.high);
        EXPECT_EQ(kx::SquareOtsuThreshold(r.rows, 10, 10), c.expect) << int(c.low) << " and " << int(c.high);
    }
}

// Candidates need 100 < contourLength < 2 (w + h): a 26 x 26 square has 100
// contour pixels; a spur pixel off its corner makes 101 (one beside a side
// would not: the trace steps diagonally past the side pixel it hides).
TEST(CollectContourBlobs, ContourLengthLimits)
{
    for (bool bump : {false, true}) {
        Rows f(60, 60);
        f.fill(10, 10, 35, 35, 255);
        if (bump)
            f.rows[36][36] = 255;
        const std::vector<kx::KxContourBlob> blobs = kx::CollectContourBlobs(f.rows, 60, 60, 100.0f, 50.0f);
        ASSERT_EQ(blobs.size(), 1u);
        EXPECT_EQ(blobs[0].area, 26 * 26 + (bump ? 1 : 0));
        if (!bump) {
            EXPECT_EQ(blobs[0].contourLength, 0);
            EXPECT_TRUE(blobs[0].points.empty());
            continue;
        }
        EXPECT_EQ(blobs[0].contourLength, 101);
        EXPECT_EQ(blobs[0].filled, 101);
        EXPECT_EQ(blobs[0].minX, 110);
        EXPECT_EQ(blobs[0].minY, 60);
        EXPECT_EQ(blobs[0].width, 26);
        EXPECT_EQ(blobs[0].height, 26);
        // Raster order, shifted by the offsets.
        EXPECT_EQ(blobs[0].points[0], 110.0f);
        EXPECT_EQ(blobs[0].points[1], 60.0f);
    }
}

// Inner contours (holes) count towards the contour; records come largest
// area first; a blob too long for the region (>= 2 (w + h)) is rejected.
TEST(CollectContourBlobs, HolesOrderAndUpperLimit)
{
    Rows f(100, 100);
    f.fill(10, 10, 49, 49, 255);   // 40 x 40: outer contour 156
    f.fill(20, 20, 29, 29, 0);     // hole 10 x 10: its inner contour, the 40 pixels beside it
                                   // (the ring's corners touch the hole only diagonally)
    f.fill(60, 60, 90, 90, 255);   // 31 x 31, larger area than the holed square
    std::vector<kx::KxContourBlob> blobs = kx::CollectContourBlobs(f.rows, 100, 100, 0.0f, 0.0f);
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0].area, 40 * 40 - 100);
    EXPECT_EQ(blobs[0].contourLength, 156 + 40);
    EXPECT_EQ(blobs[1].area, 31 * 31);
    EXPECT_EQ(blobs[1].contourLength, 120);

    Rows narrow(50, 40);
    narrow.fill(3, 3, 46, 36, 255);  // outer contour 44 * 2 + 34 * 2 - 4 = 152 >= 2 (50 + 40)? no: 152 < 180
    narrow.fill(10, 10, 40, 30, 0);  // inner contour of a 31 x 21 hole: 104; 256 in all
    blobs = kx::CollectContourBlobs(narrow.rows, 50, 40, 0.0f, 0.0f);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].contourLength, 0);
}

// The upper limit at its bound: a 30 x 30 square in a 32 x 32 region has an
// outer contour of 116 and a hole adds the 2 (a + b) pixels beside it: a 3 x
// 3 hole makes 128 = 2 (w + h), rejected; a 3 x 2 hole 126, kept.
TEST(CollectContourBlobs, UpperLimitAtItsBound)
{
    for (int holeRows : {3, 2}) {
        Rows f(32, 32);
        f.fill(1, 1, 30, 30, 255);
        f.fill(10, 10, 12, 9 + holeRows, 0);
        const std::vector<kx::KxContourBlob> blobs = kx::CollectContourBlobs(f.rows, 32, 32, 0.0f, 0.0f);
        ASSERT_EQ(blobs.size(), 1u);
        EXPECT_EQ(blobs[0].contourLength, holeRows == 3 ? 0 : 126) << holeRows;
    }
}

// Records of equal area keep the label order, which is the raster order of
// their first pixels: the upper square first, though it lies to the right.
TEST(CollectContourBlobs, EqualAreasKeepTheLabelOrder)
{
    Rows f(100, 100);
    f.fill(60, 5, 85, 30, 255);
    f.rows[31][86] = 255;
    f.fill(5, 50, 30, 75, 255);
    f.rows[76][31] = 255;
    const std::vector<kx::KxContourBlob> blobs = kx::CollectContourBlobs(f.rows, 100, 100, 0.0f, 0.0f);
    ASSERT_EQ(blobs.size(), 2u);
    ASSERT_EQ(blobs[0].area, blobs[1].area);
    EXPECT_EQ(blobs[0].minX, 60);
    EXPECT_EQ(blobs[0].minY, 5);
    EXPECT_EQ(blobs[1].minX, 5);
}

// Nothing set, or an image too small for an interior: no records.
TEST(CollectContourBlobs, EmptyAndTinyImages)
{
    Rows f(5, 5);
    EXPECT_TRUE(kx::CollectContourBlobs(f.rows, 5, 5, 0.0f, 0.0f).empty());
    Rows one(1, 1, 255);
    EXPECT_TRUE(kx::CollectContourBlobs(one.rows, 1, 1, 0.0f, 0.0f).empty());
}

}  // namespace
