#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "kxcore.h"
#include "reference_camera.h"

namespace {

struct Table {
    int width, height;
    std::vector<std::vector<float>> rows;
    std::vector<float*> pointers;
    Table(int w, int h) : width(w), height(h), rows(h, std::vector<float>(2 * w, 123.0f))
    {
        for (auto& r : rows)
            pointers.push_back(r.data());
    }
    float** lut() { return pointers.data(); }
    float x(int col, int row) const { return rows[row][2 * col]; }
    float y(int col, int row) const { return rows[row][2 * col + 1]; }
};

KxSingleviewParam neutralView(KxCameraParam* camera, int width, int height)
{
    KxSingleviewParam view;
    std::memset(&view, 0, sizeof(view));
    view.scaleX = 1.0f;
    view.scaleY = 1.0f;
    view.width = width;
    view.height = height;
    view.camera = camera;
    return view;
}

TEST(ViewModeLUT, NeutralViewIsTheIdentityUpToThePrincipalPoint)
{
    KxCameraParam cam = kxtest::equidistantCamera();
    cam.cx = 10.25f;
    cam.cy = 4.5f;
    KxSingleviewParam view = neutralView(&cam, 40, 20);
    Table t(40, 20);
    kxGetviewModeLUT(48, 30, t.lut(), &view);
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 40; ++col) {
            const float x = col + 10.25f, y = row + 4.5f;
            if (x < 48.0f && y < 30.0f) {
                ASSERT_EQ(t.x(col, row), x) << col << "," << row;
                ASSERT_EQ(t.y(col, row), y);
            } else {
                ASSERT_EQ(t.x(col, row), -1.0f) << col << "," << row;
                ASSERT_EQ(t.y(col, row), -1.0f);
            }
        }
    // Camera x = 48 exactly is outside.
    EXPECT_EQ(t.x(37, 0), 47.25f);
    EXPECT_EQ(t.x(38, 0), -1.0f);
}

TEST(ViewModeLUT, MirrorsAboutTheViewCentre)
{
    KxCameraParam cam = kxtest::equidistantCamera();
    KxSingleviewParam view = neutralView(&cam, 64, 48);
    view.centerX = 32.0f;
    view.centerY = 24.0f;
    view.rotation = 7.0f;
    view.scaleX = 0.8f;
    Table plain(64, 48), mirrored(64, 48);
    kxGetviewModeLUT(1280, 720, plain.lut(), &view);
    view.flags = VIEW_FLAG_MIRROR_X | VIEW_FLAG_MIRROR_Y;
    kxGetviewModeLUT(1280, 720, mirrored.lut(), &view);
    // Both mirrors: the camera point is reflected through the principal point.
    for (int row = 1; row < 48; row += 5)
        for (int col = 1; col < 64; col += 3) {
            EXPECT_NEAR(mirrored.x(col, row) - cam.cx, -(plain.x(col, row) - cam.cx), 1e-3f);
            EXPECT_NEAR(mirrored.y(col, row) - cam.cy, -(plain.y(col, row) - cam.cy), 1e-3f);
        }
    // One mirror without a turn: left-right about the view centre.
    view.rotation = 0.0f;
    view.flags = 0;
    kxGetviewModeLUT(1280, 720, plain.lut(), &view);
    view.flags = VIEW_FLAG_MIRROR_X;
    kxGetviewModeLUT(1280, 720, mirrored.lut(), &view);
    for (int col = 1; col < 64; ++col) {
        EXPECT_FLOAT_EQ(mirrored.x(col, 5), plain.x(64 - col, 5)) << col;
        EXPECT_EQ(mirrored.y(col, 5), plain.y(col, 5));
    }
    view.flags = VIEW_FLAG_MIRROR_Y;
    kxGetviewModeLUT(1280, 720, mirrored.lut(), &view);
    for (int row = 1; row < 48; ++row)
        EXPECT_FLOAT_EQ(mirrored.y(3, row), plain.y(3, 48 - row)) << row;
}

TEST(ViewModeLUT, VanishingZoomIsHeldAtATenThousandth)
{
    KxCameraParam cam = kxtest::equidistantCamera();
    KxSingleviewParam view = neutralView(&cam, 4, 2);
    view.scaleX = 0.0f;
    view.scaleY = -3.0f;
    Table t(4, 2);
    kxGetviewModeLUT(1000000, 1000000, t.lut(), &view);
    EXPECT_FLOAT_EQ(t.x(1, 1), cam.cx + 1.0f / 0.0001f);
    EXPECT_FLOAT_EQ(t.y(1, 1), cam.cy + 1.0f / 0.0001f);
}

