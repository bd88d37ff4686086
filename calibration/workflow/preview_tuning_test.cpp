// The Preview's tuning controls on the sample configuration and the synthetic
// rig's pictures, calibrated from the rig's true marker corners: the move,
// zoom and turn buttons, Enter in the vehicle and view edits, the
// surround-view properties, the view-flag checks, the LUT version, the car
// box check; then the same through the Preview's window, with a screenshot.
#include "preview_tuning.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "avm_view_dlg.h"
#include "colour_button.h"
#include "draw_canvas.h"
#include "sample_fixture_test_util.h"
#include "scripted_modal.h"
#include "started_preview_test_util.h"
#include "test_application.h"

namespace {

using calibtest::rigImage;
using calibtest::sampleConfigWithRigCorners;

constexpr const char* kCaption = "360 Tarvik";

struct Pose {
    float x, y, height, tilt, rotate, pan;
    bool operator==(const Pose& o) const
    {
        return x == o.x && y == o.y && height == o.height && tilt == o.tilt && rotate == o.rotate && pan == o.pan;
    }
    bool operator!=(const Pose& o) const { return !(*this == o); }
};
Pose poseOf(const KxCameraParam& c)
{
    return {c.CamTransX, c.CamTransY, c.CamHeight, c.TiltAngle, c.RotateAngle, c.PanAngle};
}

struct CountingWindow : PreviewWindow {
    int frames = 0, controls = 0;
    void FrameRendered() override { ++frames; }
    void ControlsChanged() override { ++controls; }
};

// The sample loaded, its pictures given, the rig calibrated and the guide
// points computed, as Apply AVM leaves the Preview; list item 0 (the top
// view) current.
class TuningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxp::testApplication();
        state_.window = &window_;
        state_.debugSink = [](const char*) {};
        ASSERT_EQ(state_.StartEngine(), 0);
    }
    void load(const KxVehicleConfig& config, int item = 0)
    {
        state_.TakeConfiguration(config);
        state_.CreateViews();
        ASSERT_EQ(calibtest::setRigImages(state_), 1);
        state_.InitCalibration();
        ASSERT_EQ(state_.RunCalibration(false), 1);
        ASSERT_EQ(state_.ComputeParkingGuidePoints(), 1);
        select(item);
    }
    void select(int item)
    {
        state_.listIndex = -1;
        ASSERT_TRUE(state_.ChooseListItem(item));
    }
    std::vector<uint8_t> topFrame() const { return state_.engine->topBuffer; }
    std::vector<uint8_t> singleFrame() const { return state_.engine->singleBuffer; }
    KxMultiviewParam& top(int i = 0) { return state_.config.topViews[i]; }
    KxSingleviewParam& single(int i) { return state_.config.singleViews[i]; }

    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    CountingWindow window_;
    PreviewState state_;
};

// ---------------------------------------------------------------------------
// Move, zoom and turn

TEST(NudgeRequest, TheButtonsTableForEachKindOfView)
{
    using K = NudgeRequest::Kind;
    const float s = 20.0f;
    const struct {
        int id;
        NudgeRequest single, top, turned;
    } rows[] = {
        {IDC_PREVIEW_UP, {K::Move, 0, 1, 0}, {K::Move, 0, s, 0}, {K::Move, s, 0, 0}},
        {IDC_PREVIEW_DOWN, {K::Move, 0, -1, 0}, {K::Move, 0, -s, 0}, {K::Move, -s, 0, 0}},
        {IDC_PREVIEW_LEFT, {K::Move, -1, 0, 0}, {K::Move, -s, 0, 0}, {K::Move, 0, s, 0}},
        {IDC_PREVIEW_RIGHT, {K::Move, 1, 0, 0}, {K::Move, s, 0, 0}, {K::Move, 0, -s, 0}},
        {IDC_PREVIEW_ZOOM_IN, {K::Zoom, 0, 0, 1}, {K::Zoom, 0, 0, 1}, {K::Zoom, 0, 0, 1}},
        {IDC_PREVIEW_ZOOM_OUT, {K::Zoom, 0, 0, -1}, {K::Zoom, 0, 0, -1}, {K::Zoom, 0, 0, -1}},
        {IDC_PREVIEW_ROTATE_PLUS, {K::Turn, 0, 0, 1}, {K::Turn, 0, 0, 1}, {K::Turn, 0, 0, 1}},
        {IDC_PREVIEW_ROTATE_MINUS, {K::Turn, 0, 0, -1}, {K::Turn, 0, 0, -1}, {K::Turn, 0, 0, -1}},
        {IDC_MARKER_LENGTH, {}, {}, {}},
    };
    for (const auto& row : rows) {
        const NudgeRequest got[3] = {NudgeRequestFor(row.id, false, s, true), NudgeRequestFor(row.id, true, s, false),
                                     NudgeRequestFor(row.id, true, s, true)};
        const NudgeRequest want[3] = {row.single, row.top, row.turned};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(got[i].op, want[i].op) << row.id << " column " << i;
            EXPECT_EQ(got[i].dx, want[i].dx) << row.id << " column " << i;
            EXPECT_EQ(got[i].dy, want[i].dy) << row.id << " column " << i;
            EXPECT_EQ(got[i].step, want[i].step) << row.id << " column " << i;
        }
    }
}

