// The bowl views (multi-view types 1 and 2): the mesh and slots by hand, the
// floor of the rig's bowl views against the mapping worked out in double
// precision from the rig's own camera model, the mask layout and the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bowl_view.h"
#include "lens.h"
#include "scratch_folder.h"
#include "synth_rig.h"
#include "unwritable_targets.h"
#include "view_families.h"

namespace {

constexpr int kViewW = 800;
constexpr int kViewH = 600;

/* The rig's four cameras and a virtual camera behind and above the car,
 * looking forward and down over it. */
struct BowlScene {
    KxCameraSet cameras{};
    KxMultiviewParam view{};
    explicit BowlScene(const kxrig::Rig& rig)
    {
        for (int c = 0; c < 4; ++c)
            cameras[c] = rig.cameras[c].param;
        KxCameraParam& v = cameras[CAMERA_VIRTUAL];
        v.camIndex = CAMERA_VIRTUAL;
        v.f = 1.0f;
        v.mu = 420.0f;
        v.mv = 420.0f;
        v.cx = 390.0f;
        v.cy = 310.0f;
        v.CamTransX = 300.0f;
        v.CamTransY = 5200.0f;
        v.CamHeight = -4800.0f;
        v.TiltAngle = 38.0f;
        v.RotateAngle = 3.0f;
        v.PanAngle = 2.0f;
        view.viewId = 0;
        view.flags = VIEW_FLAG_BILINEAR;
        view.carWidth = 1800;
        view.carLength = 4300;
        view.frontFov = 190.0f;
        view.rearFov = 190.0f;
        view.blendWidth = 20.0f;
        view.maskType = MASK_BLEND_AUTO;
        view.width = kViewW;
        view.height = kViewH;
        view.carCenterX = 400.0f;
        view.carCenterY = 300.0f;
        view.bowl[0] = 2000.0f;
        view.bowl[1] = 3000.0f;
        view.bowl[2] = 2500.0f;
        view.bowl[3] = 5000.0f;
        view.cameras = cameras;
    }
};

kxrig::Rig& sharedRig()
{
    static kxrig::Rig rig = kxrig::makeRig();
    return rig;
}

kx::KxBowlContext& contextOf(KxHandle* h)
{
    return *static_cast<kx::KxBowlContext*>(h->context);
}

// ---------------------------------------------------------------------------
// Mesh and slots.

TEST(BowlMesh, RimFloorEdgeAndCentre)
{
    std::vector<kx::BowlVertex> mesh;
    const float bowl[4] = {1000.0f, 1000.0f, 500.0f, 3000.0f};
    kx::buildBowlMesh(mesh, 0.0f, 0.0f, bowl);
    ASSERT_EQ(mesh.size(), 3111u);
    for (int i = 0; i < 61; ++i) {
        const kx::BowlVertex& rim = mesh[i];
        EXPECT_NEAR(std::hypot(rim.x, rim.y), 4000.0f, 0.01f) << i;
        EXPECT_FLOAT_EQ(rim.z, -500.0f);
        const kx::BowlVertex& edge = mesh[61 * 30 + i];
        EXPECT_NEAR(std::hypot(edge.x, edge.y), 3000.0f, 0.01f) << i;
        EXPECT_EQ(edge.z, 0.0f);
        const kx::BowlVertex& centre = mesh[61 * 50 + i];
        EXPECT_EQ(centre.x, 0.0f);
        EXPECT_EQ(centre.y, 0.0f);
        // Floor ring 40: half the floor's extent.
        EXPECT_NEAR(std::hypot(mesh[61 * 40 + i].x, mesh[61 * 40 + i].y), 1500.0f, 0.01f) << i;
    }
    // Point 60 closes the ring; point 15 lies at 90 degrees, along +y.
    EXPECT_NEAR(mesh[60].x, mesh[0].x, 0.01f);
    EXPECT_NEAR(mesh[15].y, 4000.0f, 0.01f);
    // An elliptic bowl about a shifted centre: across = bowl[3] bowl[0] / bowl[1].
    const float oval[4] = {1000.0f, 2000.0f, 800.0f, 4000.0f};
    kx::buildBowlMesh(mesh, 100.0f, -50.0f, oval);
    EXPECT_NEAR(mesh[61 * 30].x, 100.0f + 2000.0f, 0.01f);
    EXPECT_NEAR(mesh[61 * 30 + 15].y, -50.0f + 4000.0f, 0.01f);
    EXPECT_NEAR(mesh[0].x, 100.0f + 3000.0f, 0.01f);
    EXPECT_NEAR(mesh[15].y, -50.0f + 6000.0f, 0.01f);
    // A wall height below 0 would put the wall under the ground: no vertex
    // lies below it (z > 0), the wall is flattened onto the ground.
    const float sunken[4] = {1000.0f, 1000.0f, -500.0f, 3000.0f};
    kx::buildBowlMesh(mesh, 0.0f, 0.0f, sunken);
    EXPECT_EQ(std::count_if(mesh.begin(), mesh.end(), [](const kx::BowlVertex& v) { return v.z != 0.0f; }), 0);
}

TEST(BowlSlots, FamilyAndTypes)
{
    for (int type : {1, 2}) {
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->context, nullptr);
        EXPECT_EQ(contextOf(h).type, type);
        BowlScene scene(sharedRig());
        const KxCameraParam before = scene.cameras[1];
        const float delta[6] = {10, 10, 10, 1, 1, 0};
        // Nothing built yet.
        EXPECT_EQ(kxMultiviewAdjustCameraPose(h, &scene.view, delta, 1), -1);
        EXPECT_EQ(std::memcmp(&before, &scene.cameras[1], sizeof(before)), 0);
        int length = -7;
        EXPECT_EQ(kxMultiviewGetLUTLen(h, &length), -1);
        EXPECT_EQ(length, 0);
        // Once built, the adjustment changes nothing and answers 0.
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        const KxCameraParam built = scene.cameras[1];
        EXPECT_EQ(kxMultiviewAdjustCameraPose(h, &scene.view, delta, 1), 0);
        EXPECT_EQ(std::memcmp(&built, &scene.cameras[1], sizeof(built)), 0);
        EXPECT_EQ(kxMultiviewRelease(&h), 0);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(kxMultiviewRelease(&h), 0);
    }
    KxHandle empty{&kBowlView1Ops, nullptr};
    KxHandle* e = &empty;
    int length = 0;
    EXPECT_EQ(kxMultiviewInit(e, nullptr), -1);
    EXPECT_EQ(kxMultiviewGetLUTLen(e, &length), -1);
    EXPECT_EQ(kxMultiviewAdjustCameraPose(e, nullptr, nullptr, 0), -1);
    EXPECT_EQ(kxMultiviewApply(e, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

// Type 1 moves the virtual camera's principal point to the car centre.
TEST(BowlSlots, TypeOneSetsTheVirtualPrincipalPoint)
{
    for (int type : {1, 2}) {
        BowlScene scene(sharedRig());
        scene.view.carCenterX = 360.0f;
        scene.view.carCenterY = 240.0f;
        KxHandle* h = kxMultiviewCreate(type);
        EXPECT_EQ(kxMultiviewInit(h, &scene.view), 0);
        EXPECT_EQ(scene.cameras[CAMERA_VIRTUAL].cx, type == 1 ? 360.0f : 390.0f);
        EXPECT_EQ(scene.cameras[CAMERA_VIRTUAL].cy, type == 1 ? 240.0f : 310.0f);
        kxMultiviewRelease(&h);
    }
}

// A bowl without length, a camera or virtual camera without scales (such as
// an empty record 4) or an unusable size: nothing is built or written.
TEST(BowlSlots, UnusableRecordsAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* what;
        void (*spoil)(BowlScene&);
        int code;
    };
    const Case cases[] = {
        {"bowl[1] 0", [](BowlScene& s) { s.view.bowl[1] = 0.0f; }, KX_ERR_HANDLE},
        {"empty virtual camera", [](BowlScene& s) { std::memset(&s.cameras[4], 0, sizeof(KxCameraParam)); },
         KX_ERR_HANDLE},
        {"virtual mv 0", [](BowlScene& s) { s.cameras[4].mv = 0.0f; }, KX_ERR_HANDLE},
        {"rear mu 0", [](BowlScene& s) { s.cameras[1].mu = 0.0f; }, KX_ERR_HANDLE},
        {"width 0", [](BowlScene& s) { s.view.width = 0; }, KX_ERR_ALLOC},
        {"height -5", [](BowlScene& s) { s.view.height = -5; }, KX_ERR_ALLOC},
        {"too large", [](BowlScene& s) { s.view.width = s.view.height = 40000; }, KX_ERR_ALLOC},
    };
    for (const Case& c : cases) {
        BowlScene scene(sharedRig());
        c.spoil(scene);
        const KxCameraParam virtualBefore = scene.cameras[4];
        KxHandle* h = kxMultiviewCreate(1);
        EXPECT_EQ(kxMultiviewInit(h, &scene.view), c.code) << c.what;
        EXPECT_EQ(std::memcmp(&virtualBefore, &scene.cameras[4], sizeof(KxCameraParam)), 0) << c.what;
        int length = -1;
        EXPECT_EQ(kxMultiviewGetLUTLen(h, &length), -1) << c.what;
        EXPECT_EQ(length, 0) << c.what;
        EXPECT_EQ(contextOf(h).mask, nullptr) << c.what;
        kxMultiviewRelease(&h);
    }
}

TEST(BowlSlots, LookupTableLengthsAndFile)
{
    BowlScene scene(sharedRig());
    scene.view.width = 64;
    scene.view.height = 48;
    scene.cameras[4].mu = scene.cameras[4].mv = 34.0f;
    KxHandle* h = kxMultiviewCreate(2);
    ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
    int length = 0;
    kxMultiviewGetLUTLen(h, &length);
    ASSERT_EQ(length, 4 * 64 * 48);
    std::vector<uint8_t> exact(length + 8, 0xAB);
    EXPECT_EQ(kxMultiviewGetLUT(h, exact.data(), length - 1, 0), 0);
    EXPECT_EQ(exact[0], 0xAB);  // too short: nothing written
    EXPECT_EQ(kxMultiviewGetLUT(h, exact.data(), length + 8, 4), 0);
    EXPECT_EQ(exact[0], 0xAB);  // no such camera
    EXPECT_EQ(kxMultiviewGetLUT(h, exact.data(), length + 8, 0), 0);
    EXPECT_EQ(exact[length], 0xAB);  // a longer buffer gets the table's bytes only
    std::vector<float> pairs;
    for (int i = 0; i < 48; ++i)
        pairs.insert(pairs.end(), contextOf(h).lut[kx::SLOT_FRONT][i], contextOf(h).lut[kx::SLOT_FRONT][i] + 128);
    std::vector<uint8_t> expected(length);
    kxMakeBinView(64, 48, pairs.data(), expected.data(), nullptr, 1);
    EXPECT_EQ(std::memcmp(expected.data(), exact.data(), length), 0);
    // The rear camera's table (id 1) is the fourth slot; a buffer of exactly
    // the table's length is written (refilled first: in this small view the
    // front and rear tables are alike).
    std::fill(exact.begin(), exact.end(), 0xAB);
    EXPECT_EQ(kxMultiviewGetLUT(h, exact.data(), length, 1), 0);
    pairs.clear();
    for (int i = 0; i < 48; ++i)
        pairs.insert(pairs.end(), contextOf(h).lut[kx::SLOT_REAR][i], contextOf(h).lut[kx::SLOT_REAR][i] + 128);
    kxMakeBinView(64, 48, pairs.data(), expected.data(), nullptr, 1);
    EXPECT_EQ(std::memcmp(expected.data(), exact.data(), length), 0);
    kxMultiviewRelease(&h);
}

// ---------------------------------------------------------------------------
// The floor against the rig's own model.

/* Ground point seen by virtual pixel (l, m), in double precision from the
 * rig's rotation convention; false when the ray misses the ground. */
bool groundOfVirtualPixel(const KxCameraParam& v, double l, double m, double* X, double* Y)
{
    kxrig::Pose pose;
    pose.x = v.CamTransX;
    pose.y = v.CamTransY;
    pose.z = v.CamHeight;
    pose.tilt = v.TiltAngle;
    pose.pan = v.PanAngle;
    pose.rotate = v.RotateAngle;
    const auto R = kxrig::rotationOf(pose);
    const double dc[3] = {(l - v.cx) / v.mu, (m - v.cy) / v.mv, 1.0};
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = R[i] * dc[0] + R[3 + i] * dc[1] + R[6 + i] * dc[2];
    if (d[2] <= 1e-9)
        return false;
    const double t = -pose.z / d[2];
    *X = pose.x + t * d[0];
    *Y = pose.y + t * d[1];
    return true;
}

struct FloorStats {
    double worst = 0, mean = 0;
    long compared = 0, floorSeen = 0;
};

/* Compares every table entry whose virtual ray meets the floor well inside
 * its rim with the rig's projection of that ground point. */
FloorStats checkFloor(const kx::KxBowlContext& ctx, const KxCameraParam& virtualCamera, const float (&bowl)[4])
{
    FloorStats stats;
    const double across = bowl[3] * bowl[0] / bowl[1], along = bowl[3];
    const int cameraOfSlot[4] = {CAMERA_FRONT, CAMERA_LEFT, CAMERA_RIGHT, CAMERA_REAR};
    double sum = 0;
    for (int s = 0; s < 4; ++s) {
        const kxrig::Camera& cam = sharedRig().cameras[cameraOfSlot[s]];
        for (int m = 0; m < ctx.height; ++m)
            for (int l = 0; l < ctx.width; ++l) {
                double X, Y;
                if (!groundOfVirtualPixel(virtualCamera, l, m, &X, &Y))
                    continue;
                const double e = (X / across) * (X / across) + (Y / along) * (Y / along);
                // Well inside the floor's ellipse and off its innermost ring.
                if (e > 0.85 * 0.85 || e < 0.1 * 0.1)
                    continue;
                double x, y;
                const float u = ctx.lut[s][m][2 * l], v = ctx.lut[s][m][2 * l + 1];
                // The tables hold what lies ahead of a camera's picture plane
                // (the fisheye sees a little behind it too).
                const auto R = kxrig::rotationOf(cam.pose);
                const double depth = R[6] * (X - cam.pose.x) + R[7] * (Y - cam.pose.y) + R[8] * (-cam.pose.z);
                const bool seen = kxrig::projectGround(cam, X, Y, &x, &y) && x >= 1 && y >= 1 &&
                                  x < cam.param.ssize_width - 1 && y < cam.param.ssize_height - 1 && depth > 0;
                if (seen)
                    ++stats.floorSeen;
                if (u < 0 || !kxrig::projectGround(cam, X, Y, &x, &y))
                    continue;
                const double err = std::hypot(u - x, v - y);
                stats.worst = std::max(stats.worst, err);
                sum += err;
                ++stats.compared;
            }
    }
    stats.mean = stats.compared > 0 ? sum / stats.compared : 0;
    return stats;
}

class BowlFloorOnRig : public ::testing::TestWithParam<int> {};

TEST_P(BowlFloorOnRig, FloorMatchesTheRigsProjection)
{
    const int type = GetParam();
    BowlScene scene(sharedRig());
    KxHandle* h = kxMultiviewCreate(type);
    ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
    const FloorStats stats = checkFloor(contextOf(h), scene.cameras[CAMERA_VIRTUAL], scene.view.bowl);
    std::printf("type %d floor: %ld entries, mean %.3f px, worst %.3f px; %ld floor pixels seen\n", type,
                stats.compared, stats.mean, stats.worst, stats.floorSeen);
    EXPECT_GT(stats.compared, 100000);
    // Nearly everything of the floor that a camera sees has an entry.
    EXPECT_GT(stats.compared, stats.floorSeen * 95 / 100);
    EXPECT_LT(stats.worst, 0.5);
    EXPECT_LT(stats.mean, 0.05);

    // The frame: the rig's pictures through the tables and the mask.
    std::vector<uint8_t> out(static_cast<size_t>(kViewW) * kViewH * 3);
    const auto& c = sharedRig().cameras;
    ASSERT_EQ(kxMultiviewApply(h, c[0].image.data(), c[2].image.data(), c[3].image.data(), c[1].image.data(),
                               out.data()),
              0);
    EXPECT_TRUE(kxrig::writeBmp("bowl_view_type" + std::to_string(type) + ".bmp", kViewW, kViewH, out.data()));
    EXPECT_EQ(kxMultiviewSaveImage(h, ("bowl_view_type" + std::to_string(type) + "_mask.bmp").c_str()), 0);
    kxMultiviewRelease(&h);
}

INSTANTIATE_TEST_SUITE_P(Types, BowlFloorOnRig, ::testing::Values(1, 2));

// A virtual camera low inside the bowl, looking level: much of the mesh lies
// behind it or across its picture plane. Only quads wholly in front of both
// cameras are drawn, so the floor stays exact and no box runs away.
TEST(BowlFloor, VirtualCameraInsideTheBowl)
{
    BowlScene scene(sharedRig());
    KxCameraParam& v = scene.cameras[CAMERA_VIRTUAL];
    v.CamTransX = 0.0f;
    v.CamTransY = 0.0f;
    v.CamHeight = -1200.0f;
    v.TiltAngle = 80.0f;
    v.RotateAngle = 30.0f;
    v.PanAngle = 0.0f;
    v.mu = v.mv = 250.0f;
    KxHandle* h = kxMultiviewCreate(2);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    const FloorStats stats = checkFloor(contextOf(h), v, scene.view.bowl);
    EXPECT_GT(stats.compared, 10000);
    EXPECT_LT(stats.worst, 0.5);
    kxMultiviewRelease(&h);
}

// Quads of the innermost ring meet in the centre: two corners coincide and
// they are skipped; a quad behind the virtual camera is never drawn.
TEST(BowlFloor, DegenerateAndHiddenQuadsAreSkipped)
{
    std::vector<kx::BowlVertex> mesh;
    const float bowl[4] = {1000.0f, 1000.0f, 500.0f, 3000.0f};
    kx::buildBowlMesh(mesh, 0.0f, 0.0f, bowl);
    KxCameraParam real = sharedRig().cameras[0].param;
    real.CamTransX = 0.0f;
    real.CamTransY = 0.0f;
    real.CamHeight = -1000.0f;
    real.TiltAngle = 0.0f;  // straight down on the centre
    KxCameraParam virt{};
    virt.mu = virt.mv = 40.0f;
    virt.cx = virt.cy = 20.0f;
    virt.CamHeight = -10.0f;  // just above the centre, looking down
    std::vector<std::vector<float>> lut(40, std::vector<float>(80)), weight(40, std::vector<float>(40));
    std::vector<float*> lutRows, weightRows;
    for (int i = 0; i < 40; ++i) {
        lutRows.push_back(lut[i].data());
        weightRows.push_back(weight[i].data());
    }
    kx::rasteriseBowlTable(mesh, real, virt, 1.5f, 0.2f, 1280, 720, lutRows.data(), weightRows.data(), 40, 40);
    // Ring 50 sits in the middle of this tiny view; its quads are skipped and
    // nothing else reaches the middle pixels: they stay without a source.
    EXPECT_EQ(lut[20][40], -1.0f);
    EXPECT_EQ(weight[20][20], -1.0f);
    // Raised above the rim, every ring lies below and ahead: rings around the
    // centre are drawn, and nothing comes from behind.
    virt.CamHeight = -100000.0f;
    virt.mu = virt.mv = 400.0f;
    kx::rasteriseBowlTable(mesh, real, virt, 1.5f, 0.2f, 1280, 720, lutRows.data(), weightRows.data(), 40, 40);
    EXPECT_NE(lut[20][2 * 25], -1.0f);
    // One vertex of the floor lifted to a hundredth of a millimetre in front
    // of the virtual camera: its picture lies some 10^7 pixels out, and the
    // quads around it span boxes that size. They are clamped to the view.
    real.CamHeight = -200000.0f;
    mesh[61 * 40 + 10].z = virt.CamHeight + 0.01f;
    const auto start = std::chrono::steady_clock::now();
    kx::rasteriseBowlTable(mesh, real, virt, 1.5f, 0.2f, 1280, 720, lutRows.data(), weightRows.data(), 40, 40);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    float u = 0, v = 0;
    kx::pinholePosition(kx::pinholePoseOf(virt), mesh[61 * 40 + 10].x, mesh[61 * 40 + 10].y,
                        mesh[61 * 40 + 10].z, &u, &v);
    EXPECT_GT(std::max(std::fabs(u), std::fabs(v)), 1e6f);
}

// One vertex of the floor, (40, 10), moved under a virtual camera that sees
// nothing else of the bowl. The quads that have it as second, third or fourth
// corner are drawn and cover it; once vertex (39, 9) is made unusable (above
// the real camera) they are not, and the one left, whose only corner inside
// the picture is its first, is not drawn either.
TEST(BowlFloor, AQuadSeenOnlyAtItsFirstCornerIsNotDrawn)
{
    const float bowl[4] = {1000.0f, 1000.0f, 500.0f, 3000.0f};
    KxCameraParam real = sharedRig().cameras[0].param;
    real.CamTransX = real.CamTransY = 0.0f;
    real.CamHeight = -1.0e6f;
    real.TiltAngle = real.RotateAngle = real.PanAngle = 0.0f;
    KxCameraParam virt{};
    virt.mu = virt.mv = 10.0f;
    virt.cx = virt.cy = 5.0f;
    virt.CamTransX = 20000.0f;
    virt.CamHeight = -1000.0f;
    std::vector<std::vector<float>> lut(10, std::vector<float>(20)), weight(10, std::vector<float>(10));
    std::vector<float*> lutRows, weightRows;
    for (int i = 0; i < 10; ++i) {
        lutRows.push_back(lut[i].data());
        weightRows.push_back(weight[i].data());
    }
    auto covered = [&]() {
        int n = 0;
        for (const auto& row : lut)
            for (size_t j = 0; j < row.size(); j += 2)
                n += row[j] >= 0.0f;
        return n;
    };
    for (bool hideNeighbour : {false, true}) {
        std::vector<kx::BowlVertex> mesh;
        kx::buildBowlMesh(mesh, 0.0f, 0.0f, bowl);
        kx::BowlVertex& v = mesh[61 * 40 + 10];
        v.x = 20000.0f;
        v.y = 0.0f;
        if (hideNeighbour)
            mesh[61 * 39 + 9].z = -2.0e6f;
        kx::rasteriseBowlTable(mesh, real, virt, 1.5f, 0.2f, 1280, 720, lutRows.data(), weightRows.data(), 10, 10);
        if (hideNeighbour)
            EXPECT_EQ(covered(), 0);
        else
            EXPECT_GT(covered(), 0);
    }
}

// The same scene with vertex (39, 9), which quads (39, 10) and (40, 9) only
// need as a neighbour, exactly level with the real camera: its offset along
// the camera's axis is 0, which still counts as usable, so those two quads
// are drawn; a millimetre higher it is not usable and nothing is drawn.
TEST(BowlFloor, AVertexLevelWithTheRealCameraIsUsable)
{
    const float bowl[4] = {1000.0f, 1000.0f, 500.0f, 3000.0f};
    KxCameraParam real = sharedRig().cameras[0].param;
    real.CamTransX = real.CamTransY = 0.0f;
    real.CamHeight = -1.0e6f;
    real.TiltAngle = real.RotateAngle = real.PanAngle = 0.0f;
    KxCameraParam virt{};
    virt.mu = virt.mv = 10.0f;
    virt.cx = virt.cy = 5.0f;
    virt.CamTransX = 20000.0f;
    virt.CamHeight = -1000.0f;
    std::vector<std::vector<float>> lut(10, std::vector<float>(20)), weight(10, std::vector<float>(10));
    std::vector<float*> lutRows, weightRows;
    for (int i = 0; i < 10; ++i) {
        lutRows.push_back(lut[i].data());
        weightRows.push_back(weight[i].data());
    }
    for (const float z : {real.CamHeight, real.CamHeight - 1.0f}) {
        std::vector<kx::BowlVertex> mesh;
        kx::buildBowlMesh(mesh, 0.0f, 0.0f, bowl);
        kx::BowlVertex& v = mesh[61 * 40 + 10];
        v.x = 20000.0f;
        v.y = 0.0f;
        mesh[61 * 39 + 9].z = z;
        kx::rasteriseBowlTable(mesh, real, virt, 1.5f, 0.2f, 1280, 720, lutRows.data(), weightRows.data(), 10, 10);
        int covered = 0;
        for (const auto& row : lut)
            for (size_t j = 0; j < row.size(); j += 2)
                covered += row[j] >= 0.0f;
        if (z == real.CamHeight)
            EXPECT_GT(covered, 0);
        else
            EXPECT_EQ(covered, 0);
    }
}

// The field-of-view weights of every table entry against the incidence
// angle of its camera point, found again by bisection of the lens: the
// front and rear limits are half their fields of view, the sides' 75
// degrees, and the weight falls from 1 to 0 over the last blendWidth degrees
// before the limit, -1 beyond it.
TEST(BowlFloor, FieldOfViewWeightsFollowTheLimits)
{
    BowlScene scene(sharedRig());
    scene.view.width = 200;
    scene.view.height = 150;
    KxCameraParam& v = scene.cameras[CAMERA_VIRTUAL];
    v.mu = v.mv = 105.0f;
    v.cx = 97.5f;
    v.cy = 77.5f;
    scene.view.frontFov = 160.0f;   // limit 80 degrees
    scene.view.rearFov = 120.0f;    // limit 60 degrees
    scene.view.blendWidth = 20.0f;
    KxHandle* h = kxMultiviewCreate(2);
    ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
    const kx::KxBowlContext& ctx = contextOf(h);
    const int cameraOfSlot[4] = {CAMERA_FRONT, CAMERA_LEFT, CAMERA_RIGHT, CAMERA_REAR};
    const double limits[4] = {80.0, 75.0, 75.0, 60.0};
    const double pi = 3.141592653589793;
    const double band = 20.0 * pi / 180.0;
    for (int s = 0; s < 4; ++s) {
        const KxCameraParam& cam = scene.cameras[cameraOfSlot[s]];
        const double d = limits[s] * pi / 180.0;
        long blended = 0, beyond = 0;
        for (int m = 0; m < ctx.height; ++m)
            for (int l = 0; l < ctx.width; ++l) {
                const float x = ctx.lut[s][m][2 * l], y = ctx.lut[s][m][2 * l + 1];
                if (x < 0.0f)
                    continue;
                const double rho = std::hypot((x - cam.cx) / cam.mu, (y - cam.cy) / cam.mv);
                double lo = 0.0, hi = pi / 2;
                for (int n = 0; n < 60; ++n) {
                    const double mid = (lo + hi) / 2;
                    (kx::lensHeightOfAngle(&cam, static_cast<float>(mid)) < rho ? lo : hi) = mid;
                }
                const double theta = lo;
                // The table's camera points are single precision, and the
                // lens flattens towards its rim: a hundredth of a radian
                // either side of the limit is left out.
                if (std::fabs(theta - d) < 0.01)
                    continue;
                const double expected = theta >= d ? -1.0 : std::min(1.0, (d - theta) / band);
                ASSERT_NEAR(ctx.weight[s][m][l], expected, 0.03) << s << " at " << l << ", " << m;
                blended += expected > 0.0 && expected < 1.0;
                beyond += expected < 0.0;
            }
        EXPECT_GT(blended, 100) << s;
        if (s != 0) {
            EXPECT_GT(beyond, 100) << s;
        }
    }
    kxMultiviewRelease(&h);
}

/* The table of a 10 x 10 virtual picture (straight down from 1000 mm, 10
 * pixels per unit: ground point (x, y) lands on (x / 100 + 5, y / 100 + 5))
 * over a mesh whose vertices all lie above the real camera (unusable) except
 * the ones placed, from a real camera straight down from 5000 mm. */
struct PlacedVertex {
    int k, j;
    float x, y, z;
};
KxCameraParam placedRealCamera(float pan)
{
    KxCameraParam real = sharedRig().cameras[0].param;
    real.CamTransX = real.CamTransY = 0.0f;
    real.CamHeight = -5000.0f;
    real.TiltAngle = real.RotateAngle = 0.0f;
    real.PanAngle = pan;
    return real;
}
std::vector<std::vector<float>> tableOfPlacedVertices(const std::vector<PlacedVertex>& placed, float realPan = 0.0f,
                                                      float virtualHeight = -1000.0f)
{
    const KxCameraParam real = placedRealCamera(realPan);
    KxCameraParam virt{};
    virt.mu = virt.mv = -virtualHeight / 100.0f;   // the ground's scale stays 100 mm a pixel
    virt.cx = virt.cy = 5.0f;
    virt.CamHeight = virtualHeight;
    const float bowl[4] = {1000.0f, 1000.0f, 500.0f, 3000.0f};
    std::vector<kx::BowlVertex> mesh;
    kx::buildBowlMesh(mesh, 0.0f, 0.0f, bowl);
    for (kx::BowlVertex& v : mesh)
        v.z = -6000.0f;
    for (const PlacedVertex& p : placed) {
        kx::BowlVertex& v = mesh[61 * p.k + p.j];
        v.x = p.x, v.y = p.y, v.z = p.z;
    }
    std::vector<std::vector<float>> lut(10, std::vector<float>(20)), weight(10, std::vector<float>(10));
    std::vector<float*> lutRows, weightRows;
    for (int i = 0; i < 10; ++i) {
        lutRows.push_back(lut[i].data());
        weightRows.push_back(weight[i].data());
    }
    kx::rasteriseBowlTable(mesh, real, virt, 1.5f, 0.2f, 1280, 720, lutRows.data(), weightRows.data(), 10, 10);
    return lut;
}

int coveredPixels(const std::vector<std::vector<float>>& lut)
{
    int n = 0;
    for (const auto& row : lut)
        for (size_t j = 0; j < row.size(); j += 2)
            n += row[j] >= 0.0f;
    return n;
}

// Two quads over the same pixels: quad (40, 10) on the ground and quad
// (40, 11), whose far corners are raised along the same virtual rays, so
// both cover virtual pixels 1 .. 9 with different mappings. No other quad
// has its five vertices usable. The later quad in the ring, (40, 11),
// decides every pixel.
TEST(BowlFloor, APixelCoveredTwiceTakesTheLaterQuad)
{
    // hide: 0 none, 1 the first quad (vertex (40, 9) unusable), 2 the second ((39, 11)).
    auto table = [](int hide) {
        return tableOfPlacedVertices({
            {40, 10, -400.0f, -400.0f, 0.0f},     // virtual (1, 1)
            {41, 10, -400.0f, 400.0f, 0.0f},      // (1, 9)
            {40, 11, 400.0f, -400.0f, 0.0f},      // (9, 1)
            {41, 11, 400.0f, 400.0f, 0.0f},       // (9, 9)
            {40, 12, -200.0f, -200.0f, -500.0f},  // (1, 1) again, raised
            {41, 12, -200.0f, 200.0f, -500.0f},   // (1, 9) again, raised
            // Neighbours the two quads need usable.
            {40, 9, 0.0f, 0.0f, hide == 1 ? -6000.0f : 0.0f},
            {39, 10, 0.0f, 0.0f, 0.0f},
            {39, 11, 0.0f, 0.0f, hide == 2 ? -6000.0f : 0.0f},
        });
    };
    const auto both = table(0), first = table(2), second = table(1);
    // Each quad alone covers pixels 1 .. 9, with a different source at (1, 1).
    EXPECT_EQ(coveredPixels(first), 81);
    EXPECT_EQ(coveredPixels(second), 81);
    EXPECT_GT(std::hypot(first[1][2] - second[1][2], first[1][3] - second[1][3]), 1.0f);
    EXPECT_TRUE(both == second);
}

// A quad's own vertex and its third corner (k + 1, j) must be usable, not
// only in front of the cameras. The real camera panned by -30 degrees: its
// viewing axis for usability stays straight down (tilt and rotation only),
// so a vertex raised 100 mm above the camera at x = -298 is unusable yet in
// front of the panned camera. The virtual camera 20 m up sees (-298, -298)
// on (1, 1) and (-298, 298) on (1, 9), where the ground corners lie.
TEST(BowlFloor, AnUnusableCornerInFrontStopsTheQuad)
{
    const KxCameraParam real = placedRealCamera(-30.0f);
    EXPECT_GT(kx::pinholeDepth(kx::pinholePoseOf(real), -298.0f, 298.0f, -5100.0f), 0.0f);
    EXPECT_GT(kx::pinholeDepth(kx::pinholePoseOf(real), -298.0f, -298.0f, -5100.0f), 0.0f);
    struct Case {
        const char* what;
        PlacedVertex own, third;
        bool drawn;
    } cases[] = {
        {"all on the ground", {40, 10, -400.0f, -400.0f, 0.0f}, {41, 10, -400.0f, 400.0f, 0.0f}, true},
        {"third corner raised", {40, 10, -400.0f, -400.0f, 0.0f}, {41, 10, -298.0f, 298.0f, -5100.0f}, false},
        {"own vertex raised", {40, 10, -298.0f, -298.0f, -5100.0f}, {41, 10, -400.0f, 400.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        const auto lut = tableOfPlacedVertices(
            {
                c.own,
                {40, 11, 400.0f, -400.0f, 0.0f},   // (9, 1)
                c.third,
                {41, 11, 400.0f, 400.0f, 0.0f},    // (9, 9)
                {40, 9, 0.0f, 0.0f, 0.0f},
                {39, 10, 0.0f, 0.0f, 0.0f},
            },
            -30.0f, -20000.0f);
        EXPECT_EQ(coveredPixels(lut) > 0, c.drawn) << c.what;
    }
}

// Quad (40, 10) with its first corner at virtual (1, 1) and its other three
// on column or row 10, just outside the picture: it is not drawn. With its
// last corner on (9, 9) it is.
TEST(BowlFloor, CornersOnTheLastColumnPlusOneAreOutside)
{
    for (const float last : {500.0f, 400.0f}) {
        const auto lut = tableOfPlacedVertices({
            {40, 10, -400.0f, -400.0f, 0.0f},  // (1, 1)
            {40, 11, 500.0f, -400.0f, 0.0f},   // (10, 1)
            {41, 10, -400.0f, 500.0f, 0.0f},   // (1, 10)
            {41, 11, last, last, 0.0f},        // (10, 10) or (9, 9)
            {40, 9, 0.0f, 0.0f, 0.0f},
            {39, 10, 0.0f, 0.0f, 0.0f},
        });
        EXPECT_EQ(coveredPixels(lut), last == 500.0f ? 0 : 81) << last;
    }
}

// ---------------------------------------------------------------------------
// Masks.

/* A bowl context of w x h with weights set by hand, its mask and car layer
 * as Init leaves them. */
struct MaskFixture {
    kx::KxBowlContext ctx;
    std::vector<std::vector<float>> weights[4];
    std::vector<float*> rows[4];
    MaskFixture(int type, int w, int h)
    {
        ctx.ready = true;
        ctx.type = type;
        ctx.width = w;
        ctx.height = h;
        ctx.mask = kxCreateImage(3, w, h);
        ctx.carLayer = kxCreateImage(3, w, h);
        kxClear2D(ctx.carLayer->stride, h, ctx.carLayer->rowData);
        for (int s = 0; s < 4; ++s) {
            weights[s].assign(h, std::vector<float>(w, 1.0f));
            for (auto& r : weights[s])
                rows[s].push_back(r.data());
            ctx.weight[s] = rows[s].data();
        }
    }
    ~MaskFixture()
    {
        kxReleaseImage(&ctx.mask);
        kxReleaseImage(&ctx.carLayer);
        for (auto& w : ctx.weight)
            w = nullptr;
    }
    void setFront(int i, int j, float w) { weights[kx::SLOT_FRONT][i][j] = w; }
    void setRear(int i, int j, float w) { weights[kx::SLOT_REAR][i][j] = w; }
    std::array<int, 3> code(int i, int j) const
    {
        const uint8_t* p = ctx.mask->rowData[i] + 3 * j;
        return {p[0], p[1], p[2]};
    }
};

using Code = std::array<int, 3>;

// The car upright, front edge on top: A (5,5), B (15,5), C (5,15), D (15,15).
TEST(BowlMask, ZonesOfAnUprightCar)
{
    for (int type : {1, 2}) {
        MaskFixture f(type, 20, 20);
        f.setFront(2, 2, 0.6f);
        f.setFront(2, 3, -1.0f);
        f.setFront(1, 18, 0.25f);
        f.setRear(18, 1, 0.998f);
        f.setRear(18, 18, 0.001f);
        f.setRear(17, 2, -1.0f);
        kx::buildBowlMask(f.ctx, {5, 5, 15, 5, 5, 15, 15, 15});
        EXPECT_EQ(f.code(2, 2), (Code{0, 0, 102})) << type;   // ahead and left, blended
        EXPECT_EQ(f.code(2, 1), (Code{0, 0, 0})) << type;     // wF 1
        EXPECT_EQ(f.code(2, 3), (Code{255, 0, 0})) << type;   // wF -1: left camera
        EXPECT_EQ(f.code(1, 18), (Code{0, 255, 191})) << type;  // ahead and right: round(191.25)
        EXPECT_EQ(f.code(2, 10), (Code{0, 0, 0})) << type;    // ahead only
        EXPECT_EQ(f.code(18, 1), (Code{255, 0, 1})) << type;  // blend(0.998) = round(0.51) = 1
        EXPECT_EQ(f.code(18, 18), (Code{255, 255, 254})) << type;  // round(254.745) clamped to 254
        EXPECT_EQ(f.code(17, 2), (Code{255, 0, 0})) << type;
        EXPECT_EQ(f.code(18, 10), (Code{255, 255, 0})) << type;  // behind only
        EXPECT_EQ(f.code(10, 2), (Code{255, 0, 0})) << type;     // left
        EXPECT_EQ(f.code(10, 18), (Code{0, 255, 0})) << type;    // right
        EXPECT_EQ(f.code(10, 10), (Code{1, 1, 1})) << type;      // the car
        EXPECT_EQ(f.code(5, 10), (Code{1, 1, 1})) << type;       // on the front edge: not ahead
        EXPECT_EQ(f.code(15, 10), (Code{255, 255, 0})) << type;  // on the rear edge: behind
    }
}

// The front edge upright in the picture with B above A: type 1 lays the car
// out along the columns, the car pointing left; type 2 counts it as seen
// upside down (a = -90).
TEST(BowlMask, UprightFrontEdgeByType)
{
    // A (5,14), B (5,6), C (15,14), D (15,6).
    const kx::CarCorners car{5, 14, 5, 6, 15, 14, 15, 6};
    MaskFixture one(1, 20, 20);
    kx::buildBowlMask(one.ctx, car);
    EXPECT_EQ(one.code(10, 10), (Code{1, 1, 1}));     // middle band, By <= i <= Ay
    EXPECT_EQ(one.code(17, 10), (Code{255, 0, 0}));   // middle, i > Ay: left
    EXPECT_EQ(one.code(3, 10), (Code{0, 255, 0}));    // middle, i < By: right
    EXPECT_EQ(one.code(10, 2), (Code{0, 0, 0}));      // front band
    EXPECT_EQ(one.code(17, 2), (Code{0, 0, 0}));      // front-left corner, wF 1
    EXPECT_EQ(one.code(10, 18), (Code{255, 255, 0})); // rear band
    MaskFixture two(2, 20, 20);
    two.setRear(10, 10, -1.0f);
    two.setRear(17, 10, -1.0f);
    kx::buildBowlMask(two.ctx, car);
    // Flipped: behind when i < yCD (the steep line through C and D falls to
    // the right, so all of column 10 lies above it), left when i < yAC (row
    // 14), right when i >= yBD (row 6): rear corners, here beyond the rear
    // camera's reach, so the side cameras.
    EXPECT_EQ(two.code(10, 10), (Code{255, 0, 0}));
    EXPECT_EQ(two.code(17, 10), (Code{0, 255, 0}));
    EXPECT_EQ(two.code(3, 10), (Code{255, 255, 0}));
}

// A virtual camera of a huge scale puts the car's corners far apart in the
// int range: the edges still run where the corners say. The front edge from
// A (-1.5e9, -1000) to B (1.5e9, 1020) rises by 2020 over 3e9 columns and
// crosses the picture's columns 0..19 at row 10 (an int difference of the
// columns would wrap to -1294967296 and turn the car upside down); the rear
// edge lies far below and the side edges far outside.
TEST(BowlMask, CornersFarApartInTheIntRange)
{
    const kx::CarCorners car{-1500000000, -1000, 1500000000, 1020, -1500000000, 30000, 1500000000, 32020};
    for (int type : {1, 2}) {
        MaskFixture f(type, 20, 20);
        kx::buildBowlMask(f.ctx, car);
        for (int j = 0; j < 20; ++j) {
            EXPECT_EQ(f.code(0, j), (Code{0, 0, 0})) << type << " column " << j;    // ahead
            EXPECT_EQ(f.code(8, j), (Code{0, 0, 0})) << type << " column " << j;
            EXPECT_EQ(f.code(12, j), (Code{1, 1, 1})) << type << " column " << j;  // the car
            EXPECT_EQ(f.code(19, j), (Code{1, 1, 1})) << type << " column " << j;
        }
    }
}

// The same through Init: a virtual camera with a finite but huge scale builds
// its tables and mask without overflowing (checked by the sanitizer run), and
// an ordinary scale afterwards gives what it gives on a fresh object.
TEST(BowlMask, HugeVirtualScaleBuilds)
{
    BowlScene scene(sharedRig());
    scene.view.width = 80;
    scene.view.height = 60;
    for (int type : {1, 2}) {
        for (float scale : {5e9f, 1e20f, 3e38f}) {
            KxHandle* fresh = kxMultiviewCreate(type);
            scene.cameras[4].mu = scene.cameras[4].mv = 42.0f;
            ASSERT_EQ(kxMultiviewInit(fresh, &scene.view), 0);
            KxHandle* h = kxMultiviewCreate(type);
            scene.cameras[4].mu = scene.cameras[4].mv = scale;
            ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0) << type << " " << scale;
            ASSERT_NE(contextOf(h).mask, nullptr) << type << " " << scale;
            scene.cameras[4].mu = scene.cameras[4].mv = 42.0f;
            ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0) << type;
            for (int i = 0; i < 60; ++i)
                ASSERT_EQ(std::memcmp(contextOf(h).mask->rowData[i], contextOf(fresh).mask->rowData[i], 3 * 80), 0)
                    << type << " " << scale << " row " << i;
            kxMultiviewRelease(&h);
            kxMultiviewRelease(&fresh);
        }
    }
}

// Type 1's two axis-aligned layouts on the boundaries of their bands. Every
// weight is 0.5, so the corner codes are blends of round(127.5) = 128 and
// differ from the plain front, rear and side codes.
TEST(BowlMask, AxisAlignedBandsOnTheirBoundaries)
{
    const Code front{0, 0, 0}, rear{255, 255, 0}, left{255, 0, 0}, right{0, 255, 0}, car{1, 1, 1};
    const Code frontLeft{0, 0, 128}, frontRight{0, 255, 128}, rearLeft{255, 0, 128}, rearRight{255, 255, 128};
    struct Case {
        int i, j;
        Code expected;
    };
    // Pointing left (a = -90): A (5,14), B (5,6), C (15,14), D (15,6). Front
    // band j < 5, rear band j > 15.
    const Case pointingLeft[] = {
        {10, 4, front},       {10, 5, car},          {10, 15, car},       {10, 16, rear},
        {14, 4, frontLeft},   {13, 4, front},        {6, 4, frontRight},  {7, 4, front},
        {14, 16, rearLeft},   {13, 16, rear},        {6, 16, rearRight},  {7, 16, rear},
        {14, 10, car},        {15, 10, left},        {6, 10, car},        {5, 10, right},
    };
    // Pointing right (a = 90): A (15,6), B (15,14), C (5,6), D (5,14). Front
    // band j >= 15, rear band j <= 5.
    const Case pointingRight[] = {
        {10, 15, front},      {10, 14, car},         {10, 5, rear},       {10, 6, car},
        {6, 16, frontLeft},   {7, 16, front},        {14, 16, frontRight}, {13, 16, front},
        {6, 3, rearLeft},     {7, 3, rear},          {14, 3, rearRight},  {13, 3, rear},
        {6, 10, car},         {5, 10, left},         {14, 10, car},       {15, 10, right},
    };
    struct Layout {
        kx::CarCorners car;
        const Case* cases;
        size_t count;
    } layouts[] = {{{5, 14, 5, 6, 15, 14, 15, 6}, pointingLeft, std::size(pointingLeft)},
                   {{15, 6, 15, 14, 5, 6, 5, 14}, pointingRight, std::size(pointingRight)}};
    for (const Layout& l : layouts) {
        MaskFixture f(1, 20, 20);
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j) {
                f.setFront(i, j, 0.5f);
                f.setRear(i, j, 0.5f);
            }
        kx::buildBowlMask(f.ctx, l.car);
        for (size_t n = 0; n < l.count; ++n)
            EXPECT_EQ(f.code(l.cases[n].i, l.cases[n].j), l.cases[n].expected)
                << "Ay " << l.car.ay << " at (" << l.cases[n].i << ", " << l.cases[n].j << ")";
    }
    // Type 2 counts a = 90 as seen upside down too: the rear band (i < yCD)
    // covers the middle, where type 1 shows the car.
    MaskFixture two(2, 20, 20);
    kx::buildBowlMask(two.ctx, layouts[1].car);
    EXPECT_EQ(two.code(10, 10), rear);
}

// The side lines on their boundaries, for each sign of slope, upright and
// seen upside down (the second pair is the first turned by 180 degrees, so
// that a = 180), and the front and rear lines of the turned car. Pixels on a
// line are on its "i >= y" side.
TEST(BowlMask, SideLinesOnTheirBoundaries)
{
    const Code front{0, 0, 0}, rear{255, 255, 0}, left{255, 0, 0}, right{0, 255, 0}, car{1, 1, 1};
    struct Case {
        const char* what;
        kx::CarCorners car;
        int i, j;
        Code expected;
    } cases[] = {
        // Narrowing downwards: AC slope 6 (yAC(5) = 10), BD slope -6 (yBD(15) = 10).
        {"upright, AC rising: i >= yAC is left", {4, 4, 16, 4, 6, 16, 14, 16}, 10, 5, left},
        {"upright, AC rising: above it", {4, 4, 16, 4, 6, 16, 14, 16}, 9, 5, car},
        {"upright, BD falling: i >= yBD is right", {4, 4, 16, 4, 6, 16, 14, 16}, 10, 15, right},
        {"upright, BD falling: above it", {4, 4, 16, 4, 6, 16, 14, 16}, 9, 15, car},
        // Widening downwards: AC slope -6 (yAC(5) = 10), BD slope 6 (yBD(15) = 10).
        {"upright, AC falling: i < yAC is left", {6, 4, 14, 4, 4, 16, 16, 16}, 9, 5, left},
        {"upright, AC falling: on it", {6, 4, 14, 4, 4, 16, 16, 16}, 10, 5, car},
        {"upright, BD rising: i < yBD is right", {6, 4, 14, 4, 4, 16, 16, 16}, 9, 15, right},
        {"upright, BD rising: on it", {6, 4, 14, 4, 4, 16, 16, 16}, 10, 15, car},
        // Turned: AC slope 6 (yAC(15) = 10), BD slope -6 (yBD(5) = 10).
        {"flipped, AC rising: i < yAC is left", {16, 16, 4, 16, 14, 4, 6, 4}, 9, 15, left},
        {"flipped, AC rising: on it", {16, 16, 4, 16, 14, 4, 6, 4}, 10, 15, car},
        {"flipped, BD falling: i < yBD is right", {16, 16, 4, 16, 14, 4, 6, 4}, 9, 5, right},
        {"flipped, BD falling: on it", {16, 16, 4, 16, 14, 4, 6, 4}, 10, 5, car},
        // Turned, the rear band is above CD (row 4) and the front band from
        // AB (row 16) down.
        {"flipped: i < yCD is behind", {16, 16, 4, 16, 14, 4, 6, 4}, 3, 10, rear},
        {"flipped: on CD is not behind", {16, 16, 4, 16, 14, 4, 6, 4}, 4, 10, car},
        {"flipped: on AB is ahead", {16, 16, 4, 16, 14, 4, 6, 4}, 16, 10, front},
        {"flipped: above AB is not", {16, 16, 4, 16, 14, 4, 6, 4}, 15, 10, car},
        // Turned: AC slope -6 (yAC(15) = 10), BD slope 6 (yBD(5) = 10).
        {"flipped, AC falling: i >= yAC is left", {14, 16, 6, 16, 16, 4, 4, 4}, 10, 15, left},
        {"flipped, AC falling: above it", {14, 16, 6, 16, 16, 4, 4, 4}, 9, 15, car},
        {"flipped, BD rising: i >= yBD is right", {14, 16, 6, 16, 16, 4, 4, 4}, 10, 5, right},
        {"flipped, BD rising: above it", {14, 16, 6, 16, 16, 4, 4, 4}, 9, 5, car},
    };
    for (int type : {1, 2})
        for (const Case& c : cases) {
            MaskFixture f(type, 20, 20);
            kx::buildBowlMask(f.ctx, c.car);
            EXPECT_EQ(f.code(c.i, c.j), c.expected) << type << ": " << c.what;
        }
}

// The corner codes' weight rules: exactly 1 is the front (rear) camera, 0 is
// still a blend (round(255) clamped to 254), below 0 the side camera, and a
// share that rounds to 0 is clamped to 1.
TEST(BowlMask, CornerWeightsOnTheirBoundaries)
{
    struct Case {
        float w;
        Code frontLeft, rearRight;
    } cases[] = {
        {1.0f, {0, 0, 0}, {255, 255, 0}},
        {0.999f, {0, 0, 1}, {255, 255, 1}},      // round(0.255) = 0, clamped to 1
        {0.5f, {0, 0, 128}, {255, 255, 128}},    // round(127.5) = 128
        {0.0f, {0, 0, 254}, {255, 255, 254}},    // round(255) clamped to 254
        {-0.001f, {255, 0, 0}, {0, 255, 0}},     // the side camera
    };
    // The upright car A (5,5), B (15,5), C (5,15), D (15,15): (2, 2) is ahead
    // and left, (18, 18) behind and right.
    for (const Case& c : cases) {
        MaskFixture f(1, 20, 20);
        f.setFront(2, 2, c.w);
        f.setRear(18, 18, c.w);
        kx::buildBowlMask(f.ctx, {5, 5, 15, 5, 5, 15, 15, 15});
        EXPECT_EQ(f.code(2, 2), c.frontLeft) << c.w;
        EXPECT_EQ(f.code(18, 18), c.rearRight) << c.w;
    }
}

// Type 1 places a picture that starts left of and above the layer from its
// skipped part on, keeps its two-pixel border, and leaves out pixels with a
// byte 0 or 255. A 10 x 10 picture (10 + row, 20 + column, 30) at (-3, -2):
// layer rows 2 .. 5 (bottom 8) and columns 2 .. 4 (right 7) take picture
// pixel (row + 2, column + 3).
TEST(BowlMask, TypeOneCarPictureSkipsWhatLiesOutside)
{
    const int stride = (3 * 10 + 3) & ~3;
    std::vector<uint8_t> picture(size_t(stride) * 10, 0);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            uint8_t* p = &picture[size_t(i) * stride + 3 * j];
            p[0] = uint8_t(10 + i), p[1] = uint8_t(20 + j), p[2] = 30;
        }
    uint8_t* zero = &picture[size_t(5) * stride + 3 * 6];   // lands on (3, 3)
    zero[0] = 0, zero[1] = 50, zero[2] = 60;
    uint8_t* full = &picture[size_t(6) * stride + 3 * 7];   // lands on (4, 4)
    full[0] = 40, full[1] = 255, full[2] = 60;
    MaskFixture f(1, 20, 20);
    kxClear2D(f.ctx.mask->stride, 20, f.ctx.mask->rowData);
    KxHandle handle{nullptr, &f.ctx};
    ASSERT_EQ(kx::bowlSetImage(&handle, nullptr, 10, 10, picture.data(), 0, -3, -2, 10, 10), 0);
    int placed = 0;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            const uint8_t* q = f.ctx.carLayer->rowData[i] + 3 * j;
            if (q[0] == 0 && q[1] == 0 && q[2] == 0)
                continue;
            ++placed;
            ASSERT_TRUE(i >= 2 && i <= 5 && j >= 2 && j <= 4) << i << ", " << j;
            EXPECT_EQ(q[0], 10 + i + 2) << i << ", " << j;
            EXPECT_EQ(q[1], 20 + j + 3) << i << ", " << j;
        }
    EXPECT_EQ(placed, 4 * 3 - 2);
    EXPECT_EQ(f.code(2, 2), (Code{14, 25, 30}));   // laid over the mask
    EXPECT_EQ(f.code(3, 3), (Code{0, 0, 0}));
}

