// The overlay table's rules that differ from the view table's: the
// perspective term uses the view's own size, the projection-angle mapping
// applies to any non-zero angle, and rays up to 89 degrees off the axis count.
// Expected values come from the chain written out for a camera 1 m above the
// ground looking straight down through an ideal equidistant lens, where a view
// offset (X, Y) (after the view's own steps) is the direction (X, Y, 1) and
// lands 1000 * (X, Y) mm from the camera's foot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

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

KxCameraParam downwardCamera()
{
    KxCameraParam cam = kxtest::equidistantCamera(1.0f, 300.0f, 300.0f);
    cam.CamHeight = -1000.0f;  // ssize 1280 x 720, unlike the views below
    return cam;
}

// 64 x 48 view centred at (32, 24), 20 view pixels per unit of direction,
// ground at 10 mm per overlay pixel on a 400 x 400 overlay: a direction
// (X, Y) lands at (200 + 100 X, 200 + 100 Y).
KxSingleviewParam overlayView(KxCameraParam* cam, uint32_t flags)
{
    KxSingleviewParam view;
    std::memset(&view, 0, sizeof(view));
    view.flags = VIEW_FLAG_LENS | flags;
    view.scaleX = view.scaleY = 20.0f;
    view.width = 64;
    view.height = 48;
    view.centerX = 32.0f;
    view.centerY = 24.0f;
    view.overlayScale = 10.0f;
    view.camera = cam;
    return view;
}

// G = 1 + X * 2 tan(perspectiveX) / 48 + Y * 2 tan(perspectiveY) / 64 with the
// view's height 48 and width 64 (the camera's 720 and 1280 would give G near 1).
TEST(OverlayRules, PerspectiveUsesTheViewSize)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam view = overlayView(&cam, 0);
    view.perspectiveX = 10.0f;
    view.perspectiveY = -8.0f;
    Table t(64, 48);
    kxGetOverlayLUT(400, 400, t.lut(), &view);
    const double px = 2.0 * std::tan(10.0 * 3.141592653589793 / 180.0) / 48.0;
    const double py = 2.0 * std::tan(-8.0 * 3.141592653589793 / 180.0) / 64.0;
    int checked = 0;
    for (int row = 4; row < 48; row += 9)
        for (int col = 3; col < 64; col += 10) {
            const double X = (col - 32) / 20.0, Y = (row - 24) / 20.0;
            const double g = 1.0 + X * px + Y * py;
            EXPECT_NEAR(t.x(col, row), 200.0 + 100.0 * X / g, 0.02) << col << "," << row;
            EXPECT_NEAR(t.y(col, row), 200.0 + 100.0 * Y / g, 0.02) << col << "," << row;
            ++checked;
        }
    EXPECT_EQ(checked, 35);
}

// With the angle-mapping flag a direction of radius r becomes one of radius
// q = atan(2 r tan(a / 2)) / a, which is the same for a and -a: a negative
// angle maps like its positive counterpart, and 0 does not map at all.
TEST(OverlayRules, AngleMappingForAnyNonZeroAngle)
{
    KxCameraParam cam = downwardCamera();
    for (float a : {1.2f, -1.2f, 0.0f}) {
        SCOPED_TRACE(a);
        KxSingleviewParam view = overlayView(&cam, VIEW_FLAG_ANGLE_MAP);
        view.projectionAngle = a;
        Table t(64, 48);
        kxGetOverlayLUT(400, 400, t.lut(), &view);
        for (int row = 6; row < 48; row += 11)
            for (int col = 5; col < 64; col += 13) {
                double X = (col - 32) / 20.0, Y = (row - 24) / 20.0;
                const double r = std::hypot(X, Y);
                if (a != 0.0f && r > 0.0) {
                    const double q = std::atan(2.0 * r * std::tan(a / 2.0)) / a;
                    X *= q / r;
                    Y *= q / r;
                }
                EXPECT_NEAR(t.x(col, row), 200.0 + 100.0 * X, 0.02) << col << "," << row;
                EXPECT_NEAR(t.y(col, row), 200.0 + 100.0 * Y, 0.02) << col << "," << row;
            }
    }
}

// 0.05 view pixels per unit of direction: column 32 + k looks 20 k off the
// axis, atan(20 k) degrees. At 10 m per overlay pixel, k = 2 (88.57 deg) lands
// 40 m out, 4 px from the centre; k = 3 (89.05 deg) and k = 6 (89.52 deg) are
// beyond 89 degrees and show nothing, though their ground points (60 m and
// 120 m) would lie on the overlay.
TEST(OverlayRules, RaysBeyond89DegreesShowNothing)
{
    KxCameraParam cam = downwardCamera();
    KxSingleviewParam view = overlayView(&cam, 0);
    view.scaleX = view.scaleY = 0.05f;
    view.overlayScale = 10000.0f;
    Table t(64, 48);
    kxGetOverlayLUT(400, 400, t.lut(), &view);
    EXPECT_NEAR(t.x(32, 24), 200.0f, 1e-3f);
    EXPECT_NEAR(t.x(34, 24), 204.0f, 0.01f);
    EXPECT_NEAR(t.y(34, 24), 200.0f, 0.01f);
    EXPECT_NEAR(t.y(32, 26), 204.0f, 0.01f);
    for (int k : {3, 6}) {
        EXPECT_EQ(t.x(32 + k, 24), -1.0f) << k;
        EXPECT_EQ(t.y(32 + k, 24), -1.0f) << k;
        EXPECT_EQ(t.x(32, 24 + k), -1.0f) << k;
    }
}

}  // namespace