/* Camera x of view column col in a split-centre view along x with no
 * projection angle: the plain offset plus the signed gap. */
TEST(ViewModeLUT, SplitGapIsRoundedAndMadeEven)
{
    KxCameraParam cam = kxtest::equidistantCamera();
    cam.cx = 100.0f;
    cam.cy = 50.0f;
    KxSingleviewParam view = neutralView(&cam, 200, 100);
    view.flags = VIEW_FLAG_SPLIT_CENTER;
    view.centerX = 100.0f;
    view.centerY = 50.0f;
    const struct {
        float gap;
        int expected;
    } cases[] = {{3.0f, 4}, {2.5f, 4}, {-2.5f, -2}, {4.0f, 4}, {0.4f, 0}};
    for (const auto& c : cases) {
        view.splitGap = c.gap;
        Table t(200, 100);
        kxGetviewModeLUT(200, 100, t.lut(), &view);
        // Column 150 lies right of the centre: shift +g; column 40 left: -g.
        EXPECT_FLOAT_EQ(t.x(150, 10), 150.0f + c.expected) << c.gap;
        EXPECT_FLOAT_EQ(t.x(40, 10), 40.0f - c.expected) << c.gap;
        EXPECT_FLOAT_EQ(t.y(40, 10), 10.0f) << c.gap;
    }
}

TEST(ViewModeLUT, SplitWithoutAngleStretchesTheNormalisedView)
{
    KxCameraParam cam = kxtest::equidistantCamera();
    KxSingleviewParam view = neutralView(&cam, 320, 240);
    view.centerX = 160.0f;
    view.centerY = 120.0f;
    view.splitGap = 4.0f;
    for (uint32_t along : {0u, VIEW_FLAG_SPLIT_VERTICAL}) {
        view.flags = VIEW_FLAG_SPLIT | along;
        Table t(320, 240);
        kxGetviewModeLUT(1280, 720, t.lut(), &view);
        for (int row = 0; row < 240; row += 13)
            for (int col = 0; col < 320; col += 11) {
                const float xn = 2.0f * (col - 160.0f) / 320.0f, yn = 2.0f * (row - 120.0f) / 240.0f;
                EXPECT_FLOAT_EQ(t.x(col, row), xn * 1280.0f / 2.0f + cam.cx);
                EXPECT_FLOAT_EQ(t.y(col, row), yn * 720.0f / 2.0f + cam.cy);
            }
    }
}

TEST(ViewModeLUT, SplitHalvesTiltAboutTheirInnerEdges)
{
    // Along y with g = 4 and a = 0.5: rows far enough below the centre get
    // lambda = 1 - a (yn - gn); above, 1 + a (yn + gn); the band between
    // keeps lambda = 1.
    KxCameraParam cam = kxtest::equidistantCamera();
    KxSingleviewParam view = neutralView(&cam, 100, 200);
    view.flags = VIEW_FLAG_SPLIT | VIEW_FLAG_SPLIT_VERTICAL;
    view.projectionAngle = 0.5f;
    view.centerX = 50.0f;
    view.centerY = 100.7f;
    view.splitGap = 4.0f;
    Table t(100, 200);
    kxGetviewModeLUT(1280, 720, t.lut(), &view);
    auto expectedY = [&](int row, float lambda) {
        const float yn = 2.0f * (row - 100.7f) / 200.0f;
        return (yn / lambda) * 720.0f / 2.0f + cam.cy;
    };
    const float gn = 8.0f / 200.0f;
    for (int row : {60, 97, 98, 99, 100, 101, 102, 150}) {
        const int dd = row - 100;
        const float yn = 2.0f * (row - 100.7f) / 200.0f;
        float lambda = 1.0f;
        if (dd < 0 && -dd > 2)
            lambda = 1.0f + 0.5f * (yn + gn);
        else if (dd >= 2)
            lambda = 1.0f - 0.5f * (yn - gn);
        EXPECT_FLOAT_EQ(t.y(50, row), expectedY(row, lambda)) << row;
    }
    EXPECT_FLOAT_EQ(t.y(50, 99), expectedY(99, 1.0f));
    EXPECT_NE(t.y(50, 97), expectedY(97, 1.0f));
}

