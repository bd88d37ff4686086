// The calibration run on camera records: patterns, substitution, codes and
// what is written where.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "calib_context.h"
#include "calib_test_support.h"
#include "kxcalib.h"
#include "pose_adjust.h"
#include "reference_camera.h"

namespace {

using calibtest::RectangleRig;

struct RunFixture {
    RectangleRig rig;
    KxCalibContext ctx = {};
    KxCameraParam cams[5];

    explicit RunFixture(int pattern = EQUILATERAL_TRIANGLE, bool rightTriangles = false)
        : rig(rightTriangles)
    {
        calibtest::rectangleRigRecords(rig, &ctx, cams, kxtest::realisticCamera(), pattern);
    }

    // Camera records with every field but calibValid equal.
    bool onlyCalibValidDiffers(const KxCameraParam* before) const
    {
        for (int i = 0; i < 5; ++i) {
            KxCameraParam a = before[i], b = cams[i];
            a.calibValid = b.calibValid = 0;
            if (std::memcmp(&a, &b, sizeof(a)) != 0)
                return false;
        }
        return true;
    }
};

TEST(CalibRun, ExactRectangleRigPlacesEveryMarkerCorner)
{
    RunFixture f;
    ASSERT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), 0);
    for (int cam = 0; cam < 4; ++cam) {
        const KxCameraParam& c = f.cams[cam];
        EXPECT_EQ(c.calibValid, 1);
        ASSERT_EQ(c.pointCount, 6);
        // The calibration frame of this symmetric rig is the vehicle frame;
        // the records' y runs the other way.
        for (int k = 0; k < 6; ++k) {
            const double* truth = f.rig.marker[RectangleRig::seen(cam, k / 3)][k % 3];
            EXPECT_NEAR(c.worldPoints[k][0], truth[0], 25.0) << cam << " " << k;
            EXPECT_NEAR(c.worldPoints[k][1], -truth[1], 25.0) << cam << " " << k;
        }
        EXPECT_NEAR(c.CamTransX, f.rig.position[cam][0], 40.0) << cam;
        EXPECT_NEAR(c.CamTransY, -f.rig.position[cam][1], 40.0) << cam;
        EXPECT_NEAR(c.CamHeight, -f.rig.height[cam], 40.0) << cam;
    }
}

TEST(CalibRun, ImageToWorldAgreesWithTheStoredWorldPoints)
{
    KxHandle* h = kxMultiCalibCreate(0);
    ASSERT_NE(h, nullptr);
    RunFixture f;
    ASSERT_EQ(kxMultiCalibInit(h, 0, 600, f.cams, 0), 0);
    ASSERT_EQ(kxMultiCalibApply(h, f.cams, nullptr, 5000), 0);
    for (int cam = 0; cam < 4; ++cam) {
        for (int k = 0; k < 6; ++k) {
            float world[2] = {0.0f, 0.0f};
            ASSERT_EQ(kxMultiCalibGetImage2World(h, f.cams[cam].imagePoints[k], world, cam), 0);
            EXPECT_EQ(world[0], f.cams[cam].worldPoints[k][0]);
            EXPECT_EQ(world[1], -f.cams[cam].worldPoints[k][1]);
        }
    }
    // Beyond the lens there is no ground point: nothing is written.
    const float outside[2] = {1e6f, 1e6f};
    float world[2] = {7.0f, 7.0f};
    EXPECT_EQ(kxMultiCalibGetImage2World(h, outside, world, 1), -1);
    EXPECT_EQ(world[0], 7.0f);
    kxMultiCalibRelease(&h);
}

// An image point with no ground point is refused with -1 and nothing
// written: one without a viewing ray (a negative coordinate, the detector's
// (-1, -1), a coordinate that is no number), one whose ray passes above the
// horizon, and any point of a camera the calibration has not placed yet.
// Before, all of them answered 0 with the camera's own ground position.
TEST(CalibRun, ImageToWorldRefusesAPointWithoutAGroundPoint)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KxHandle* h = kxMultiCalibCreate(0);
    ASSERT_NE(h, nullptr);
    RunFixture f;
    ASSERT_EQ(kxMultiCalibInit(h, 0, 600, f.cams, 0), 0);
    // Not placed yet: the camera stands on the ground, where every ray
    // meets it at its own foot.
    const float found[2] = {f.cams[CAMERA_FRONT].imagePoints[0][0], f.cams[CAMERA_FRONT].imagePoints[0][1]};
    float world[2] = {7.0f, 8.0f};
    EXPECT_EQ(kxMultiCalibGetImage2World(h, found, world, CAMERA_FRONT), -1);
    EXPECT_EQ(world[0], 7.0f);
    EXPECT_EQ(world[1], 8.0f);
    ASSERT_EQ(kxMultiCalibApply(h, f.cams, nullptr, 5000), 0);

    // 60 degrees above the front camera's optical axis, which looks about
    // 40 degrees down: 20 degrees above the horizon.
    const KxCameraParam& front = f.cams[CAMERA_FRONT];
    const float upwards[3] = {0.0f, std::sin(60.0f * 0.017453292f), -std::cos(60.0f * 0.017453292f)};
    float sky[2];
    calibtest::pixelOfRay(kx::sharedLensTable(), front.cx, front.cy, upwards, sky);
    ASSERT_TRUE(sky[0] >= 0.0f && sky[1] >= 0.0f) << "a pixel with a viewing ray";
    const float points[][2] = {{-1.0f, -1.0f}, {-1.0f, 500.0f}, {-1e30f, 500.0f}, {-inf, 500.0f},
                               {500.0f, -1.0f}, {nan, 500.0f},  {500.0f, nan},    {sky[0], sky[1]}};
    for (const auto& point : points) {
        world[0] = 7.0f;
        world[1] = 8.0f;
        EXPECT_EQ(kxMultiCalibGetImage2World(h, point, world, CAMERA_FRONT), -1) << point[0] << ", " << point[1];
        EXPECT_EQ(world[0], 7.0f) << point[0] << ", " << point[1];
        EXPECT_EQ(world[1], 8.0f) << point[0] << ", " << point[1];
    }
    // A marker corner still lands where the rig put it (calibration frame).
    const double* truth = f.rig.marker[RectangleRig::seen(CAMERA_FRONT, 0)][0];
    ASSERT_EQ(kxMultiCalibGetImage2World(h, found, world, CAMERA_FRONT), 0);
    EXPECT_NEAR(world[0], truth[0], 25.0);
    EXPECT_NEAR(world[1], truth[1], 25.0);
    kxMultiCalibRelease(&h);
}

