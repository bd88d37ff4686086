// Rules of the square-marker detector that only particular pictures reach:
// the refinement window of each search region, the fill ratio a candidate
// must exceed, the fourth corner of a square seen at an angle, and the least
// interpolation weight at whole-pixel positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "corner_refine.h"
#include "kx_internal.h"
#include "kxmarker.h"
#include "marker_image.h"
#include "reference_camera.h"
#include "square_marker.h"

namespace {

/* A camera with a weak lens (3600 pixels per radian) centred at (cx, cy):
 * over a marker its distortion stays far below a pixel. */
KxCameraParam weakLens(float cx, float cy)
{
    KxCameraParam cam = kxtest::equidistantCamera(1.2f, 3000.0f, 3000.0f);
    cam.cx = cx;
    cam.cy = cy;
    return cam;
}

/* ---- the refinement window of each region ---- */

constexpr int kWidth = 640, kHeight = 480, kTop = 200;

size_t strideOf(int width)
{
    return (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
}

/* A black 640 x 480 camera image with 60 x 60 markers (level 200, cells of
 * 12, dark cells (1, 1) and (3, 3)) from row 200 at the given columns. */
std::vector<uint8_t> markerImage(const std::vector<int>& columns)
{
    std::vector<uint8_t> image(strideOf(kWidth) * kHeight, 0);
    for (int x0 : columns)
        for (int y = kTop; y < kTop + 60; ++y)
            for (int x = x0; x < x0 + 60; ++x) {
                const int row = (y - kTop) / 12, col = (x - x0) / 12;
                const bool dark = (row == 1 && col == 1) || (row == 3 && col == 3);
                std::memset(&image[static_cast<size_t>(y) * strideOf(kWidth) + 3 * static_cast<size_t>(x)],
                            dark ? 0 : 200, 3);
            }
    return image;
}

/* The corners the search of one region finds in the smoothed grey image,
 * refined with a window of 5 and with one of 7. */
struct BothWindows {
    bool found = false;
    float w5[4][2] = {}, w7[4][2] = {};
};

BothWindows refineBothWays(const std::vector<uint8_t>& image, const KxCameraParam& cam, int x, int width)
{
    uint8_t** grey = kx::allocRows<uint8_t>(kWidth, kHeight);
    uint8_t** region = kx::allocRows<uint8_t>(kWidth, kHeight);
    kx::GreyFromBgr(image.data(), kWidth, kHeight, grey);
    EXPECT_EQ(kx::SmoothGrey(kWidth, kHeight, grey), 0);
    kx::CropWindow(grey, x, 100, width, kHeight - 100, region);
    BothWindows out;
    float corners[4][2];
    out.found = kx::SearchSquareMarker(region, width, kHeight - 100, corners, &cam, static_cast<float>(x),
                                       100.0f) == 1;
    std::memcpy(out.w5, corners, sizeof corners);
    std::memcpy(out.w7, corners, sizeof corners);
    kx::RefineSquareCorners(kWidth, kHeight, grey, out.w5, 5, kx::kMarkerCriteria);
    kx::RefineSquareCorners(kWidth, kHeight, grey, out.w7, 7, kx::kMarkerCriteria);
    kx::freeRows(grey, kHeight);
    kx::freeRows(region, kHeight);
    return out;
}

// Each region's corners are refined with the region's own window: 7 for the
// first region of the front and rear cameras, 5 for their second and for all
// three of the side cameras. The two windows refine these markers' corners
// to places up to about 0.1 px apart; the detector's corners are those of
// the region's window, bit for bit.
TEST(SquareMarkerPins, EachRegionRefinesWithItsOwnWindow)
{
    struct Region {
        int x, width, marker, window;
    };
    struct Case {
        int camType;
        std::vector<Region> regions;
    } cases[] = {
        {0, {{0, 320, 130, 7}, {320, 320, 450, 5}}},
        {1, {{0, 320, 130, 7}, {320, 320, 450, 5}}},
        // Side cameras on a 640-wide picture: x 0..249, 390..639, 170..469.
        {2, {{0, 250, 60, 5}, {390, 250, 520, 5}, {170, 300, 290, 5}}},
        {3, {{0, 250, 60, 5}, {390, 250, 520, 5}, {170, 300, 290, 5}}},
    };
    for (const Case& c : cases) {
        std::vector<int> columns;
        for (const Region& r : c.regions)
            columns.push_back(r.marker);
        const std::vector<uint8_t> image = markerImage(columns);
        const KxCameraParam cam = weakLens(320.0f, 230.0f);
        KxCameraParam detected = cam;
        EXPECT_EQ(kxDetectMarker(kWidth, kHeight, image.data(), &detected, c.camType), 0) << c.camType;
        ASSERT_EQ(detected.pointCount, 4 * static_cast<int>(c.regions.size())) << c.camType;
        for (size_t r = 0; r < c.regions.size(); ++r) {
            const Region& region = c.regions[r];
            const BothWindows both = refineBothWays(image, cam, region.x, region.width);
            ASSERT_TRUE(both.found) << c.camType << " region " << r;
            float gap = 0.0f;
            for (int k = 0; k < 4; ++k)
                for (int axis = 0; axis < 2; ++axis)
                    gap = std::max(gap, std::fabs(both.w5[k][axis] - both.w7[k][axis]));
            ASSERT_GT(gap, 0.02f) << "the picture must tell the windows apart";
            const float(&want)[4][2] = region.window == 7 ? both.w7 : both.w5;
            // The marker covers the pixels x0..x0 + 59 and rows 200..259.
            const float left = static_cast<float>(region.marker) - 0.5f, right = left + 60.0f;
            const float truth[4][2] = {{left, 199.5f}, {right, 199.5f}, {right, 259.5f}, {left, 259.5f}};
            for (int k = 0; k < 4; ++k) {
                const float* got = detected.imagePoints[4 * r + k];
                EXPECT_EQ(got[0], want[k][0]) << c.camType << " region " << r << " corner " << k;
                EXPECT_EQ(got[1], want[k][1]) << c.camType << " region " << r << " corner " << k;
                EXPECT_NEAR(got[0], truth[k][0], 0.5) << c.camType << " region " << r << " corner " << k;
                EXPECT_NEAR(got[1], truth[k][1], 0.5) << c.camType << " region " << r << " corner " << k;
            }
        }
    }
}

/* ---- regions holding one marker seen at an angle ---- */

constexpr int kRegion = 240;
// The region's centre lies on the camera's principal point.
constexpr float kOffX = 520.0f, kOffY = 240.0f;

/* A marker whose unit square (s, t) maps to the quadrilateral q (corners
 * top-left, top-right, bottom-right, bottom-left) by a homography. */
struct Quad {
    double p[4][2];

    /* Coefficients of the map from the unit square onto q. */
    void homography(double m[9]) const
    {
        const double x0 = p[0][0], y0 = p[0][1], x1 = p[1][0], y1 = p[1][1];
        const double x2 = p[2][0], y2 = p[2][1], x3 = p[3][0], y3 = p[3][1];
        const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double den = dx1 * dy2 - dx2 * dy1;
        const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
        const double v[9] = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0,
                             g, h, 1.0};
        std::memcpy(m, v, sizeof v);
    }

    /* (s, t) of the pixel (x, y), through the inverse of the homography. */
    void unit(double x, double y, double* s, double* t) const
    {
        double m[9];
        homography(m);
        const double i0 = m[4] * m[8] - m[5] * m[7], i1 = m[2] * m[7] - m[1] * m[8], i2 = m[1] * m[5] - m[2] * m[4];
        const double i3 = m[5] * m[6] - m[3] * m[8], i4 = m[0] * m[8] - m[2] * m[6], i5 = m[2] * m[3] - m[0] * m[5];
        const double i6 = m[3] * m[7] - m[4] * m[6], i7 = m[1] * m[6] - m[0] * m[7], i8 = m[0] * m[4] - m[1] * m[3];
        const double z = i6 * x + i7 * y + i8;
        *s = (i0 * x + i1 * y + i2) / z;
        *t = (i3 * x + i4 * y + i5) / z;
    }
};

/* The region picture of a marker on q: 200 on the light cells, 0 on the
 * dark cells (1, 1) and (3, 3) and around the marker. With a cut, the corner
 * at corner 3 is cut off along the line s + (1 - t) = cut, which is parallel
 * to the diagonal from corner 0 to corner 2 of a square. */
struct RegionPicture {
    uint8_t** rows = kx::allocRows<uint8_t>(kRegion, kRegion);
    ~RegionPicture() { kx::freeRows(rows, kRegion); }

