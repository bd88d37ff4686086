// Joint placement of the four cameras and re-centring.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "calib_context.h"
#include "calib_test_support.h"

namespace {

using calibtest::RectangleRig;

double wrapDegrees(double a)
{
    while (a > 180.0)
        a -= 360.0;
    while (a <= -180.0)
        a += 360.0;
    return a;
}

TEST(RigPlacement, RectangleClosesAtNinetyDegrees)
{
    RectangleRig rig;
    KxCalibContext ctx = {};
    rig.fillBlocks(&ctx);
    const float error = kx::placeRig(&ctx);
    EXPECT_LT(error, 1.0f);
    // The front camera's own frame is the calibration frame: every camera's
    // place relative to the front camera and its heading come out.
    for (int cam = 0; cam < 4; ++cam) {
        EXPECT_NEAR(ctx.block[cam].x, rig.position[cam][0] - rig.position[0][0], 0.5) << cam;
        EXPECT_NEAR(ctx.block[cam].y, rig.position[cam][1] - rig.position[0][1], 0.5) << cam;
        EXPECT_NEAR(wrapDegrees(ctx.block[cam].yaw - rig.heading[cam]), 0.0, 0.01) << cam;
        EXPECT_NEAR(ctx.block[cam].height, rig.height[cam], 1.0) << cam;
    }
}

TEST(RigPlacement, CentringMakesTheRigSymmetric)
{
    RectangleRig rig;
    rig.position[0][0] = 150.0;  // front camera off the vehicle's axis
    rig.position[2][1] = 300.0;  // side cameras not level with each other
    KxCalibContext ctx = {};
    rig.fillBlocks(&ctx);
    kx::placeRig(&ctx);
    kx::centreRig(&ctx, 0.0f);
    EXPECT_NEAR(ctx.block[CAMERA_LEFT].x, -ctx.block[CAMERA_RIGHT].x, 0.01);
    EXPECT_NEAR(ctx.block[CAMERA_FRONT].y, -ctx.block[CAMERA_REAR].y, 0.01);
    EXPECT_NEAR(ctx.block[CAMERA_FRONT].y, 2500.0, 0.5);
    EXPECT_NEAR(ctx.block[CAMERA_LEFT].x, -1000.0, 0.5);
}

TEST(RigPlacement, RotationTurnsTheRigAboutTheOriginBeforeCentring)
{
    RectangleRig rig;
    KxCalibContext ctx = {};
    rig.fillBlocks(&ctx);
    kx::placeRig(&ctx);
    KxCalibContext turned = ctx;
    kx::centreRig(&ctx, 0.0f);
    kx::centreRig(&turned, 90.0f);
    for (int cam = 0; cam < 4; ++cam) {
        EXPECT_NEAR(turned.block[cam].yaw, ctx.block[cam].yaw + 90.0f, 1e-3) << cam;
        // Turned by 90 degrees: (x, y) becomes (-y, x); the rig is
        // symmetric, so its centre stays at the origin.
        EXPECT_NEAR(turned.block[cam].x, -ctx.block[cam].y, 0.05) << cam;
        EXPECT_NEAR(turned.block[cam].y, ctx.block[cam].x, 0.05) << cam;
    }
}

TEST(RigPlacement, AngleWalkStopsAtAHundredthOfADegree)
{
    // The right camera turned by 0.0137 degrees about marker B: the chain
    // closes at theta = 89.9863, and the walk, whose finest step is 0.01
    // degree, ends on 89.99.
    RectangleRig rig;
    const double turn = 0.0137 * calibtest::kPi / 180.0;
    double* p = rig.position[CAMERA_RIGHT];
    const double bx = rig.width / 2, by = rig.length / 2;
    const double dx = p[0] - bx, dy = p[1] - by;
    p[0] = bx + std::cos(turn) * dx - std::sin(turn) * dy;
    p[1] = by + std::sin(turn) * dx + std::cos(turn) * dy;
    rig.heading[CAMERA_RIGHT] += 0.0137;
    for (int k = 0; k < 3; ++k) {
        double* m = rig.marker[2][k];
        const double mx = m[0] - bx, my = m[1] - by;
        m[0] = bx + std::cos(turn) * mx - std::sin(turn) * my;
        m[1] = by + std::sin(turn) * mx + std::cos(turn) * my;
    }
    KxCalibContext ctx = {};
    rig.fillBlocks(&ctx);
    kx::placeRig(&ctx);
    // The right camera's yaw carries theta: it faces -90 at theta 90 and
    // turns the other way to theta.
    const double theta = 90.0 - (ctx.block[CAMERA_RIGHT].yaw - -90.0);
    EXPECT_NEAR(theta, 89.9863, 0.006);
    EXPECT_NEAR(std::round((theta - 90.0) / 0.01) * 0.01, theta - 90.0, 2e-4);
}

TEST(RigPlacement, SideHeightWalksFindTheHeightThatClosesTheChain)
{
    struct Case {
        int cam;
        float offset;
    } cases[] = {{CAMERA_LEFT, 7.0f}, {CAMERA_LEFT, -12.0f}, {CAMERA_RIGHT, 9.0f}};
    for (const Case& c : cases) {
        RectangleRig rig;
        KxCalibContext ctx = {};
        rig.fillBlocks(&ctx);
        ctx.block[c.cam].height += c.offset;
        kx::placeRig(&ctx);
        // The chain angle is fitted first, to the wrong height, and stays;
        // the walk then takes the height most of the way back.
        EXPECT_LT(std::fabs(ctx.block[c.cam].height - rig.height[c.cam]), 0.6 * std::fabs(c.offset))
            << c.cam << " " << c.offset;
        EXPECT_NEAR(ctx.block[CAMERA_FRONT].height, rig.height[CAMERA_FRONT], 1e-3);
    }
}

TEST(RigPlacement, ChainWithoutASegmentFailsWithoutHanging)
{
    // A left camera without rays has no segment: the chain collapses and
    // the placement fails.
    RectangleRig rig;
    KxCalibContext ctx = {};
    rig.fillBlocks(&ctx);
    for (auto& ray : ctx.block[CAMERA_LEFT].rays)
        ray[0] = ray[1] = ray[2] = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    const float error = kx::placeRig(&ctx);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(std::isnan(error));
    EXPECT_GT(error, 19200.0f);
}

TEST(RigPlacement, RigCostRatesRoundingPastOneAsTheClosedChain)
{
    // Left and rear segments exactly as long as |C - A|: the arc cosine's
    // argument is 1 up to rounding, and must not turn the cost into NaN.
    kx::RigPlacementData data[4] = {};
    auto segment = [](kx::RigPlacementData& d, float x1, float y1, float x2, float y2) {
        for (int k = 0; k < 3; ++k) {
            d.g[k][0] = x1;
            d.g[k][1] = y1;
            d.g[k + 3][0] = x2;
            d.g[k + 3][1] = y2;
        }
        d.c1[0] = x1;
        d.c1[1] = y1;
        d.c2[0] = x2;
        d.c2[1] = y2;
        d.length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    };
    segment(data[CAMERA_FRONT], -0.1f, 0.0f, 0.2f, 0.0f);
    segment(data[CAMERA_RIGHT], 0.0f, 0.0f, 0.3f, 0.0f);
    segment(data[CAMERA_REAR], 0.0f, 0.0f, 0.1f, 0.0f);
    segment(data[CAMERA_LEFT], 0.0f, 0.0f, 0.7f, 0.0f);
    KxCalibContext ctx = {};
    for (float theta : {0.0f, 1e-3f, 180.0f, 37.3f})
        EXPECT_TRUE(std::isfinite(kx::rigCost(theta, &ctx, data))) << theta;

    // Nothing to chain at all (0 / 0): worse than any finite placement.
    kx::RigPlacementData none[4] = {};
    EXPECT_EQ(kx::rigCost(90.0f, &ctx, none), std::numeric_limits<float>::infinity());
}

TEST(BlockPointToGround, TurnsAndMovesTheCameraGroundPoint)
{
    KxCalibBlock block = {};
    block.height = 1000.0f;
    block.tilt = 45.0f;
    float ray[3];
    calibtest::rayOfGroundPoint(1000.0, 45.0, 300.0, 1500.0, ray);
    float g[2];
    kx::rayToCameraGround(&block, ray, g);
    EXPECT_NEAR(g[0], 300.0f, 0.05f);
    EXPECT_NEAR(g[1], 1500.0f, 0.05f);

    block.x = 100.0f;
    block.y = -200.0f;
    block.yaw = 90.0f;
    float out[3];
    kx::blockPointToGround(&block, ray, out);
    EXPECT_NEAR(out[0], 100.0f - 1500.0f, 0.1f);
    EXPECT_NEAR(out[1], -200.0f + 300.0f, 0.1f);
    EXPECT_EQ(out[2], 0.0f);

    // A ray that is not there stays at the camera.
    const float none[3] = {0.0f, 0.0f, 0.0f};
    kx::blockPointToGround(&block, none, out);
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_EQ(out[1], -200.0f);
}

}  // namespace