// "UP" moves the rig by one output pixel's millimetres along the view's up:
// the rig's y for the sample's top view, its x once the view is turned
// counter-clockwise. The rig is calibrated anew and the frame rendered again.
TEST_F(TuningTest, UpMovesTheRigAlongTheViewsUp)
{
    const struct {
        bool turned;
        float wantX, wantY;
    } cases[] = {{false, 0.0f, 20.0f}, {true, 20.0f, 0.0f}};
    for (const auto& c : cases) {
        KxVehicleConfig config = sampleConfigWithRigCorners();
        if (c.turned)
            config.topViews[0].flags |= VIEW_FLAG_ROTATE_CCW;
        load(config);
        const Pose before = poseOf(state_.config.cameraSet[CAMERA_FRONT]);
        const std::vector<uint8_t> frame = topFrame();
        const int frames = window_.frames;
        EXPECT_EQ(NudgePreview(state_, IDC_PREVIEW_UP), 1);
        EXPECT_EQ(state_.engine->adjust.offsetX, c.wantX) << c.turned;
        EXPECT_EQ(state_.engine->adjust.offsetY, c.wantY) << c.turned;
        // Every camera moved with the rig, along that axis only.
        const Pose after = poseOf(state_.config.cameraSet[CAMERA_FRONT]);
        EXPECT_NEAR(std::fabs(after.x - before.x), c.wantX, 0.5f) << c.turned;
        EXPECT_NEAR(std::fabs(after.y - before.y), c.wantY, 0.5f) << c.turned;
        EXPECT_EQ(window_.frames, frames + 1);
        EXPECT_NE(topFrame(), frame) << c.turned;
    }
}

TEST_F(TuningTest, ZoomChangesTheRecordAndRendersWithoutRecalibrating)
{
    load(sampleConfigWithRigCorners(), 2);   // the rear view
    KxSingleviewParam& rear = single(1);
    std::vector<uint8_t> frame = singleFrame();
    EXPECT_EQ(NudgePreview(state_, IDC_PREVIEW_ZOOM_IN), 1);
    EXPECT_FLOAT_EQ(rear.scaleX, 1.1f);
    EXPECT_FLOAT_EQ(rear.scaleY, 1.1f);
    EXPECT_NE(singleFrame(), frame);
    frame = singleFrame();
    EXPECT_EQ(NudgePreview(state_, IDC_PREVIEW_ZOOM_OUT), 1);
    EXPECT_FLOAT_EQ(rear.scaleX, 1.0f);
    EXPECT_NE(singleFrame(), frame);

    // A top view: 1 mm per pixel less. A recalibration would put the
    // cameras back where the calibration puts them: the changed height stays.
    select(0);
    state_.config.cameraSet[CAMERA_LEFT].CamHeight = -1234.0f;
    frame = topFrame();
    EXPECT_EQ(NudgePreview(state_, IDC_PREVIEW_ZOOM_IN), 1);
    EXPECT_EQ(top().scale, 19.0f);
    EXPECT_EQ(state_.config.cameraSet[CAMERA_LEFT].CamHeight, -1234.0f);
    EXPECT_NE(topFrame(), frame);
    EXPECT_EQ(NudgePreview(state_, IDC_PREVIEW_ZOOM_OUT), 1);
    EXPECT_EQ(top().scale, 20.0f);

    // Never below 1 mm per pixel, which the view library and the car box
    // check need: from 1.5 the step stops at 1, and stays there.
    const struct {
        float from, to;
    } floor[] = {{2.0f, 1.0f}, {1.5f, 1.0f}, {1.0f, 1.0f}};
    for (const auto& f : floor) {
        top().scale = f.from;
        NudgePreview(state_, IDC_PREVIEW_ZOOM_IN);
        EXPECT_EQ(top().scale, f.to) << f.from;
    }
}

TEST_F(TuningTest, TurnsTheViewOrTheRig)
{
    load(sampleConfigWithRigCorners(), 1);   // the front view
    EXPECT_EQ(NudgePreview(state_, IDC_PREVIEW_ROTATE_PLUS), 1);
    EXPECT_EQ(single(0).rotation, 1.0f);
    EXPECT_EQ(state_.engine->adjust.rotation, 0.0f);
    EXPECT_EQ(NudgePreview(state_, IDC_PREVIEW_LEFT), 1);
    EXPECT_EQ(single(0).offsetX, -1.0f);
    EXPECT_EQ(NudgePreview(state_, IDC_PREVIEW_UP), 1);
    EXPECT_EQ(single(0).offsetY, -1.0f);

    select(0);
    const Pose before = poseOf(state_.config.cameraSet[CAMERA_REAR]);
    NudgePreview(state_, IDC_PREVIEW_ROTATE_PLUS);
    NudgePreview(state_, IDC_PREVIEW_ROTATE_PLUS);
    EXPECT_EQ(state_.engine->adjust.rotation, -2.0f);
    EXPECT_NE(poseOf(state_.config.cameraSet[CAMERA_REAR]), before);
    NudgePreview(state_, IDC_PREVIEW_ROTATE_MINUS);
    EXPECT_EQ(state_.engine->adjust.rotation, -1.0f);

    // Without an engine the buttons do nothing.
    state_.DestroyEngine();
    const KxMultiviewParam record = top();
    EXPECT_EQ(NudgePreview(state_, IDC_PREVIEW_ZOOM_IN), 0);
    EXPECT_EQ(std::memcmp(&record, &top(), sizeof record), 0);
}