    explicit RegionPicture(const Quad& q, double cut = 0.0)
    {
        for (int y = 0; y < kRegion; ++y)
            for (int x = 0; x < kRegion; ++x) {
                double s, t;
                q.unit(x, y, &s, &t);
                uint8_t v = 0;
                if (0.0 <= s && s < 1.0 && 0.0 <= t && t < 1.0 && s + (1.0 - t) >= cut) {
                    const int row = static_cast<int>(t * 5), col = static_cast<int>(s * 5);
                    v = (row == 1 && col == 1) || (row == 3 && col == 3) ? 0 : 200;
                }
                rows[y][x] = v;
            }
    }

    /* Light pixels, and the span of their box (max - min of the columns and
     * of the rows): the marker is the only blob. */
    int area() const
    {
        int n = 0;
        for (int y = 0; y < kRegion; ++y)
            for (int x = 0; x < kRegion; ++x)
                n += rows[y][x] != 0;
        return n;
    }
    int box() const
    {
        int x0 = kRegion, x1 = -1, y0 = kRegion, y1 = -1;
        for (int y = 0; y < kRegion; ++y)
            for (int x = 0; x < kRegion; ++x)
                if (rows[y][x] != 0) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        return (x1 - x0) * (y1 - y0);
    }

    int search(float corners[4][2]) const
    {
        const KxCameraParam cam = weakLens(kOffX + kRegion / 2, kOffY + kRegion / 2);
        return kx::SearchSquareMarker(rows, kRegion, kRegion, corners, &cam, kOffX, kOffY);
    }
};

// A thin rhombus: a square seen at a steep angle and turned by 45 degrees,
// its diagonal along the box's. Light pixels 6806, box 150 x 150.
const Quad kRhombus = {{{40.3, 40.2}, {140.3, 91.2}, {191.3, 191.2}, {91.3, 140.2}}};

// A candidate is searched only when its area fills more than 0.3 of its box
// (area / (width x height) computed in single precision, must exceed 0.3).
// The rhombus's box is 22500: 6751 light pixels pass, 6750 (exactly 0.3)
// do not. Light pixels are taken away inside cell (1, 2), which the pattern
// does not test.
TEST(SquareMarkerPins, CandidateMustFillMoreThanThreeTenthsOfItsBox)
{
    struct Case {
        int area, found;
    } cases[] = {{6751, 1}, {6750, 0}, {6749, 0}};
    for (const Case& c : cases) {
        RegionPicture picture(kRhombus);
        ASSERT_EQ(picture.box(), 22500);
        int excess = picture.area() - c.area;
        ASSERT_GT(excess, 0);
        for (int y = 0; y < kRegion && excess > 0; ++y)
            for (int x = 0; x < kRegion && excess > 0; ++x) {
                double s, t;
                kRhombus.unit(x, y, &s, &t);
                if (0.43 < s && s < 0.57 && 0.23 < t && t < 0.37 && picture.rows[y][x] != 0) {
                    picture.rows[y][x] = 0;
                    --excess;
                }
            }
        ASSERT_EQ(picture.area(), c.area);
        ASSERT_EQ(picture.box(), 22500);
        float corners[4][2] = {};
        EXPECT_EQ(picture.search(corners), c.found) << c.area << " of 22500";
        if (c.found) {
            // The acute corners' contour pixels lie up to 1.7 px inside.
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(corners[k][0] - kOffX, kRhombus.p[k][0], 1.75) << c.area << " corner " << k;
                EXPECT_NEAR(corners[k][1] - kOffY, kRhombus.p[k][1], 1.75) << c.area << " corner " << k;
            }
        }
    }
}

