// The record-driven triangle detector's fixed numbers, bounds and tie rules,
// each checked against values worked out by hand from small fixtures.
#include "camera_triangle_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using kx::IntPoint;

// A record whose lens is the identity: k(t) = t (mm per radian) and the
// radius-to-angle polynomial theta = r, so the mask's direction angle is the
// plain geometric angle of (x', y') and its semi-axes are angle * mu.
KxCameraParam identityLensCamera(float mu)
{
    KxCameraParam cam;
    std::memset(&cam, 0, sizeof cam);
    cam.f = 1.0f;
    cam.mu = cam.mv = mu;
    cam.cx = 64.0f;
    cam.cy = 36.0f;
    cam.k[0] = 1.0f;
    cam.d[1] = 1.0f;
    cam.validAngleH = cam.validAngleUp = cam.validAngleDown = 89.0f;
    cam.marginBottom = -40;
    return cam;
}

uint8_t maskAt(const std::vector<uint8_t>& mask, int w, int x, int y)
{
    return mask[static_cast<size_t>(y) * w + x];
}

// Planes of a w x h picture: the valid-area mask all set, the given
// smoothed plane, no markers yet.
kx::TrianglePlanes wholePlanes(int w, int h, std::vector<uint8_t> smoothed)
{
    kx::TrianglePlanes planes;
    planes.width = w;
    planes.height = h;
    planes.mask.assign(static_cast<size_t>(w) * h, 255);
    planes.smoothed = std::move(smoothed);
    planes.markers.count = 0;
    return planes;
}

// Segmentation and search as a front camera with an empty record.
int searchAsFront(kx::TrianglePlanes& planes)
{
    KxCameraParam cam;
    std::memset(&cam, 0, sizeof cam);
    return kx::segmentAndSearch(planes, &cam, CAMERA_FRONT);
}

// Above the centre row only directions within `sectorAngle` of the
// horizontal count, on either side: with a sector of 30 degrees a point 29.5
// degrees above the horizontal is in, one 31 or 45 degrees above is out.
TEST(DetectorMask, SectorAboveTheCentreRow)
{
    const int w = 128, h = 72;
    KxCameraParam cam = identityLensCamera(60.0f);  // semi-axes 93 px: the ellipse holds every probe
    cam.sectorAngle = 30.0f;
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    kx::buildValidAreaMask(&cam, w, h, 1.0f, mask.data());
    struct Case {
        int dx, dy;  // from the centre (64, 36), y downwards
        uint8_t expected;
    };
    const Case cases[] = {
        {30, -10, 255},  // right, 18.4 deg up: az 341.6 > 330
        {30, -17, 255},  // 29.5 deg up
        {30, -18, 0},    // 31.0 deg up
        {20, -20, 0},    // 45 deg up: az 315
        {15, -30, 0},    // 63.4 deg up
        {-30, -10, 255}, // left, az 198.4 < 210
        {-30, -17, 255},
        {-30, -18, 0},
        {-20, -20, 0},   // az 225
        {20, 20, 255},   // below the centre row every direction counts
        {-20, 30, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskAt(mask, w, 64 + c.dx, 36 + c.dy), c.expected) << c.dx << "," << c.dy;
}

// Where the margins are tighter than the ellipse they set the bounds, all
// inclusive: columns marginSide .. w - marginSide, rows marginTop ..
// h - marginBottom.
TEST(DetectorMask, MarginBoundsAreInclusive)
{
    const int w = 128, h = 72;
    KxCameraParam cam = identityLensCamera(200.0f);  // semi-axes 310 px: the margins decide
    cam.sectorAngle = 89.0f;
    cam.marginSide = 10;
    cam.marginTop = 5;
    cam.marginBottom = 7;
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    kx::buildValidAreaMask(&cam, w, h, 1.0f, mask.data());
    struct Case {
        int x, y;
        uint8_t expected;
    };
    const Case cases[] = {
        {9, 41, 0},   {10, 41, 255}, {13, 41, 255}, {118, 41, 255}, {119, 41, 0},  // left 10, right 118
        {94, 4, 0},   {94, 5, 255},  {94, 8, 255},                                  // top 5
        {94, 65, 255}, {94, 66, 0},                                                 // bottom 72 - 7
        {7, 41, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskAt(mask, w, c.x, c.y), c.expected) << c.x << "," << c.y;
}

// A lens polynomial that turns back, k(t) = t - t^3 / 2, gives a negative
// semi-axis at wide angles: with mu = mv = 10, 84 deg gives -1.095 px and 30
// deg 4.518 px. The top bound rounds (centre row - trunc(rUp + 0.5)) and the
// right bound truncates (centre column + trunc(rH)), and with a negative
// semi-axis that decides whether the centre row or column is reached.
TEST(DetectorMask, NegativeSemiAxisBounds)
{
    const int w = 40, h = 30;  // centre (20, 15)
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    KxCameraParam cam = identityLensCamera(10.0f);
    cam.k[1] = -0.5f;
    cam.sectorAngle = 10.0f;

    // rUp -1.095: top = 15 - trunc(-0.595) = 15, the centre row, where the
    // ellipse test only asks |x'| < rH = 4.518 (and x' != 0 for the band).
    cam.validAngleH = cam.validAngleDown = 30.0f;
    cam.validAngleUp = 84.0f;
    kx::buildValidAreaMask(&cam, w, h, 1.0f, mask.data());
    for (int x = 0; x < w; ++x) {
        const int xp = std::abs(x - 20);
        EXPECT_EQ(maskAt(mask, w, x, 15), xp >= 1 && xp <= 4 ? 255 : 0) << x;
        EXPECT_EQ(maskAt(mask, w, x, 14), 0) << x;
    }

    // rH -1.095: right = 20 + trunc(-1.095) = 19, left of left = 20 -
    // trunc(-0.595) = 20: nothing, though a band of -0.5 would let the centre
    // column (rows 16..19 below the centre, y' < rDown) through.
    cam.validAngleH = 84.0f;
    cam.validAngleUp = cam.validAngleDown = 30.0f;
    cam.centerBandHalfWidth = -0.5f;
    kx::buildValidAreaMask(&cam, w, h, 1.0f, mask.data());
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), 0);
}

