#include "region_triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "kx_internal.h"
#include "kxmarker.h"
#include "reference_camera.h"
#include "synth_rig.h"
#include "triangle_lines.h"

namespace {

TEST(ValidateTriangle, SidesAndImageBounds)
{
    struct Case {
        const char* name;
        float c[3][2];
        int expect;
    } cases[] = {
        {"40 30 10", {{100, 100}, {140, 100}, {110, 100}}, 1},  // b + c = 40 and 4 c = 40: valid
        {"50 38 12", {{100, 100}, {150, 100}, {112, 100}}, 0},  // 4 c = 48 < 50
        {"right 40 30", {{100, 100}, {140, 100}, {100, 70}}, 1},
        {"side 9", {{100, 100}, {109, 100}, {100, 109}}, 0},
        {"x at 0", {{0, 100}, {40, 100}, {0, 130}}, 0},
        {"x at W - 1", {{159, 100}, {120, 100}, {159, 130}}, 0},
        {"y at H - 1", {{100, 119}, {140, 119}, {100, 90}}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::ValidateTriangle(c.c, 160, 120), c.expect) << c.name;
}

TEST(OrderTriangle, CameraRulesAndAngles)
{
    // Camera 0, left of the image centre: of the two lowest corners the one
    // with the larger x comes first.
    float c[3][2] = {{100, 500}, {120, 440}, {140, 500}};
    kx::OrderTriangle(c, 1280, 0);
    EXPECT_EQ(c[0][0], 140.0f);
    EXPECT_EQ(c[0][1], 500.0f);
    // Camera 2: no x rule; equal y keep their sorted order.
    float s[3][2] = {{100, 500}, {120, 440}, {140, 500}};
    kx::OrderTriangle(s, 1280, 2);
    EXPECT_EQ(s[0][0], 100.0f);
    // The other two by their angle about the centroid from corner 0.
    EXPECT_EQ(s[1][0], 120.0f);
    EXPECT_EQ(s[2][0], 140.0f);
}

// Two corners at the same place: no slot stays undefined.
TEST(OrderTriangle, DegenerateTriangleFillsEverySlot)
{
    float c[3][2] = {{50, 50}, {50, 50}, {80, 60}};
    kx::OrderTriangle(c, 640, 2);
    int at50 = 0, at80 = 0;
    for (auto& p : c) {
        at50 += p[0] == 50.0f && p[1] == 50.0f;
        at80 += p[0] == 80.0f && p[1] == 60.0f;
    }
    EXPECT_EQ(at50, 2);
    EXPECT_EQ(at80, 1);
}

TEST(FitPrincipalAxis, DiagonalAndShapelessSpreads)
{
    const float diagonal[4] = {10.0f, 70.0f, 70.0f, 10.0f};
    kx::KxLine2D l{};
    kx::FitPrincipalAxis(diagonal, 2, &l);
    EXPECT_NEAR(std::fabs(l.dirX), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(l.dirX * l.dirY, -0.5, 1e-12);
    EXPECT_EQ(l.pointX, 40.0);
    const float square[8] = {0, 0, 2, 0, 2, 2, 0, 2};
    kx::FitPrincipalAxis(square, 4, &l);
    EXPECT_EQ(l.dirX, 1.0);
    EXPECT_EQ(l.dirY, 0.0);
}

TEST(CentroidAngle, FourDirections)
{
    EXPECT_EQ(kx::CentroidAngle(10, 10, 5, 10), 0.0);
    EXPECT_EQ(kx::CentroidAngle(10, 10, 10, 15), 90.0);
    EXPECT_EQ(kx::CentroidAngle(10, 10, 15, 10), 180.0);
    EXPECT_EQ(kx::CentroidAngle(10, 10, 10, 5), 270.0);
    EXPECT_NEAR(kx::CentroidAngle(10, 10, 5, 15), 45.0, 1e-9);
}

/* A window whose histogram has peaks at the given grey values: each one
 * made of the values v - 1 and v, which the held slope finds at v (a single
 * bin v shows as a peak at v + 1). */
std::vector<uint8_t> peakWindow(int w, int h, std::initializer_list<int> values)
{
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    size_t i = 0;
    const size_t share = img.size() / values.size();
    for (int v : values)
        for (size_t k = 0; k < share; ++k)
            img[i++] = static_cast<uint8_t>(v - static_cast<int>(k % 2));
    while (i < img.size())
        img[i++] = static_cast<uint8_t>(*values.begin());
    return img;
}

TEST(TriangleStartThreshold, PeaksOfTheHistogram)
{
    const std::vector<uint8_t> one = peakWindow(100, 100, {200});
    EXPECT_EQ(kx::TriangleStartThreshold(one.data(), 100, 100), 100);
    const std::vector<uint8_t> two = peakWindow(100, 100, {200, 100});
    EXPECT_EQ(kx::TriangleStartThreshold(two.data(), 100, 100), 150);
    const std::vector<uint8_t> none(100 * 100, 0);  // bin 0 never contributes
    EXPECT_EQ(kx::TriangleStartThreshold(none.data(), 100, 100), 0);
}

/* A window of w x h whose histogram holds `count` pixels at each listed
 * value and 0 elsewhere (bin 0 never feeds the smoothed histogram). */
struct Bins {
    int value, count;
};
std::vector<uint8_t> binsWindow(int w, int h, std::initializer_list<Bins> bins)
{
    std::vector<uint8_t> img(static_cast<size_t>(w) * h, 0);
    size_t i = 0;
    for (const Bins& b : bins)
        for (int k = 0; k < b.count; ++k)
            img.at(i++) = static_cast<uint8_t>(b.value);
    return img;
}

// The fixed numbers of the start threshold. A block of N pixels at v - 1
// and N at v shows as one peak at v (m = 2N/3, 2N/3, N/3 around it).
TEST(TriangleStartThreshold, RulesAtTheirBounds)
{
    struct Case {
        const char* why;
        int w, h;
        std::initializer_list<Bins> bins;
        int expect;
    } cases[] = {
        {"one peak at 201: 201 / 2 truncates", 100, 60, {{200, 3000}, {201, 3000}}, 100},
        {"peaks 201 and 100: 301 / 2 truncates", 100, 60, {{200, 1500}, {201, 1500}, {99, 1500}, {100, 1500}}, 150},
        // Peaks 240, 180, 121; bright level P = 239 (600 pixels >= 239
        // exceed 100 * 100 / 18 = 555); A = 240, the search stops at 180 <
        // P, e = 2, B = 121: 240 - 119 / 2 = 181.
        {"three peaks, A - B odd", 100, 60,
         {{239, 300}, {240, 300}, {179, 1000}, {180, 1000}, {120, 1000}, {121, 1000}}, 181},
        // Peaks 241 (a block of 150 shows one higher), 180, 120; P = 180
        // (600 pixels >= 180): 180 < P is false, so A = 180 and e = 2:
        // 180 - 60 / 2 = 150.
        {"a peak equal to P does not stop the search", 100, 60,
         {{239, 150}, {240, 150}, {179, 300}, {180, 300}, {119, 1000}, {120, 1000}}, 150},
        // Peaks 200, 150, 100; 600 pixels at 255 make P = 255: the search
        // stops at once, A = 200, e = 1; B among 150 and 100 by raw count,
        // 500 each: the later, 100, wins: 200 - 50 = 150.
        {"equal counts: the later peak is B", 100, 60,
         {{255, 600}, {199, 300}, {200, 300}, {149, 500}, {150, 500}, {99, 500}, {100, 500}}, 150},
        // A 60 x 200 window: the bright level needs more than 60 * 60 / 18 =
        // 200 pixels (the width squared, not the pixel count): 300 at 255
        // make P = 255; B = 150 (600 > 500): 200 - 25 = 175.
        {"bright level from the width squared", 60, 200,
         {{255, 300}, {199, 300}, {200, 300}, {149, 600}, {150, 600}, {99, 500}, {100, 500}}, 175},
        // Exactly 200 at 255 do not exceed 200: P = 200, A = 200, e = 2,
        // B = 100: 150.
        {"bright level must be exceeded", 60, 200,
         {{255, 200}, {199, 300}, {200, 300}, {149, 600}, {150, 600}, {99, 500}, {100, 500}}, 150},
        {"a peak at 3 counts: 3 / 2", 100, 60, {{2, 3000}, {3, 3000}}, 1},
        {"a peak at 2 does not: no peak", 100, 60, {{1, 3000}, {2, 3000}}, 0},
        // A 300 x 40 window: peaks below 64 need a local mass of 300 * 300 /
        // 100 = 900 (the width squared). Peak 63 with mass 500 is dropped
        // (200 / 2); 64 is never dropped ((200 + 64) / 2); 63 with mass
        // exactly 900 stays ((200 + 63) / 2).
        {"peak 63, mass 500: dropped", 300, 40, {{62, 300}, {63, 300}, {199, 3000}, {200, 3000}}, 100},
        {"peak 64, mass 500: kept", 300, 40, {{63, 300}, {64, 300}, {199, 3000}, {200, 3000}}, 132},
        {"peak 63, mass 900: kept", 300, 40, {{62, 540}, {63, 540}, {199, 3000}, {200, 3000}}, 131},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> img = binsWindow(c.w, c.h, c.bins);
        EXPECT_EQ(kx::TriangleStartThreshold(img.data(), c.w, c.h), c.expect) << c.why;
    }
}

/* A 100 x 100 picture, `back` everywhere, holding triangles of the level
 * `dark`, each with a rectangular hole of the level `hole`. Right triangles
 * with legs along the box: kind 0 has its right angle at the bottom left,
 * kind 1 at the top right. */
struct HoledTriangle {
    int x0, y0, size;      // box from (x0, y0), legs of `size`
    int kind;
    int hx0, hy0, hx1, hy1;  // hole, inclusive
};
constexpr int kPicture = 100;

std::vector<uint8_t> trianglePicture(std::initializer_list<HoledTriangle> tris, uint8_t back, uint8_t dark,
                                     uint8_t hole)
{
    std::vector<uint8_t> img(kPicture * kPicture, back);
    for (const HoledTriangle& t : tris)
        for (int y = t.y0; y <= t.y0 + t.size; ++y)
            for (int x = t.x0; x <= t.x0 + t.size; ++x) {
                const int u = x - t.x0, v = y - t.y0;
                const bool inside = t.kind == 0 ? u <= v : u >= v;
                if (!inside)
                    continue;
                const bool inHole = t.hx0 <= x && x <= t.hx1 && t.hy0 <= y && y <= t.hy1;
                img[static_cast<size_t>(y) * kPicture + x] = inHole ? hole : dark;
            }
    return img;
}

/* The window at the image centre of an equidistant camera, 1280 x 720. */
struct CentreWindow {
    KxCameraParam cam = kxtest::equidistantCamera();
    kx::KxTriangleRegionContext context{1280, 720, nullptr, nullptr, &cam, {0, 0}};
    static constexpr float offX = 590.0f, offY = 310.0f;
};

// A candidate needs a hole more than 0.3 of its box each way that keeps 3
// pixels from every edge of the box, and a box below 0.8 of the window. The
// box of a triangle of legs 60 from (20, 20) is 60 x 60: holes need spans
// above 18; margins: ix >= 3, iy >= 3, 60 - iw - ix >= 3, 60 - ih - iy >= 3.
TEST(FindTriangleCandidate, HoleAndBoxBounds)
{
    struct Case {
        const char* why;
        HoledTriangle t;
        int expect;
        int dropX = -1, dropY = -1;  // a pixel of the triangle left out
    } cases[] = {
        {"left margin 3", {20, 20, 60, 0, 23, 50, 43, 76}, 1},
        {"left margin 2", {20, 20, 60, 0, 22, 50, 42, 76}, 0},
        {"bottom margin 3 (hole span 26 from row 30)", {20, 20, 60, 0, 23, 51, 43, 77}, 1},
        {"bottom margin 2", {20, 20, 60, 0, 23, 52, 43, 78}, 0},
        {"top margin 3", {20, 20, 60, 1, 57, 23, 77, 49}, 1},
        {"top margin 2", {20, 20, 60, 1, 57, 22, 77, 48}, 0},
        {"right margin 3", {20, 20, 60, 1, 56, 23, 77, 49}, 1},
        {"right margin 2", {20, 20, 60, 1, 56, 23, 78, 49}, 0},
        {"hole 19 wide", {20, 20, 60, 0, 23, 50, 42, 76}, 1},
        {"hole 18 wide", {20, 20, 60, 0, 23, 50, 41, 76}, 0},
        {"hole 19 high", {20, 20, 60, 0, 23, 57, 43, 76}, 1},
        {"hole 18 high", {20, 20, 60, 0, 23, 58, 43, 76}, 0},
        {"box 79 of 100", {10, 10, 79, 0, 14, 50, 44, 84}, 1},
        {"box 80 of 100", {10, 10, 80, 0, 14, 50, 44, 84}, 0},
        // Without its apex pixel (10, 10) the box is 80 wide and 79 high;
        // without the far end of its base (90, 90), 79 wide and 80 high.
        {"box 80 wide, 79 high", {10, 10, 80, 0, 14, 50, 44, 84}, 0, 10, 10},
        {"box 79 wide, 80 high", {10, 10, 80, 0, 14, 50, 44, 84}, 0, 90, 90},
    };
    CentreWindow win;
    for (const Case& c : cases) {
        std::vector<uint8_t> binary = trianglePicture({c.t}, 0, 255, 0);
        if (c.dropX >= 0)
            binary[static_cast<size_t>(c.dropY) * kPicture + c.dropX] = 0;
        float out[3][2] = {};
        EXPECT_EQ(kx::FindTriangleCandidate(&win.context, binary.data(), kPicture, kPicture, out, win.offX, win.offY),
                  c.expect)
            << c.why;
    }
}

// Of two candidates whose grown boxes are equal, the first in label order
// (raster order of their first pixels) is the one examined. Both boxes are
// 40 x 40 and grow to 60 x 60: the first from x = y = 0 (clipped at the
// window's left and top), the second from 40 to the window's edge.
TEST(FindTriangleCandidate, EqualGrownBoxesKeepTheFirst)
{
    CentreWindow win;
    const std::vector<uint8_t> binary =
        trianglePicture({{5, 5, 40, 0, 8, 25, 22, 42}, {50, 50, 40, 0, 53, 70, 67, 87}}, 0, 255, 0);
    float out[3][2] = {};
    ASSERT_EQ(kx::FindTriangleCandidate(&win.context, binary.data(), kPicture, kPicture, out, win.offX, win.offY), 1);
    for (const auto& p : out) {
        EXPECT_LT(p[0], win.offX + 50.0f);
        EXPECT_LT(p[1], win.offY + 50.0f);
    }
}

// The sweep of the window: t0, t0 + 5, ... up to 220, then t0 - 5, ... down
// to 30, a pixel being foreground when strictly darker than t. The triangle
// (level `dark`, hole and background `back`) shows only at t with dark < t <=
// back; a darker background joins the border and is removed. A bright band
// along the top edge (removed whenever it is foreground) gives a second
// histogram peak, its level chosen so that t0 is a multiple of 5.
TEST(SearchTriangleMarker, ThresholdSweep)
{
    struct Case {
        const char* why;
        uint8_t back, dark;
        int found;
    } cases[] = {
        {"shows at 220 only, the last rising threshold", 220, 219, 1},
        {"shows at 30 only, the last threshold", 30, 29, 1},
        {"shows at 25 only, below the last threshold", 25, 24, 0},
    };
    CentreWindow win;
    for (const Case& c : cases) {
        std::vector<uint8_t> window = trianglePicture({{20, 20, 60, 0, 23, 50, 43, 76}}, c.back, c.dark, c.back);
        int t0 = -1;
        for (int band = 150; band < 200 && t0 % 5 != 0; ++band) {
            std::fill(window.begin(), window.begin() + 10 * kPicture, static_cast<uint8_t>(band));
            t0 = kx::TriangleStartThreshold(window.data(), kPicture, kPicture);
        }
        ASSERT_EQ(t0 % 5, 0) << c.why;
        ASSERT_GT(t0, 30) << c.why;
        float out[3][2] = {};
        EXPECT_EQ(kx::SearchTriangleMarker(&win.context, window.data(), kPicture, kPicture, out, 0, win.offX, win.offY),
                  c.found)
            << c.why << ": t0 " << t0;
    }
}

TEST(LabelBlobs, HalfOpenCountAndBoxes)
{
    // 40 pixels: 7 rows of 5 and a last row of 5; the half-open box leaves
    // the last row and column out: 7 * 4 = 28 < 40, removed.
    std::vector<uint8_t> img(20 * 20, 0);
    for (int y = 2; y < 10; ++y)
        for (int x = 3; x < 8; ++x)
            img[static_cast<size_t>(y) * 20 + x] = 255;
    kx::KxBlobLabels b = kx::LabelBlobs(img.data(), 20, 20, 40);
    EXPECT_EQ(b.count, 0);
    b = kx::LabelBlobs(img.data(), 20, 20, 28);
    ASSERT_EQ(b.count, 1);
    EXPECT_EQ(b.boxes[0].x, 3);
    EXPECT_EQ(b.boxes[0].y, 2);
    EXPECT_EQ(b.boxes[0].width, 4);
    EXPECT_EQ(b.boxes[0].height, 7);
    kx::KeepBlobsAbove(b, 4, 0);
    EXPECT_EQ(b.count, 0);
}

// 255 separate blobs cannot be told apart with 8-bit labels: no blobs.
TEST(LabelBlobs, GivesUpBeyond254Labels)
{
    std::vector<uint8_t> img(64 * 64, 0);
    int placed = 0;
    for (int y = 0; y < 64 && placed < 255; y += 2)
        for (int x = 0; x < 64 && placed < 255; x += 2, ++placed)
            img[static_cast<size_t>(y) * 64 + x] = 255;
    EXPECT_EQ(kx::LabelBlobs(img.data(), 64, 64, 1).count, 0);
}

TEST(TraceOuterBoundary, SquareAndLonePixel)
{
    std::vector<uint8_t> mask(8 * 8, 0);
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x)
            mask[static_cast<size_t>(y) * 8 + x] = 255;
    const std::vector<float> pts = kx::TraceOuterBoundary(mask.data(), 8, 8);
    EXPECT_EQ(pts.size() / 2, 8u);  // the ring of a 3 x 3 square
    std::vector<uint8_t> lone(8 * 8, 0);
    lone[3 * 8 + 5] = 255;
    const std::vector<float> one = kx::TraceOuterBoundary(lone.data(), 8, 8);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0], 5.0f);
    EXPECT_EQ(one[1], 3.0f);
}