// The guide lines over the rear views are seen from the rear camera: when a
// move or turn of the rig places it elsewhere, its image points follow.
TEST_F(TuningTest, GuideLinesOverRearViewsFollowTheRig)
{
    load(sampleConfigWithRigCorners(), 2);
    state_.pgsLinesShown = 1;
    const std::vector<std::array<float, 2>> lines = state_.GuideLinePoints();
    ASSERT_FALSE(lines.empty());
    const KxPgsParam& pgs = state_.config.pgs;
    const int middle = (pgs.steps - 1) / 2 * pgs.pointsPerStep;

    for (int button : {IDC_PREVIEW_DOWN, IDC_PREVIEW_ROTATE_MINUS}) {
        select(0);
        const Pose rearBefore = poseOf(state_.config.cameraSet[CAMERA_REAR]);
        NudgePreview(state_, button);
        ASSERT_NE(poseOf(state_.config.cameraSet[CAMERA_REAR]), rearBefore) << button;
        // The image points are those of the rear camera as it is now.
        std::vector<float> expected(size_t(pgs.pointsPerStep) * 2);
        kxGetPGSWorldToImage(&state_.config.cameraSet[CAMERA_REAR], state_.pgsWorldPoints[middle],
                             expected.data(), pgs.pointsPerStep);
        for (int j = 0; j < pgs.pointsPerStep; ++j) {
            EXPECT_EQ(state_.pgsImagePoints[middle + j][0], expected[2 * j]) << button << " " << j;
            EXPECT_EQ(state_.pgsImagePoints[middle + j][1], expected[2 * j + 1]) << button << " " << j;
        }
    }
    // Drawn over the rear view, the lines have moved.
    select(2);
    const std::vector<std::array<float, 2>> moved = state_.GuideLinePoints();
    ASSERT_EQ(moved.size(), lines.size());
    int changed = 0;
    for (size_t j = 0; j < lines.size(); ++j)
        changed += moved[j] != lines[j];
    EXPECT_GT(changed, static_cast<int>(lines.size()) / 2);
}

// ---------------------------------------------------------------------------
// Enter

TEST(PreviewEnter, ActsOnlyOnTheVehicleAndViewControls)
{
    const int acting[] = {IDC_MARKER_LENGTH, IDC_CAR_WIDTH, IDC_CAR_LENGTH, IDC_VEHICLE_POSITION, IDC_FRONT_FOV,
                          IDC_REAR_FOV,      IDC_LINE_WIDTH, IDC_MASK_TYPE, IDC_BLEND_WIDTH};
    for (int id : acting)
        EXPECT_TRUE(EnterActsOn(id)) << id;
    const int others[] = {0,
                          1,
                          IDC_PREVIEW_UP,
                          IDC_PREVIEW_ROTATE_MINUS,
                          IDC_PARKING_ASSIST,
                          IDC_LUT_MAJOR,
                          IDC_LUT_MINOR,
                          IDC_LOAD_CAR_IMAGE,
                          IDC_LOAD_OVERLAY_IMAGE,
                          IDC_APPLY_PICTURE,
                          IDC_SHOW_OVERLAY_BLEND,
                          IDC_MANUAL_FITTING,
                          IDC_PARKING_LINES,
                          IDC_GUIDE_LINES,
                          IDC_LINE_COLOR,
                          IDC_VIEW_LIST,
                          IDC_PREVIEW_CANVAS};
    for (int id : others)
        EXPECT_FALSE(EnterActsOn(id)) << id;
}

TEST(VehiclePosition, WholeNumbersBeforeAndAfterTheComma)
{
    const struct {
        const char* text;
        bool ok;
        int32_t x, y;
    } cases[] = {
        {" 10, 20", true, 10, 20}, {"10,20", true, 10, 20},   {"15", true, 15, 0},     {"  15  ", true, 15, 0},
        {"-3,\t7", true, -3, 7},   {"10 , 20", true, 10, 20}, {"7x, 8y", true, 7, 8},  {"1, 2, 3", true, 1, 2},
        {"", false, 0, 0},         {"abc", false, 0, 0},      {"10,", false, 0, 0},    {", 5", false, 0, 0},
        {"2147483647, -2147483648", true, 2147483647, -2147483647 - 1},
        {"2147483648, 1", false, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t x = 99, y = 99;
        EXPECT_EQ(ParseVehiclePosition(c.text, &x, &y), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(x, c.x) << c.text;
            EXPECT_EQ(y, c.y) << c.text;
        } else {
            EXPECT_EQ(x, 99) << c.text;
        }
    }
}

TEST_F(TuningTest, VehiclePositionMovesTheCar)
{
    load(sampleConfigWithRigCorners());
    const struct {
        const char* text;
        float x, y;
    } cases[] = {{" 10, 20", 10, 20}, {"15", 15, 0}, {"150, 250", 150, 250}};
    for (const auto& c : cases) {
        const int frames = window_.frames;
        state_.controls.vehiclePositionText = c.text;
        PreviewEnterKey(state_, IDC_VEHICLE_POSITION);
        EXPECT_EQ(top().carCenterX, c.x) << c.text;
        EXPECT_EQ(top().carCenterY, c.y) << c.text;
        EXPECT_EQ(window_.frames, frames + 1) << c.text;
    }
    EXPECT_TRUE(hook_.messages().empty());
    // No number: refused, the edit shows where the car is.
    state_.controls.vehiclePositionText = "left";
    PreviewEnterKey(state_, IDC_VEHICLE_POSITION);
    EXPECT_EQ(top().carCenterX, 150.0f);
    EXPECT_EQ(state_.controls.vehiclePositionText, "150, 250");
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.caption, kCaption);
    // Only with a top view current.
    select(1);
    state_.controls.vehiclePositionText = "1, 2";
    PreviewEnterKey(state_, IDC_VEHICLE_POSITION);
    EXPECT_EQ(top().carCenterX, 150.0f);
}

