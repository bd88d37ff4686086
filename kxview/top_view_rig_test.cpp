// The 2-D top view on the synthetic four-camera rig, whose true poses and
// marker positions are known: marker corners land where they lie on the
// ground, and neighbouring cameras agree across each seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "synth_rig.h"
#include "top_view_2d.h"

namespace {

using kx::KxTopview2DContext;

constexpr float kScale = 10.0f;   // mm per top-view pixel
constexpr int kWidth = 800;
constexpr int kHeight = 1000;

// A type-0 object driven through its slots.
struct Topview {
    KxHandle* handle = new KxHandle{nullptr, new KxTopview2DContext()};
    ~Topview() { kx::topview2DRelease(&handle); }
    KxTopview2DContext& ctx() { return *static_cast<KxTopview2DContext*>(handle->context); }
};

KxMultiviewParam rigRecord(KxCameraParam* cameras, uint32_t flags = VIEW_FLAG_BILINEAR)
{
    KxMultiviewParam view;
    std::memset(&view, 0, sizeof(view));
    view.flags = flags;
    view.carWidth = 1900;
    view.carLength = 4600;
    view.frontFov = 100.0f;
    view.rearFov = 100.0f;
    view.blendWidth = 20.0f;
    view.lineColor = 0x00505A64;
    view.lineWidth = 3;
    view.maskType = MASK_BLEND_AUTO;
    view.scale = kScale;
    view.width = kWidth;
    view.height = kHeight;
    view.carCenterX = kWidth / 2;
    view.carCenterY = kHeight / 2;
    view.cameras = cameras;
    return view;
}

// Bilinear value of a table at working position (x, y); false where any of
// the four entries is not seen.
bool tableAt(float** lut, int w, int h, double x, double y, double out[2], double jac[2][2])
{
    const int j = static_cast<int>(std::floor(x)), i = static_cast<int>(std::floor(y));
    if (j < 0 || i < 0 || j + 1 >= w || i + 1 >= h)
        return false;
    const float* e00 = lut[i] + 2 * j;
    const float* e10 = lut[i] + 2 * (j + 1);
    const float* e01 = lut[i + 1] + 2 * j;
    const float* e11 = lut[i + 1] + 2 * (j + 1);
    for (const float* e : {e00, e10, e01, e11})
        if (e[0] < 0.0f)
            return false;
    const double fx = x - j, fy = y - i;
    for (int k = 0; k < 2; ++k) {
        const double top = e00[k] * (1 - fx) + e10[k] * fx;
        const double bottom = e01[k] * (1 - fx) + e11[k] * fx;
        out[k] = top * (1 - fy) + bottom * fy;
        jac[k][0] = (e10[k] - e00[k]) * (1 - fy) + (e11[k] - e01[k]) * fy;
        jac[k][1] = bottom - top;
    }
    return true;
}

// Where in the top view a camera shows the image point `target`: the
// rendered picture is the camera picture looked up through the table, so the
// table is inverted by Newton's method from `start`. False when it fails.
bool topviewPositionOf(float** lut, int w, int h, const double target[2], double start[2], double found[2])
{
    double p[2] = {start[0], start[1]};
    for (int iter = 0; iter < 20; ++iter) {
        double v[2], J[2][2];
        if (!tableAt(lut, w, h, p[0], p[1], v, J))
            return false;
        const double rx = v[0] - target[0], ry = v[1] - target[1];
        const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
        if (det == 0)
            return false;
        const double dx = (J[1][1] * rx - J[0][1] * ry) / det;
        const double dy = (-J[1][0] * rx + J[0][0] * ry) / det;
        p[0] -= dx;
        p[1] -= dy;
        if (std::hypot(dx, dy) < 1e-6)
            break;
    }
    found[0] = p[0];
    found[1] = p[1];
    return true;
}

struct CornerMeasure {
    double worstErrorPx = 0;       // top-view position against the ground truth
    double worstSeamPx = 0;        // the two cameras of a marker against each other
    int measured = 0;
};

// Measures every marker corner in each of the two cameras that see it.
CornerMeasure measureCorners(const kxrig::Rig& rig, KxTopview2DContext& ctx, const char* label)
{
    CornerMeasure m;
    // Top-view position of each marker corner as each camera shows it.
    double seen[kxrig::kMarkers][3][kxrig::kCameras][2];
    bool has[kxrig::kMarkers][3][kxrig::kCameras] = {};
    for (int cam = 0; cam < kxrig::kCameras; ++cam) {
        const kxrig::Camera& camera = rig.cameras[cam];
        float** lut = ctx.lut[kx::topviewSlotOfCamera(cam)];
        for (int half = 0; half < 2; ++half) {
            const int marker = camera.markers[half];
            for (int c = 0; c < 3; ++c) {
                const double* world = rig.markerCorners[marker][c].data();
                double truth[2] = {world[0] / kScale + ctx.workCenterX, world[1] / kScale + ctx.workCenterY};
                const double target[2] = {camera.corners[half][c][0], camera.corners[half][c][1]};
                double found[2] = {0, 0};
                EXPECT_TRUE(topviewPositionOf(lut, ctx.workWidth, ctx.workHeight, target, truth, found))
                    << label << " camera " << cam << " marker " << marker << " corner " << c;
                const double error = std::hypot(found[0] - truth[0], found[1] - truth[1]);
                m.worstErrorPx = std::max(m.worstErrorPx, error);
                ++m.measured;
                seen[marker][c][cam][0] = found[0];
                seen[marker][c][cam][1] = found[1];
                has[marker][c][cam] = true;
                std::printf("%s: camera %d marker %d corner %d: %.3f px (%.1f mm) from its ground position\n", label,
                            cam, marker, c, error, error * kScale);
            }
        }
    }
    for (int marker = 0; marker < kxrig::kMarkers; ++marker)
        for (int c = 0; c < 3; ++c) {
            std::vector<int> cams;
            for (int cam = 0; cam < kxrig::kCameras; ++cam)
                if (has[marker][c][cam])
                    cams.push_back(cam);
            if (cams.size() != 2)
                continue;
            const double d = std::hypot(seen[marker][c][cams[0]][0] - seen[marker][c][cams[1]][0],
                                        seen[marker][c][cams[0]][1] - seen[marker][c][cams[1]][1]);
            m.worstSeamPx = std::max(m.worstSeamPx, d);
            std::printf("%s: marker %d corner %d: cameras %d and %d %.3f px (%.1f mm) apart\n", label, marker, c,
                        cams[0], cams[1], d, d * kScale);
        }
    return m;
}

// Mean absolute grey difference of two warped camera pictures over the
// blending band of one corner region (mask weight 1..254, both cameras seeing).
double seamDifference(const KxTopview2DContext& ctx, int slotA, int slotB, bool front, bool left)
{
    double sum = 0;
    long count = 0;
    const KxImage* mask = ctx.finalMask;
    for (int i = 0; i < ctx.workHeight; ++i) {
        if (front ? i >= ctx.rectTop : i <= ctx.rectBottom)
            continue;
        for (int j = 0; j < ctx.workWidth; ++j) {
            if (left ? j >= ctx.rectLeft : j <= ctx.rectRight)
                continue;
            const uint8_t r = mask->rowData[i][3 * j + 2];
            if (r == 0 || r == 255 || ctx.lut[slotA][i][2 * j] < 0 || ctx.lut[slotB][i][2 * j] < 0)
                continue;
            const uint8_t* a = ctx.warped[slotA]->rowData[i] + 3 * j;
            const uint8_t* b = ctx.warped[slotB]->rowData[i] + 3 * j;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a[c]) - int(b[c]));
            count += 3;
        }
    }
    return count > 0 ? sum / count : 1e9;
}

