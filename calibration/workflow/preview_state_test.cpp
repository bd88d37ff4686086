// The Preview's state without its window, on the sample configuration and the
// synthetic rig's pictures: layout, defaults, which records get view objects,
// selection and binding, the controls, the guide points and lines, and what a
// new configuration or a release leaves behind.
#include "preview_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "canvas_logic.h"
#include "sample_fixture_test_util.h"
#include "scripted_modal.h"
#include "test_application.h"

namespace {

using calibtest::sampleConfig;
using calibtest::rigImage;

// A window that counts what it is told.
struct CountingWindow : PreviewWindow {
    int lists = 0, frames = 0, layouts = 0, controls = 0;
    int width = 0, height = 0;
    void ViewListChanged() override { ++lists; }
    void FrameRendered() override { ++frames; }
    void ViewLaidOut(int w, int h) override
    {
        ++layouts;
        width = w;
        height = h;
    }
    void ControlsChanged() override { ++controls; }
};

class PreviewStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxp::testApplication();
        state_.window = &window_;
        state_.debugSink = [this](const char* text) { debug_.emplace_back(text); };
        ASSERT_EQ(state_.StartEngine(), 0);
    }
    void load(const KxVehicleConfig& config)
    {
        state_.TakeConfiguration(config);
        state_.CreateViews();
    }
    void giveImages()
    {
        ASSERT_EQ(calibtest::setRigImages(state_), 1);
    }

    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    CountingWindow window_;
    std::vector<std::string> debug_;
    PreviewState state_;
};

// The sample configuration describes the rig's cameras: the same lens, the
// same principal points and the rig's nominal poses, so that calibrating
// the rig's pictures with it can recover the rig's truth.
TEST(SampleConfiguration, DescribesTheRigsCameras)
{
    const KxVehicleConfig config = sampleConfig();
    for (int k = 0; k < 4; ++k) {
        const KxCameraParam& sample = config.cameraSet[k];
        const KxCameraParam& rig = calibtest::sampleRig().cameras[k].param;
        EXPECT_EQ(sample.f, rig.f) << k;
        EXPECT_EQ(sample.mu, rig.mu) << k;
        EXPECT_EQ(sample.cx, rig.cx) << k;
        EXPECT_EQ(sample.cy, rig.cy) << k;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(sample.k[i], rig.k[i]) << k << " k" << i;
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(sample.d[i], rig.d[i]) << k << " d" << i;
        const kxrig::Pose nominal = kxrig::nominalPose(k);
        EXPECT_EQ(sample.CamTransX, static_cast<float>(nominal.x)) << k;
        EXPECT_EQ(sample.CamTransY, static_cast<float>(nominal.y)) << k;
        EXPECT_EQ(sample.CamHeight, static_cast<float>(nominal.z)) << k;
        EXPECT_EQ(sample.TiltAngle, static_cast<float>(nominal.tilt)) << k;
        EXPECT_EQ(sample.RotateAngle, static_cast<float>(nominal.rotate)) << k;
        EXPECT_EQ(sample.markerLength, rig.markerLength) << k;
    }
}

TEST(PreviewLayout, CanvasAndButtonsAroundTheView)
{
    // Panel right edge 262, top 50, window 1280 wide, a 640 x 480 view.
    const PreviewLayout l = ComputePreviewLayout(262, 50, 1280, 640, 480);
    const int c = 262 + (1280 - 262) / 2;   // 771
    EXPECT_EQ(l.canvasLeft, c - 320);
    EXPECT_EQ(l.canvasTop, 110);
    EXPECT_EQ(l.canvasWidth, 640);
    EXPECT_EQ(l.canvasHeight, 480);
    const int L = c - 320, T = 110, a = 640, b = 480;
    const int expected[8][2] = {{c - 25, T - 60},      {c - 25, T + b + 10},     {L - 60, T - 25 + b / 2},
                                {L + a + 10, T + 215}, {L + a - 50, T + b + 10}, {L + a + 10, T + b + 10},
                                {L, T + b + 10},       {L - 60, T + b + 10}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(l.buttons[i][0], expected[i][0]) << i;
        EXPECT_EQ(l.buttons[i][1], expected[i][1]) << i;
    }
    // "DOWN" sits 10 pixels below the canvas.
    EXPECT_EQ(l.buttons[1][1], l.canvasTop + l.canvasHeight + 10);
    EXPECT_EQ(l.scrollWidth, L + a + 60);
    EXPECT_EQ(l.scrollHeight, T + b + 60);

    // A view too wide for the middle: the column moves right, to half the
    // view plus 60 beyond the panel; odd sizes halve downwards.
    const PreviewLayout wide = ComputePreviewLayout(262, 50, 1280, 1201, 7);
    EXPECT_EQ(wide.canvasLeft, 262 + 600 + 60 - 600);
    EXPECT_EQ(wide.buttons[2][1], 110 - 25 + 3);
    EXPECT_EQ(wide.scrollWidth, 262 + 60 + 1201 + 60);
}