// The car's corners in a virtual camera looking straight down from 1000 mm
// above the car's centre (the pose is the identity): A (-500, -1000) lands
// on u = -0.5 x 3 + 10 = 8.5, v = -1 x 2.3 + 10 = 7.7, which round half
// away from zero to (9, 8); B (500, -1000) on (11.5, 7.7): (12, 8); C and D
// on v = 12.3: 12. A camera on the ground (depth 0) divides by 1 instead:
// A at (-500 x 0.01 + 10, -1000 x 0.01 + 10) = (5, 0).
TEST(BowlMask, CarCornersAreRoundedHalfAwayFromZero)
{
    kx::KxBowlContext ctx;
    ctx.carWidth = 1000;
    ctx.carLength = 2000;
    KxCameraParam virt{};
    virt.mu = 3.0f;
    virt.mv = 2.3f;
    virt.cx = virt.cy = 10.0f;
    virt.CamHeight = -1000.0f;
    kx::CarCorners c = kx::carCornersOf(ctx, virt);
    EXPECT_EQ((std::array<int, 8>{c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy}),
              (std::array<int, 8>{9, 8, 12, 8, 9, 12, 12, 12}));
    virt.mu = virt.mv = 0.01f;
    virt.CamHeight = 0.0f;
    c = kx::carCornersOf(ctx, virt);
    EXPECT_EQ((std::array<int, 8>{c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy}),
              (std::array<int, 8>{5, 0, 15, 0, 5, 20, 15, 20}));
}

