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
#include "top_view_measure.h"

namespace {

using kx::KxTopview2DContext;
using kxtest::CornerMeasure;
using kxtest::measureCorners;

// Builds 2-D top views from the synthetic rig's camera records and measures them against what the
// rig knows to be true. Lookup tables are compared with the marker corners, rendered pixels with
// the marker centroids, and the warped pictures of neighbouring cameras with each other. Separate
// tests check the ground points that pose tuning writes into the camera records. The rig is made
// once and shared, so a test copies its camera records into a set of its own before changing them.
// A view is initialised before its tables are read and rendered before seamDifference compares its
// warped pictures.
constexpr float kScale = kxtest::kRigTopviewScale;
constexpr int kWidth = kxtest::kRigTopviewWidth;
constexpr int kHeight = kxtest::kRigTopviewHeight;

// A type-0 object driven through its slots.
struct Topview {
    // The ops pointer stays null because the tests call the kx::topview2D functions directly, not
    // the exports that choose a table by it.
    KxHandle* handle = new KxHandle{nullptr, new KxTopview2DContext()};
    // Runs also when a failed ASSERT leaves the test early. The object owns its handle and is
    // handed on by reference, since a copy would release the same handle twice.
    ~Topview() { kx::topview2DRelease(&handle); }
    KxTopview2DContext& ctx() { return *static_cast<KxTopview2DContext*>(handle->context); }
};

// Copies the tables row by row into one flat vector per camera, two floats per pixel, so the entry
// of row i, column j starts at 2 * (i * width + j). The result does not depend on the view object
// afterwards.
kxtest::TopviewTables tablesOf(const KxTopview2DContext& ctx)
{
    kxtest::TopviewTables t;
    t.width = ctx.workWidth;
    t.height = ctx.workHeight;
    t.centerX = ctx.workCenterX;
    t.centerY = ctx.workCenterY;
    for (int cam = 0; cam < 4; ++cam) {
        // The context keeps its tables by slot, the result by camera number, hence the mapping.
        float** rows = ctx.lut[kx::topviewSlotOfCamera(cam)];
        for (int i = 0; i < t.height; ++i)
            t.camera[cam].insert(t.camera[cam].end(), rows[i], rows[i] + 2 * t.width);
    }
    return t;
}

// Mean absolute grey difference of two warped camera pictures over the
// blending band of one corner region (mask weight 1..254, both cameras seeing).
double seamDifference(const KxTopview2DContext& ctx, int slotA, int slotB, bool front, bool left)
{
    double sum = 0;
    long count = 0;
    const KxImage* mask = ctx.finalMask;
    for (int i = 0; i < ctx.workHeight; ++i) {
        // The front corners are the rows above rectTop, the rear ones those below rectBottom; the
        // next loop cuts the columns the same way, which leaves one corner region.
        if (front ? i >= ctx.rectTop : i <= ctx.rectBottom)
            continue;
        for (int j = 0; j < ctx.workWidth; ++j) {
            if (left ? j >= ctx.rectLeft : j <= ctx.rectRight)
                continue;
            const uint8_t r = mask->rowData[i][3 * j + 2];
            // At weight 0 or 255 only one camera contributes, so there is no blend to judge. A
            // negative first table coordinate marks a pixel that camera does not see.
            if (r == 0 || r == 255 || ctx.lut[slotA][i][2 * j] < 0 || ctx.lut[slotB][i][2 * j] < 0)
                continue;
            const uint8_t* a = ctx.warped[slotA]->rowData[i] + 3 * j;
            const uint8_t* b = ctx.warped[slotB]->rowData[i] + 3 * j;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a[c]) - int(b[c]));
            // Counts channels, not pixels: channel differences of 3, 0 and 6 in one pixel give a
            // mean of 9 / 3 = 3.
            count += 3;
        }
    }
    // An empty band answers a huge difference, so a test that expects a small one fails instead of
    // passing on no data.
    return count > 0 ? sum / count : 1e9;
}

