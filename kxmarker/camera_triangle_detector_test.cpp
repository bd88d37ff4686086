#include "camera_triangle_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kxmarker.h"
#include "synth_rig.h"

namespace {

using kx::checkTriangleParameters;

const kxrig::Rig& defaultRig()
{
    static const kxrig::Rig rig = kxrig::makeRig();
    return rig;
}

/* Runs the type-3 Apply with the report swallowed. */
int detect(const uint8_t* image, int width, int height, KxCameraParam* camera, int camIndex)
{
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_CAMERA);
    kxMultiMarkerInit(h, width, height, 0, 0);
    testing::internal::CaptureStdout();
    const int result = kxMultiMarkerApply(h, image, nullptr, camera, camIndex);
    testing::internal::GetCapturedStdout();
    kxMultiMarkerRelease(&h);
    return result;
}

struct Match {
    int half = -1;      // image half of the true marker
    int corner = -1;    // world corner index
    double error = 1e9;
};

Match nearestTruth(const kxrig::Camera& cam, float x, float y)
{
    Match m;
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < 3; ++c) {
            const double e = std::hypot(x - cam.corners[h][c][0], y - cam.corners[h][c][1]);
            if (e < m.error)
                m = {h, c, e};
        }
    return m;
}

void saveDetections(const kxrig::Camera& cam, const KxCameraParam& result, const std::string& path)
{
    cv::Mat image(kxrig::kHeight, kxrig::kWidth, CV_8UC3, const_cast<uint8_t*>(cam.image.data()));
    cv::Mat drawn = image.clone();
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < 3; ++c)
            cv::circle(drawn, cv::Point2d(cam.corners[h][c][0], cam.corners[h][c][1]), 2, cv::Scalar(0, 255, 0), 1);
    for (int i = 0; i < 6 && i < result.pointCount; ++i) {
        const cv::Point2d p(result.imagePoints[i][0], result.imagePoints[i][1]);
        cv::circle(drawn, p, 6, cv::Scalar(0, 0, 255), 1);
        cv::putText(drawn, std::to_string(i), p + cv::Point2d(7, -7), cv::FONT_HERSHEY_SIMPLEX, 0.5,
                    cv::Scalar(0, 0, 255), 1);
    }
    kxrig::writeBmp(path, kxrig::kWidth, kxrig::kHeight, drawn.data);
}

// The default rig end to end: both markers in every camera, every corner near
// its true position, the left-half marker first, and each marker's corners in
// the same world order in both cameras that see it. The images go to the
// build tree for a person to look at.
TEST(CameraTriangleDetector, FindsEveryMarkerOfTheDefaultRig)
{
    const kxrig::Rig& rig = defaultRig();
    ::mkdir("rig_default", 0755);
    ASSERT_TRUE(kxrig::writeRig(rig, "rig_default"));
    std::vector<double> errors;
    int order[kxrig::kMarkers][2][3];  // world corner of output slot, per marker and view
    int views[kxrig::kMarkers] = {};
    for (int id = 0; id < kxrig::kCameras; ++id) {
        SCOPED_TRACE("camera " + std::to_string(id));
        const kxrig::Camera& cam = rig.cameras[id];
        KxCameraParam record = cam.param;
        record.pointCount = 0;
        std::memset(record.imagePoints, 0, sizeof(record.imagePoints));
        ASSERT_EQ(detect(cam.image.data(), kxrig::kWidth, kxrig::kHeight, &record, id), 0);
        EXPECT_EQ(record.detectStatus, 2);
        EXPECT_EQ(record.cameraDetectState[id], 2);
        EXPECT_EQ(record.pointCount, 6);
        saveDetections(cam, record, "rig_default/detected" + std::to_string(id) + ".bmp");
        for (int half = 0; half < 2; ++half) {
            const int marker = cam.markers[half];
            for (int slot = 0; slot < 3; ++slot) {
                const int i = half * 3 + slot;
                const Match m = nearestTruth(cam, record.imagePoints[i][0], record.imagePoints[i][1]);
                EXPECT_EQ(m.half, half) << "point " << i;
                EXPECT_LE(m.error, 4.0) << "point " << i;
                errors.push_back(m.error);
                order[marker][views[marker]][slot] = m.corner;
            }
            ++views[marker];
        }
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 2.0);
    for (int m = 0; m < kxrig::kMarkers; ++m) {
        ASSERT_EQ(views[m], 2);
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ(order[m][0][slot], order[m][1][slot]) << "marker " << m << " slot " << slot;
    }
}