TEST(BowlMask, TypeOneLaysTheCarLayerTypeTwoDoesNotAtInit)
{
    BowlScene scene(sharedRig());
    scene.view.width = 80;
    scene.view.height = 60;
    scene.cameras[4].mu = scene.cameras[4].mv = 42.0f;
    for (int type : {1, 2}) {
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        kx::KxBowlContext& ctx = contextOf(h);
        uint8_t* p = ctx.carLayer->rowData[30] + 3 * 40;
        p[0] = 10, p[1] = 20, p[2] = 30;
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        const uint8_t* m = ctx.mask->rowData[30] + 3 * 40;
        EXPECT_EQ(m[0] == 10 && m[1] == 20 && m[2] == 30, type == 1) << type;
        // Type 1 with maskType 4 keeps the mask as it stands.
        if (type == 1) {
            scene.view.maskType = MASK_NONE;
            ctx.mask->rowData[0][0] = 77;
            ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
            EXPECT_EQ(ctx.mask->rowData[0][0], 77);
            scene.view.maskType = MASK_BLEND_AUTO;
        }
        int length = -1;
        kxMultiviewGetMaskLen(h, &length, 3);
        EXPECT_EQ(length, 0);
        kxMultiviewGetMaskLen(h, &length, 1);
        EXPECT_EQ(length, 4 * 80 * 60);
        kxMultiviewGetMaskLen(h, &length, 0);
        EXPECT_EQ(length, 2 * 80 * 60);
        EXPECT_EQ(kxMultiviewGetMaskLen(h, nullptr, 2), 0);
        kxMultiviewRelease(&h);
    }
}

