#include "square_marker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kx_internal.h"
#include "kxmarker.h"
#include "reference_camera.h"
#include "synth_rig.h"

namespace {

struct PatternCase {
    const char* name;
    std::vector<std::pair<int, int>> dark;
    bool accepted;
};

// The cell rule: at least two of the four inner cells dark, rows 0 and 2 and
// the cells (4, 0), (4, 2), (4, 4) light, an edge cell of rows 1 and 3 dark
// only beside a dark inner cell; (1, 2), (3, 2), (4, 1), (4, 3) are free.
TEST(SquarePattern, CellRules)
{
    const PatternCase cases[] = {
        {"none dark", {}, false},
        {"(1,1) (3,3)", {{1, 1}, {3, 3}}, true},
        {"plus (1,0)", {{1, 1}, {3, 3}, {1, 0}}, true},
        {"(3,4) without (3,3)", {{1, 1}, {1, 3}, {3, 4}}, false},
        {"(1,4) with (1,3)", {{1, 3}, {3, 1}, {1, 4}}, true},
        {"(1,4) without (1,3)", {{1, 1}, {3, 1}, {1, 4}}, false},
        {"(1,0) without (1,1)", {{1, 3}, {3, 3}, {1, 0}}, false},
        {"(3,0) without (3,1)", {{1, 3}, {3, 3}, {3, 0}}, false},
        {"one inner only", {{1, 1}, {1, 2}, {3, 2}}, false},
        {"free cells", {{1, 1}, {3, 3}, {1, 2}, {3, 2}, {4, 1}, {4, 3}}, true},
        {"row 0", {{1, 1}, {3, 3}, {0, 2}}, false},
        {"row 2", {{1, 1}, {3, 3}, {2, 4}}, false},
        {"(4,0)", {{1, 1}, {3, 3}, {4, 0}}, false},
        {"(4,2)", {{1, 1}, {3, 3}, {4, 2}}, false},
        {"(4,4)", {{1, 1}, {3, 3}, {4, 4}}, false},
        {"(0,4)", {{1, 1}, {3, 3}, {0, 4}}, false},
        {"(2,2)", {{1, 1}, {3, 3}, {2, 2}}, false},
        {"(3,4) with (3,3), (3,1) light", {{1, 1}, {3, 3}, {3, 4}}, true},
    };
    for (const PatternCase& c : cases) {
        int cells[5][5] = {};
        for (auto [r, col] : c.dark)
            cells[r][col] = 1;
        EXPECT_EQ(kx::SquarePatternAccepted(cells), c.accepted) << c.name;
    }
}

// Four points of an axis-aligned square, given in every order, come out
// top-left, top-right, bottom-right, bottom-left.
TEST(SortQuadCorners, AnyOrderOfAnAxisAlignedSquare)
{
    const float want[4][2] = {{10, 20}, {50, 20}, {50, 60}, {10, 60}};
    int order[4] = {0, 1, 2, 3};
    do {
        float c[4][2];
        for (int i = 0; i < 4; ++i) {
            c[i][0] = want[order[i]][0];
            c[i][1] = want[order[i]][1];
        }
        kx::SortQuadCorners(c);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c[i][0], want[i][0]) << order[0] << order[1] << order[2] << order[3];
            EXPECT_EQ(c[i][1], want[i][1]);
        }
    } while (std::next_permutation(order, order + 4));
}

// The refit keeps the points nearer than 2.5 (times the scale) and fits them
// by least squares; the steep side is regressed on y.
// The tie rules of the order: equal y keep their order in the sort; of the
// upper two on equal x the first stays corner 0; of the lower two on equal x
// the later becomes corner 2.
TEST(SortQuadCorners, TiesOfTheOrder)
{
    struct Case {
        const char* why;
        float in[4][2], out[4][2];
    } cases[] = {
        {"upper two on equal x", {{5, 0}, {5, 1}, {0, 10}, {10, 10}}, {{5, 0}, {5, 1}, {10, 10}, {0, 10}}},
        {"lower two on equal x", {{0, 0}, {10, 0}, {5, 9}, {5, 10}}, {{0, 0}, {10, 0}, {5, 10}, {5, 9}}},
        // (10, 5) before (0, 5): the upper pair is (0, 0) and (10, 5).
        {"second and third on equal y", {{0, 0}, {10, 5}, {0, 5}, {10, 10}}, {{0, 0}, {10, 5}, {10, 10}, {0, 5}}},
    };
    for (const Case& c : cases) {
        float v[4][2];
        std::memcpy(v, c.in, sizeof v);
        kx::SortQuadCorners(v);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v[k][0], c.out[k][0]) << c.why << " corner " << k;
            EXPECT_EQ(v[k][1], c.out[k][1]) << c.why << " corner " << k;
        }
    }
}