// Every loop of the fitting ends: coincident or too few points give no
// triangle.
TEST(FitTriangleLines, DegenerateOutlinesEnd)
{
    std::vector<float> same(200, 3.0f);
    float corners[3][2] = {};
    int pair[2];
    EXPECT_FALSE(kx::DrawDistinctPair(same.data(), 100, pair));
    EXPECT_FALSE(kx::FitTriangleLines(same.data(), 100, corners));
    const float single[2] = {1.0f, 2.0f};
    EXPECT_FALSE(kx::FitTriangleLines(single, 1, corners));
    // A straight outline: one side only.
    std::vector<float> line;
    for (int i = 0; i < 60; ++i) {
        line.push_back(static_cast<float>(i));
        line.push_back(2.0f * static_cast<float>(i));
    }
    EXPECT_FALSE(kx::FitTriangleLines(line.data(), 60, corners));
}

/* The outline of a triangle, one point a unit apart along its sides. */
std::vector<float> triangleOutline(const float c[3][2])
{
    std::vector<float> pts;
    for (int s = 0; s < 3; ++s) {
        const float* a = c[s];
        const float* b = c[(s + 1) % 3];
        const int steps = static_cast<int>(std::hypot(b[0] - a[0], b[1] - a[1]));
        for (int i = 0; i < steps; ++i) {
            pts.push_back(a[0] + (b[0] - a[0]) * static_cast<float>(i) / static_cast<float>(steps));
            pts.push_back(a[1] + (b[1] - a[1]) * static_cast<float>(i) / static_cast<float>(steps));
        }
    }
    return pts;
}

