// The windowed triangle detector's line fitting and corner rules: the fixed
// numbers, bounds and tie rules, each checked against values worked out by
// hand from small fixtures.
#include "triangle_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "kx_internal.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Side lengths are rounded, halves up, and must exceed 9; corners lie
// strictly inside the image less its last row and column.
TEST(ValidateTriangle, RoundedSidesAndTheTopRow)
{
    struct Case {
        const char* why;
        float c[3][2];
        int expect;
    } cases[] = {
        {"sides 10, 10, 14.1: the shortest exceeds 9", {{100, 100}, {110, 100}, {100, 110}}, 1},
        {"sides 9.5, 9.5, 13.4: 9.5 rounds up to 10", {{100, 100}, {109.5f, 100}, {100, 109.5f}}, 1},
        {"sides 9.4, 9.4, 13.3: 9.4 rounds down to 9", {{100, 100}, {109.4f, 100}, {100, 109.4f}}, 0},
        {"a corner on row 0", {{100, 0}, {140, 0}, {100, 30}}, 0},
        {"the same triangle one row lower", {{100, 1}, {140, 1}, {100, 31}}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::ValidateTriangle(c.c, 160, 120), c.expect) << c.why;
}

// A corner on the centroid itself: e = 0 and f = 0 give angle 0.
TEST(CentroidAngle, CornerOnTheCentroid)
{
    EXPECT_EQ(kx::CentroidAngle(10, 10, 10, 10), 0.0);
}

// The x rule of cameras 0 and 1 and the angle split, at their boundaries.
TEST(OrderTriangle, BoundariesOfTheCameraRuleAndTheAngles)
{
    struct Case {
        const char* why;
        float in[3][2];
        int width, camIndex;
        float out[3][2];
    } cases[] = {
        // Centroid (320, 463.3), W / 2 = 641 / 2 = 320: not left of it, so
        // the smaller x of the two lowest corners goes first. Angles about
        // the centroid: (310, 500) 74.7, (330, 490) 110.6 (diff 35.9, corner
        // 2), (320, 400) 270 (diff 195.3, corner 1).
        {"centroid exactly at W / 2 (integer) counts as right",
         {{330, 490}, {320, 400}, {310, 500}}, 641, 0, {{310, 500}, {320, 400}, {330, 490}}},
        // Left of the centre the larger x goes first; equal x keep the
        // order by y (the lower first). Centroid (116.7, 426.7): (100, 500)
        // 77.2, (100, 480) 72.6 (diff 355.4, corner 1), (150, 300) 255.3
        // (diff 178.1, corner 2).
        {"left, equal x: no swap",
         {{150, 300}, {100, 480}, {100, 500}}, 1280, 0, {{100, 500}, {100, 480}, {150, 300}}},
        // Right of the centre the smaller x goes first; on equal x the two
        // change places. Centroid (1116.7, 426.7): (1100, 480) 72.6,
        // (1100, 500) 77.2 (diff 4.6, corner 2), (1150, 300) 255.3 (diff
        // 182.7, corner 1).
        {"right, equal x: the two change places",
         {{1150, 300}, {1100, 480}, {1100, 500}}, 1280, 1, {{1100, 480}, {1150, 300}, {1100, 500}}},
        // Collinear corners on one row, camera 2 (no x rule): about the
        // centroid (116.7, 100) the corner at 140 lies at 180 degrees from
        // corner 0, which makes it corner 1; the one at 110 (diff 0) takes
        // the slot left.
        {"diff of exactly 180 degrees makes corner 1",
         {{100, 100}, {140, 100}, {110, 100}}, 640, 2, {{100, 100}, {140, 100}, {110, 100}}},
    };
    for (const Case& c : cases) {
        float v[3][2];
        for (int i = 0; i < 3; ++i) {
            v[i][0] = c.in[i][0];
            v[i][1] = c.in[i][1];
        }
        kx::OrderTriangle(v, c.width, c.camIndex);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v[i][0], c.out[i][0]) << c.why << " corner " << i;
            EXPECT_EQ(v[i][1], c.out[i][1]) << c.why << " corner " << i;
        }
    }
}