TEST(BowlMask, DeviceMaskAndFiles)
{
    BowlScene scene(sharedRig());
    scene.view.width = 30;
    scene.view.height = 20;
    scene.cameras[4].mu = scene.cameras[4].mv = 16.0f;
    KxHandle* h = kxMultiviewCreate(1);
    ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
    const KxImage* mask = contextOf(h).mask;
    std::vector<uint8_t> picture;
    for (int i = 0; i < 20; ++i)
        picture.insert(picture.end(), mask->rowData[i], mask->rowData[i] + mask->stride);
    for (int format : {0, 1, 2}) {
        int length = 0;
        kxMultiviewGetMaskLen(h, &length, format);
        std::vector<uint8_t> expected(length), got(length + 4, 0xEE);
        int written = 0;
        if (format == 0)
            kxMakeBinMaskRGB16(30, 20, picture.data(), expected.data(), &written);
        else if (format == 1)
            kxMakeBinMaskRGB32(30, 20, picture.data(), expected.data(), &written);
        else
            kxMakeBinMaskYCbCr(30, 20, picture.data(), expected.data(), &written);
        EXPECT_EQ(kxMultiviewGetMask(h, got.data(), length - 1, format), 0);
        EXPECT_EQ(got[0], 0xEE) << format;  // too short: nothing
        EXPECT_EQ(kxMultiviewGetMask(h, got.data(), length, format), 0);
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), length), 0) << format;
        EXPECT_EQ(got[length], 0xEE) << format;
    }
    std::vector<uint8_t> untouched(4 * 30 * 20, 0xEE);
    EXPECT_EQ(kxMultiviewGetMask(h, untouched.data(), 4 * 30 * 20, 3), 0);
    EXPECT_EQ(untouched[0], 0xEE);

    kxtest::ScratchFolder folder;
    const std::string bmp = (folder / "mask.bmp").string(), text = (folder / "front.txt").string();
    EXPECT_EQ(kxMultiviewSaveImage(h, bmp.c_str()), 0);
    EXPECT_EQ(kxMultiviewSaveImage(h, nullptr), 0);
    std::ifstream in(bmp, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(file.size(), 54u + static_cast<size_t>(mask->stride) * 20);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(kxMultiviewSaveLUT(h, text.c_str(), 0), 0);
    EXPECT_EQ(kxMultiviewSaveLUT(h, (folder / "none.txt").string().c_str(), 7), 0);
    std::ifstream lut(text, std::ios::binary);
    const std::string lines((std::istreambuf_iterator<char>(lut)), {});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 30 * 20);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"front.txt", "mask.bmp"}));
    kxMultiviewRelease(&h);
}