// The sides come from the runtime's per-thread generator: a fresh thread
// draws the same sequence and finds the same corners.
TEST(FitTriangleLines, SameCornersOnAFreshThread)
{
    const float truth[3][2] = {{20, 20}, {120, 30}, {60, 110}};
    const std::vector<float> pts = triangleOutline(truth);
    float a[3][2] = {}, b[3][2] = {};
    bool okA = false, okB = false;
    std::thread([&] { okA = kx::FitTriangleLines(pts.data(), static_cast<int>(pts.size() / 2), a); }).join();
    std::thread([&] { okB = kx::FitTriangleLines(pts.data(), static_cast<int>(pts.size() / 2), b); }).join();
    ASSERT_TRUE(okA && okB);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i][0], b[i][0]);
        EXPECT_EQ(a[i][1], b[i][1]);
        double nearest = 1e9;
        for (const auto& t : truth)
            nearest = std::min<double>(nearest, std::hypot(a[i][0] - t[0], a[i][1] - t[1]));
        EXPECT_LT(nearest, 1.0);
    }
}

// Sides of 8 points, 10 apart: no line reaches 10 inliers, until 101 equal
// results have lowered the requirement to what the sides give. The third
// side runs at exactly 45 degrees: its axis is found although the spreads in
// x and y are equal.
TEST(FitTriangleLines, SparseSidesLowerTheRequiredInliers)
{
    const float truth[3][2] = {{0, 0}, {80, 0}, {0, 80}};
    std::vector<float> pts;
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 8; ++i) {
            const float u = static_cast<float>(i) / 8.0f;
            pts.push_back(truth[s][0] + u * (truth[(s + 1) % 3][0] - truth[s][0]));
            pts.push_back(truth[s][1] + u * (truth[(s + 1) % 3][1] - truth[s][1]));
        }
    float corners[3][2];
    ASSERT_TRUE(kx::FitTriangleLines(pts.data(), 24, corners));
    for (const auto& c : corners) {
        double nearest = 1e9;
        for (const auto& t : truth)
            nearest = std::min<double>(nearest, std::hypot(c[0] - t[0], c[1] - t[1]));
        EXPECT_LT(nearest, 1.0);
    }
}