// Holds one rig for the whole suite; the helpers only read it.
class TopviewOnRig : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig_ = new kxrig::Rig(kxrig::makeRig()); }
    static void TearDownTestSuite()
    {
        delete rig_;
        rig_ = nullptr;
    }
    // Fills a private copy of the camera records, so a test may shift a pose without disturbing
    // the shared rig.
    static void cameraSet(KxCameraSet& set)
    {
        std::memset(set, 0, sizeof(KxCameraSet));
        for (int c = 0; c < kxrig::kCameras; ++c)
            set[c] = rig_->cameras[c].param;
    }
    static const uint8_t* picture(int cam) { return rig_->cameras[cam].image.data(); }
    static void render(Topview& view, std::vector<uint8_t>& out)
    {
        // Rows lie pixelRowBytes(kWidth) apart, and code that reads the picture must step by the
        // same amount, not by 3 * kWidth.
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
    KxMultiviewParam record = kxtest::rigTopviewRecord(set);
    Topview view;
    ASSERT_EQ(kx::topview2DInit(view.handle, &record), 0);
    const CornerMeasure m = measureCorners(*rig_, tablesOf(view.ctx()), kScale, kxtest::GroundFrame(), "true poses");
    // Pins the number of corners measured, so that the error limits cannot be met by leaving
    // corners out.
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
            // Averages the three corners and turns ground units into pixels; the shift to the
            // picture centre follows once after the loop. With a scale of 10, a centroid 500 right
            // of the origin would lie 50 pixels right of the centre. Ground y grows down the
            // picture, so no sign changes.
            tx += rig_->markerCorners[marker][c][0] / 3 / kScale;
            ty += rig_->markerCorners[marker][c][1] / 3 / kScale;
        }
        tx += kWidth / 2;
        ty += kHeight / 2;
        double sx = 0, sy = 0, n = 0;
        // Searches 81 x 81 pixels around the expected centroid. The window is not clipped, so a
        // marker must lie more than 40 pixels inside the picture, and no other dark area may reach
        // into the window.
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
        // Must come before the divisions by n: it stops the test when too little dark area was
        // found to give a centroid.
        ASSERT_GT(n, 100) << "marker " << marker << " not in the picture";
        EXPECT_NEAR(sx / n, tx, 1.0) << "marker " << marker;
        EXPECT_NEAR(sy / n, ty, 1.0) << "marker " << marker;
    }

    // Across each seam the two cameras show the same ground.
    const KxTopview2DContext& ctx = view.ctx();
    // The two flags must name the corner between the two slots, as seamDifference picks its region
    // by them alone.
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

// The ground points of the pose tuning: through the true poses they are the
// rig's marker corners, and through changed poses they are where the core's
// own image-to-ground mapping puts them with those poses.
struct GroundPointError {
    double worstTruthMm = 0;      // against the rig's marker corners
    double worstCoreMm = 0;       // against kxConvertImage2World with the changed pose
};

// Initialises a view with the unchanged poses, then for each camera lets the pose tuning refill
// the ground points for the given delta and keeps the worst distance to both references. The delta
// holds X, Y, height, tilt, rotate and pan, in that order.
GroundPointError adjustedGroundPoints(const kxrig::Rig& rig, const float delta[6], const char* label)
{
    GroundPointError e;
    KxCameraSet set;
    std::memset(set, 0, sizeof(set));
    for (int c = 0; c < kxrig::kCameras; ++c)
        set[c] = rig.cameras[c].param;
    KxMultiviewParam record = kxtest::rigTopviewRecord(set);
    Topview view;
    kx::topview2DInit(view.handle, &record);
    for (int cam = 0; cam < kxrig::kCameras; ++cam) {
        KxCameraParam& param = set[cam];
        EXPECT_EQ(param.d[0], 0.0f);   // a real lens: D(0) = 0
        // The copied record still holds the rig's true points; without clearing them, a call that
        // wrote nothing would pass.
        std::memset(param.worldPoints, 0, sizeof(param.worldPoints));
        EXPECT_EQ(kx::topview2DAdjustCameraPose(view.handle, &record, delta, cam), 0);
        // Copied after the tuning call, with the delta added here by hand. The comparison
        // therefore relies on the call leaving the pose in the record as it was; otherwise the
        // delta would count twice.
        KxCameraParam changed = param;
        changed.CamTransX += delta[0];
        changed.CamTransY += delta[1];
        changed.CamHeight += delta[2];
        changed.TiltAngle += delta[3];
        changed.RotateAngle += delta[4];
        changed.PanAngle += delta[5];
        kxConvertImage2World(&changed, changed.imagePoints[0], changed.worldPoints[0], changed.pointCount);
        for (int k = 0; k < param.pointCount; ++k) {
            // Taken from the rig itself, because the points in the local set have been
            // overwritten.
            const auto& truth = rig.cameras[cam].param.worldPoints[k];
            const double truthError =
                std::hypot(param.worldPoints[k][0] - truth[0], param.worldPoints[k][1] - truth[1]);
            const double coreError = std::hypot(param.worldPoints[k][0] - changed.worldPoints[k][0],
                                                param.worldPoints[k][1] - changed.worldPoints[k][1]);
            e.worstTruthMm = std::max(e.worstTruthMm, truthError);
            e.worstCoreMm = std::max(e.worstCoreMm, coreError);
            // std::max keeps its first argument when the second is NaN, so a NaN error would
            // vanish from the maxima above; this check catches it.
            EXPECT_TRUE(std::isfinite(truthError)) << label << ": camera " << cam << " point " << k;
        }
    }
    return e;
}

