// Single views of the synthetic rig's camera pictures, rendered through the
// shared view library's exports: a lens-corrected view is a pinhole picture,
// so the markers' straight ground edges must come out straight and every
// corner where the rig's own (independent) camera model puts it. The views
// are saved beside the test as single_view_camera<N>.bmp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display_mask_reader.h"
#include "kxview.h"
#include "synth_rig.h"

namespace {

constexpr int kViewW = 800;
constexpr int kViewH = 400;

struct ViewSetup {
    KxSingleviewParam record{};
    double focal = 0;             // view pixels per unit of direction
    double originX = 0, originY = 0;  // view position of the optical axis
};

/* Direction (x / z, y / z) of a ground point in the camera, from the rig's
 * own pose model. */
std::array<double, 2> directionOf(const kxrig::Camera& camera, double X, double Y)
{
    const std::array<double, 9> R = kxrig::rotationOf(camera.pose);
    const double g[3] = {X - camera.pose.x, Y - camera.pose.y, -camera.pose.z};
    const double xc = R[0] * g[0] + R[1] * g[1] + R[2] * g[2];
    const double yc = R[3] * g[0] + R[4] * g[1] + R[5] * g[2];
    const double zc = R[6] * g[0] + R[7] * g[1] + R[8] * g[2];
    return {xc / zc, yc / zc};
}

/* A lens-corrected view that frames both of the camera's markers. */
ViewSetup frameMarkers(const kxrig::Rig& rig, kxrig::Camera& camera)
{
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (int half = 0; half < 2; ++half)
        for (const auto& corner : rig.markerCorners[camera.markers[half]]) {
            const auto d = directionOf(camera, corner[0], corner[1]);
            minX = std::min(minX, d[0]);
            maxX = std::max(maxX, d[0]);
            minY = std::min(minY, d[1]);
            maxY = std::max(maxY, d[1]);
        }
    ViewSetup s;
    s.focal = std::min(0.8 * kViewW / (maxX - minX), 0.6 * kViewH / (maxY - minY));
    KxSingleviewParam& v = s.record;
    v.flags = VIEW_FLAG_LENS | VIEW_FLAG_BILINEAR;
    v.width = kViewW;
    v.height = kViewH;
    v.centerX = kViewW / 2.0f;
    v.centerY = kViewH / 2.0f;
    v.scaleX = v.scaleY = static_cast<float>(s.focal / camera.param.f);
    v.offsetX = static_cast<float>(-0.5 * (minX + maxX) * s.focal);
    v.offsetY = static_cast<float>(-0.5 * (minY + maxY) * s.focal);
    v.camera = &camera.param;
    s.originX = v.centerX + v.offsetX;
    s.originY = v.centerY + v.offsetY;
    return s;
}

struct Rendered {
    int stride = (3 * kViewW + 3) & ~3;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>(stride) * kViewH);
    double grey(double x, double y) const
    {
        const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
        if (xi < 0 || yi < 0 || xi + 1 >= kViewW || yi + 1 >= kViewH)
            return -1.0;
        const double u = x - xi, v = y - yi;
        auto at = [&](int px, int py) {
            const uint8_t* p = bytes.data() + py * stride + 3 * px;
            return (p[0] + p[1] + p[2]) / 3.0;
        };
        return (1 - v) * ((1 - u) * at(xi, yi) + u * at(xi + 1, yi)) + v * ((1 - u) * at(xi, yi + 1) + u * at(xi + 1, yi + 1));
    }
};