TEST(CalibRun, NotEnoughCamerasChangesOnlyCalibValid)
{
    struct Case {
        int counts[4];
        int code;
    } cases[] = {
        {{0, 0, 6, 6}, -5},
        {{6, 6, 5, 6}, -5},
        {{0, 6, 6, 0}, -5},
        {{7, 7, 7, 7}, -5},
    };
    for (const Case& c : cases) {
        RunFixture f;
        for (int i = 0; i < 4; ++i)
            f.cams[i].pointCount = c.counts[i];
        KxCameraParam before[5];
        std::memcpy(before, f.cams, sizeof(before));
        const KxCalibContext ctxBefore = f.ctx;
        EXPECT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), c.code);
        EXPECT_TRUE(f.onlyCalibValidDiffers(before));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.cams[i].calibValid, c.counts[i] == 6 ? 1 : 0);
        EXPECT_EQ(std::memcmp(&ctxBefore, &f.ctx, sizeof(KxCalibContext)), 0);
    }
}

TEST(CalibRun, UnknownPatternOfCameraThree)
{
    RunFixture f;
    f.cams[3].markerType = 6;
    f.cams[1].markerType = 4;
    KxCameraParam before[5];
    std::memcpy(before, f.cams, sizeof(before));
    EXPECT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), -1);
    EXPECT_EQ(f.cams[0].calibValid, 1);
    EXPECT_EQ(f.cams[1].calibValid, 1);  // 6 > 3 point pairs
    EXPECT_EQ(f.cams[2].calibValid, 1);
    EXPECT_EQ(f.cams[3].calibValid, 0);
    EXPECT_TRUE(f.onlyCalibValidDiffers(before));
}

TEST(CalibRun, MissingRearTakesTheFrontRecord)
{
    RunFixture f;
    f.cams[CAMERA_REAR].pointCount = 0;
    KxCalibAdjust adjust = {0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const KxCameraParam front = f.cams[CAMERA_FRONT];
    const int code = kxCalibApply(&f.ctx, f.cams, &adjust, 5000);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(f.cams[CAMERA_REAR].camIndex, CAMERA_FRONT);
    EXPECT_EQ(std::memcmp(f.cams[CAMERA_REAR].imagePoints, front.imagePoints, sizeof(front.imagePoints)), 0);
    EXPECT_NEAR(f.ctx.block[CAMERA_FRONT].y, 2500.0f + 100.0f, 1e-3f);
    EXPECT_EQ(f.cams[CAMERA_REAR].calibValid, 1);
    EXPECT_EQ(f.cams[CAMERA_REAR].pointCount, 6);
}

TEST(CalibRun, MissingFrontTakesTheRearRecord)
{
    RunFixture f;
    f.cams[CAMERA_FRONT].pointCount = 3;
    kxCalibApply(&f.ctx, f.cams, nullptr, 4000);
    EXPECT_EQ(f.cams[CAMERA_FRONT].camIndex, CAMERA_REAR);
    EXPECT_NEAR(f.ctx.block[CAMERA_REAR].y, -2000.0f, 1e-3f);
}

TEST(CalibRun, SwappedVerticesFailThatCamera)
{
    // Across the two triangles of an equilateral pattern, or inside a right
    // triangle: the camera's plane no longer fits, and it is the worst.
    struct Case {
        int pattern;
        bool right;
        int a, b;
    } cases[] = {{EQUILATERAL_TRIANGLE, false, 0, 3},
                 {EQUILATERAL_TRIANGLE, false, 2, 4},
                 {RIGHT_TRIANGLE, true, 0, 1},
                 {RIGHT_TRIANGLE, true, 3, 5}};
    for (const Case& c : cases) {
        for (int cam = 0; cam < 4; ++cam) {
            RunFixture f(c.pattern, c.right);
            ASSERT_EQ(RunFixture(c.pattern, c.right).ctx.block[0].distance[1][2],
                      c.right ? 600.0f * std::sqrt(2.0f) : 600.0f);
            std::swap(f.cams[cam].imagePoints[c.a], f.cams[cam].imagePoints[c.b]);
            EXPECT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), -(cam + 1))
                << c.pattern << " " << c.a << "-" << c.b << " camera " << cam;
            EXPECT_EQ(f.cams[cam].pointCount, 6);  // results are still written
        }
    }
}

TEST(CalibRun, RightTrianglesCalibrateToo)
{
    RunFixture f(RIGHT_TRIANGLE, true);
    ASSERT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), 0);
    for (int cam = 0; cam < 4; ++cam)
        EXPECT_NEAR(f.cams[cam].CamHeight, -f.rig.height[cam], 40.0) << cam;
}

