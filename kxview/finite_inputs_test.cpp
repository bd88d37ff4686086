// Init of every view family refuses a number it builds from that is not a
// finite number: the lens or pose of each camera the view reads, and the
// view record's own geometry. It answers -1 before anything changes (the
// record and its camera set stay as they were), the object is not ready
// (Apply and every reader answer -1 and write nothing), and the next Init
// of good values builds the very view it built before. A number the view
// does not read is no reason to refuse it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kxview.h"
#include "view_objects_test_util.h"

namespace {

using namespace kxtest;

const float kNaN = NAN;
const float kInf = INFINITY;

/* One value of a camera record, and what to put there. */
struct CameraPoison {
    const char* field;
    float value;
    void (*set)(KxCameraParam&, float);
};

const CameraPoison kCameraPoisons[] = {
    {"k[1]", kNaN, [](KxCameraParam& c, float v) { c.k[1] = v; }},
    {"mu", kInf, [](KxCameraParam& c, float v) { c.mu = v; }},
    {"cx", kNaN, [](KxCameraParam& c, float v) { c.cx = v; }},
    {"cy", -kInf, [](KxCameraParam& c, float v) { c.cy = v; }},
    {"f", kNaN, [](KxCameraParam& c, float v) { c.f = v; }},
    {"d[2]", kNaN, [](KxCameraParam& c, float v) { c.d[2] = v; }},
    {"TiltAngle", kNaN, [](KxCameraParam& c, float v) { c.TiltAngle = v; }},
    {"CamHeight", kInf, [](KxCameraParam& c, float v) { c.CamHeight = v; }},
    {"PanAngle", -kInf, [](KxCameraParam& c, float v) { c.PanAngle = v; }},
    {"worldOriginX", kNaN, [](KxCameraParam& c, float v) { c.worldOriginX = v; }},
};

/* The virtual camera of the bowl views (record 4) gives its pose and its
 * pinhole: sensor scales and principal point, which type 1 takes from the
 * car centre instead. Its lens polynomials are not read. */
struct VirtualPoison {
    CameraPoison poison;
    bool refusedByType1, refusedByType2;
};

const VirtualPoison kVirtualPoisons[] = {
    {{"TiltAngle", kNaN, [](KxCameraParam& c, float v) { c.TiltAngle = v; }}, true, true},
    {{"CamHeight", kInf, [](KxCameraParam& c, float v) { c.CamHeight = v; }}, true, true},
    {{"RotateAngle", kNaN, [](KxCameraParam& c, float v) { c.RotateAngle = v; }}, true, true},
    {{"worldOriginY", -kInf, [](KxCameraParam& c, float v) { c.worldOriginY = v; }}, true, true},
    {{"mv", kNaN, [](KxCameraParam& c, float v) { c.mv = v; }}, true, true},
    {{"cx", kNaN, [](KxCameraParam& c, float v) { c.cx = v; }}, false, true},
    {{"cy", kInf, [](KxCameraParam& c, float v) { c.cy = v; }}, false, true},
    {{"k[1]", kNaN, [](KxCameraParam& c, float v) { c.k[1] = v; }}, false, false},
};

/* One value of a top-view record, and which types refuse it. */
struct RecordPoison {
    const char* field;
    float value;
    void (*set)(KxMultiviewParam&, float);
    bool refusedByType[3];
};

const RecordPoison kRecordPoisons[] = {
    {"scale", kNaN, [](KxMultiviewParam& r, float v) { r.scale = v; }, {true, false, false}},
    {"frontFov", kNaN, [](KxMultiviewParam& r, float v) { r.frontFov = v; }, {true, true, true}},
    {"rearFov", kInf, [](KxMultiviewParam& r, float v) { r.rearFov = v; }, {true, true, true}},
    {"blendWidth", kNaN, [](KxMultiviewParam& r, float v) { r.blendWidth = v; }, {true, true, true}},
    {"carCenterX", kNaN, [](KxMultiviewParam& r, float v) { r.carCenterX = v; }, {true, true, false}},
    {"carCenterY", -kInf, [](KxMultiviewParam& r, float v) { r.carCenterY = v; }, {true, true, false}},
    {"bowl[0]", kNaN, [](KxMultiviewParam& r, float v) { r.bowl[0] = v; }, {false, true, true}},
    {"bowl[1]", kInf, [](KxMultiviewParam& r, float v) { r.bowl[1] = v; }, {false, true, true}},
    {"bowl[2]", kInf, [](KxMultiviewParam& r, float v) { r.bowl[2] = v; }, {false, true, true}},
    {"bowl[3]", kNaN, [](KxMultiviewParam& r, float v) { r.bowl[3] = v; }, {false, true, true}},
};

/* A multi view built from good values, its table and frame to compare
 * with after each poisoned Init. */
struct BuiltMulti {
    int type;
    MultiScene scene;
    KxHandle* h;
    CameraPictures pictures{1280, 720};
    std::vector<uint8_t> table, frame;
    explicit BuiltMulti(int t) : type(t), scene(t), h(kxMultiviewCreate(t))
    {
        scene.size(64, 48);
        EXPECT_EQ(kxMultiviewInit(h, &scene.view), 0);
        table = multiTable(h);
        frame = renderMulti(h, pictures, 64, 48);
    }
    ~BuiltMulti() { kxMultiviewRelease(&h); }
    BuiltMulti(const BuiltMulti&) = delete;
    BuiltMulti& operator=(const BuiltMulti&) = delete;

