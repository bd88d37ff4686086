/*
 * Checks that a camera pose can be recovered from the homography between the ground and the ideal
 * image plane. Some tests project ground markers with a known pose into a camera record and let
 * kxGetCameraPos fit and decompose the homography. Others build the matrix straight from a pose
 * with homographyOf, so that kxGetCameraPosition and kxPoseFromHomography are tested without the
 * fit. Positions are in millimetres and angles in degrees, and a negative z is above the ground.
 * The remaining tests pin down what is written: the requested outputs, the six pose fields, or
 * nothing when no pose can be computed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camera_pose.h"
#include "kxcore.h"
#include "matrix.h"
#include "reference_camera.h"
#include "synthetic_scene.h"

namespace {

using kxtest::Pose;

// Owns one matrix and releases it at the end of the scope. Pass it by reference, as homographyOf
// does: a copy would hold the same pointer and release it a second time.
struct Mat {
    KxMat* m;
    Mat(int rows = 3, int cols = 3) : m(kx::createMat(rows, cols)) {}
    ~Mat() { kxReleaseMat(&m); }
    float& operator()(int i, int j) { return m->values[i][j]; }
    operator KxMat*() { return m; }
};

// Depth of the local origin in front of the camera: the homography's
// decomposition lands below the ground (and is mirrored back) when it is
// negative.
double originDepth(const Pose& p)
{
    double c[3];
    kxtest::cameraPoint(p, 0.0, 0.0, c);
    return c[2];
}

// n ground points spread over what the camera sees.
std::vector<std::pair<double, double>> markers(const KxCameraParam& cam, const Pose& p, size_t n)
{
    // Too few visible points give an empty result, not a short one, so a caller's check of the
    // size catches it. Otherwise the points are the middles of n equal slices of the visible list:
    // of 100 points, n = 4 takes the indices 12, 37, 62 and 87.
    const auto visible = kxtest::visibleGround(cam, p, 200.0, 14, 70.0);
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < n && visible.size() >= n; ++i)
        out.push_back(visible[(2 * i + 1) * visible.size() / (2 * n)]);
    return out;
}

struct PoseCase {
    const char* name;
    Pose pose;
    float originX, originY;
    size_t points;
};

// Each pose lists x, y, z, tilt, pan and rotate. The table needs poses with the origin in front of
// the camera and others with it behind, since the test below fails unless both kinds occur. The
// case with 4 points uses the fewest pairs that give a homography.
const PoseCase kPoseCases[] = {
    {"front", {0, -2100, -950, 38, 1.5, 0.5}, 0, 0, 12},
    {"front, world origin shifted", {0, -2100, -950, 38, 1.5, 0.5}, 1500, -300, 6},
    {"rear", {25, 2400, -1010, 41, -2, 179}, 0, 0, 12},
    {"left", {-1000, 300, -1120, 52, 3, -88}, 0, 0, 20},
    {"right", {1010, -250, -1080, 55, -1, 91}, -40, 2200, 8},
    {"front, origin in view", {0, 1500, -1000, 40, -2, 3}, 0, 0, 12},
    {"nearly straight down", {200, -300, -800, 10, 4, -30}, 0, 0, 4},
    {"side, rotate near -180", {-900, -900, -1050, 48, -3.5, -178}, 300, 300, 10},
};

TEST(CameraPose, RecoversTheKnownPoseOfProjectedMarkers)
{
    bool mirrored = false, direct = false;
    double worstMm = 0.0, worstDeg = 0.0;
    for (const PoseCase& c : kPoseCases) {
        SCOPED_TRACE(c.name);
        KxCameraParam cam = kxtest::realisticCamera();
        cam.worldOriginX = c.originX;
        cam.worldOriginY = c.originY;
        const auto ground = markers(cam, c.pose, c.points);
        ASSERT_EQ(ground.size(), c.points);
        ASSERT_TRUE(kxtest::fillMarkerPoints(cam, c.pose, ground));
        (originDepth(c.pose) < 0 ? mirrored : direct) = true;

        kxGetCameraPos(&cam);
        const double mm[3] = {cam.CamTransX - c.pose.x, cam.CamTransY - c.pose.y, cam.CamHeight - c.pose.z};
        const double deg[3] = {kxtest::angleDiff(cam.TiltAngle, c.pose.tilt),
                               kxtest::angleDiff(cam.PanAngle, c.pose.pan),
                               kxtest::angleDiff(cam.RotateAngle, c.pose.rotate)};
        for (int i = 0; i < 3; ++i) {
            EXPECT_LT(std::fabs(mm[i]), 0.05) << "position " << i;
            EXPECT_LT(std::fabs(deg[i]), 0.01) << "angle " << i;
            worstMm = std::max(worstMm, std::fabs(mm[i]));
            worstDeg = std::max(worstDeg, std::fabs(deg[i]));
        }
    }
    // Both ways out of the decomposition were exercised.
    EXPECT_TRUE(mirrored);
    EXPECT_TRUE(direct);
    // RecordProperty puts the worst errors into the test report, so they can be read even when
    // every tolerance is met.
    RecordProperty("worst_position_error_mm", std::to_string(worstMm));
    RecordProperty("worst_angle_error_deg", std::to_string(worstDeg));
}

// H = diag(f, f, 1) [r1 r2 t] of a pose, computed in double precision.
void homographyOf(const Pose& p, float f, Mat& h)
{
    // The translation is t = -R C with C the camera position, which makes t[2] the depth of the
    // origin.
    double r[3][3], t[3];
    kxtest::rotationOf(p, r);
    for (int i = 0; i < 3; ++i)
        t[i] = -(r[i][0] * p.x + r[i][1] * p.y + r[i][2] * p.z);
    for (int i = 0; i < 3; ++i) {
        // Only the first two rows carry f. The decomposition multiplies the third by f too, which
        // leaves f [r1 r2 t], and dividing by the length of the first column, f, gives back the
        // rotation and translation.
        const double scale = i < 2 ? f : 1.0;
        h(i, 0) = static_cast<float>(scale * r[i][0]);
        h(i, 1) = static_cast<float>(scale * r[i][1]);
        h(i, 2) = static_cast<float>(scale * t[i]);
    }
}

TEST(CameraPose, SolutionBelowTheGroundIsReflectedAboveIt)
{
    // Cameras below the ground looking up at it, with the origin in view: the
    // decomposition returns them as they are, and the reflection puts them
    // above the ground with the rotate angle moved into the other half-turn.
    struct Case {
        // A rotate of 0 or more loses 180 degrees and a negative one gains 180: 30 becomes -150
        // and -30 becomes 150.
        double rotate, expected;
    };
    const Case cases[] = {{30, -150}, {-30, 150}, {0, -180}, {120, -60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotate);
        const Pose below{100, 200, 1000, 150, 5, c.rotate};
        // With a negative depth the decomposition would flip the signs and find the camera above
        // the ground at once, and the reflection would not run.
        ASSERT_GT(originDepth(below), 0.0);
        Mat h;
        homographyOf(below, 1.1f, h);
        float x = 0, y = 0, z = 0, tilt = 0, pan = 0, rotate = 0;
        kxGetCameraPosition(h, 1.1f, &x, &y, &z, &tilt, &pan, &rotate);
        EXPECT_NEAR(x, 100, 0.05);
        EXPECT_NEAR(y, 200, 0.05);
        EXPECT_NEAR(z, -1000, 0.05);
        EXPECT_NEAR(tilt, 150, 0.01);
        EXPECT_NEAR(pan, 5, 0.01);
        EXPECT_NEAR(rotate, c.expected, 0.01);
    }
}

TEST(CameraPose, HomographyScaleAndSignDoNotMatter)
{
    // Dividing by the length of the first column removes the size of the scale, and the sign taken
    // from the last element removes its sign. At a scale of 250 and f = 1.1 that length is 275.
    const Pose pose{-300, 800, -900, 35, -4, 60};
    for (float scale : {1.0f, -1.0f, 250.0f, -0.003f}) {
        SCOPED_TRACE(scale);
        Mat h;
        homographyOf(pose, 1.1f, h);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                h(i, j) *= scale;
        float out[6];
        kxGetCameraPosition(h, 1.1f, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
        const double expected[6] = {pose.x, pose.y, pose.z, pose.tilt, pose.pan, pose.rotate};
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(out[k], expected[k], k < 3 ? 0.05 : 0.01) << k;
    }
}

TEST(CameraPose, OnlyTheRequestedOutputsAreWritten)
{
    const Pose pose{-300, 800, -900, 35, -4, 60};
    Mat h;
    homographyOf(pose, 1.1f, h);
    float all[6];
    kxGetCameraPosition(h, 1.1f, &all[0], &all[1], &all[2], &all[3], &all[4], &all[5]);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // The value -7 marks an output as untouched. One pointer at a time is set, and its result
        // must equal that of the full call exactly, as the arithmetic is the same.
        float out[6] = {-7, -7, -7, -7, -7, -7};
        float* p[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        p[k] = &out[k];
        kxGetCameraPosition(h, 1.1f, p[0], p[1], p[2], p[3], p[4], p[5]);
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(out[j], j == k ? all[k] : -7.0f);
    }
    // A matrix that is not 3 x 3 computes nothing.
    Mat wide(3, 4);
    float x = -7;
    kxGetCameraPosition(wide, 1.1f, &x, nullptr, nullptr, nullptr, nullptr, nullptr);
    kxGetCameraPosition(nullptr, 1.1f, &x, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, -7.0f);
}

// Gives each test a fresh record with 12 projected markers, a shifted world origin and a pose that
// differs from the true one in every field.
class CameraPosRecord : public testing::Test {
protected:
    void SetUp() override
    {
        cam = kxtest::realisticCamera();
        cam.worldOriginX = 700.0f;
        cam.worldOriginY = -100.0f;
        const auto ground = markers(cam, pose, 12);
        ASSERT_EQ(ground.size(), 12u);
        ASSERT_TRUE(kxtest::fillMarkerPoints(cam, pose, ground));
        // A stale pose that a failed computation must not overwrite.
        kxtest::setPose(cam, {11, 22, -33, 44, 5.5, 66});
    }
    const Pose pose{0, -2100, -950, 38, 1.5, 0.5};
    KxCameraParam cam;
};

TEST_F(CameraPosRecord, FewerThanFourUsablePairsLeaveTheRecordUnchanged)
{
    struct Case {
        const char* name;
        int count;
        int notFound;  // leading pairs marked (-1, -1)
    };
    // The last case shows that the usable pairs count, not the declared ones: six less three not
    // found leaves three.
    const Case cases[] = {{"three pairs", 3, 0}, {"no pairs", 0, 0}, {"negative count", -1, 0},
                          {"six pairs, three not found", 6, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxCameraParam rec = cam;
        rec.pointCount = c.count;
        for (int i = 0; i < c.notFound; ++i)
            rec.imagePoints[i][0] = rec.imagePoints[i][1] = -1.0f;
        const KxCameraParam before = rec;
        kxGetCameraPos(&rec);
        EXPECT_EQ(std::memcmp(&rec, &before, sizeof(rec)), 0);
    }
    // A null record returns at once, so reaching the end of the test is the check.
    kxGetCameraPos(nullptr);
}

TEST_F(CameraPosRecord, WritesOnlyThePoseFields)
{
    KxCameraParam rec = cam;
    kxGetCameraPos(&rec);
    // Shows that a pose was computed, as the stale height is -33. Without it a call that wrote
    // nothing would pass the comparison below.
    EXPECT_NEAR(rec.CamHeight, pose.z, 0.05);
    KxCameraParam expected = cam;
    expected.CamTransX = rec.CamTransX;
    expected.CamTransY = rec.CamTransY;
    expected.CamHeight = rec.CamHeight;
    expected.TiltAngle = rec.TiltAngle;
    expected.PanAngle = rec.PanAngle;
    expected.RotateAngle = rec.RotateAngle;
    EXPECT_EQ(std::memcmp(&rec, &expected, sizeof(rec)), 0);
}

TEST_F(CameraPosRecord, CountAboveTwentyUsesTheFirstTwenty)
{
    const auto ground = markers(cam, pose, 20);
    ASSERT_TRUE(kxtest::fillMarkerPoints(cam, pose, ground));
    KxCameraParam twenty = cam, declared = cam;
    // The record holds 20 pairs here, so a count of 31 must give the very same floats as 20.
    declared.pointCount = 31;
    kxGetCameraPos(&twenty);
    kxGetCameraPos(&declared);
    EXPECT_EQ(declared.CamTransX, twenty.CamTransX);
    EXPECT_EQ(declared.CamHeight, twenty.CamHeight);
    EXPECT_EQ(declared.RotateAngle, twenty.RotateAngle);
    // Rules out that both records merely kept the stale tilt of 44.
    EXPECT_NEAR(declared.TiltAngle, pose.tilt, 0.01);
}

TEST(CameraPose, RotationFromHomographyHasUnitColumnsAndPositiveDepth)
{
    const Pose pose{0, -2100, -950, 38, 1.5, 0.5};  // origin behind the camera
    ASSERT_LT(originDepth(pose), 0.0);
    Mat h, r, t(3, 1);
    homographyOf(pose, 1.1f, h);
    kx::kxPoseFromHomography(h, r, t, 1.1f);
    EXPECT_GT(t(2, 0), 0.0f);
    // Only the first column is scaled to unit length. The second follows because H was built from
    // a true rotation, and the third because the first two are then perpendicular.
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(std::sqrt(r(0, j) * r(0, j) + r(1, j) * r(1, j) + r(2, j) * r(2, j)), 1.0, 1e-5) << j;
    double truth[3][3];
    kxtest::rotationOf(pose, truth);
    // The sign was chosen for positive depth: the first two columns are the
    // true ones negated, the third (their cross product) is the true one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r(i, 0), -truth[i][0], 1e-5);
        EXPECT_NEAR(r(i, 1), -truth[i][1], 1e-5);
        EXPECT_NEAR(r(i, 2), truth[i][2], 1e-5);
    }
}

}  // namespace