// The parameters of both segments are taken in the closed range [0, 1]: a
// segment ending on the other one still meets it.
TEST(IntersectSegments, EndsOfTheSegmentsCount)
{
    const float p1[2] = {0, 0}, q1[2] = {10, 0};
    struct Case {
        const char* why;
        float p2[2], q2[2];
        float x, y;
    } cases[] = {
        {"second starts on the first (r = 0)", {5, 0}, {5, 10}, 5, 0},
        {"second crosses the first's end (s = 1)", {10, -5}, {10, 5}, 10, 0},
    };
    for (const Case& c : cases) {
        float out[2] = {-1, -1};
        ASSERT_TRUE(kx::IntersectSegments(out, p1, q1, c.p2, c.q2)) << c.why;
        EXPECT_EQ(out[0], c.x) << c.why;
        EXPECT_EQ(out[1], c.y) << c.why;
    }
}

// Inliers are strictly nearer than the threshold; removal takes every point
// at or within it.
TEST(LineInliers, StrictCountInclusiveRemoval)
{
    const kx::KxLine2D axis{1.0, 0.0, 0.0, 0.0};
    const float count[8] = {0, 0, 3, 2.5f, 4, -2.5f, 5, 2.4f};
    int idx[4] = {-1, -1, -1, -1};
    ASSERT_EQ(kx::CountLineInliers(axis, count, 4, 2.5, idx), 2);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 3);

    float pts[10] = {0, 0, 10, 0, 5, 2.5f, 5, 3, -2, -2.6f};
    kx::KxLine2D line = axis;
    ASSERT_EQ(kx::RemoveLineInliers(pts, &line, 5, 2.5), 2);
    EXPECT_EQ(pts[0], 5.0f);
    EXPECT_EQ(pts[1], 3.0f);
    EXPECT_EQ(pts[2], -2.0f);
    EXPECT_EQ(pts[3], -2.6f);
    // The segment over the removed points: t from 0 to 10 along the axis.
    EXPECT_EQ(line.pointX, 0.0);
    EXPECT_EQ(line.pointY, 0.0);
    EXPECT_EQ(line.dirX, 10.0);
    EXPECT_EQ(line.dirY, 0.0);
}

/* n points on a circle of radius 100: no three within 2.5 of one line, so
 * every two-point hypothesis has exactly 2 inliers. */
std::vector<float> circlePoints(int n)
{
    std::vector<float> pts;
    for (int k = 0; k < n; ++k) {
        pts.push_back(static_cast<float>(200.0 + 100.0 * std::cos(2.0 * kPi * k / n)));
        pts.push_back(static_cast<float>(200.0 + 100.0 * std::sin(2.0 * kPi * k / n)));
    }
    return pts;
}

/* The pair DrawDistinctPair takes from the generator's next values (all
 * points distinct: a second draw repeats only on the same index); `draws`
 * counts the values used. */
void nextPair(int count, int pair[2], long& draws)
{
    pair[0] = kx::crtRand() % count;
    ++draws;
    do {
        pair[1] = kx::crtRand() % count;
        ++draws;
    } while (pair[1] == pair[0]);
}

// Of equal hypotheses the first stays: with every hypothesis holding 2
// inliers, the line is the one through the first pair drawn.
TEST(RansacLine, FirstOfEqualHypothesesStays)
{
    const std::vector<float> pts = circlePoints(8);
    double found = -1;
    kx::KxLine2D line{};
    int pair[2] = {-1, -1};
    std::thread([&] {
        kx::crtSrand(1);
        found = kx::RansacLine(pts.data(), 8, &line, 2.5);
        kx::crtSrand(1);
        long draws = 0;
        nextPair(8, pair, draws);
    }).join();
    EXPECT_EQ(found, 2.0);
    for (int i : pair) {
        const double x = pts[2 * i], y = pts[2 * i + 1];
        const double d = std::fabs((x - line.pointX) * line.dirY - (y - line.pointY) * line.dirX);
        EXPECT_LT(d, 1e-4) << "point " << i;
    }
}

