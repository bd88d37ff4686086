// The calibration's placement-failure limit: a joint placement error of
// exactly 19200 is no failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "calib_context.h"
#include "calib_test_support.h"

namespace {

using calibtest::RectangleRig;

/* The rectangle rig's blocks (without lens tables, so that the driver keeps
 * their rays and poses) with the front camera's view of marker A scaled by
 * `grow` about its centre: the marker's centre stays where the chain needs
 * it, and its three corners part from the left camera's by about grow x the
 * side of 600 mm, so the placement error grows with grow^2 (19200 near
 * 0.26). */
KxCalibContext grownRig(float grow)
{
    RectangleRig rig;
    KxCalibContext ctx = {};
    rig.fillBlocks(&ctx);
    double centre[2] = {0.0, 0.0};
    for (const auto& corner : rig.marker[0])
        for (int axis = 0; axis < 2; ++axis)
            centre[axis] += corner[axis] / 3.0;
    for (int k = 0; k < 3; ++k) {
        const double x = centre[0] + (1.0 + grow) * (rig.marker[0][k][0] - centre[0]);
        const double y = centre[1] + (1.0 + grow) * (rig.marker[0][k][1] - centre[1]);
        double gx, gy;
        rig.toOwn(CAMERA_FRONT, x, y, &gx, &gy);
        calibtest::rayOfGroundPoint(rig.height[CAMERA_FRONT], rig.tilt[CAMERA_FRONT], gx, gy,
                                    ctx.block[CAMERA_FRONT].rays[k]);
    }
    return ctx;
}

float placementError(float grow)
{
    KxCalibContext ctx = grownRig(grow);
    return kx::placeRig(&ctx);
}

// The run fails when the joint placement error is greater than 19200; an
// error of exactly 19200 is no failure. The growth that gives exactly 19200
// is searched here (bisection to the crossing, then the neighbouring floats),
// as no construction by hand gives an error to the last bit; the placement
// without lens tables is the driver's, which keeps the blocks' rays.
TEST(CalibPins, PlacementErrorOfExactly19200IsNoFailure)
{
    float lo = 0.25f, hi = 0.3f;
    ASSERT_LT(placementError(lo), 19200.0f);
    ASSERT_GT(placementError(hi), 19200.0f);
    while (std::nextafter(lo, hi) < hi) {
        const float mid = lo + (hi - lo) / 2;
        if (!(lo < mid && mid < hi))
            break;
        (placementError(mid) <= 19200.0f ? lo : hi) = mid;
    }
    // Rounding makes the error step unevenly near the crossing: the floats
    // on either side are tried in turn.
    float exact = lo, below = lo, beyond = hi;
    for (int i = 0; i < 2000 && placementError(exact) != 19200.0f; ++i) {
        if (i % 2 == 0)
            exact = below = std::nextafter(below, 0.0f);
        else
            exact = beyond = std::nextafter(beyond, 1.0f);
    }
    ASSERT_EQ(placementError(exact), 19200.0f) << "no growth near " << lo << " gives 19200 exactly";
    std::printf("[ figures  ] growth %.9g gives a placement error of exactly 19200\n", exact);

    KxCalibContext at = grownRig(exact);
    EXPECT_EQ(kx::calibrateBlocks(&at, 0.0f), KX_OK);
    // Just above: failed, and with no block error above 0 the worst camera is
    // the front camera.
    ASSERT_GT(placementError(hi), 19200.0f);
    KxCalibContext above = grownRig(hi);
    EXPECT_EQ(kx::calibrateBlocks(&above, 0.0f), -1);
}

}  // namespace
