// Marker corner detection: each stage on small pictures worked out by hand,
// then the whole detector on views of the synthetic rig's markers, whose
// true corners are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "kxview.h"
#include "marker_corners.h"
#include "reference_camera.h"
#include "synth_rig.h"

namespace {

using kx::ContourPoint;
using kx::Corner;
using kx::Plane;
using kx::Triangle;

bool notFound(const Corner& c)
{
    return c.x == -1.0f && c.y == -1.0f;
}

/* A picture drawn from rows of characters: '#' dark (0), '.' light (255). */
Plane drawn(const std::vector<std::string>& rows)
{
    Plane p(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(y, x) = rows[y][x] == '#' ? 0 : 255;
    return p;
}

std::vector<std::string> rowsOf(const Plane& p)
{
    std::vector<std::string> rows;
    for (int y = 0; y < p.height; ++y) {
        std::string row;
        for (int x = 0; x < p.width; ++x)
            row += p.at(y, x) == 0 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Grey picture and adaptive threshold.

TEST(MarkerCornersGrey, StudioRangeLumaByHand)
{
    // B, G, R; ((4207 R + 8259 G + 1604 B + 8192) >> 14) + 16.
    const uint8_t bgr[] = {0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 10, 20, 30};
    const Plane grey = kx::greyOf(bgr, 3, 2);
    const uint8_t expected[6] = {16, 235, 81, 145, 41, 35};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grey.pixels[i], expected[i]) << i;
}

// A 10 x 10 picture of 100 (radius 3) with one pixel planted: whether the
// planted pixel lies in the probe's window decides whether the probe (100) is
// above its mean. Each case sits on one edge of the window table.
struct WindowCase {
    int probeX, probeY, plantX, plantY;
    bool inside;
};
const WindowCase kWindowCases[] = {
    // Middle: rows y-2..y+3, columns x-2..x+3.
    {5, 5, 5, 2, false}, {5, 5, 5, 3, true}, {5, 5, 5, 8, true}, {5, 5, 5, 9, false},
    {5, 5, 2, 5, false}, {5, 5, 3, 5, true}, {5, 5, 8, 5, true}, {5, 5, 9, 5, false},
    // Top rows: rows 0..y+3, columns x-3..x+3.
    {5, 1, 2, 1, true}, {5, 1, 1, 1, false}, {5, 1, 8, 0, true}, {5, 1, 9, 0, false}, {5, 1, 5, 4, true},
    {5, 1, 5, 5, false},
    // Bottom rows: rows y-2..9.
    {5, 8, 5, 5, false}, {5, 8, 5, 6, true}, {5, 8, 5, 9, true},
    // Left columns: 0..x+3; right columns: x-2..9.
    {1, 5, 4, 5, true}, {1, 5, 5, 5, false}, {1, 5, 0, 5, true}, {8, 5, 5, 5, false}, {8, 5, 6, 5, true},
    {8, 5, 9, 5, true},
    // Top-left and top-right corners.
    {1, 1, 0, 0, true}, {1, 1, 4, 4, true}, {1, 1, 5, 4, false}, {8, 1, 5, 0, true}, {8, 1, 4, 0, false},
};

TEST(MarkerCornersThreshold, WindowExtentFollowsThePosition)
{
    for (const WindowCase& c : kWindowCases) {
        Plane in(10, 10, 100);
        in.at(c.plantY, c.plantX) = 0;  // darkens the mean of every window it lies in
        const Plane out = kx::adaptiveThreshold(in);
        EXPECT_EQ(out.at(c.probeY, c.probeX), c.inside ? 255 : 0)
            << "probe " << c.probeX << "," << c.probeY << " plant " << c.plantX << "," << c.plantY;
    }
}

// The radius is 0.3 x the shorter side, truncated: 33 x 40 gives 9.9, so 9,
// and the middle window of (16, 20) reaches columns 8 .. 25 and rows 12 .. 29.
TEST(MarkerCornersThreshold, RadiusIsTruncatedFromThreeTenthsOfTheShorterSide)
{
    const WindowCase cases[] = {
        {16, 20, 25, 20, true}, {16, 20, 26, 20, false}, {16, 20, 16, 29, true}, {16, 20, 16, 30, false},
        {16, 20, 8, 20, true},  {16, 20, 7, 20, false},
    };
    for (const WindowCase& c : cases) {
        Plane in(33, 40, 100);
        in.at(c.plantY, c.plantX) = 0;
        EXPECT_EQ(kx::adaptiveThreshold(in).at(c.probeY, c.probeX), c.inside ? 255 : 0)
            << "plant " << c.plantX << "," << c.plantY;
    }
}

TEST(MarkerCornersThreshold, AbsoluteLimits)
{
    // Against a mean of 0 (everything else black): 70 counts as light, 69 not;
    // 141 is light against any mean, 140 only above it.
    struct Case {
        uint8_t value, others, expected;
    };
    for (const Case& c : {Case{70, 0, 255}, Case{69, 0, 0}, Case{141, 250, 255}, Case{140, 250, 0},
                          Case{140, 100, 255}, Case{100, 100, 0}}) {
        Plane in(10, 10, c.others);
        in.at(5, 5) = c.value;
        EXPECT_EQ(kx::adaptiveThreshold(in).at(5, 5), c.expected) << int(c.value) << " among " << int(c.others);
    }
}

// Below 4 pixels across the radius is 0 and the window would hold no pixel:
// the pixel is then compared with itself, so only the absolute limit counts.
TEST(MarkerCornersThreshold, EmptyWindowComparesThePixelWithItself)
{
    Plane in(3, 5);
    const uint8_t values[15] = {100, 150, 69, 141, 140, 255, 0, 90, 200, 70, 71, 139, 142, 10, 255};
    std::memcpy(in.pixels.data(), values, sizeof(values));
    const Plane out = kx::adaptiveThreshold(in);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(out.pixels[i], values[i] > 140 ? 255 : 0) << i;
    const Plane one = kx::adaptiveThreshold(Plane(1, 1, 120));
    EXPECT_EQ(one.pixels[0], 0);
}

// Sums over a large picture pass 2^31; the means must stay right.
TEST(MarkerCornersThreshold, LargePictureSumsDoNotOverflow)
{
    Plane in(3000, 3000, 255);
    for (int y = 0; y < 3000; ++y)
        in.at(y, 2999) = 100;       // light but below its mean: dark
    in.at(2999, 0) = 100;
    for (int x = 0; x < 3000; ++x)
        in.at(0, x) = 80;           // the top row: its windows reach 900 rows down
    in.at(1500, 1500) = 139;        // deep inside: mean near 255
    const Plane out = kx::adaptiveThreshold(in);
    EXPECT_EQ(out.at(1500, 2999), 0);
    EXPECT_EQ(out.at(2999, 0), 0);
    EXPECT_EQ(out.at(0, 1500), 0);
    EXPECT_EQ(out.at(1500, 1500), 0);
    EXPECT_EQ(out.at(1500, 1499), 255);
}

// ---------------------------------------------------------------------------
// Border removal, labels, largest region, boundary.

TEST(MarkerCornersRegions, BorderRegionsBecomeLight)
{
    Plane p = drawn({
        "##.......",
        ".#..###..",
        ".#..#.#..",
        ".##.###.#",
        "........#",
    });
    kx::removeBorderRegions(p);
    EXPECT_EQ(rowsOf(p), (std::vector<std::string>{
                             ".........",
                             "....###..",
                             "....#.#..",
                             "....###..",
                             ".........",
                         }));
}

// A staircase from the bottom-left border climbing to the right takes one
// more pass for every step (the forward scan walks right, the backward scan
// up); after 20 passes the rest of a longer staircase stays dark.
Plane staircase(int steps, int margin = 0)
{
    const int W = 2 * steps + 3 + 2 * margin, H = 2 * steps + 3 + 2 * margin;
    Plane p(W, H, 255);
    int x = margin, y = H - 2 - margin;
    p.at(y, x) = 0;
    for (int s = 0; s < steps; ++s) {
        p.at(y, ++x) = 0;  // right
        p.at(y, ++x) = 0;
        p.at(--y, x) = 0;  // up
        p.at(--y, x) = 0;
    }
    return p;
}

TEST(MarkerCornersRegions, BorderRemovalStopsAfterTwentyPasses)
{
    auto darkLeft = [](const Plane& p) { return std::count(p.pixels.begin(), p.pixels.end(), 0); };
    Plane reached = staircase(20);
    kx::removeBorderRegions(reached);
    EXPECT_EQ(darkLeft(reached), 0);
    Plane cut = staircase(21);
    kx::removeBorderRegions(cut);
    EXPECT_EQ(darkLeft(cut), 4);  // the last step
}

// The same staircase off the border, labelled from its top end (the smallest
// label) down: one more iteration per step, at most 19.
TEST(MarkerCornersRegions, LabellingStopsAfterNineteenIterations)
{
    auto distinctLabels = [](int steps) {
        std::vector<int32_t> labels = kx::labelDarkRegions(staircase(steps, 2));
        labels.erase(std::remove(labels.begin(), labels.end(), 0), labels.end());
        std::sort(labels.begin(), labels.end());
        return std::unique(labels.begin(), labels.end()) - labels.begin();
    };
    EXPECT_EQ(distinctLabels(19), 1);
    EXPECT_EQ(distinctLabels(20), 2);
}

// The backward pass stops at row and column 2. A hook: column 1 from row 2
// down to row 10, row 10 across to column 5 and column 5 up to row 1.
// Label 1 is (1,5), label 2 (2,1). The forward pass of the first iteration
// gives column 1 label 2 and takes 1 down column 5; the backward pass takes
// 1 left along row 10 to column 2. The next forward pass moves it on to
// (10,1), but the backward pass then changes nothing it visits, so the
// iterations stop and the rest of column 1 keeps label 2.
TEST(MarkerCornersRegions, TheBackwardPassLeavesRowAndColumnOne)
{
    Plane hook(8, 12, 255);
    for (int y = 2; y <= 10; ++y)
        hook.at(y, 1) = 0;
    for (int x = 1; x <= 5; ++x)
        hook.at(10, x) = 0;
    for (int y = 1; y <= 10; ++y)
        hook.at(y, 5) = 0;
    const std::vector<int32_t> labels = kx::labelDarkRegions(hook);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x) {
            int32_t expected = hook.at(y, x) == 0 ? 1 : 0;
            if (x == 1 && y >= 2 && y <= 9)
                expected = 2;
            EXPECT_EQ(labels[static_cast<size_t>(y) * 8 + x], expected) << x << "," << y;
        }
    // A picture of three rows is not merged at all (H - 2 < 2): each dark
    // pixel keeps its own label.
    Plane row(5, 3, 255);
    for (int x = 1; x <= 3; ++x)
        row.at(1, x) = 0;
    EXPECT_EQ(kx::labelDarkRegions(row), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0}));
}

