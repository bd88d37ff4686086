// The view and camera picture sizes every view family's Init takes, and
// what an object that Init did not build answers. Init takes each side of 1
// to KX_VIEW_MAX_SIDE (2048) pixels; any other size is refused at once with
// KX_ERR_ALLOC, before anything is allocated. A refused Init, like an object
// that was never initialised, leaves the object not ready: Apply and every
// reader of its tables or mask answer -1 and write nothing, so that a caller
// who sizes its buffers from a record the object never took gets no bytes
// of an older view; the next Init that succeeds makes it ready again. The
// camera picture size is the one Init took, for Apply and for a pose
// adjustment alike.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kxview.h"
#include "reference_camera.h"
#include "scratch_folder.h"
#include "top_view_measure.h"
#include "view_objects_test_util.h"

namespace {

using namespace kxtest;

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
    {0, 480, "width 0"},
    {720, 0, "height 0"},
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
    {1, 1, "one pixel"},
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
            EXPECT_EQ(multiLutLength(h), 4 * c.w * c.h) << "type " << type << ", " << label(c);
            kxMultiviewRelease(&h);
        }
        for (const SizeCase& c : kLargest) {
            MultiScene scene(type);
            scene.size(64, 48);
            scene.cameraSize(c.w, c.h);
            KxHandle* h = kxMultiviewCreate(type);
            EXPECT_EQ(kxMultiviewInit(h, &scene.view), 0);
            EXPECT_EQ(multiLutLength(h), 4 * 64 * 48) << "type " << type << ", camera " << label(c);
            const CameraPictures pictures(c.w, c.h);
            renderMulti(h, pictures, 64, 48);
            kxMultiviewRelease(&h);
        }
    }
}

TEST(ViewSizes, MultiViewsAreNotReadyBeforeTheirFirstInit)
{
    for (int type : {0, 1, 2}) {
        MultiScene scene(type);
        scene.size(64, 48);
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_NE(h, nullptr);
        expectMultiNotReady(h, scene.view, "type " + std::to_string(type) + " before Init");
        EXPECT_EQ(kxMultiviewInit(h, &scene.view), 0);
        EXPECT_EQ(multiLutLength(h), 4 * 64 * 48);
        kxMultiviewRelease(&h);
    }
}

// Each refused record leaves the object not ready, and the record and its
// camera set as they were; Init of the good record again renders the frame
// it rendered before.
TEST(ViewSizes, MultiViewsRefuseOtherSizesAndAreNotReadyUntilTheNextGoodInit)
{
    const CameraPictures pictures(1280, 720);
    for (int type : {0, 1, 2}) {
        MultiScene scene(type);
        scene.size(64, 48);
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        const std::vector<uint8_t> table = multiTable(h);
        const std::vector<uint8_t> frame = renderMulti(h, pictures, 64, 48);
        const auto refuse = [&](const std::string& what) {
            const std::string where = "type " + std::to_string(type) + ", " + what;
            KxCameraSet before;
            std::memcpy(before, scene.cameras, sizeof(before));
            EXPECT_EQ(kxMultiviewInit(h, &scene.view), KX_ERR_ALLOC) << where;
            EXPECT_EQ(std::memcmp(before, scene.cameras, sizeof(before)), 0) << where;
            expectMultiNotReady(h, scene.view, where);
        };
        const auto readyAgain = [&](const std::string& what) {
            const std::string where = "type " + std::to_string(type) + ", after " + what;
            ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0) << where;
            EXPECT_EQ(multiTable(h), table) << where;
            EXPECT_EQ(renderMulti(h, pictures, 64, 48), frame) << where;
        };
        for (const SizeCase& c : kRefused) {
            scene.size(c.w, c.h);
            refuse("view " + label(c));
            scene.size(64, 48);
            readyAgain("view " + label(c));
        }
        for (const SizeCase& c : kCamerasRefused) {
            scene.cameraSize(c.w, c.h);
            refuse("camera " + label(c));
            scene.cameraSize(1280, 720);
            readyAgain("camera " + label(c));
        }
        kxMultiviewRelease(&h);
    }
}