TEST(RefitSideLine, NearPointsOnlyAndSteepSides)
{
    std::vector<float> pts;
    for (int i = 0; i < 20; ++i) {
        pts.push_back(static_cast<float>(i));
        pts.push_back(0.5f * static_cast<float>(i) + 3.0f);   // on y = 0.5 x + 3
    }
    pts.insert(pts.end(), {5.0f, 40.0f, 6.0f, -30.0f});       // far away: ignored
    const float initial[3] = {0.5f, -1.0f, 2.0f};              // 1 / 1.118 from the true line
    float out[3];
    ASSERT_TRUE(kx::RefitSideLine(initial, pts.data(), static_cast<int>(pts.size() / 2), 1.0f, out));
    EXPECT_NEAR(out[0], 0.5f, 1e-5);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_NEAR(out[2], 3.0f, 1e-4);
    // Scaled by 3 the true line's points are 2.68 away: none is near.
    EXPECT_FALSE(kx::RefitSideLine(initial, pts.data(), static_cast<int>(pts.size() / 2), 3.0f, out));

    // A vertical side x = 7 + 0.01 y with pixel-like scatter in x: y on x
    // would give a line far off; x on y recovers it.
    std::vector<float> steep;
    for (int i = 0; i < 40; ++i) {
        steep.push_back(7.0f + 0.01f * static_cast<float>(i) + ((i % 3) - 1) * 0.4f);
        steep.push_back(static_cast<float>(i));
    }
    const float vertical[3] = {1.0f, 0.0f, -7.0f};
    ASSERT_TRUE(kx::RefitSideLine(vertical, steep.data(), 40, 1.0f, out));
    // The line -x + m y + k = 0 through x = 7 + 0.01 y.
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_NEAR(out[1], 0.01f, 0.01f);
    EXPECT_NEAR(out[2], 7.0f, 0.3f);
}

// Identical x values of all near points (or none near) leave the least
// squares without a solution: no line.
TEST(RefitSideLine, NoSpreadNoLine)
{
    const float same[6] = {2.0f, 1.0f, 2.0f, 1.0f, 2.0f, 1.0f};
    const float flat[3] = {0.0f, 1.0f, -1.0f};
    float out[3];
    EXPECT_FALSE(kx::RefitSideLine(flat, same, 3, 1.0f, out));
    const float degenerate[3] = {0.0f, 0.0f, 0.0f};
    const float spread[6] = {0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f};
    EXPECT_FALSE(kx::RefitSideLine(degenerate, spread, 3, 1.0f, out));
}

// A blob whose contour is one straight run has parallel or identical sides:
// it is no marker, and no corner is NaN.
TEST(FindQuadCorners, StraightContourIsRejected)
{
    const KxCameraParam cam = kxtest::equidistantCamera(1.2f, 300.0f, 300.0f);
    kx::KxContourBlob blob;
    for (int i = 0; i < 150; ++i) {
        blob.points.push_back(200.0f + static_cast<float>(i));
        blob.points.push_back(300.0f);
    }
    blob.filled = blob.contourLength = 150;
    float corners[4][2] = {};
    for (kx::SideUnits units : {kx::SideUnits::Undistorted, kx::SideUnits::Mu, kx::SideUnits::Pixels}) {
        EXPECT_FALSE(kx::FindQuadCorners(blob, corners, &cam, units));
        for (auto& c : corners)
            EXPECT_TRUE(std::isfinite(c[0]) && std::isfinite(c[1]));
    }
}

std::vector<uint8_t> paddedImage(int w, int h, uint8_t value)
{
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
    // Never empty, so that a zero-sized image still has an address.
    return std::vector<uint8_t>(std::max<size_t>(stride * static_cast<size_t>(h), 4), value);
}

KxCameraParam filledRecord()
{
    KxCameraParam cam = kxtest::equidistantCamera();
    for (auto& p : cam.imagePoints)
        p[0] = p[1] = 7.0f;
    cam.pointCount = 20;
    return cam;
}

