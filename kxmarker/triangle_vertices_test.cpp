#include "camera_triangle_detector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kx::IntPoint;

/* A light grey plane with a dark filled triangle; every seventh dark pixel is
 * a little lighter: with only two grey values the threshold would equal the
 * dark value and nothing would lie below it. */
std::vector<uint8_t> greyWithTriangle(int w, int h, IntPoint a, IntPoint b, IntPoint c)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(180 - (x + 2 * y) % 4);
            const int d1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
            const int d2 = (c.x - b.x) * (y - b.y) - (c.y - b.y) * (x - b.x);
            const int d3 = (a.x - c.x) * (y - c.y) - (a.y - c.y) * (x - c.x);
            if ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0))
                p[static_cast<size_t>(y) * w + x] = (x + 3 * y) % 7 == 0 ? 40 : 30;
        }
    return p;
}

// The refined corner is the outline pixel farthest from where the marker's
// two edges leave the patch: the vertex, wherever in the patch the rough
// corner was.
TEST(RefineCorner, MovesOntoTheVertex)
{
    const int w = 120, h = 120;
    const IntPoint apex{60, 30};
    const std::vector<uint8_t> grey = greyWithTriangle(w, h, apex, {20, 100}, {100, 100});
    for (IntPoint rough : {IntPoint{60, 30}, IntPoint{61, 32}, IntPoint{59, 33}}) {
        const IntPoint r = kx::refineCorner(grey.data(), w, h, rough);
        EXPECT_NEAR(r.x, apex.x, 1) << rough.x << "," << rough.y;
        EXPECT_NEAR(r.y, apex.y, 1) << rough.x << "," << rough.y;
    }
}

TEST(RefineCorner, CornersNearTheBorderKeepTheirPlace)
{
    const int w = 120, h = 120;
    const std::vector<uint8_t> grey = greyWithTriangle(w, h, {5, 30}, {5, 100}, {80, 100});
    for (IntPoint rough : {IntPoint{5, 30}, IntPoint{12, 60}, IntPoint{60, 108}, IntPoint{108, 60}}) {
        const IntPoint r = kx::refineCorner(grey.data(), w, h, rough);
        EXPECT_EQ(r.x, rough.x);
        EXPECT_EQ(r.y, rough.y);
    }
}

TEST(RefineCorner, TwoValuedOrFlatPatchKeepsTheCorner)
{
    std::vector<uint8_t> grey(100 * 100, 90);
    for (int y = 50; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            grey[static_cast<size_t>(y) * 100 + x] = 20;  // the threshold is 20: nothing below it
    const IntPoint s = kx::refineCorner(grey.data(), 100, 100, {40, 52});
    EXPECT_EQ(s.x, 40);
    EXPECT_EQ(s.y, 52);
    grey.assign(grey.size(), 90);
    const IntPoint r = kx::refineCorner(grey.data(), 100, 100, {50, 50});
    EXPECT_EQ(r.x, 50);
    EXPECT_EQ(r.y, 50);
}

TEST(CornerAngle, AboutTheCentroid)
{
    EXPECT_FLOAT_EQ(kx::cornerAngle(100, 100, 90, 100), 0.0f);     // left
    EXPECT_FLOAT_EQ(kx::cornerAngle(100, 100, 110, 100), 180.0f);  // right
    EXPECT_FLOAT_EQ(kx::cornerAngle(100, 100, 100, 110), 90.0f);   // below
    EXPECT_FLOAT_EQ(kx::cornerAngle(100, 100, 100, 90), 270.0f);   // above
    EXPECT_NEAR(kx::cornerAngle(130, 380, 160, 400), 146.31f, 0.01f);
    EXPECT_NEAR(kx::cornerAngle(130, 380, 100, 400), 33.69f, 0.01f);
    EXPECT_FLOAT_EQ(kx::cornerAngle(100, 100, 100, 100), 0.0f);  // on the centroid
}

TEST(OrderCorners, FrontAndSideCameras)
{
    const IntPoint corners[3] = {{100, 400}, {160, 400}, {130, 340}};
    IntPoint out[3];
    // Front camera, left of the middle: the bottom corner with the larger x
    // leads; the others by their angle about the centroid.
    kx::orderCorners(corners, CAMERA_FRONT, 1280, out);
    EXPECT_EQ(out[0].x, 160);
    EXPECT_EQ(out[1].x, 100);
    EXPECT_EQ(out[2].y, 340);
    // A side camera keeps the first of the two lowest corners.
    kx::orderCorners(corners, CAMERA_LEFT, 1280, out);
    EXPECT_EQ(out[0].x, 100);
    EXPECT_EQ(out[1].y, 340);
    EXPECT_EQ(out[2].x, 160);
    // Right of the middle the bottom corner with the smaller x leads.
    const IntPoint right[3] = {{1000, 400}, {1060, 400}, {1030, 340}};
    kx::orderCorners(right, CAMERA_REAR, 1280, out);
    EXPECT_EQ(out[0].x, 1000);
    // Centroid (640, 380), at the middle itself: the smaller x leads; (670,
    // 400) at d = 146.31 - 33.69 = 112.62 goes to slot 2, (640, 340) at
    // 270 - 33.69 = 236.31 to slot 1.
    const IntPoint middle[3] = {{610, 400}, {670, 400}, {640, 340}};
    kx::orderCorners(middle, CAMERA_FRONT, 1280, out);
    const IntPoint middleOrder[3] = {{610, 400}, {640, 340}, {670, 400}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].x, middleOrder[i].x) << i;
        EXPECT_EQ(out[i].y, middleOrder[i].y) << i;
    }
    // Three corners on one row about the centroid (130, 400): (100, 400) at
    // angle 0 leads, (160, 400) at d = 180 goes to slot 1, and the centroid
    // corner itself at d = 0 writes no slot, so slot 2 keeps the list's
    // third corner.
    const IntPoint row[3] = {{100, 400}, {130, 400}, {160, 400}};
    kx::orderCorners(row, CAMERA_LEFT, 1280, out);
    const IntPoint rowOrder[3] = {{100, 400}, {160, 400}, {160, 400}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].x, rowOrder[i].x) << i;
        EXPECT_EQ(out[i].y, rowOrder[i].y) << i;
    }
}

}  // namespace
