/*
 * Checks the exported lens calls against each other, against hand-computed angles and against
 * OpenCV's fisheye projection. Each test builds its own cameras, so the tests share no state. A
 * pixel goes through kxFeatureUndistortion to the ideal plane and through kxFeatureDistortion
 * back, which ties the polynomials d and k together; the OpenCV comparison exercises the k side
 * alone. kxGetFOV must give the same angle as kxFeatureUndistortion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "kxcore.h"
#include "reference_camera.h"

namespace {

struct LensCase {
    const char* name;
    KxCameraParam cam;
    float tolerance;  // px, round trip pixel -> plane -> pixel
};

std::vector<LensCase> lensCases()
{
    // Unequal pixel scales, f = 2 and a fractional centre reveal mu and mv swapped in one
    // direction, or a missed division by f, which equal or unit values would hide.
    KxCameraParam anisotropic = kxtest::equidistantCamera(1.3f, 280.0f, 330.0f);
    anisotropic.f = 2.0f;
    anisotropic.cx = 600.25f;
    anisotropic.cy = 371.5f;
    return {
        {"equidistant", kxtest::equidistantCamera(), 1e-3f},
        {"equidistant_mu_ne_mv", anisotropic, 1e-3f},
        // The fitted inverse polynomial agrees with the forward one to a few
        // hundredths of a pixel over the image.
        {"realistic", kxtest::realisticCamera(), 0.05f},
    };
}

TEST(FisheyeLens, PixelToPlaneAndBackRoundTrips)
{
    for (const LensCase& c : lensCases()) {
        SCOPED_TRACE(c.name);
        // Samples 10 rows by 14 columns: y from 20 to 650, x from 20 to 1190.
        for (float y = 20.0f; y < 720.0f; y += 70.0f) {
            for (float x = 20.0f; x < 1280.0f; x += 90.0f) {
                float fov = 0.0f;
                kxGetFOV(&c.cam, x, y, &fov);
                if (fov > 85.0f)  // outside the lens' field
                    continue;
                const float pixel[2] = {x, y};
                float ideal[2], back[2];
                kxFeatureUndistortion(pixel, ideal, &c.cam);
                kxFeatureDistortion(ideal, back, &c.cam);
                EXPECT_NEAR(back[0], x, c.tolerance) << x << "," << y;
                EXPECT_NEAR(back[1], y, c.tolerance) << x << "," << y;
            }
        }
    }
}

TEST(FisheyeLens, PrincipalPointMapsToPlaneOriginAndBack)
{
    const KxCameraParam cam = kxtest::realisticCamera();
    const float pixel[2] = {cam.cx, cam.cy};
    // The 9s make an output left unwritten fail the comparisons below.
    float ideal[2] = {9, 9}, back[2] = {9, 9};
    EXPECT_EQ(kxFeatureUndistortion(pixel, ideal, &cam), 0.0f);
    EXPECT_EQ(ideal[0], 0.0f);
    EXPECT_EQ(ideal[1], 0.0f);
    kxFeatureDistortion(ideal, back, &cam);
    EXPECT_EQ(back[0], cam.cx);
    EXPECT_EQ(back[1], cam.cy);
}

TEST(FisheyeLens, AngleMatchesGetFovAndHandComputation)
{
    // Equidistant lens, fp = 1.2 mm/rad, 300 px/mm: a pixel 300 px right of
    // the principal point is 1 mm off axis, at 1 / 1.2 rad.
    const KxCameraParam cam = kxtest::equidistantCamera();
    const float pixel[2] = {cam.cx + 300.0f, cam.cy};
    float ideal[2], fov = 0.0f;
    const float angle = kxFeatureUndistortion(pixel, ideal, &cam);
    kxGetFOV(&cam, pixel[0], pixel[1], &fov);
    EXPECT_EQ(angle, fov);
    // 1 / 1.2 rad is 0.8333 rad, or about 47.746 degrees.
    EXPECT_NEAR(angle, (1.0 / 1.2) * 180.0 / M_PI, 1e-3);
    EXPECT_NEAR(ideal[0], std::tan(1.0 / 1.2) * cam.f, 1e-5);
    EXPECT_EQ(ideal[1], 0.0f);
}

TEST(FisheyeLens, AnisotropicScaleUsesMuForXAndMvForY)
{
    const KxCameraParam cam = kxtest::equidistantCamera(1.0f, 200.0f, 400.0f);
    // 1 mm below the axis is 400 px down, 1 mm to the right 200 px right.
    float fovRight = 0, fovDown = 0;
    kxGetFOV(&cam, cam.cx + 200.0f, cam.cy, &fovRight);
    kxGetFOV(&cam, cam.cx, cam.cy + 400.0f, &fovDown);
    EXPECT_NEAR(fovRight, fovDown, 1e-4);
    // tan(1) on the plane is a ray at 1 rad when f is 1; at 1 mm/rad and 400 px/mm it lands 400 px
    // below the centre.
    const float ideal[2] = {0.0f, std::tan(1.0f)};
    float pixel[2];
    kxFeatureDistortion(ideal, pixel, &cam);
    EXPECT_NEAR(pixel[0], cam.cx, 1e-4);
    EXPECT_NEAR(pixel[1], cam.cy + 400.0f, 1e-2);
}

TEST(FisheyeLens, DistortionAgreesWithOpenCvFisheye)
{
    const KxCameraParam cam = kxtest::realisticCamera();
    std::vector<cv::Point3d> rays;
    // 21 angles with 7 azimuths each give 147 rays; theta stops short of 85 degrees because the
    // tangent runs off to infinity at 90.
    for (double theta = 0.05; theta < 85.0 * M_PI / 180.0; theta += 0.07)
        for (double phi = 0.0; phi < 2 * M_PI; phi += 0.9)
            rays.emplace_back(std::tan(theta) * std::cos(phi), std::tan(theta) * std::sin(phi), 1.0);
    std::vector<cv::Point2d> expected;
    cv::fisheye::projectPoints(rays, expected, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), kxtest::opencvK(cam),
                               kxtest::opencvD(cam));
    for (size_t i = 0; i < rays.size(); ++i) {
        const float ideal[2] = {static_cast<float>(rays[i].x * cam.f), static_cast<float>(rays[i].y * cam.f)};
        float pixel[2];
        kxFeatureDistortion(ideal, pixel, &cam);
        EXPECT_NEAR(pixel[0], expected[i].x, 0.01) << i;
        EXPECT_NEAR(pixel[1], expected[i].y, 0.01) << i;
    }
}

}  // namespace