// One camera picture size per object, the one Init took: a pose adjustment
// over camera records of another size is refused (their tables would not
// fit the pictures Apply reads), leaves the ground points and tables as they
// were, and Apply still reads pictures of Init's size. Init with the new
// size takes it for both.
TEST(ViewSizes, PoseAdjustmentRefusesCameraRecordsOfAnotherSizeThanInitTook)
{
    const SizeCase kOtherSizes[] = {
        {640, 360, "half the size"},
        {1280, 721, "one row more"},
        {1281, 720, "one column more"},
        {1, 1, "one pixel"},
        {2048, 2048, "largest accepted"},
        {2049, 720, "first width refused"},
        {0, 720, "width 0"},
        {1, INT_MAX, "INT_MAX rows"},
    };
    const CameraPictures pictures(1280, 720);
    for (int type : {0, 1, 2}) {
        MultiScene scene(type);
        scene.size(64, 48);
        KxCameraParam& left = scene.cameras[CAMERA_LEFT];
        left.pointCount = 1;
        left.imagePoints[0][0] = 640.0f;
        left.imagePoints[0][1] = 600.0f;
        KxHandle* h = kxMultiviewCreate(type);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        const std::vector<uint8_t> table = multiTable(h);
        const std::vector<uint8_t> frame = renderMulti(h, pictures, 64, 48);
        const float none[6] = {};
        for (const SizeCase& c : kOtherSizes) {
            const std::string where = "type " + std::to_string(type) + ", cameras " + label(c);
            scene.cameraSize(c.w, c.h);
            left.worldPoints[0][0] = left.worldPoints[0][1] = 12345.0f;
            EXPECT_EQ(kxMultiviewAdjustCameraPose(h, &scene.view, none, CAMERA_LEFT), -1) << where;
            EXPECT_EQ(left.worldPoints[0][0], 12345.0f) << where;
            EXPECT_EQ(left.worldPoints[0][1], 12345.0f) << where;
            EXPECT_EQ(multiTable(h), table) << where;
            EXPECT_EQ(renderMulti(h, pictures, 64, 48), frame) << where;
        }
        // Only camera record 0's size counts, as at Init.
        scene.cameraSize(1280, 720);
        scene.cameras[CAMERA_REAR].ssize_width = 640;
        EXPECT_EQ(kxMultiviewAdjustCameraPose(h, &scene.view, none, CAMERA_LEFT), 0) << "type " << type;
        // Init takes the new size; pictures of that size are read from then on.
        scene.cameraSize(640, 360);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0) << "type " << type;
        EXPECT_EQ(kxMultiviewAdjustCameraPose(h, &scene.view, none, CAMERA_LEFT), 0) << "type " << type;
        const CameraPictures small(640, 360);
        Block out(pictureBytes(64, 48));
        std::vector<Block> exact;
        for (int c = 0; c < 4; ++c) {
            exact.emplace_back(pictureBytes(640, 360));
            std::memcpy(exact.back().data(), small.p[c].data(), small.p[c].size());
        }
        EXPECT_EQ(kxMultiviewApply(h, exact[0].data(), exact[1].data(), exact[2].data(), exact[3].data(), out.data()),
                  0)
            << "type " << type;
        kxMultiviewRelease(&h);
    }
}