    /* Init of the scene as it stands now, poisoned: refused (-1, nothing
     * changed, not ready) or built like the good one. Then Init of the good
     * values builds the good view again. */
    void check(bool refused, const std::string& where, const std::function<void()>& undo)
    {
        SCOPED_TRACE(where);
        const KxMultiviewParam recordBefore = scene.view;
        KxCameraSet camerasBefore;
        std::memcpy(camerasBefore, scene.cameras, sizeof(camerasBefore));
        if (refused) {
            EXPECT_EQ(kxMultiviewInit(h, &scene.view), KX_ERR_HANDLE);
            EXPECT_EQ(std::memcmp(&recordBefore, &scene.view, sizeof(scene.view)), 0);
            EXPECT_EQ(std::memcmp(camerasBefore, scene.cameras, sizeof(camerasBefore)), 0);
            expectMultiNotReady(h, scene.view, where);
        } else {
            EXPECT_EQ(kxMultiviewInit(h, &scene.view), 0);
            EXPECT_EQ(multiTable(h), table);
            EXPECT_EQ(renderMulti(h, pictures, 64, 48), frame);
        }
        undo();
        ASSERT_EQ(kxMultiviewInit(h, &scene.view), 0);
        EXPECT_EQ(multiTable(h), table);
        EXPECT_EQ(renderMulti(h, pictures, 64, 48), frame);
    }
};

std::string typeName(int type)
{
    return "type " + std::to_string(type);
}

// Each camera a multi view reads, poisoned in each value of its lens and
// pose: cameras 0..3 for every type; camera record 4 is the bowl views'
// alone.
TEST(FiniteInputs, MultiViewsRefuseEachCameraTheyReadWithAValueThatIsNoNumber)
{
    for (int type : {0, 1, 2}) {
        BuiltMulti built(type);
        ASSERT_NE(built.h, nullptr);
        // Type 0 reads cameras 0..3 alone; the bowls read record 4 as the
        // table above says.
        const int lastCamera = type == 0 ? CAMERA_VIRTUAL : CAMERA_RIGHT;
        for (int camera = CAMERA_FRONT; camera <= lastCamera; ++camera) {
            for (const CameraPoison& p : kCameraPoisons) {
                KxCameraParam& record = built.scene.cameras[camera];
                const KxCameraParam saved = record;
                p.set(record, p.value);
                built.check(camera != CAMERA_VIRTUAL,
                            typeName(type) + ", camera " + std::to_string(camera) + " " + p.field + " = " +
                                std::to_string(p.value),
                            [&] { record = saved; });
            }
        }
        if (type == 0)
            continue;
        for (const VirtualPoison& v : kVirtualPoisons) {
            KxCameraParam& record = built.scene.cameras[CAMERA_VIRTUAL];
            const KxCameraParam saved = record;
            v.poison.set(record, v.poison.value);
            built.check(type == 1 ? v.refusedByType1 : v.refusedByType2,
                        typeName(type) + ", virtual camera " + v.poison.field + " = " +
                            std::to_string(v.poison.value),
                        [&] { record = saved; });
        }
    }
}

// The record's own numbers: the scale, seam angles and car centre of the
// top view; the bowl, seam angles and (type 1, as the virtual camera's
// principal point) car centre of the bowl views.
TEST(FiniteInputs, MultiViewsRefuseRecordValuesThatAreNoNumbers)
{
    for (int type : {0, 1, 2}) {
        BuiltMulti built(type);
        ASSERT_NE(built.h, nullptr);
        for (const RecordPoison& p : kRecordPoisons) {
            const KxMultiviewParam saved = built.scene.view;
            p.set(built.scene.view, p.value);
            built.check(p.refusedByType[type], typeName(type) + ", " + p.field + " = " + std::to_string(p.value),
                        [&] { built.scene.view = saved; });
        }
    }
}

/* One value of a single view's record or camera, and what to put there. */
struct SinglePoison {
    const char* field;
    float value;
    void (*set)(SingleScene&, float);
};

const SinglePoison kSinglePoisons[] = {
    {"camera k[1]", kNaN, [](SingleScene& s, float v) { s.camera.k[1] = v; }},
    {"camera mu", kInf, [](SingleScene& s, float v) { s.camera.mu = v; }},
    {"camera cx", kNaN, [](SingleScene& s, float v) { s.camera.cx = v; }},
    {"camera mv", -kInf, [](SingleScene& s, float v) { s.camera.mv = v; }},
    {"camera f", kNaN, [](SingleScene& s, float v) { s.camera.f = v; }},
    {"camera d[0]", kNaN, [](SingleScene& s, float v) { s.camera.d[0] = v; }},
    {"camera TiltAngle", kNaN, [](SingleScene& s, float v) { s.camera.TiltAngle = v; }},
    {"camera CamHeight", kInf, [](SingleScene& s, float v) { s.camera.CamHeight = v; }},
    {"camera worldOriginY", kNaN, [](SingleScene& s, float v) { s.camera.worldOriginY = v; }},
    {"projectionAngle", kInf, [](SingleScene& s, float v) { s.view.projectionAngle = v; }},
    {"perspectiveX", kNaN, [](SingleScene& s, float v) { s.view.perspectiveX = v; }},
    {"perspectiveY", -kInf, [](SingleScene& s, float v) { s.view.perspectiveY = v; }},
    {"offsetX", kNaN, [](SingleScene& s, float v) { s.view.offsetX = v; }},
    {"offsetY", kInf, [](SingleScene& s, float v) { s.view.offsetY = v; }},
    {"rotation", kNaN, [](SingleScene& s, float v) { s.view.rotation = v; }},
    {"scaleX", kNaN, [](SingleScene& s, float v) { s.view.scaleX = v; }},
    {"scaleY", kInf, [](SingleScene& s, float v) { s.view.scaleY = v; }},
    {"shearX", kNaN, [](SingleScene& s, float v) { s.view.shearX = v; }},
    {"shearY", -kInf, [](SingleScene& s, float v) { s.view.shearY = v; }},
    {"splitGap", kNaN, [](SingleScene& s, float v) { s.view.splitGap = v; }},
    {"centerX", kNaN, [](SingleScene& s, float v) { s.view.centerX = v; }},
    {"centerY", kInf, [](SingleScene& s, float v) { s.view.centerY = v; }},
};

TEST(FiniteInputs, SingleViewRefusesItsCameraAndGeometryWhenAValueIsNoNumber)
{
    SingleScene scene;
    scene.size(40, 30);
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0);
    const std::vector<uint8_t> table = singleTable(h);
    std::vector<uint8_t> frame(size_t(pictureBytes(40, 30)), 0xEE);
    ASSERT_EQ(kxSingleviewApply(h, scene.picture.data(), frame.data()), 0);
    for (const SinglePoison& p : kSinglePoisons) {
        const std::string where = std::string(p.field) + " = " + std::to_string(p.value);
        SCOPED_TRACE(where);
        const KxSingleviewParam viewBefore = scene.view;
        const KxCameraParam cameraBefore = scene.camera;
        p.set(scene, p.value);
        const KxSingleviewParam poisonedView = scene.view;
        const KxCameraParam poisonedCamera = scene.camera;
        EXPECT_EQ(kxSingleviewInit(h, &scene.view), KX_ERR_HANDLE);
        EXPECT_EQ(std::memcmp(&poisonedView, &scene.view, sizeof(scene.view)), 0);
        EXPECT_EQ(std::memcmp(&poisonedCamera, &scene.camera, sizeof(scene.camera)), 0);
        expectSingleNotReady(h, scene.view, 40, 30, where);
        scene.view = viewBefore;
        scene.camera = cameraBefore;
        ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0);
        EXPECT_EQ(singleTable(h), table);
        std::vector<uint8_t> out(frame.size(), 0x11);
        EXPECT_EQ(kxSingleviewApply(h, scene.picture.data(), out.data()), 0);
        EXPECT_EQ(out, frame);
    }
    kxSingleviewRelease(&h);
}