// Rigs with poses jittered by up to 3 degrees and 50 mm and pixel noise. The
// detector answers consistently and never writes outside the record's six
// points; every camera of every seed finds both markers, and each found corner
// lies on a true corner of its own half, one corner each, except where the
// algorithm takes a floor blob (listed below, so that a change either way is
// seen). Over all the right answers the corners carry no bias.
class JitteredRig : public testing::TestWithParam<int> {};

// Known wrong answers: the search tries the blobs of a half from the largest
// down and takes the first that passes the front-camera shape tests; in these
// views the marker's own blob fails them (it is merged with dark floor into
// one large blob, or its outline is spoilt), and a floor blob further down the
// list passes.
struct KnownWrongHalf {
    int seed, camera, half;
    const char* cause;
};
const KnownWrongHalf kKnownWrong[] = {
    {4, CAMERA_FRONT, 0, "marker merged into a 67006-px floor blob; a 2648-px floor blob below it passes, 326-378 px off"},
    {6, CAMERA_FRONT, 0, "larger blobs rejected; a 4353-px floor blob left of the marker passes, 56-114 px off"},
};

const char* knownWrongCause(int seed, int camera, int half)
{
    for (const KnownWrongHalf& k : kKnownWrong)
        if (k.seed == seed && k.camera == camera && k.half == half)
            return k.cause;
    return nullptr;
}

TEST_P(JitteredRig, AnswersConsistently)
{
    kxrig::Options options;
    options.seed = static_cast<uint32_t>(GetParam());
    options.jitterDeg = 3.0;
    options.jitterMm = 50.0;
    options.noiseSigma = 2.0;
    const kxrig::Rig rig = kxrig::makeRig(options);
    double sumDx = 0.0, sumDy = 0.0;
    int rightCorners = 0;
    for (int id = 0; id < kxrig::kCameras; ++id) {
        SCOPED_TRACE("camera " + std::to_string(id));
        const kxrig::Camera& cam = rig.cameras[id];
        KxCameraParam record = cam.param;
        record.pointCount = 0;
        std::memset(record.imagePoints, 0xFF, sizeof(record.imagePoints));
        const KxCameraParam before = record;
        const int result = detect(cam.image.data(), kxrig::kWidth, kxrig::kHeight, &record, id);
        const int state = record.cameraDetectState[id];
        EXPECT_EQ(record.detectStatus, 2);
        EXPECT_TRUE(state >= 2 && state <= 5) << state;
        EXPECT_EQ(result, state == 2 ? 0 : -1);
        EXPECT_EQ(std::memcmp(record.imagePoints[6], before.imagePoints[6], sizeof(float) * 2 * 14), 0);
        // Every marker of the jittered rigs lies well inside its detection
        // area: both are found in every view.
        ASSERT_EQ(state, 2);
        EXPECT_EQ(record.pointCount, 6);
        double worst = 0.0;
        for (int half = 0; half < 2; ++half) {
            const char* cause = knownWrongCause(GetParam(), id, half);
            bool used[3] = {false, false, false};
            for (int slot = 0; slot < 3; ++slot) {
                const int i = half * 3 + slot;
                const float x = record.imagePoints[i][0], y = record.imagePoints[i][1];
                EXPECT_TRUE(0.0f <= x && x < kxrig::kWidth && 0.0f <= y && y < kxrig::kHeight) << i;
                EXPECT_EQ(x < kxrig::kWidth / 2, i < 3) << i;  // left-half marker first
                int corner = -1;
                double error = 1e9;
                for (int c = 0; c < 3; ++c) {
                    const double e = std::hypot(x - cam.corners[half][c][0], y - cam.corners[half][c][1]);
                    if (e < error) {
                        error = e;
                        corner = c;
                    }
                }
                if (cause != nullptr) {
                    EXPECT_GT(error, 40.0) << "point " << i << " is right now; known wrong: " << cause;
                    continue;
                }
                EXPECT_LE(error, 4.5) << "point " << i;
                EXPECT_FALSE(used[corner]) << "point " << i << " repeats true corner " << corner;
                used[corner] = true;
                sumDx += x - cam.corners[half][corner][0];
                sumDy += y - cam.corners[half][corner][1];
                ++rightCorners;
                worst = std::max(worst, error);
            }
        }
        RecordProperty("camera" + std::to_string(id) + "WorstCornerErrorPx", std::to_string(worst));
    }
    // The refinement lands on the light pixel next to the true vertex, in
    // whatever direction the vertex points: the mean offset over a rig's
    // right corners stays within half a pixel.
    ASSERT_GT(rightCorners, 0);
    EXPECT_LT(std::fabs(sumDx / rightCorners), 0.5);
    EXPECT_LT(std::fabs(sumDy / rightCorners), 0.5);
    RecordProperty("meanOffsetXPx", std::to_string(sumDx / rightCorners));
    RecordProperty("meanOffsetYPx", std::to_string(sumDy / rightCorners));
}