// Null input changes nothing; a camera type without regions and regions that
// do not fit the image find nothing but clear the first ten points; nothing
// reads outside the exact-size image (the sanitizer run checks the reads).
TEST(DetectMarker, BadInputAndRegionsOutsideTheImage)
{
    KxCameraParam cam = filledRecord();
    const KxCameraParam before = cam;
    std::vector<uint8_t> image = paddedImage(64, 64, 90);
    EXPECT_EQ(kxDetectMarker(64, 64, nullptr, &cam, 0), -5);
    EXPECT_EQ(kxDetectMarker(64, 64, image.data(), nullptr, 0), -5);
    EXPECT_EQ(std::memcmp(&cam, &before, sizeof cam), 0);

    struct Case {
        int w, h, camType;
    } cases[] = {
        {640, 480, 5}, {640, 480, -1},   // no layout
        {200, 480, 2}, {299, 480, 3},    // side regions 250 and 300 wide do not fit
        {640, 100, 0}, {640, 60, 1},     // nothing below row 100
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> img = paddedImage(c.w, c.h, 120);
        KxCameraParam rec = filledRecord();
        EXPECT_EQ(kxDetectMarker(c.w, c.h, img.data(), &rec, c.camType), -1) << c.w << "x" << c.h << " " << c.camType;
        EXPECT_EQ(rec.pointCount, 0);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(rec.imagePoints[i][0] + rec.imagePoints[i][1], 0.0f) << i;
        EXPECT_EQ(rec.imagePoints[10][0], 7.0f);
    }
}

/* A camera image of w x h, black, holding one 60 x 60 marker (level 200,
 * dark cells (1, 1) and (3, 3)) with its top-left at (x0, top), and a lens
 * centred on the marker so that its sides are straight. */
struct OneMarker {
    std::vector<uint8_t> image;
    KxCameraParam cam = kxtest::equidistantCamera();
    OneMarker(int w, int h, int x0, int top) : image(paddedImage(w, h, 0))
    {
        const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
        for (int y = top; y < top + 60; ++y)
            for (int x = x0; x < x0 + 60; ++x) {
                const int row = (y - top) / 12, col = (x - x0) / 12;
                const bool dark = (row == 1 && col == 1) || (row == 3 && col == 3);
                for (int k = 0; k < 3; ++k)
                    image[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3 + k] = dark ? 0 : 200;
            }
        cam.cx = static_cast<float>(x0 + 30);
        cam.cy = static_cast<float>(top + 30);
    }
};

// Smoothing turns the marker's first and last rows and columns into 137 (the
// pixels beyond into 62), so at the thresholds from 137 on the foreground
// starts one pixel inside the marker. The search removes blobs in the first 5
// and the last 4 rows and columns of its region.
// - The regions start at row 100: a marker from row 104 shows from row 105
//   (region row 5) and is found; one from row 103 reaches row 104 at every
//   threshold and is not.
// - Side cameras (1280 wide): region 1 is x 0..249 (a marker ending at column
//   246 shows to 245 and is found, ending at 247 it is not), region 2 is
//   1030..1279 (starting at 1034 it shows from 1035, found; at 1033 not),
//   region 3 is 490..789 (starting at 494 found, at 493 not).
TEST(DetectMarker, RegionBounds)
{
    struct Case {
        const char* why;
        int w, camType, x0, top;
        int pointCount;
    } cases[] = {
        {"top row 104", 640, 0, 130, 104, 4},
        {"top row 103", 640, 0, 130, 103, 0},
        {"region 1 to column 246", 1280, 2, 187, 200, 4},
        {"region 1 to column 247", 1280, 2, 188, 200, 0},
        {"region 2 from column 1034", 1280, 2, 1034, 200, 8},
        {"region 2 from column 1033", 1280, 2, 1033, 200, 0},
        {"region 3 from column 494", 1280, 3, 494, 200, 12},
        {"region 3 from column 493", 1280, 3, 493, 200, 0},
    };
    for (const Case& c : cases) {
        OneMarker m(c.w, 480, c.x0, c.top);
        EXPECT_EQ(kxDetectMarker(c.w, 480, m.image.data(), &m.cam, c.camType), -1) << c.why;
        EXPECT_EQ(m.cam.pointCount, c.pointCount) << c.why;
        if (c.pointCount > 0) {
            const int first = c.pointCount - 4;
            EXPECT_NEAR(m.cam.imagePoints[first][0], c.x0 - 0.5, 1.0) << c.why;
            EXPECT_NEAR(m.cam.imagePoints[first][1], c.top - 0.5, 1.0) << c.why;
        }
    }
}