TEST_F(PreviewStateTest, StartsFromTheDefaults)
{
    EXPECT_EQ(state_.listIndex, -1);
    EXPECT_EQ(state_.currentKind, -1);
    EXPECT_EQ(state_.currentIndex, -1);
    EXPECT_EQ(state_.config.modelNumber, -1);
    EXPECT_EQ(state_.config.topTypeMap[4], -1);
    EXPECT_EQ(state_.config.singleTypeMap[11], -1);
    const KxPgsParam& pgs = state_.config.pgs;
    EXPECT_EQ(pgs.tread, 2500);
    EXPECT_EQ(pgs.wheelBase, 3000);
    EXPECT_EQ(pgs.steps, 81);
    EXPECT_EQ(pgs.pointsPerStep, 100);
    EXPECT_EQ(pgs.lineCount, 3);
    EXPECT_EQ(pgs.lines[0].colour, 0x0000FFu);
    EXPECT_EQ(pgs.lines[2].distance, 3000);
    EXPECT_EQ(pgs.worldPoints, &state_.pgsWorldPoints[0][0]);
    EXPECT_EQ(pgs.imagePoints, &state_.pgsImagePoints[0][0]);
    EXPECT_TRUE(state_.viewNames.empty());
    EXPECT_EQ(state_.ViewObjectCount(), 0);
    // Nothing current: nothing to show, nothing renders.
    EXPECT_EQ(state_.TakeDisplayFrame(), nullptr);
    EXPECT_EQ(state_.RenderCurrentView(), 0);
}

TEST_F(PreviewStateTest, OneObjectPerUsableRecordTopViewsFirst)
{
    KxVehicleConfig config = sampleConfig();
    // The header promises two top views and six single views, the file
    // holds one and four: the rest are zero records.
    config.topviewCount = 2;
    config.singleviewCount = 6;
    load(config);
    EXPECT_EQ(state_.ViewObjectCount(), 5);
    EXPECT_EQ(state_.topHandles[1], nullptr);
    EXPECT_EQ(state_.singleHandles[4], nullptr);
    EXPECT_EQ(state_.singleHandles[5], nullptr);
    ASSERT_EQ(state_.viewNames, (std::vector<std::string>{"Top view", "Front", "Rear", "Left", "Right"}));
    // Item topviewCount is single view 0; the item before it the last top view.
    ASSERT_EQ(state_.SelectView(1), 1);
    EXPECT_EQ(state_.currentKind, 0);
    EXPECT_EQ(state_.currentIndex, 0);
    EXPECT_EQ(state_.currentViewId, VIEW_FRONT);
    ASSERT_EQ(state_.SelectView(0), 1);
    EXPECT_EQ(state_.currentKind, 1);
    EXPECT_EQ(state_.currentTop, &state_.config.topViews[0]);
    // The saved poses are the Config file's.
    EXPECT_EQ(state_.savedPoses[CAMERA_REAR][2], state_.config.cameraSet[CAMERA_REAR].CamHeight);
    EXPECT_EQ(state_.savedPoses[CAMERA_LEFT][4], -90.0f);

    // A top view below 1 mm per pixel gets no object and no item.
    config = sampleConfig();
    config.topViews[0].scale = 0.5f;
    load(config);
    EXPECT_EQ(state_.topHandles[0], nullptr);
    EXPECT_EQ(state_.viewNames.front(), "Front");
    EXPECT_EQ(state_.ViewObjectCount(), 4);

    // A model without views: no objects, an empty list.
    config = sampleConfig();
    config.modelNumber = 700;
    load(config);
    EXPECT_EQ(state_.ViewObjectCount(), 0);
    EXPECT_TRUE(state_.viewNames.empty());
}