TEST(CalibRun, DegenerateCameraEndsWithItsCode)
{
    struct Case {
        int cam;
        float x, y;  // every point of the camera, or NaN
    } cases[] = {{1, 600.0f, 500.0f}, {2, std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {3, 1e7f, 1e7f}, {0, 600.0f, 500.0f}};
    for (const Case& c : cases) {
        RunFixture f;
        for (int k = 0; k < 6; ++k) {
            f.cams[c.cam].imagePoints[k][0] = c.x;
            f.cams[c.cam].imagePoints[k][1] = c.y;
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), -(c.cam + 1)) << c.cam;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(CalibRun, SquareMarkersMapCornersIntoTheBlocks)
{
    for (int count : {8, 12}) {
        RunFixture f(SQUARE);
        for (int i = 0; i < 4; ++i) {
            f.cams[i].markerType = SQUARE;
            f.cams[i].pointCount = count;
            for (int k = 0; k < 12; ++k) {
                f.cams[i].imagePoints[k][0] = 100.0f * i + k;  // recognisable, inside the lens
                f.cams[i].imagePoints[k][1] = 300.0f;
            }
        }
        kxCalibApply(&f.ctx, f.cams, nullptr, 5000);
        const int triangle[6] = {2, 3, 1, 7, 4, 6};
        const int left[4] = {10, 11, 9, 8}, right[4] = {11, 8, 10, 9};
        for (int i = 0; i < 4; ++i) {
            const KxCalibBlock& b = f.ctx.block[i];
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(b.points[k][0], 100.0f * i + triangle[k]) << i << " " << k;
            const bool square = count == 12 && (i == CAMERA_LEFT || i == CAMERA_RIGHT);
            EXPECT_EQ(b.count, square ? 10 : 6) << i;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(b.points[6 + k][0], square ? 100.0f * i + (i == CAMERA_LEFT ? left : right)[k] : -1.0f);
            EXPECT_EQ(f.cams[i].calibValid, 1);
        }
    }
}

TEST(CalibRun, UnusableSquareCameraIsCleared)
{
    RunFixture f(SQUARE);
    for (int i = 0; i < 4; ++i) {
        f.cams[i].markerType = SQUARE;
        f.cams[i].pointCount = i == 2 ? 4 : 8;
    }
    kxCalibApply(&f.ctx, f.cams, nullptr, 5000);
    const KxCameraParam& c = f.cams[2];
    EXPECT_EQ(c.calibValid, 0);
    EXPECT_EQ(c.pointCount, 0);
    for (int k = 0; k < KX_MAX_POINTS; ++k) {
        EXPECT_EQ(c.imagePoints[k][0], 0.0f);
        EXPECT_EQ(c.worldPoints[k][1], 0.0f);
    }
    EXPECT_EQ(c.CamHeight, 0.0f);
    EXPECT_EQ(c.TiltAngle, 0.0f);
}

TEST(CalibRun, AdjustmentOffsetsMoveEveryCamera)
{
    RunFixture plain;
    ASSERT_EQ(kxCalibApply(&plain.ctx, plain.cams, nullptr, 5000), 0);
    RunFixture f;
    const KxCalibAdjust adjust = {30.0f, -40.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(kxCalibApply(&f.ctx, f.cams, &adjust, 5000), 0);
    for (int cam = 0; cam < 4; ++cam) {
        EXPECT_NEAR(f.ctx.block[cam].x, plain.ctx.block[cam].x + 30.0f, 1e-3f) << cam;
        EXPECT_NEAR(f.ctx.block[cam].y, plain.ctx.block[cam].y - 40.0f, 1e-3f) << cam;
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(f.cams[cam].worldPoints[k][0], plain.cams[cam].worldPoints[k][0] + 30.0f, 1e-2f);
            EXPECT_NEAR(f.cams[cam].worldPoints[k][1], plain.cams[cam].worldPoints[k][1] + 40.0f, 1e-2f);
        }
        EXPECT_NEAR(f.cams[cam].CamTransX, plain.cams[cam].CamTransX + 30.0f, 0.05f);
        EXPECT_NEAR(f.cams[cam].CamTransY, plain.cams[cam].CamTransY + 40.0f, 0.05f);
    }
}

TEST(CalibRun, SideHeightOffsetIsKeptUntilTheNextInit)
{
    RunFixture plain;
    ASSERT_EQ(kxCalibApply(&plain.ctx, plain.cams, nullptr, 5000), 0);

    RunFixture f;
    const KxCalibAdjust adjust = {30.0f, -40.0f, 25.0f, 0.0f, 0.0f, 0.0f};
    kxCalibApply(&f.ctx, f.cams, &adjust, 5000);
    EXPECT_EQ(f.ctx.block[CAMERA_FRONT].height, plain.ctx.block[CAMERA_FRONT].height);
    EXPECT_EQ(f.ctx.block[CAMERA_REAR].height, plain.ctx.block[CAMERA_REAR].height);
    const float left = f.ctx.block[CAMERA_LEFT].height, right = f.ctx.block[CAMERA_RIGHT].height;
    EXPECT_GT(left, plain.ctx.block[CAMERA_LEFT].height + 5.0f);
    EXPECT_GT(right, plain.ctx.block[CAMERA_RIGHT].height + 5.0f);

    // Without an adjustment the copy's side height offset still counts, but
    // the offsets (read from the caller's record only) do not.
    KxCalibContext same = f.ctx;
    const KxCalibAdjust sameNoOffsets = {0.0f, 0.0f, 25.0f, 0.0f, 0.0f, 0.0f};
    kxCalibApply(&f.ctx, f.cams, nullptr, 5000);
    EXPECT_EQ(f.ctx.block[CAMERA_LEFT].height, left);
    EXPECT_EQ(f.ctx.block[CAMERA_RIGHT].height, right);
    kxCalibApply(&same, f.cams, &sameNoOffsets, 5000);
    for (int cam = 0; cam < 4; ++cam) {
        EXPECT_EQ(f.ctx.block[cam].x, same.block[cam].x) << cam;
        EXPECT_EQ(f.ctx.block[cam].y, same.block[cam].y) << cam;
    }

    // Init clears the copy.
    RunFixture cleared;
    kxCalibApply(&cleared.ctx, cleared.cams, nullptr, 5000);
    EXPECT_EQ(cleared.ctx.block[CAMERA_LEFT].height, plain.ctx.block[CAMERA_LEFT].height);
}

TEST(CalibRun, RotationTurnsTheWholeRig)
{
    RunFixture plain;
    kxCalibApply(&plain.ctx, plain.cams, nullptr, 5000);
    RunFixture f;
    KxCalibAdjust adjust = {0.0f, 0.0f, 0.0f, 0.0f, 90.0f, 0.0f};
    kxCalibApply(&f.ctx, f.cams, &adjust, 5000);
    for (int cam = 0; cam < 4; ++cam) {
        EXPECT_NEAR(f.ctx.block[cam].yaw, plain.ctx.block[cam].yaw + 90.0f, 1e-3f);
        EXPECT_NEAR(f.ctx.block[cam].x, -plain.ctx.block[cam].y, 0.05f);
        EXPECT_NEAR(f.ctx.block[cam].y, plain.ctx.block[cam].x, 0.05f);
        for (int k = 0; k < 6; ++k) {
            // Record frame (x, -y): turned by -90 degrees.
            EXPECT_NEAR(f.cams[cam].worldPoints[k][0], plain.cams[cam].worldPoints[k][1], 0.1f);
            EXPECT_NEAR(f.cams[cam].worldPoints[k][1], -plain.cams[cam].worldPoints[k][0], 0.1f);
        }
    }
}

TEST(CalibRun, ApplyWithoutInitIsRefusedBeforeAnyPoseIsWritten)
{
    RunFixture f;
    f.cams[CAMERA_REAR].pointCount = 0;  // would otherwise take the front record
    KxCameraParam before[5];
    std::memcpy(before, f.cams, sizeof(before));
    KxCalibContext fresh = {};
    EXPECT_EQ(kxCalibApply(&fresh, f.cams, nullptr, 5000), -1);
    EXPECT_TRUE(f.onlyCalibValidDiffers(before));
}

}  // namespace

namespace {

// A camera set for the grid and point-pair patterns: every camera hangs
// 1 m above the middle of its own grid of known ground points and sees them
// through the realistic lens.
struct GridFixture {
    KxCalibContext ctx = {};
    KxCameraParam cams[5];
    KxCameraParam truth[4];
    int rows = 4, columns = 5, spacing = 200;

    explicit GridFixture(int pattern, int gridRows = 4, int gridColumns = 5) : rows(gridRows), columns(gridColumns)
    {
        std::memset(cams, 0, sizeof(cams));
        for (int i = 0; i < 5; ++i) {
            cams[i] = kxtest::realisticCamera();
            cams[i].camIndex = i;
        }
        kxCalibInit(&ctx, pattern, spacing, cams);
        cams[3].gridRows = rows;
        cams[3].gridColumns = columns;
        const float angles[4][3] = {{12.0f, 3.0f, -4.0f}, {-8.0f, 175.0f, 2.5f}, {5.0f, -92.0f, 6.0f},
                                    {-6.0f, 88.0f, -3.0f}};
        for (int i = 0; i < 4; ++i) {
            KxCameraParam& c = cams[i];
            const int n = std::min(rows * columns, KX_MAX_POINTS);
            float ground[KX_MAX_POINTS][2];
            double sx = 0, sy = 0;
            for (int r = 0; r < rows; ++r) {
                for (int col = 0; col < columns && r * columns + col < n; ++col) {
                    const float along = float(col * spacing), across = float(r * spacing);
                    float* g = ground[r * columns + col];
                    const float table[4][2] = {{along, across}, {-along, -across}, {across, -along}, {-across, along}};
                    g[0] = table[i][0];
                    g[1] = table[i][1];
                    sx += g[0];
                    sy += g[1];
                }
            }
            c.CamTransX = float(sx / n);
            c.CamTransY = float(sy / n);
            c.CamHeight = -1000.0f;
            c.TiltAngle = angles[i][0];
            c.RotateAngle = angles[i][1];
            c.PanAngle = angles[i][2];
            kxWorldToImage2D(&c, ground[0], c.imagePoints[0], n);
            std::memcpy(c.worldPoints, ground, sizeof(float) * 2 * n);
            c.pointCount = n;
            c.markerType = pattern;
            truth[i] = c;
        }
    }
};

TEST(CalibRunGrid, EveryCameraTakesItsAnglesFromItsGrid)
{
    GridFixture f(GRID);
    for (int i = 0; i < 4; ++i) {
        // Only the angles come from the grid: start from a wrong pose.
        f.cams[i].TiltAngle = f.cams[i].RotateAngle = f.cams[i].PanAngle = 0.0f;
        std::memset(f.cams[i].worldPoints, 0, sizeof(f.cams[i].worldPoints));
    }
    ASSERT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), 0);
    for (int i = 0; i < 4; ++i) {
        const KxCameraParam& c = f.cams[i];
        const KxCameraParam& t = f.truth[i];
        EXPECT_EQ(c.calibValid, 1);
        EXPECT_EQ(c.pointCount, 20);
        EXPECT_NEAR(c.TiltAngle, t.TiltAngle, 0.05f) << i;
        EXPECT_NEAR(c.PanAngle, t.PanAngle, 0.05f) << i;
        EXPECT_NEAR(c.RotateAngle, t.RotateAngle, 0.05f) << i;
        EXPECT_NEAR(c.CamTransX, t.CamTransX, 2.0f) << i;
        EXPECT_NEAR(c.CamTransY, t.CamTransY, 2.0f) << i;
        EXPECT_NEAR(c.CamHeight, t.CamHeight, 2.0f) << i;
        for (int k = 0; k < 20; ++k) {
            EXPECT_NEAR(c.worldPoints[k][0], t.worldPoints[k][0], 2.0f) << i << " " << k;
            EXPECT_NEAR(c.worldPoints[k][1], t.worldPoints[k][1], 2.0f) << i << " " << k;
        }
    }
}