TEST(ViewSizes, SingleViewTakesTheLargestAcceptedSizes)
{
    for (const SizeCase& c : kLargest) {
        SingleScene scene;
        scene.size(c.w, c.h);
        KxHandle* h = kxSingleviewCreate(0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(kxSingleviewInit(h, &scene.view), 0);
        EXPECT_EQ(singleLutLength(h), 4 * c.w * c.h) << label(c);
        kxSingleviewRelease(&h);
    }
    for (const SizeCase& c : kLargest) {
        SingleScene scene;
        scene.size(64, 48);
        scene.camera.ssize_width = c.w;
        scene.camera.ssize_height = c.h;
        KxHandle* h = kxSingleviewCreate(0);
        EXPECT_EQ(kxSingleviewInit(h, &scene.view), 0);
        EXPECT_EQ(singleLutLength(h), 4 * 64 * 48) << "camera " << label(c);
        const std::vector<uint8_t> picture(size_t(pictureBytes(c.w, c.h)), 9);
        std::vector<uint8_t> out(size_t(pictureBytes(64, 48)));
        EXPECT_EQ(kxSingleviewApply(h, picture.data(), out.data()), 0) << "camera " << label(c);
        kxSingleviewRelease(&h);
    }
}

// The overlay pictures may be given before the first Init: they are used
// from the next one and need no table.
TEST(ViewSizes, SingleViewIsNotReadyBeforeItsFirstInit)
{
    SingleScene scene;
    scene.size(720, 480);
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    expectSingleNotReady(h, scene.view, 0, 0, "before Init");
    EXPECT_EQ(kxSingleviewSetImage(h, 64, 48, scene.picture.data(), 0), 0);
    EXPECT_EQ(kxSingleviewSetOverlay(h, 64, 48, scene.picture.data()), 0);
    EXPECT_EQ(kxSingleviewInit(h, &scene.view), 0);
    EXPECT_EQ(singleLutLength(h), 4 * 720 * 480);
    kxSingleviewRelease(&h);
}

// A view of 720 x 480 whose record then asks for another size: the refused
// Init leaves the object not ready (before, it answered 0 and Apply wrote
// the old 720 x 480 frame into the caller's buffer for the new record). The
// good record again renders the frame it rendered before.
TEST(ViewSizes, SingleViewRefusesOtherSizesAndIsNotReadyUntilTheNextGoodInit)
{
    SingleScene scene;
    scene.size(720, 480);
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0);
    const std::vector<uint8_t> table = singleTable(h);
    ASSERT_EQ(table.size(), size_t(4 * 720 * 480));
    std::vector<uint8_t> frame(size_t(pictureBytes(720, 480)), 0xEE);
    ASSERT_EQ(kxSingleviewApply(h, scene.picture.data(), frame.data()), 0);
    const auto refuse = [&](const std::string& what) {
        EXPECT_EQ(kxSingleviewInit(h, &scene.view), KX_ERR_ALLOC) << what;
        expectSingleNotReady(h, scene.view, 720, 480, what);
    };
    const auto readyAgain = [&](const std::string& what) {
        ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0) << what;
        EXPECT_EQ(singleTable(h), table) << what;
        std::vector<uint8_t> out(frame.size(), 0x11);
        EXPECT_EQ(kxSingleviewApply(h, scene.picture.data(), out.data()), 0) << what;
        EXPECT_EQ(out, frame) << what;
    };
    for (const SizeCase& c : kRefused) {
        scene.size(c.w, c.h);
        refuse("view " + label(c));
        scene.size(720, 480);
        readyAgain("view " + label(c));
    }
    for (const SizeCase& c : kCamerasRefused) {
        scene.camera.ssize_width = c.w;
        scene.camera.ssize_height = c.h;
        refuse("camera " + label(c));
        scene.camera.ssize_width = 64;
        scene.camera.ssize_height = 48;
        readyAgain("camera " + label(c));
    }
    kxSingleviewRelease(&h);
}

// The single view keeps its record by pointer and reads its flags and
// overlay settings when it is called, but the sizes are those Init took:
// a record whose view or camera size changed without an Init renders,
// measures and codes its mask as before.
TEST(ViewSizes, SingleViewKeepsTheSizesInitTook)
{
    SingleScene scene;
    scene.size(40, 30);
    scene.view.flags = VIEW_FLAG_SPLIT | VIEW_FLAG_SPLIT_CENTER | VIEW_FLAG_OVERLAY;
    scene.view.splitGap = 6.0f;
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> ground(size_t(pictureBytes(32, 32)), 0);
    for (size_t i = 0; i < ground.size(); i += 5)
        ground[i] = 200;
    ASSERT_EQ(kxSingleviewSetImage(h, 32, 32, ground.data(), 0), 0);
    ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0);
    std::vector<uint8_t> frame(size_t(pictureBytes(40, 30)), 0xEE);
    ASSERT_EQ(kxSingleviewApply(h, scene.picture.data(), frame.data()), 0);
    float fov[2] = {};
    ASSERT_EQ(kxSingleviewGetFOV(h, &fov[0], &fov[1]), 0);
    int32_t maskLength = 0;
    ASSERT_EQ(kxSingleviewGetMaskLen(h, &maskLength, 800), 0);
    ASSERT_GT(maskLength, 0);

    const SizeCase kChanges[] = {{80, 60, "twice the view"}, {20, 15, "half the view"}, {1, 1, "one pixel"}};
    for (const SizeCase& c : kChanges) {
        scene.view.width = c.w;
        scene.view.height = c.h;
        scene.camera.ssize_width = c.w;
        scene.camera.ssize_height = c.h;
        std::vector<uint8_t> out(frame.size(), 0x11);
        EXPECT_EQ(kxSingleviewApply(h, scene.picture.data(), out.data()), 0) << label(c);
        EXPECT_EQ(out, frame) << label(c);
        float again[2] = {};
        EXPECT_EQ(kxSingleviewGetFOV(h, &again[0], &again[1]), 0) << label(c);
        EXPECT_EQ(again[0], fov[0]) << label(c);
        EXPECT_EQ(again[1], fov[1]) << label(c);
        int32_t length = -1;
        EXPECT_EQ(kxSingleviewGetMaskLen(h, &length, 800), 0) << label(c);
        EXPECT_EQ(length, maskLength) << label(c);
    }
    kxSingleviewRelease(&h);
}