INSTANTIATE_TEST_SUITE_P(Seeds, JitteredRig, testing::Range(1, 21));

// A missing marker leaves its half empty. A marker with a hole that the
// segmentation keeps is rejected (the search tests below); a hole smaller than
// the small-blob limit is filled by the segmentation, so the rig's holed
// marker is still found.
TEST(CameraTriangleDetector, MissingMarkerAndFilledHole)
{
    kxrig::Options options;
    options.markerPresent[2] = false;  // rear-right: the rear camera's left half, the right camera's right half
    options.markerHole[0] = true;      // front-left
    options.render = {true, true, false, true};
    const kxrig::Rig rig = kxrig::makeRig(options);
    const int expected[4] = {2, 3, 0, 4};
    for (int id : {CAMERA_FRONT, CAMERA_REAR, CAMERA_RIGHT}) {
        SCOPED_TRACE("camera " + std::to_string(id));
        KxCameraParam record = rig.cameras[id].param;
        record.pointCount = 0;
        const int result = detect(rig.cameras[id].image.data(), kxrig::kWidth, kxrig::kHeight, &record, id);
        EXPECT_EQ(record.cameraDetectState[id], expected[id]);
        EXPECT_EQ(result, expected[id] == 2 ? 0 : -1);
        EXPECT_EQ(record.pointCount, expected[id] == 2 ? 6 : 0);  // points only when both are found
    }
}

// Two detections at once on different objects must not share the working
// planes: both give what they give alone.
TEST(CameraTriangleDetector, ConcurrentDetectionsDoNotMix)
{
    const kxrig::Rig& rig = defaultRig();
    KxCameraParam alone[2] = {rig.cameras[0].param, rig.cameras[2].param};
    ASSERT_EQ(detect(rig.cameras[0].image.data(), kxrig::kWidth, kxrig::kHeight, &alone[0], 0), 0);
    ASSERT_EQ(detect(rig.cameras[2].image.data(), kxrig::kWidth, kxrig::kHeight, &alone[1], 2), 0);

    KxCameraParam together[2] = {rig.cameras[0].param, rig.cameras[2].param};
    int results[2] = {1, 1};
    KxHandle* handles[2] = {kxMultiMarkerCreate(3), kxMultiMarkerCreate(3)};
    testing::internal::CaptureStdout();
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        kxMultiMarkerInit(handles[t], kxrig::kWidth, kxrig::kHeight, 0, 0);
        threads[t] = std::thread([&, t] {
            const int id = t == 0 ? 0 : 2;
            results[t] = kxMultiMarkerApply(handles[t], rig.cameras[id].image.data(), nullptr, &together[t], id);
        });
    }
    for (std::thread& t : threads)
        t.join();
    testing::internal::GetCapturedStdout();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(results[t], 0);
        EXPECT_EQ(std::memcmp(together[t].imagePoints, alone[t].imagePoints, sizeof(alone[t].imagePoints)), 0);
        kxMultiMarkerRelease(&handles[t]);
    }
}