class TopviewOnRig : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig_ = new kxrig::Rig(kxrig::makeRig()); }
    static void TearDownTestSuite()
    {
        delete rig_;
        rig_ = nullptr;
    }
    static void cameraSet(KxCameraSet& set)
    {
        std::memset(set, 0, sizeof(KxCameraSet));
        for (int c = 0; c < kxrig::kCameras; ++c)
            set[c] = rig_->cameras[c].param;
    }
    static const uint8_t* picture(int cam) { return rig_->cameras[cam].image.data(); }
    static void render(Topview& view, std::vector<uint8_t>& out)
    {
        out.assign(size_t(kx::pixelRowBytes(kWidth)) * kHeight, 0);
        kx::topview2DApply(view.handle, picture(CAMERA_FRONT), picture(CAMERA_LEFT), picture(CAMERA_RIGHT),
                           picture(CAMERA_REAR), out.data());
    }
    static kxrig::Rig* rig_;
};

kxrig::Rig* TopviewOnRig::rig_ = nullptr;

TEST_F(TopviewOnRig, MarkerCornersLieOnTheirGroundPositionsWithTruePoses)
{
    KxCameraSet set;
    cameraSet(set);
    KxMultiviewParam record = rigRecord(set);
    Topview view;
    ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
    const CornerMeasure m = measureCorners(*rig_, view.ctx(), "true poses");
    EXPECT_EQ(m.measured, 24);
    EXPECT_LT(m.worstErrorPx, 1.5);
    EXPECT_LT(m.worstSeamPx, 1.5);
    std::printf("true poses: worst corner %.3f px, worst seam %.3f px\n", m.worstErrorPx, m.worstSeamPx);

    std::vector<uint8_t> out;
    render(view, out);
    kxrig::writeBmp("top_view_true_poses.bmp", kWidth, kHeight, out.data());
    kx::topview2DSaveImage(view.handle, "top_view_mask.bmp");

    // The rendered picture: each marker is a dark triangle whose centroid is
    // the centroid of its true corners.
    for (int marker = 0; marker < kxrig::kMarkers; ++marker) {
        double tx = 0, ty = 0;
        for (int c = 0; c < 3; ++c) {
            tx += rig_->markerCorners[marker][c][0] / 3 / kScale;
            ty += rig_->markerCorners[marker][c][1] / 3 / kScale;
        }
        tx += kWidth / 2;
        ty += kHeight / 2;
        double sx = 0, sy = 0, n = 0;
        for (int i = int(ty) - 40; i <= int(ty) + 40; ++i)
            for (int j = int(tx) - 40; j <= int(tx) + 40; ++j) {
                const uint8_t* px = &out[size_t(i) * kx::pixelRowBytes(kWidth) + 3 * j];
                const double grey = (px[0] + px[1] + px[2]) / 3.0;
                // Dark marker pixels, weighted by how dark they are.
                const double weight = std::clamp((120.0 - grey) / 80.0, 0.0, 1.0);
                sx += weight * j;
                sy += weight * i;
                n += weight;
            }
        ASSERT_GT(n, 100) << "marker " << marker << " not in the picture";
        EXPECT_NEAR(sx / n, tx, 1.0) << "marker " << marker;
        EXPECT_NEAR(sy / n, ty, 1.0) << "marker " << marker;
    }

    // Across each seam the two cameras show the same ground.
    const KxTopview2DContext& ctx = view.ctx();
    struct Seam {
        const char* name;
        int a, b;
        bool front, left;
    } seams[] = {{"front left", kx::SLOT_FRONT, kx::SLOT_LEFT, true, true},
                 {"front right", kx::SLOT_FRONT, kx::SLOT_RIGHT, true, false},
                 {"rear left", kx::SLOT_REAR, kx::SLOT_LEFT, false, true},
                 {"rear right", kx::SLOT_REAR, kx::SLOT_RIGHT, false, false}};
    for (const Seam& s : seams) {
        const double diff = seamDifference(ctx, s.a, s.b, s.front, s.left);
        std::printf("true poses: %s band: mean difference %.2f grey levels\n", s.name, diff);
        EXPECT_LT(diff, 1.5) << s.name;
    }
}