TEST(SingleViewOnRig, StraightEdgesAndMarkersWhereTheCameraModelPutsThem)
{
    kxrig::Rig rig = kxrig::makeRig();
    for (int id = 0; id < kxrig::kCameras; ++id) {
        kxrig::Camera& camera = rig.cameras[id];
        ViewSetup setup = frameMarkers(rig, camera);
        KxHandle* h = kxSingleviewCreate(0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(kxSingleviewInit(h, &setup.record), 0);
        Rendered view;
        ASSERT_EQ(kxSingleviewApply(h, camera.image.data(), view.bytes.data()), 0);
        EXPECT_TRUE(kxrig::writeBmp("single_view_camera" + std::to_string(id) + ".bmp", kViewW, kViewH,
                                    view.bytes.data()));

        auto project = [&](double X, double Y) {
            const auto d = directionOf(camera, X, Y);
            return std::array<double, 2>{setup.originX + setup.focal * d[0], setup.originY + setup.focal * d[1]};
        };
        double worstCorner = 0, worstStraightness = 0, worstPlacement = 0;
        for (int half = 0; half < 2; ++half) {
            const auto& world = rig.markerCorners[camera.markers[half]];
            std::array<std::array<double, 2>, 3> corner;
            for (int k = 0; k < 3; ++k) {
                corner[k] = project(world[k][0], world[k][1]);
                // The library's inverse mapping of the rig's true image corner.
                const float image[2] = {static_cast<float>(camera.corners[half][k][0]),
                                        static_cast<float>(camera.corners[half][k][1])};
                float mapped[2];
                kxGetViewModePoint(image, mapped, &setup.record);
                worstCorner = std::max(worstCorner, std::hypot(mapped[0] - corner[k][0], mapped[1] - corner[k][1]));
            }
            const double cx = (corner[0][0] + corner[1][0] + corner[2][0]) / 3;
            const double cy = (corner[0][1] + corner[1][1] + corner[2][1]) / 3;
            const double dark = view.grey(cx, cy);
            for (int e = 0; e < 3; ++e) {
                const auto& a = corner[e];
                const auto& b = corner[(e + 1) % 3];
                double nx = -(b[1] - a[1]), ny = b[0] - a[0];
                const double len = std::hypot(nx, ny);
                nx /= len;
                ny /= len;
                if (nx * (cx - a[0]) + ny * (cy - a[1]) > 0) {  // make the normal point outwards
                    nx = -nx;
                    ny = -ny;
                }
                // Where the grey level crosses halfway between marker and
                // ground, along the normal, at points along the edge.
                std::vector<double> ts, offsets;
                for (double t = 0.2; t <= 0.801; t += 0.04) {
                    const double px = a[0] + t * (b[0] - a[0]), py = a[1] + t * (b[1] - a[1]);
                    const double light = view.grey(px + 6 * nx, py + 6 * ny);
                    const double level = 0.5 * (dark + light);
                    ASSERT_GT(light - dark, 40.0) << "camera " << id << " marker edge " << e;
                    double previous = view.grey(px - 5 * nx, py - 5 * ny);
                    for (double s = -4.95; s <= 5.0; s += 0.05) {
                        const double g = view.grey(px + s * nx, py + s * ny);
                        if (previous < level && g >= level) {
                            ts.push_back(t * len);
                            offsets.push_back(s - 0.05 * (g - level) / (g - previous));
                            break;
                        }
                        previous = g;
                    }
                }
                ASSERT_GE(ts.size(), 12u) << "camera " << id;
                // Straight: a line through the crossings leaves small residuals.
                const double n = static_cast<double>(ts.size());
                double st = 0, so = 0, stt = 0, sto = 0;
                for (size_t i = 0; i < ts.size(); ++i) {
                    st += ts[i];
                    so += offsets[i];
                    stt += ts[i] * ts[i];
                    sto += ts[i] * offsets[i];
                }
                const double slope = (n * sto - st * so) / (n * stt - st * st);
                const double intercept = (so - slope * st) / n;
                for (size_t i = 0; i < ts.size(); ++i) {
                    worstStraightness = std::max(worstStraightness, std::fabs(offsets[i] - intercept - slope * ts[i]));
                    worstPlacement = std::max(worstPlacement, std::fabs(offsets[i]));
                }
            }
        }
        EXPECT_LT(worstCorner, 0.3) << "camera " << id;
        // The side cameras' far markers lie 70 to 77 degrees off the axis,
        // where the corrected view magnifies the fisheye's blur and the
        // ground texture several times.
        EXPECT_LT(worstStraightness, 0.45) << "camera " << id;
        EXPECT_LT(worstPlacement, 0.6) << "camera " << id;
        std::printf("camera %d: corner mapping %.3f px, edge straightness %.3f px, edge placement %.3f px\n", id,
                    worstCorner, worstStraightness, worstPlacement);
        EXPECT_EQ(kxSingleviewRelease(&h), 0);
    }
}

// A ground overlay of parking marks behind the car: cross lines 0.5, 1 and 2 m
// behind the rear bumper (Y 2800, 3300, 4300 mm) in red, yellow and green,
// and side lines at X -1000 and +1000 mm in yellow; 10 mm a pixel, its centre
// pixel on the ground origin, 60 mm thick lines.
constexpr int kOverlaySize = 1200;
const uint8_t kRed[3] = {0, 0, 255}, kYellow[3] = {0, 255, 255}, kGreen[3] = {0, 255, 0};

std::vector<uint8_t> parkingMarks()
{
    const int stride = (3 * kOverlaySize + 3) & ~3;
    std::vector<uint8_t> p(static_cast<size_t>(stride) * kOverlaySize, 0);
    auto fill = [&](int x0, int y0, int x1, int y1, const uint8_t* bgr) {
        for (int y = std::max(y0, 0); y < std::min(y1, kOverlaySize); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, kOverlaySize); ++x)
                std::memcpy(&p[static_cast<size_t>(y) * stride + 3 * x], bgr, 3);
    };
    const int o = kOverlaySize / 2;
    auto px = [&](double mm) { return o + static_cast<int>(std::lround(mm / 10.0)); };
    const struct {
        double y;
        const uint8_t* colour;
    } cross[] = {{2800, kRed}, {3300, kYellow}, {4300, kGreen}};
    for (const auto& c : cross)
        fill(px(-1000) - 3, px(c.y) - 3, px(1000) + 3, px(c.y) + 3, c.colour);
    for (double x : {-1000.0, 1000.0})
        fill(px(x) - 3, px(2800) - 3, px(x) + 3, px(4300) + 3, kYellow);
    return p;
}