// After a successful detection the record says "found"; a later call that
// stops early must not answer 0 from that stale status.
TEST(CameraTriangleDetector, EarlyStopsNeverReportTheLastSuccess)
{
    const kxrig::Rig& rig = defaultRig();
    KxCameraParam record = rig.cameras[0].param;
    const uint8_t* image = rig.cameras[0].image.data();
    ASSERT_EQ(detect(image, kxrig::kWidth, kxrig::kHeight, &record, 0), 0);
    const KxCameraParam after = record;
    struct Case {
        const char* name;
        const uint8_t* image;
        int width, height, camIndex, expected;
    };
    const Case cases[] = {
        {"null image", nullptr, 1280, 720, 0, -5},
        {"camera index 4", image, 1280, 720, 4, -1},
        {"camera index -1", image, 1280, 720, -1, -1},
        {"zero width", image, 0, 720, 0, -1},
        {"negative height", image, 1280, -720, 0, -1},
        {"larger than the planes", image, 1281, 720, 0, -1},
        {"overflowing size", image, 65536, 65536, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detect(c.image, c.width, c.height, &record, c.camIndex), c.expected);
        EXPECT_EQ(std::memcmp(&record, &after, sizeof(record)), 0);
    }
}

// The same through the whole detector, whose side-camera search windows
// also end at the bottom margin: the rig's markers are found with a margin
// of INT_MIN exactly where a margin of -1 finds them.
TEST(CameraTriangleDetector, BottomMarginOfIntMinFindsWhatANegativeMarginFinds)
{
    const kxrig::Rig& rig = defaultRig();
    for (int id : {CAMERA_FRONT, CAMERA_LEFT}) {
        KxCameraParam negative = rig.cameras[id].param;
        negative.marginBottom = -1;
        KxCameraParam lowest = rig.cameras[id].param;
        lowest.marginBottom = std::numeric_limits<int32_t>::min();
        const uint8_t* image = rig.cameras[id].image.data();
        ASSERT_EQ(detect(image, kxrig::kWidth, kxrig::kHeight, &negative, id), 0) << id;
        EXPECT_EQ(detect(image, kxrig::kWidth, kxrig::kHeight, &lowest, id), 0) << id;
        EXPECT_EQ(lowest.pointCount, negative.pointCount) << id;
        EXPECT_EQ(std::memcmp(lowest.imagePoints, negative.imagePoints, sizeof lowest.imagePoints), 0) << id;
    }
}

TEST(CameraTriangleDetector, NullCameraPrintsNothing)
{
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_CAMERA);
    kxMultiMarkerInit(h, 4, 4, 0, 0);
    uint8_t image[48] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(kxMultiMarkerApply(h, image, nullptr, nullptr, 0), -5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    kxMultiMarkerRelease(&h);
}

TEST(CameraTriangleDetector, ReportIsPrintedEvenForANullImage)
{
    KxCameraParam cam;
    std::memset(&cam, 0, sizeof(cam));
    cam.f = 1.5f;
    cam.mu = 300.0f;
    cam.mv = 301.0f;
    cam.cx = 640.5f;
    cam.cy = 360.25f;
    for (int i = 0; i < 5; ++i)
        cam.k[i] = 0.5f * i;
    for (int i = 1; i < 9; ++i)
        cam.d[i] = -0.25f * i;
    cam.CamTransX = 1.0f;
    cam.CamTransY = 2.0f;
    cam.CamHeight = -3.0f;
    cam.TiltAngle = 4.0f;
    cam.PanAngle = 5.0f;
    cam.RotateAngle = 6.0f;
    cam.ssize_width = 1280;
    cam.ssize_height = 720;
    cam.offset_x = 7;
    cam.offset_y = -8;
    const KxCameraParam before = cam;
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_CAMERA);
    kxMultiMarkerInit(h, 1280, 720, 0, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kxMultiMarkerApply(h, nullptr, nullptr, &cam, 2), -5);
    const std::string out = testing::internal::GetCapturedStdout();
    kxMultiMarkerRelease(&h);
    EXPECT_EQ(out,
              "*** Camera Parameters (for SetTopviewParams)***\n"
              "f = 1.500000\nmu = 300.000000\nmv = 301.000000\ncx = 640.500000\ncy = 360.250000\n"
              "k[0] = 0.000000\n k[1] = 0.500000\n k[2] = 1.000000\n k[3] = 1.500000\n k[4] = 2.000000\n"
              "d[0] = 0.000000\n d[1] = -0.250000\n d[2] = -0.500000\n d[3] = -0.750000\n d[4] = -1.000000\n"
              "d[5] = -1.250000\n d[6] = -1.500000\n d[7] = -1.750000\n d[8] = -2.000000\n"
              "CamTransX = 1.000000\nCamTransY = 2.000000\nCamHeight = -3.000000\n"
              "TiltAngle = 4.000000\nPanAngle = 5.000000\nRotateAngle = 6.000000\n"
              "ssize_width = 1280\nssize_height = 720\noffset_x = 7\noffset_y = -8\n"
              "-----\n"
              "img_width = 1280\nimg_height = 720\ncam_id = 2\n");
    EXPECT_EQ(std::memcmp(&cam, &before, sizeof(cam)), 0);
}