TEST(ViewModeLUT, PerspectiveAndAngleMappingByHand)
{
    KxCameraParam cam = kxtest::equidistantCamera();
    KxSingleviewParam view = neutralView(&cam, 8, 8);
    view.perspectiveX = 10.0f;
    view.perspectiveY = -5.0f;
    Table t(8, 8);
    kxGetviewModeLUT(1280, 720, t.lut(), &view);
    {
        // The x term is divided by the camera's height, the y term by its width.
        const float X = 5.0f, Y = 3.0f;
        const float g = 1.0f + X * 2.0f * std::tan(10.0f * 3.14159265f / 180.0f) / 720.0f +
                        Y * 2.0f * std::tan(-5.0f * 3.14159265f / 180.0f) / 1280.0f;
        EXPECT_NEAR(t.x(5, 3), X / g + cam.cx, 1e-4f);
        EXPECT_NEAR(t.y(5, 3), Y / g + cam.cy, 1e-4f);
    }
    view.perspectiveX = view.perspectiveY = 0.0f;
    view.flags = VIEW_FLAG_ANGLE_MAP;
    view.projectionAngle = 1.2f;
    view.scaleX = view.scaleY = 0.01f;  // radius well beyond f
    kxGetviewModeLUT(1280, 720, t.lut(), &view);
    {
        const float X = 300.0f, Y = 400.0f;
        const float r = 500.0f / cam.f;
        const float q = std::atan(2.0f * r * std::tan(0.6f)) / 1.2f;
        EXPECT_NEAR(t.x(3, 4), X * q / r + cam.cx, 1e-3f);
        EXPECT_NEAR(t.y(3, 4), Y * q / r + cam.cy, 1e-3f);
    }
    // A non-positive angle switches the mapping off in the camera table.
    view.projectionAngle = -1.2f;
    kxGetviewModeLUT(100000, 100000, t.lut(), &view);
    EXPECT_FLOAT_EQ(t.x(3, 4), 300.0f + cam.cx);
}

// The lens step of a zoomed view is the undistortion OpenCV's fisheye model
// computes for the same camera and new camera matrix.
TEST(ViewModeLUT, LensViewMatchesOpenCVFisheyeUndistortion)
{
    KxCameraParam cam = kxtest::realisticCamera();
    KxSingleviewParam view = neutralView(&cam, 320, 180);
    view.flags = VIEW_FLAG_LENS;
    view.scaleX = view.scaleY = 100.0f;  // about 110 degrees across
    view.centerX = 160.0f;
    view.centerY = 90.0f;
    view.offsetX = 3.0f;
    view.offsetY = -2.0f;
    Table t(320, 180);
    kxGetviewModeLUT(1280, 720, t.lut(), &view);
    const cv::Matx33d P(100.0 * cam.f, 0, 163.0, 0, 100.0 * cam.f, 88.0, 0, 0, 1);
    cv::Mat mapX, mapY;
    cv::fisheye::initUndistortRectifyMap(kxtest::opencvK(cam), kxtest::opencvD(cam), cv::Matx33d::eye(), P,
                                         cv::Size(320, 180), CV_32FC1, mapX, mapY);
    int inside = 0;
    for (int row = 0; row < 180; ++row)
        for (int col = 0; col < 320; ++col) {
            const float ex = mapX.at<float>(row, col), ey = mapY.at<float>(row, col);
            if (ex < 1.0f || ex > 1278.0f || ey < 1.0f || ey > 718.0f)
                continue;
            ++inside;
            ASSERT_NEAR(t.x(col, row), ex, 2e-3f * (1.0f + std::fabs(ex - cam.cx) / 100.0f)) << col << "," << row;
            ASSERT_NEAR(t.y(col, row), ey, 2e-3f * (1.0f + std::fabs(ey - cam.cy) / 100.0f)) << col << "," << row;
        }
    EXPECT_GT(inside, 320 * 180 / 2);
}

struct InverseCase {
    uint32_t flags;
    float perspectiveX, perspectiveY;
    float shearX, shearY;
    float rotation;
};

std::string describe(const InverseCase& c)
{
    return "flags " + std::to_string(c.flags) + " persp " + std::to_string(c.perspectiveX) + "," +
           std::to_string(c.perspectiveY) + " shear " + std::to_string(c.shearX) + "," + std::to_string(c.shearY) +
           " turn " + std::to_string(c.rotation);
}