// Model 830 keeps the car box inside every top view. The sample's top view
// is 320 x 480 pixels at 20 mm per pixel with the car at (160, 240); a
// second, narrower one (240 wide, the car at 120) takes a 5000 mm car
// (half width (4 x ((250 + 3) / 4)) / 2 = 126 pixels) no more.
TEST_F(TuningTest, CarBoxRefusalStopsAtTheFirstViewItLeaves)
{
    KxVehicleConfig config = sampleConfigWithRigCorners();
    config.modelNumber = 830;
    config.topviewCount = 2;
    config.topViews[1] = config.topViews[0];
    std::memcpy(config.topViews[1].name, "Narrow", 7);
    config.topViews[1].width = 240;
    config.topViews[1].carCenterX = 120;
    load(config);
    ASSERT_NE(state_.topHandles[1], nullptr);

    // 4000 mm (half width 100) fits both: both take it, and the views are
    // built and shown again.
    state_.controls.carWidthValue = 4000;
    int frames = window_.frames;
    PreviewEnterKey(state_, IDC_CAR_WIDTH);
    EXPECT_EQ(top(0).carWidth, 4000);
    EXPECT_EQ(top(1).carWidth, 4000);
    EXPECT_EQ(window_.frames, frames + 1);
    EXPECT_TRUE(hook_.messages().empty());

    state_.controls.carWidthValue = 5000;
    frames = window_.frames;
    PreviewEnterKey(state_, IDC_CAR_WIDTH);
    EXPECT_EQ(top(0).carWidth, 5000);   // before the failing view: kept
    EXPECT_EQ(top(1).carWidth, 4000);
    EXPECT_EQ(state_.controls.carWidthValue, 4000);
    EXPECT_EQ(window_.frames, frames);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "CarBox must be within the view area !! ");
    EXPECT_EQ(hook_.messages()[0].request.caption, kCaption);
    EXPECT_EQ(hook_.messages()[0].request.icon, kxp::MsgIcon::Information);

    // The length: 480 pixels hold 9600 mm less the rounding (hl 240 fits
    // between 1 and 480 only from y = 241); the centre at 240 refuses 9600.
    hook_.clear();
    state_.controls.carLengthValue = 9600;
    PreviewEnterKey(state_, IDC_CAR_LENGTH);
    EXPECT_EQ(top(0).carLength, 4800);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "CarBox must be within the view area !! ");
    EXPECT_EQ(state_.controls.carLengthValue, 4800);

    // The position: the narrow view is not current; the first one refuses
    // a centre that puts the 5000 mm car past its left edge.
    hook_.clear();
    state_.controls.vehiclePositionText = "126, 240";
    PreviewEnterKey(state_, IDC_VEHICLE_POSITION);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "CarBox must be within the viewing area !! ");
    EXPECT_EQ(state_.controls.vehiclePositionText, "160, 240");
    EXPECT_EQ(top(0).carCenterX, 160.0f);
    state_.controls.vehiclePositionText = "127, 240";
    PreviewEnterKey(state_, IDC_VEHICLE_POSITION);
    EXPECT_EQ(top(0).carCenterX, 127.0f);
    EXPECT_EQ(hook_.messages().size(), 1u);

    // Other models have no car box check.
    config.modelNumber = 831;
    load(config);
    hook_.clear();
    state_.controls.carWidthValue = 5000;
    PreviewEnterKey(state_, IDC_CAR_WIDTH);
    EXPECT_EQ(top(1).carWidth, 5000);
    EXPECT_TRUE(hook_.messages().empty());
}

TEST_F(TuningTest, MarkerLengthRecalibratesTheRig)
{
    load(sampleConfigWithRigCorners());
    const std::vector<uint8_t> frame = topFrame();
    state_.config.cameraSet[CAMERA_RIGHT].CamHeight = -1234.0f;
    state_.controls.markerLengthValue = 650;
    PreviewEnterKey(state_, IDC_MARKER_LENGTH);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(state_.config.cameraSet[k].markerLength, 650) << k;
    // Calibrated anew from the saved poses with the longer markers: a larger
    // rig, seen from higher up.
    EXPECT_NE(state_.config.cameraSet[CAMERA_RIGHT].CamHeight, -1234.0f);
    EXPECT_LT(state_.config.cameraSet[CAMERA_FRONT].CamHeight, state_.savedPoses[CAMERA_FRONT][2] - 10.0f);
    EXPECT_NE(topFrame(), frame);

    // Without an engine no calibration sets the cameras up: the edit alone
    // gives all four records the length that goes into the device files.
    state_.DestroyEngine();
    state_.controls.markerLengthValue = 700;
    PreviewEnterKey(state_, IDC_MARKER_LENGTH);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(state_.config.cameraSet[k].markerLength, 700) << k;
}