kxrig::Options holedOptions(uint32_t seed, bool jitter)
{
    kxrig::Options o;
    o.markerHole = {true, true, true, true};
    o.rightTriangles = true;
    o.seed = seed;
    o.supersample = 3;
    if (jitter) {
        o.jitterDeg = 3.0;
        o.jitterMm = 50.0;
        o.noiseSigma = 2.0;
    }
    return o;
}

/* The worker's windows: the two lower image halves; the second try moves
 * them up by a quarter of the height. */
KxMarkerRegions workerWindows(int w, int h, int attempt)
{
    KxMarkerRegions r{};
    r.region[0] = {0, h / 2 - attempt * (h / 4), w / 2, h - h / 2};
    r.region[1] = {w / 2, h / 2 - attempt * (h / 4), w - w / 2, h - h / 2};
    return r;
}

// The rig's dark right triangles with light holes, found by type 0 in every
// camera with the worker's windows and its second try. The corners of the
// acute tips, thin in the image, are found least well.
TEST(RegionTriangleRig, FindsTheHoledTrianglesInEveryCamera)
{
    struct Case {
        uint32_t seed;
        bool jitter;
    } cases[] = {{1, false}, {2, true}, {3, true}, {5, true}};
    for (const Case& c : cases) {
        const kxrig::Rig rig = kxrig::makeRig(holedOptions(c.seed, c.jitter));
        KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_REGION);
        ASSERT_EQ(kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, 0), 0);
        double worst = 0.0, sum = 0.0;
        int counted = 0;
        for (int id = 0; id < kxrig::kCameras; ++id) {
            const kxrig::Camera& cam = rig.cameras[id];
            KxCameraParam p = cam.param;
            int r = -1;
            for (int attempt = 0; attempt < 2 && r != 0; ++attempt) {
                const KxMarkerRegions windows = workerWindows(kxrig::kWidth, kxrig::kHeight, attempt);
                r = kxMultiMarkerApply(h, cam.image.data(), &windows, &p, id);
            }
            EXPECT_EQ(r, 0) << "seed " << c.seed << " camera " << id;
            EXPECT_EQ(p.pointCount, 6);
            for (int i = 0; i < p.pointCount; ++i) {
                double nearest = 1e9;
                for (const auto& half : cam.corners)
                    for (const auto& t : half)
                        nearest = std::min(nearest, std::hypot(p.imagePoints[i][0] - t[0], p.imagePoints[i][1] - t[1]));
                worst = std::max(worst, nearest);
                sum += nearest;
                ++counted;
            }
        }
        std::printf("[ figures  ] seed %u%s: corner error mean %.2f px, worst %.2f px\n", c.seed,
                    c.jitter ? " jittered" : "", sum / std::max(counted, 1), worst);
        EXPECT_LT(worst, 10.0);
        EXPECT_LT(sum / std::max(counted, 1), 2.5);
        kxMultiMarkerRelease(&h);
    }
}