TEST(MarkerCornersRegions, LabelsMergeToTheSmallestAndTheLargestWins)
{
    const Plane p = drawn({
        "..........",
        ".#..#..##.",
        ".#..#..##.",
        ".####.....",
        "......###.",
        "..........",
    });
    const std::vector<int32_t> labels = kx::labelDarkRegions(p);
    auto label = [&](int y, int x) { return labels[static_cast<size_t>(y) * p.width + x]; };
    // Row order: (1,1) = 1, (1,4) = 2, (1,7) = 3, (1,8) = 4; the U joins 1 and 2.
    EXPECT_EQ(label(1, 1), 1);
    EXPECT_EQ(label(1, 4), 1);
    EXPECT_EQ(label(3, 4), 1);
    EXPECT_EQ(label(2, 8), 3);
    EXPECT_EQ(label(4, 6), label(4, 8));
    EXPECT_EQ(label(0, 0), 0);
    EXPECT_EQ(rowsOf(kx::largestRegion(labels, p.width, p.height)), (std::vector<std::string>{
                                                                           "..........",
                                                                           ".#..#.....",
                                                                           ".#..#.....",
                                                                           ".####.....",
                                                                           "..........",
                                                                           "..........",
                                                                       }));
    // Two regions of four pixels: the first label wins.
    const Plane tie = drawn({
        ".......",
        ".##..#.",
        ".##..#.",
        ".....#.",
        ".....#.",
        ".......",
    });
    EXPECT_EQ(kx::largestRegion(kx::labelDarkRegions(tie), 7, 6).at(1, 1), 0);
    EXPECT_EQ(kx::largestRegion(kx::labelDarkRegions(tie), 7, 6).at(1, 5), 255);
    // No dark pixel: no label, and the region is everything.
    const Plane none(5, 5, 255);
    const Plane all = kx::largestRegion(kx::labelDarkRegions(none), 5, 5);
    EXPECT_EQ(std::count(all.pixels.begin(), all.pixels.end(), 0), 25);
    EXPECT_TRUE(kx::boundaryPoints(all).empty());
}