// A file that could not be written is reported, for both bowl types, and
// what stood at the target stays.
TEST(BowlMask, FilesThatCannotBeWrittenAreReported)
{
    BowlScene scene(sharedRig());
    scene.view.width = 30;
    scene.view.height = 20;
    scene.cameras[4].mu = scene.cameras[4].mv = 16.0f;
    for (int type : {1, 2}) {
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0) << type;
        kxtest::ScratchFolder folder;
        for (const kxtest::UnwritableTarget& target : kxtest::unwritableTargets(folder.path())) {
            const auto before = kxtest::ScratchFolder::namesIn(target.path.parent_path());
            EXPECT_EQ(kxtest::writeTo(target, [&](const char* path) { return kxMultiviewSaveLUT(h, path, 0); }), -1)
                << type << " " << target.what;
            EXPECT_EQ(kxtest::writeTo(target, [&](const char* path) { return kxMultiviewSaveImage(h, path); }), -1)
                << type << " " << target.what;
            EXPECT_EQ(kxtest::ScratchFolder::namesIn(target.path.parent_path()), before) << type << " " << target.what;
            EXPECT_TRUE(kxtest::standsAsBefore(target)) << type << " " << target.what;
            if (target.diskFull) {
                std::ifstream in(target.path, std::ios::binary);
                const std::string held((std::istreambuf_iterator<char>(in)), {});
                EXPECT_EQ(held, kxtest::kOlderFile) << type;
            }
        }
        kxMultiviewRelease(&h);
    }
}