// Null image: -5, record untouched; windows outside the image find nothing;
// only window 1 holding a triangle: -1, pointCount 6, points 0..2 zero.
TEST(RegionTriangleRig, WindowsAndRecord)
{
    kxrig::Options o = holedOptions(1, false);
    o.render = {true, false, false, false};
    const kxrig::Rig rig = kxrig::makeRig(o);
    const kxrig::Camera& cam = rig.cameras[0];
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_REGION);
    ASSERT_EQ(kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, 0), 0);

    KxCameraParam p = cam.param;
    const KxCameraParam before = p;
    KxMarkerRegions windows = workerWindows(kxrig::kWidth, kxrig::kHeight, 0);
    EXPECT_EQ(kxMultiMarkerApply(h, nullptr, &windows, &p, 0), -5);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);

    KxMarkerRegions outside{};
    outside.region[0] = {kxrig::kWidth, 0, 100, 100};
    outside.region[1] = {-500, -500, 100, 100};
    EXPECT_EQ(kxMultiMarkerApply(h, cam.image.data(), &outside, &p, 0), -1);
    EXPECT_EQ(p.pointCount, 0);

    windows.region[0] = {0, 0, 100, 100};  // empty sky corner
    EXPECT_EQ(kxMultiMarkerApply(h, cam.image.data(), &windows, &p, 0), -1);
    EXPECT_EQ(p.pointCount, 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.imagePoints[i][0] + p.imagePoints[i][1], 0.0f);
    EXPECT_NE(p.imagePoints[3][0], 0.0f);
    kxMultiMarkerRelease(&h);
}

