// The display unit's pose convention.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kxcalib.h"

namespace {

// Takes angles in degrees. Clearing the whole record, not only the named fields, lets a later
// memcmp compare it byte by byte.
KxCameraParam poseRecord(float tilt, float rotate, float pan)
{
    KxCameraParam cam;
    std::memset(&cam, 0, sizeof(cam));
    cam.TiltAngle = tilt;
    cam.RotateAngle = rotate;
    cam.PanAngle = pan;
    return cam;
}

TEST(DevicePose, WorkedExamples)
{
    struct Case {
        float tilt, rotate, pan;
        // In the second row a pan of 90 makes h nearly 0, so the quotient and the tilt vanish; l
        // is cos 30 and d is -sin 30, which gives atan2(-0.866, 0.5), or -60.
        float tiltOut, rotateOut, panOut;
        float tolerance;  // 0.017453 per degree is not exactly pi / 180
    } cases[] = {
        {30.0f, 0.0f, 0.0f, 60.0f, 0.0f, 0.0f, 2e-3f},
        {30.0f, 0.0f, 90.0f, 0.0f, 90.0f, -60.0f, 5e-3f},
    };
    for (const Case& c : cases) {
        KxCameraParam cam = poseRecord(c.tilt, c.rotate, c.pan);
        kxGetOVLCoordinate(&cam);
        EXPECT_NEAR(cam.TiltAngle, c.tiltOut, c.tolerance) << c.tilt << " " << c.pan;
        EXPECT_NEAR(cam.RotateAngle, c.rotateOut, c.tolerance) << c.tilt << " " << c.pan;
        EXPECT_NEAR(cam.PanAngle, c.panOut, c.tolerance) << c.tilt << " " << c.pan;
    }
}

TEST(DevicePose, UprightCameraHasTiltNinety)
{
    // With l and d both zero the pan has no defined direction, so only tilt and rotation are
    // checked.
    KxCameraParam cam = poseRecord(0.0f, 0.0f, 0.0f);
    kxGetOVLCoordinate(&cam);
    EXPECT_FLOAT_EQ(cam.TiltAngle, 90.0f);
    EXPECT_EQ(cam.RotateAngle, 0.0f);
}

TEST(DevicePose, MatchesAnIndependentComputation)
{
    // The rows reach results beyond 90 degrees either way, which need atan2's quadrants: the
    // second gives a pan near 168, the last a rotation near -101.
    const float angles[][3] = {{35.0f, 2.0f, -8.0f}, {52.5f, -170.0f, 3.0f}, {41.0f, 95.0f, 12.5f},
                               {-20.0f, 33.0f, -60.0f}};
    for (const auto& a : angles) {
        KxCameraParam cam = poseRecord(a[0], a[1], a[2]);
        kxGetOVLCoordinate(&cam);
        // The same rounded constant as the conversion uses, so that only float rounding is left
        // for the tolerance to absorb.
        const double k = 0.017453;
        const double t = a[0] * k, r = a[1] * k, p = a[2] * k;
        const double l = std::sin(p) * std::cos(r) * std::cos(t) + std::sin(t) * std::sin(r);
        const double d = std::sin(p) * std::sin(r) * std::cos(t) - std::cos(r) * std::sin(t);
        const double h = std::cos(p) * std::cos(t);
        EXPECT_NEAR(cam.TiltAngle, std::atan(std::sqrt(h * h / (l * l + d * d))) * 57.29578, 1e-3);
        EXPECT_NEAR(cam.RotateAngle, std::atan2(std::sin(p), std::cos(p) * std::sin(t)) * 57.29578, 1e-3);
        EXPECT_NEAR(cam.PanAngle, std::atan2(-l, -d) * 57.29578, 1e-3);
    }
}

TEST(DevicePose, PositionSignsAndUntouchedFields)
{
    KxCameraParam cam = poseRecord(30.0f, 0.0f, 0.0f);
    cam.CamTransX = 250.0f;
    cam.CamTransY = -2300.0f;
    cam.CamHeight = -1200.0f;
    // Nonzero values, because a conversion that cleared these fields would go unnoticed if they
    // started at zero.
    cam.worldOriginX = 5.0f;
    cam.pointCount = 6;
    KxCameraParam before = cam;
    kxGetOVLCoordinate(&cam);
    EXPECT_EQ(cam.CamTransX, 250.0f);
    EXPECT_EQ(cam.CamTransY, 2300.0f);
    EXPECT_EQ(cam.CamHeight, 1200.0f);
    // Everything but the five converted fields is as it was.
    cam.CamTransY = before.CamTransY;
    cam.CamHeight = before.CamHeight;
    cam.TiltAngle = before.TiltAngle;
    cam.RotateAngle = before.RotateAngle;
    cam.PanAngle = before.PanAngle;
    EXPECT_EQ(std::memcmp(&cam, &before, sizeof(cam)), 0);

    // Not its own inverse.
    KxCameraParam twice = poseRecord(35.0f, 2.0f, -8.0f);
    kxGetOVLCoordinate(&twice);
    kxGetOVLCoordinate(&twice);
    // Tilt alone would not show it: it comes back at about 35.3, while rotation ends near 11.3 and
    // pan near 7.2, so the three differences are summed.
    EXPECT_GT(std::fabs(twice.TiltAngle - 35.0f) + std::fabs(twice.RotateAngle - 2.0f) +
                  std::fabs(twice.PanAngle + 8.0f),
              1.0f);

    kxGetOVLCoordinate(nullptr);  // refused quietly
}

}  // namespace