TEST_F(PreviewStateTest, AManualCarRectangleOfAnySidesReachesTheTopView)
{
    // With "Manual Fitting" the top view takes the rectangle as left, top,
    // width, height and hands back left, top, left + width, top + height.
    // Sides from the file may lie further apart than an int holds: the span
    // is taken in 64 bits and the widest int stands for a wider one.
    constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const struct {
        int32_t left, top, right, bottom;
        int32_t handedRight, handedBottom;
    } cases[] = {
        {112, 120, 208, 360, 208, 360},        // the sample's own
        {-2, -2, hi, hi, hi - 2, hi - 2},      // span hi + 2: hi
        {lo, lo, hi, hi, -1, -1},              // span 2^32 - 1: lo + hi
        {hi, hi, -2, -2, -1, -1},              // span -(hi + 2): lo, hi + lo
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.right);
        KxVehicleConfig config = sampleConfig();
        KxMultiviewParam& top = config.topViews[0];
        top.flags |= VIEW_FLAG_CAR_RECT;
        top.carLeft = c.left;
        top.carTop = c.top;
        top.carRight = c.right;
        top.carBottom = c.bottom;
        load(config);
        ASSERT_NE(state_.topHandles[0], nullptr);
        const KxMultiviewParam& handed = state_.config.topViews[0];
        EXPECT_EQ(handed.carLeft, c.left);
        EXPECT_EQ(handed.carTop, c.top);
        EXPECT_EQ(handed.carRight, c.handedRight);
        EXPECT_EQ(handed.carBottom, c.handedBottom);
    }
}

TEST_F(PreviewStateTest, AnIndexPastTheListIsRefused)
{
    load(sampleConfig());
    giveImages();
    ASSERT_EQ(state_.SelectView(2), 1);
    const int frames = window_.frames;
    for (int index : {5, 6, 1000}) {
        EXPECT_EQ(state_.SelectView(index), 0) << index;
        EXPECT_EQ(state_.currentKind, 0);
        EXPECT_EQ(state_.currentIndex, 1);
        EXPECT_EQ(state_.currentViewId, VIEW_REAR);
    }
    EXPECT_EQ(window_.frames, frames);
    EXPECT_FALSE(state_.ChooseListItem(5));
    EXPECT_EQ(state_.listIndex, -1);
}

TEST_F(PreviewStateTest, SelectingBindsRendersAndTheDisplayTakesTheFrame)
{
    load(sampleConfig());
    giveImages();
    ASSERT_EQ(state_.SelectView(2), 1);
    EXPECT_EQ(state_.engine->singleHandle, state_.singleHandles[1]);
    EXPECT_EQ(state_.displayStale, 1);
    EXPECT_EQ(window_.frames, 1);
    EXPECT_EQ(window_.width, 720);
    EXPECT_EQ(window_.height, 480);
    DibImage* display = state_.TakeDisplayFrame();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(state_.displayStale, 0);
    ASSERT_EQ(display->width, 720);
    // The picture holds the rear view of the rear camera's picture, bottom
    // row first.
    std::vector<uint8_t> direct(size_t(720 * 3) * 480);
    KxHandle* check = kxSingleviewCreate(0);
    ASSERT_EQ(kxSingleviewInit(check, &state_.config.singleViews[1]), 0);
    kxSingleviewApply(check, calibtest::sampleRig().cameras[CAMERA_REAR].image.data(), direct.data());
    kxSingleviewRelease(&check);
    std::vector<uint8_t> topFirst(direct.size());
    ASSERT_EQ(display->CopyTopDown(topFirst.data(), topFirst.size()), 1);
    EXPECT_TRUE(topFirst == direct);
}

