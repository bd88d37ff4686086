// The view and camera picture sizes every view family's Init takes: each
// side 1 to KX_VIEW_MAX_SIDE (2048). A refused record is answered at once,
// before anything is allocated, and the object stays as it was: a multi view
// keeps its tables, mask and frame (and the record its camera set); a single
// view keeps its table and last frame, not ready until the next good Init.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kxview.h"
#include "reference_camera.h"
#include "top_view_measure.h"

namespace {

struct SizeCase {
    int w, h;
    const char* what;
};

const SizeCase kRefused[] = {
    {2049, 2048, "first width refused"},
    {2048, 2049, "first height refused"},
    {2049, 1, "first width refused, one row"},
    {1, 2049, "first height refused, one column"},
    {4000, 4000, "16 million pixels"},
    {4194304, 1, "one row of 2048 x 2048 pixels"},
    {1, 4194304, "one column of 2048 x 2048 pixels"},
    {0, 1, "width 0"},
    {1, 0, "height 0"},
    {0, 100000000, "width 0, 10^8 rows"},
    {0, INT_MAX, "width 0, INT_MAX rows"},
    {INT_MAX, 0, "INT_MAX wide, no rows"},
    {-1, 480, "negative width"},
    {640, INT_MIN, "INT_MIN height"},
    {1, INT_MAX, "INT_MAX rows"},
    {46341, 46341, "pixels past 2^31"},
    {65536, 65536, "pixels 2^32"},
    {INT_MAX, 1431655766, "bytes past 2^63"},
    {INT_MAX, INT_MAX, "INT_MAX by INT_MAX"},
};

// The largest accepted sizes: the corner, and each side at its end.
const SizeCase kLargest[] = {
    {2048, 2048, "largest"},
    {2048, 1, "widest row"},
    {1, 2048, "tallest column"},
};

// Camera pictures: camera record 0's size for the multi views, the view's
// camera for the single view.
const SizeCase kCamerasRefused[] = {
    {2049, 720, "first width refused"},
    {1280, 2049, "first height refused"},
    {0, 720, "width 0"},
    {1280, 0, "height 0"},
    {0, 100000000, "width 0, 10^8 rows"},
    {1, 536870911, "one column of 2^31 - 4 bytes"},
    {1, INT_MAX, "INT_MAX rows"},
    {INT_MAX, 1, "INT_MAX columns"},
    {-1280, 720, "negative width"},
    {INT_MAX, INT_MAX, "INT_MAX by INT_MAX"},
};

std::string label(const SizeCase& c)
{
    return std::to_string(c.w) + " x " + std::to_string(c.h) + " (" + c.what + ")";
}

size_t pictureBytes(int width, int height)
{
    return size_t((3 * width + 3) & ~3) * size_t(height);
}

int lutLength(KxHandle* h, bool single)
{
    int32_t length = -1;
    if (single)
        kxSingleviewGetLUTLen(h, &length);
    else
        kxMultiviewGetLUTLen(h, &length);
    return length;
}

std::vector<uint8_t> deviceTable(KxHandle* h, bool single)
{
    std::vector<uint8_t> table(size_t(lutLength(h, single)), 0xA5);
    if (single)
        kxSingleviewGetLUT(h, table.data(), int32_t(table.size()));
    else
        kxMultiviewGetLUT(h, table.data(), int32_t(table.size()), CAMERA_FRONT);
    return table;
}

/* Camera pictures at the rig cameras' size, each of its own colour. */
struct CameraPictures {
    std::vector<uint8_t> p[4];
    CameraPictures()
    {
        for (int c = 0; c < 4; ++c)
            p[c].assign(pictureBytes(1280, 720), uint8_t(40 + 50 * c));
    }
};

/* Four rig cameras and a virtual camera behind and above the car. */
struct MultiScene {
    KxCameraSet cameras;
    KxMultiviewParam view;
    explicit MultiScene(int type)
    {
        kxtest::rigCameraSet(cameras);
        view = kxtest::rigTopviewRecord(cameras);
        view.scale = 100.0f;
        if (type == 0)
            return;
        KxCameraParam& v = cameras[CAMERA_VIRTUAL];
        v = kxtest::realisticCamera();
        v.camIndex = CAMERA_VIRTUAL;
        v.f = 1.0f;
        v.mu = v.mv = 420.0f;
        v.CamTransY = 5200.0f;
        v.CamHeight = -4800.0f;
        v.TiltAngle = 38.0f;
        view.bowl[0] = 2000.0f;
        view.bowl[1] = 3000.0f;
        view.bowl[2] = 2500.0f;
        view.bowl[3] = 5000.0f;
    }
    void size(int w, int h)
    {
        view.width = w;
        view.height = h;
        view.carCenterX = float(w / 2);
        view.carCenterY = float(h / 2);
    }
};

std::vector<uint8_t> renderMulti(KxHandle* h, const CameraPictures& pictures, int w, int height)
{
    std::vector<uint8_t> out(pictureBytes(w, height), 0xEE);
    kxMultiviewApply(h, pictures.p[0].data(), pictures.p[1].data(), pictures.p[2].data(), pictures.p[3].data(),
                     out.data());
    return out;
}

TEST(ViewSizes, TheLimitIsTwoThousandFortyEightASide)
{
    EXPECT_EQ(KX_VIEW_MAX_SIDE, 2048);
}

TEST(ViewSizes, MultiViewsTakeTheLargestAcceptedSizes)
{
    for (int type : {0, 1, 2}) {
        for (const SizeCase& c : kLargest) {
            MultiScene scene(type);
            scene.size(c.w, c.h);
            KxHandle* h = kxMultiviewCreate(type);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(kxMultiviewInit(h, &scene.view), 0);
            EXPECT_EQ(lutLength(h, false), 4 * c.w * c.h) << "type " << type << ", " << label(c);
            kxMultiviewRelease(&h);
        }
        MultiScene scene(type);
        scene.size(64, 48);
        scene.cameras[0].ssize_width = scene.cameras[0].ssize_height = 2048;
        KxHandle* h = kxMultiviewCreate(type);
        EXPECT_EQ(kxMultiviewInit(h, &scene.view), 0);
        EXPECT_EQ(lutLength(h, false), 4 * 64 * 48) << "type " << type << ", camera 2048 x 2048";
        kxMultiviewRelease(&h);
    }
}

TEST(ViewSizes, MultiViewsRefuseLargerRecordsAndStayAsTheyWere)
{
    const CameraPictures pictures;
    for (int type : {0, 1, 2}) {
        MultiScene scene(type);
        scene.size(64, 48);
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        ASSERT_EQ(lutLength(h, false), 4 * 64 * 48);
        const std::vector<uint8_t> table = deviceTable(h, false);
        const std::vector<uint8_t> frame = renderMulti(h, pictures, 64, 48);
        const auto refuse = [&](const std::string& what) {
            KxCameraSet before;
            std::memcpy(before, scene.cameras, sizeof(before));
            EXPECT_EQ(kxMultiviewInit(h, &scene.view), 0) << "type " << type << ", " << what;
            EXPECT_EQ(std::memcmp(before, scene.cameras, sizeof(before)), 0) << "type " << type << ", " << what;
            EXPECT_EQ(lutLength(h, false), 4 * 64 * 48) << "type " << type << ", " << what;
            EXPECT_EQ(deviceTable(h, false), table) << "type " << type << ", " << what;
            EXPECT_EQ(renderMulti(h, pictures, 64, 48), frame) << "type " << type << ", " << what;
        };
        for (const SizeCase& c : kRefused) {
            scene.size(c.w, c.h);
            refuse("view " + label(c));
        }
        scene.size(64, 48);
        for (const SizeCase& c : kCamerasRefused) {
            scene.cameras[0].ssize_width = c.w;
            scene.cameras[0].ssize_height = c.h;
            refuse("camera " + label(c));
        }
        kxMultiviewRelease(&h);
    }
}

// AdjustCameraPose rebuilds the top view's tables from the camera records
// as they stand; a camera picture size Init would refuse keeps the tables
// (the ground points still move). Before, a height of INT_MAX asked for
// 8 GB of row masks here.
TEST(ViewSizes, TopViewPoseAdjustmentKeepsItsTablesForCameraSizesInitRefuses)
{
    MultiScene scene(0);
    scene.size(64, 48);
    KxHandle* h = kxMultiviewCreate(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
    const std::vector<uint8_t> table = deviceTable(h, false);
    KxCameraParam& left = scene.cameras[CAMERA_LEFT];
    left.pointCount = 1;
    left.imagePoints[0][0] = 640.0f;
    left.imagePoints[0][1] = 600.0f;
    const float none[6] = {};
    for (const SizeCase& c : kCamerasRefused) {
        scene.cameras[0].ssize_width = c.w;
        scene.cameras[0].ssize_height = c.h;
        left.worldPoints[0][0] = left.worldPoints[0][1] = 12345.0f;
        EXPECT_EQ(kxMultiviewAdjustCameraPose(h, &scene.view, none, CAMERA_LEFT), 0) << label(c);
        EXPECT_NE(left.worldPoints[0][0], 12345.0f) << label(c);
        EXPECT_EQ(deviceTable(h, false), table) << label(c);
    }
    kxMultiviewRelease(&h);
}

struct SingleScene {
    KxCameraParam camera = kxtest::equidistantCamera();
    KxSingleviewParam view{};
    std::vector<uint8_t> picture;
    SingleScene() : picture(pictureBytes(64, 48))
    {
        camera.ssize_width = 64;
        camera.ssize_height = 48;
        camera.cx = 32.0f;
        camera.cy = 24.0f;
        camera.CamHeight = -1000.0f;
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = uint8_t(i * 7);
        view.scaleX = view.scaleY = 1.0f;
        view.camera = &camera;
    }
    void size(int w, int h)
    {
        view.width = w;
        view.height = h;
        view.centerX = float(w / 2);
        view.centerY = float(h / 2);
    }
};

TEST(ViewSizes, SingleViewTakesTheLargestAcceptedSizes)
{
    for (const SizeCase& c : kLargest) {
        SingleScene scene;
        scene.size(c.w, c.h);
        KxHandle* h = kxSingleviewCreate(0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(kxSingleviewInit(h, &scene.view), 0);
        EXPECT_EQ(lutLength(h, true), 4 * c.w * c.h) << label(c);
        kxSingleviewRelease(&h);
    }
    SingleScene scene;
    scene.size(64, 48);
    scene.camera.ssize_width = scene.camera.ssize_height = 2048;
    KxHandle* h = kxSingleviewCreate(0);
    EXPECT_EQ(kxSingleviewInit(h, &scene.view), 0);
    EXPECT_EQ(lutLength(h, true), 4 * 64 * 48) << "camera 2048 x 2048";
    kxSingleviewRelease(&h);
}

// The refused record is forgotten (the object is not ready, as after an
// Init without a record), while its table and last frame stay; the next
// good Init renders again.
TEST(ViewSizes, SingleViewRefusesLargerRecordsAndKeepsItsTableAndFrame)
{
    SingleScene scene;
    scene.size(40, 30);
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0);
    const std::vector<uint8_t> table = deviceTable(h, true);
    ASSERT_EQ(table.size(), size_t(4 * 40 * 30));
    std::vector<uint8_t> frame(pictureBytes(40, 30), 0xEE);
    kxSingleviewApply(h, scene.picture.data(), frame.data());
    const std::vector<uint8_t> other(scene.picture.size(), 0x33);
    const auto refuse = [&](const std::string& what) {
        EXPECT_EQ(kxSingleviewInit(h, &scene.view), 0) << what;
        EXPECT_EQ(deviceTable(h, true), table) << what;
        std::vector<uint8_t> out(frame.size(), 0xEE);
        EXPECT_EQ(kxSingleviewApply(h, other.data(), out.data()), 0) << what;
        EXPECT_EQ(out, frame) << what;
    };
    for (const SizeCase& c : kRefused) {
        scene.size(c.w, c.h);
        refuse("view " + label(c));
    }
    scene.size(40, 30);
    for (const SizeCase& c : kCamerasRefused) {
        scene.camera.ssize_width = c.w;
        scene.camera.ssize_height = c.h;
        refuse("camera " + label(c));
    }
    scene.camera.ssize_width = 64;
    scene.camera.ssize_height = 48;
    ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0);
    std::vector<uint8_t> out(frame.size(), 0xEE);
    kxSingleviewApply(h, other.data(), out.data());
    EXPECT_NE(out, frame);
    kxSingleviewRelease(&h);
}

// An overlay picture of one column is mostly row table: one whose rows and
// row table pass the 2-D array bound is refused before a byte of it is read
// (the caller's buffer here holds 16 rows), answering 0 as for any picture
// the view cannot take. Before, it was made one allocation per row.
TEST(ViewSizes, SingleViewPicturesOfOneColumnAreBoundedByTheirRowTable)
{
    const std::vector<uint8_t> rows(64, 0x40);
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    for (const int height : {178956971, 268435455}) {
        EXPECT_EQ(kxSingleviewSetImage(h, 1, height, rows.data(), 0), 0) << height;
        EXPECT_EQ(kxSingleviewSetOverlay(h, 1, height, rows.data()), 0) << height;
    }
    EXPECT_EQ(kxSingleviewSetImage(h, 1, 16, rows.data(), 0), 0);
    kxSingleviewRelease(&h);
}

}  // namespace
