// Whole calibrations on the synthetic four-camera rig, whose true poses are
// known: every camera's pose is compared with the truth in the frame the
// calibration defines (the front camera's ground frame, centred on the
// cameras).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kx_internal.h"
#include "kxcalib.h"
#include "kxmarker.h"
#include "synth_rig.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

enum class Points { Exact, Rounded, Noisy, Detected };

struct RigCase {
    const char* name;
    kxrig::Options options;
    Points points;
    double noisePx;       // standard deviation of the added image noise
    uint32_t noiseSeed;
    double positionMm;    // largest position error allowed
    double angleDeg;      // largest rotation error allowed
};

kxrig::Options jittered(uint32_t seed)
{
    kxrig::Options o;
    o.seed = seed;
    o.jitterDeg = 2.0;
    o.jitterMm = 40.0;
    o.supersample = 1;
    return o;
}

kxrig::Options rendered(uint32_t seed = 1, double jitterDeg = 0.0, double jitterMm = 0.0)
{
    kxrig::Options o;
    o.seed = seed;
    o.jitterDeg = jitterDeg;
    o.jitterMm = jitterMm;
    return o;
}

kxrig::Options nominal()
{
    kxrig::Options o;
    o.supersample = 1;  // the images are not looked at here
    return o;
}

struct Errors {
    double position[4];
    double angle[4];
};

// Rotation ground -> camera of a record's angles (the core's convention).
std::array<double, 9> rotationOfRecord(const KxCameraParam& c)
{
    kxrig::Pose p;
    p.tilt = c.TiltAngle;
    p.pan = c.PanAngle;
    p.rotate = c.RotateAngle;
    return kxrig::rotationOf(p);
}

// The rig's truth expressed in the calibration's frame, compared with the
// records' poses.
Errors compareWithTruth(const kxrig::Rig& rig, const KxCameraParam* cams)
{
    // The calibration's y axis is the front camera's horizontal viewing
    // direction; in the records' frame (y reversed) it looks along -y.
    const auto r0 = kxrig::rotationOf(rig.cameras[0].pose);
    const double beta = -kPi / 2 - std::atan2(r0[7], r0[6]);
    const double cb = std::cos(beta), sb = std::sin(beta);
    double centre[4][3];
    for (int i = 0; i < 4; ++i) {
        const kxrig::Pose& p = rig.cameras[i].pose;
        centre[i][0] = cb * p.x - sb * p.y;
        centre[i][1] = sb * p.x + cb * p.y;
        centre[i][2] = p.z;
    }
    const double mx = (centre[CAMERA_LEFT][0] + centre[CAMERA_RIGHT][0]) / 2;
    const double my = (centre[CAMERA_FRONT][1] + centre[CAMERA_REAR][1]) / 2;
    Errors e;
    for (int i = 0; i < 4; ++i) {
        const double dx = cams[i].CamTransX - (centre[i][0] - mx);
        const double dy = cams[i].CamTransY - (centre[i][1] - my);
        const double dz = cams[i].CamHeight - centre[i][2];
        e.position[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
        // True rotation in the turned frame: R Q^T, Q the turn by beta.
        const auto r = kxrig::rotationOf(rig.cameras[i].pose);
        const double q[9] = {cb, -sb, 0, sb, cb, 0, 0, 0, 1};
        double truth[9];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                truth[a * 3 + b] = r[a * 3] * q[b * 3] + r[a * 3 + 1] * q[b * 3 + 1] + r[a * 3 + 2] * q[b * 3 + 2];
        const auto est = rotationOfRecord(cams[i]);
        double trace = 0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                trace += est[a * 3 + b] * truth[a * 3 + b];
        e.angle[i] = std::acos(std::min(1.0, std::max(-1.0, (trace - 1) / 2))) * 180.0 / kPi;
    }
    return e;
}

// The record-driven triangle detector on each camera's image, its corners
// handed on in whole pixels as the calibration tool does.
void detectPoints(const kxrig::Rig& rig, KxCameraParam* cams)
{
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_CAMERA);
    ASSERT_NE(h, nullptr);
    kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, MARKER_TRIANGLE_CAMERA);
    for (int i = 0; i < 4; ++i) {
        testing::internal::CaptureStdout();  // the detector reports its parameters
        const int found = kxMultiMarkerApply(h, rig.cameras[i].image.data(), nullptr, &cams[i], i);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(found, 0) << "camera " << i;
        ASSERT_EQ(cams[i].pointCount, 6) << "camera " << i;
        for (int k = 0; k < 6; ++k)
            for (int axis = 0; axis < 2; ++axis)
                cams[i].imagePoints[k][axis] =
                    static_cast<float>(kx::truncOr(cams[i].imagePoints[k][axis] + 0.5f, -1));
    }
    kxMultiMarkerRelease(&h);
}