TEST(MarkerCornersRegions, BoundaryIsTheRegionsOuterRingInRowOrder)
{
    const Plane p = drawn({
        "#.......",
        ".####...",
        ".####...",
        ".####...",
        "........",
    });
    const std::vector<ContourPoint> points = kx::boundaryPoints(p);
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2},
                                                       {4, 2}, {1, 3}, {2, 3}, {3, 3}, {4, 3}};
    ASSERT_EQ(points.size(), expected.size());  // the border pixel (0, 0) is never a point
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].x, expected[i].first) << i;
        EXPECT_EQ(points[i].y, expected[i].second) << i;
    }
}

// The eight neighbours count: around a light pixel in a dark picture the
// four diagonal pixels, whose four neighbours are all dark, are boundary
// points too.
TEST(MarkerCornersRegions, ADiagonalLightNeighbourMakesABoundaryPoint)
{
    Plane p(7, 7, 0);
    p.at(3, 3) = 255;
    const std::vector<ContourPoint> points = kx::boundaryPoints(p);
    const std::vector<std::pair<int, int>> expected = {{2, 2}, {3, 2}, {4, 2}, {2, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}};
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].x, expected[i].first) << i;
        EXPECT_EQ(points[i].y, expected[i].second) << i;
    }
}

// ---------------------------------------------------------------------------
// Line fits and triangle corners.

TEST(MarkerCornersFit, LeastSquaresByHand)
{
    // n 4, sums x 6, y 5, xy 12, xx 14: slope 18 / 20, intercept -2 / 20.
    const kx::FittedLine line = kx::fitLine({{0, 0}, {1, 1}, {2, 1}, {3, 3}});
    ASSERT_TRUE(line.valid);
    EXPECT_FLOAT_EQ(line.slope, 0.9f);
    EXPECT_FLOAT_EQ(line.intercept, -0.1f);
    EXPECT_FALSE(kx::fitLine({{4, 0}, {4, 7}, {4, 3}}).valid);  // one column: no slope
    EXPECT_FALSE(kx::fitLine({{4, 0}}).valid);
    EXPECT_FALSE(kx::fitLine({}).valid);
}

TEST(MarkerCornersFit, TooFewOrCollinearPointsGiveNoCorners)
{
    const std::vector<std::vector<ContourPoint>> cases = {
        {}, {{3, 3}}, {{3, 3}, {9, 4}}, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}, {{2, 2}, {3, 3}, {4, 4}, {6, 6}},
        {{5, 5}, {5, 5}, {5, 5}}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Triangle t = kx::triangleCorners(cases[i]);
        for (const Corner& c : t)
            EXPECT_TRUE(notFound(c)) << "case " << i << ": " << c.x << "," << c.y;
    }
}