// The side cameras' two search windows: every bound made even away from the
// centre band and margins (left and top up, right and bottom down), then held
// inside its half of the image.
TEST(DetectorSideWindows, EvenBoundsFromMarginsAndBand)
{
    struct Case {
        const char* name;
        int side, top, bottom;
        float band;
        kx::SideWindow left, right;  // left, top, right, bottom
    };
    const Case cases[] = {
        // m = 640 - 101 = 539 -> 538; d = 741 -> 742; e = 1259 -> 1258; n = 669 -> 668
        {"odd margins and band", 21, 33, 51, 101.7f, {22, 34, 538, 668}, {742, 34, 1258, 668}},
        {"even margins and band", 20, 32, 50, 100.0f, {20, 32, 540, 670}, {740, 32, 1260, 670}},
        // band 0: the halves meet at 640; a negative bottom margin is held at 720
        {"no margins", 0, 0, -9, 0.0f, {0, 0, 640, 720}, {640, 0, 1280, 720}},
        // m = 640 - 3 = 637 -> 636; d = 643 -> 644; n = 720 - 1 = 719 -> 718
        {"narrow band", 3, 1, 1, 3.9f, {4, 2, 636, 718}, {644, 2, 1276, 718}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxCameraParam cam;
        std::memset(&cam, 0, sizeof cam);
        cam.marginSide = c.side;
        cam.marginTop = c.top;
        cam.marginBottom = c.bottom;
        cam.centerBandHalfWidth = c.band;
        kx::SideWindow left{}, right{};
        kx::sideCameraWindows(&cam, 1280, 720, &left, &right);
        const kx::SideWindow* got[2] = {&left, &right};
        const kx::SideWindow* want[2] = {&c.left, &c.right};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(got[i]->left, want[i]->left) << i;
            EXPECT_EQ(got[i]->top, want[i]->top) << i;
            EXPECT_EQ(got[i]->right, want[i]->right) << i;
            EXPECT_EQ(got[i]->bottom, want[i]->bottom) << i;
        }
    }
}