/* Number of values FitTriangleLines drew from a generator started at 1,
 * found by matching the next three values in the sequence; -1 if more than
 * the sequence searched. */
long drawsOfFit(const std::vector<float>& pts)
{
    long draws = -1;
    std::thread([&] {
        kx::crtSrand(1);
        float corners[3][2];
        kx::FitTriangleLines(pts.data(), static_cast<int>(pts.size() / 2), corners);
        const int a = kx::crtRand(), b = kx::crtRand(), c = kx::crtRand();
        kx::crtSrand(1);
        std::vector<int> seq(60000);
        for (int& v : seq)
            v = kx::crtRand();
        for (size_t k = 0; k + 2 < seq.size(); ++k)
            if (seq[k] == a && seq[k + 1] == b && seq[k + 2] == c) {
                draws = static_cast<long>(k);
                break;
            }
    }).join();
    return draws;
}

// Every hypothesis has 2 inliers, below the 10 required: the first search
// gives 2, searches 2 to 102 repeat it 101 times, which lowers the
// requirement to 2 at the 102nd; searches 103, 104 and 105 take a side each
// (removing its 2 points). 105 searches of 17 hypotheses, the first 103 over
// 8 points, then 6, then 4.
TEST(FitTriangleLines, RequirementDropsAfter101EqualResults)
{
    const std::vector<float> pts = circlePoints(8);
    long expected = 0;
    std::thread([&] {
        kx::crtSrand(1);
        for (int search = 0; search < 105; ++search) {
            const int count = search < 103 ? 8 : search == 103 ? 6 : 4;
            for (int h = 0; h < 17; ++h) {
                int pair[2];
                nextPair(count, pair, expected);
            }
        }
    }).join();
    EXPECT_EQ(drawsOfFit(pts), expected);
}

// Three horizontal sides of `perSide` points 3 apart, 60 apart from each
// other, each with an optional extra point `offset` above its middle.
std::vector<float> threeRows(int perSide, float offset)
{
    std::vector<float> pts;
    for (int s = 0; s < 3; ++s) {
        const float y = 60.0f * static_cast<float>(s);
        for (int i = 0; i < perSide; ++i) {
            pts.push_back(3.0f * static_cast<float>(i));
            pts.push_back(y);
        }
        if (offset > 0.0f) {
            pts.push_back(12.5f);
            pts.push_back(y + offset);
        }
    }
    return pts;
}

// A side of 10 inliers (closer than 2.5) is taken at once: the fit ends after
// about three searches. With 9 it waits for 101 equal results first (over
// 3400 values drawn). The extra point counts only when strictly nearer than
// 2.5 to the row.
TEST(FitTriangleLines, TenInliersCloserThan2p5TakeASideAtOnce)
{
    struct Case {
        const char* why;
        int perSide;
        float offset;
        bool atOnce;
    } cases[] = {
        {"10 on each side", 10, 0.0f, true},
        {"9 on each side", 9, 0.0f, false},
        {"9 and one 2.45 off", 9, 2.45f, true},
        {"9 and one exactly 2.5 off", 9, 2.5f, false},
        {"9 and one 2.55 off", 9, 2.55f, false},
    };
    for (const Case& c : cases) {
        const long draws = drawsOfFit(threeRows(c.perSide, c.offset));
        ASSERT_GE(draws, 102) << c.why;  // at least 3 searches of 17 pairs
        if (c.atOnce)
            EXPECT_LT(draws, 10 * 17 * 2) << c.why;
        else
            EXPECT_GT(draws, 101 * 17 * 2) << c.why;
    }
}

}  // namespace