// Three points (0,0), (10,0), (0,10): P1 (10,0), P2 (0,10), P3 (0,0), P4
// (10,0), P5 (0,10). Line 1 through P5 P4 holds (10,0) and (0,10): y = -x + 10;
// line 2 through P3 P5 holds only column 0: no fit; line 3 through P4 P3:
// y = 0. Only lines 1 and 3 cross: (10, 0).
TEST(MarkerCornersFit, AVerticalEdgeLosesOnlyItsOwnCorners)
{
    const Triangle t = kx::triangleCorners({{0, 0}, {10, 0}, {0, 10}});
    EXPECT_TRUE(notFound(t[0]));
    EXPECT_TRUE(notFound(t[1]));
    EXPECT_FLOAT_EQ(t[2].x, 10.0f);
    EXPECT_FLOAT_EQ(t[2].y, 0.0f);
}

// The triangle (0,0), (20,0), (0,20) with one more point above its base:
// the same corner points as above, and the point joins the base's fit only
// when it lies less than 3 pixels from it. Base y = 2/3 through (0,0),
// (20,0), (10,2) meets y = -x + 20 at (19.333, 0.667).
TEST(MarkerCornersFit, EdgeBandIsNarrowerThanThreePixels)
{
    const Triangle inside = kx::triangleCorners({{0, 0}, {20, 0}, {10, 2}, {0, 20}});
    EXPECT_NEAR(inside[2].x, 20.0f - 2.0f / 3, 1e-5f);
    EXPECT_NEAR(inside[2].y, 2.0f / 3, 1e-5f);
    const Triangle outside = kx::triangleCorners({{0, 0}, {20, 0}, {10, 3}, {0, 20}});
    EXPECT_FLOAT_EQ(outside[2].x, 20.0f);
    EXPECT_FLOAT_EQ(outside[2].y, 0.0f);
    EXPECT_TRUE(notFound(inside[0]) && notFound(outside[1]));
}

// Points exactly on the three edges of the triangle A (10,10), B (130,70),
// C (40,100) (slopes 1/2, -1/3 and 3), in row order. P1 is B (farthest from
// A, the first point), P2 A, P3 C, P4 B, P5 A: the edges are AB, CA and BC and
// the corners come as A, C, B. Points of the neighbouring edges that lie
// within the band of an edge near a corner pull its fit by a fraction of a
// pixel.
TEST(MarkerCornersFit, CornersOfAnExactTriangle)
{
    std::vector<ContourPoint> edges;
    for (int k = 0; k < 60; ++k)
        edges.push_back({10 + 2 * k, 10 + k});
    for (int k = 0; k < 30; ++k)
        edges.push_back({130 - 3 * k, 70 + k});
    for (int k = 0; k < 30; ++k)
        edges.push_back({40 - k, 100 - 3 * k});
    std::sort(edges.begin(), edges.end(),
              [](const ContourPoint& a, const ContourPoint& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    const Triangle t = kx::triangleCorners(edges);
    const float expected[3][2] = {{10, 10}, {40, 100}, {130, 70}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(t[i].x, expected[i][0], 0.4f) << i;
        EXPECT_NEAR(t[i].y, expected[i][1], 0.4f) << i;
    }
}

// ---------------------------------------------------------------------------
// One window, drawn by hand.

/* Fraction of pixel (x, y) inside triangle t, on a 16 x 16 grid of samples. */
float coverage(const float (&t)[3][2], int x, int y)
{
    int inside = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            const float px = x - 0.5f + (i + 0.5f) / 16, py = y - 0.5f + (j + 0.5f) / 16;
            bool pos = false, neg = false;
            for (int e = 0; e < 3; ++e) {
                const float* a = t[e];
                const float* b = t[(e + 1) % 3];
                const float c = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
                pos |= c > 0;
                neg |= c < 0;
            }
            inside += !(pos && neg);
        }
    return inside / 256.0f;
}

/* A light window (200) with a dark triangle (20) holding a light hole. */
Plane markerWindow(int W, int H, const float (&outer)[3][2], const float (&inner)[3][2])
{
    Plane p(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float dark = coverage(outer, x, y) - coverage(inner, x, y);
            p.at(y, x) = static_cast<uint8_t>(std::lround(200.0f - 180.0f * dark));
        }
    return p;
}

/* Distance of each found corner to its own true corner (the nearest one not
 * taken yet); a corner not found counts as infinitely far. */
std::vector<float> cornerErrors(const Triangle& found, const float (&truth)[3][2])
{
    std::vector<float> errors;
    bool used[3] = {false, false, false};
    for (const Corner& c : found) {
        int best = -1;
        float bestDistance = 1e30f;
        for (int i = 0; i < 3; ++i) {
            const float d = std::hypot(c.x - truth[i][0], c.y - truth[i][1]);
            if (!used[i] && d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        if (notFound(c) || best < 0) {
            errors.push_back(1e30f);
            continue;
        }
        used[best] = true;
        errors.push_back(bestDistance);
    }
    return errors;
}

void expectCorners(const Triangle& found, const float (&truth)[3][2], float tolerance, const std::string& what)
{
    const std::vector<float> errors = cornerErrors(found, truth);
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LT(errors[i], tolerance) << what << " corner " << i << ": " << found[i].x << "," << found[i].y;
}

// The corners come from the region's own 8-connected border ring, which lies
// about a pixel inside the drawn edges (and the hole's ring inside the
// hole's): a corner of 60 degrees moves inwards by about twice that, the
// hole's the most, as the threshold also grows the dark marker into it.
constexpr float kOuterTolerance = 2.0f;
constexpr float kInnerTolerance = 3.0f;

/* Every found corner lies nearer the triangle's centroid than the drawn one. */
void expectInwards(const Triangle& found, const float (&truth)[3][2], const std::string& what)
{
    const float gx = (truth[0][0] + truth[1][0] + truth[2][0]) / 3, gy = (truth[0][1] + truth[1][1] + truth[2][1]) / 3;
    for (const Corner& c : found) {
        float nearest = 1e30f, radius = 0;
        for (const auto& t : truth) {
            const float d = std::hypot(c.x - t[0], c.y - t[1]);
            if (d < nearest) {
                nearest = d;
                radius = std::hypot(t[0] - gx, t[1] - gy);
            }
        }
        EXPECT_LT(std::hypot(c.x - gx, c.y - gy), radius) << what << ": " << c.x << "," << c.y;
    }
}

/* The triangle of `t` scaled by `f` about its centroid. */
void scaled(const float (&t)[3][2], float f, float (&out)[3][2])
{
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k)
            out[i][k] = (t[0][k] + t[1][k] + t[2][k]) / 3 * (1 - f) + t[i][k] * f;
}

TEST(MarkerCornersWindow, HandDrawnMarkerWithHole)
{
    const float outer[3][2] = {{22.3f, 141.6f}, {178.2f, 118.1f}, {83.7f, 18.4f}};
    float inner[3][2];
    scaled(outer, 0.5f, inner);
    const kx::WindowTriangles found = kx::detectInWindow(markerWindow(200, 160, outer, inner));
    expectCorners(found.outer, outer, kOuterTolerance, "outer");
    expectCorners(found.inner, inner, kInnerTolerance, "inner");
    expectInwards(found.outer, outer, "outer");
    expectInwards(found.inner, inner, "inner");
}

// A bigger dark area that touches the window's edge never becomes the marker.
TEST(MarkerCornersWindow, DarkAreaOnTheBorderIsNotTheMarker)
{
    const float outer[3][2] = {{100.4f, 140.2f}, {190.5f, 122.7f}, {138.8f, 28.1f}};
    float inner[3][2];
    scaled(outer, 0.5f, inner);
    Plane p = markerWindow(200, 160, outer, inner);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 80; ++x)
            p.at(y, x) = 15;
    const kx::WindowTriangles found = kx::detectInWindow(p);
    expectCorners(found.outer, outer, kOuterTolerance, "outer");
    expectCorners(found.inner, inner, kInnerTolerance, "inner");
}

TEST(MarkerCornersWindow, NoDarkRegionGivesNoCorners)
{
    for (const Plane& p : {Plane(40, 30, 200), Plane(40, 30, 0), Plane(1, 1, 0), Plane(3, 2, 0)}) {
        const kx::WindowTriangles found = kx::detectInWindow(p);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(notFound(found.outer[i])) << p.width << "x" << p.height;
            EXPECT_TRUE(notFound(found.inner[i])) << p.width << "x" << p.height;
        }
    }
}