// The parameter check: every limit just inside and just outside its range.
TEST(CameraTriangleDetector, ParameterCheck)
{
    for (const kxrig::Camera& cam : defaultRig().cameras)
        ASSERT_EQ(checkTriangleParameters(&cam.param), 2);
    const KxCameraParam valid = defaultRig().cameras[0].param;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        void (*change)(KxCameraParam&, float);
        float value;
        int expected;
    };
    const Case cases[] = {
        {"f 0", [](KxCameraParam& c, float v) { c.f = v; }, 0.0f, 17},
        {"f 499.9", [](KxCameraParam& c, float v) { c.f = v; }, 499.9f, 2},
        {"f 500", [](KxCameraParam& c, float v) { c.f = v; }, 500.0f, 17},
        {"mu 500", [](KxCameraParam& c, float v) { c.mu = v; }, 500.0f, 17},
        {"mv -1", [](KxCameraParam& c, float v) { c.mv = v; }, -1.0f, 17},
        {"mv 500", [](KxCameraParam& c, float v) { c.mv = v; }, 500.0f, 17},
        {"cx 2000", [](KxCameraParam& c, float v) { c.cx = v; }, 2000.0f, 17},
        {"cy NaN", [](KxCameraParam& c, float v) { c.cy = v; }, nan, 17},
        {"cy 2000", [](KxCameraParam& c, float v) { c.cy = v; }, 2000.0f, 17},
        {"k0 10", [](KxCameraParam& c, float v) { c.k[0] = v; }, 10.0f, 17},
        {"validAngleH 90", [](KxCameraParam& c, float v) { c.validAngleH = v; }, 90.0f, 17},
        {"validAngleH 0", [](KxCameraParam& c, float v) { c.validAngleH = v; }, 0.0f, 2},
        {"validAngleUp -0.1", [](KxCameraParam& c, float v) { c.validAngleUp = v; }, -0.1f, 17},
        {"validAngleUp 90", [](KxCameraParam& c, float v) { c.validAngleUp = v; }, 90.0f, 17},
        {"validAngleDown NaN", [](KxCameraParam& c, float v) { c.validAngleDown = v; }, nan, 17},
        {"validAngleDown 90", [](KxCameraParam& c, float v) { c.validAngleDown = v; }, 90.0f, 17},
        {"sectorAngle NaN", [](KxCameraParam& c, float v) { c.sectorAngle = v; }, nan, 17},
        {"sectorAngle 89.9", [](KxCameraParam& c, float v) { c.sectorAngle = v; }, 89.9f, 2},
        {"sectorAngle 90", [](KxCameraParam& c, float v) { c.sectorAngle = v; }, 90.0f, 17},
        {"centerBandHalfWidth -0.5", [](KxCameraParam& c, float v) { c.centerBandHalfWidth = v; }, -0.5f, 2},
        {"centerBandHalfWidth -1", [](KxCameraParam& c, float v) { c.centerBandHalfWidth = v; }, -1.0f, 17},
        {"centerBandHalfWidth 640.9", [](KxCameraParam& c, float v) { c.centerBandHalfWidth = v; }, 640.9f, 2},
        {"centerBandHalfWidth 641", [](KxCameraParam& c, float v) { c.centerBandHalfWidth = v; }, 641.0f, 17},
        {"centerBandHalfWidth NaN", [](KxCameraParam& c, float v) { c.centerBandHalfWidth = v; }, nan, 17},
        {"marginSide 320", [](KxCameraParam& c, float v) { c.marginSide = static_cast<int>(v); }, 320, 2},
        {"marginSide 321", [](KxCameraParam& c, float v) { c.marginSide = static_cast<int>(v); }, 321, 17},
        {"marginSide -1", [](KxCameraParam& c, float v) { c.marginSide = static_cast<int>(v); }, -1, 17},
        {"marginTop 360", [](KxCameraParam& c, float v) { c.marginTop = static_cast<int>(v); }, 360, 2},
        {"marginTop 361", [](KxCameraParam& c, float v) { c.marginTop = static_cast<int>(v); }, 361, 17},
        {"marginBottom 0", [](KxCameraParam& c, float v) { c.marginBottom = static_cast<int>(v); }, 0, 17},
        {"marginBottom -5", [](KxCameraParam& c, float v) { c.marginBottom = static_cast<int>(v); }, -5, 2},
        {"detectLimitA 10000", [](KxCameraParam& c, float v) { c.detectLimitA = v; }, 10000.0f, 2},
        {"detectLimitA 10001", [](KxCameraParam& c, float v) { c.detectLimitA = v; }, 10001.0f, 17},
        {"detectLimitB 1000", [](KxCameraParam& c, float v) { c.detectLimitB = v; }, 1000.0f, 2},
        {"detectLimitB 1001", [](KxCameraParam& c, float v) { c.detectLimitB = v; }, 1001.0f, 17},
        {"detectLimitB NaN", [](KxCameraParam& c, float v) { c.detectLimitB = v; }, nan, 17},
    };
    for (const Case& c : cases) {
        KxCameraParam cam = valid;
        c.change(cam, c.value);
        EXPECT_EQ(checkTriangleParameters(&cam), c.expected) << c.name;
    }

    // Through Apply: status 17, the camera state untouched, no image work.
    KxCameraParam cam = valid;
    cam.marginBottom = 0;
    cam.cameraDetectState[0] = 9;
    std::vector<uint8_t> image(64 * 64 * 3, 100);
    EXPECT_EQ(detect(image.data(), 64, 64, &cam, 0), -1);
    EXPECT_EQ(cam.detectStatus, 17);
    EXPECT_EQ(cam.cameraDetectState[0], 9);
}