void setPoints(const kxrig::Rig& rig, const RigCase& c, KxCameraParam* cams)
{
    if (c.points == Points::Detected) {
        detectPoints(rig, cams);
        return;
    }
    std::mt19937 engine(c.noiseSeed);
    auto gaussian = [&engine]() {
        const double u1 = (engine() + 0.5) / 4294967296.0, u2 = (engine() + 0.5) / 4294967296.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    };
    for (int i = 0; i < 4; ++i) {
        const kxrig::Camera& cam = rig.cameras[i];
        cams[i].pointCount = 6;
        for (int k = 0; k < 6; ++k) {
            for (int axis = 0; axis < 2; ++axis) {
                double v = cam.corners[k / 3][k % 3][axis];
                if (c.points == Points::Noisy)
                    v += c.noisePx * gaussian();
                cams[i].imagePoints[k][axis] = c.points == Points::Rounded
                                                   ? static_cast<float>(kx::truncOr(static_cast<float>(v) + 0.5f, -1))
                                                   : static_cast<float>(v);
            }
        }
    }
}

class RigCalibration : public ::testing::TestWithParam<RigCase> {};

TEST_P(RigCalibration, PosesMatchTheTruth)
{
    const RigCase& c = GetParam();
    const kxrig::Rig rig = kxrig::makeRig(c.options);
    KxCameraParam cams[5];
    std::memset(cams, 0, sizeof(cams));
    for (int i = 0; i < 4; ++i)
        cams[i] = rig.cameras[i].param;
    setPoints(rig, c, cams);
    if (HasFatalFailure())
        return;

    KxHandle* h = kxMultiCalibCreate(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kxMultiCalibInit(h, cams[0].markerType, cams[0].markerLength, cams, 0), 0);
    const int code = kxMultiCalibApply(h, cams, nullptr, 4700);
    kxMultiCalibRelease(&h);
    ASSERT_EQ(code, 0);

    const Errors e = compareWithTruth(rig, cams);
    for (int i = 0; i < 4; ++i) {
        std::printf("%-14s camera %d: %7.2f mm %6.3f deg\n", c.name, i, e.position[i], e.angle[i]);
        EXPECT_LE(e.position[i], c.positionMm) << c.name << " camera " << i;
        EXPECT_LE(e.angle[i], c.angleDeg) << c.name << " camera " << i;
    }
}

// Bounds: what this calibration achieves on each rig, with a margin of about
// a tenth (all well inside 20 mm and 0.3 degree for exact corners, 60 mm and
// 1 degree for whole pixels, 120 mm and 2 degrees for noisy corners). Most
// of the error is the plane search's: it steps height and tilt one at a time
// and settles on the floor of the narrow valley between them; the half-pixel
// offset of the lens table adds up to a tenth of a degree.
INSTANTIATE_TEST_SUITE_P(
    Rigs, RigCalibration,
    ::testing::Values(RigCase{"exact", nominal(), Points::Exact, 0.0, 0, 7.0, 0.20},
                      RigCase{"rounded", nominal(), Points::Rounded, 0.0, 0, 35.0, 0.62},
                      RigCase{"noisy1", nominal(), Points::Noisy, 0.5, 1, 68.0, 1.70},
                      RigCase{"noisy2", nominal(), Points::Noisy, 0.5, 2, 48.0, 0.84},
                      RigCase{"noisy3", nominal(), Points::Noisy, 0.5, 3, 30.0, 0.81},
                      RigCase{"exact_jitter6", jittered(6), Points::Exact, 0.0, 0, 9.5, 0.15},
                      RigCase{"exact_jitter9", jittered(9), Points::Exact, 0.0, 0, 7.0, 0.22},
                      RigCase{"rounded_jitter6", jittered(6), Points::Rounded, 0.0, 0, 14.0, 0.58},
                      RigCase{"noisy_jitter3", jittered(3), Points::Noisy, 0.5, 4, 51.0, 0.78},
                      RigCase{"detected", rendered(), Points::Detected, 0.0, 0, 84.0, 1.55},
                      RigCase{"detected_jitter1", rendered(1, 2.0, 40.0), Points::Detected, 0.0, 0, 83.0, 0.86},
                      RigCase{"detected_jitter2", rendered(2, 2.0, 40.0), Points::Detected, 0.0, 0, 69.0, 0.84},
                      RigCase{"detected_jitter3", rendered(3, 2.0, 40.0), Points::Detected, 0.0, 0, 74.0, 0.98},
                      // The worst of twelve jittered rigs with detected corners:
                      // the rear camera lands 125 mm and the right camera 2.3
                      // degrees away.
                      RigCase{"detected_jitter4", rendered(4, 2.0, 40.0), Points::Detected, 0.0, 0, 135.0, 2.50}),
    [](const ::testing::TestParamInfo<RigCase>& info) { return std::string(info.param.name); });