// Image points off by a pixel or two: the homography's pan is no longer the
// pan whose ground points match the grid best, and the pan search must take
// the record there (to its finest step of 0.01 degree). The best pan comes
// from a fine scan of the shape error about the homography's pose.
TEST(CalibRunGrid, NoisyGridTakesThePanOfLeastShapeError)
{
    GridFixture f(GRID);
    KxCameraParam homography[4];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < f.cams[i].pointCount; ++k) {
            f.cams[i].imagePoints[k][0] += static_cast<float>((k * 7) % 5 - 2) * 1.5f;
            f.cams[i].imagePoints[k][1] += static_cast<float>((k * 3) % 5 - 2) * 1.5f;
        }
        homography[i] = f.cams[i];
        kxGetCameraPos(&homography[i]);
    }
    ASSERT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), 0);
    for (int i = 0; i < 4; ++i) {
        const KxCameraParam& h = homography[i];
        float bestPan = h.PanAngle, bestError = std::numeric_limits<float>::infinity();
        for (int k = -1000; k <= 1000; ++k) {
            const float pan = h.PanAngle + 0.001f * static_cast<float>(k);
            const float error =
                kx::kxEvalPoseError(&h, h.TiltAngle, pan, h.RotateAngle, h.CamTransX, h.CamTransY, h.CamHeight);
            if (error < bestError) {
                bestError = error;
                bestPan = pan;
            }
        }
        ASSERT_GT(std::fabs(bestPan - h.PanAngle), 0.05f) << i;  // the noise must matter
        EXPECT_NEAR(f.cams[i].PanAngle, bestPan, 0.011f) << i;
        EXPECT_NEAR(f.cams[i].TiltAngle, h.TiltAngle, 0.001f) << i;
        EXPECT_NEAR(f.cams[i].RotateAngle, h.RotateAngle, 0.001f) << i;
    }
}

