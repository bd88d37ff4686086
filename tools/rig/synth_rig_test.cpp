#include "synth_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace {

const kxrig::Rig& defaultRig()
{
    static const kxrig::Rig rig = kxrig::makeRig();
    return rig;
}

double polyK(const KxCameraParam& p, double t)
{
    double s = 0, tp = t;
    for (int i = 0; i < 5; ++i, tp *= t * t)
        s += p.k[i] * tp;
    return s;
}

double polyD(const KxCameraParam& p, double r)
{
    double s = 0, rp = 1;
    for (int i = 0; i < 9; ++i, rp *= r)
        s += p.d[i] * rp;
    return s;
}

// The rig's projection is OpenCV's fisheye model with the record's intrinsics (OpenCV gets
// its distortion ratios in float, hence the tolerance).
TEST(SynthRig, ProjectionAgreesWithOpenCvFisheye)
{
    for (const kxrig::Camera& cam : defaultRig().cameras) {
        const KxCameraParam& p = cam.param;
        const auto R = kxrig::rotationOf(cam.pose);
        cv::Matx33d rot(R[0], R[1], R[2], R[3], R[4], R[5], R[6], R[7], R[8]);
        cv::Vec3d rvec;
        cv::Rodrigues(rot, rvec);
        const cv::Vec3d C(cam.pose.x, cam.pose.y, cam.pose.z);
        const cv::Vec3d tvec = -(rot * C);
        const cv::Matx33d K(p.k[0] * p.mu, 0, p.cx, 0, p.k[0] * p.mv, p.cy, 0, 0, 1);
        const cv::Vec4d D(p.k[1] / p.k[0], p.k[2] / p.k[0], p.k[3] / p.k[0], 0.0);
        std::vector<cv::Point3d> world;
        std::vector<cv::Point2d> mine;
        for (int h = 0; h < 2; ++h)
            for (int c = 0; c < 3; ++c) {
                const auto& w = defaultRig().markerCorners[cam.markers[h]][c];
                world.emplace_back(w[0], w[1], 0.0);
                mine.emplace_back(cam.corners[h][c][0], cam.corners[h][c][1]);
            }
        std::vector<cv::Point2d> theirs;
        cv::fisheye::projectPoints(world, theirs, rvec, tvec, K, D);
        for (size_t i = 0; i < world.size(); ++i) {
            EXPECT_NEAR(mine[i].x, theirs[i].x, 1e-4);
            EXPECT_NEAR(mine[i].y, theirs[i].y, 1e-4);
        }
    }
}

TEST(SynthRig, LensPolynomialsAgreeBothWays)
{
    const KxCameraParam& p = defaultRig().cameras[0].param;
    for (double deg = 0; deg <= 100.0; deg += 0.5) {
        const double t = deg * M_PI / 180.0;
        EXPECT_NEAR(polyD(p, polyK(p, t)), t, 2e-4) << deg;
    }
}

// Every marker corner lies below the horizon of its camera, in the expected
// image half and clear of the centre band.
TEST(SynthRig, MarkersLieWhereTheDetectorLooks)
{
    for (const kxrig::Camera& cam : defaultRig().cameras) {
        for (int h = 0; h < 2; ++h)
            for (int c = 0; c < 3; ++c) {
                const double x = cam.corners[h][c][0], y = cam.corners[h][c][1];
                EXPECT_GT(y, cam.param.marginTop);
                EXPECT_LT(y, kxrig::kHeight - cam.param.marginBottom);
                EXPECT_GT(std::fabs(x - kxrig::kWidth / 2), cam.param.centerBandHalfWidth);
                EXPECT_EQ(x < kxrig::kWidth / 2, h == 0) << cam.param.camIndex;
            }
    }
}

// The record's pose convention: the front camera looks forward (-Y) and down,
// the rear one backwards, the left one to -X, the right one to +X.
TEST(SynthRig, PosesFollowTheRecordConvention)
{
    const double expected[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (int id = 0; id < 4; ++id) {
        const kxrig::Camera& cam = defaultRig().cameras[id];
        const auto R = kxrig::rotationOf(cam.pose);
        // Optical axis in the ground frame: row 2 of R.
        EXPECT_NEAR(R[6], expected[id][0] * std::sqrt(R[6] * R[6] + R[7] * R[7]), 1e-9);
        EXPECT_NEAR(R[7], expected[id][1] * std::sqrt(R[6] * R[6] + R[7] * R[7]), 1e-9);
        EXPECT_GT(R[8], 0.0);  // downwards
        EXPECT_LT(cam.param.CamHeight, 0.0f);
        EXPECT_FLOAT_EQ(cam.param.TiltAngle, static_cast<float>(cam.pose.tilt));
        EXPECT_FLOAT_EQ(cam.param.RotateAngle, static_cast<float>(cam.pose.rotate));
    }
}

TEST(SynthRig, DeterministicAndJittered)
{
    kxrig::Options o;
    o.seed = 5;
    o.jitterDeg = 2;
    o.jitterMm = 30;
    o.noiseSigma = 2;
    o.supersample = 1;
    const kxrig::Rig a = kxrig::makeRig(o), b = kxrig::makeRig(o);
    for (int id = 0; id < 4; ++id) {
        EXPECT_EQ(a.cameras[id].image, b.cameras[id].image);
        EXPECT_NEAR(a.cameras[id].pose.tilt, kxrig::nominalPose(id).tilt, 2.0);
        EXPECT_NE(a.cameras[id].pose.tilt, kxrig::nominalPose(id).tilt);
    }
}

}  // namespace