// ---------------------------------------------------------------------------
// Surround-view properties

TEST(SurroundLineColour, ChannelsOfZeroAndFullAreMovedIn)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0x00FF00, 0x01FE01}, {0x000000, 0x010101}, {0xFFFFFF, 0xFEFEFE},
                                                   {0x12FF00, 0x12FE01}, {0x7F8001, 0x7F8001}, {0x01FE02, 0x01FE02}};
    for (const auto& c : cases)
        EXPECT_EQ(SurroundLineColour(c.first), c.second) << std::hex << c.first;
}

TEST_F(TuningTest, PropertiesEnableByMaskTypeAndGoIntoTheRecord)
{
    load(sampleConfigWithRigCorners());
    PreviewControls& c = state_.controls;
    // Which settings each mask type uses. A mask type the list does not
    // offer (a configuration may bring one) counts as no item chosen.
    const struct {
        int item;
        bool fov, blend, line;
    } rows[] = {{0, false, false, false}, {1, true, true, false}, {3, true, false, true},
                {2, true, false, true},   {-1, true, false, true}};
    for (const auto& row : rows) {
        c.maskTypeIndex = row.item;
        c.enabled.clear();
        ASSERT_TRUE(ApplySurroundViewProperties(state_));
        for (int id : {IDC_CAR_WIDTH, IDC_CAR_LENGTH, IDC_VEHICLE_POSITION, IDC_LOAD_CAR_IMAGE, IDC_MARKER_LENGTH})
            EXPECT_TRUE(c.enabled.at(id)) << row.item << " " << id;
        EXPECT_EQ(c.enabled.at(IDC_FRONT_FOV), row.fov) << row.item;
        EXPECT_EQ(c.enabled.at(IDC_REAR_FOV), row.fov) << row.item;
        EXPECT_EQ(c.enabled.at(IDC_BLEND_WIDTH), row.blend) << row.item;
        EXPECT_EQ(c.enabled.at(IDC_LINE_WIDTH), row.line) << row.item;
        EXPECT_EQ(c.enabled.at(IDC_LINE_COLOR), row.line) << row.item;
    }
    // No item chosen: the record keeps its mask type.
    EXPECT_EQ(top().maskType, 2);

    c.maskTypeIndex = 1;
    c.frontFovValue = 70;
    c.rearFovValue = 50;
    c.blendWidthValue = 15;
    c.lineWidthValue = 3;
    c.lineColor = 0x00FF00;
    const std::vector<uint8_t> frame = topFrame();
    ASSERT_TRUE(ApplySurroundViewProperties(state_));
    EXPECT_EQ(top().maskType, 1);
    EXPECT_EQ(top().frontFov, 70.0f);
    EXPECT_EQ(top().rearFov, 50.0f);
    EXPECT_EQ(top().blendWidth, 15.0f);
    EXPECT_EQ(top().lineWidth, 3);
    EXPECT_EQ(top().lineColor, 0x01FE01u);
    EXPECT_NE(topFrame(), frame);

    // A marker grid leaves the marker length to the grid.
    state_.config.cameraSet[0].markerType = GRID;
    ASSERT_TRUE(ApplySurroundViewProperties(state_));
    EXPECT_FALSE(c.enabled.at(IDC_MARKER_LENGTH));
}

TEST_F(TuningTest, LineMaskIsRefusedOnModels610And830)
{
    for (int32_t model : {610, 830, 831}) {
        KxVehicleConfig config = sampleConfigWithRigCorners();
        config.modelNumber = model;
        load(config);
        hook_.clear();
        PreviewControls& c = state_.controls;
        c.maskTypeIndex = 2;
        c.frontFovValue = 33;
        const KxMultiviewParam record = top();
        const auto enabled = c.enabled;
        const int frames = window_.frames;
        const bool taken = ApplySurroundViewProperties(state_);
        if (model == 831) {
            EXPECT_TRUE(taken);
            EXPECT_EQ(top().maskType, 2);
            EXPECT_TRUE(hook_.messages().empty());
            continue;
        }
        EXPECT_FALSE(taken) << model;
        EXPECT_EQ(std::memcmp(&record, &top(), sizeof record), 0) << model;
        EXPECT_EQ(c.enabled, enabled) << model;
        EXPECT_EQ(window_.frames, frames) << model;
        ASSERT_EQ(hook_.messages().size(), 1u) << model;
        const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
        EXPECT_EQ(m.text, "This model is not supported.");
        EXPECT_EQ(m.caption, kCaption);
        EXPECT_EQ(m.icon, kxp::MsgIcon::Error);
        EXPECT_TRUE(m.topmost);
    }
}

// ---------------------------------------------------------------------------
// Controls of the selected view, and the check boxes