TEST(CalibRunGrid, UnusableCameraIsReportedAfterTheOthers)
{
    GridFixture f(GRID);
    f.cams[1].pointCount = 5;
    for (int i = 0; i < 4; ++i)
        f.cams[i].TiltAngle = f.cams[i].RotateAngle = f.cams[i].PanAngle = 0.0f;
    const KxCalibAdjust adjust = {100.0f, 100.0f, 0.0f, 0.0f, 45.0f, 0.0f};
    EXPECT_EQ(kxCalibApply(&f.ctx, f.cams, &adjust, 5000), -2);
    EXPECT_EQ(f.cams[1].calibValid, 0);
    EXPECT_EQ(f.cams[1].CamHeight, 0.0f);
    EXPECT_EQ(f.cams[1].TiltAngle, 0.0f);
    for (int i : {0, 2, 3}) {
        // Angles from the grid; neither turned nor moved by the adjustment.
        EXPECT_NEAR(f.cams[i].RotateAngle, f.truth[i].RotateAngle, 0.05f) << i;
        EXPECT_EQ(f.cams[i].CamTransX, f.truth[i].CamTransX) << i;
        EXPECT_EQ(f.cams[i].CamHeight, f.truth[i].CamHeight) << i;
    }
}

TEST(CalibRunGrid, MoreThanTwentyPointsIsUnusableAndWritesNothingPastThem)
{
    struct Case {
        int rows, columns;
    } cases[] = {{5, 5}, {21, 1}, {-4, -6}, {1 << 16, 1 << 16}};
    for (const Case& g : cases) {
        GridFixture f(GRID);
        f.cams[3].gridRows = g.rows;
        f.cams[3].gridColumns = g.columns;
        for (int i = 0; i < 4; ++i)
            f.cams[i].pointCount = 20;
        KxCameraParam before[5];
        std::memcpy(before, f.cams, sizeof(before));
        EXPECT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), -4) << g.rows;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(f.cams[i].calibValid, 0);
            EXPECT_EQ(f.cams[i].CamHeight, 0.0f);
            EXPECT_EQ(std::memcmp(f.cams[i].worldPoints, before[i].worldPoints, sizeof(before[i].worldPoints)), 0);
            EXPECT_EQ(f.cams[i].pointCount, 20);
        }
        EXPECT_EQ(std::memcmp(&f.cams[4], &before[4], sizeof(KxCameraParam)), 0);
    }
}

TEST(CalibRunPointPairs, RotationAndOffsetsTurnAndMoveEveryPose)
{
    GridFixture f(POINT_PAIRS, 3, 3);
    KxCameraParam expected[4];
    for (int i = 0; i < 4; ++i) {
        expected[i] = f.cams[i];
        kxGetCameraPos(&expected[i]);
    }
    const KxCalibAdjust adjust = {10.0f, 20.0f, 0.0f, 0.0f, 90.0f, 0.0f};
    ASSERT_EQ(kxCalibApply(&f.ctx, f.cams, &adjust, 5000), 0);
    for (int i = 0; i < 4; ++i) {
        const KxCameraParam& c = f.cams[i];
        const KxCameraParam& e = expected[i];
        EXPECT_NEAR(c.RotateAngle, e.RotateAngle - 90.0f, 1e-3f) << i;
        EXPECT_EQ(c.TiltAngle, e.TiltAngle);
        EXPECT_EQ(c.PanAngle, e.PanAngle);
        // Turned by -90 degrees: (x, y) becomes (y, -x); then x + 10, y - 20.
        EXPECT_NEAR(c.CamTransX, e.CamTransY + 10.0f, 0.05f) << i;
        EXPECT_NEAR(c.CamTransY, -e.CamTransX - 20.0f, 0.05f) << i;
        EXPECT_EQ(c.CamHeight, e.CamHeight);
        EXPECT_EQ(std::memcmp(c.worldPoints, e.worldPoints, sizeof(c.worldPoints)), 0);
    }
}

