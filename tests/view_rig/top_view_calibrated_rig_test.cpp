// The 2-D top view of the synthetic rig rendered with the poses the
// calibration library finds from the markers the detection library finds:
// how far each marker corner lands from its ground position and how far apart
// the two cameras that see a marker show it, in millimetres. The three
// libraries are used through their exports; the view's tables are read back
// from its lookup-table text files.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "kxcalib.h"
#include "kxmarker.h"
#include "kxview.h"
#include "synth_rig.h"
#include "top_view_measure.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kScale = kxtest::kRigTopviewScale;
constexpr int kWidth = kxtest::kRigTopviewWidth;
constexpr int kHeight = kxtest::kRigTopviewHeight;

// The calibration places the cameras in its own ground frame: turned so that
// the front camera looks along -y, centred between the cameras.
kxtest::GroundFrame calibrationFrame(const kxrig::Rig& rig)
{
    const auto r0 = kxrig::rotationOf(rig.cameras[CAMERA_FRONT].pose);
    kxtest::GroundFrame frame;
    frame.angle = -kPi / 2 - std::atan2(r0[7], r0[6]);
    const kxtest::GroundFrame turn{frame.angle, 0, 0};
    double centre[4][2];
    for (int i = 0; i < 4; ++i)
        turn.map(rig.cameras[i].pose.x, rig.cameras[i].pose.y, centre[i]);
    frame.offsetX = (centre[CAMERA_LEFT][0] + centre[CAMERA_RIGHT][0]) / 2;
    frame.offsetY = (centre[CAMERA_FRONT][1] + centre[CAMERA_REAR][1]) / 2;
    return frame;
}

// One camera's table from the view's text file ("col row x y" lines; a
// coordinate that was negative reads 36245).
bool readTable(const std::string& path, int width, int height, std::vector<float>& table)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    table.assign(size_t(width) * height * 2, -1.0f);
    const char* p = text.data();
    const char* end = p + text.size();
    int lines = 0;
    while (p < end) {
        int col = 0, row = 0;
        float x = 0, y = 0;
        auto field = [&](auto& v) {
            while (p < end && (*p == ' ' || *p == '\r' || *p == '\n'))
                ++p;
            const auto r = std::from_chars(p, end, v);
            p = r.ptr;
            return r.ec == std::errc();
        };
        if (!field(col) || !field(row) || !field(x) || !field(y))
            break;
        if (0 <= col && col < width && 0 <= row && row < height && x != 36245.0f && y != 36245.0f) {
            table[(size_t(row) * width + col) * 2] = x;
            table[(size_t(row) * width + col) * 2 + 1] = y;
        }
        ++lines;
        while (p < end && (*p == ' ' || *p == '\r' || *p == '\n'))
            ++p;
    }
    return lines == width * height;
}

TEST(TopviewCalibratedRig, CornerErrorsAndSeamMisalignmentInMillimetres)
{
    kxrig::Options options;
    options.supersample = 2;
    const kxrig::Rig rig = kxrig::makeRig(options);
    KxCameraSet cams;
    std::memset(cams, 0, sizeof(cams));
    KxHandle* detector = kxMultiMarkerCreate(MARKER_TRIANGLE_CAMERA);
    ASSERT_NE(detector, nullptr);
    ASSERT_EQ(kxMultiMarkerInit(detector, kxrig::kWidth, kxrig::kHeight, 0, 0), 0);
    testing::internal::CaptureStdout();   // the detector reports each camera's parameters
    for (int i = 0; i < 4; ++i) {
        cams[i] = rig.cameras[i].param;
        cams[i].pointCount = 0;
        EXPECT_EQ(kxMultiMarkerApply(detector, rig.cameras[i].image.data(), nullptr, &cams[i], i), 0) << i;
    }
    testing::internal::GetCapturedStdout();
    kxMultiMarkerRelease(&detector);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(cams[i].pointCount, 6) << "camera " << i;
        for (int k = 0; k < 6; ++k)
            std::printf("camera %d point %d detected %.2f %.2f, true %.2f %.2f\n", i, k, cams[i].imagePoints[k][0],
                        cams[i].imagePoints[k][1], rig.cameras[i].corners[k / 3][k % 3][0],
                        rig.cameras[i].corners[k / 3][k % 3][1]);
    }
    KxHandle* calib = kxMultiCalibCreate(0);
    ASSERT_NE(calib, nullptr);
    ASSERT_EQ(kxMultiCalibInit(calib, cams[0].markerType, cams[0].markerLength, cams, 0), 0);
    ASSERT_EQ(kxMultiCalibApply(calib, cams, nullptr, 4700), 0);
    kxMultiCalibRelease(&calib);

    KxMultiviewParam record = kxtest::rigTopviewRecord(cams);
    KxHandle* view = kxMultiviewCreate(0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(kxMultiviewInit(view, &record), 0);

    kxtest::TopviewTables tables;
    tables.width = kWidth;
    tables.height = kHeight;
    tables.centerX = kWidth / 2;
    tables.centerY = kHeight / 2;
    for (int cam = 0; cam < 4; ++cam) {
        const std::string path = ::testing::TempDir() + "/top_view_lut" + std::to_string(cam) + "_" +
                                 std::to_string(::getpid()) + ".txt";
        ASSERT_EQ(kxMultiviewSaveLUT(view, path.c_str(), cam), 0);
        ASSERT_TRUE(readTable(path, kWidth, kHeight, tables.camera[cam])) << cam;
        std::remove(path.c_str());
    }
    const kxtest::CornerMeasure m =
        kxtest::measureCorners(rig, tables, kScale, calibrationFrame(rig), "calibrated poses");
    std::printf("calibrated poses: corners %.1f mm mean, %.1f mm worst; seams %.1f mm mean, %.1f mm worst\n",
                m.meanErrorPx * kScale, m.worstErrorPx * kScale, m.meanSeamPx * kScale, m.worstSeamPx * kScale);
    std::printf("calibrated poses: common shift of the corners (%.1f, %.1f) mm\n", m.meanOffsetPx[0] * kScale,
                m.meanOffsetPx[1] * kScale);
    EXPECT_EQ(m.measured, 24);
    // What detection and calibration achieve (corners within a few pixels,
    // poses within centimetres and tenths of a degree) bounds what the view
    // can show.
    EXPECT_LT(m.worstErrorPx * kScale, 150.0);
    EXPECT_LT(m.worstSeamPx * kScale, 150.0);

    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
    kxMultiviewApply(view, rig.cameras[CAMERA_FRONT].image.data(), rig.cameras[CAMERA_LEFT].image.data(),
                     rig.cameras[CAMERA_RIGHT].image.data(), rig.cameras[CAMERA_REAR].image.data(), out.data());
    kxrig::writeBmp("top_view_calibrated_poses.bmp", kWidth, kHeight, out.data());
    kxMultiviewRelease(&view);
}

}  // namespace