TEST_F(TopviewOnRig, PoseTuningGroundPointsAreTheMarkerCorners)
{
    const float none[6] = {0, 0, 0, 0, 0, 0};
    const GroundPointError same = adjustedGroundPoints(*rig_, none, "true poses");
    std::printf("true poses: worst %.2f mm from the truth, %.2f mm from the core\n", same.worstTruthMm,
                same.worstCoreMm);
    EXPECT_LT(same.worstTruthMm, 3.0);
    EXPECT_LT(same.worstCoreMm, 1.0);

    // Each delta moves the points where the core puts them with that pose.
    const float deltas[][6] = {
        {120, -80, 0, 0, 0, 0}, {0, 0, -60, 0, 0, 0}, {0, 0, 0, 2.5f, 0, 0},
        {0, 0, 0, 0, -3, 0},    {0, 0, 0, 0, 0, 1.5f}, {40, 30, 25, -1.5f, 2, -1},
    };
    // The first row shifts X and Y, the next four change one coordinate each and the last mixes
    // all six, so a failing row points to the coordinate at fault.
    for (const auto& delta : deltas) {
        const GroundPointError moved = adjustedGroundPoints(*rig_, delta, "changed pose");
        EXPECT_LT(moved.worstCoreMm, 1.0) << delta[0] << " " << delta[1] << " " << delta[2] << " " << delta[3] << " "
                                          << delta[4] << " " << delta[5];
        // Shows that the delta is large enough to move the points clearly away from the markers,
        // which gives the agreement with the core its meaning.
        EXPECT_GT(moved.worstTruthMm, 20.0);
    }
}

TEST_F(TopviewOnRig, PoseTuningGroundPointsOfAJitteredRig)
{
    // Poses off the nominal ones in every coordinate, the pan included.
    kxrig::Options options;
    options.seed = 7;
    options.jitterDeg = 3.0;
    options.jitterMm = 40.0;
    // This test needs only poses and points, so no camera picture is rendered.
    options.render = {false, false, false, false};
    const kxrig::Rig jittered = kxrig::makeRig(options);
    const float none[6] = {0, 0, 0, 0, 0, 0};
    const GroundPointError e = adjustedGroundPoints(jittered, none, "jittered poses");
    std::printf("jittered poses: worst %.2f mm from the truth, %.2f mm from the core\n", e.worstTruthMm,
                e.worstCoreMm);
    EXPECT_LT(e.worstTruthMm, 3.0);
    EXPECT_LT(e.worstCoreMm, 1.0);
}

TEST_F(TopviewOnRig, AMisplacedCameraShowsInTheMeasures)
{
    // The same measures see a camera moved by 5 cm and turned by 1 degree, so
    // the figures above are not vacuous.
    KxCameraSet set;
    cameraSet(set);
    set[CAMERA_LEFT].CamTransY += 50.0f;
    set[CAMERA_LEFT].RotateAngle += 1.0f;
    KxMultiviewParam record = kxtest::rigTopviewRecord(set);
    Topview view;
    kx::topview2DInit(view.handle, &record);
    const CornerMeasure m = measureCorners(*rig_, tablesOf(view.ctx()), kScale, kxtest::GroundFrame(), "left camera moved");
    // These lower limits lie above the 1.5 pixels allowed for true poses, so no single result can
    // satisfy both tests.
    EXPECT_GT(m.worstErrorPx, 4.0);
    EXPECT_GT(m.worstSeamPx, 4.0);
    std::vector<uint8_t> out;
    render(view, out);
    const double moved = seamDifference(view.ctx(), kx::SLOT_FRONT, kx::SLOT_LEFT, true, true);

    KxCameraSet truth;
    cameraSet(truth);
    KxMultiviewParam trueRecord = kxtest::rigTopviewRecord(truth);
    Topview trueView;
    kx::topview2DInit(trueView.handle, &trueRecord);
    // The picture buffer can be reused because seamDifference reads the warped pictures held by
    // each view, not this output.
    render(trueView, out);
    const double aligned = seamDifference(trueView.ctx(), kx::SLOT_FRONT, kx::SLOT_LEFT, true, true);
    std::printf("front left band: %.2f grey levels moved, %.2f aligned\n", moved, aligned);
    // Compares with the aligned rig instead of a fixed level: if that gives 1.4 grey levels, the
    // moved camera must give more than 2.8.
    EXPECT_GT(moved, 2.0 * aligned);
}

}  // namespace