// Squares seen at an angle: the first three corners are the two ends of the
// longest span and the point farthest from both; the fourth is the contour
// point farthest outside their triangle, by the largest sum of the three
// doubled areas |A| + |B| + |C|. A rule that looks at the area over one
// edge only, leaves out the area over the edge from the first corner to the
// third or from the second to the third, or takes the point farthest from
// the third corner, places the fourth corner beside one already taken on
// some of these, and the marker is lost. Where several contour points are
// equally far out the first in raster order is taken: a square whose corner
// is cut off along a line parallel to the diagonal of the other two keeps
// the upper end of the cut as its fourth corner.
TEST(SquareMarkerPins, SquaresSeenAtAnAngleKeepTheirFourCorners)
{
    struct Case {
        const char* what;
        Quad q;
        double cut;
        double expected[4][2];
        double tolerance;
    } cases[] = {
        {"thin rhombus", kRhombus, 0.0, {}, 1.75},
        {"trapezoid, top side farther away",
         {{{80.4, 50.3}, {160.2, 52.7}, {200.6, 190.1}, {40.9, 185.5}}}, 0.0, {}, 1.0},
        {"seen from the lower left",
         {{{30.5, 87.5}, {203.5, 89.5}, {176.5, 207.5}, {86.5, 163.5}}}, 0.0, {}, 1.0},
        {"turned and foreshortened",
         {{{70.4, 30.3}, {200.2, 80.7}, {150.6, 210.1}, {30.9, 140.5}}}, 0.0, {}, 1.0},
        // Pixels 60..179 with the corner below the line from (60, 160) to
        // (80, 180) cut off: its ends are the pixels (60, 160) and (79, 179).
        // The side refit from the upper end puts the corner within 2 px of it.
        {"square with a cut corner", {{{60, 60}, {180, 60}, {180, 180}, {60, 180}}}, 20.0 / 120.0,
         {{60, 60}, {179, 60}, {179, 179}, {60, 160}}, 2.0},
    };
    for (const Case& c : cases) {
        const RegionPicture picture(c.q, c.cut);
        float corners[4][2] = {};
        EXPECT_EQ(picture.search(corners), 1) << c.what;
        for (int k = 0; k < 4; ++k) {
            const double* want = c.cut > 0.0 ? c.expected[k] : c.q.p[k];
            EXPECT_NEAR(corners[k][0] - kOffX, want[0], c.tolerance) << c.what << " corner " << k;
            EXPECT_NEAR(corners[k][1] - kOffY, want[1], c.tolerance) << c.what << " corner " << k;
        }
    }
}