// ---------------------------------------------------------------------------
// Frame and pictures.

TEST(BowlFrame, ComposeTintAndMissingPictures)
{
    BowlScene scene(sharedRig());
    scene.view.width = 40;
    scene.view.height = 30;
    scene.cameras[4].mu = scene.cameras[4].mv = 21.0f;
    const int stride = (3 * 40 + 3) & ~3;
    for (int type : {1, 2}) {
        scene.view.flags = VIEW_FLAG_BLEND_TINT;
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        kx::KxBowlContext& ctx = contextOf(h);
        // A mask of pure front, with the front picture's pixels (0, 0, 200).
        std::vector<uint8_t> mask(static_cast<size_t>(stride) * 30, 0);
        EXPECT_EQ(kxMultiviewSetImage(h, nullptr, 40, 30, mask.data(), 0xCC0020, 0, 0, 0, 0), 0);
        const int camBytes = 1280 * 720 * 3;
        std::vector<uint8_t> red(camBytes);
        for (int i = 0; i < camBytes; i += 3)
            red[i] = 0, red[i + 1] = 0, red[i + 2] = 200;
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 40; ++j) {
                ctx.lut[kx::SLOT_FRONT][i][2 * j] = 100.0f;
                ctx.lut[kx::SLOT_FRONT][i][2 * j + 1] = 100.0f;
            }
        std::vector<uint8_t> out(static_cast<size_t>(stride) * 30, 9);
        // Only the front picture: the others are missing and nothing null is read.
        EXPECT_EQ(kxMultiviewApply(h, red.data(), nullptr, nullptr, nullptr, out.data()), 0);
        EXPECT_EQ(out[2], type == 1 ? 100 : 200) << type;
        EXPECT_EQ(out[0], 0);
        // Another size of mask changes nothing.
        std::vector<uint8_t> other(static_cast<size_t>(stride) * 31, 5);
        EXPECT_EQ(kxMultiviewSetImage(h, nullptr, 40, 31, other.data(), 0xCC0020, 0, 0, 0, 0), 0);
        EXPECT_EQ(ctx.mask->rowData[3][3], 0);
        kxMultiviewRelease(&h);
    }
}