// The rear camera's view with the parking marks over it, saved as
// single_view_overlay.bmp, and its overlay mask read back through the display
// unit's palette, saved as single_view_overlay_mask.bmp. The marks lie where
// the rig's own camera model puts their ground points.
TEST(SingleViewOnRig, OverlayOfParkingMarksAndItsMask)
{
    kxrig::Rig rig = kxrig::makeRig();
    kxrig::Camera& camera = rig.cameras[CAMERA_REAR];
    ViewSetup setup = frameMarkers(rig, camera);
    setup.record.flags |= VIEW_FLAG_OVERLAY;
    const std::vector<uint8_t> marks = parkingMarks();
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kxSingleviewSetImage(h, kOverlaySize, kOverlaySize, marks.data(), 0), 0);
    ASSERT_EQ(kxSingleviewInit(h, &setup.record), 0);
    Rendered view;
    ASSERT_EQ(kxSingleviewApply(h, camera.image.data(), view.bytes.data()), 0);
    EXPECT_TRUE(kxrig::writeBmp("single_view_overlay.bmp", kViewW, kViewH, view.bytes.data()));

    // Points along each mark, projected by the rig's model into the camera
    // and mapped into the view, show the mark's colour.
    auto shows = [&](double X, double Y, const uint8_t* bgr) {
        double ix, iy;
        if (!kxrig::projectGround(camera, X, Y, &ix, &iy))
            return false;
        const float image[2] = {static_cast<float>(ix), static_cast<float>(iy)};
        float mapped[2];
        kxGetViewModePoint(image, mapped, &setup.record);
        const int col = static_cast<int>(std::lround(mapped[0])), row = static_cast<int>(std::lround(mapped[1]));
        if (col < 0 || row < 0 || col >= kViewW || row >= kViewH)
            return false;
        return std::memcmp(view.bytes.data() + row * view.stride + 3 * col, bgr, 3) == 0;
    };
    int checked = 0;
    for (double X = -900; X <= 900; X += 100) {
        EXPECT_TRUE(shows(X, 2800, kRed)) << X;
        EXPECT_TRUE(shows(X, 3300, kYellow)) << X;
        checked += 2;
    }
    for (double Y = 2900; Y <= 4200; Y += 100) {
        EXPECT_TRUE(shows(-1000, Y, kYellow)) << Y;
        EXPECT_TRUE(shows(1000, Y, kYellow)) << Y;
        checked += 2;
    }
    EXPECT_GT(checked, 60);
    // And the ground between the marks stays the camera's.
    EXPECT_FALSE(shows(0, 3050, kRed) || shows(0, 3050, kYellow));

    // The mask at the unit's display width of 800: the view squeezed to 720
    // pixels. Read back, each mark shows in its palette entry.
    int32_t length = 0;
    ASSERT_EQ(kxSingleviewGetMaskLen(h, &length, 800), 0);
    ASSERT_GT(length, 0);
    std::vector<uint8_t> code(static_cast<size_t>(length));
    ASSERT_EQ(kxSingleviewGetMask(h, code.data(), length), 0);
    const kxtest::DecodedMask mask = kxtest::decodeMask(code);
    const int maskW = 720;
    ASSERT_EQ(mask.indices.size(), static_cast<size_t>(maskW) * kViewH);
    EXPECT_TRUE(mask.maximalRuns);
    const kxtest::UnitPalette& palette = kxtest::unitPalette();
    std::vector<uint8_t> picture(static_cast<size_t>(maskW) * kViewH * 3);
    long counts[256] = {};
    for (size_t i = 0; i < mask.indices.size(); ++i) {
        const uint8_t* rgb = palette.rgb[mask.indices[i]];
        picture[3 * i] = rgb[2];
        picture[3 * i + 1] = rgb[1];
        picture[3 * i + 2] = rgb[0];
        ++counts[mask.indices[i]];
    }
    EXPECT_TRUE(kxrig::writeBmp("single_view_overlay_mask.bmp", maskW, kViewH, picture.data()));
    // Pure red is entry 35 (red level 0, green and blue level 5), yellow 5,
    // green 185; everything else is black, 255.
    EXPECT_GT(counts[35], 1000);
    EXPECT_GT(counts[5], 1000);
    EXPECT_GT(counts[185], 0);
    EXPECT_EQ(counts[35] + counts[5] + counts[185] + counts[255], static_cast<long>(maskW) * kViewH);
    std::printf("overlay mask: %d bytes, %ld red, %ld yellow, %ld green pixels\n", length, counts[35], counts[5],
                counts[185]);
    EXPECT_EQ(kxSingleviewRelease(&h), 0);
}

}  // namespace