// The single view keeps its record by pointer and renders its overlay mask
// and the mask's picture from the record as it is now: a camera or geometry
// value that has become no number since Init gives no mask (-1, length 0)
// and no file; the good record gives the same mask again. Before, the mask
// of a picture computed from NaN was handed out.
TEST(FiniteInputs, SingleViewOverlayMaskRefusesARecordWhoseValuesAreNoLongerNumbers)
{
    SingleScene scene;
    scene.size(40, 30);
    scene.view.flags = VIEW_FLAG_OVERLAY;
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> ground(size_t(pictureBytes(32, 32)), 0);
    for (size_t i = 0; i < ground.size(); i += 5)
        ground[i] = 200;
    ASSERT_EQ(kxSingleviewSetImage(h, 32, 32, ground.data(), 0), 0);
    ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0);
    int32_t good = 0;
    ASSERT_EQ(kxSingleviewGetMaskLen(h, &good, 800), 0);
    ASSERT_GT(good, 0);
    for (const SinglePoison& p : kSinglePoisons) {
        const std::string where = std::string(p.field) + " = " + std::to_string(p.value);
        const KxSingleviewParam viewBefore = scene.view;
        const KxCameraParam cameraBefore = scene.camera;
        p.set(scene, p.value);
        int32_t length = 77;
        EXPECT_EQ(kxSingleviewGetMaskLen(h, &length, 800), -1) << where;
        EXPECT_EQ(length, 0) << where;
        Block mask(good);
        EXPECT_EQ(kxSingleviewGetMask(h, mask.data(), good), 0) << where;
        EXPECT_TRUE(mask.untouched()) << where;
        const ScratchFolder folder;
        EXPECT_EQ(kxSingleviewSaveImage(h, (folder / "overlay.bmp").c_str()), -1) << where;
        EXPECT_TRUE(folder.names().empty()) << where;
        scene.view = viewBefore;
        scene.camera = cameraBefore;
        EXPECT_EQ(kxSingleviewGetMaskLen(h, &length, 800), 0) << where;
        EXPECT_EQ(length, good) << where;
    }
    kxSingleviewRelease(&h);
}