TEST(BowlFrame, CarPicturePlacementByType)
{
    BowlScene scene(sharedRig());
    scene.view.width = 40;
    scene.view.height = 30;
    scene.cameras[4].mu = scene.cameras[4].mv = 21.0f;
    const int picStride = (3 * 10 + 3) & ~3;
    std::vector<uint8_t> picture(static_cast<size_t>(picStride) * 10, 0);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            uint8_t* p = &picture[static_cast<size_t>(i) * picStride + 3 * j];
            p[0] = 100, p[1] = 110, p[2] = 120;
        }
    uint8_t* key = &picture[static_cast<size_t>(9) * picStride + 3 * 9];
    key[0] = 0, key[1] = 255, key[2] = 50;
    auto changed = [](const KxImage* layer) {
        std::vector<std::pair<int, int>> at;
        for (int i = 0; i < layer->height; ++i)
            for (int j = 0; j < layer->width; ++j)
                if (layer->rowData[i][3 * j] != 0)
                    at.push_back({i, j});
        return at;
    };
    for (int type : {1, 2}) {
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        kx::KxBowlContext& ctx = contextOf(h);
        EXPECT_EQ(kxMultiviewSetImage(h, nullptr, 10, 10, picture.data(), 0, 0, 0, 10, 10), 0);
        const auto at = changed(ctx.carLayer);
        if (type == 1) {
            ASSERT_EQ(at.size(), 36u);  // rows and columns 2..7
            EXPECT_EQ(at.front(), (std::pair<int, int>{2, 2}));
            EXPECT_EQ(at.back(), (std::pair<int, int>{7, 7}));
        } else {
            ASSERT_EQ(at.size(), 100u);
            EXPECT_EQ(at.back(), (std::pair<int, int>{9, 9}));
            // Bytes 0 and 255 would read as camera codes: kept within 1..254.
            const uint8_t* q = ctx.carLayer->rowData[9] + 27;
            EXPECT_EQ(q[0], 1);
            EXPECT_EQ(q[1], 254);
            EXPECT_EQ(q[2], 50);
        }
        EXPECT_EQ(ctx.mask->rowData[4][12], 100);  // laid over the mask
        // Mode 5: type 1 clears its layer, type 2 places the picture again,
        // here half outside the layer.
        EXPECT_EQ(kxMultiviewSetImage(h, nullptr, 10, 10, picture.data(), 5, 35, -3, 10, 10), 0);
        const auto again = changed(ctx.carLayer);
        EXPECT_EQ(again.size(), type == 1 ? 0u : 35u) << type;
        kxMultiviewRelease(&h);
    }
}