// Two vertices of one camera swapped (one from each marker): that camera's
// plane no longer fits, and the run names it.
TEST(RigCalibrationFailures, SwappedVerticesNameTheCamera)
{
    const kxrig::Rig rig = kxrig::makeRig(nominal());
    RigCase exact = {"exact", nominal(), Points::Exact, 0.0, 0, 0.0, 0.0};
    for (int cam = 0; cam < 4; ++cam) {
        for (const auto& swap : {std::pair<int, int>{0, 3}, std::pair<int, int>{1, 5}}) {
            KxCameraParam cams[5];
            std::memset(cams, 0, sizeof(cams));
            for (int i = 0; i < 4; ++i)
                cams[i] = rig.cameras[i].param;
            setPoints(rig, exact, cams);
            std::swap(cams[cam].imagePoints[swap.first], cams[cam].imagePoints[swap.second]);
            KxHandle* h = kxMultiCalibCreate(0);
            kxMultiCalibInit(h, cams[0].markerType, cams[0].markerLength, cams, 0);
            EXPECT_EQ(kxMultiCalibApply(h, cams, nullptr, 4700), -(cam + 1)) << cam;
            kxMultiCalibRelease(&h);
        }
        // Inside one equilateral triangle a swap leaves the camera's plane
        // as good as before; only the joint placement sees it. The run
        // fails, naming the camera with the worst plane instead.
        KxCameraParam cams[5];
        std::memset(cams, 0, sizeof(cams));
        for (int i = 0; i < 4; ++i)
            cams[i] = rig.cameras[i].param;
        setPoints(rig, exact, cams);
        std::swap(cams[cam].imagePoints[0], cams[cam].imagePoints[1]);
        KxHandle* h = kxMultiCalibCreate(0);
        kxMultiCalibInit(h, cams[0].markerType, cams[0].markerLength, cams, 0);
        const int code = kxMultiCalibApply(h, cams, nullptr, 4700);
        EXPECT_TRUE(-4 <= code && code <= -1) << cam << ": " << code;
        kxMultiCalibRelease(&h);
    }
}

// Calibration objects on several threads: the library's shared lens table
// and adjustment copy are guarded, and every thread gets the result of a
// calibration run alone.
TEST(RigCalibrationThreads, ConcurrentObjectsAgreeWithASingleRun)
{
    const kxrig::Rig rig = kxrig::makeRig(nominal());
    RigCase exact = {"exact", nominal(), Points::Exact, 0.0, 0, 0.0, 0.0};
    KxCameraParam cams[5];
    std::memset(cams, 0, sizeof(cams));
    for (int i = 0; i < 4; ++i)
        cams[i] = rig.cameras[i].param;
    setPoints(rig, exact, cams);

    auto run = [&cams](KxCameraParam* out) {
        KxHandle* h = kxMultiCalibCreate(0);
        std::memcpy(out, cams, sizeof(KxCameraParam) * 5);
        kxMultiCalibInit(h, out[0].markerType, out[0].markerLength, out, 0);
        const int code = kxMultiCalibApply(h, out, nullptr, 4700);
        kxMultiCalibRelease(&h);
        return code;
    };
    KxCameraParam alone[5];
    ASSERT_EQ(run(alone), 0);
    constexpr int kThreads = 4, kRuns = 25;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t]() {
            for (int r = 0; r < kRuns; ++r) {
                KxCameraParam out[5];
                if (run(out) != 0 || std::memcmp(out, alone, sizeof(out)) != 0)
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