// Markers in regions 1 and 3 of a side camera but none in region 2: the
// result stays -1 (region 3 never changes it), pointCount 12. A weak lens
// (mu 3000) keeps both markers' sides straight.
TEST(DetectMarker, ThirdRegionNeverChangesTheResult)
{
    OneMarker m(1280, 480, 100, 200);
    const OneMarker third(1280, 480, 610, 200);
    for (size_t i = 0; i < m.image.size(); ++i)
        m.image[i] = std::max(m.image[i], third.image[i]);
    m.cam = kxtest::equidistantCamera(1.2f, 3000.0f, 3000.0f);
    m.cam.cy = 230.0f;
    EXPECT_EQ(kxDetectMarker(1280, 480, m.image.data(), &m.cam, 2), -1);
    EXPECT_EQ(m.cam.pointCount, 12);
    EXPECT_NEAR(m.cam.imagePoints[0][0], 99.5, 1.0);
    EXPECT_NEAR(m.cam.imagePoints[8][0], 609.5, 1.0);
}

/* Paints columns [x0, x1) of a rig image with the ground's mean colour. */
void blankColumns(std::vector<uint8_t>& image, int x0, int x1)
{
    for (int y = 0; y < kxrig::kHeight; ++y)
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < 3; ++k)
                image[(static_cast<size_t>(y) * kxrig::kWidth + x) * 3 + k] = static_cast<uint8_t>(62 + 6 * k);
}

// pointCount follows the last region found; the points of regions without a
// marker stay 0; the third region never changes the result.
TEST(DetectMarker, PointCountFollowsTheLastRegionFound)
{
    kxrig::Options o;
    o.squareMarkers = true;
    o.squareMiddle = true;
    o.render = {true, false, true, false};
    kxrig::Rig rig = kxrig::makeRig(o);

    std::vector<uint8_t> front = rig.cameras[0].image;
    blankColumns(front, 0, 640);
    KxCameraParam cam = rig.cameras[0].param;
    EXPECT_EQ(kxDetectMarker(kxrig::kWidth, kxrig::kHeight, front.data(), &cam, 0), -1);
    EXPECT_EQ(cam.pointCount, 8);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cam.imagePoints[i][0] + cam.imagePoints[i][1], 0.0f);
    EXPECT_NEAR(cam.imagePoints[4][0], rig.cameras[0].squares[1].image[0][0], 2.0);

    std::vector<uint8_t> side = rig.cameras[2].image;
    blankColumns(side, 0, 250);
    blankColumns(side, 1030, 1280);
    cam = rig.cameras[2].param;
    EXPECT_EQ(kxDetectMarker(kxrig::kWidth, kxrig::kHeight, side.data(), &cam, 2), -1);
    EXPECT_EQ(cam.pointCount, 12);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cam.imagePoints[i][0] + cam.imagePoints[i][1], 0.0f);
    EXPECT_NEAR(cam.imagePoints[8][1], rig.cameras[2].squares[2].image[0][1], 2.0);
}

// Multi-marker type 1 is kxDetectMarker with the size from Init and camIndex
// as the layout: on a blank image it finds nothing (-1) and clears the
// points; a null image is -5 with the record untouched.
/* A 120 x 120 region near the image centre: `back` everywhere, a light
 * square of 60 x 60 (cells of 12) with its top-left at (x, y) and the dark
 * cells (1, 1) and (3, 3), and a frame of two 1-pixel rings along the
 * region's edge (outer ring `outer`, inner ring `inner`). */
struct SquareScene {
    int x = 30, y = 30;
    uint8_t back = 0, light = 200, dark = 0, outer = 0, inner = 0;
};

constexpr int kScene = 120;

/* SearchSquareMarker on the scene, with the region's start threshold. */
int searchScene(const SquareScene& s, int* t0)
{
    uint8_t** r = kx::allocRows<uint8_t>(kScene, kScene);
    for (int yy = 0; yy < kScene; ++yy)
        for (int xx = 0; xx < kScene; ++xx) {
            const int ring = std::min(std::min(xx, yy), std::min(kScene - 1 - xx, kScene - 1 - yy));
            uint8_t v = ring == 0 ? s.outer : ring == 1 ? s.inner : s.back;
            const int cx = xx - s.x, cy = yy - s.y;
            if (0 <= cx && cx < 60 && 0 <= cy && cy < 60) {
                const int row = cy / 12, col = cx / 12;
                v = (row == 1 && col == 1) || (row == 3 && col == 3) ? s.dark : s.light;
            }
            r[yy][xx] = v;
        }
    *t0 = kx::SquareOtsuThreshold(r, kScene, kScene);
    const KxCameraParam cam = kxtest::equidistantCamera();
    float corners[4][2] = {};
    // Region centre (60, 60) on the image centre (640, 360).
    const int found = kx::SearchSquareMarker(r, kScene, kScene, corners, &cam, 580.0f, 300.0f);
    kx::freeRows(r, kScene);
    return found;
}