TEST_F(PreviewStateTest, ReleasingTheViewsUnbindsTheEngine)
{
    load(sampleConfig());
    giveImages();
    ASSERT_EQ(state_.SelectView(0), 1);
    ASSERT_EQ(state_.SelectView(2), 1);
    ASSERT_NE(state_.engine->topHandle, nullptr);
    ASSERT_NE(state_.engine->singleHandle, nullptr);
    state_.ReleaseViews();
    EXPECT_EQ(state_.engine->topHandle, nullptr);
    EXPECT_EQ(state_.engine->singleHandle, nullptr);
    EXPECT_EQ(state_.engine->viewBound, 0);
    // A render now goes through no freed object (the sanitizer build would
    // report one), and no frame reaches the display.
    EXPECT_EQ(state_.RenderCurrentView(), 1);
    DibImage* display = state_.TakeDisplayFrame();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->PixelBits()[0], 0);
}

TEST_F(PreviewStateTest, ANewConfigurationStartsOver)
{
    load(sampleConfig());
    giveImages();
    ASSERT_EQ(state_.SelectView(0), 1);
    state_.listIndex = 0;
    NudgeRotation(state_.engine, 1, 2.0f, 0);
    NudgeOffset(state_.engine, 1, 10.0f, -20.0f, 0);
    ASSERT_NE(state_.engine->adjust.rotation, 0.0f);
    state_.pgsLinesShown = 1;

    KxVehicleConfig other = sampleConfig();
    other.modelNumber = 700;
    state_.TakeConfiguration(other);
    // The list, the current view and the rig adjustment go with the old
    // configuration; so do the old cameras' pictures.
    EXPECT_TRUE(state_.viewNames.empty());
    EXPECT_EQ(state_.listIndex, -1);
    EXPECT_EQ(state_.currentKind, -1);
    EXPECT_EQ(state_.currentTop, nullptr);
    EXPECT_EQ(state_.pgsLinesShown, 0);
    EXPECT_EQ(state_.engine->adjust.rotation, 0.0f);
    EXPECT_EQ(state_.engine->adjust.offsetX, 0.0f);
    EXPECT_EQ(state_.engine->adjust.offsetY, 0.0f);
    EXPECT_FALSE(state_.EngineHasImages());
    EXPECT_EQ(state_.engine->topHandle, nullptr);
    EXPECT_EQ(state_.config.pgs.worldPoints, &state_.pgsWorldPoints[0][0]);
    EXPECT_EQ(state_.RenderCurrentView(), 0);
}

TEST_F(PreviewStateTest, AViewLargerThanTheEngineTakesIsRefusedWithAMessage)
{
    KxVehicleConfig config = sampleConfig();
    config.singleViews[0].width = 1920;
    config.singleViews[0].height = 1080;
    load(config);
    giveImages();
    // As Apply AVM does when nothing is shown yet: the list's first item.
    state_.listIndex = 1;
    const int lists = window_.lists;
    ASSERT_EQ(state_.SelectView(1), 0);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text,
              "The view is 1920 x 1080 pixels (2,073,600); the preview shows views of at most 921,600 pixels.");
    EXPECT_EQ(hook_.messages()[0].request.caption, "360 Tarvik");
    EXPECT_EQ(state_.engine->singleHandle, nullptr);
    EXPECT_EQ(state_.TakeDisplayFrame(), nullptr);
    EXPECT_EQ(window_.layouts, 0);
    // Nothing is shown, so nothing is listed as shown either.
    EXPECT_EQ(state_.currentKind, -1);
    EXPECT_EQ(state_.listIndex, -1);
    EXPECT_EQ(window_.lists, lists + 1);
}

