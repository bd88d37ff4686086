/*
 * Checks the numbers the 2-D top view is built from, before a camera picture is sampled: the
 * working frame, the car size in pixels, the turned copy and the camera tables. The turn and table
 * tests take OpenCV as the reference, rotating a tiny picture and projecting ground points through
 * its fisheye model. In the table tests a downward camera gives a 3x4 projection, from which
 * fillCameraTable writes an x, y pair per pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "kxcore.h"
#include "matrix.h"
#include "reference_camera.h"
#include "top_view_2d.h"

namespace {

// Zeroes the whole record first, so a test sees 0 in each field that is not set here.
KxMultiviewParam record(int width, int height, uint32_t flags, float cx, float cy)
{
    KxMultiviewParam view;
    std::memset(&view, 0, sizeof(view));
    view.width = width;
    view.height = height;
    view.flags = flags;
    view.carCenterX = cx;
    view.carCenterY = cy;
    view.scale = 10.0f;
    return view;
}

TEST(TopviewFrame, TurnsAndWorkingCentres)
{
    // (200, 300) is the middle of a 400 x 600 picture, so both turns swap the sides and arrive at
    // the same centre, (300, 200).
    struct Case {
        const char* what;
        uint32_t flags;
        kx::WorkingFrame expected;
    } cases[] = {
        {"no turn", 0, {kx::kTurnNone, 400, 600, 200, 300}},
        {"clockwise", VIEW_FLAG_ROTATE_CW, {kx::kTurnCw, 600, 400, 300, 200}},
        {"counter-clockwise", VIEW_FLAG_ROTATE_CCW, {kx::kTurnCcw, 600, 400, 300, 200}},
        {"both: counter-clockwise wins", VIEW_FLAG_ROTATE_CW | VIEW_FLAG_ROTATE_CCW, {kx::kTurnCcw, 600, 400, 300, 200}},
    };
    for (const Case& c : cases) {
        // Centre (200.7, 300.2): truncated, then moved with the turn.
        kx::WorkingFrame f{};
        ASSERT_TRUE(kx::workingFrameOf(record(400, 600, c.flags, 200.7f, 300.2f), &f)) << c.what;
        EXPECT_EQ(f.turn, c.expected.turn) << c.what;
        EXPECT_EQ(f.width, c.expected.width) << c.what;
        EXPECT_EQ(f.height, c.expected.height) << c.what;
        EXPECT_EQ(f.centerX, c.expected.centerX) << c.what;
        EXPECT_EQ(f.centerY, c.expected.centerY) << c.what;
    }
}

TEST(TopviewFrame, UnusableSizesAreRefused)
{
    kx::WorkingFrame f{};
    EXPECT_FALSE(kx::workingFrameOf(record(0, 600, 0, 0, 0), &f));
    EXPECT_FALSE(kx::workingFrameOf(record(400, -1, 0, 0, 0), &f));
    // 40000 x 40000 pixels at 3 bytes are 4.8e9 bytes, more than 32 bits hold.
    EXPECT_FALSE(kx::workingFrameOf(record(40000, 40000, 0, 0, 0), &f));  // picture bytes overflow
    // The picture alone would be 1.8e9 bytes, which still fits a signed 32-bit count, so the
    // refusal has to come from the table size.
    EXPECT_FALSE(kx::workingFrameOf(record(30000, 20000, 0, 0, 0), &f));  // device table overflows
    // byte counts that do not fit even 64 bits
    EXPECT_FALSE(kx::workingFrameOf(record(0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0), &f));
    EXPECT_FALSE(kx::workingFrameOf(record(0x7FFFFFFF, 0x7FFFFFFF, VIEW_FLAG_ROTATE_CW, 0, 0), &f));
    // A car centre that does not convert is taken as 0 rather than cast.
    ASSERT_TRUE(kx::workingFrameOf(record(400, 600, VIEW_FLAG_ROTATE_CW, NAN, 1e30f), &f));
    // The clockwise turn takes centre x from the record's y, and centre y from the width minus the
    // record's x: 0 and 400 - 0.
    EXPECT_EQ(f.centerX, 0);
    EXPECT_EQ(f.centerY, 400);
}

TEST(TopviewFrame, CarSizeRoundsUpToFourPixels)
{
    EXPECT_EQ(kx::carPixels(1850, 10), 188);   // 185 -> 188
    EXPECT_EQ(kx::carPixels(1880, 10), 188);
    EXPECT_EQ(kx::carPixels(4500, 10), 452);
    EXPECT_EQ(kx::carPixels(1850, 0), 0);      // no divisor, no car
    // Rounding the largest int up to a multiple of four leaves the int range, so the result has to
    // be wider.
    EXPECT_EQ(kx::carPixels(2147483647, 1), 2147483648LL);
}

TEST(TopviewFrame, TurnedCopiesAreRotationsByNinetyDegrees)
{
    // A 5 x 3 working picture of distinct pixels, turned both ways, against
    // OpenCV's rotation.
    const int w = 5, h = 3;
    cv::Mat work(h, w, CV_8UC3);
    std::vector<uint8_t*> rows(h);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j)
            work.at<cv::Vec3b>(i, j) = cv::Vec3b(uint8_t(i), uint8_t(j), uint8_t(10 * i + j));
        rows[i] = work.ptr<uint8_t>(i);
    }
    struct Case {
        int turn;
        int rotateCode;
    } cases[] = {{kx::kTurnCcw, cv::ROTATE_90_COUNTERCLOCKWISE}, {kx::kTurnCw, cv::ROTATE_90_CLOCKWISE}};
    for (const Case& c : cases) {
        cv::Mat expected;
        cv::rotate(work, expected, c.rotateCode);
        ASSERT_EQ(expected.cols, kx::outputWidth(c.turn, w, h));
        ASSERT_EQ(expected.rows, kx::outputHeight(c.turn, w, h));
        const int stride = (3 * expected.cols + 3) & ~3;   // 12 for 3 pixels
        // The 0xEE fill makes unwritten padding visible, and the four extra bytes catch a write
        // past the last row.
        std::vector<uint8_t> out(size_t(stride) * expected.rows + 4, 0xEE);
        kx::turnPicture(c.turn, w, h, rows.data(), out.data());
        for (int r = 0; r < expected.rows; ++r) {
            for (int col = 0; col < expected.cols; ++col)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_EQ(out[size_t(r) * stride + 3 * col + ch], expected.at<cv::Vec3b>(r, col)[ch]);
            for (int pad = 3 * expected.cols; pad < stride; ++pad)
                EXPECT_EQ(out[size_t(r) * stride + pad], 0);
        }
        EXPECT_EQ(out[size_t(stride) * expected.rows], 0xEE);
    }
}

// A camera 1 m above the ground looking straight down: camera x, y are the
// ground X, Y.
KxCameraParam downwardCamera()
{
    KxCameraParam cam = kxtest::realisticCamera();
    cam.CamHeight = -1000.0f;
    return cam;
}

void projectionOf(const KxCameraParam& cam, float (&p)[3][4])
{
    // The matrix wraps the caller's array through row pointers, so the results land in p and there
    // is nothing to free.
    float* rows[3] = {p[0], p[1], p[2]};
    KxMat m{rows, 3, 4};
    kxGetProjection3x4(&m, &cam);
}

// Owns a camera table of two floats per pixel, x at 2 * j and y at 2 * j + 1; the row count is
// kept because freeing needs it.
struct Table {
    int w, h;
    float** rows;
    Table(int width, int height) : w(width), h(height), rows(kxAllocFloat2D(2 * width, height)) {}
    ~Table() { kx::freeFloat2D(rows, h); }
};

TEST(TopviewTable, AgreesWithOpenCvFisheyeProjection)
{
    const KxCameraParam cam = downwardCamera();
    float P[3][4];
    projectionOf(cam, P);
    Table t(64, 48);
    const float scale = 40.0f;
    // Working pixel (32, 24) is the ground origin, so pixel (0, 0) lies at (-1280, -960) on the
    // ground.
    kx::fillCameraTable(t.rows, t.w, t.h, 32, 24, scale, P, cam, 1280, 720);

    std::vector<cv::Point3d> ground;
    for (int i = 0; i < t.h; ++i)
        for (int j = 0; j < t.w; ++j)
            ground.emplace_back((j - 32) * scale, (i - 24) * scale, 0.0);
    std::vector<cv::Point2d> pixels;
    cv::fisheye::projectPoints(ground, pixels, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 1000), kxtest::opencvK(cam),
                               kxtest::opencvD(cam));
    int seen = 0;
    for (int i = 0; i < t.h; ++i)
        for (int j = 0; j < t.w; ++j) {
            const cv::Point2d& q = pixels[size_t(i) * t.w + j];
            const float* e = t.rows[i] + 2 * j;
            // Points within half a pixel of the picture's edge are skipped, since there rounding
            // may decide whether the table holds a position or -1.
            const bool inside = q.x >= 0.5 && q.x < 1279.5 && q.y >= 0.5 && q.y < 719.5;
            if (!inside)
                continue;
            ++seen;
            EXPECT_NEAR(e[0], q.x, 0.02) << i << " " << j;
            EXPECT_NEAR(e[1], q.y, 0.02) << i << " " << j;
        }
    // Guards against a pass in which hardly any of the 3072 points was compared.
    EXPECT_GT(seen, 1000);
    // The ground point under the camera is the principal point (r = 0).
    EXPECT_FLOAT_EQ(t.rows[24][64], cam.cx);
    EXPECT_FLOAT_EQ(t.rows[24][65], cam.cy);
}

TEST(TopviewTable, UnseenPointsAreMarkedAndBoundsAreHalfOpen)
{
    KxCameraParam cam = downwardCamera();
    cam.cx = 64.0f;
    cam.cy = 20.0f;
    float P[3][4];
    projectionOf(cam, P);
    Table t(3, 1);
    // The middle pixel is the ground point under the camera: column 64 exactly.
    kx::fillCameraTable(t.rows, 3, 1, 1, 0, 10.0f, P, cam, 64, 720);
    // With a camera width of 64 the last column is 63, so x = 64 is outside and both floats are
    // -1; a width of 65 lets it in.
    EXPECT_EQ(t.rows[0][2], -1.0f);
    EXPECT_EQ(t.rows[0][3], -1.0f);
    kx::fillCameraTable(t.rows, 3, 1, 1, 0, 10.0f, P, cam, 65, 720);
    EXPECT_EQ(t.rows[0][2], 64.0f);

    // A camera looking up sees the ground behind it: every point has w <= 0
    // and is left out instead of appearing mirrored.
    KxCameraParam up = downwardCamera();
    up.TiltAngle = 180.0f;
    projectionOf(up, P);
    Table u(16, 16);
    kx::fillCameraTable(u.rows, 16, 16, 8, 8, 50.0f, P, up, 1280, 720);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 32; ++j)
            ASSERT_EQ(u.rows[i][j], -1.0f) << i << " " << j;
}

}  // namespace