// Front and rear cameras, left half: the lower of the two right-hand corners
// must see the tip at more than 110 degrees (down and to the left).
TEST(DetectorShapeRules, FrontRearLowerCornerToTipAbove110)
{
    struct Case {
        const char* name;
        IntPoint tri[3];
        bool expected;
    };
    const Case cases[] = {
        // U (230, 330), L (200, 400); tip at L + (-18, 60): atan2(60, -18) = 106.7 deg
        {"106.7 deg", {{230, 330}, {200, 400}, {182, 460}}, false},
        // tip at L + (-20, 55): 110.0 deg, not above
        {"110.0 deg", {{230, 330}, {200, 400}, {180, 455}}, false},
        // tip at L + (-25, 55): 114.4 deg
        {"114.4 deg", {{230, 330}, {200, 400}, {175, 455}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::frontRearTriangleTest(c.tri), c.expected) << c.name;
}

// Side cameras: each camera has its own tolerance of |LA| - |UA| and its own
// longest-side maximum per image half (left camera 36 / 100 on its left half,
// 46 / 180 on its right half; the right camera the other way round).
TEST(DetectorShapeRules, SideToleranceAndLongestSidePerCameraAndHalf)
{
    struct Case {
        const char* name;
        IntPoint tri[3];  // U, L, A
        bool left, right;  // expected for the left and the right camera
    };
    const Case cases[] = {
        // |UL| 95.1, |LA| 82.8, |UA| 44.7: difference 38.1
        {"left half, difference 38", {{205, 205}, {200, 300}, {165, 225}}, false, true},
        {"right half, difference 38", {{1075, 205}, {1080, 300}, {1115, 225}}, true, false},
        // |UL| 145.1, |LA| 96.0, |UA| 95.5
        {"left half, longest 145", {{205, 155}, {200, 300}, {140, 225}}, false, true},
        {"right half, longest 145", {{1075, 155}, {1080, 300}, {1140, 225}}, true, false},
        // |UL| 95.1 within both maxima, difference 0.5
        {"left half, both within", {{205, 205}, {200, 300}, {150, 250}}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kx::sideTriangleTest(c.tri, CAMERA_LEFT), c.left) << c.name;
        EXPECT_EQ(kx::sideTriangleTest(c.tri, CAMERA_RIGHT), c.right) << c.name;
    }
}

// Side cameras: the apex must lie more than 6 px (rounded) from the longest
// side. U (102, 170), L (100, 200): |UL| 30.07; the apex on the left of it.
TEST(DetectorShapeRules, SideApexMoreThanSixFromTheLongestSide)
{
    struct Case {
        IntPoint apex;
        bool expected;
    };
    const Case cases[] = {
        {{96, 185}, false},  // |cross| 150 / 30.07 = 4.99 -> 5
        {{95, 185}, false},  // 180 / 30.07 = 5.99 -> 6
        {{94, 185}, true},   // 210 / 30.07 = 6.98 -> 7
    };
    for (const Case& c : cases) {
        const IntPoint tri[3] = {{102, 170}, {100, 200}, c.apex};
        EXPECT_EQ(kx::sideTriangleTest(tri, CAMERA_LEFT), c.expected) << c.apex.x;
    }
}

// Side cameras: which of two equally long sides counts as the longest. The
// triangle V (200, 300), W (165, 360), X (140, 335) has |VW| = |VX| =
// sqrt(4825) = 69.46 and |WX| = 35.36. Named along VW it is the expected
// marker (U = V, L = W, the apex X up and left of it); named along VX its
// apex W lies below that side. With g = |P0 P1|, h = |P0 P2|, l = |P2 P1|:
// h = g picks P0P2, g = l and h = l pick P1P2.
// A level longest side takes P1 as its lower end for the sides P0P1 and P1P2
// and P2 for the side P0P2: of Y (200, 300), Z (240, 300), apex Q (206, 280),
// only with Y as L is U to L leftwards (180 deg, above 85).
TEST(DetectorShapeRules, SideLongestSideTies)
{
    const IntPoint V{200, 300}, W{165, 360}, X{140, 335};
    const IntPoint Y{200, 300}, Z{240, 300}, Q{206, 280};
    struct Case {
        const char* name;
        IntPoint tri[3];
        bool expected;
    };
    const Case cases[] = {
        {"h = g > l: P0P2 = VW", {V, X, W}, true},
        {"h = g > l: P0P2 = VX", {V, W, X}, false},
        {"h < g = l: P1P2 = VW", {X, V, W}, true},
        {"g <= h = l: P1P2 = WV", {X, W, V}, true},
        {"level P0P1, L = P1 = Y", {Z, Y, Q}, true},
        {"level P0P1, L = P1 = Z", {Y, Z, Q}, false},
        {"level P0P2, L = P2 = Y", {Z, Q, Y}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::sideTriangleTest(c.tri, CAMERA_LEFT), c.expected) << c.name;
}

// Side cameras, the angle rules at their bounds (vertices U, L, A; UL is the
// longest side, A lies left of it in the left half, right of it in the
// right half). Angles worked out from the coordinates.
TEST(DetectorShapeRules, SideAngleBounds)
{
    struct Case {
        const char* name;
        IntPoint tri[3];  // U, L, A
        bool expected;
    };
    const Case cases[] = {
        // 360 - angle(L to A) = 74.8, above 70; apex angle 149.4
        {"left half, A 74.8 deg up from L", {{248, 218}, {200, 300}, {213, 252}}, true},
        // apex angles 77.2 and 162.0 within [75, 170]
        {"left half, apex angle 77.2", {{205, 205}, {200, 300}, {143, 249}}, true},
        {"left half, apex angle 162.0", {{205, 205}, {200, 300}, {195, 252}}, true},
        // |UL| 25.0, above 20; apex angle 77.8
        {"left half, short side 25", {{201, 275}, {200, 300}, {185, 287}}, true},
        // right half: apex angles 77.5 and 146.2 within [75, 150]
        {"right half, apex angle 77.5", {{1050, 215}, {1080, 300}, {1118, 239}}, true},
        {"right half, apex angle 146.2", {{1075, 205}, {1080, 300}, {1092, 253}}, true},
        // 360 - angle(L to A) = 125.3, below 130; apex angle 132.8
        {"right half, A 125.3 deg from L", {{1018, 252}, {1100, 300}, {1071, 259}}, true},
        // angle(L to U) = 186.0, above 180; apex angle 81.4
        {"right half, U 6 deg above L's row", {{1005, 290}, {1100, 300}, {1060, 240}}, true},
        // |UL| 25.0, above 20; apex angle 97.3
        {"right half, short side 25", {{1079, 275}, {1080, 300}, {1090, 284}}, true},
        // The 125.3 deg case moved to start at column 640: still the right-half
        // rules (the left-half ones want angle(U to L) above 85, here 30.3)
        {"right half from column 640", {{640, 252}, {722, 300}, {693, 259}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::sideTriangleTest(c.tri, CAMERA_LEFT), c.expected) << c.name;
}

// A light plane (200) with a dark quadrant (30) to the right of and below
// (vx, vy). The dark has sparse isolated pixels of 31: the patch threshold is
// then 31, so the 30s are the marker and the 31s holes that the majority
// cleanup fills.
std::vector<uint8_t> darkQuadrant(int w, int h, int vx, int vy)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h, 200);
    for (int y = vy; y < h; ++y)
        for (int x = vx; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = (x % 4 == 0 && y % 4 == 0 && x > vx && y > vy) ? 31 : 30;
    return p;
}

// The refined corner of a clean dark quadrant is the light pixel just above its
// vertex. In patch coordinates (vertex at (13, 13)) the outline of the region
// around the marker runs up column 12, cuts the corner diagonally to (13, 12)
// and runs along row 12; it meets the border at (12, 24) and (24, 12), and
// (13, 12) and (12, 13) are equally far from both, (13, 12) coming first in
// raster order. A corner refines when its patch,
// (x - 13 .. x + 12, y - 13 .. y + 12), lies inside the image; otherwise it
// keeps its place.
TEST(DetectorRefinement, QuadrantVertexAndPatchBorders)
{
    const int w = 120, h = 100;
    struct Case {
        const char* name;
        int vx, vy;        // vertex of the quadrant
        IntPoint rough;    // corner handed to the refinement
        IntPoint expected;
    };
    const Case cases[] = {
        {"interior", 60, 50, {60, 50}, {60, 49}},
        {"interior, rough corner off the vertex", 60, 50, {62, 51}, {60, 49}},
        {"patch touching the left border", 13, 50, {13, 50}, {13, 49}},
        {"patch touching the top border", 60, 13, {60, 13}, {60, 12}},
        {"patch touching the right border", 107, 50, {107, 50}, {107, 49}},
        {"patch touching the bottom border", 60, 87, {60, 87}, {60, 86}},
        {"patch past the left border", 12, 50, {12, 50}, {12, 50}},
        {"patch past the top border", 60, 12, {60, 12}, {60, 12}},
        {"patch past the right border", 108, 50, {108, 50}, {108, 50}},
        {"patch past the bottom border", 60, 88, {60, 88}, {60, 88}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> grey = darkQuadrant(w, h, c.vx, c.vy);
        const IntPoint r = kx::refineCorner(grey.data(), w, h, c.rough);
        EXPECT_EQ(r.x, c.expected.x) << c.name;
        EXPECT_EQ(r.y, c.expected.y) << c.name;
    }
}

// The majority cleanup clears a dark pixel with at most one dark neighbour
// (3 x 3 sum below 765); the pixels are cleaned in raster order, in place, so
// of a dark pair the first goes with one neighbour and the second then with
// none. A dark speck at the patch centre, (60, 50), with the quadrant's
// vertex 4 pixels down and right: cleared, the quadrant is the marker nearest
// the centre and its vertex refines as in the quadrant case. A speck whose
// first pixel has two dark neighbours stays, is the marker, and the outline
// around it meets no patch border, so the corner keeps its place.
TEST(DetectorRefinement, IsolatedSpecksAreCleared)
{
    const int w = 120, h = 100;
    struct Case {
        const char* name;
        std::vector<IntPoint> speck;  // offsets from (60, 50)
        IntPoint expected;
    };
    const Case cases[] = {
        {"one pixel", {{0, 0}}, {64, 53}},
        {"two side by side", {{0, 0}, {1, 0}}, {64, 53}},
        {"two stacked", {{0, 0}, {0, 1}}, {64, 53}},
        {"three in an L", {{0, 0}, {1, 0}, {0, 1}}, {60, 50}},
        {"2 x 2", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {60, 50}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> grey = darkQuadrant(w, h, 64, 54);
        for (const IntPoint& p : c.speck)
            grey[static_cast<size_t>(50 + p.y) * w + 60 + p.x] = 30;
        const IntPoint r = kx::refineCorner(grey.data(), w, h, {60, 50});
        EXPECT_EQ(r.x, c.expected.x) << c.name;
        EXPECT_EQ(r.y, c.expected.y) << c.name;
    }
}

// Of the light regions around the marker the largest is kept, the first in
// raster order on ties. A dark stripe two columns wide (image columns 59 and
// 60, patch columns 12 and 13 for the corner (60, 50)) splits the patch into
// two light regions of 12 columns each. The left one is kept: its outline
// runs down patch column 11 and meets the crossing rows at (11, 1) and
// (11, 24); every outline pixel between them is 23 from the two together,
// and the first, (11, 1), becomes the corner: (60 - 13 + 11, 50 - 13 + 1).
TEST(DetectorRefinement, EqualRegionsFirstInRasterOrder)
{
    const int w = 120, h = 100;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 200);
    for (int y = 0; y < h; ++y)
        grey[static_cast<size_t>(y) * w + 59] = grey[static_cast<size_t>(y) * w + 60] = 30;
    grey[static_cast<size_t>(37) * w + 47] = 31;  // a third grey value, on the light side: the threshold is 31
    const IntPoint r = kx::refineCorner(grey.data(), w, h, {60, 50});
    EXPECT_EQ(r.x, 58);
    EXPECT_EQ(r.y, 38);
}

// The marker blob is looked for anywhere in the patch, up to its corners. A
// dark quadrant up and left of image (48, 38) shows in the patch of the
// corner (60, 50) as its 2 x 2 top-left corner, 17 from the centre. Around
// it the light region's outline, less the cleared border, cuts the corner
// diagonally from (2, 1) to (1, 2), which are also the crossings; of the two,
// equally far from both ends, (2, 1) comes first and becomes the corner:
// (60 - 13 + 2, 50 - 13 + 1). A lone dark pixel 12 from the centre, on the
// first or last row or column that the majority cleanup covers (1 and 24),
// is cleared and changes nothing; left, it would be the nearest marker.
TEST(DetectorRefinement, MarkerInThePatchCorner)
{
    const int w = 120, h = 100;
    for (IntPoint speck : {IntPoint{-1, -1}, IntPoint{13, 1}, IntPoint{1, 13}, IntPoint{13, 24}, IntPoint{24, 13}}) {
        std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 200);
        for (int y = 0; y <= 38; ++y)
            for (int x = 0; x <= 48; ++x)
                grey[static_cast<size_t>(y) * w + x] = 30;
        grey[static_cast<size_t>(60) * w + 70] = 31;  // a third grey value, on the light side: the threshold is 31
        if (speck.x >= 0)
            grey[static_cast<size_t>(37 + speck.y) * w + 47 + speck.x] = 30;
        const IntPoint r = kx::refineCorner(grey.data(), w, h, {60, 50});
        EXPECT_EQ(r.x, 49) << speck.x << "," << speck.y;
        EXPECT_EQ(r.y, 38) << speck.x << "," << speck.y;
    }
}

// With more than two border crossings the ends of the marker's edges are
// the last pair (in crossing order) more than 3 apart. In patch coordinates
// (corner (60, 50)): a dark stripe from the top down to row 20 over columns
// 12 .. 11 + width, and an arm from it to column 24 over rows 16 and 17. The
// light region around them crosses column 24 at (24, 15) and (24, 18), then
// row 1 at (11, 1) and (12 + width, 1), in that order.
// Width 2: the row-1 pair is 3 apart, so the ends are (24, 18) and (14, 1);
// farthest from both is (12, 21) under the stripe (12.37 + 20.10 = 32.47,
// against 32.39 for (11, 20)).
// Width 3: the row-1 pair is 4 apart and is the ends; farthest from (11, 1)
// and (15, 1) is (24, 18) (21.40 + 19.24 = 40.64, against 40.25 for (12, 21)).
TEST(DetectorRefinement, LastCrossingPairMoreThan3Apart)
{
    const int w = 120, h = 100;
    struct Case {
        int width;
        IntPoint expected;  // in patch coordinates
    };
    for (const Case& c : {Case{2, {12, 21}}, Case{3, {24, 18}}}) {
        std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 200);
        auto dark = [&](int px, int py) { grey[static_cast<size_t>(37 + py) * w + 47 + px] = 30; };
        for (int py = -37; py <= 20; ++py)
            for (int px = 12; px < 12 + c.width; ++px)
                dark(px, py);
        for (int py = 16; py <= 17; ++py)
            for (int px = 12 + c.width; px <= 24; ++px)
                dark(px, py);
        grey[static_cast<size_t>(37 + 22) * w + 47 + 3] = 31;  // a third grey value, on the light side
        const IntPoint r = kx::refineCorner(grey.data(), w, h, {60, 50});
        EXPECT_EQ(r.x, 47 + c.expected.x) << c.width;
        EXPECT_EQ(r.y, 37 + c.expected.y) << c.width;
    }
}

// The majority cleanup fills a light pixel only when at least 7 of its 8
// neighbours are dark (sum above 1784). A one-pixel light crack splitting the
// dark below row vy at column vx has 6 dark neighbours: it stays, the marker
// nearest the patch centre is the left part (the lower raster position wins
// the tie at distance 1), and the outline of the region around it runs along
// row 12, cuts the corner diagonally into the crack and down column 13 (patch
// coordinates): (12, 12) and (13, 13) tie as farthest from the border
// crossings (1, 12) and (13, 24), and (12, 12) comes first. Were the crack
// filled, the marker would be one half-plane with a notch at the centre, and
// the notch would win.
TEST(DetectorRefinement, CrackWithSixDarkNeighboursStaysOpen)
{
    const int w = 80, h = 80, vx = 40, vy = 40;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 200);
    for (int y = vy; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x != vx)
                grey[static_cast<size_t>(y) * w + x] =
                    (x % 4 == 2 && y % 4 == 2 && y > vy + 1 && std::abs(x - vx) > 2) ? 31 : 30;
    const IntPoint r = kx::refineCorner(grey.data(), w, h, {vx, vy});
    EXPECT_EQ(r.x, vx - 1);
    EXPECT_EQ(r.y, vy - 1);
}

}  // namespace

namespace {

// The side cameras' window processing keeps a dark blob only when, at the
// enlarged scale, it is larger than 900 pixels. A dark square of side s on
// uniform ground becomes a hole about 1.5 s wide in the light ring that the
// threshold draws around it (the blur spreads the dark about as far as the
// dilation then takes back): side 18 gives about 27^2 = 729 enlarged pixels
// and side 19 about 28.5^2 = 812, both removed; side 24 gives about 36^2 =
// 1296, kept, about 24 x 24 pixels at the original scale.
int setPixelsOfSideWindow(int side)
{
    const int w = 200, h = 200;
    kx::TrianglePlanes planes = wholePlanes(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 40));
    for (int y = 100 - side / 2; y < 100 - side / 2 + side; ++y)
        for (int x = 100 - side / 2; x < 100 - side / 2 + side; ++x)
            planes.smoothed[static_cast<size_t>(y) * w + x] = 5;
    const std::vector<uint8_t> image = kx::sideWindowImage(planes, kx::SideWindow{10, 10, 190, 190});
    int set = 0;
    for (uint8_t v : image)
        set += v == 255;
    return set;
}

TEST(DetectorSideWindows, BlobsUpTo900EnlargedPixelsAreRemoved)
{
    EXPECT_EQ(setPixelsOfSideWindow(18), 0);
    EXPECT_EQ(setPixelsOfSideWindow(19), 0);
    const int kept = setPixelsOfSideWindow(24);
    EXPECT_GT(kept, 21 * 21);
    EXPECT_LT(kept, 27 * 27);
}

}  // namespace