// A view whose record the view library no longer builds from (here one side
// past its limit, set after the view was shown; Config Load refuses such a
// record in a file): the Preview says so once and shows black rather than
// the last picture.
TEST_F(PreviewStateTest, AViewTheLibraryRefusesIsReportedAndShownBlack)
{
    load(sampleConfig());
    giveImages();
    ASSERT_EQ(state_.SelectView(2), 1);
    KxSingleviewParam& rear = state_.config.singleViews[1];
    ASSERT_EQ(state_.currentSingle, &rear);
    DibImage* display = state_.TakeDisplayFrame();
    ASSERT_NE(display, nullptr);
    const size_t bytes = size_t(display->stride) * size_t(display->height);
    ASSERT_FALSE(std::all_of(display->PixelBits(), display->PixelBits() + bytes, [](uint8_t b) { return b == 0; }));
    ASSERT_TRUE(hook_.messages().empty());

    rear.width = KX_VIEW_MAX_SIDE + 1;
    rear.height = 1;
    EXPECT_EQ(state_.RenderCurrentView(), 1);
    EXPECT_EQ(state_.RenderCurrentView(), 1);
    ASSERT_EQ(hook_.messages().size(), 1u);
    const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
    EXPECT_EQ(m.text, "The view \"" + std::string(rear.name, strnlen(rear.name, sizeof rear.name)) +
                          "\" (2049 x 1 pixels) could not be built: the view or its camera's pictures are not 1 to "
                          "2048 pixels in width and in height, or memory ran out; the preview shows no picture for "
                          "it.");
    EXPECT_EQ(m.caption, "360 Tarvik");
    EXPECT_EQ(m.icon, kxp::MsgIcon::Warning);
    display = state_.TakeDisplayFrame();
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(std::all_of(display->PixelBits(), display->PixelBits() + bytes, [](uint8_t b) { return b == 0; }));
}

// What the view library refused to build from is said in the operator's
// words, by its answer: a record or camera missing (-5), a size it does not
// take (-2), a value it cannot build from (-1).
TEST_F(PreviewStateTest, AViewTheLibraryRefusesIsToldWhatWasRefused)
{
    load(sampleConfig());
    giveImages();
    ASSERT_EQ(state_.SelectView(0), 1);
    KxMultiviewParam& top = state_.config.topViews[0];
    ASSERT_EQ(state_.currentTop, &top);
    const KxMultiviewParam kept = top;
    const std::string view = "The view \"" + std::string(top.name, strnlen(top.name, sizeof top.name)) + "\" (" +
                             std::to_string(top.width) + " x " + std::to_string(top.height) +
                             " pixels) could not be built: ";
    const char* const noPicture = "; the preview shows no picture for it.";
    const struct {
        const char* what;
        std::function<void(KxMultiviewParam&)> change;
        std::string reason;
    } cases[] = {
        {"no camera set", [](KxMultiviewParam& v) { v.cameras = nullptr; },
         "its record or its camera's record is missing"},
        {"a camera picture too large",
         [](KxMultiviewParam& v) { v.cameras[CAMERA_FRONT].ssize_width = KX_VIEW_MAX_SIDE + 1; },
         "the view or its camera's pictures are not 1 to 2048 pixels in width and in height, or memory ran out"},
        {"a scale below 1", [](KxMultiviewParam& v) { v.scale = 0.5f; },
         "it holds a value the view library cannot build from (a scale below 1 or not finite, or a lens or pose "
         "value that is not a finite number), or its object was made without memory"},
    };
    const KxCameraParam front = state_.config.cameraSet[CAMERA_FRONT];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        top = kept;
        state_.config.cameraSet[CAMERA_FRONT] = front;
        hook_.clear();
        ASSERT_EQ(state_.RenderCurrentView(), 1);
        ASSERT_TRUE(hook_.messages().empty());
        c.change(top);
        EXPECT_EQ(state_.RenderCurrentView(), 1);
        EXPECT_EQ(state_.RenderCurrentView(), 1);
        ASSERT_EQ(hook_.messages().size(), 1u);
        EXPECT_EQ(hook_.messages()[0].request.text, view + c.reason + noPicture);
    }
    top = kept;
    state_.config.cameraSet[CAMERA_FRONT] = front;
}