// ---------------------------------------------------------------------------
// Canvas geometry.

// The search windows by camera type, first and last row, then first and
// last column; a type outside 0..3 has none.
TEST(MarkerCornersCanvas, SearchWindowsByCameraType)
{
    const int expected[4][2][4] = {
        {{277, 356, 32, 137}, {284, 365, 578, 687}},
        {{249, 348, 61, 155}, {242, 344, 563, 659}},
        {{63, 141, 75, 121}, {173, 288, 640, 683}},
        {{211, 322, 56, 102}, {42, 114, 586, 642}},
    };
    for (int type = 0; type < 4; ++type) {
        kx::ImageWindow windows[2];
        ASSERT_TRUE(kx::searchWindowsOf(type, windows));
        for (int w = 0; w < 2; ++w) {
            const int got[4] = {windows[w].row0, windows[w].row1, windows[w].col0, windows[w].col1};
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(got[k], expected[type][w][k]) << type << " " << w << " " << k;
        }
    }
    kx::ImageWindow windows[2];
    EXPECT_FALSE(kx::searchWindowsOf(4, windows));
    EXPECT_FALSE(kx::searchWindowsOf(-1, windows));
}

// The canvas is the camera undistorted at mu (mv) pixels per unit tangent:
// exactly the single view with the lens flag at scale mu / f (mv / f) centred
// on the canvas centre, so the view's table names the same camera points.
TEST(MarkerCornersCanvas, WindowPointsAreTheLensViewsTable)
{
    const KxCameraParam cam = kxtest::realisticCamera();
    kx::ImageWindow windows[2];
    ASSERT_TRUE(kx::searchWindowsOf(1, windows));
    const kx::CanvasWindow box = kx::canvasWindowOf(cam, windows[0]);
    ASSERT_GT(box.width(), 10);
    ASSERT_GT(box.height(), 10);
    KxCameraParam viewCamera = cam;
    KxSingleviewParam view{};
    view.flags = VIEW_FLAG_LENS;
    view.scaleX = cam.mu / cam.f;
    view.scaleY = cam.mv / cam.f;
    view.width = box.width();
    view.height = box.height();
    view.centerX = kx::kCanvasCenterX - static_cast<float>(box.x0);
    view.centerY = kx::kCanvasCenterY - static_cast<float>(box.y0);
    view.camera = &viewCamera;
    std::vector<std::vector<float>> table(view.height, std::vector<float>(2 * view.width));
    std::vector<float*> rows;
    for (auto& r : table)
        rows.push_back(r.data());
    kxGetviewModeLUT(cam.ssize_width, cam.ssize_height, rows.data(), &view);
    int compared = 0;
    for (int r = 0; r < view.height; r += 3)
        for (int c = 0; c < view.width; c += 3) {
            if (table[r][2 * c] < 0)
                continue;
            const Corner p = kx::cameraPointOf(cam, box, {static_cast<float>(c), static_cast<float>(r)});
            ASSERT_NEAR(p.x, table[r][2 * c], 0.01f) << c << "," << r;
            ASSERT_NEAR(p.y, table[r][2 * c + 1], 0.01f) << c << "," << r;
            ++compared;
        }
    EXPECT_GT(compared, 100);
}