TEST_F(TuningTest, Model610OffersTheParkingGuideForEveryView)
{
    for (int32_t model : {610, 831}) {
        KxVehicleConfig config = sampleConfigWithRigCorners();
        config.modelNumber = model;
        // No view asks for the guide lines itself.
        for (KxSingleviewParam& view : config.singleViews)
            view.flags &= ~VIEW_FLAG_PGS;
        load(config);
        for (int item = 0; item < 5; ++item) {
            select(item);
            // Other models offer it over the rear view (item 2) only.
            EXPECT_EQ(state_.controls.enabled.at(IDC_PARKING_ASSIST), model == 610 || item == 2)
                << model << " item " << item;
            EXPECT_EQ(state_.controls.parkingLinesCheck, model == 610) << model << " item " << item;
            EXPECT_EQ(state_.controls.enabled.at(IDC_MANUAL_FITTING), model != 610);
        }
    }
}

TEST_F(TuningTest, SelectingATopViewLoadsItsControlsAndItsProperties)
{
    KxVehicleConfig config = sampleConfigWithRigCorners();
    config.topViews[0].maskType = 1;
    config.topViews[0].flags |= VIEW_FLAG_BLEND_TINT | VIEW_FLAG_CAR_RECT;
    load(config, 1);
    select(0);
    const PreviewControls& c = state_.controls;
    EXPECT_EQ(c.maskTypeIndex, 1);
    EXPECT_TRUE(c.showOverlayBlendCheck);
    EXPECT_TRUE(c.manualFittingCheck);
    for (int id : {IDC_CAR_WIDTH, IDC_CAR_LENGTH, IDC_VEHICLE_POSITION, IDC_LOAD_CAR_IMAGE, IDC_MARKER_LENGTH,
                   IDC_MASK_TYPE, IDC_SHOW_OVERLAY_BLEND, IDC_FRONT_FOV, IDC_BLEND_WIDTH})
        EXPECT_TRUE(c.enabled.at(id)) << id;
    for (int id : {IDC_LINE_WIDTH, IDC_LINE_COLOR, IDC_GUIDE_LINES, IDC_LOAD_OVERLAY_IMAGE, IDC_APPLY_PICTURE,
                   IDC_PARKING_LINES})
        EXPECT_FALSE(c.enabled.at(id)) << id;
    // The properties went back into the record: white lines as the view
    // keeps them.
    EXPECT_EQ(top().lineColor, 0x00FEFEFEu);
}

TEST_F(TuningTest, CheckBoxesSetTheViewFlags)
{
    load(sampleConfigWithRigCorners());
    PreviewControls& c = state_.controls;
    int frames = window_.frames;
    c.showOverlayBlendCheck = true;
    ViewFlagChecked(state_, IDC_SHOW_OVERLAY_BLEND);
    EXPECT_TRUE(top().flags & VIEW_FLAG_BLEND_TINT);
    EXPECT_EQ(window_.frames, ++frames);
    c.showOverlayBlendCheck = false;
    ViewFlagChecked(state_, IDC_SHOW_OVERLAY_BLEND);
    EXPECT_FALSE(top().flags & VIEW_FLAG_BLEND_TINT);
    ++frames;
    // Manual fitting waits for the next car picture: no frame.
    c.manualFittingCheck = true;
    ViewFlagChecked(state_, IDC_MANUAL_FITTING);
    EXPECT_TRUE(top().flags & VIEW_FLAG_CAR_RECT);
    EXPECT_EQ(window_.frames, frames);
    // The single-view checks do nothing over a top view.
    c.parkingLinesCheck = false;
    ViewFlagChecked(state_, IDC_PARKING_LINES);
    EXPECT_TRUE(single(1).flags & VIEW_FLAG_PGS);

    select(2);
    frames = window_.frames;
    c.parkingLinesCheck = false;
    ViewFlagChecked(state_, IDC_PARKING_LINES);
    EXPECT_FALSE(single(1).flags & VIEW_FLAG_PGS);
    EXPECT_EQ(window_.frames, frames + 1);
    c.showOverlayBlendCheck = true;
    ViewFlagChecked(state_, IDC_SHOW_OVERLAY_BLEND);
    EXPECT_FALSE(top().flags & VIEW_FLAG_BLEND_TINT);
}