// A view the engine does not take while it renders, or cannot render
// without camera pictures, is shown black with one message, not in silence.
TEST_F(PreviewStateTest, AViewTheEngineCannotShowIsToldOnce)
{
    load(sampleConfig());
    ASSERT_EQ(state_.SelectView(2), 1);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text,
              "The view \"Rear\" shows no picture: the preview holds no camera pictures (Image Load gives them).");
    EXPECT_EQ(hook_.messages()[0].request.icon, kxp::MsgIcon::Warning);
    // Renders of the view after that, as a tuning step makes, say nothing
    // more.
    EXPECT_EQ(state_.RenderCurrentView(), 0);
    EXPECT_EQ(hook_.messages().size(), 1u);

    giveImages();
    hook_.clear();
    state_.engine->busy = 1;
    const int frames = window_.frames;
    ASSERT_EQ(state_.SelectView(0), 1);
    state_.engine->busy = 0;
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text,
              "The view \"Top view\" could not be shown: the preview was still drawing the view before it.");
    EXPECT_EQ(state_.engine->topHandle, nullptr);
    EXPECT_EQ(window_.frames, frames);
}

TEST_F(PreviewStateTest, AThreadThatCannotStartIsReported)
{
    // The engine's thread already runs: a second start fails.
    EXPECT_EQ(state_.StartEngine(), -1);
    ASSERT_EQ(hook_.messages().size(), 1u);
    const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
    EXPECT_EQ(m.text, "Thread creation failed!");
    EXPECT_EQ(m.caption, "360 Tarvik");
    EXPECT_EQ(m.icon, kxp::MsgIcon::Warning);
    EXPECT_TRUE(m.topmost);
    // Destroying stops and joins the thread.
    state_.DestroyEngine();
    EXPECT_EQ(debug_, (std::vector<std::string>{"EndThread \n", "EndThread - WAIT_OBJECT_0 \n"}));
}

TEST_F(PreviewStateTest, ControlsFollowTheCurrentRecord)
{
    load(sampleConfig());
    giveImages();
    ASSERT_EQ(state_.SelectView(0), 1);
    state_.UpdateViewControls();
    const PreviewControls& c = state_.controls;
    EXPECT_EQ(c.carWidthValue, 1900);
    EXPECT_EQ(c.carLengthValue, 4800);
    EXPECT_EQ(c.vehiclePositionText, "160, 240");
    EXPECT_EQ(c.markerLengthValue, 600);
    EXPECT_EQ(c.frontFovValue, 60);
    EXPECT_EQ(c.blendWidthValue, 10);
    EXPECT_EQ(c.lineWidthValue, 2);
    EXPECT_EQ(c.maskTypeIndex, 0);
    EXPECT_EQ(c.lineColor, 0x00FFFFFFu);
    EXPECT_FALSE(c.manualFittingCheck);
    // Mask type "Blending Auto": no angles, no line settings.
    EXPECT_TRUE(c.enabled.at(IDC_CAR_WIDTH));
    EXPECT_TRUE(c.enabled.at(IDC_MARKER_LENGTH));
    EXPECT_TRUE(c.enabled.at(IDC_MANUAL_FITTING));
    EXPECT_FALSE(c.enabled.at(IDC_FRONT_FOV));
    EXPECT_FALSE(c.enabled.at(IDC_LINE_COLOR));
    EXPECT_FALSE(c.enabled.at(IDC_PARKING_ASSIST));
    EXPECT_EQ(window_.controls, 1);

    // The rear view: its tread and length, the parking-line controls, its
    // guide-line flag; model 8.31 offers the overlay controls.
    ASSERT_EQ(state_.SelectView(2), 1);
    state_.UpdateViewControls();
    EXPECT_EQ(c.carWidthValue, 1600);
    EXPECT_EQ(c.carLengthValue, 4800);
    EXPECT_TRUE(c.parkingLinesCheck);
    EXPECT_FALSE(c.guideLinesCheck);
    EXPECT_TRUE(c.enabled.at(IDC_PARKING_LINES));
    EXPECT_TRUE(c.enabled.at(IDC_PARKING_ASSIST));
    EXPECT_TRUE(c.enabled.at(IDC_GUIDE_LINES));
    EXPECT_FALSE(c.enabled.at(IDC_CAR_WIDTH));
    // The front view is no rear view.
    ASSERT_EQ(state_.SelectView(1), 1);
    state_.UpdateViewControls();
    EXPECT_FALSE(c.parkingLinesCheck);
    EXPECT_FALSE(c.enabled.at(IDC_PARKING_ASSIST));
}