// The split bars are drawn where the kept record puts them at each Apply: a
// centre or gap that has become no number since Init gives no frame (-1,
// the output untouched); the good record gives the same frame again. Before,
// a NaN centre drew the bar at column 0 and a NaN gap drew none, with 0.
TEST(FiniteInputs, SingleViewApplyRefusesSplitBarsThatAreNoLongerNumbers)
{
    const struct {
        const char* field;
        float KxSingleviewParam::*member;
        uint32_t flags;
    } cases[] = {
        {"centerX", &KxSingleviewParam::centerX, VIEW_FLAG_SPLIT_CENTER},
        {"centerY", &KxSingleviewParam::centerY, VIEW_FLAG_SPLIT_CENTER | VIEW_FLAG_SPLIT_VERTICAL},
        {"splitGap", &KxSingleviewParam::splitGap, VIEW_FLAG_SPLIT},
        {"centerX with a gap", &KxSingleviewParam::centerX, VIEW_FLAG_SPLIT},
    };
    for (const auto& c : cases) {
        for (const float bad : {NAN, INFINITY}) {
            const std::string where = std::string(c.field) + " = " + std::to_string(bad);
            SingleScene scene;
            scene.size(40, 30);
            scene.view.flags = c.flags;
            scene.view.splitGap = 4.0f;
            KxHandle* h = kxSingleviewCreate(0);
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(kxSingleviewInit(h, &scene.view), 0) << where;
            const int64_t bytes = pictureBytes(40, 30);
            std::vector<uint8_t> good(size_t(bytes), 0);
            ASSERT_EQ(kxSingleviewApply(h, scene.picture.data(), good.data()), 0) << where;
            const float kept = scene.view.*c.member;
            scene.view.*c.member = bad;
            Block frame(bytes);
            EXPECT_EQ(kxSingleviewApply(h, scene.picture.data(), frame.data()), -1) << where;
            EXPECT_TRUE(frame.untouched()) << where;
            scene.view.*c.member = kept;
            std::vector<uint8_t> again(size_t(bytes), 0);
            EXPECT_EQ(kxSingleviewApply(h, scene.picture.data(), again.data()), 0) << where;
            EXPECT_EQ(again, good) << where;
            kxSingleviewRelease(&h);
        }
    }
}

}  // namespace
