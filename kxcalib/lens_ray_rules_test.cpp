// The calibration's ray of a lens table of odd size: no half-pixel offset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "calib_context.h"
#include "kxcalib.h"
#include "calib_test_support.h"

namespace {

// A lens table of odd width and height puts its grid on the pixel centres:
// a = mmPerPixelX * u and b = mmPerPixelY * v, no half-pixel offset; the
// azimuth never has one.
TEST(CalibRay, OddSizedTableHasNoHalfPixelOffset)
{
    kx::restoreBuiltinLensTable();
    KxLensTable odd = *kx::sharedLensTable();
    odd.width = 719;
    odd.height = 479;
    struct Case {
        float x, y;
    };
    const Case cases[] = {{100.0f, 50.0f}, {360.0f, 240.0f}, {361.0f, 240.0f}, {500.0f, 400.0f}};
    for (const Case& c : cases) {
        float ray[3];
        ASSERT_EQ(kx::imageToRay(&odd, c.x, c.y, 360.0f, 240.0f, 1.0f, 1.0f, ray), kx::RayStatus::Valid) << c.x;
        const float u = c.x - 360.0f, v = 240.0f - c.y;
        const float a = odd.mmPerPixelX * u, b = odd.mmPerPixelY * v;
        const float theta = kx::lensTableAngle(&odd, std::sqrt(a * a + b * b));
        const float phi = (u == 0.0f && v == 0.0f) ? 0.0f : std::atan2(odd.mmPerPixelY * v, odd.mmPerPixelX * u);
        EXPECT_FLOAT_EQ(ray[0], std::sin(theta) * std::cos(phi)) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(ray[1], std::sin(theta) * std::sin(phi)) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(ray[2], -std::cos(theta)) << c.x << "," << c.y;
    }
    // The centre pixel lies on the axis.
    float ray[3];
    ASSERT_EQ(kx::imageToRay(&odd, 360.0f, 240.0f, 360.0f, 240.0f, 1.0f, 1.0f, ray), kx::RayStatus::Valid);
    EXPECT_EQ(ray[0], 0.0f);
    EXPECT_EQ(ray[1], 0.0f);
    EXPECT_EQ(ray[2], -1.0f);
}

}  // namespace

namespace {

// The camera named by a failed calibration is the one with the largest plane
// error, the first of equal ones: a strictly larger error replaces. Cameras
// with a corner outside the lens have an infinite error and fail the run.
TEST(CalibWorstCamera, FirstOfEqualErrorsIsNamed)
{
    struct Case {
        bool outside[4];  // cameras whose every point lies outside the lens
        int expected;
    };
    const Case cases[] = {
        {{true, true, true, true}, -1},
        {{false, true, false, true}, -2},
        {{false, false, true, true}, -3},
        {{false, false, false, true}, -4},
    };
    for (const Case& c : cases) {
        KxCalibContext ctx = {};
        ASSERT_EQ(kxCalibInit(&ctx, EQUILATERAL_TRIANGLE, 600, nullptr), 0);
        for (int i = 0; i < 4; ++i) {
            KxCalibBlock& b = ctx.block[i];
            b.count = 6;
            for (int k = 0; k < 6; ++k) {
                // Inside: a small spread about the centre; outside: far beyond the lens.
                b.points[k][0] = c.outside[i] ? 1e7f : b.cx + 10.0f * k;
                b.points[k][1] = c.outside[i] ? 1e7f : b.cy + 25.0f + 5.0f * (k % 3);
            }
        }
        EXPECT_EQ(kx::calibrateBlocks(&ctx, 0.0f), c.expected) << c.expected;
    }
}

}  // namespace

namespace {

// Rays that all lie in the camera's y-z plane (ground points straight ahead)
// cannot tell a turn of the normal about z by +step from one by -step: both
// give the plane the same slope, so the walk about z meets an exact tie on
// its first step, and a tie goes to nB, the turn that makes the normal's x
// negative; the walk then goes on the same way. The normal (-s ny, c ny, nz)
// gives u = (ny, s ny, 0) normalised and w = (0, 0, -uy): the azimuth is
// negative.
TEST(GroundPlaneWalkTies, TurnAboutZTakesTheSecondCandidate)
{
    const double ahead[6] = {900.0, 1500.0, 2300.0, 1100.0, 1900.0, 3000.0};
    for (double tilt : {60.0, 70.0}) {
        SCOPED_TRACE(tilt);
        float rays[KX_CALIB_BLOCK_POINTS][3] = {};
        float distance[KX_CALIB_BLOCK_POINTS][KX_CALIB_BLOCK_POINTS] = {};
        for (int k = 0; k < 6; ++k)
            calibtest::rayOfGroundPoint(1000.0, tilt, 0.0, ahead[k], rays[k]);
        const int pairs[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}};
        for (const auto& p : pairs)
            distance[p[0]][p[1]] = static_cast<float>(std::fabs(ahead[p[0]] - ahead[p[1]]));
        const float n0[3] = {0.0f, 0.70710677f, 0.70710677f};
        const float start = kx::planeCost(rays, 6, n0, 1000.0f, distance);
        float d = 1000.0f, t = 0.0f, azimuth = 0.0f;
        const float cost = kx::searchGroundPlane(&d, &t, &azimuth, rays, distance, 0, 6);
        EXPECT_LT(cost, start);
        EXPECT_LT(azimuth, -0.001f);
    }
}

}  // namespace

namespace {

// Cameras far above the start distance of 1000 mm: the search walks the
// narrow height-tilt valley one coordinate at a time and needs most of its
// 100 passes to reach the valley floor, a few squared millimetres from the
// exact fit (cost 0); a search stopped after 60 passes ends tens to thousands
// of squared millimetres away.
TEST(GroundPlaneBudget, FarCamerasReachTheValleyFloor)
{
    struct Case {
        double height, tilt;
    };
    const Case cases[] = {{2600.0, 65.0}, {3200.0, 65.0}, {3800.0, 50.0}, {4500.0, 50.0}};
    KxCalibContext ctx = {};
    ASSERT_EQ(kxCalibInit(&ctx, EQUILATERAL_TRIANGLE, 600, nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        float rays[KX_CALIB_BLOCK_POINTS][3] = {};
        double tri[2][3][2];
        calibtest::triangleAround(-1200.0, 1500.0, 600.0, 90.0, tri[0]);
        calibtest::triangleAround(1300.0, 1700.0, 600.0, 30.0, tri[1]);
        for (int k = 0; k < 6; ++k)
            calibtest::rayOfGroundPoint(c.height, c.tilt, tri[k / 3][k % 3][0], tri[k / 3][k % 3][1], rays[k]);
        float d = 1000.0f, t = 0.0f, azimuth = 0.0f;
        const float cost = kx::searchGroundPlane(&d, &t, &azimuth, rays, ctx.block[0].distance, 0, 6);
        EXPECT_LT(cost, 20.0f);
        EXPECT_NEAR(d, c.height, 35.0);
        EXPECT_NEAR(t * 57.29578f, c.tilt, 0.75);
    }
}

}  // namespace