KxCameraParam maskCamera()
{
    KxCameraParam cam = defaultRig().cameras[0].param;
    cam.validAngleH = 89.0f;
    cam.validAngleUp = 89.0f;
    cam.validAngleDown = 89.0f;
    cam.centerBandHalfWidth = 0.0f;
    cam.marginTop = 0;
    cam.marginSide = 0;
    cam.marginBottom = -40;
    return cam;
}

// Margins that reach past the image (side margin 0, negative bottom margin)
// keep the mask inside its plane.
TEST(ValidAreaMask, BoundsStayInsideTheImage)
{
    const int w = 64, h = 40;
    KxCameraParam cam = maskCamera();
    cam.mu = cam.mv = 100.0f;  // a wide ellipse: semi-axes beyond the image
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h + 64, 0xAB);
    kx::buildValidAreaMask(&cam, w, h, 1.0f, plane.data());
    for (size_t i = static_cast<size_t>(w) * h; i < plane.size(); ++i)
        ASSERT_EQ(plane[i], 0xAB) << "written past the plane at " << i;
    EXPECT_EQ(plane[static_cast<size_t>(h - 1) * w + w - 1], 255);  // the corners are reached, not passed
    EXPECT_EQ(plane[0], 0);  // above the centre only within the sector
}

// The bottom margin need only be non-zero; INT_MIN (straight from a
// configuration file) reaches as far below the image as -1 does, so both
// leave the lower half to the ellipse.
TEST(ValidAreaMask, BottomMarginOfIntMinActsAsANegativeMargin)
{
    const int w = 64, h = 40;
    KxCameraParam cam = maskCamera();
    cam.mu = cam.mv = 100.0f;
    std::vector<uint8_t> negative(static_cast<size_t>(w) * h), lowest(negative.size());
    cam.marginBottom = -1;
    kx::buildValidAreaMask(&cam, w, h, 1.0f, negative.data());
    cam.marginBottom = std::numeric_limits<int32_t>::min();
    kx::buildValidAreaMask(&cam, w, h, 1.0f, lowest.data());
    EXPECT_EQ(negative[static_cast<size_t>(h - 1) * w + w - 1], 255);
    EXPECT_EQ(lowest, negative);
}