// A window corner at the principal point looks along the axis: the canvas
// centre, not a division by zero.
TEST(MarkerCornersCanvas, PrincipalPointMapsToTheCanvasCentre)
{
    KxCameraParam cam = kxtest::realisticCamera();
    cam.cx = 32.0f;
    cam.cy = 277.0f;
    kx::ImageWindow windows[2];
    ASSERT_TRUE(kx::searchWindowsOf(0, windows));
    const kx::CanvasWindow box = kx::canvasWindowOf(cam, windows[0]);
    EXPECT_EQ(box.x0, 1500);
    EXPECT_EQ(box.y0, 900);
    EXPECT_GT(box.x1, 1500);
    EXPECT_GT(box.y1, 900);
    // Rays beyond 90 degrees and a record without scale stay on the canvas.
    cam.mu = 0.0f;
    const kx::CanvasWindow clamped = kx::canvasWindowOf(cam, windows[1]);
    EXPECT_GE(clamped.x0, 0);
    EXPECT_LE(clamped.x1, 2999);
    EXPECT_GE(clamped.y0, 0);
    EXPECT_LE(clamped.y1, 1799);
}

// The canvas centre looks along the axis and samples the principal point
// itself, which makes the sampling rules visible: a point on the grey
// picture's last column or row is outside (both neighbours must lie inside),
// and a sample halfway between 100 and 101 rounds to 101.
TEST(MarkerCornersCanvas, SamplingAtThePrincipalPoint)
{
    Plane grey(10, 10, 200);
    grey.at(5, 4) = 100;
    grey.at(5, 5) = 101;
    const kx::CanvasWindow centre{1499, 899, 1501, 901};   // (1, 1) is the canvas centre
    struct Case {
        float cx, cy;
        int expected;
    } cases[] = {{9.0f, 3.0f, 0}, {3.0f, 9.0f, 0}, {8.0f, 3.0f, 200}, {3.0f, 8.0f, 200}, {4.5f, 5.0f, 101}};
    for (const Case& c : cases) {
        KxCameraParam cam{};
        cam.mu = cam.mv = 100.0f;
        cam.cx = c.cx;
        cam.cy = c.cy;
        EXPECT_EQ(kx::reprojectWindow(grey, cam, centre).at(1, 1), c.expected) << c.cx << "," << c.cy;
    }
}

// ---------------------------------------------------------------------------
// The exported detector.