TEST_F(PreviewStateTest, GuidePointsOfEveryStepStayInTheirBuffers)
{
    load(sampleConfig());
    ASSERT_EQ(state_.ComputeParkingGuidePoints(), 1);
    const KxPgsParam& pgs = state_.config.pgs;
    EXPECT_EQ(pgs.steerAngle, 40);
    ASSERT_GT(pgs.pointsPerStep, 2);
    // The middle step steers straight: its two lines lie symmetric about the
    // car's axis, behind the car.
    const int middle = 40 * pgs.pointsPerStep;
    const float (*world)[2] = state_.pgsWorldPoints + middle;
    float sumX = 0;
    int seen = 0;
    for (int j = 0; j < pgs.pointsPerStep; ++j) {
        if (world[j][0] == -1.0f && world[j][1] == -1.0f)
            continue;
        sumX += world[j][0];
        ++seen;
    }
    ASSERT_GT(seen, 0);
    EXPECT_NEAR(sumX / seen, 0.0f, 1.0f);
    // The image points of the rear camera match the world points one by one.
    for (int j = 0; j < pgs.pointsPerStep; ++j) {
        const bool separator = world[j][0] == -1.0f && world[j][1] == -1.0f;
        const float* image = state_.pgsImagePoints[middle + j];
        EXPECT_EQ(separator, image[0] == -1.0f && image[1] == -1.0f) << j;
    }

    // Counts beyond the buffers compute nothing past them.
    state_.config.pgs.steps = 500;
    state_.config.pgs.pointsPerStep = 100;
    EXPECT_EQ(state_.ComputeParkingGuidePoints(), 1);
    state_.config.pgs.steps = 81;
    state_.config.pgs.pointsPerStep = 101;
    std::memset(state_.pgsWorldPoints, 0, sizeof state_.pgsWorldPoints);
    EXPECT_EQ(state_.ComputeParkingGuidePoints(), 0) << "refused, and said so";
    EXPECT_EQ(state_.pgsWorldPoints[0][0], 0.0f);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text,
              "The parking guide lines cannot be computed. The parking guide record holds 101 points per steering "
              "step; the guide lines take 2 to 100.");
}

// The Preview acts on both guide-point calls' answers: a refused step
// leaves the buffers as they were, no longer current, so that no line is
// drawn from them; the operator is told once until a computation succeeds.
// Before, both answers were dropped and the old points drawn.
TEST_F(PreviewStateTest, RefusedGuidePointsAreToldOnceAndNotDrawn)
{
    load(sampleConfig());
    giveImages();
    ASSERT_EQ(state_.ComputeParkingGuidePoints(), 1);
    EXPECT_TRUE(state_.pgsPointsCurrent.world && state_.pgsPointsCurrent.image);
    ASSERT_EQ(state_.SelectView(2), 1);
    state_.pgsLinesShown = 1;
    const std::vector<std::array<float, 2>> lines = state_.GuideLinePoints();
    ASSERT_FALSE(lines.empty());
    std::vector<float> world(&state_.pgsWorldPoints[0][0], &state_.pgsWorldPoints[0][0] + 2 * PGS_BUFFER_POINTS);
    std::vector<float> image(&state_.pgsImagePoints[0][0], &state_.pgsImagePoints[0][0] + 2 * PGS_BUFFER_POINTS);
    const auto buffer = [](const float (*points)[2]) {
        return std::vector<float>(&points[0][0], &points[0][0] + 2 * PGS_BUFFER_POINTS);
    };

    const struct {
        const char* what;
        void (*spoil)(PreviewState&);
        bool worldCurrent;
        const char* told;
    } rows[] = {
        {"wheel base 0", [](PreviewState& s) { s.config.pgs.wheelBase = 0; }, false,
         "The parking guide lines cannot be computed. Wheel base must be from 1 to 2147483520 mm or from "
         "-2147483648 to -1 mm: at 0 mm the turning guide lines have no arc."},
        {"rear camera mu NaN",
         [](PreviewState& s) { s.config.cameraSet[CAMERA_REAR].mu = std::numeric_limits<float>::quiet_NaN(); },
         true,
         "The parking guide lines cannot be drawn over the rear views. The rear camera record does not place "
         "the guide lines in its picture (steering angle -40 degrees)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        hook_.clear();
        const KxVehicleConfig good = state_.config;
        row.spoil(state_);
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(state_.ComputeParkingGuidePoints(), 0);
            EXPECT_EQ(state_.pgsPointsCurrent.world, row.worldCurrent);
            EXPECT_FALSE(state_.pgsPointsCurrent.image);
            EXPECT_TRUE(state_.GuideLinePoints().empty());
            EXPECT_EQ(buffer(state_.pgsImagePoints), image);
            EXPECT_EQ(buffer(state_.pgsWorldPoints), world) << "the same ground points either way";
        }
        ASSERT_EQ(hook_.messages().size(), 1u) << "told once";
        EXPECT_EQ(hook_.messages()[0].request.text, row.told);
        EXPECT_EQ(hook_.messages()[0].request.caption, "360 Tarvik");
        EXPECT_EQ(hook_.messages()[0].request.icon, kxp::MsgIcon::Error);

        state_.config.pgs = good.pgs;
        state_.config.cameraSet[CAMERA_REAR] = good.cameraSet[CAMERA_REAR];
        EXPECT_EQ(state_.ComputeParkingGuidePoints(), 1);
        EXPECT_TRUE(state_.pgsPointsCurrent.world && state_.pgsPointsCurrent.image);
        EXPECT_EQ(state_.GuideLinePoints(), lines);
        EXPECT_EQ(hook_.messages().size(), 1u);
    }
}