namespace {

// The side cameras threshold the enlarged window against the mean of a 101 x
// 101 window, so a light pixel is set only while the window reaches something
// darker, 50 enlarged pixels each way. A light square of side s on black
// becomes a light plateau in the weighted sum about 1.5 (s - 1) + 1 - 4
// enlarged pixels wide (the sum spreads the edge 2 pixels inwards); the part
// of it whose window stays on the plateau, 100 pixels narrower, is the one
// dark region enclosed by light, and the dilation takes 3 more. What is left
// is kept when larger than 900 enlarged pixels: side 80 leaves about 12.5^2,
// removed; sides 100 and 120 leave squares of about 42.5 and 72.5 enlarged
// pixels, 28.3 and 48.3 at the original scale.
TEST(DetectorSideWindows, ThresholdWindowReaches50EnlargedPixels)
{
    const int w = 200, h = 200;
    for (int side : {80, 100, 120}) {
        SCOPED_TRACE(side);
        kx::TrianglePlanes planes = wholePlanes(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0));
        const int first = 100 - side / 2;
        for (int y = first; y < first + side; ++y)
            for (int x = first; x < first + side; ++x)
                planes.smoothed[static_cast<size_t>(y) * w + x] = 40;
        const std::vector<uint8_t> image = kx::sideWindowImage(planes, kx::SideWindow{10, 10, 190, 190});

        const float enlarged = 1.5f * (side - 1) + 1 - 4 - 100 - 3;
        int count = 0, left = w, right = -1, top = h, bottom = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (image[static_cast<size_t>(y) * w + x] == 255) {
                    ++count;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (enlarged * enlarged <= 900.0f) {
            EXPECT_EQ(count, 0);
            continue;
        }
        const float expected = enlarged / 1.5f;
        EXPECT_NEAR(right - left + 1, expected, 1.0f);
        EXPECT_NEAR(bottom - top + 1, expected, 1.0f);
        EXPECT_EQ(count, (right - left + 1) * (bottom - top + 1));  // one filled square
        EXPECT_NEAR(0.5f * (left + right), 99.5f, 1.0f);            // about the light square's centre
    }
}

// Front and rear cameras: after the inversion every dark blob of at most 300
// pixels is removed, whatever its shape. A thin dark triangle pointing left
// (upright inner edge from (60, 30) to (60, 90), tip at (tipX, 60)) has an
// outline of well over the 91-point minimum even at 200-300 pixels, and passes
// the left-half shape rules. It sits on light ground inside a dark frame that
// its light surround joins, so the blob that reaches the removal is the drawn
// triangle itself: the erosion and dilation before it (a 2 x 2 closing of the
// dark) leave a set bounded by straight lines unchanged.
TEST(DetectorSegmentation, FrontRearBlobsUpTo300PixelsAreRemoved)
{
    const int w = 160, h = 120;
    for (int tipX : {54, 52, 51, 48}) {
        SCOPED_TRACE(tipX);
        kx::TrianglePlanes planes = wholePlanes(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 200));
        int pixels = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool frame = x < 10 || y < 10 || x >= w - 10 || y >= h - 10;
                // Inside the edges (60, 30)-(tipX, 60), (tipX, 60)-(60, 90) and x <= 60.
                const bool upper = (tipX - 60) * (y - 30) - 30 * (x - 60) <= 0;
                const bool lower = (60 - tipX) * (y - 60) - 30 * (x - tipX) <= 0;
                const bool triangle = x <= 60 && upper && lower;
                pixels += triangle;
                if (frame || triangle)
                    planes.smoothed[static_cast<size_t>(y) * w + x] = 10;
            }
        const int state = searchAsFront(planes);
        if (pixels <= 300) {
            EXPECT_EQ(state, 5) << pixels << " pixels";
            EXPECT_EQ(planes.markers.count, 0);
            continue;
        }
        EXPECT_EQ(state, 4) << pixels << " pixels";  // the left half's marker only
        ASSERT_EQ(planes.markers.count, 1);
        const IntPoint drawn[3] = {{60, 30}, {tipX, 60}, {60, 90}};
        for (const IntPoint& corner : planes.markers.corners[0]) {
            float nearest = 1e9f;
            for (const IntPoint& d : drawn)
                nearest = std::min(nearest, std::hypot(static_cast<float>(corner.x - d.x), static_cast<float>(corner.y - d.y)));
            EXPECT_LT(nearest, 7.0f) << corner.x << "," << corner.y;  // the tips thin out to nothing
        }
    }
}

}  // namespace