// The blob removal of the search uses bands of 5 (top, left) and 4 (bottom,
// right): a marker whose top row is 4 is removed, one at 5 is found; its
// last row may be 115 of 120 (116 is in the bottom band); likewise columns.
TEST(SearchSquareMarker, BorderBandsOfFiveAndFour)
{
    struct Case {
        const char* why;
        int x, y;
        int found;
    } cases[] = {
        {"top row 4", 30, 4, 0},     {"top row 5", 30, 5, 1},
        {"left column 4", 4, 30, 0}, {"left column 5", 5, 30, 1},
        {"last row 116", 30, 57, 0}, {"last row 115", 30, 56, 1},
        {"last column 116", 57, 30, 0}, {"last column 115", 56, 30, 1},
    };
    for (const Case& c : cases) {
        SquareScene s;
        s.x = c.x;
        s.y = c.y;
        int t0 = -1;
        EXPECT_EQ(searchScene(s, &t0), c.found) << c.why;
        EXPECT_EQ(t0, 1) << c.why;  // two levels, 0 and 200: the first t of cost 0
    }
}

// The sweep: t0, t0 + 10, ... up to 255, then t0 - 10, t0 - 20, ... down to
// 10, a pixel being foreground when strictly brighter than t. The marker is
// seen only at the thresholds t with back <= t, dark <= t and t < light
// (a brighter background joins the frame band and is removed with the
// marker); the rings set the start threshold.
TEST(SearchSquareMarker, ThresholdSweep)
{
    struct Case {
        const char* why;
        uint8_t back, light, dark, outer, inner;
        int t0, found;
    } cases[] = {
        // Levels 100 (rings), 110, 111: the split {100} | {110, 111} costs
        // least, t0 = 100; the marker shows at 110 = t0 + 10 only.
        {"seen at t0 + 10 only", 110, 111, 110, 100, 100, 100, 1},
        // The same one level higher: seen only at 111, never tried.
        {"seen at t0 + 11 only", 111, 112, 111, 100, 100, 100, 0},
        // Levels 90, 91, 100 and 250: t0 = 100; nothing above it; falling,
        // 90 is the first threshold tried and shows the marker.
        {"seen at t0 - 10 only", 90, 91, 90, 100, 250, 100, 1},
        // Levels 80, 81, 100 and 250: t0 = 100; falling by 10, 80 is tried.
        {"seen at t0 - 20 only", 80, 81, 80, 100, 250, 100, 1},
        // Levels 10, 11, 20 and 250: t0 = 20; 10 is the last threshold tried.
        {"seen at 10, the last threshold", 10, 11, 10, 20, 250, 20, 1},
        // Levels 9, 10, 20, 250: seen only at 9, below the last threshold.
        {"seen at 9 only", 9, 10, 9, 20, 250, 20, 0},
        // Seen at 250 only (light 251): 100, 110, ... 250 reaches it.
        {"seen at 250, the last rising threshold", 250, 251, 250, 100, 100, 100, 1},
    };
    for (const Case& c : cases) {
        SquareScene s;
        s.back = c.back;
        s.light = c.light;
        s.dark = c.dark;
        s.outer = c.outer;
        s.inner = c.inner;
        int t0 = -1;
        EXPECT_EQ(searchScene(s, &t0), c.found) << c.why;
        EXPECT_EQ(t0, c.t0) << c.why;
    }
}

TEST(DetectMarker, FamilyTypeOneForwards)
{
    KxHandle* h = kxMultiMarkerCreate(MARKER_SQUARE);
    ASSERT_EQ(kxMultiMarkerInit(h, 320, 240, 0, 0), 0);
    std::vector<uint8_t> image = paddedImage(320, 240, 150);
    KxCameraParam cam = filledRecord();
    const KxCameraParam before = cam;
    EXPECT_EQ(kxMultiMarkerApply(h, nullptr, nullptr, &cam, 0), -5);
    EXPECT_EQ(std::memcmp(&cam, &before, sizeof cam), 0);
    EXPECT_EQ(kxMultiMarkerApply(h, image.data(), nullptr, &cam, 0), -1);
    EXPECT_EQ(cam.pointCount, 0);
    EXPECT_EQ(cam.imagePoints[9][1], 0.0f);
    EXPECT_EQ(kxMultiMarkerRelease(&h), 0);
}

}  // namespace