TEST(CalibRunPointPairs, UnusableCameraGivesItsCodeAndZeroPose)
{
    GridFixture f(POINT_PAIRS, 3, 3);
    f.cams[2].pointCount = 3;
    f.cams[0].pointCount = 2;
    EXPECT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), -3);
    EXPECT_EQ(f.cams[0].CamHeight, 0.0f);
    EXPECT_EQ(f.cams[2].CamHeight, 0.0f);
    EXPECT_NEAR(f.cams[1].CamHeight, -1000.0f, 1.0f);
    EXPECT_NEAR(f.cams[3].CamHeight, -1000.0f, 1.0f);
}

}  // namespace

namespace {

// Inputs that cannot give a usable pose. The run is refused before anything
// is written (-5) when the marker geometry or the adjustment itself is
// unusable; otherwise every camera whose pose cannot be fixed fails with its
// own code (the highest such camera names the run), carries no pose, and no
// record holds a non-finite value.
struct UnusableCase {
    const char* name;
    int pattern;                  // triangle rig for 0, grid fixture for GRID and POINT_PAIRS
    void (*spoil)(KxCalibContext* ctx, KxCameraParam* cams, KxCalibAdjust* adjust);
    int code;
    unsigned failed;              // cameras (bit i) that end without a pose
    bool othersAsClean;           // the other cameras' poses equal those of the clean run
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

void setAllImagePoints(KxCameraParam& cam, float x, float y)
{
    for (auto& p : cam.imagePoints) {
        p[0] = x;
        p[1] = y;
    }
}

const UnusableCase kUnusableCases[] = {
    {"camera 2 without pixel scale", EQUILATERAL_TRIANGLE,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) { c[2].mu = c[2].mv = 0.0f; }, -3, 1u << 2, true},
    {"camera 1 without pixel scale", EQUILATERAL_TRIANGLE,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) { c[1].mu = c[1].mv = 0.0f; }, -2, 1u << 1, true},
    {"every focal length zero", EQUILATERAL_TRIANGLE,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) {
         for (int i = 0; i < 5; ++i)
             c[i].f = 0.0f;
     },
     -4, 0xF, false},
    {"marker length zero", EQUILATERAL_TRIANGLE,
     [](KxCalibContext* ctx, KxCameraParam* c, KxCalibAdjust*) { kxCalibInit(ctx, EQUILATERAL_TRIANGLE, 0, c); },
     -5, 0, false},
    {"marker length negative", EQUILATERAL_TRIANGLE,
     [](KxCalibContext* ctx, KxCameraParam* c, KxCalibAdjust*) { kxCalibInit(ctx, EQUILATERAL_TRIANGLE, -600, c); },
     -5, 0, false},
    {"all 24 corners within 0.005 px", EQUILATERAL_TRIANGLE,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) {
         for (int i = 0; i < 4; ++i)
             for (int k = 0; k < 6; ++k) {
                 c[i].imagePoints[k][0] = 640.0f + 0.0008f * static_cast<float>(k + i);
                 c[i].imagePoints[k][1] = 400.0f + 0.0006f * static_cast<float>((3 * k + i) % 5);
             }
     },
     -4, 0xF, false},
    {"camera 3 corners on one line", EQUILATERAL_TRIANGLE,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) {
         for (int k = 0; k < 6; ++k) {
             c[3].imagePoints[k][0] = 400.0f + 40.0f * static_cast<float>(k);
             c[3].imagePoints[k][1] = 500.0f + 0.2f * static_cast<float>(k % 2);
         }
     },
     -4, 1u << 3, false},
    {"rotation NaN", EQUILATERAL_TRIANGLE,
     [](KxCalibContext*, KxCameraParam*, KxCalibAdjust* a) { a->rotation = kNaN; }, -5, 0, false},
    {"offset x infinite", EQUILATERAL_TRIANGLE,
     [](KxCalibContext*, KxCameraParam*, KxCalibAdjust* a) { a->offsetX = kInf; }, -5, 0, false},
    {"offset y minus infinite", EQUILATERAL_TRIANGLE,
     [](KxCalibContext*, KxCameraParam*, KxCalibAdjust* a) { a->offsetY = -kInf; }, -5, 0, false},
    {"side height offset NaN", EQUILATERAL_TRIANGLE,
     [](KxCalibContext*, KxCameraParam*, KxCalibAdjust* a) { a->sideHeightOffset = kNaN; }, -5, 0, false},
    {"grid points identical", GRID,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) { setAllImagePoints(c[1], 500.0f, 300.0f); }, -2,
     1u << 1, false},
    {"grid point NaN", GRID,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) { c[2].imagePoints[7][1] = kNaN; }, -3, 1u << 2, false},
    {"grid points all zero", GRID,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) { setAllImagePoints(c[0], 0.0f, 0.0f); }, -1, 1u << 0,
     false},
    {"grid of 1 x 3", GRID,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) {
         c[3].gridRows = 1;
         c[3].gridColumns = 3;
     },
     -4, 0xF, false},
    {"grid of 1 x 6, one line on the ground", GRID,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) {
         c[3].gridRows = 1;
         c[3].gridColumns = 6;
     },
     -4, 0xF, false},
    {"grid spacing zero", GRID,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) {
         for (int i = 0; i < 4; ++i)
             c[i].markerLength = 0;
     },
     -5, 0, false},
    {"grid rotation NaN", GRID,
     [](KxCalibContext*, KxCameraParam*, KxCalibAdjust* a) { a->rotation = kNaN; }, -5, 0, false},
    {"pair points identical", POINT_PAIRS,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) { setAllImagePoints(c[3], 500.0f, 300.0f); }, -4,
     1u << 3, false},
    {"pair world point NaN", POINT_PAIRS,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) { c[0].worldPoints[4][0] = kNaN; }, -1, 1u << 0, false},
    {"pair points all zero", POINT_PAIRS,
     [](KxCalibContext*, KxCameraParam* c, KxCalibAdjust*) {
         setAllImagePoints(c[2], 0.0f, 0.0f);
         std::memset(c[2].worldPoints, 0, sizeof(c[2].worldPoints));
     },
     -3, 1u << 2, false},
    {"pair offset infinite", POINT_PAIRS,
     [](KxCalibContext*, KxCameraParam*, KxCalibAdjust* a) { a->offsetX = -kInf; }, -5, 0, false},
};