namespace {

// Front and rear cameras: after the first erosion every light blob of at
// most 6000 pixels is removed. A dark triangle pointing left (upright inner
// edge from (90, 40) down `height` rows, tip 60 to the left of its middle) on
// black ground, inside a light band of every pixel within 16 columns and
// rows of it: the threshold keeps exactly the band (each band pixel's 35 x 35
// window reaches the dark), and the erosion keeps a band pixel when its
// left, upper and upper-left neighbours are band pixels too: 6000 for a
// height of 106. A two-pixel bump on the band's right edge (column 107, rows
// 60 and 61) keeps one more. When more than 6000 are kept the band survives
// and closes around the triangle, which is found in the left half;
// otherwise nothing is left.
TEST(DetectorSegmentation, FrontRearLightBlobsUpTo6000PixelsAreRemoved)
{
    const int w = 200, h = 200, band = 16;
    const int height = 106;
    struct Case {
        bool bump;
        int kept;  // as the count below finds it
    };
    for (const Case& c : {Case{false, 6000}, Case{true, 6001}}) {
        SCOPED_TRACE(c.bump);
        const IntPoint a{90, 40}, b{90, 40 + height}, tip{30, 40 + height / 2};
        auto inTriangle = [&](int x, int y) {
            const int d1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
            const int d2 = (tip.x - b.x) * (y - b.y) - (tip.y - b.y) * (x - b.x);
            const int d3 = (a.x - tip.x) * (y - tip.y) - (a.y - tip.y) * (x - tip.x);
            return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
        };
        std::vector<uint8_t> light(static_cast<size_t>(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool near = false;
                for (int dy = -band; dy <= band && !near; ++dy)
                    for (int dx = -band; dx <= band && !near; ++dx)
                        near = inTriangle(x + dx, y + dy);
                light[static_cast<size_t>(y) * w + x] = near && !inTriangle(x, y) ? 200 : 0;
            }
        if (c.bump)
            light[static_cast<size_t>(60) * w + 107] = light[static_cast<size_t>(61) * w + 107] = 200;
        auto lit = [&](int x, int y) { return light[static_cast<size_t>(y) * w + x] != 0; };
        int kept = 0;
        for (int y = 1; y < h; ++y)
            for (int x = 1; x < w; ++x)
                kept += lit(x, y) && lit(x - 1, y) && lit(x, y - 1) && lit(x - 1, y - 1);
        EXPECT_EQ(kept, c.kept);

        kx::TrianglePlanes planes = wholePlanes(w, h, light);
        EXPECT_EQ(searchAsFront(planes), kept > 6000 ? 4 : 5) << kept << " pixels";
    }
}

}  // namespace

namespace {

// Front and rear cameras: after the second erosion blobs of at most 100
// pixels are removed. A thin dark triangle pointing left (upright inner edge
// from (120, 40) to (120, 96), tip 7 to the left of its middle) with a dark
// line one pixel high running right from its middle, in a light band of 16
// pixels on black ground: the line brings the dark blob past the 300 pixels
// that the removal before the erosion wants, and the erosion (a pixel stays
// when its left, upper and upper-left neighbours are set) wipes the line out
// and leaves the counted triangle pixels. At 168 pixels (the smallest of
// these thin triangles the search accepts) it is found.
TEST(DetectorSegmentation, FrontRearBlobsLeftByTheSecondErosionAboveTheLimitAreKept)
{
    const int w = 320, h = 160, band = 16;
    const IntPoint a{120, 40}, b{120, 96}, tip{113, 68};
    auto inTriangle = [&](int x, int y) {
        const int d1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        const int d2 = (tip.x - b.x) * (y - b.y) - (tip.y - b.y) * (x - b.x);
        const int d3 = (a.x - tip.x) * (y - tip.y) - (a.y - tip.y) * (x - tip.x);
        return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
    };
    auto dark = [&](int x, int y) { return inTriangle(x, y) || (y == tip.y && x > a.x && x <= 280); };
    std::vector<uint8_t> light(static_cast<size_t>(w) * h, 0);
    int darkCount = 0, kept = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (dark(x, y)) {
                ++darkCount;
                continue;
            }
            bool near = false;
            for (int dy = -band; dy <= band && !near; ++dy)
                for (int dx = -band; dx <= band && !near; ++dx)
                    near = dark(x + dx, y + dy);
            light[static_cast<size_t>(y) * w + x] = near ? 200 : 0;
        }
    for (int y = 1; y < h; ++y)
        for (int x = 1; x < w; ++x)
            kept += inTriangle(x, y) && inTriangle(x - 1, y) && inTriangle(x, y - 1) && inTriangle(x - 1, y - 1);
    EXPECT_EQ(darkCount, 392);
    EXPECT_EQ(kept, 168);
    kx::TrianglePlanes planes = wholePlanes(w, h, light);
    EXPECT_EQ(searchAsFront(planes), 4);
    EXPECT_EQ(planes.markers.count, 1);
}

}  // namespace