// For every combination of lens, angle mapping, mirrors, perspective, a
// shear and a turn, the camera point of a table entry maps back to the
// entry's view pixel.
TEST(ViewModePoint, InvertsTheTableForEveryFlagCombination)
{
    KxCameraParam equi = kxtest::equidistantCamera(1.2f, 300.0f, 300.0f);
    KxCameraParam real = kxtest::realisticCamera();
    real.mv = real.mu;  // the angle mapping inverts only for square pixels
    std::vector<InverseCase> cases;
    const uint32_t optional[] = {VIEW_FLAG_LENS, VIEW_FLAG_ANGLE_MAP, VIEW_FLAG_MIRROR_X, VIEW_FLAG_MIRROR_Y};
    for (uint32_t mask = 0; mask < 16; ++mask) {
        uint32_t flags = VIEW_FLAG_BILINEAR;
        for (int b = 0; b < 4; ++b)
            if (mask & (1u << b))
                flags |= optional[b];
        cases.push_back({flags, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
        cases.push_back({flags, 12.0f, -7.0f, 0.0f, 0.0f, 0.0f});
        cases.push_back({flags, 0.0f, 0.0f, 0.15f, 0.0f, 20.0f});
        cases.push_back({flags, -5.0f, 9.0f, 0.0f, -0.2f, -35.0f});
    }
    for (KxCameraParam* cam : {&equi, &real}) {
        for (const InverseCase& c : cases) {
            KxSingleviewParam view = neutralView(cam, 160, 90);
            view.flags = c.flags;
            view.perspectiveX = c.perspectiveX;
            view.perspectiveY = c.perspectiveY;
            view.shearX = c.shearX;
            view.shearY = c.shearY;
            view.rotation = c.rotation;
            view.projectionAngle = 1.1f;
            // Zooms that keep the view on the camera: with the lens or the
            // angle mapping the chain works in units of f, without them in
            // camera pixels.
            const bool unitsOfF = (c.flags & (VIEW_FLAG_LENS | VIEW_FLAG_ANGLE_MAP)) != 0;
            view.scaleX = unitsOfF ? 60.0f : 0.3f;
            view.scaleY = unitsOfF ? 50.0f : 0.25f;
            view.centerX = 80.0f;
            view.centerY = 45.0f;
            view.offsetX = 4.0f;
            view.offsetY = -3.0f;
            Table t(160, 90);
            kxGetviewModeLUT(1280, 720, t.lut(), &view);
            // The angle mapping alone squeezes the view into a few camera
            // pixels, so the camera point's own rounding grows on the way
            // back; with the lens the k and d polynomials agree to about
            // 0.01 px on the realistic camera.
            float tolerance = 2e-3f;
            if ((c.flags & (VIEW_FLAG_LENS | VIEW_FLAG_ANGLE_MAP)) == VIEW_FLAG_ANGLE_MAP)
                tolerance = 0.02f;
            if (cam == &real && (c.flags & VIEW_FLAG_LENS))
                tolerance = 0.05f;
            int checked = 0;
            for (int row = 0; row < 90; row += 7)
                for (int col = 0; col < 160; col += 9) {
                    if (t.x(col, row) < 0.0f)
                        continue;
                    const float camPoint[2] = {t.x(col, row), t.y(col, row)};
                    float back[2] = {-99.0f, -99.0f};
                    kxGetViewModePoint(camPoint, back, &view);
                    ASSERT_NEAR(back[0], col, tolerance) << describe(c) << " at " << col << "," << row;
                    ASSERT_NEAR(back[1], row, tolerance) << describe(c) << " at " << col << "," << row;
                    ++checked;
                }
            EXPECT_GT(checked, 100) << describe(c);
        }
    }
}

TEST(ViewModePoint, PrincipalPointGoesToTheViewCentrePlusOffset)
{
    KxCameraParam cam = kxtest::realisticCamera();
    KxSingleviewParam view = neutralView(&cam, 640, 480);
    view.flags = VIEW_FLAG_LENS | VIEW_FLAG_ANGLE_MAP;
    view.projectionAngle = 0.9f;
    view.perspectiveX = 4.0f;
    view.rotation = 30.0f;
    view.centerX = 320.0f;
    view.centerY = 240.0f;
    view.offsetX = 11.0f;
    view.offsetY = -6.0f;
    const float principal[2] = {cam.cx, cam.cy};
    float back[2];
    kxGetViewModePoint(principal, back, &view);
    EXPECT_FLOAT_EQ(back[0], 331.0f);
    EXPECT_FLOAT_EQ(back[1], 234.0f);
    // Missing pieces leave the output alone.
    back[0] = back[1] = 5.0f;
    view.camera = nullptr;
    kxGetViewModePoint(principal, back, &view);
    kxGetViewModePoint(principal, back, nullptr);
    EXPECT_EQ(back[0], 5.0f);
}

TEST(ViewModeLUT, UnusableRecordsWriteNothingOrOutside)
{
    KxCameraParam cam = kxtest::equidistantCamera();
    KxSingleviewParam view = neutralView(&cam, 4, 3);
    Table t(4, 3);
    view.camera = nullptr;
    kxGetviewModeLUT(1280, 720, t.lut(), &view);
    EXPECT_EQ(t.x(0, 0), 123.0f);
    kxGetviewModeLUT(1280, 720, t.lut(), nullptr);
    kxGetviewModeLUT(1280, 720, nullptr, &view);
    view.camera = &cam;
    view.scaleX = std::nanf("");
    kxGetviewModeLUT(1280, 720, t.lut(), &view);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(t.x(col, row), -1.0f);
}

}  // namespace

namespace {

/* A camera 1 m above the local origin; tilt 0 looks straight down (camera x
 * along ground X, camera y along ground Y), tilt 90 looks along the ground. */
KxCameraParam groundCamera(float tilt)
{
    KxCameraParam cam = kxtest::equidistantCamera(1.0f, 300.0f, 300.0f);
    cam.CamHeight = -1000.0f;
    cam.TiltAngle = tilt;
    return cam;
}

TEST(OverlayLUT, DownwardCameraSeesTheGroundToScale)
{
    KxCameraParam cam = groundCamera(0.0f);
    KxSingleviewParam view = neutralView(&cam, 64, 48);
    view.flags = VIEW_FLAG_LENS;
    view.scaleX = view.scaleY = 20.0f;
    view.centerX = 32.0f;
    view.centerY = 24.0f;
    view.overlayScale = 10.0f;
    Table t(64, 48);
    kxGetOverlayLUT(400, 401, t.lut(), &view);
    // Direction (col - 32) / 20 per unit height: 1000 mm x that, at 10 mm per
    // overlay pixel, about the picture's centre (200, trunc(401 / 2)).
    for (int row = 0; row < 48; row += 5)
        for (int col = 0; col < 64; col += 7) {
            EXPECT_NEAR(t.x(col, row), 5.0f * (col - 32) + 200.0f, 0.02f) << col << "," << row;
            EXPECT_NEAR(t.y(col, row), 5.0f * (row - 24) + 200.0f, 0.02f) << col << "," << row;
        }
    // Rays more than 89 degrees off the axis show nothing; the centre still
    // lands on the picture's centre.
    view.scaleX = view.scaleY = 0.3f;
    kxGetOverlayLUT(400, 400, t.lut(), &view);
    EXPECT_EQ(t.x(0, 24), -1.0f);
    EXPECT_NEAR(t.x(32, 24), 200.0f, 1e-3f);
    EXPECT_EQ(t.x(33, 24), -1.0f);  // 3.3 m away: beyond the picture
}

TEST(OverlayLUT, LevelCameraShowsGroundBelowTheHorizonOnly)
{
    KxCameraParam cam = groundCamera(90.0f);
    KxSingleviewParam view = neutralView(&cam, 80, 60);
    view.flags = VIEW_FLAG_LENS;
    view.scaleX = view.scaleY = 25.0f;
    view.centerX = 40.0f;
    view.centerY = 30.0f;
    view.overlayScale = 10.0f;
    const int ovl = 2000;
    Table overlay(80, 60), camera(80, 60);
    kxGetOverlayLUT(ovl, ovl, overlay.lut(), &view);
    kxGetviewModeLUT(1280, 720, camera.lut(), &view);
    int checked = 0;
    for (int row = 0; row < 60; ++row)
        for (int col = 0; col < 80; col += 3) {
            if (row <= 30) {
                EXPECT_EQ(overlay.x(col, row), -1.0f) << col << "," << row;  // the sky, or the horizon
                continue;
            }
            if (overlay.x(col, row) < 0.0f)
                continue;
            // The ground point goes back into the camera where the view's
            // own table takes the pixel from.
            const float ground[2] = {(overlay.x(col, row) - ovl / 2) * 10.0f, (overlay.y(col, row) - ovl / 2) * 10.0f};
            float pixel[2];
            kxWorldToImage2D(&cam, ground, pixel, 1);
            EXPECT_NEAR(pixel[0], camera.x(col, row), 0.05f) << col << "," << row;
            EXPECT_NEAR(pixel[1], camera.y(col, row), 0.05f) << col << "," << row;
            ++checked;
        }
    EXPECT_GT(checked, 300);
}

}  // namespace