TEST(DetectCorner, InvalidTypeFindsNothingAndStillCountsTwelve)
{
    KxCameraParam cam = kxtest::realisticCamera();
    std::vector<uint8_t> image(static_cast<size_t>(cam.ssize_width) * cam.ssize_height * 3, 30);
    for (int i = 0; i < KX_MAX_POINTS; ++i)
        for (int k = 0; k < 2; ++k)
            cam.imagePoints[i][k] = cam.worldPoints[i][k] = 7.0f;
    testing::internal::CaptureStdout();
    kxDetectCorner(image.data(), &cam, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid mode\n");
    EXPECT_EQ(cam.pointCount, 12);
    for (int i = 0; i < KX_MAX_POINTS; ++i) {
        const float expected = i < 12 ? -1.0f : 0.0f;
        EXPECT_EQ(cam.imagePoints[i][0], expected) << i;
        EXPECT_EQ(cam.imagePoints[i][1], expected) << i;
        EXPECT_EQ(cam.worldPoints[i][0], 0.0f) << i;
        EXPECT_EQ(cam.worldPoints[i][1], 0.0f) << i;
    }
    testing::internal::CaptureStdout();
    kxDetectCorner(image.data(), &cam, -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid mode\n");
}

TEST(DetectCorner, PlainPictureFindsNothing)
{
    for (uint8_t grey : {uint8_t(0), uint8_t(200)}) {
        KxCameraParam cam = kxtest::realisticCamera();
        std::vector<uint8_t> image(static_cast<size_t>(cam.ssize_width) * cam.ssize_height * 3, grey);
        testing::internal::CaptureStdout();
        kxDetectCorner(image.data(), &cam, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(cam.pointCount, 12);
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(notFound({cam.imagePoints[i][0], cam.imagePoints[i][1]})) << int(grey) << " point " << i;
    }
}

TEST(DetectCorner, MissingPictureOrRecordChangesNothing)
{
    KxCameraParam cam = kxtest::realisticCamera();
    cam.pointCount = 5;
    kxDetectCorner(nullptr, &cam, 0);
    EXPECT_EQ(cam.pointCount, 5);
    const uint8_t pixel[3] = {0, 0, 0};
    kxDetectCorner(pixel, nullptr, 0);
}

// Views of the rig's cameras turned, scaled and shifted so that the two
// markers sit in the two search windows of each camera type. Such a view is
// itself a fisheye picture: the rig camera's lens at the view's scale,
// looking from the view's centre, so the detector reads it with the rig
// record at that scale and centre.
constexpr int kViewWidth = 720;
constexpr int kViewHeight = 480;

struct MarkerView {
    double truth[2][2][3][2];    // [marker][outer, hole][corner][x, y] in the rig picture
    KxCameraParam rigRecord;
    KxSingleviewParam view;      // of rigRecord, the markers in the windows
    std::vector<uint8_t> picture;
    KxCameraParam record;        // the view read as a fisheye picture
};

class DetectCornerOnRig : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        kxrig::Options options;
        options.markerHole = {true, true, true, true};
        rig_ = new kxrig::Rig(kxrig::makeRig(options));
    }
    static void TearDownTestSuite()
    {
        delete rig_;
        rig_ = nullptr;
    }

    static void makeView(int type, MarkerView& v)
    {
        kxrig::Camera& rigCamera = rig_->cameras[type];
        kx::ImageWindow windows[2];
        ASSERT_TRUE(kx::searchWindowsOf(type, windows));

        // True outer and hole corners of the two markers in the rig picture.
        auto& truth = v.truth;
        for (int h = 0; h < 2; ++h) {
            const auto& w = rig_->markerCorners[rigCamera.markers[h]];
            const double gx = (w[0][0] + w[1][0] + w[2][0]) / 3, gy = (w[0][1] + w[1][1] + w[2][1]) / 3;
            for (int c = 0; c < 3; ++c) {
                truth[h][0][c][0] = rigCamera.corners[h][c][0];
                truth[h][0][c][1] = rigCamera.corners[h][c][1];
                ASSERT_TRUE(kxrig::projectGround(rigCamera, gx + 0.5 * (w[c][0] - gx), gy + 0.5 * (w[c][1] - gy),
                                                 &truth[h][1][c][0], &truth[h][1][c][1]));
            }
        }
        // The similarity taking each marker's centre to its window's centre.
        std::complex<double> m[2], wc[2];
        for (int h = 0; h < 2; ++h) {
            m[h] = {(truth[h][0][0][0] + truth[h][0][1][0] + truth[h][0][2][0]) / 3,
                    (truth[h][0][0][1] + truth[h][0][1][1] + truth[h][0][2][1]) / 3};
            wc[h] = {(windows[h].col0 + windows[h].col1) / 2.0, (windows[h].row0 + windows[h].row1) / 2.0};
        }
        const std::complex<double> a = (wc[1] - wc[0]) / (m[1] - m[0]);
        const std::complex<double> principal(rigCamera.param.cx, rigCamera.param.cy);
        const std::complex<double> centre = wc[0] - a * (m[0] - principal);

        v.rigRecord = rigCamera.param;
        KxSingleviewParam& view = v.view;
        view = {};
        view.flags = VIEW_FLAG_BILINEAR;
        view.scaleX = view.scaleY = static_cast<float>(std::abs(a));
        view.rotation = static_cast<float>(std::arg(a) * 180.0 / 3.14159265358979323846);
        view.width = kViewWidth;
        view.height = kViewHeight;
        view.centerX = static_cast<float>(centre.real());
        view.centerY = static_cast<float>(centre.imag());
        view.camera = &v.rigRecord;
        KxHandle* h = kxSingleviewCreate(0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(kxSingleviewInit(h, &view), 0);
        std::vector<uint8_t>& picture = v.picture;
        picture.assign(static_cast<size_t>(kViewWidth) * kViewHeight * 3, 0);
        ASSERT_EQ(kxSingleviewApply(h, rigCamera.image.data(), picture.data()), 0);
        kxSingleviewRelease(&h);
        // The rig's ground is dark grey (about 75), hardly above the detector's
        // lower limit of 70, and its holes are ground: exposed brighter, ground
        // and holes read as the light sheet real markers are printed on.
        for (uint8_t& byte : picture)
            byte = static_cast<uint8_t>(std::min(255, byte * 5 / 2));

        KxCameraParam& record = v.record;
        record = rigCamera.param;
        record.mu *= view.scaleX;
        record.mv *= view.scaleY;
        record.cx = view.centerX;
        record.cy = view.centerY;
        record.ssize_width = kViewWidth;
        record.ssize_height = kViewHeight;
    }

    static kxrig::Rig* rig_;
};
kxrig::Rig* DetectCornerOnRig::rig_ = nullptr;

TEST_P(DetectCornerOnRig, CornersMatchTheTruthThroughTheView)
{
    const int type = GetParam();
    MarkerView v;
    ASSERT_NO_FATAL_FAILURE(makeView(type, v));
    const auto& truth = v.truth;
    const KxSingleviewParam& view = v.view;
    KxCameraParam& record = v.record;
    const std::vector<uint8_t>& picture = v.picture;
    kxDetectCorner(picture.data(), &record, type);
    ASSERT_EQ(record.pointCount, 12);

    std::vector<float> errors[2];  // outer, inner
    for (int hw = 0; hw < 2; ++hw)
        for (int ring = 0; ring < 2; ++ring) {
            float expected[3][2];
            Triangle found;
            for (int c = 0; c < 3; ++c) {
                const float p[2] = {static_cast<float>(truth[hw][ring][c][0]),
                                    static_cast<float>(truth[hw][ring][c][1])};
                kxGetViewModePoint(p, expected[c], &view);
                const int slot = 6 * ring + 3 * hw + c;
                found[c] = {record.imagePoints[slot][0], record.imagePoints[slot][1]};
            }
            for (float e : cornerErrors(found, expected))
                errors[ring].push_back(e);
        }
    for (int ring = 0; ring < 2; ++ring) {
        const float worst = *std::max_element(errors[ring].begin(), errors[ring].end());
        float mean = 0;
        for (float e : errors[ring])
            mean += e / errors[ring].size();
        std::printf("type %d %s corners: mean %.2f px, worst %.2f px\n", type, ring ? "inner" : "outer", mean, worst);
        // The windows lie 60 to 80 degrees off the axis, where the canvas
        // stretches a picture pixel over up to ten canvas pixels: the thin
        // tips of the holes lose a few pixels to the blur of the edges.
        EXPECT_LT(worst, ring ? 4.5f : 2.0f) << (ring ? "inner" : "outer");
        EXPECT_LT(mean, ring ? 2.5f : 1.0f) << (ring ? "inner" : "outer");
    }
}

// The points the detector stores (in the order of its output), computed
// stage by stage from the grey of the whole picture.
void cornersByStages(const MarkerView& v, int type, float (&points)[12][2])
{
    const KxCameraParam& cam = v.record;
    const Plane grey = kx::greyOf(v.picture.data(), cam.ssize_width, cam.ssize_height);
    kx::ImageWindow windows[2];
    ASSERT_TRUE(kx::searchWindowsOf(type, windows));
    for (int w = 0; w < 2; ++w) {
        const kx::CanvasWindow canvas = kx::canvasWindowOf(cam, windows[w]);
        const kx::WindowTriangles found = kx::detectInWindow(kx::reprojectWindow(grey, cam, canvas));
        for (int c = 0; c < 3; ++c) {
            const Corner outer = kx::cameraPointOf(cam, canvas, found.outer[c]);
            const Corner inner = kx::cameraPointOf(cam, canvas, found.inner[c]);
            points[3 * w + c][0] = outer.x;
            points[3 * w + c][1] = outer.y;
            points[6 + 3 * w + c][0] = inner.x;
            points[6 + 3 * w + c][1] = inner.y;
        }
    }
}

// A picture of the size a record claims in reserved address space, of which
// only the first rows are memory: touching any other row faults.
class ClaimedPicture {
public:
    ClaimedPicture(int width, int height, int rowsInMemory)
        : rowBytes_(3 * size_t(width)), bytes_(rowBytes_ * size_t(height))
    {
        void* base = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            return;
        base_ = static_cast<uint8_t*>(base);
        if (mprotect(base_, rowBytes_ * size_t(rowsInMemory), PROT_READ | PROT_WRITE) != 0) {
            munmap(base_, bytes_);
            base_ = nullptr;
        }
    }
    ~ClaimedPicture()
    {
        if (base_ != nullptr)
            munmap(base_, bytes_);
    }
    ClaimedPicture(const ClaimedPicture&) = delete;
    ClaimedPicture& operator=(const ClaimedPicture&) = delete;
    uint8_t* row(int y) const { return base_ + rowBytes_ * size_t(y); }
    bool mapped() const { return base_ != nullptr; }

private:
    size_t rowBytes_, bytes_;
    uint8_t* base_ = nullptr;
};

// The detector reads the picture only where it samples its two windows, so
// the size the record claims costs nothing: it finds exactly what the stages
// find on the grey of the whole picture, also when the record claims a far
// larger picture of which only the rows it samples exist. Before, the grey
// of the whole claimed picture was made first (4 GiB for 65536 x 65536) from
// every claimed byte.
TEST_P(DetectCornerOnRig, ReadsOnlyWhatItsWindowsSample)
{
    const int type = GetParam();
    MarkerView v;
    ASSERT_NO_FATAL_FAILURE(makeView(type, v));
    // The windows of types 0 and 1 sample down to row 550 or so: the view
    // gets black rows below it that far, the same bytes in every record.
    const int rows = 600;
    const size_t rowBytes = 3 * size_t(kViewWidth);
    v.picture.resize(rowBytes * rows, 0);
    v.record.ssize_height = rows;
    float expected[12][2];
    ASSERT_NO_FATAL_FAILURE(cornersByStages(v, type, expected));
    EXPECT_NE(expected[0][0], -1.0f);
    KxCameraParam record = v.record;
    kxDetectCorner(v.picture.data(), &record, type);
    EXPECT_EQ(std::memcmp(record.imagePoints, expected, sizeof expected), 0);

    for (const int height : {2048, 65536}) {
        const int width = 65536;
        ClaimedPicture claimed(width, height, rows);
        ASSERT_TRUE(claimed.mapped()) << height;
        for (int y = 0; y < rows; ++y)
            std::memcpy(claimed.row(y), v.picture.data() + rowBytes * size_t(y), rowBytes);
        KxCameraParam large = v.record;
        large.ssize_width = width;
        large.ssize_height = height;
        kxDetectCorner(claimed.row(0), &large, type);
        EXPECT_EQ(large.pointCount, 12);
        EXPECT_EQ(std::memcmp(large.imagePoints, expected, sizeof expected), 0) << width << " x " << height;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, DetectCornerOnRig, ::testing::Values(0, 1, 2, 3));

}  // namespace