// The display unit lays the overlay over five views at most.
TEST_F(TuningTest, ASixthOverlayViewIsRefused)
{
    KxVehicleConfig config = sampleConfigWithRigCorners();
    config.singleviewCount = 6;
    config.singleViews[4] = config.singleViews[0];
    config.singleViews[5] = config.singleViews[1];
    std::memcpy(config.singleViews[4].name, "Front 2", 8);
    std::memcpy(config.singleViews[5].name, "Rear 2", 7);
    for (int i = 0; i < 5; ++i)
        config.singleViews[i].flags |= VIEW_FLAG_OVERLAY;
    load(config);
    ASSERT_EQ(state_.overlayViewCount, 5);
    PreviewControls& c = state_.controls;

    select(6);   // single view 5
    EXPECT_FALSE(c.guideLinesCheck);
    c.guideLinesCheck = true;
    int controls = window_.controls;
    ViewFlagChecked(state_, IDC_GUIDE_LINES);
    EXPECT_FALSE(c.guideLinesCheck);
    EXPECT_EQ(window_.controls, controls + 1);
    EXPECT_FALSE(single(5).flags & VIEW_FLAG_OVERLAY);
    EXPECT_EQ(state_.overlayViewCount, 5);
    ASSERT_EQ(hook_.messages().size(), 1u);
    const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
    EXPECT_EQ(m.text, "Please make sure you select 5 or fewer overlays !");
    EXPECT_EQ(m.caption, kCaption);
    EXPECT_EQ(m.icon, kxp::MsgIcon::Warning);

    select(2);   // single view 1, one of the five
    EXPECT_TRUE(c.guideLinesCheck);
    c.guideLinesCheck = false;
    ViewFlagChecked(state_, IDC_GUIDE_LINES);
    EXPECT_FALSE(single(1).flags & VIEW_FLAG_OVERLAY);
    EXPECT_EQ(state_.overlayViewCount, 4);

    // Now the sixth view may take it; checking it twice counts it once.
    select(6);
    c.guideLinesCheck = true;
    ViewFlagChecked(state_, IDC_GUIDE_LINES);
    ViewFlagChecked(state_, IDC_GUIDE_LINES);
    EXPECT_TRUE(single(5).flags & VIEW_FLAG_OVERLAY);
    EXPECT_EQ(state_.overlayViewCount, 5);
    EXPECT_EQ(hook_.messages().size(), 1u);
}

TEST_F(TuningTest, LutVersionFromEachEdit)
{
    load(sampleConfigWithRigCorners());
    const struct {
        int id;
        const char* text;
        uint32_t major, minor;
    } steps[] = {
        {IDC_LUT_MAJOR, "3", 3, 0},          {IDC_LUT_MINOR, "12", 3, 12},         {IDC_LUT_MINOR, "", 3, 12},
        {IDC_LUT_MINOR, "1", 3, 1},          {IDC_LUT_MAJOR, " 42 ", 42, 1},       {IDC_LUT_MAJOR, "4x", 42, 1},
        {IDC_LUT_MAJOR, "4294967295", 4294967295u, 1}, {IDC_LUT_MAJOR, "4294967296", 4294967295u, 1},
        {IDC_LUT_MAJOR, "-1", 4294967295u, 1},
    };
    state_.config.lutMinor = 0;
    for (const auto& s : steps) {
        TakeLutVersion(state_, s.id, s.text);
        EXPECT_EQ(state_.config.lutMajor, s.major) << s.text;
        EXPECT_EQ(state_.config.lutMinor, s.minor) << s.text;
    }
}

// ---------------------------------------------------------------------------
// Through the Preview's window