// A dark triangle without a light hole is no candidate; a detection on a
// fresh thread draws the same random sequence and gives the same corners.
TEST(RegionTriangleRig, HoleRequiredAndRepeatableOnFreshThreads)
{
    kxrig::Options o = holedOptions(1, false);
    o.render = {true, false, false, false};
    const kxrig::Rig holed = kxrig::makeRig(o);
    o.markerHole = {false, false, false, false};
    const kxrig::Rig solid = kxrig::makeRig(o);
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_REGION);
    ASSERT_EQ(kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, 0), 0);
    const KxMarkerRegions windows = workerWindows(kxrig::kWidth, kxrig::kHeight, 0);

    KxCameraParam p = solid.cameras[0].param;
    EXPECT_EQ(kxMultiMarkerApply(h, solid.cameras[0].image.data(), &windows, &p, 0), -1);
    EXPECT_EQ(p.pointCount, 0);

    KxCameraParam a = holed.cameras[0].param, b = holed.cameras[0].param;
    int ra = 1, rb = 1;
    std::thread([&] { ra = kxMultiMarkerApply(h, holed.cameras[0].image.data(), &windows, &a, 0); }).join();
    std::thread([&] { rb = kxMultiMarkerApply(h, holed.cameras[0].image.data(), &windows, &b, 0); }).join();
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    EXPECT_EQ(std::memcmp(a.imagePoints, b.imagePoints, sizeof a.imagePoints), 0);
    kxMultiMarkerRelease(&h);
}