bool poseIsZero(const KxCameraParam& c)
{
    return c.CamTransX == 0.0f && c.CamTransY == 0.0f && c.CamHeight == 0.0f && c.TiltAngle == 0.0f &&
           c.RotateAngle == 0.0f && c.PanAngle == 0.0f;
}

bool poseIsFinite(const KxCameraParam& c)
{
    const float pose[6] = {c.CamTransX, c.CamTransY, c.CamHeight, c.TiltAngle, c.RotateAngle, c.PanAngle};
    for (float v : pose)
        if (!std::isfinite(v))
            return false;
    return true;
}

bool worldPointsAreFinite(const KxCameraParam& c)
{
    for (const auto& w : c.worldPoints)
        if (!std::isfinite(w[0]) || !std::isfinite(w[1]))
            return false;
    return true;
}

TEST(CalibRunUnusable, NoCameraKeepsAPoseItsPointsCannotFix)
{
    for (const UnusableCase& c : kUnusableCases) {
        SCOPED_TRACE(c.name);
        // Only one fixture: each Init rebuilds the library's one lens table.
        const bool grid = c.pattern == GRID || c.pattern == POINT_PAIRS;
        std::unique_ptr<RunFixture> rig;
        std::unique_ptr<GridFixture> pairs;
        if (grid)
            pairs = std::make_unique<GridFixture>(c.pattern);
        else
            rig = std::make_unique<RunFixture>();
        KxCalibContext& ctx = grid ? pairs->ctx : rig->ctx;
        KxCameraParam* cams = grid ? pairs->cams : rig->cams;
        KxCameraParam clean[5];
        KxCalibContext cleanCtx = ctx;
        std::memcpy(clean, cams, sizeof(clean));
        ASSERT_EQ(kxCalibApply(&cleanCtx, clean, nullptr, 5000), 0);

        // The adjustment moves nothing, so that the clean run stands for the
        // cameras that still calibrate.
        KxCalibAdjust adjust = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        c.spoil(&ctx, cams, &adjust);
        KxCameraParam before[5];
        std::memcpy(before, cams, sizeof(before));
        const KxCalibContext ctxBefore = ctx;

        EXPECT_EQ(kxCalibApply(&ctx, cams, &adjust, 5000), c.code);
        if (c.code == -5) {
            EXPECT_EQ(std::memcmp(before, cams, sizeof(before)), 0);
            EXPECT_EQ(std::memcmp(&ctxBefore, &ctx, sizeof(ctx)), 0);
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(poseIsFinite(cams[i]));
            // Point pairs are the caller's own; every other world point is
            // the run's.
            if (c.pattern == POINT_PAIRS)
                EXPECT_EQ(std::memcmp(cams[i].worldPoints, before[i].worldPoints, sizeof(before[i].worldPoints)), 0);
            else
                EXPECT_TRUE(worldPointsAreFinite(cams[i]));
            EXPECT_EQ(std::memcmp(cams[i].imagePoints, before[i].imagePoints, sizeof(before[i].imagePoints)), 0);
            if (c.failed & (1u << i)) {
                EXPECT_TRUE(poseIsZero(cams[i]));
            } else {
                EXPECT_LT(cams[i].CamHeight, -500.0f);
                if (c.othersAsClean) {
                    EXPECT_EQ(cams[i].CamHeight, clean[i].CamHeight);
                    EXPECT_EQ(cams[i].TiltAngle, clean[i].TiltAngle);
                    EXPECT_EQ(cams[i].PanAngle, clean[i].PanAngle);
                    EXPECT_EQ(cams[i].RotateAngle, clean[i].RotateAngle);
                }
            }
        }
    }
}

// Twelve square corners per camera: block points 0..5 are image points 2,
// 3, 1, 7, 4, 6, the rig's right triangles; the rest are further corners
// inside the lens.
void squareRig(RunFixture& f)
{
    const int order[6] = {2, 3, 1, 7, 4, 6};
    for (int i = 0; i < 4; ++i) {
        float triangles[6][2];
        std::memcpy(triangles, f.cams[i].imagePoints, sizeof(triangles));
        for (int k = 0; k < 12; ++k) {
            f.cams[i].imagePoints[k][0] = 300.0f + 37.0f * static_cast<float>(k);
            f.cams[i].imagePoints[k][1] = 200.0f + 11.0f * static_cast<float>(k % 5);
        }
        for (int k = 0; k < 6; ++k) {
            f.cams[i].imagePoints[order[k]][0] = triangles[k][0];
            f.cams[i].imagePoints[order[k]][1] = triangles[k][1];
        }
        f.cams[i].pointCount = 12;
    }
}