TEST_F(TopviewOnRig, AMisplacedCameraShowsInTheMeasures)
{
    // The same measures see a camera moved by 5 cm and turned by 1 degree, so
    // the figures above are not vacuous.
    KxCameraSet set;
    cameraSet(set);
    set[CAMERA_LEFT].CamTransY += 50.0f;
    set[CAMERA_LEFT].RotateAngle += 1.0f;
    KxMultiviewParam record = rigRecord(set);
    Topview view;
    kx::topview2DInit(view.handle, &record);
    const CornerMeasure m = measureCorners(*rig_, view.ctx(), "left camera moved");
    EXPECT_GT(m.worstErrorPx, 4.0);
    EXPECT_GT(m.worstSeamPx, 4.0);
    std::vector<uint8_t> out;
    render(view, out);
    const double moved = seamDifference(view.ctx(), kx::SLOT_FRONT, kx::SLOT_LEFT, true, true);

    KxCameraSet truth;
    cameraSet(truth);
    KxMultiviewParam trueRecord = rigRecord(truth);
    Topview trueView;
    kx::topview2DInit(trueView.handle, &trueRecord);
    render(trueView, out);
    const double aligned = seamDifference(trueView.ctx(), kx::SLOT_FRONT, kx::SLOT_LEFT, true, true);
    std::printf("front left band: %.2f grey levels moved, %.2f aligned\n", moved, aligned);
    EXPECT_GT(moved, 2.0 * aligned);
}

}  // namespace