/* ---- the least interpolation weight ---- */

// At a whole-pixel position the horizontal weight a is 0 and is raised to
// 0.0001, so every sample takes 0.0001 of its right neighbour: 0 beside 250
// reads 0.025 and 250 beside 0 reads 249.975 (249 as a byte, truncated),
// in the first column as in the running form of the others.
TEST(SquareMarkerPins, WholePixelSamplesTakeTheLeastWeightOfTheirRightNeighbour)
{
    // Rows of 0, 250, 0, 250, ...: whole-pixel centre (3, 2) puts the 3 x 3
    // patch on columns 2..4 and rows 1..3 exactly.
    const int w = 8, h = 6;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey[static_cast<size_t>(y) * w + x] = x % 2 == 0 ? 0 : 250;
    std::vector<uint8_t*> rows;
    for (int y = 0; y < h; ++y)
        rows.push_back(grey.data() + static_cast<size_t>(y) * w);
    float samples[9];
    uint8_t bytes[9];
    ASSERT_TRUE(kx::SampleSubPixPatchFloat(w, h, grey.data(), 3, 3, samples, 3.0f, 2.0f));
    ASSERT_TRUE(kx::SampleSubPixPatch(w, h, rows.data(), 3, 3, bytes, 3.0f, 2.0f));
    for (int r = 0; r < 3; ++r) {
        // Columns 2, 3, 4: 0 beside 250, 250 beside 0, 0 beside 250.
        const double want[3] = {0.0001 * 250, 0.9999 * 250, 0.0001 * 250};
        const int wantByte[3] = {0, 249, 0};
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(samples[3 * r + j], want[j], 1e-5) << r << " " << j;
            EXPECT_EQ(bytes[3 * r + j], wantByte[j]) << r << " " << j;
        }
    }
}

// One refinement step from a whole-pixel start reads the patch that OpenCV's
// cornerSubPix reads (its sampler raises the weight to the same 0.0001): the
// triangle variant's first step from every whole pixel around a corner
// lands where cornerSubPix's does, to 1e-5 px. Another least weight (0.001,
// 0.0002 or 0.00001) moves it by 7e-5 px or more.
TEST(SquareMarkerPins, FirstStepFromAWholePixelAgreesWithOpenCv)
{
    const int w = 64, h = 48;
    const double corners[][2] = {{30.3, 20.6}, {29.8, 20.2}, {30.5, 21.0}};
    double worst = 0.0;
    int compared = 0;
    for (const auto& corner : corners) {
        // A light quadrant (x > cx, y > cy) on a dark ground, its edges
        // anti-aliased by exact area coverage.
        std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
        const auto cover = [](double edge, int pixel) { return std::min(1.0, std::max(0.0, pixel + 0.5 - edge)); };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                grey[static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>(std::lround(40.0 + 160.0 * cover(corner[0], x) * cover(corner[1], y)));
        const cv::Mat image(h, w, CV_8UC1, grey.data());
        for (int sx = 28; sx <= 32; ++sx)
            for (int sy = 18; sy <= 23; ++sy) {
                const float start[2] = {static_cast<float>(sx), static_cast<float>(sy)};
                float ours[3][2] = {{start[0], start[1]}, {start[0], start[1]}, {start[0], start[1]}};
                kx::RefineTriangleCorners(w, h, grey.data(), ours, 3, 3, -1, -1, {1, 1, 0.0});
                std::vector<cv::Point2f> theirs{{start[0], start[1]}};
                cv::cornerSubPix(image, theirs, cv::Size(3, 3), cv::Size(-1, -1),
                                 cv::TermCriteria(cv::TermCriteria::COUNT, 1, 0.0));
                const double gap = std::hypot(ours[0][0] - theirs[0].x, ours[0][1] - theirs[0].y);
                EXPECT_LT(gap, 1e-5) << "start " << sx << " " << sy;
                worst = std::max(worst, gap);
                ++compared;
            }
    }
    EXPECT_EQ(compared, 3 * 5 * 6);
    std::printf("[ figures  ] first steps from whole pixels against cornerSubPix: largest gap %.2g px\n", worst);
}

}  // namespace