TEST(ValidAreaMask, SectorZeroKeepsNothingAboveTheCentreRow)
{
    const int w = 128, h = 72;
    KxCameraParam cam = maskCamera();
    cam.sectorAngle = 0.0f;
    cam.mu = cam.mv = 60.0f;
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    kx::buildValidAreaMask(&cam, w, h, 1.0f, plane.data());
    int above = 0, below = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            (y < h / 2 ? above : below) += plane[static_cast<size_t>(y) * w + x] == 255;
    EXPECT_EQ(above, 0);
    EXPECT_GT(below, 0);
}

TEST(ValidAreaMask, CentreBandAndEllipse)
{
    const int w = 1280, h = 720;
    KxCameraParam cam = defaultRig().cameras[0].param;
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    kx::buildValidAreaMask(&cam, w, h, 1.0f, plane.data());
    const int band = static_cast<int>(cam.centerBandHalfWidth);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(plane[static_cast<size_t>(y) * w + w / 2 + band], 0);  // |x'| = band is excluded
        EXPECT_EQ(plane[static_cast<size_t>(y) * w + w / 2 - band], 0);
    }
    EXPECT_EQ(plane[static_cast<size_t>(h / 2 + 100) * w + w / 2 + band + 1], 255);
    EXPECT_EQ(plane[static_cast<size_t>(h - 1) * w + w / 2 + 300], 0);  // bottom margin
}

TEST(GreyPlanes, PlainGreyWeights)
{
    const uint8_t image[6] = {10, 20, 30, 255, 255, 255};  // B, G, R
    uint8_t grey[2];
    kx::plainGreyPlane(image, 2, 1, grey);
    EXPECT_EQ(grey[0], 22);  // 0.587*20 + 0.114*10 + 0.299*30 + 0.5 = 22.35
    EXPECT_EQ(grey[1], 255);
}

// The brightest pixel's bytes are the references; a zero channel counts as 1
// and the channel's values wrap in their low 8 bits. The blue byte carries
// the 0.299 weight.
TEST(GreyPlanes, NormalisedGreyUsesTheBrightestPixel)
{
    const uint8_t image[9] = {0, 200, 200, 3, 100, 50, 200, 0, 0};
    uint8_t grey[3];
    kx::normalisedGreyPlane(image, 3, 1, grey);
    // brightest: (0, 200, 200); references 1, 200, 200
    EXPECT_EQ(grey[0], (4899 * 0 + 9617 * 200 + 1868 * 200) >> 14);
    EXPECT_EQ(grey[1], (4899 * ((3 * 200) & 255) + 9617 * 100 + 1868 * 50) >> 14);
    EXPECT_EQ(grey[2], (4899 * ((200 * 200) & 255) + 0 + 0) >> 14);

    // Two pixels equally bright (9 + 16 = 16 + 9): the first one's bytes are
    // the references, (3, 4, 1): the second pixel normalises to (0, 200,
    // 600 & 255 = 88).
    const uint8_t tie[6] = {3, 4, 0, 0, 4, 3};
    kx::normalisedGreyPlane(tie, 2, 1, grey);
    EXPECT_EQ(grey[0], (4899 * 200 + 9617 * 200 + 1868 * 0) >> 14);
    EXPECT_EQ(grey[1], (4899 * 0 + 9617 * 200 + 1868 * 88) >> 14);
}

TEST(Smoothing, ConstantStaysConstantAndBordersCopyTheirNeighbours)
{
    const int w = 20, h = 16;
    std::vector<uint8_t> in(static_cast<size_t>(w) * h, 100), out(in.size(), 0);
    kx::smoothPlane(in.data(), w, h, 3, out.data());
    for (uint8_t v : out)
        EXPECT_EQ(v, 100);

    // A column ramp: interior columns keep the ramp (the filters are
    // symmetric), the border columns take input column 3 and w-4.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            in[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(10 * x);
    kx::smoothPlane(in.data(), w, h, 3, out.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out[static_cast<size_t>(y) * w + x], 30);
        for (int x = w - 3; x < w; ++x)
            EXPECT_EQ(out[static_cast<size_t>(y) * w + x], 10 * (w - 4));
        for (int x = 3; x < w - 3; ++x)
            EXPECT_NEAR(out[static_cast<size_t>(y) * w + x], 10 * x, 1);
    }
}

}  // namespace