class PreviewWindowTuningTest : public ::testing::Test {
protected:
    void SetUp() override { dialog_.start(sampleConfigWithRigCorners(), calibtest::PreviewStart::Calibrated); }
    void TearDown() override { dialog_.reset(); }
    PreviewState& state() { return dialog_->state(); }
    void enter(int id)
    {
        QWidget* w = dialog_->item(id);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
    }
    void type(int id, const char* text)
    {
        auto* edit = dialog_->itemAs<QLineEdit>(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    calibtest::StartedPreview dialog_;
};

// Enter goes to the focused control: the vehicle and view edits act (the
// view is rendered again), every other control ignores it; the Preview
// stays open whatever had the focus.
TEST_F(PreviewWindowTuningTest, EnterActsOnTheListedControlsOnlyAndNeverCloses)
{
    const int ids[] = {IDC_PREVIEW_UP,  IDC_PREVIEW_DOWN,   IDC_PREVIEW_LEFT,      IDC_PREVIEW_RIGHT,
                       IDC_PREVIEW_ZOOM_IN, IDC_PREVIEW_ZOOM_OUT, IDC_PREVIEW_ROTATE_PLUS, IDC_PREVIEW_ROTATE_MINUS,
                       IDC_MARKER_LENGTH, IDC_PARKING_ASSIST, IDC_LUT_MAJOR, IDC_LUT_MINOR, IDC_LOAD_CAR_IMAGE,
                       IDC_CAR_WIDTH, IDC_CAR_LENGTH, IDC_VEHICLE_POSITION, IDC_SHOW_OVERLAY_BLEND,
                       IDC_MANUAL_FITTING, IDC_FRONT_FOV, IDC_REAR_FOV, IDC_BLEND_WIDTH, IDC_LINE_WIDTH,
                       IDC_LINE_COLOR, IDC_MASK_TYPE, IDC_VIEW_LIST, IDC_PREVIEW_CANVAS};
    int tried = 0;
    for (int id : ids) {
        QWidget* w = dialog_->item(id);
        ASSERT_NE(w, nullptr) << id;
        w->setFocus();
        if (dialog_->focusWidget() != w)
            continue;   // a disabled control takes no keys
        ++tried;
        const KxMultiviewParam before = state().config.topViews[0];
        const KxCalibAdjust adjust = state().engine->adjust;
        state().displayStale = 0;
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_TRUE(dialog_->isVisible()) << id;
        EXPECT_EQ(state().displayStale, EnterActsOn(id) ? 1 : 0) << id;
        EXPECT_EQ(std::memcmp(&before, &state().config.topViews[0], sizeof before), 0) << id;
        EXPECT_EQ(std::memcmp(&adjust, &state().engine->adjust, sizeof adjust), 0) << id;
        EXPECT_EQ(state().listIndex, 0);
    }
    EXPECT_GE(tried, 20);
    EXPECT_TRUE(hook_.messages().empty());
}

TEST_F(PreviewWindowTuningTest, ButtonsEditsAndChecksTuneThePreview)
{
    // The buttons through a click.
    QTest::mouseClick(dialog_->iconButton(IDC_PREVIEW_UP), Qt::LeftButton);
    QTest::mouseClick(dialog_->iconButton(IDC_PREVIEW_RIGHT), Qt::LeftButton);
    EXPECT_EQ(state().engine->adjust.offsetY, 20.0f);
    EXPECT_EQ(state().engine->adjust.offsetX, 20.0f);
    QTest::mouseClick(dialog_->iconButton(IDC_PREVIEW_ZOOM_OUT), Qt::LeftButton);
    EXPECT_EQ(state().config.topViews[0].scale, 21.0f);

    // The car's width and position typed, then Enter.
    type(IDC_CAR_WIDTH, "2100");
    enter(IDC_CAR_WIDTH);
    EXPECT_EQ(state().config.topViews[0].carWidth, 2100);
    type(IDC_VEHICLE_POSITION, " 150,  230");
    enter(IDC_VEHICLE_POSITION);
    EXPECT_EQ(state().config.topViews[0].carCenterX, 150.0f);
    EXPECT_EQ(state().config.topViews[0].carCenterY, 230.0f);

    // "Line" in the mask type list: the line settings come on; a colour
    // chosen in the popup goes into the record moved in from full and zero.
    dialog_->comboPick(IDC_MASK_TYPE, 2);
    EXPECT_EQ(state().config.topViews[0].maskType, 2);
    EXPECT_TRUE(dialog_->itemEnabled(IDC_LINE_COLOR));
    EXPECT_FALSE(dialog_->itemEnabled(IDC_BLEND_WIDTH));
    hook_.chooseColour(0x00FF00);
    dialog_->lineColorButton()->openPopup();
    ASSERT_NE(dialog_->lineColorButton()->popup(), nullptr);
    dialog_->lineColorButton()->popup()->choose(kxp::CColourPopup::CustomChoice);
    EXPECT_EQ(state().config.topViews[0].lineColor, 0x01FE01u);
    EXPECT_EQ(dialog_->lineColorButton()->colour(), 0x00FF00u);

    // "Show Overlay Blend" clicked.
    QTest::mouseClick(dialog_->itemAs<QCheckBox>(IDC_SHOW_OVERLAY_BLEND), Qt::LeftButton);
    EXPECT_TRUE(state().config.topViews[0].flags & VIEW_FLAG_BLEND_TINT);

    // The LUT version as it is typed.
    type(IDC_LUT_MAJOR, "7");
    EXPECT_EQ(state().config.lutMajor, 7u);
    type(IDC_LUT_MINOR, "25");
    EXPECT_EQ(state().config.lutMinor, 25u);
    // Showing the controls again keeps both.
    state().UpdateViewControls();
    EXPECT_EQ(dialog_->itemText(IDC_LUT_MINOR), "25");
    EXPECT_EQ(state().config.lutMajor, 7u);
    EXPECT_TRUE(hook_.messages().empty());

    dialog_->grab();
    EXPECT_TRUE(dialog_->grab().save(QStringLiteral(CALIBRATION_SCREENSHOT_DIR "/calibration_preview_tuned.png")));
    EXPECT_TRUE(dialog_->isVisible());
}

// On the canvas: the rear view's picture stays as it was after the rig
// moved, the guide lines drawn over it do not.
TEST_F(PreviewWindowTuningTest, TheRearViewsGuideLinesMoveWithTheRig)
{
    state().pgsLinesShown = 1;
    dialog_->comboPick(IDC_VIEW_LIST, 2);
    ASSERT_EQ(state().currentViewId, VIEW_REAR);
    dialog_->grab();
    const QImage before = dialog_->canvas()->background();
    const std::vector<uint8_t> frame = state().engine->singleBuffer;

    dialog_->comboPick(IDC_VIEW_LIST, 0);
    QTest::mouseClick(dialog_->iconButton(IDC_PREVIEW_DOWN), Qt::LeftButton);
    QTest::mouseClick(dialog_->iconButton(IDC_PREVIEW_ROTATE_PLUS), Qt::LeftButton);
    dialog_->comboPick(IDC_VIEW_LIST, 2);
    dialog_->grab();
    const QImage after = dialog_->canvas()->background();
    EXPECT_EQ(state().engine->singleBuffer, frame);
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            differing += after.pixel(x, y) != before.pixel(x, y);
    std::printf("guide lines over the rear view after the rig moved 20 mm and turned 1 degree: %d pixels differ\n",
                differing);
    EXPECT_GT(differing, 200);
}

TEST_F(PreviewWindowTuningTest, ARefusedValueStopsTheHandler)
{
    type(IDC_MARKER_LENGTH, "-5");
    const int32_t length = state().config.cameraSet[0].markerLength;
    enter(IDC_MARKER_LENGTH);
    EXPECT_EQ(state().config.cameraSet[0].markerLength, length);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_TRUE(dialog_->isVisible());
}

}  // namespace