// Why Init refused, by its answer: a missing record or camera set, a size
// it cannot hold, or values it cannot build from. Each leaves the object
// not ready.
TEST(ViewSizes, InitAnswersWhyItRefused)
{
    struct MultiCase {
        const char* what;
        int type;
        int code;
        void (*spoil)(MultiScene&);
    };
    const MultiCase multiCases[] = {
        {"no camera set", 0, KX_ERR_NULL, [](MultiScene& s) { s.view.cameras = nullptr; }},
        {"no camera set", 1, KX_ERR_NULL, [](MultiScene& s) { s.view.cameras = nullptr; }},
        {"no camera set", 2, KX_ERR_NULL, [](MultiScene& s) { s.view.cameras = nullptr; }},
        {"width 0", 0, KX_ERR_ALLOC, [](MultiScene& s) { s.view.width = 0; }},
        {"camera height 2049", 1, KX_ERR_ALLOC, [](MultiScene& s) { s.cameras[0].ssize_height = 2049; }},
        {"scale NaN", 0, KX_ERR_HANDLE, [](MultiScene& s) { s.view.scale = NAN; }},
        {"scale +infinity", 0, KX_ERR_HANDLE, [](MultiScene& s) { s.view.scale = INFINITY; }},
        {"scale 0.5", 0, KX_ERR_HANDLE, [](MultiScene& s) { s.view.scale = 0.5f; }},
        {"bowl[1] NaN", 1, KX_ERR_HANDLE, [](MultiScene& s) { s.view.bowl[1] = NAN; }},
        {"bowl[1] 0", 2, KX_ERR_HANDLE, [](MultiScene& s) { s.view.bowl[1] = 0.0f; }},
        {"virtual mu -infinity", 1, KX_ERR_HANDLE, [](MultiScene& s) { s.cameras[4].mu = -INFINITY; }},
        {"rear mv 0", 2, KX_ERR_HANDLE, [](MultiScene& s) { s.cameras[1].mv = 0.0f; }},
    };
    for (const MultiCase& c : multiCases) {
        const std::string where = "type " + std::to_string(c.type) + ", " + c.what;
        MultiScene scene(c.type);
        scene.size(64, 48);
        KxHandle* h = kxMultiviewCreate(c.type);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0) << where;
        MultiScene spoilt(c.type);
        spoilt.size(64, 48);
        c.spoil(spoilt);
        EXPECT_EQ(kxMultiviewInit(h, &spoilt.view), c.code) << where;
        expectMultiNotReady(h, scene.view, where);
        kxMultiviewRelease(&h);
    }
    for (int type : {0, 1, 2}) {
        KxHandle* h = kxMultiviewCreate(type);
        EXPECT_EQ(kxMultiviewInit(h, nullptr), KX_ERR_NULL) << "type " << type;
        kxMultiviewRelease(&h);
    }

    SingleScene scene;
    scene.size(40, 30);
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0);
    EXPECT_EQ(kxSingleviewInit(h, nullptr), KX_ERR_NULL);
    expectSingleNotReady(h, scene.view, 40, 30, "no record");
    ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0);
    KxSingleviewParam noCamera = scene.view;
    noCamera.camera = nullptr;
    EXPECT_EQ(kxSingleviewInit(h, &noCamera), KX_ERR_NULL);
    expectSingleNotReady(h, scene.view, 40, 30, "no camera");
    kxSingleviewRelease(&h);
}

// An overlay picture of one column is mostly row table: one whose rows and
// row table pass the 2-D array bound (at most a frame's pixels of rows) is
// refused before a byte of it is read
// (the caller's buffer here holds 16 rows), answering 0 as for any picture
// the view cannot take. Before, it was made one allocation per row.
TEST(ViewSizes, SingleViewPicturesOfOneColumnAreBoundedByTheirRowTable)
{
    const std::vector<uint8_t> rows(64, 0x40);
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    for (const int height : {921601, 10000000, 178956971, 268435455}) {
        EXPECT_EQ(kxSingleviewSetImage(h, 1, height, rows.data(), 0), 0) << height;
        EXPECT_EQ(kxSingleviewSetOverlay(h, 1, height, rows.data()), 0) << height;
    }
    EXPECT_EQ(kxSingleviewSetImage(h, 1, 16, rows.data(), 0), 0);
    kxSingleviewRelease(&h);
}

}  // namespace
