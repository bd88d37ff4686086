// A ground point the calibration cannot form as a number: with a lens
// coefficient of 3e38 (finite, but every product with it overflows) the
// query answers that the point has no ground point and writes nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_test_support.h"
#include "kxcalib.h"
#include "reference_camera.h"

namespace {

TEST(CalibFinite, AGroundPointThatIsNotANumberIsNotWritten)
{
    calibtest::RectangleRig rig;
    KxCalibContext scratch = {};
    KxCameraParam cams[5];
    calibtest::rectangleRigRecords(rig, &scratch, cams, kxtest::realisticCamera());
    cams[0].k[0] = 3e38f;
    KxHandle* h = kxMultiCalibCreate(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kxMultiCalibInit(h, EQUILATERAL_TRIANGLE, static_cast<int>(rig.side), cams, 0), 0);
    const int applied = kxMultiCalibApply(h, cams, nullptr, 5000);
    for (int k = 0; k < 6; ++k) {
        float world[2] = {7.0f, 8.0f};
        EXPECT_EQ(kxMultiCalibGetImage2World(h, cams[0].imagePoints[k], world, 0), -1)
            << "point " << k << ", calibration " << applied;
        EXPECT_EQ(world[0], 7.0f) << k;
        EXPECT_EQ(world[1], 8.0f) << k;
    }
    // Whatever the other cameras answer, what is written is a number.
    for (int cam = 1; cam < 4; ++cam) {
        for (int k = 0; k < 6; ++k) {
            float world[2] = {7.0f, 8.0f};
            const int result = kxMultiCalibGetImage2World(h, cams[cam].imagePoints[k], world, cam);
            if (result == 0) {
                EXPECT_TRUE(std::isfinite(world[0]) && std::isfinite(world[1])) << cam << " " << k;
            } else {
                EXPECT_EQ(result, -1) << cam << " " << k;
                EXPECT_EQ(world[0], 7.0f) << cam << " " << k;
            }
        }
    }
    kxMultiCalibRelease(&h);
}

}  // namespace
