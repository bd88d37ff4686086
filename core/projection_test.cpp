/*
 * Checks the ground projection in both directions against values worked out by hand, rotations
 * computed in double and the fisheye model of OpenCV. Small helpers own the matrices and build the
 * image-to-ground matrix through the exported functions, as a caller would. Most camera tests run
 * over a shared table of poses or take one from it, set the pose on a synthetic camera and project
 * ground points that this camera can see. Separate tests cover the not-found marker, matrices of
 * the wrong size, the conversion of the points inside a record, and viewing rays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "kxcore.h"
#include "matrix.h"
#include "projection.h"
#include "reference_camera.h"
#include "synthetic_scene.h"

namespace {

using kxtest::Pose;

// Owns a KxMat for the duration of a test, filled with a sentinel.
struct Mat {
    // Released by the destructor. A Mat must not be copied, because both copies would then release
    // the same matrix.
    KxMat* m;
    // The fill value marks elements that a call has not written.
    Mat(int rows, int cols, float fill = 7.0f) : m(kx::createMat(rows, cols))
    {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                m->values[i][j] = fill;
    }
    ~Mat() { kxReleaseMat(&m); }
    float& operator()(int i, int j) { return m->values[i][j]; }
    // Lets a Mat stand where the exports expect a KxMat*. The ownership stays with the Mat, so the
    // callee must not release it.
    operator KxMat*() { return m; }
};

// M = P^-1 diag(1/f, 1/f, 1), built the way the callers are told to.
struct ImageToGround {
    Mat m{3, 3};
    explicit ImageToGround(const KxCameraParam& cam)
    {
        // These three are needed only while m is being built and are released at the end of the
        // constructor.
        Mat p(3, 3), inv(3, 3), scale(3, 3);
        kxGetProjection3x3(p, &cam);
        kxInverseMat(inv, p);
        kxSetIdentityMat(scale, 1.0f);
        scale(0, 0) = 1.0f / cam.f;
        scale(1, 1) = 1.0f / cam.f;
        // The result is the middle argument here, whereas kxInverseMat above takes it first.
        kxMultiplyMat(inv, m, scale);
    }
    operator KxMat*() { return m; }
};

// Each row lists x, y, z in millimetres and then tilt, pan, rotate in degrees. The heights are
// negative because z is negative above the ground. The tilts and pans occur with both signs, so a
// wrong sign in the rotation cannot go unnoticed.
const Pose kPoses[] = {
    {0, -2100, -950, 38, 1.5, 0.5},      // front, looking ahead and down
    {25, 2400, -1010, -41, -2, 179},     // rear
    {-1000, 300, -1120, 52, 3, 88},      // left
    {1010, -250, -1080, -55, -1, -91},   // right
    {0, 0, -1000, 0, 0, 0},              // straight down
};

TEST(GroundProjection, HandComputedCameraLookingStraightDown)
{
    KxCameraParam cam = kxtest::equidistantCamera();
    kxtest::setPose(cam, {0, 0, -1000, 0, 0, 0});
    cam.worldOriginX = 300.0f;
    cam.worldOriginY = -50.0f;

    Mat p(3, 3);
    kxGetProjection3x3(p, &cam);
    // Without rotation R is the identity, so the last column is -C = (0, 0, 1000).
    const float expected[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1000}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(p(i, j) + 0.0f, expected[i][j]) << i << "," << j;

    // (100, 0) is seen in direction (0.1, 0): atan(0.1) off axis.
    const float ground[2] = {100.0f, 0.0f};
    float pixel[2];
    kxWorldToImage2D(&cam, ground, pixel, 1);
    EXPECT_NEAR(pixel[0], cam.cx + cam.k[0] * std::atan(0.1) * cam.mu, 1e-3);
    EXPECT_NEAR(pixel[1], cam.cy, 1e-4);

    ImageToGround m(cam);
    const KxPoint3f world = kxImageToWorld(pixel[0], pixel[1], &cam, m);
    // The projection took the local point (100, 0), while the way back returns world coordinates,
    // so the origin appears only here: 100 + 300 = 400.
    EXPECT_NEAR(world.x, 100.0f + 300.0f, 1e-2);
    EXPECT_NEAR(world.y, -50.0f, 1e-2);
    EXPECT_EQ(world.z, 0.0f);
}

TEST(GroundProjection, MatricesMatchElementaryRotationsAndTranslation)
{
    for (const Pose& pose : kPoses) {
        KxCameraParam cam = kxtest::realisticCamera();
        kxtest::setPose(cam, pose);
        cam.worldOriginX = 150.0f;
        cam.worldOriginY = -700.0f;
        double r[3][3];
        // A reference rotation in double, so the test does not compare the code with itself.
        kxtest::rotationOf(pose, r);

        Mat p3(3, 3), p4(3, 4), w4(3, 4);
        kxGetProjection3x3(p3, &cam);
        kxGetProjection3x4(p4, &cam);
        kxGetProjectionW3x4(w4, &cam);
        const double c[3] = {pose.x, pose.y, pose.z};
        // The origin variant subtracts the origin from the camera position.
        const double cw[3] = {pose.x - 150.0, pose.y + 700.0, pose.z};
        for (int i = 0; i < 3; ++i) {
            // Row i of -R C, which must appear as the last column of both the 3x3 and the 3x4
            // matrix.
            const double t = -(r[i][0] * c[0] + r[i][1] * c[1] + r[i][2] * c[2]);
            const double tw = -(r[i][0] * cw[0] + r[i][1] * cw[1] + r[i][2] * cw[2]);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(p4(i, j), r[i][j], 1e-6);
                EXPECT_NEAR(w4(i, j), r[i][j], 1e-6);
            }
            EXPECT_NEAR(p3(i, 0), r[i][0], 1e-6);
            EXPECT_NEAR(p3(i, 1), r[i][1], 1e-6);
            // The tolerance is wider than for the rotation because the translation sums products
            // with coordinates of up to a few thousand millimetres, where single precision is
            // coarser.
            EXPECT_NEAR(p3(i, 2), t, 2e-3);
            EXPECT_NEAR(p4(i, 3), t, 2e-3);
            EXPECT_NEAR(w4(i, 3), tw, 2e-3);
        }
    }
}

TEST(GroundProjection, MatricesOfWrongSizeAreLeftUntouched)
{
    KxCameraParam cam = kxtest::realisticCamera();
    kxtest::setPose(cam, kPoses[0]);
    struct Case {
        const char* name;
        // The three exports share this signature, so one table can drive them all.
        void (*fn)(KxMat*, const KxCameraParam*);
        int rows, cols;
    };
    const Case cases[] = {
        {"3x3 given 3x4", kxGetProjection3x3, 3, 4}, {"3x3 given 4x3", kxGetProjection3x3, 4, 3},
        {"3x3 given 2x2", kxGetProjection3x3, 2, 2}, {"3x4 given 3x3", kxGetProjection3x4, 3, 3},
        {"3x4 given 4x4", kxGetProjection3x4, 4, 4}, {"W3x4 given 3x3", kxGetProjectionW3x4, 3, 3},
        {"W3x4 given 4x3", kxGetProjectionW3x4, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat m(c.rows, c.cols);
        // Every element must still hold the fill value: a refused matrix is not written even in
        // part.
        c.fn(m, &cam);
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.cols; ++j)
                EXPECT_EQ(m(i, j), 7.0f);
        c.fn(nullptr, &cam);  // harmless
    }
}

TEST(GroundProjection, WorldToImageAgreesWithOpenCvFisheye)
{
    const KxCameraParam base = kxtest::realisticCamera();
    const cv::Matx33d k = kxtest::opencvK(base);
    const cv::Vec4d d = kxtest::opencvD(base);
    for (const Pose& pose : kPoses) {
        KxCameraParam cam = base;
        kxtest::setPose(cam, pose);
        const auto ground = kxtest::visibleGround(cam, pose, 400.0, 12, 80.0);
        // With few or no visible points the loop at the end would pass without having checked
        // much.
        ASSERT_GT(ground.size(), 20u);

        std::vector<cv::Point3d> object;
        std::vector<float> flat;
        for (const auto& g : ground) {
            // OpenCV gets the points in double with z = 0, the export gets the same points as flat
            // float pairs in the same order.
            object.push_back({g.first, g.second, 0.0});
            flat.push_back(static_cast<float>(g.first));
            flat.push_back(static_cast<float>(g.second));
        }
        double r[3][3];
        kxtest::rotationOf(pose, r);
        const cv::Matx33d rot(r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]);
        cv::Vec3d rvec;
        // projectPoints takes the rotation as a vector, so the matrix is converted first.
        cv::Rodrigues(rot, rvec);
        // OpenCV expects the translation -R C, not the camera centre itself.
        const cv::Vec3d tvec = -(rot * cv::Vec3d(pose.x, pose.y, pose.z));
        std::vector<cv::Point2d> expected;
        cv::fisheye::projectPoints(object, expected, rvec, tvec, k, d);

        std::vector<float> pixels(flat.size());
        kxWorldToImage2D(&cam, flat.data(), pixels.data(), static_cast<int32_t>(ground.size()));
        for (size_t i = 0; i < ground.size(); ++i) {
            EXPECT_NEAR(pixels[2 * i], expected[i].x, 0.02) << i;
            EXPECT_NEAR(pixels[2 * i + 1], expected[i].y, 0.02) << i;
        }
    }
}

TEST(GroundProjection, ImageToWorldInvertsWorldToImage)
{
    struct CameraCase {
        const char* name;
        KxCameraParam cam;
        float pixelTolerance;      // image -> ground -> image
        float relativeTolerance;   // ground -> image -> ground, per mm of distance
    };
    const CameraCase cameras[] = {
        {"equidistant", kxtest::equidistantCamera(), 2e-3f, 2e-5f},
        // The fitted inverse polynomial is good to a few hundredths of a pixel.
        {"realistic", kxtest::realisticCamera(), 0.05f, 3e-4f},
    };
    for (const CameraCase& c : cameras) {
        for (const Pose& pose : kPoses) {
            SCOPED_TRACE(c.name);
            KxCameraParam cam = c.cam;
            kxtest::setPose(cam, pose);
            cam.worldOriginX = -1234.5f;
            cam.worldOriginY = 678.0f;
            // Has to be built after the pose is set, since the pose and the focal length go into
            // it. The origin does not: it is read from the camera in each call.
            ImageToGround m(cam);
            const auto ground = kxtest::visibleGround(cam, pose, 300.0, 12, 70.0);
            ASSERT_GT(ground.size(), 20u);
            for (const auto& g : ground) {
                const float local[2] = {static_cast<float>(g.first), static_cast<float>(g.second)};
                float pixel[2];
                kxWorldToImage2D(&cam, local, pixel, 1);
                const KxPoint3f world = kxImageToWorld(pixel[0], pixel[1], &cam, m);
                const KxPoint2f pair = kxImageToWorldXY(pixel, &cam, m);
                // kxImageToWorld only wraps kxImageToWorldXY, so the two must agree exactly.
                EXPECT_EQ(world.x, pair.x);
                EXPECT_EQ(world.y, pair.y);
                // The allowed error grows with the distance from the camera, taken as the
                // horizontal distance plus the height. At 3000 mm a relative tolerance of 3e-4
                // permits 0.9 mm.
                const double distance = std::hypot(g.first - pose.x, g.second - pose.y) + std::fabs(pose.z);
                EXPECT_NEAR(world.x - cam.worldOriginX, g.first, c.relativeTolerance * distance);
                EXPECT_NEAR(world.y - cam.worldOriginY, g.second, c.relativeTolerance * distance);

                // kxWorldToImage2D takes local ground points, so the origin is removed before
                // projecting back.
                const float back[2] = {world.x - cam.worldOriginX, world.y - cam.worldOriginY};
                float again[2];
                kxWorldToImage2D(&cam, back, again, 1);
                EXPECT_NEAR(again[0], pixel[0], c.pixelTolerance);
                EXPECT_NEAR(again[1], pixel[1], c.pixelTolerance);
            }
        }
    }
}

TEST(GroundProjection, SingleWorldToImageTakesPlaneMatrixAndDepthOffset)
{
    KxCameraParam cam = kxtest::realisticCamera();
    kxtest::setPose(cam, kPoses[1]);
    Mat p(3, 3), q(3, 3), scale(3, 3);
    kxGetProjection3x3(p, &cam);
    kxSetIdentityMat(scale, 1.0f);
    scale(0, 0) = cam.f;
    scale(1, 1) = cam.f;
    // q = diag(f, f, 1) P leads to plane coordinates at the focal length, whereas P alone gives
    // directions at unit distance.
    kxMultiplyMat(scale, q, p);
    const float ground[2] = {300.0f, 3100.0f};
    float batch[2];
    kxWorldToImage2D(&cam, ground, batch, 1);
    const KxPoint2f single = kxWorldToImage(&cam, ground[0], ground[1], 0.0f, q);
    EXPECT_NEAR(single.x, batch[0], 1e-3);
    EXPECT_NEAR(single.y, batch[1], 1e-3);

    // With the identity, (2, 4, 1) plus an offset of 1 is the plane point (1, 2);
    // an offset of -1 makes the third component 0, which counts as 1.
    Mat identity(3, 3);
    kxSetIdentityMat(identity, 1.0f);
    const float plane12[2] = {1.0f, 2.0f}, plane24[2] = {2.0f, 4.0f};
    float expected12[2], expected24[2];
    // The same lens function supplies the expected pixels. Since 2 / 2 and 4 / 2 are exact in
    // floating point, the comparisons below can demand equality.
    kxFeatureDistortion(plane12, expected12, &cam);
    kxFeatureDistortion(plane24, expected24, &cam);
    const KxPoint2f a = kxWorldToImage(&cam, 2.0f, 4.0f, 1.0f, identity);
    const KxPoint2f b = kxWorldToImage(&cam, 2.0f, 4.0f, -1.0f, identity);
    EXPECT_EQ(a.x, expected12[0]);
    EXPECT_EQ(a.y, expected12[1]);
    EXPECT_EQ(b.x, expected24[0]);
    EXPECT_EQ(b.y, expected24[1]);
}

TEST(GroundProjection, NotFoundMarkerPassesThroughEveryProjection)
{
    KxCameraParam cam = kxtest::realisticCamera();
    kxtest::setPose(cam, kPoses[0]);
    cam.worldOriginX = 500.0f;
    cam.worldOriginY = 20.0f;

    // Three pairs: the marker, a point with only one coordinate at -1, and an ordinary point.
    const float ground[6] = {-1.0f, -1.0f, -1.0f, 5.0f, 0.0f, -2100.0f};
    float pixels[6] = {0, 0, 0, 0, 0, 0};
    kxWorldToImage2D(&cam, ground, pixels, 3);
    EXPECT_EQ(pixels[0], -1.0f);
    EXPECT_EQ(pixels[1], -1.0f);
    // Only the exact pair is the marker: (-1, 5) is an ordinary point.
    float single[2];
    // Projects the second pair alone. The equal result shows that the marker before it in the
    // batch does not affect its neighbours.
    kxWorldToImage2D(&cam, ground + 2, single, 1);
    EXPECT_EQ(pixels[2], single[0]);
    EXPECT_EQ(pixels[3], single[1]);
    EXPECT_NE(pixels[2], -1.0f);

    ImageToGround m(cam);
    // The origin is not zero here, so adding it to the marker by mistake would give (499, 19).
    const KxPoint3f w = kxImageToWorld(-1.0f, -1.0f, &cam, m);
    EXPECT_EQ(w.x, -1.0f);
    EXPECT_EQ(w.y, -1.0f);
    const float notFound[2] = {-1.0f, -1.0f};
    const KxPoint2f pair = kxImageToWorldXY(notFound, &cam, m);
    EXPECT_EQ(pair.x, -1.0f);
    EXPECT_EQ(pair.y, -1.0f);

    Mat q(3, 3);
    kxSetIdentityMat(q, 1.0f);
    const KxPoint2f img = kxWorldToImage(&cam, -1.0f, -1.0f, 0.0f, q);
    EXPECT_EQ(img.x, -1.0f);
    EXPECT_EQ(img.y, -1.0f);
}

class ConvertImage2World : public testing::Test {
protected:
    void SetUp() override
    {
        cam = kxtest::realisticCamera();
        kxtest::setPose(cam, kPoses[0]);
        cam.worldOriginX = 40.0f;
        cam.worldOriginY = -60.0f;
        const auto ground = kxtest::visibleGround(cam, kPoses[0], 250.0, 8, 60.0);
        ASSERT_GE(ground.size(), 20u);
        // Exactly as many points as the record can hold, so each slot has a known true position.
        truth.assign(ground.begin(), ground.begin() + 20);
        ASSERT_TRUE(kxtest::fillMarkerPoints(cam, kPoses[0], truth));
        // Overwrites the world points with a value far from the true ones, so that converted and
        // untouched slots can be told apart.
        for (int i = 0; i < KX_MAX_POINTS; ++i)
            cam.worldPoints[i][0] = cam.worldPoints[i][1] = 9999.0f;
        // A recognisable value in a field outside the point arrays reveals a write beyond them.
        cam.calibValid = 0x5A5A;
        // The snapshot is taken last, so it includes the marks set above.
        before = cam;
    }
    KxCameraParam cam, before;
    std::vector<std::pair<double, double>> truth;
};

TEST_F(ConvertImage2World, RewritesExactlyTheFirstNPointsInTheWorldFrame)
{
    // The two array arguments are ignored; the points are read from the record and written back to
    // it.
    kxConvertImage2World(&cam, cam.imagePoints[0], cam.worldPoints[0], 3);
    for (int i = 0; i < 3; ++i) {
        // The true points are local, so the expected world values include the origin (40, -60).
        EXPECT_NEAR(cam.worldPoints[i][0], truth[i].first + 40.0, 0.5) << i;
        EXPECT_NEAR(cam.worldPoints[i][1], truth[i].second - 60.0, 0.5) << i;
    }
    for (int i = 3; i < KX_MAX_POINTS; ++i) {
        EXPECT_EQ(cam.worldPoints[i][0], 9999.0f);
        EXPECT_EQ(cam.worldPoints[i][1], 9999.0f);
    }
    EXPECT_EQ(std::memcmp(cam.imagePoints, before.imagePoints, sizeof(cam.imagePoints)), 0);
}

TEST_F(ConvertImage2World, CountIsBoundedToTheRecordsTwentyPoints)
{
    // Counts of 0 and below return before anything is computed, so the whole record must stay as
    // it was.
    kxConvertImage2World(&cam, nullptr, nullptr, 0);
    kxConvertImage2World(&cam, nullptr, nullptr, -7);
    EXPECT_EQ(std::memcmp(&cam, &before, sizeof(cam)), 0);

    // A count of 1000 is cut to the 20 slots. All of them must be converted, which also shows that
    // the bound is not too tight.
    kxConvertImage2World(&cam, nullptr, nullptr, 1000);
    for (int i = 0; i < KX_MAX_POINTS; ++i)
        EXPECT_NEAR(cam.worldPoints[i][0], truth[i].first + 40.0, 0.5) << i;
    // Nothing past the point arrays is written.
    EXPECT_EQ(cam.calibValid, 0x5A5A);
    EXPECT_EQ(cam.gridColumns, before.gridColumns);
}

TEST_F(ConvertImage2World, NotFoundImagePointGivesNotFoundWorldPoint)
{
    cam.imagePoints[1][0] = cam.imagePoints[1][1] = -1.0f;
    kxConvertImage2World(&cam, nullptr, nullptr, 3);
    EXPECT_EQ(cam.worldPoints[1][0], -1.0f);
    EXPECT_EQ(cam.worldPoints[1][1], -1.0f);
    // The point after the marker is still converted in its own slot: a gap neither ends the loop
    // nor shifts the later points.
    EXPECT_NEAR(cam.worldPoints[2][0], truth[2].first + 40.0, 0.5);
}

TEST(RayToGround, HandComputedRays)
{
    const float pi = 3.14159265f;
    struct Case {
        const char* name;
        KxPoint3f ray;
        float height, tilt, azimuth;
        float x, y;
    };
    // Straight back along the axis (0, 0, -1) tilted 45 degrees meets the
    // ground as far ahead as the camera is high; an azimuth turns the ray
    // about the vertical before the tilt.
    const Case cases[] = {
        {"45 degrees", {0, 0, -1}, 1000, pi / 4, 0, 0, 1000},
        {"60 degrees", {0, 0, -1}, 1000, pi / 3, 0, 0, 1000 / std::sqrt(3.0f)},
        {"sideways", {0.5f, 0, -1}, 1000, pi / 4, 0, 500 * std::sqrt(2.0f), 1000},
        {"azimuth 90", {0, -0.5f, -1}, 1000, pi / 4, pi / 2, 500 * std::sqrt(2.0f), 1000},
    };
    // For the rays with v = 0 and w = 1, y is height / tan(tilt): 1000 at 45 degrees and 577.4 at
    // 60. The sideways part is scaled by s = 1000 / sin(45 degrees) = 1414.2, so 0.5 becomes
    // 707.1. At azimuth 90 the ray (0, -0.5, -1) turns into u = 0.5, v = 0 and meets the same
    // point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxPoint3f g = kxRayToGround(c.ray, c.height, c.tilt, c.azimuth);
        EXPECT_NEAR(g.x, c.x, 0.05);
        EXPECT_NEAR(g.y, c.y, 0.05);
        EXPECT_EQ(g.z, 0.0f);
    }
}

TEST(RayToGround, RaysThatDoNotReachTheGroundGiveOrigin)
{
    const float t = 0.6f;
    struct Case {
        const char* name;
        KxPoint3f ray;
        float tilt;
    };
    // The parallel ray passes the angle test, because it points backwards and its angle is 180
    // degrees below the tilt; only the zero denominator stops it. The other three fail the angle
    // test: atan2(1, 0.2) = 1.37 exceeds 0.6, a difference of 0 is not above 0, and a comparison
    // with NaN is false.
    const Case cases[] = {
        {"above the horizon", {0, 1, -0.2f}, t},
        {"on the horizon", {0, 0, -1}, 0.0f},
        // Pointing backwards exactly along the tilted ground: the denominator
        // cos t * v - sin t * w is exactly zero.
        {"parallel to the ground", {0.3f, -std::sin(t), std::cos(t)}, t},
        {"NaN tilt", {0, 0, -1}, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxPoint3f g = kxRayToGround(c.ray, 1000.0f, c.tilt, 0.0f);
        EXPECT_EQ(g.x, 0.0f);
        EXPECT_EQ(g.y, 0.0f);
        EXPECT_EQ(g.z, 0.0f);
    }
}

}  // namespace