// The RANSAC threshold of 2.5 in the undistorted plane's own units (a
// millimetre at focal distance) holds a whole marker: the first line takes
// every outline point and no triangle results. In image pixels across each
// line it finds the three sides.
TEST(RegionTriangleRig, LineThresholdUnits)
{
    kxrig::Options o = holedOptions(1, false);
    o.render = {true, false, false, false};
    const kxrig::Rig rig = kxrig::makeRig(o);
    const kxrig::Camera& cam = rig.cameras[0];
    // The true outline of the left-half marker: its ground edges, sampled
    // every few millimetres and projected by the rig.
    float truth[3][2];
    std::vector<float> outline;
    const auto& world = rig.markerCorners[static_cast<size_t>(cam.markers[0])];
    for (int i = 0; i < 3; ++i) {
        truth[i][0] = static_cast<float>(cam.corners[0][i][0]);
        truth[i][1] = static_cast<float>(cam.corners[0][i][1]);
        const auto& a = world[static_cast<size_t>(i)];
        const auto& b = world[static_cast<size_t>((i + 1) % 3)];
        for (int k = 0; k < 120; ++k) {
            const double u = k / 120.0;
            double x, y;
            ASSERT_TRUE(kxrig::projectGround(cam, a[0] + u * (b[0] - a[0]), a[1] + u * (b[1] - a[1]), &x, &y));
            outline.push_back(static_cast<float>(x));
            outline.push_back(static_cast<float>(y));
        }
    }
    const int n = static_cast<int>(outline.size() / 2);
    std::vector<float> ideal(outline.size());
    for (int i = 0; i < n; ++i)
        kxFeatureUndistortion(&outline[2 * static_cast<size_t>(i)], &ideal[2 * static_cast<size_t>(i)], &cam.param);
    kx::KxLine2D line{};
    EXPECT_EQ(kx::RansacLine(ideal.data(), n, &line, 2.5), static_cast<double>(n));
    float plain[3][2];
    EXPECT_FALSE(kx::FitTriangleLines(ideal.data(), n, plain));

    float corners[3][2];
    ASSERT_EQ(kx::FitTriangleCandidate(outline.data(), n, &cam.param, corners, kxrig::kWidth, kxrig::kHeight), 1);
    for (const auto& c : corners) {
        double nearest = 1e9;
        for (const auto& t : truth)
            nearest = std::min<double>(nearest, std::hypot(c[0] - t[0], c[1] - t[1]));
        EXPECT_LT(nearest, 1.5);
    }
}

}  // namespace