/* A picture of w x h with rows padded to 4 bytes, pixel (row, column) from
 * `colour`. */
template <class Colour>
std::vector<uint8_t> paddedPicture(int w, int h, Colour colour)
{
    const int stride = (3 * w + 3) & ~3;
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * h, 0);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const std::array<uint8_t, 3> c = colour(i, j);
            std::memcpy(&picture[static_cast<size_t>(i) * stride + 3 * j], c.data(), 3);
        }
    return picture;
}

/* The car layer as SetImage placed it when it resized the whole picture to
 * the rectangle first: the core's resize, then the type's rule for each
 * layer pixel (i, j) from the resized pixel (i - y, j - x). */
std::vector<uint8_t> placedFromWholeResize(int type, int layerW, int layerH, const std::vector<uint8_t>& picture,
                                           int pw, int ph, int x, int y, int w, int h)
{
    KxImage* src = kxCreateImage(3, pw, ph);
    for (int i = 0; i < ph; ++i)
        std::memcpy(src->rowData[i], &picture[static_cast<size_t>(i) * src->stride], src->stride);
    KxImage* resized = kxCreateImage(3, w, h);
    kxResizeKxImage(src, resized, VIEW_FLAG_BILINEAR);
    std::vector<uint8_t> layer(static_cast<size_t>(3 * layerW) * layerH, 0);
    const int border = type == 1 ? 2 : 0;
    for (int i = std::max(y, 0) + border; i < std::min(layerH, y + h) - border; ++i)
        for (int j = std::max(x, 0) + border; j < std::min(layerW, x + w) - border; ++j) {
            const uint8_t* p = resized->rowData[i - y] + 3 * (j - x);
            uint8_t* q = &layer[static_cast<size_t>(3 * layerW) * i + 3 * j];
            const bool keyed = std::any_of(p, p + 3, [](uint8_t b) { return b == 0 || b == 255; });
            if (type == 1 && keyed)
                continue;
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<uint8_t>(std::min(254, std::max(1, int(p[c]))));
        }
    kxReleaseImage(&resized);
    kxReleaseImage(&src);
    return layer;
}

std::vector<uint8_t> layerBytes(const KxImage* layer)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < layer->height; ++i)
        bytes.insert(bytes.end(), layer->rowData[i], layer->rowData[i] + 3 * layer->width);
    return bytes;
}

// Only the part of the rectangle over the view is scaled; what is placed is
// byte for byte what resizing the whole picture gave: rectangles inside,
// across every edge, wholly outside, enlarged, shrunk and at the picture's
// own size (a plain copy).
TEST(BowlFrame, CarPictureScaledOnlyWhereSeenAsTheWholeResize)
{
    BowlScene scene(sharedRig());
    scene.view.width = 40;
    scene.view.height = 30;
    scene.cameras[4].mu = scene.cameras[4].mv = 21.0f;
    const int pw = 13, ph = 9;
    const std::vector<uint8_t> picture = paddedPicture(pw, ph, [](int i, int j) {
        // A gradient with a pixel of each transparent key byte.
        if (i == 4 && j == 6)
            return std::array<uint8_t, 3>{0, 90, 90};
        if (i == 2 && j == 9)
            return std::array<uint8_t, 3>{90, 255, 90};
        return std::array<uint8_t, 3>{uint8_t(20 + 17 * j), uint8_t(30 + 19 * i), uint8_t((7 * j + 11 * i) % 256)};
    });
    struct Rect {
        int x, y, w, h;
    } rects[] = {
        {5, 4, 23, 17},   {3, 2, 6, 5},     {-7, -5, 30, 25}, {25, 20, 40, 33}, {-13, 7, 80, 9},
        {-50, -50, 20, 20}, {45, 3, 10, 10}, {0, 0, 13, 9},   {30, 25, 13, 9},  {-3, -4, 13, 9},
        {17, 11, 1, 1},   {2, 1, 40, 2},    {-300, -200, 900, 700}, {-1000, 5, 3000, 20},
    };
    for (int type : {1, 2}) {
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        for (const Rect& r : rects) {
            EXPECT_EQ(kxMultiviewSetImage(h, nullptr, pw, ph, picture.data(), 0, r.x, r.y, r.w, r.h), 0);
            EXPECT_EQ(layerBytes(contextOf(h).carLayer),
                      placedFromWholeResize(type, 40, 30, picture, pw, ph, r.x, r.y, r.w, r.h))
                << "type " << type << " rectangle " << r.x << "," << r.y << " " << r.w << " x " << r.h;
        }
        kxMultiviewRelease(&h);
    }
}

// A rectangle many times the view's size, partly over it, places its visible
// part at once. The picture's pixel (r, c) is (10 + 20c, 10 + 20r, 128).
// 40000 x 40000 from (-1000, -1000): layer pixel (i, j) shows resized pixel
// (i + 1000, j + 1000), source column 4 + (j + 1000 - 20000) / 5000 =
// 0.2 + j / 5000, which interpolates to 14 for every j of the view (rows
// likewise). 1 x 500000000 at column 40: source column 0 and, in the
// view's rows, source row 4 + (i + 1000 - 2.5e8) / 6.25e7, that is 0 once
// rounded to 1/1024: (10, 10, 128).
TEST(BowlFrame, HugeCarRectanglePlacesItsVisiblePartQuickly)
{
    BowlScene scene(sharedRig());
    scene.view.width = 80;
    scene.view.height = 60;
    scene.cameras[4].mu = scene.cameras[4].mv = 42.0f;
    const std::vector<uint8_t> picture = paddedPicture(8, 8, [](int i, int j) {
        return std::array<uint8_t, 3>{uint8_t(10 + 20 * j), uint8_t(10 + 20 * i), 128};
    });
    struct Case {
        int x, y, w, h;
        int type;
        bool (*placed)(int i, int j);  // where the layer holds a pixel
        std::array<uint8_t, 3> colour;
    } cases[] = {
        {-1000, -1000, 40000, 40000, 1, [](int i, int j) { return i >= 2 && i < 58 && j >= 2 && j < 78; }, {14, 14, 128}},
        {-1000, -1000, 40000, 40000, 2, [](int, int) { return true; }, {14, 14, 128}},
        {40, -1000, 1, 500000000, 1, [](int, int) { return false; }, {0, 0, 0}},  // narrower than the border
        {40, -1000, 1, 500000000, 2, [](int, int j) { return j == 40; }, {10, 10, 128}},
    };
    for (const Case& c : cases) {
        KxHandle* h = kxMultiviewCreate(c.type);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(kxMultiviewSetImage(h, nullptr, 8, 8, picture.data(), 0, c.x, c.y, c.w, c.h), 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 1.0) << c.w << " x " << c.h << " type " << c.type;
        const KxImage* layer = contextOf(h).carLayer;
        int wrong = 0;
        for (int i = 0; i < 60; ++i)
            for (int j = 0; j < 80; ++j) {
                const uint8_t* p = layer->rowData[i] + 3 * j;
                const std::array<uint8_t, 3> expected = c.placed(i, j) ? c.colour : std::array<uint8_t, 3>{0, 0, 0};
                if (std::array<uint8_t, 3>{p[0], p[1], p[2]} != expected && wrong++ < 3)
                    ADD_FAILURE() << c.w << " x " << c.h << " type " << c.type << " at " << i << "," << j << ": "
                                  << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
            }
        EXPECT_EQ(wrong, 0) << c.w << " x " << c.h << " type " << c.type;
        kxMultiviewRelease(&h);
    }
}

}  // namespace