TEST_F(PreviewStateTest, GuideLinesOnlyOverAPgsRearViewOnceShown)
{
    load(sampleConfig());
    giveImages();
    ASSERT_EQ(state_.ComputeParkingGuidePoints(), 1);
    ASSERT_EQ(state_.SelectView(2), 1);
    EXPECT_TRUE(state_.GuideLinePoints().empty());   // not shown yet
    state_.pgsLinesShown = 1;
    std::vector<std::array<float, 2>> points = state_.GuideLinePoints();
    const KxPgsParam& pgs = state_.config.pgs;
    ASSERT_EQ(points.size(), static_cast<size_t>(pgs.pointsPerStep));
    // Step 40's points through the view, rounded; separators stay.
    const int middle = 40 * pgs.pointsPerStep;
    int separators = 0;
    for (size_t j = 0; j < points.size(); ++j) {
        const float* image = state_.pgsImagePoints[middle + j];
        if (image[0] == -1.0f || image[1] == -1.0f) {
            EXPECT_EQ(points[j][0], -1.0f);
            EXPECT_EQ(points[j][1], -1.0f);
            ++separators;
            continue;
        }
        float view[2];
        kxGetViewModePoint(image, view, &state_.config.singleViews[1]);
        EXPECT_EQ(points[j][0], std::round(view[0])) << j;
        EXPECT_EQ(points[j][1], std::round(view[1])) << j;
    }
    EXPECT_EQ(separators, 2);
    // Three lines over the view, the last polyline with line 2.
    const auto segments = PolylineSegments(reinterpret_cast<const float(*)[2]>(points.data()),
                                           static_cast<int>(points.size()), pgs.lineCount);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().line, 2);
    EXPECT_EQ(segments.back().line, 0);

    // A point the view cannot show is no pixel and no separator.
    state_.pgsImagePoints[middle + 1][0] = std::numeric_limits<float>::quiet_NaN();
    points = state_.GuideLinePoints();
    EXPECT_TRUE(std::isnan(points[1][0]));

    // Not over a view without the flag, nor over a top view.
    state_.config.singleViews[1].flags &= ~VIEW_FLAG_PGS;
    EXPECT_TRUE(state_.GuideLinePoints().empty());
    ASSERT_EQ(state_.SelectView(0), 1);
    EXPECT_TRUE(state_.GuideLinePoints().empty());
}

}  // namespace