// A corner of the side cameras' third square outside the lens: points 6..9
// of a block never enter the plane cost, so the run is the one with that
// corner inside the lens.
TEST(CalibRunSquare, ThirdSquareCornerOutsideTheLensDoesNotFailTheCamera)
{
    struct Case {
        int cam;
        int point;      // image point of the third square
        float x, y;
    } cases[] = {{CAMERA_LEFT, 10, 1279.0f, 0.0f}, {CAMERA_LEFT, 8, 0.0f, 0.0f},
                 {CAMERA_RIGHT, 11, 1279.0f, 0.0f}, {CAMERA_RIGHT, 9, 0.0f, 720.0f}};
    RunFixture passing(SQUARE, true);
    squareRig(passing);
    ASSERT_EQ(kxCalibApply(&passing.ctx, passing.cams, nullptr, 5000), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        RunFixture f(SQUARE, true);
        squareRig(f);
        f.cams[c.cam].imagePoints[c.point][0] = c.x;
        f.cams[c.cam].imagePoints[c.point][1] = c.y;
        const KxCalibBlock& block = f.ctx.block[c.cam];
        float ray[3];
        ASSERT_EQ(kx::imageToRay(block.lens, c.x, c.y, block.cx, block.cy, 1.0f, 1.0f, ray),
                  kx::RayStatus::LookupFailed);
        EXPECT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), 0);
        for (int i = 0; i < 4; ++i) {
            const KxCalibBlock& a = f.ctx.block[i];
            const KxCalibBlock& b = passing.ctx.block[i];
            EXPECT_EQ(a.x, b.x) << i;
            EXPECT_EQ(a.y, b.y) << i;
            EXPECT_EQ(a.height, b.height) << i;
            EXPECT_EQ(a.tilt, b.tilt) << i;
            EXPECT_EQ(a.yaw, b.yaw) << i;
            EXPECT_EQ(a.azimuth, b.azimuth) << i;
        }
        // That corner has no ground point; the pose is fitted to the other
        // eleven pairs and lands where the twelve put it. (Fitted with the
        // camera's own ground position as that corner's ground point, the
        // side camera's height would move by up to 190 mm.)
        const KxCameraParam& a = f.cams[c.cam];
        const KxCameraParam& b = passing.cams[c.cam];
        EXPECT_NEAR(a.CamTransX, b.CamTransX, 0.25f);
        EXPECT_NEAR(a.CamTransY, b.CamTransY, 0.25f);
        EXPECT_NEAR(a.CamHeight, b.CamHeight, 0.25f);
        EXPECT_NEAR(a.TiltAngle, b.TiltAngle, 0.01f);
        EXPECT_NEAR(a.RotateAngle, b.RotateAngle, 0.01f);
        EXPECT_NEAR(a.PanAngle, b.PanAngle, 0.01f);
    }
}

// A corner of the side cameras' third square that the detector did not find
// keeps the not-found point (-1, -1) as its ground point; the rest of the run
// is the one with that corner found (before, its ground point was the
// camera's own ground position).
TEST(CalibRunSquare, ThirdSquareCornerNotFoundKeepsTheNotFoundGroundPoint)
{
    const int cases[][2] = {{CAMERA_LEFT, 10}, {CAMERA_LEFT, 8}, {CAMERA_RIGHT, 11}, {CAMERA_RIGHT, 9}};
    RunFixture passing(SQUARE, true);
    squareRig(passing);
    ASSERT_EQ(kxCalibApply(&passing.ctx, passing.cams, nullptr, 5000), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c[1]);
        RunFixture f(SQUARE, true);
        squareRig(f);
        f.cams[c[0]].imagePoints[c[1]][0] = -1.0f;
        f.cams[c[0]].imagePoints[c[1]][1] = -1.0f;
        ASSERT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), 0);
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 12; ++k) {
                const bool lost = i == c[0] && k == c[1];
                EXPECT_EQ(f.cams[i].worldPoints[k][0], lost ? -1.0f : passing.cams[i].worldPoints[k][0]) << i << " " << k;
                EXPECT_EQ(f.cams[i].worldPoints[k][1], lost ? -1.0f : passing.cams[i].worldPoints[k][1]) << i << " " << k;
            }
        }
        const KxCameraParam& a = f.cams[c[0]];
        const KxCameraParam& b = passing.cams[c[0]];
        EXPECT_NEAR(a.CamTransX, b.CamTransX, 0.25f);
        EXPECT_NEAR(a.CamTransY, b.CamTransY, 0.25f);
        EXPECT_NEAR(a.CamHeight, b.CamHeight, 0.25f);
        EXPECT_NEAR(a.TiltAngle, b.TiltAngle, 0.01f);
        EXPECT_NEAR(a.RotateAngle, b.RotateAngle, 0.01f);
        EXPECT_NEAR(a.PanAngle, b.PanAngle, 0.01f);
    }
}

// A corner of the side cameras' third square whose ray passes above the
// horizon (56 degrees above the optical axis of a camera looking 50 degrees
// down) has no ground point: the pose is fitted without it, as without a
// corner outside the lens (before, the camera's own ground position stood in
// for it in the fit).
TEST(CalibRunSquare, ThirdSquareCornerAboveTheHorizonIsLeftOutOfTheFit)
{
    const int cases[][2] = {{CAMERA_LEFT, 10}, {CAMERA_LEFT, 8}, {CAMERA_RIGHT, 11}, {CAMERA_RIGHT, 9}};
    RunFixture passing(SQUARE, true);
    squareRig(passing);
    ASSERT_EQ(kxCalibApply(&passing.ctx, passing.cams, nullptr, 5000), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c[1]);
        RunFixture f(SQUARE, true);
        squareRig(f);
        KxCameraParam& cam = f.cams[c[0]];
        const float upwards[3] = {0.0f, std::sin(56.0f * 0.017453292f), -std::cos(56.0f * 0.017453292f)};
        calibtest::pixelOfRay(kx::sharedLensTable(), cam.cx, cam.cy, upwards, cam.imagePoints[c[1]]);
        ASSERT_EQ(kxCalibApply(&f.ctx, f.cams, nullptr, 5000), 0);
        const KxCameraParam& b = passing.cams[c[0]];
        EXPECT_NEAR(cam.CamTransX, b.CamTransX, 0.25f);
        EXPECT_NEAR(cam.CamTransY, b.CamTransY, 0.25f);
        EXPECT_NEAR(cam.CamHeight, b.CamHeight, 0.25f);
        EXPECT_NEAR(cam.TiltAngle, b.TiltAngle, 0.01f);
        EXPECT_NEAR(cam.RotateAngle, b.RotateAngle, 0.01f);
        EXPECT_NEAR(cam.PanAngle, b.PanAngle, 0.01f);
    }
}

}  // namespace
