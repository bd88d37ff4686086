/*
 * Checks the calibration workflow from end to end without a window: scripted dialog answers go in
 * through a recording surface, and the tests read back the pictures, triangles, button faces and
 * message boxes that come out. Marker detection is replaced by a fake that returns fixed points,
 * while the view, engine and calibration objects come from the library itself. The detection
 * worker posts its results into a queue that a test empties on its own thread, so a test can look
 * at the state before and after the results are taken. The order that matters is Config Load,
 * Image Load, join the worker, run the queued tasks, then Apply AVM. Configuration files and
 * camera pictures are written into a scratch folder by the fixture or by the test that needs them.
 */
#include "calibration_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

#include "kxcalib.h"
#include "kxmarker.h"
#include "picture.h"
#include "sample_fixture_test_util.h"
#include "scratch_folder.h"
#include "scripted_modal.h"

namespace calibtool {
namespace {

namespace fs = std::filesystem;

// The main dialog's windows as a record of what the workflow did to them.
class RecordingSurface : public CalibrationSurface {
public:
    // Answers are used up from the front, one for each run of the dialog, so a test can queue
    // several loads. An empty queue counts as a cancel too.
    std::deque<std::string> configAnswers;     // file chosen; "" cancels
    std::deque<ImageLoadChoice> imageAnswers;  // each OK with this choice
    // Cancels the dialog without using up an answer, so that a test can look at what was offered
    // even though it has chosen a folder before.
    bool cancelImageLoad = false;
    std::string title;
    std::map<int, ButtonFaces> faces;
    std::array<int, 4> pictureWidth{};
    // Counts pictures over the whole life of the surface. ClearCameraViews leaves it alone, so an
    // unchanged count proves that a refused Image Load put up no picture, which an unchanged width
    // could not prove.
    std::array<int, 4> picturesSet{};
    std::array<std::vector<MarkerTriangle>, 4> triangles;
    std::array<bool, 4> shown{};
    int previewHidden = 0;
    // The choice as the controller preset it, before an answer overwrites it.
    ImageLoadChoice lastOffered;

    bool RunConfigLoadDialog(std::string* path) override
    {
        if (configAnswers.empty() || configAnswers.front().empty()) {
            // A queued empty name is one cancel and is taken off here, so that the next run of the
            // dialog sees the answer behind it. Without this the queue would be stuck on the
            // cancel.
            if (!configAnswers.empty())
                configAnswers.pop_front();
            return false;
        }
        *path = configAnswers.front();
        configAnswers.pop_front();
        return true;
    }
    bool RunImageLoadDialog(ImageLoadChoice* choice) override
    {
        // Recorded before the cancel check, because one test cancels the dialog just to read the
        // folder and calibration type it was opened with.
        lastOffered = *choice;
        if (cancelImageLoad || imageAnswers.empty())
            return false;
        *choice = imageAnswers.front();
        imageAnswers.pop_front();
        return true;
    }
    void HidePreview() override { ++previewHidden; }
    void SetTitle(const std::string& text) override { title = text; }
    void SetButtonFaces(int id, const ButtonFaces& f) override { faces[id] = f; }
    void SetCameraPicture(int camera, const DibImage& picture) override
    {
        pictureWidth[camera] = picture.width;
        ++picturesSet[camera];
        // A new picture takes the old triangles with it, as the interface demands. The workflow
        // therefore has to add its triangles after the picture; triangles added before it would be
        // missing from this record and fail the size checks.
        triangles[camera].clear();
    }
    void ClearTriangles(int camera) override { triangles[camera].clear(); }
    void AddTriangle(int camera, const MarkerTriangle& t) override { triangles[camera].push_back(t); }
    void ShowCameraView(int camera, bool show) override { shown[camera] = show; }
    // Puts the record back to hidden views without pictures or triangles, and counts the call. The
    // count tells a screen that was cleared once from one that merely happens to be empty.
    void ClearCameraViews() override
    {
        ++viewsCleared;
        pictureWidth.fill(0);
        shown.fill(false);
        for (auto& list : triangles)
            list.clear();
    }
    int viewsCleared = 0;
    void ReleaseCameraView(int) override {}
    // Answers as a cancelled dialog, so no test here gets as far as writing device files. A
    // message seen after OnSaveLut must then come from a check made outside this dialog.
    bool RunSaveLutDialog(ImageLoadChoice*) override { return false; }
    void ShowProgress(bool) override {}
    void SetProgressText(const std::string&) override {}
    void SetProgressPos(int) override {}
    void ShowPreview() override { ++previewShown; }
    void FocusButton(int id) override { focused = id; }
    int previewShown = 0;
    int focused = 0;
};

// Tasks the worker posts, run when the test says so.
class TaskQueue {
public:
    // The returned function is called on the worker's thread and keeps a plain pointer to this
    // queue. The queue must therefore outlive the controller that holds the function, which is why
    // it is declared before the controller wherever both appear.
    PostToUi poster()
    {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        };
    }
    // Runs what has been posted so far on the calling thread, which plays the part of the UI
    // thread, and returns how many tasks that was. Zero tells a test that no detection run posted
    // anything.
    int runAll()
    {
        // The tasks are swapped out under the lock and run after it is released. A task that posts
        // again would otherwise lock the same non-recursive mutex twice. Such a later task lands
        // in the emptied queue and waits for the next runAll, outside the count returned here.
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks)
            task();
        return static_cast<int>(tasks.size());
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// A detector that "finds" six fixed points per camera: camera k's points are
// shifted by 100 k pixels, so each view's triangles tell whose result they are.
KxHandle fakeHandle;
// Hands out the address of one static object, so there is nothing to free; fakeRelease just clears
// the caller's pointer. Cameras searched with this library share the object, which is harmless
// because no fake function reads or changes it.
KxHandle* fakeCreate(int) { return &fakeHandle; }
int fakeInit(KxHandle*, int, int, int, int) { return 0; }
// Writes the points straight into the camera record it is given and reports success with 0. Point
// i of camera k lies at (300 + 100k + 10i, 400 + i): the last point of camera 2 is (300 + 200 +
// 50, 405) = (550, 405). The picture and the search regions are ignored.
int fakeApply(KxHandle*, const uint8_t*, const KxMarkerRegions*, KxCameraParam* camera, int camIndex)
{
    camera->pointCount = 6;
    for (int i = 0; i < 6; ++i) {
        camera->imagePoints[i][0] = 300.0f + 100.0f * camIndex + 10.0f * i;
        camera->imagePoints[i][1] = 400.0f + i;
    }
    return 0;
}
int fakeRelease(KxHandle** h)
{
    *h = nullptr;
    return 0;
}
const MarkerLibrary kFakeLibrary{fakeCreate, fakeInit, fakeApply, fakeRelease};

// A configuration file and what Config Load makes of it.
struct LoadCase {
    const char* what;
    kxtools::ConfigWriter writer;
    std::string refusal;   // empty: taken
    int objects;           // view objects when taken
};

// Gives each test a fresh scratch folder, a surface, a task queue and a controller whose Preview
// engine has been started. The order of the members matters: the controller is built after the
// hook, the surface and the queue that it uses, and destroyed before them. Its worker can thus
// still post into a living queue while the controller goes away.
class ControllerTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the controller already exists when the files are
    // written; nothing is loaded here. A test that needs a configuration or pictures has to ask
    // for them.
    void SetUp() override
    {
        ASSERT_TRUE(calibtest::writeConfig(folder_ / "sample.bin", kxtools::SampleConfig()));
        // A well-formed file of a model that ImagePathsOfModel does not know, for the refusal that
        // comes after a successful read.
        ASSERT_TRUE(calibtest::writeConfig(folder_ / "model700.bin", calibtest::configOfModel("SVM 7.0")));
        // The trailing slash matters to the tests: they compare this string with the stored root
        // path and put file names directly behind it in expected messages.
        drive_ = (folder_ / "drive").string() + "/";
        ASSERT_TRUE(calibtest::writeRigImages(drive_));
        ImageLoadChoice choice;
        choice.folder = drive_;
        choice_ = choice;
    }

    // Queues the file as the dialog's answer and presses Config Load. The load is finished when
    // this returns, because it needs neither the worker nor the task queue.
    void loadConfig(const fs::path& file)
    {
        surface_.configAnswers.push_back(file.string());
        controller_.OnConfigLoad();
    }

    // The case's file loaded over the sample: taken, or refused with its
    // message while the sample stays in use with its very view objects.
    void expectLoadOverSample(const LoadCase& c)
    {
        SCOPED_TRACE(c.what);
        loadConfig(folder_ / "sample.bin");
        ASSERT_TRUE(controller_.state().configLoaded);
        // The object's address and a copy of the rear camera's record are taken before the second
        // load. A refused file must leave both as they were, so a load that replaces the
        // configuration first and checks it afterwards is caught here.
        KxHandle* const topView = preview_.topHandles[0];
        const KxCameraParam rear = preview_.config.cameraSet[CAMERA_REAR];
        // Drops messages of the first load, so that the counts below speak of the second file
        // alone.
        hook_.clear();

        ASSERT_TRUE(calibtest::writeConfig(folder_ / "loaded.bin", c.writer));
        loadConfig(folder_ / "loaded.bin");
        // An empty refusal means that the file must be taken. The case's object count is compared
        // on this path alone; a refused case is held to the sample's counts further down, so the 0
        // in its row is never looked at.
        if (c.refusal.empty()) {
            EXPECT_TRUE(hook_.messages().empty());
            EXPECT_TRUE(controller_.state().configLoaded);
            EXPECT_EQ(preview_.ViewObjectCount(), c.objects);
            expectEveryViewBuilt();
            return;
        }
        ASSERT_EQ(hook_.messages().size(), 1u);
        const kxp::MessageBoxRequest& refused = hook_.messages()[0].request;
        // A refusal with a known reason is the fixed headline, an empty line and the reason. A
        // file that cannot be read as a configuration at all gives the bare headline, which
        // another test checks.
        EXPECT_EQ(refused.text, "Config File error!\n\n" + c.refusal);
        EXPECT_EQ(refused.caption, "360 Tarvik");
        EXPECT_EQ(refused.icon, kxp::MsgIcon::Error);
        EXPECT_TRUE(refused.topmost);
        EXPECT_TRUE(controller_.state().configLoaded);
        EXPECT_EQ(preview_.config.topviewCount, 1);
        EXPECT_EQ(preview_.config.singleviewCount, 4);
        EXPECT_EQ(std::memcmp(&preview_.config.cameraSet[CAMERA_REAR], &rear, sizeof rear), 0);
        EXPECT_EQ(preview_.topHandles[0], topView);
        // The sample's one top view and four single views, 1 + 4 = 5. Six would mean that the
        // refused file's extra view had got in.
        EXPECT_EQ(preview_.ViewObjectCount(), 5);
        EXPECT_EQ(preview_.viewNames.size(), 5u);
    }

    // The view library took every view made (a table of 4 bytes a view
    // pixel): none was refused at Init for its size or its camera's.
    void expectEveryViewBuilt()
    {
        // Empty slots are skipped, not reported: a slot without a view has no object, and neither
        // has a top view whose scale is below 1 mm per pixel. How many objects there must be is
        // checked by the caller.
        for (int i = 0; i < KX_TOP_VIEW_COUNT; ++i) {
            if (!preview_.topHandles[i])
                continue;
            const KxMultiviewParam& view = preview_.config.topViews[i];
            // Starts at a value that no table can have, so a call that succeeds without writing a
            // length still fails the comparison. A 1 x 1 view must give 4 and a 1280 x 720 view
            // 3,686,400.
            int32_t length = -1;
            EXPECT_EQ(kxMultiviewGetLUTLen(preview_.topHandles[i], &length), 0) << view.name;
            EXPECT_EQ(length, 4 * view.width * view.height) << view.name;
        }
        for (int i = 0; i < KX_SINGLE_VIEW_COUNT; ++i) {
            if (!preview_.singleHandles[i])
                continue;
            const KxSingleviewParam& view = preview_.config.singleViews[i];
            int32_t length = -1;
            EXPECT_EQ(kxSingleviewGetLUTLen(preview_.singleHandles[i], &length), 0) << view.name;
            EXPECT_EQ(length, 4 * view.width * view.height) << view.name;
        }
    }

    // Image Load with `choice`, its detection run to the end and the
    // results taken on the UI thread.
    void loadImages(const ImageLoadChoice& choice)
    {
        // The steps must keep this order. OnImageLoad starts the search, Join waits until the
        // worker has posted everything, and only then does runAll find the complete results;
        // without the Join it could run on a half-filled queue. It also serves for loads that are
        // refused, where no search was started and there is nothing to run.
        surface_.imageAnswers.push_back(choice);
        controller_.OnImageLoad();
        controller_.worker().Join();
        tasks_.runAll();
    }

    kxtest::ScratchFolder folder_;
    std::string drive_;
    ImageLoadChoice choice_;
    // Collects the message boxes for the tests to read. The scope below refers to it and must
    // follow it, and both stand before the controller so that the hook is in place while the
    // controller is built and destroyed.
    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    RecordingSurface surface_;
    TaskQueue tasks_;
    // Takes the fake detector in place of the library's own, so the detected points are known in
    // advance and do not depend on the pictures.
    CalibrationController controller_{surface_, tasks_.poster(), kFakeLibrary};
    // The Preview's state as the main dialog leaves it once its Preview
    // window is there: with its engine running.
    PreviewState& preview_ = controller_.preview();
    // Being a member, this opens the Preview during construction, after the controller above it
    // and before SetUp. The answer is kept because a constructor cannot make an ASSERT for the
    // test; the engine test checks that it is 0.
    const int previewOpened_ = controller_.PreviewOpened();
};

// The state before any file: model -1 stands for none, and the image paths have no model folder in
// front. The version in the title is built from the three version constants, 2, 0 and 0.
TEST_F(ControllerTest, StartsUntitledWithTheDefaultImagePaths)
{
    EXPECT_EQ(surface_.title, "Untitled - Tarvik HD Calibration Tool v2.0.0");
    EXPECT_EQ(controller_.state().modelNumber, -1);
    EXPECT_FALSE(controller_.state().configLoaded);
    EXPECT_EQ(controller_.state().imagePaths[0], "image\\front.bmp");
    EXPECT_EQ(controller_.state().imagePaths[3], "image\\right.bmp");
}

TEST_F(ControllerTest, ConfigLoadTakesTheModelAndItsImagePaths)
{
    loadConfig(folder_ / "sample.bin");
    EXPECT_TRUE(hook_.messages().empty());
    EXPECT_TRUE(controller_.state().configLoaded);
    // The model name "SVM 8.31" becomes the number 831, which selects the "wemd" folder for the
    // image paths below.
    EXPECT_EQ(controller_.state().modelNumber, 831);
    EXPECT_EQ(surface_.title, "Model: SVM 8.31");
    EXPECT_EQ(controller_.state().imagePaths[CAMERA_REAR], "wemd\\image\\rear.bmp");
    EXPECT_EQ(surface_.faces[IDC_CONFIG_LOAD], (ButtonFaces{163, 144, 145}));
    // One view object per view record of the sample: a top view and four
    // single views.
    EXPECT_EQ(preview_.ViewObjectCount(), 5);
    EXPECT_EQ(preview_.viewNames.size(), 5u);
    // Config Load hides the Preview, whose views belong to the configuration being replaced.
    EXPECT_EQ(surface_.previewHidden, 1);
}

// The Preview's engine runs while its window is there: the fixture opened
// it; closing releases the views and stops and destroys the engine, and a
// window opened again gets an engine of its own.
TEST_F(ControllerTest, ThePreviewsEngineRunsWhileItsWindowIsThere)
{
    ASSERT_EQ(previewOpened_, 0);
    ASSERT_NE(preview_.engine, nullptr);
    loadConfig(folder_ / "sample.bin");
    ASSERT_EQ(preview_.ViewObjectCount(), 5);

    std::vector<std::string> debug;
    // The sink holds a reference to the local list, so it is taken out again before the Preview is
    // reopened. Left in place, it would be called with a dangling reference once this test has
    // returned and the fixture is taken down.
    preview_.debugSink = [&debug](const char* text) { debug.emplace_back(text); };
    controller_.PreviewClosing();
    EXPECT_EQ(preview_.engine, nullptr);
    EXPECT_EQ(preview_.ViewObjectCount(), 0);
    // The exact order shows that closing first asks the thread to end and then waits for it.
    // Destroying the engine before the wait was over would leave its thread working on freed
    // memory.
    EXPECT_EQ(debug, (std::vector<std::string>{"EndThread \n", "EndThread - WAIT_OBJECT_0 \n"}));
    preview_.debugSink = nullptr;

    EXPECT_EQ(controller_.PreviewOpened(), 0);
    EXPECT_NE(preview_.engine, nullptr);
    EXPECT_TRUE(hook_.messages().empty());
}

TEST_F(ControllerTest, ImagePathsByModel)
{
    std::array<std::string, 4> paths;
    ASSERT_TRUE(CalibrationController::ImagePathsOfModel(610, &paths));
    EXPECT_EQ(paths[0], "trHD\\image\\front.bmp");
    EXPECT_EQ(paths[2], "trHD\\image\\left.bmp");
    // Supported models are matched one by one, not by a range: 830, 831 and 832 are taken, while
    // 833 next to them is refused below, and so are 611 next to 610 and 842 next to 841. The -1 of
    // a tool without a configuration is refused as well.
    for (int model : {800, 830, 831, 832, 840, 841}) {
        ASSERT_TRUE(CalibrationController::ImagePathsOfModel(model, &paths)) << model;
        EXPECT_EQ(paths[3], "wemd\\image\\right.bmp");
    }
    for (int model : {700, 600, 611, 833, 842, -1})
        EXPECT_FALSE(CalibrationController::ImagePathsOfModel(model, &paths)) << model;
}

TEST_F(ControllerTest, CancelledConfigLoadChangesNothing)
{
    // An empty name makes the dialog answer as cancelled. That is the operator's choice and no
    // failure, so no message may appear.
    surface_.configAnswers.push_back("");
    controller_.OnConfigLoad();
    EXPECT_FALSE(controller_.state().configLoaded);
    EXPECT_TRUE(hook_.messages().empty());
}

TEST_F(ControllerTest, ARefusedFileKeepsTheLoadedConfigurationItsViewsAndTheWorkflow)
{
    loadConfig(folder_ / "sample.bin");
    surface_.imageAnswers.push_back(choice_);
    controller_.OnImageLoad();
    // The search has ended but its results are left in the queue, since this test is about the
    // configuration. The images count as loaded from the Image Load itself, before any detection
    // result is taken.
    controller_.worker().Join();
    ASSERT_TRUE(controller_.state().imagesLoaded);
    KxHandle* const topView = preview_.topHandles[0];
    ASSERT_NE(topView, nullptr);

    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the load below opens the file.
    std::ofstream(folder_ / "broken.bin") << "not a configuration";
    loadConfig(folder_ / "broken.bin");
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "Config File error!");
    EXPECT_EQ(hook_.messages()[0].request.caption, "360 Tarvik");
    EXPECT_EQ(hook_.messages()[0].request.icon, kxp::MsgIcon::Error);
    EXPECT_TRUE(hook_.messages()[0].request.topmost);
    EXPECT_TRUE(controller_.state().configLoaded);
    EXPECT_TRUE(controller_.state().imagesLoaded);
    EXPECT_EQ(preview_.config.modelNumber, 831);
    EXPECT_EQ(preview_.config.modelName, "SVM 8.31");
    // The same address as before the refused load: the views were not rebuilt from the old
    // configuration, they were never touched.
    EXPECT_EQ(preview_.topHandles[0], topView);
    EXPECT_EQ(preview_.ViewObjectCount(), 5);
    EXPECT_EQ(preview_.config.cameraSet[CAMERA_FRONT].ssize_width, 1280);
}

// The sample with one record more (a view) or one record again (a camera,
// which replaces the sample's camera of that type).
kxtools::TopviewBlock wideTop(int32_t width, int32_t height, float scale)
{
    // The name appears in quotes in the expected refusals, so changing it here means changing it
    // in those texts.
    kxtools::TopviewBlock top;
    top.viewId = 1;
    std::strcpy(top.name, "Wide top");
    top.flags = 0x1;
    top.carWidth = 1900;
    top.carLength = 4800;
    top.scale = scale;
    top.carCenterX = width / 2;
    top.carCenterY = height / 2;
    top.width = width;
    top.height = height;
    return top;
}

kxtools::ConfigWriter sampleWithTopView(const kxtools::TopviewBlock& top)
{
    kxtools::ConfigWriter writer = kxtools::SampleConfig();
    writer.AddTopview(top);
    // The sample's own top view and the added one. The count is set next to the added record so
    // that the file's header agrees with its contents.
    writer.topviewCount = 2;
    return writer;
}

kxtools::ConfigWriter sampleWithTopView(int32_t width, int32_t height, float scale)
{
    return sampleWithTopView(wideTop(width, height, scale));
}

kxtools::SingleviewBlock wideFront(int32_t width, int32_t height)
{
    // The single-view counterpart of wideTop: an ordinary geometry in which the caller picks the
    // size. Its viewId 1 is record 41 in the messages.
    kxtools::SingleviewBlock view;
    view.viewId = 1;
    std::strcpy(view.name, "Wide front");
    view.flags = 0x1;
    view.projectionAngle = 1.2f;
    view.scaleX = view.scaleY = 1.0f;
    view.centerX = width / 2;
    view.centerY = height / 2;
    view.width = width;
    view.height = height;
    return view;
}

kxtools::ConfigWriter sampleWithSingleView(const kxtools::SingleviewBlock& view)
{
    kxtools::ConfigWriter writer = kxtools::SampleConfig();
    writer.AddSingleview(view);
    // Four single views of the sample and this one. Together with the top view a taken file then
    // gives six objects.
    writer.singleviewCount = 5;
    return writer;
}

kxtools::ConfigWriter sampleWithSingleView(int32_t width, int32_t height)
{
    return sampleWithSingleView(wideFront(width, height));
}

kxtools::CameraBlock rearCamera(int32_t width, int32_t height)
{
    // A plausible rear camera with its principal point in the middle of whatever picture size is
    // asked for. Helpers for other cameras start from it and change the index, so those cameras
    // get the rear camera's lens and pose; that is enough for load checks, but it is no rig to
    // calibrate.
    kxtools::CameraBlock camera;
    camera.camIndex = CAMERA_REAR;
    camera.f = 1.1f;
    camera.mu = camera.mv = 362.0f;
    camera.cx = width / 2.0f;
    camera.cy = height / 2.0f;
    camera.k[0] = 1.1f;
    camera.sensorWidth = width;
    camera.sensorHeight = height;
    camera.height = -850.0f;
    camera.tilt = 48.0f;
    camera.rotate = 180.0f;
    camera.transY = 2350.0f;
    return camera;
}

kxtools::ConfigWriter sampleWithCamera(int id, const kxtools::CameraBlock& camera)
{
    kxtools::ConfigWriter writer = kxtools::SampleConfig();
    // No count is adjusted here, unlike for the added views: the record takes the place of the
    // sample's camera with the same id, so there are still four.
    writer.AddCamera(id, camera);
    return writer;
}

kxtools::ConfigWriter sampleWithRearCamera(int32_t width, int32_t height)
{
    return sampleWithCamera(CAMERA_REAR, rearCamera(width, height));
}

// The sample with camera `id` at `width` x `height` and the others as they
// are (1280 x 720).
kxtools::ConfigWriter sampleWithCameraOfSize(int id, int32_t width, int32_t height)
{
    kxtools::CameraBlock camera = rearCamera(width, height);
    camera.camIndex = id;
    return sampleWithCamera(id, camera);
}

// The sample with all four cameras taking pictures of `width` x `height`.
kxtools::ConfigWriter sampleWithCameras(int32_t width, int32_t height)
{
    kxtools::ConfigWriter writer = kxtools::SampleConfig();
    for (int id = 0; id < 4; ++id) {
        kxtools::CameraBlock camera = rearCamera(width, height);
        camera.camIndex = id;
        writer.AddCamera(id, camera);
    }
    return writer;
}

TEST_F(ControllerTest, ConfigLoadRefusesViewsAndCamerasThePreviewCannotHold)
{
    // The engine's buffers hold the largest frame's 921600 pixels of 3
    // bytes, 2764800 bytes, rows padded to 4 bytes: 921 x 1000 needs 2764000
    // bytes, 922 x 1000 has 922000 pixels, and 2048 x 450 has 921600 pixels
    // in exactly 2764800 bytes. A narrow view has fewer pixels than its
    // padded rows' bytes tell: 450 x 2044 (919800 pixels) needs 2763488
    // bytes, 450 x 2045 (920250 pixels) 40 bytes too many and 450 x 2048
    // (921600 pixels) 2768896; such a view is refused by its bytes.
    // Cameras hold at most 1280 x 720 = 921600 pixels: 2048 x 450 exactly;
    // no two sides of at most 2048 make 921601 (a prime's multiple),
    // 514 x 1793 makes 921602. The views take sides of 1 to 2048, for
    // themselves and for their cameras' pictures, whatever the product of
    // the sides: -1 x -1 makes 1, INT_MIN x -1 makes 2^31, 400 x 2100 views
    // fit the engine's bytes and 2400 x 384 cameras hold 921600 pixels.
    // Each bound is given in the unit of its check, with what it refused:
    // pixels, or bytes.
    auto cameraLimit = [](const char* pixels) {
        // Takes the number as text, already grouped with commas, because the grouping is part of
        // the message under test. For 1281 x 720 that is "922,320".
        return std::string(" (") + pixels + "); the tool takes camera pictures of at most 921,600 pixels.";
    };
    // The pixel count is judged before the sides. A camera of 921600 x 1 stays within the pixel
    // limit and gets this text, while 1 x 921601 is one pixel over and gets the pixel text,
    // although its side is far too long as well.
    const char* const cameraSide = "; the tool takes camera pictures of at most 2048 pixels in width and in height.";
    auto viewLimit = [](const char* pixels) {
        return std::string(" pixels (") + pixels + "); the preview shows views of at most 921,600 pixels.";
    };
    // Given to views that pass the pixel limit but have a side over 2048. A view of 400 x 2100 has
    // 840,000 pixels and needs 1200 x 2100 = 2,520,000 bytes, so its height alone refuses it.
    const char* const viewSide = " pixels; the preview shows views of at most 2048 pixels in width and in height.";
    // Said when a side is zero or negative, whatever the product. It comes first: a view of 1280 x
    // 0 has no pixels, which would pass an upper limit, and -1 x -1 would even pass for one pixel.
    const char* const noCamera = " pixels; the tool takes camera pictures of at least 1 x 1 pixel.";
    const char* const noView = " pixels; the preview shows views of at least 1 x 1 pixel.";
    // The extreme sides show that the product has to be formed in 64 bits. In 32 bits 65536 x
    // 65536 wraps to 0 and 65536 x 32768 to a negative number, and both would slip under the pixel
    // limit. The largest sides give 4,611,686,014,132,420,609, which still fits a signed 64-bit
    // number.
    const int32_t most = std::numeric_limits<int32_t>::max();
    const int32_t least = std::numeric_limits<int32_t>::min();
    // Each row gives a label, the file, the expected reason and the objects of a taken file. Six
    // objects are the sample's five and the added view; five mean that a camera was replaced or
    // that the added top view's scale is below 1 and gives no object. Most sizes come in pairs,
    // one at a bound and one just past it.
    const LoadCase cases[] = {
        {"top view of the engine's size", sampleWithTopView(1280, 720, 1.0f), "", 6},
        {"top view a column wider", sampleWithTopView(1281, 720, 1.0f),
         std::string("The top view \"Wide top\" (record 21) is 1281 x 720") + viewLimit("922,320"), 0},
        {"top view a row higher", sampleWithTopView(1280, 721, 1.0f),
         std::string("The top view \"Wide top\" (record 21) is 1280 x 721") + viewLimit("922,880"), 0},
        {"narrow top view of the engine's bytes", sampleWithTopView(921, 1000, 1.0f), "", 6},
        {"narrow top view past them", sampleWithTopView(922, 1000, 1.0f),
         std::string("The top view \"Wide top\" (record 21) is 922 x 1000") + viewLimit("922,000"), 0},
        {"huge top view", sampleWithTopView(23000, 23000, 1.0f),
         std::string("The top view \"Wide top\" (record 21) is 23000 x 23000") + viewLimit("529,000,000"), 0},
        // Below 1 mm per pixel the view gets no object: nothing is built.
        {"huge top view that gets no object", sampleWithTopView(23000, 23000, 0.5f), "", 5},
        {"single view of the engine's size", sampleWithSingleView(1280, 720), "", 6},
        {"single view a row higher", sampleWithSingleView(1280, 721),
         std::string("The single view \"Wide front\" (record 41) is 1280 x 721") + viewLimit("922,880"), 0},
        {"huge single view", sampleWithSingleView(16000, 16000),
         std::string("The single view \"Wide front\" (record 41) is 16000 x 16000") + viewLimit("256,000,000"), 0},
        {"camera of 1280 x 720", sampleWithRearCamera(1280, 720), "", 5},
        {"cameras of 960 x 960 pixels", sampleWithCameras(960, 960), "", 5},
        {"camera a column wider", sampleWithRearCamera(1281, 720),
         std::string("The REAR camera (record 11) takes pictures of 1281 x 720 pixels") + cameraLimit("922,320"), 0},
        {"camera of 961 x 960 pixels", sampleWithRearCamera(961, 960),
         std::string("The REAR camera (record 11) takes pictures of 961 x 960 pixels") + cameraLimit("922,560"), 0},
        {"huge camera", sampleWithRearCamera(26000, 27000),
         std::string("The REAR camera (record 11) takes pictures of 26000 x 27000 pixels") + cameraLimit("702,000,000"),
         0},

        {"top view of one pixel", sampleWithTopView(1, 1, 1.0f), "", 6},
        {"top view no column wide", sampleWithTopView(0, 720, 1.0f),
         std::string("The top view \"Wide top\" (record 21) is 0 x 720") + noView, 0},
        {"top view a row below nothing", sampleWithTopView(1280, -1, 1.0f),
         std::string("The top view \"Wide top\" (record 21) is 1280 x -1") + noView, 0},
        {"top view of the least sides", sampleWithTopView(least, least, 1.0f),
         "The top view \"Wide top\" (record 21) is " + std::to_string(least) + " x " + std::to_string(least) +
             noView, 0},
        {"top view of the largest sides", sampleWithTopView(most, most, 1.0f),
         "The top view \"Wide top\" (record 21) is " + std::to_string(most) + " x " + std::to_string(most) +
             viewLimit("4,611,686,014,132,420,609"), 0},
        {"empty top view that gets no object", sampleWithTopView(0, 0, 0.5f), "", 5},
        {"single view of one pixel", sampleWithSingleView(1, 1), "", 6},
        {"single view no row high", sampleWithSingleView(1280, 0),
         std::string("The single view \"Wide front\" (record 41) is 1280 x 0") + noView, 0},
        {"single view of the widest row and none", sampleWithSingleView(most, 0),
         "The single view \"Wide front\" (record 41) is " + std::to_string(most) + " x 0" + noView, 0},
        {"cameras of one pixel", sampleWithCameras(1, 1), "", 5},
        {"camera of the most pixels in a row", sampleWithRearCamera(921600, 1),
         std::string("The REAR camera (record 11) takes pictures of 921600 x 1 pixels") + cameraSide, 0},
        {"cameras of the longest side and the most pixels", sampleWithCameras(2048, 450), "", 5},
        {"cameras of the longest column", sampleWithCameras(1, 2048), "", 5},
        {"camera a column past the longest side", sampleWithRearCamera(2049, 1),
         std::string("The REAR camera (record 11) takes pictures of 2049 x 1 pixels") + cameraSide, 0},
        {"camera a row past the longest side", sampleWithRearCamera(1, 2049),
         std::string("The REAR camera (record 11) takes pictures of 1 x 2049 pixels") + cameraSide, 0},
        {"wide camera of the most pixels", sampleWithRearCamera(2400, 384),
         std::string("The REAR camera (record 11) takes pictures of 2400 x 384 pixels") + cameraSide, 0},
        {"camera of the fewest pixels past the most", sampleWithRearCamera(514, 1793),
         std::string("The REAR camera (record 11) takes pictures of 514 x 1793 pixels") + cameraLimit("921,602"), 0},
        {"front camera, under the top view, a column past the longest side",
         sampleWithCamera(CAMERA_FRONT, [] {
             // 2049 x 300 makes 614,700 pixels, well within the limit, so the length of the side
             // is the one reason to refuse it. The front camera is used to show that a camera seen
             // by the top view is held to the same rule as the rear one.
             kxtools::CameraBlock front = rearCamera(2049, 300);
             front.camIndex = CAMERA_FRONT;
             return front;
         }()),
         std::string("The FRONT camera (record 10) takes pictures of 2049 x 300 pixels") + cameraSide, 0},

        {"single view of the longest side and the engine's bytes", sampleWithSingleView(2048, 450), "", 6},
        {"single view of the longest side a row past the engine's bytes", sampleWithSingleView(2048, 451),
         std::string("The single view \"Wide front\" (record 41) is 2048 x 451") + viewLimit("923,648"), 0},
        {"narrow single view of the engine's bytes", sampleWithSingleView(450, 2044), "", 6},
        {"narrow single view a row past the engine's bytes", sampleWithSingleView(450, 2045),
         "The single view \"Wide front\" (record 41) is 450 x 2045 pixels, whose rows of 3-byte pixels padded to 4 "
         "bytes take 2,764,840 bytes; the preview holds views of at most 2,764,800 bytes.",
         0},
        {"narrow top view of the frame's pixels past the engine's bytes", sampleWithTopView(450, 2048, 1.0f),
         "The top view \"Wide top\" (record 21) is 450 x 2048 pixels, whose rows of 3-byte pixels padded to 4 "
         "bytes take 2,768,896 bytes; the preview holds views of at most 2,764,800 bytes.",
         0},
        {"single view of the longest column", sampleWithSingleView(1, 2048), "", 6},
        {"single view a column past the longest side", sampleWithSingleView(2049, 1),
         std::string("The single view \"Wide front\" (record 41) is 2049 x 1") + viewSide, 0},
        {"single view a row past the longest side", sampleWithSingleView(1, 2049),
         std::string("The single view \"Wide front\" (record 41) is 1 x 2049") + viewSide, 0},
        {"tall single view within the engine's bytes", sampleWithSingleView(400, 2100),
         std::string("The single view \"Wide front\" (record 41) is 400 x 2100") + viewSide, 0},
        {"top view of the longest side and the engine's bytes", sampleWithTopView(2048, 450, 1.0f), "", 6},
        {"top view a column past the longest side", sampleWithTopView(2049, 1, 1.0f),
         std::string("The top view \"Wide top\" (record 21) is 2049 x 1") + viewSide, 0},
        {"top view a row past the longest side", sampleWithTopView(1, 2049, 1.0f),
         std::string("The top view \"Wide top\" (record 21) is 1 x 2049") + viewSide, 0},
        {"camera of a pixel more in a column", sampleWithRearCamera(1, 921601),
         std::string("The REAR camera (record 11) takes pictures of 1 x 921601 pixels") + cameraLimit("921,601"), 0},
        {"camera no column wide", sampleWithRearCamera(0, 720),
         std::string("The REAR camera (record 11) takes pictures of 0 x 720") + noCamera, 0},
        {"camera of the widest row and none", sampleWithRearCamera(most, 0),
         "The REAR camera (record 11) takes pictures of " + std::to_string(most) + " x 0" + noCamera, 0},
        {"camera of -1 x -1", sampleWithRearCamera(-1, -1),
         std::string("The REAR camera (record 11) takes pictures of -1 x -1") + noCamera, 0},
        {"camera of INT_MIN x -1", sampleWithRearCamera(least, -1),
         "The REAR camera (record 11) takes pictures of " + std::to_string(least) + " x -1" + noCamera, 0},
        {"camera of 2^31 pixels", sampleWithRearCamera(65536, 32768),
         std::string("The REAR camera (record 11) takes pictures of 65536 x 32768 pixels") +
             cameraLimit("2,147,483,648"),
         0},
        {"camera of 2^32 pixels", sampleWithRearCamera(65536, 65536),
         std::string("The REAR camera (record 11) takes pictures of 65536 x 65536 pixels") +
             cameraLimit("4,294,967,296"),
         0},
        {"camera of the largest sides", sampleWithRearCamera(most, most),
         "The REAR camera (record 11) takes pictures of " + std::to_string(most) + " x " + std::to_string(most) +
             " pixels" + cameraLimit("4,611,686,014,132,420,609"), 0},
    };
    // Each case loads the sample again first, so no case depends on what an earlier one left
    // behind and a row can be added or removed freely.
    for (const LoadCase& c : cases)
        expectLoadOverSample(c);
}

// The views, the engine and the marker search take the pictures of all four
// cameras at one size: a configuration whose cameras differ, each in turn,
// is refused naming every camera with its size, and the one in use stays.
TEST_F(ControllerTest, ConfigLoadRefusesCamerasOfDifferentPictureSizes)
{
    // The message lists all four cameras in record order, including those that agree with each
    // other, because the check cannot know which one is wrong. One changed camera therefore
    // changes one size in the text and nothing else.
    auto sizes = [](const char* front, const char* rear, const char* left, const char* right) {
        return std::string("The cameras take pictures of different sizes: the FRONT camera (record 10) of ") + front +
               " pixels, the REAR camera (record 11) of " + rear + " pixels, the LEFT camera (record 12) of " + left +
               " pixels and the RIGHT camera (record 13) of " + right +
               " pixels; the views and the marker search take the pictures of all four cameras at one size.";
    };
    const char* const usual = "1280 x 720";
    // The refused sizes are valid for a single camera, so the earlier limits do not catch them and
    // the difference alone does. The last two rows give all four cameras one new size and must be
    // taken, which shows that the rule is about equality and not about 1280 x 720.
    const LoadCase cases[] = {
        {"front camera smaller", sampleWithCameraOfSize(CAMERA_FRONT, 640, 360),
         sizes("640 x 360", usual, usual, usual), 0},
        {"rear camera smaller", sampleWithCameraOfSize(CAMERA_REAR, 640, 360),
         sizes(usual, "640 x 360", usual, usual), 0},
        {"left camera smaller", sampleWithCameraOfSize(CAMERA_LEFT, 640, 360),
         sizes(usual, usual, "640 x 360", usual), 0},
        {"right camera smaller", sampleWithCameraOfSize(CAMERA_RIGHT, 640, 360),
         sizes(usual, usual, usual, "640 x 360"), 0},
        // Of the frame's pixels, as every camera may be, but not the others' size.
        {"front camera of the longest side", sampleWithCameraOfSize(CAMERA_FRONT, 2048, 450),
         sizes("2048 x 450", usual, usual, usual), 0},
        {"rear camera a row lower", sampleWithCameraOfSize(CAMERA_REAR, 1280, 719),
         sizes(usual, "1280 x 719", usual, usual), 0},
        {"all four of another size", sampleWithCameras(640, 360), "", 5},
        {"all four of the longest side", sampleWithCameras(2048, 450), "", 5},
    };
    for (const LoadCase& c : cases)
        expectLoadOverSample(c);
}

// A configuration larger than the layout holds is refused by its size, with
// the same staged message as the other refusals; one at the bound is taken.
TEST_F(ControllerTest, ConfigLoadRefusesAConfigurationLargerThanTheLayoutHolds)
{
    // The sample's records and a record of a type the reader skips filling
    // the payload to `size` bytes.
    auto sampleOfSize = [](uint64_t size) {
        kxtools::ConfigWriter w = kxtools::SampleConfig();
        // The extra record's own head counts towards the payload. With a sample payload of P bytes
        // and a head of H, the record's value gets size - P - H bytes, and P + H + (size - P - H)
        // is exactly the size asked for. The size must be at least P + H, as the subtraction is
        // unsigned.
        const uint64_t used = w.Payload().size() + TLV_HEAD_BYTES;
        w.AddRecord(99, std::vector<uint8_t>(static_cast<size_t>(size - used)));
        return w;
    };
    // The two files differ by one byte, so the pair fixes the bound itself. The taken file still
    // gives five objects, because the filling record adds no view.
    const LoadCase cases[] = {
        {"at the bound", sampleOfSize(CONFIG_MAX_PAYLOAD_BYTES), "", 5},
        {"a byte over it", sampleOfSize(CONFIG_MAX_PAYLOAD_BYTES + 1),
         "The file declares a configuration of " + std::to_string(CONFIG_MAX_PAYLOAD_BYTES + 1) +
             " bytes; the largest one its layout holds has " + std::to_string(CONFIG_MAX_PAYLOAD_BYTES) + " bytes.",
         0},
    };
    for (const LoadCase& c : cases)
        expectLoadOverSample(c);
}

// Every lens, pose and view-geometry value is computed with: one that is not
// a finite number is refused at Config Load, naming its record. The
// detection area's values are left to the detector that reads them, and the
// largest finite values are taken.
TEST_F(ControllerTest, ConfigLoadRefusesRecordsWithValuesThatAreNotFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    // The messages use the configuration's own field names where they differ from those of the
    // test's blocks: height is reported as CamHeight, pan as PanAngle and originY as worldOriginY.
    const char* const cameraRule = "; the tool takes only finite numbers for a camera's lens and pose.";
    const char* const viewRule = "; the tool takes only finite numbers for a view's geometry.";
    auto camera = [](int id, const std::function<void(kxtools::CameraBlock&)>& change) {
        // Starts from a camera that would be taken, so the one changed value is what the refusal
        // is about. The block's camIndex stays that of the rear camera even for another id; the
        // expected text for the left camera shows that the message names the camera by its record.
        kxtools::CameraBlock block = rearCamera(1280, 720);
        change(block);
        return sampleWithCamera(id, block);
    };
    auto top = [](const std::function<void(kxtools::TopviewBlock&)>& change) {
        // The scale of 1 gives the view an object. That is needed for its values to be judged at
        // all: a view below 1 mm per pixel is passed over.
        kxtools::TopviewBlock block = wideTop(1280, 720, 1.0f);
        change(block);
        return sampleWithTopView(block);
    };
    auto single = [](const std::function<void(kxtools::SingleviewBlock&)>& change) {
        kxtools::SingleviewBlock block = wideFront(1280, 720);
        change(block);
        return sampleWithSingleView(block);
    };
    // The rows pick values from different parts of a record, among them the last entries of the
    // lens tables, k[4] and d[8], so a loop that stops one short shows up. A scale of +infinity is
    // above 1 and is refused, while NaN fails any comparison, gives no object and is taken with
    // five.
    const LoadCase cases[] = {
        {"rear focal length", camera(CAMERA_REAR, [&](auto& c) { c.f = nan; }),
         std::string("The REAR camera (record 11) has f = NaN") + cameraRule, 0},
        {"rear sensor scale", camera(CAMERA_REAR, [&](auto& c) { c.mu = inf; }),
         std::string("The REAR camera (record 11) has mu = +infinity") + cameraRule, 0},
        {"rear height", camera(CAMERA_REAR, [&](auto& c) { c.height = -inf; }),
         std::string("The REAR camera (record 11) has CamHeight = -infinity") + cameraRule, 0},
        {"last lens term", camera(CAMERA_REAR, [&](auto& c) { c.k[4] = nan; }),
         std::string("The REAR camera (record 11) has k[4] = NaN") + cameraRule, 0},
        {"last inverse lens term", camera(CAMERA_REAR, [&](auto& c) { c.d[8] = inf; }),
         std::string("The REAR camera (record 11) has d[8] = +infinity") + cameraRule, 0},
        {"pan", camera(CAMERA_REAR, [&](auto& c) { c.pan = nan; }),
         std::string("The REAR camera (record 11) has PanAngle = NaN") + cameraRule, 0},
        {"world origin", camera(CAMERA_REAR, [&](auto& c) { c.originY = -inf; }),
         std::string("The REAR camera (record 11) has worldOriginY = -infinity") + cameraRule, 0},
        {"left principal point", camera(CAMERA_LEFT, [&](auto& c) { c.cy = nan; }),
         std::string("The LEFT camera (record 12) has cy = NaN") + cameraRule, 0},
        {"detection area", camera(CAMERA_REAR, [&](auto& c) { c.validAngleH = nan; c.detectLimitA = inf; }),
         "", 5},
        {"largest finite values", camera(CAMERA_REAR, [&](auto& c) { c.transX = largest; c.height = -largest; }),
         "", 5},
        {"top view angle", top([&](auto& v) { v.frontFov = nan; }),
         std::string("The top view \"Wide top\" (record 21) has frontFov = NaN") + viewRule, 0},
        {"top view scale", top([&](auto& v) { v.scale = inf; }),
         std::string("The top view \"Wide top\" (record 21) has scale = +infinity") + viewRule, 0},
        // Below 1 mm per pixel, which NaN is not either, the view gets no object.
        {"top view of no scale", top([&](auto& v) { v.scale = nan; }), "", 5},
        {"single view zoom", single([&](auto& v) { v.scaleX = -inf; }),
         std::string("The single view \"Wide front\" (record 41) has scaleX = -infinity") + viewRule, 0},
        {"single view split gap", single([&](auto& v) { v.splitGap = nan; }),
         std::string("The single view \"Wide front\" (record 41) has splitGap = NaN") + viewRule, 0},
        {"single view of the largest finite offset", single([&](auto& v) { v.offsetX = largest; }), "", 6},
    };
    for (const LoadCase& c : cases)
        expectLoadOverSample(c);
}

TEST_F(ControllerTest, Model700IsReadButRefused)
{
    // This file is read without error and refused for its model afterwards, which gives another
    // text, an information icon and a box that is not topmost, unlike a damaged file.
    loadConfig(folder_ / "model700.bin");
    ASSERT_EQ(hook_.messages().size(), 1u);
    const kxp::MessageBoxRequest& refused = hook_.messages()[0].request;
    EXPECT_EQ(refused.text, "The model is not supported by Calibration Tool");
    EXPECT_EQ(refused.caption, "360 Tarvik");
    EXPECT_EQ(refused.icon, kxp::MsgIcon::Information);
    EXPECT_FALSE(refused.topmost);
    EXPECT_FALSE(controller_.state().configLoaded);
    // The number of the refused model is kept although no configuration counts as loaded. Code
    // that wants to know whether there is one must ask configLoaded and not the number.
    EXPECT_EQ(controller_.state().modelNumber, 700);
    EXPECT_EQ(preview_.ViewObjectCount(), 0);
    // Asks with count because operator[] on the map would insert an entry and so create the very
    // thing that must be absent.
    EXPECT_EQ(surface_.faces.count(IDC_CONFIG_LOAD), 0u);

    surface_.imageAnswers.push_back(choice_);
    controller_.OnImageLoad();
    ASSERT_EQ(hook_.messages().size(), 2u);
    EXPECT_EQ(hook_.messages()[1].request.text, "First select a configure file.");
    EXPECT_EQ(hook_.messages()[1].request.icon, kxp::MsgIcon::Error);
    EXPECT_TRUE(hook_.messages()[1].request.topmost);
    EXPECT_EQ(surface_.imageAnswers.size(), 1u);   // the dialog never ran
}

// Follows one Image Load through its two stages. First the views show the default points, in the
// same call; then, after the queued tasks have run, the detector's. Between the two the worker has
// finished, but nothing of it may be visible.
TEST_F(ControllerTest, ImageLoadShowsTheDefaultsThenTheDetectedTriangles)
{
    loadConfig(folder_ / "sample.bin");
    surface_.imageAnswers.push_back(choice_);
    controller_.OnImageLoad();
    EXPECT_TRUE(hook_.messages().empty());
    EXPECT_TRUE(controller_.state().imagesLoaded);
    EXPECT_EQ(controller_.state().rootPath, drive_);
    EXPECT_EQ(surface_.faces[IDC_IMAGE_LOAD], (ButtonFaces{164, 148, 149}));
    EXPECT_EQ(surface_.faces[IDC_APPLY_AVM], (ButtonFaces{142, 141, 142}));
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(surface_.shown[k]);
        EXPECT_EQ(surface_.pictureWidth[k], 1280);
        ASSERT_EQ(surface_.triangles[k].size(), 2u);
    }
    // Default points of front and rear: (200, 300) (100, 300) (150, 250).
    EXPECT_EQ(surface_.triangles[CAMERA_FRONT][0], (MarkerTriangle{200, 300, 100, 300, 150, 250}));
    // The second triangle is made of points 3 to 5 of the camera's record, as the first is of
    // points 0 to 2. The side cameras have default points of their own, arranged differently from
    // those of the front and rear.
    EXPECT_EQ(surface_.triangles[CAMERA_LEFT][1], (MarkerTriangle{550, 300, 550, 200, 600, 250}));
    ASSERT_TRUE(preview_.EngineHasImages());
    // The engine holds them as front, left, right, rear: each camera's own
    // picture.
    const int engineOrder[4] = {CAMERA_FRONT, CAMERA_LEFT, CAMERA_RIGHT, CAMERA_REAR};
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t>& image = calibtest::sampleRig().cameras[engineOrder[i]].image;
        // The engine's buffer may be larger than the picture, so the size is checked as a lower
        // bound and just the picture's bytes are compared. The index i counts in the engine's
        // order: engine picture 3 belongs to the rear camera, whose index elsewhere is 1.
        ASSERT_GE(preview_.engine->images[i].size(), image.size()) << i;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), preview_.engine->images[i].begin())) << i;
    }

    // Waiting here makes the next checks meaningful: the results exist and are queued, so default
    // points in the view prove that results are held back for the UI thread and not merely late.
    controller_.worker().Join();
    // Nothing reaches the records or views until the UI thread runs the
    // posted results.
    EXPECT_EQ(surface_.triangles[CAMERA_RIGHT][0].x0, 200);
    EXPECT_EQ(preview_.config.cameraSet[CAMERA_RIGHT].imagePoints[0][0], 200.0f);
    EXPECT_GT(tasks_.runAll(), 0);
    EXPECT_EQ(controller_.detectionsApplied(), 4);
    // Cleared by the end of the run as it reaches the UI thread, not by the worker's thread
    // ending, so it could not be expected right after the Join.
    EXPECT_FALSE(controller_.state().workerRunning);
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(surface_.triangles[k].size(), 2u);
        // The first point of camera 2 is 300 + 200 = 500. The next line reads the second
        // triangle's last corner, which is point 5 and lies 50 further right: 550 for the same
        // camera.
        EXPECT_EQ(surface_.triangles[k][0].x0, 300 + 100 * k) << k;
        EXPECT_EQ(surface_.triangles[k][1].x2, 350 + 100 * k) << k;
        // The camera record has to follow the view, or the picture would show one set of points
        // while the record kept another. Point 1 lies 10 to the right of point 0.
        EXPECT_EQ(preview_.config.cameraSet[k].imagePoints[1][0], 310.0f + 100.0f * k);
    }
}

TEST_F(ControllerTest, ResultsOfAnOlderImageLoadAreDropped)
{
    loadConfig(folder_ / "sample.bin");
    surface_.imageAnswers.push_back(choice_);
    controller_.OnImageLoad();
    // Joined but not run: the first search's results stay in the queue and become outdated when
    // the second Image Load raises the generation.
    controller_.worker().Join();
    const uint64_t first = controller_.worker().CurrentGeneration();
    surface_.imageAnswers.push_back(choice_);
    controller_.OnImageLoad();
    controller_.worker().Join();
    EXPECT_GT(controller_.worker().CurrentGeneration(), first);
    // Both runs' results arrive now; only the second's are taken.
    tasks_.runAll();
    // Four and not eight. Both runs returned the same points, so the triangles could not tell them
    // apart; the count of applied results can.
    EXPECT_EQ(controller_.detectionsApplied(), 4);
    EXPECT_EQ(controller_.lastRun().generation, controller_.worker().CurrentGeneration());
}

TEST_F(ControllerTest, AMissingRearImageReplacesNothing)
{
    loadConfig(folder_ / "sample.bin");
    loadImages(choice_);
    const auto trianglesBefore = surface_.triangles;
    const KxCameraParam rearBefore = preview_.config.cameraSet[CAMERA_REAR];

    const fs::path other = folder_ / "other";
    ASSERT_TRUE(calibtest::writeRigImages(other));
    // The front picture of this folder is good and the second one is missing. A load that showed
    // pictures as it read them would have replaced the front view already, so all four must be
    // read before the first is shown.
    fs::remove(other / "wemd/image/rear.bmp");
    ImageLoadChoice choice = choice_;
    choice.folder = other.string() + "/";
    // Marker type and calibration type differ from those of the first load. If the choice were
    // stored before the pictures are known to be good, the rear-only type would switch the front
    // camera off and the new marker type would stand in its record; both are checked at the end.
    choice.markerType = 2;
    choice.calibrationType = REAR_TOPVIEW;
    surface_.imageAnswers.push_back(choice);
    controller_.OnImageLoad();
    ASSERT_EQ(hook_.messages().size(), 1u);
    // The path looked for on a second line.
    EXPECT_EQ(hook_.messages()[0].request.text,
              "Could not read REAR image file.\n" + (other / "wemd/image/rear.bmp").string());
    EXPECT_EQ(hook_.messages()[0].request.caption, "360 Tarvik");
    EXPECT_EQ(hook_.messages()[0].request.icon, kxp::MsgIcon::Error);
    EXPECT_TRUE(hook_.messages()[0].request.topmost);
    // One picture for each view, from the first load.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(surface_.picturesSet[k], 1) << k;
    EXPECT_EQ(surface_.triangles, trianglesBefore);
    EXPECT_EQ(std::memcmp(&preview_.config.cameraSet[CAMERA_REAR], &rearBefore, sizeof rearBefore), 0);
    EXPECT_EQ(controller_.state().calibrationType, FULL_TOPVIEW);
    EXPECT_TRUE(controller_.state().cameraEnabled[CAMERA_FRONT]);
    EXPECT_EQ(preview_.config.cameraSet[CAMERA_FRONT].markerType, 0);
}

TEST_F(ControllerTest, ABadPictureIsNamedAndReplacesNothing)
{
    loadConfig(folder_ / "sample.bin");
    struct Case {
        const char* what;
        int width, height;
        const char* message;
    } cases[] = {
        {"wrong size", 640, 480,
         "The LEFT image file is 640 x 480 pixels; the configuration's LEFT camera takes 1280 x 720."},
    };
    for (const Case& c : cases) {
        const fs::path drive = folder_ / c.what;
        // A complete, valid set is written first and the left picture is then overwritten, so the
        // size of that one file is the reason for the refusal.
        ASSERT_TRUE(calibtest::writeRigImages(drive));
        std::vector<uint8_t> grey(static_cast<size_t>(c.width) * c.height * 3, 128);
        ASSERT_TRUE(kxrig::writeBmp((drive / "wemd/image/left.bmp").string(), c.width, c.height, grey.data()));
        ImageLoadChoice choice = choice_;
        // No slash at the end here, unlike in the other tests. The picture is found all the same,
        // since the message speaks of its size and not of a missing file.
        choice.folder = drive.string();
        surface_.imageAnswers.push_back(choice);
        hook_.clear();
        controller_.OnImageLoad();
        ASSERT_EQ(hook_.messages().size(), 1u) << c.what;
        EXPECT_EQ(hook_.messages()[0].request.text, c.message);
        EXPECT_FALSE(controller_.state().imagesLoaded);
        EXPECT_EQ(surface_.picturesSet, (std::array<int, 4>{}));
        // The generation goes up with each search that is started; 0 means that none was.
        EXPECT_EQ(controller_.worker().CurrentGeneration(), 0u);
    }
}

TEST_F(ControllerTest, MissingLeftControlPointsKeepTheDefaultsAndNoWorkerStarts)
{
    loadConfig(folder_ / "sample.bin");
    // Control points of front, rear and right; none for the left camera.
    const char* files[] = {"front.ini", "rear.ini", "right.ini"};
    for (const char* name : files) {
        // Binary mode keeps the line ends as written; text mode on Windows would turn "\r\n" into
        // "\r\r\n". The first line gives the number of points, and the last two numbers of each
        // further line are x and y. Points in fractions are rounded to whole pixels for the views:
        // (401.6, 500.2) becomes (402, 500).
        std::ofstream(fs::path(drive_) / "wemd/image" / name, std::ios::binary)
            << "6\r\n0\t0\t401.6\t500.2\r\n0\t0\t451\t500\r\n0\t0\t426\t450\r\n"
               "0\t0\t801\t500\r\n0\t0\t851\t500\r\n0\t0\t826\t450\r\n";
    }
    ImageLoadChoice choice = choice_;
    choice.loadControlPoints = true;
    surface_.imageAnswers.push_back(choice);
    controller_.OnImageLoad();
    ASSERT_EQ(hook_.messages().size(), 1u);
    // Looks for the camera's name at the start of a line, where the list of cameras stands. The
    // full text is compared in the next test.
    EXPECT_NE(hook_.messages()[0].request.text.find("\nLEFT: "), std::string::npos);
    EXPECT_EQ(controller_.worker().CurrentGeneration(), 0u);
    EXPECT_FALSE(controller_.state().workerRunning);
    for (int k : {CAMERA_FRONT, CAMERA_REAR, CAMERA_RIGHT}) {
        ASSERT_EQ(surface_.triangles[k].size(), 2u);
        EXPECT_EQ(surface_.triangles[k][0], (MarkerTriangle{402, 500, 451, 500, 426, 450})) << k;
    }
    ASSERT_EQ(surface_.triangles[CAMERA_LEFT].size(), 2u);
    EXPECT_EQ(surface_.triangles[CAMERA_LEFT][0], (MarkerTriangle{200, 300, 150, 250, 200, 200}));
    // The record holds the default point as well, the same (150, 250) that the view shows as its
    // second corner.
    EXPECT_EQ(preview_.config.cameraSet[CAMERA_LEFT].imagePoints[1][0], 150.0f);
    EXPECT_EQ(tasks_.runAll(), 0);
}

// Loading control points searches nothing: a camera without its file keeps
// the default points, and one box after the load names every such camera so
// that the operator sets them before Apply AVM. Cameras that take no part
// are not looked for.
TEST_F(ControllerTest, CamerasWithoutAControlPointFileAreNamedInOneBox)
{
    // One configuration serves all cases. Each case is a fresh Image Load over the one before it,
    // so the files, the messages and the choice are set up anew in the loop.
    loadConfig(folder_ / "sample.bin");
    const fs::path imageFolder = fs::path(drive_) / "wemd/image";
    const char* const names[4] = {"front.ini", "rear.ini", "left.ini", "right.ini"};
    struct Case {
        std::vector<int> present;
        int calibrationType;
        std::vector<int> named;   // cameras the box names, in camera order
    } cases[] = {
        {{CAMERA_FRONT, CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT}, FULL_TOPVIEW, {}},
        {{CAMERA_FRONT, CAMERA_REAR, CAMERA_RIGHT}, FULL_TOPVIEW, {CAMERA_LEFT}},
        {{CAMERA_REAR, CAMERA_LEFT}, FULL_TOPVIEW, {CAMERA_FRONT, CAMERA_RIGHT}},
        {{}, FULL_TOPVIEW, {CAMERA_FRONT, CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT}},
        // The front camera takes no part: its file is not missed.
        {{CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT}, REAR_TOPVIEW, {}},
        {{CAMERA_LEFT}, FRONT_TOPVIEW, {CAMERA_FRONT, CAMERA_RIGHT}},
    };
    const char* const upper[4] = {"FRONT", "REAR", "LEFT", "RIGHT"};
    for (const Case& c : cases) {
        // Clears the files of the case before; removing one that is not there is no error. A
        // leftover file would make a camera look served that this case wants to be missing.
        for (const char* name : names)
            fs::remove(imageFolder / name);
        for (int k : c.present)
            std::ofstream(imageFolder / names[k], std::ios::binary)
                << "6\r\n0\t0\t401.6\t500.2\r\n0\t0\t451\t500\r\n0\t0\t426\t450\r\n"
                   "0\t0\t801\t500\r\n0\t0\t851\t500\r\n0\t0\t826\t450\r\n";
        ImageLoadChoice choice = choice_;
        choice.loadControlPoints = true;
        choice.calibrationType = c.calibrationType;
        surface_.imageAnswers.push_back(choice);
        // Cleared just before the load, so an empty list means that this very load was silent.
        hook_.clear();
        controller_.OnImageLoad();
        ASSERT_TRUE(controller_.state().imagesLoaded);
        EXPECT_EQ(controller_.worker().CurrentGeneration(), 0u);
        if (c.named.empty()) {
            EXPECT_TRUE(hook_.messages().empty()) << hook_.messages()[0].request.text;
            continue;
        }
        std::string expected = "Could not read the control point file of these cameras:\n";
        // The list follows camera order, whatever order the files were written in. The paths are
        // expected with forward slashes although the state keeps the model's image paths with
        // backslashes, so the separators are converted when a path is built.
        for (int k : c.named)
            expected += std::string(upper[k]) + ": " + drive_ + "wemd/image/" + names[k] + "\n";
        expected += "\nTheir default points are shown; move them onto the markers before Apply AVM.";
        ASSERT_EQ(hook_.messages().size(), 1u);
        const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
        EXPECT_EQ(m.text, expected);
        EXPECT_EQ(m.caption, "360 Tarvik");
        EXPECT_EQ(m.icon, kxp::MsgIcon::Warning);
        EXPECT_EQ(m.buttons, kxp::MsgButtons::Ok);
        EXPECT_TRUE(m.topmost);
        // The named cameras show the default triangles: (200, 300) first.
        for (int k : c.named) {
            ASSERT_EQ(surface_.triangles[k].size(), 2u) << k;
            EXPECT_EQ(surface_.triangles[k][0].x0, 200) << k;
        }
    }
}

// The picture limits of the equilateral-triangle detector (width a multiple
// of 4, at most 1280 x 720 pixels) hold only when it searches the pictures;
// loaded control points need no search.
TEST_F(ControllerTest, TheDetectorsPictureLimitsHoldOnlyWhenItSearches)
{
    loadConfig(folder_ / "sample.bin");
    struct Case {
        // 1282 leaves a remainder of 2 when divided by 4 and gives 923,040 pixels, so it breaks
        // both limits. 1280 x 724 has a fitting width and fails by its 926,720 pixels alone.
        int width, height;
    } cases[] = {{1282, 720}, {1280, 724}};
    const char* const bmps[4] = {"front.bmp", "rear.bmp", "left.bmp", "right.bmp"};
    const char* const inis[4] = {"front.ini", "rear.ini", "left.ini", "right.ini"};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        const fs::path drive = folder_ / size;
        fs::create_directories(drive / "wemd/image");
        std::vector<uint8_t> grey(static_cast<size_t>(c.width) * c.height * 3, 128);
        for (int k = 0; k < 4; ++k) {
            ASSERT_TRUE(kxrig::writeBmp((drive / "wemd/image" / bmps[k]).string(), c.width, c.height, grey.data()));
            // These files use blanks and plain line ends where the other tests write tabs and
            // "\r\n"; the reader has to take both.
            std::ofstream(drive / "wemd/image" / inis[k]) << "6\n0 0 401 500\n0 0 451 500\n0 0 426 450\n"
                                                             "0 0 801 500\n0 0 851 500\n0 0 826 450\n";
        }
        // Cameras of this picture size (Config Load takes no camera of more
        // than 1280 x 720 pixels, so 1280 x 724 is set by hand).
        for (int k = 0; k < 4; ++k) {
            // The records must agree with the pictures, or the comparison of picture and
            // configuration would refuse the load before the detector's limits are reached.
            preview_.config.cameraSet[k].ssize_width = c.width;
            preview_.config.cameraSet[k].ssize_height = c.height;
        }
        // The same pictures are tried with the search first and with saved points second, so
        // nothing but this choice decides between refusal and success.
        for (bool controlPoints : {false, true}) {
            ImageLoadChoice choice = choice_;
            choice.folder = drive.string() + "/";
            choice.markerType = EQUILATERAL_TRIANGLE;
            choice.loadControlPoints = controlPoints;
            surface_.imageAnswers.push_back(choice);
            hook_.clear();
            surface_.picturesSet = {};
            // Reset by hand because a load with control points leaves it set. The refused load of
            // the next size would otherwise find the flag already true and the last check would
            // fail.
            controller_.state().imagesLoaded = false;
            controller_.OnImageLoad();
            if (controlPoints) {
                EXPECT_TRUE(hook_.messages().empty()) << size << ": " << hook_.messages()[0].request.text;
                ASSERT_TRUE(controller_.state().imagesLoaded) << size;
                EXPECT_EQ(surface_.pictureWidth[CAMERA_FRONT], c.width) << size;
                ASSERT_EQ(surface_.triangles[CAMERA_RIGHT].size(), 2u) << size;
                EXPECT_EQ(surface_.triangles[CAMERA_RIGHT][0], (MarkerTriangle{401, 500, 451, 500, 426, 450}));
            } else {
                ASSERT_EQ(hook_.messages().size(), 1u) << size;
                EXPECT_EQ(hook_.messages()[0].request.text,
                          "The FRONT image file is " + size +
                              " pixels, which the marker detector of this marker type cannot search.\n"
                              "It needs a width that is a multiple of 4 and at most 921,600 pixels in all.\n"
                              "Tick \"Load control points\" to use saved control points instead, or choose "
                              "another \"Marker Type\".");
                EXPECT_FALSE(controller_.state().imagesLoaded) << size;
                // Refused before any picture is shown, although the pictures themselves could be
                // read.
                EXPECT_EQ(surface_.picturesSet, (std::array<int, 4>{})) << size;
            }
            EXPECT_EQ(controller_.worker().CurrentGeneration(), 0u) << size;
        }
    }
}

// Pictures the Preview's engine refuses would leave every view black: the
// Image Load is refused with one message and nothing is replaced, the
// engine keeping the pictures it held. Config Load takes no cameras of two
// sizes, so each camera in turn is given another size by hand, with a
// picture of that size, which Image Load's own check takes.
TEST_F(ControllerTest, PicturesTheEngineRefusesAreNotLoadedAndToldOnce)
{
    const char* const bmps[4] = {"front.bmp", "rear.bmp", "left.bmp", "right.bmp"};
    // The FRONT camera's size is the measure. If the front picture is the odd one, the other three
    // are therefore the ones that are named, each on its own line but in a single box.
    const std::string rule = " pixels; the preview takes the pictures of all four cameras at the FRONT camera's size, ";
    const struct {
        int camera;
        std::string message;
    } cases[] = {
        {CAMERA_FRONT, "The REAR camera's picture is 1280 x 720" + rule + "640 x 360.\nThe LEFT camera's picture is "
                       "1280 x 720" + rule + "640 x 360.\nThe RIGHT camera's picture is 1280 x 720" + rule +
                       "640 x 360."},
        {CAMERA_REAR, "The REAR camera's picture is 640 x 360" + rule + "1280 x 720."},
        {CAMERA_LEFT, "The LEFT camera's picture is 640 x 360" + rule + "1280 x 720."},
        {CAMERA_RIGHT, "The RIGHT camera's picture is 640 x 360" + rule + "1280 x 720."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bmps[c.camera]);
        // Loading the sample again at the start of each round puts back the camera size that the
        // round before changed by hand.
        loadConfig(folder_ / "sample.bin");
        loadImages(choice_);
        ASSERT_TRUE(controller_.state().imagesLoaded);
        // A copy of the first picture in the engine, compared at the end. It shows that the
        // refused pictures were not written over the held ones before the sizes were compared.
        const std::vector<uint8_t> held = preview_.engine->images[0];
        const uint64_t generation = controller_.worker().CurrentGeneration();
        const std::array<int, 4> pictures = surface_.picturesSet;

        const fs::path drive = folder_ / bmps[c.camera];
        ASSERT_TRUE(calibtest::writeRigImages(drive));
        std::vector<uint8_t> grey(size_t(640) * 360 * 3, 128);
        ASSERT_TRUE(kxrig::writeBmp((drive / "wemd/image" / bmps[c.camera]).string(), 640, 360, grey.data()));
        // Changing the record to the size of the new picture gets the load past its own check of
        // picture against record. What is left to refuse it is the engine's demand for one common
        // size.
        preview_.config.cameraSet[c.camera].ssize_width = 640;
        preview_.config.cameraSet[c.camera].ssize_height = 360;
        ImageLoadChoice choice = choice_;
        choice.folder = drive.string() + "/";
        hook_.clear();
        loadImages(choice);
        ASSERT_EQ(hook_.messages().size(), 1u);
        const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
        EXPECT_EQ(m.text, c.message);
        EXPECT_EQ(m.caption, "360 Tarvik");
        EXPECT_EQ(m.icon, kxp::MsgIcon::Error);
        EXPECT_TRUE(m.topmost);
        EXPECT_EQ(surface_.picturesSet, pictures);
        // No search may start for pictures that were not taken, since its results would be put
        // over the pictures still shown.
        EXPECT_EQ(controller_.worker().CurrentGeneration(), generation);
        EXPECT_TRUE(preview_.engine->images[0] == held);
    }
}

// A marker search that cannot be set up searches no camera: once the run
// ends, one message names the cameras left with their default triangles and
// says why.
TEST_F(ControllerTest, AMarkerSearchThatCannotBeSetUpIsToldOnce)
{
    // The three ways in which setting up a search can fail: no object, -2 and -1 from the
    // initialisation. The first and the last give the same message, that the detector could not be
    // made; -2 has a text that mentions the picture size as well.
    struct Library {
        static KxHandle* noObject(int) { return nullptr; }
        static int refusesTheSize(KxHandle*, int, int, int, int) { return -2; }
        static int noContext(KxHandle*, int, int, int, int) { return -1; }
    };
    const std::string moveThem = "\nMove their triangles onto the markers before Apply AVM.";
    const struct {
        const char* what;
        MarkerLibrary library;
        int calibrationType;
        std::string message;
    } cases[] = {
        {"no detector", {Library::noObject, fakeInit, fakeApply, fakeRelease}, FULL_TOPVIEW,
         "The markers of the FRONT, REAR, LEFT and RIGHT cameras were not searched. The marker detector could not "
         "be made for pictures of 1280 x 720 pixels (memory ran out)." + moveThem},
        {"a size the detector refuses", {fakeCreate, Library::refusesTheSize, fakeApply, fakeRelease}, FULL_TOPVIEW,
         "The markers of the FRONT, REAR, LEFT and RIGHT cameras were not searched. The marker detector takes no "
         "pictures of 1280 x 720 pixels, or memory ran out." + moveThem},
        {"a detector without memory", {fakeCreate, Library::noContext, fakeApply, fakeRelease}, REAR_TOPVIEW,
         "The markers of the REAR, LEFT and RIGHT cameras were not searched. The marker detector could not be made "
         "for pictures of 1280 x 720 pixels (memory ran out)." + moveThem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a controller of its own, because the marker library is fixed when the
        // controller is built. The hook, the surface and the queue are new as well and declared
        // before the controller, so they outlive it. The fixture's own controller stays idle
        // meanwhile.
        kxp::ScriptedModalHook hook;
        kxp::ScopedModalHook scope{hook};
        RecordingSurface surface;
        TaskQueue tasks;
        CalibrationController controller{surface, tasks.poster(), c.library};
        ASSERT_EQ(controller.PreviewOpened(), 0);
        surface.configAnswers.push_back((folder_ / "sample.bin").string());
        controller.OnConfigLoad();
        ImageLoadChoice choice = choice_;
        choice.calibrationType = c.calibrationType;
        surface.imageAnswers.push_back(choice);
        controller.OnImageLoad();
        controller.worker().Join();
        // The message belongs to the end of the run and so appears when the posted tasks are run,
        // not while the worker fails.
        tasks.runAll();
        // One box for three or four cameras, naming those that took part. With the rear top view
        // the front camera is left out of the list because it was never going to be searched.
        ASSERT_EQ(hook.messages().size(), 1u);
        const kxp::MessageBoxRequest& m = hook.messages()[0].request;
        EXPECT_EQ(m.text, c.message);
        EXPECT_EQ(m.caption, "360 Tarvik");
        EXPECT_EQ(m.icon, kxp::MsgIcon::Warning);
        EXPECT_TRUE(m.topmost);
        EXPECT_EQ(controller.detectionsApplied(), 0);
        // Cameras taking part keep their default triangles: (200, 300) first.
        EXPECT_EQ(surface.triangles[CAMERA_REAR][0].x0, 200);
        controller.Shutdown();
    }
}

TEST_F(ControllerTest, RearTopviewLeavesTheFrontViewWithoutTriangles)
{
    loadConfig(folder_ / "sample.bin");
    ImageLoadChoice choice = choice_;
    choice.calibrationType = REAR_TOPVIEW;
    loadImages(choice);
    EXPECT_FALSE(controller_.state().cameraEnabled[CAMERA_FRONT]);
    // The view is shown with its picture although the camera takes no part; what it lacks is
    // triangles to move.
    EXPECT_TRUE(surface_.shown[CAMERA_FRONT]);
    EXPECT_TRUE(surface_.triangles[CAMERA_FRONT].empty());
    EXPECT_EQ(controller_.lastRun().searched, 3);
    EXPECT_EQ(controller_.detectionsApplied(), 3);
    for (int k : {CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT})
        EXPECT_EQ(surface_.triangles[k].size(), 2u) << k;
    // The Image Load dialog offers the last calibration type next time.
    surface_.cancelImageLoad = true;
    controller_.OnImageLoad();
    EXPECT_EQ(surface_.lastOffered.calibrationType, REAR_TOPVIEW);
    EXPECT_EQ(surface_.lastOffered.folder, drive_);
}

// The View Mode command swaps just two views: the camera that counts as shown is hidden and the
// chosen one is shown. After the load that camera is the front one, so choosing rear hides front.
// Choosing rear again must not hide it, and choosing left then hides rear. The right view is not
// part of any of these swaps.
TEST_F(ControllerTest, ViewModeShowsTheChosenCameraAndHidesTheOneShown)
{
    loadConfig(folder_ / "sample.bin");
    surface_.imageAnswers.push_back(choice_);
    controller_.OnImageLoad();
    controller_.OnViewMode(CAMERA_REAR);
    EXPECT_FALSE(surface_.shown[CAMERA_FRONT]);
    EXPECT_TRUE(surface_.shown[CAMERA_REAR]);
    EXPECT_TRUE(surface_.shown[CAMERA_LEFT]);
    EXPECT_EQ(controller_.state().viewModeShown, CAMERA_REAR);
    controller_.OnViewMode(CAMERA_REAR);
    EXPECT_TRUE(surface_.shown[CAMERA_REAR]);
    controller_.OnViewMode(CAMERA_LEFT);
    EXPECT_FALSE(surface_.shown[CAMERA_REAR]);
    EXPECT_TRUE(surface_.shown[CAMERA_LEFT]);
}

// An Image Load shows all four views but keeps the View Mode choice: the
// camera chosen last still counts as the one shown, so choosing it again
// changes nothing and choosing another hides it.
TEST_F(ControllerTest, AnImageLoadShowsAllViewsAndKeepsTheViewModeChoice)
{
    loadConfig(folder_ / "sample.bin");
    loadImages(choice_);
    controller_.OnViewMode(CAMERA_REAR);
    // Makes sure that a view is hidden before the second load, since otherwise "all four shown"
    // would prove nothing.
    ASSERT_FALSE(surface_.shown[CAMERA_FRONT]);

    loadImages(choice_);
    EXPECT_EQ(surface_.shown, (std::array<bool, 4>{{true, true, true, true}}));
    EXPECT_EQ(controller_.state().viewModeShown, CAMERA_REAR);
    EXPECT_EQ(controller_.state().viewModeChosen, CAMERA_REAR);
    controller_.OnViewMode(CAMERA_REAR);
    EXPECT_EQ(surface_.shown, (std::array<bool, 4>{{true, true, true, true}}));
    // The rear camera still counts as the one shown, so it is the view that goes when the front is
    // chosen, although all four were visible a moment ago.
    controller_.OnViewMode(CAMERA_FRONT);
    EXPECT_EQ(surface_.shown, (std::array<bool, 4>{{true, false, true, true}}));

    // A new configuration starts the choice over.
    loadConfig(folder_ / "sample.bin");
    EXPECT_EQ(controller_.state().viewModeShown, CAMERA_FRONT);
    controller_.OnViewMode(CAMERA_LEFT);
    // The left camera had been chosen just before, so the zeros below come from this load and not
    // from an untouched start.
    loadConfig(folder_ / "sample.bin");
    EXPECT_EQ(controller_.state().viewModeShown, 0);
    EXPECT_EQ(controller_.state().viewModeChosen, 0);
}

// The rig's true marker corners, in whole pixels, as the views' triangles,
// each view's edit reported as the main dialog reports it.
void putTrueTriangles(RecordingSurface& surface, CalibrationController& controller)
{
    const kxrig::Rig& rig = calibtest::sampleRig();
    for (int k = 0; k < 4; ++k) {
        surface.triangles[k].clear();
        for (int half = 0; half < 2; ++half) {
            MarkerTriangle t;
            // Corner v of triangle `half` is point 3 * half + v of the record: the last corner of
            // the second triangle is 3 + 2 = 5. The rounding to whole pixels is what limits how
            // close a calibration from these triangles can come to the truth.
            for (int v = 0; v < 3; ++v)
                t.Set(v, static_cast<int32_t>(std::lround(rig.cameras[k].param.imagePoints[3 * half + v][0])),
                      static_cast<int32_t>(std::lround(rig.cameras[k].param.imagePoints[3 * half + v][1])));
            surface.triangles[k].push_back(t);
        }
        // The controller keeps its own copy of the triangles and does not read the surface, so
        // without this report Apply AVM would go on using the detected points.
        controller.OnTrianglesEdited(k, surface.triangles[k]);
    }
}

// The six pose values of four cameras in one flat array, so that two sets of poses can be compared
// with a single ==. Camera i starts at 6 * i: the tilt of camera 2 is entry 12 + 3 = 15. The order
// within a camera is that of the saved poses used further down.
std::array<float, 24> posesOf(const KxCameraParam* cams)
{
    std::array<float, 24> p;
    for (int i = 0; i < 4; ++i) {
        const KxCameraParam& c = cams[i];
        const float v[6] = {c.CamTransX, c.CamTransY, c.CamHeight, c.TiltAngle, c.RotateAngle, c.PanAngle};
        std::copy(v, v + 6, p.begin() + 6 * i);
    }
    return p;
}

TEST_F(ControllerTest, ApplyAvmNeedsAConfigurationAndImages)
{
    const struct {
        bool loadFirst;
        const char* message;
    } cases[] = {{false, "First select a configure file."}, {true, "There are no images to stitch!"}};
    // The cases build on each other: the first runs with nothing loaded, the second after a Config
    // Load but without images. Their order must stay.
    for (const auto& c : cases) {
        if (c.loadFirst)
            loadConfig(folder_ / "sample.bin");
        hook_.clear();
        const std::map<int, ButtonFaces> faces = surface_.faces;
        controller_.OnApplyAvm();
        ASSERT_EQ(hook_.messages().size(), 1u) << c.message;
        const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
        EXPECT_EQ(m.text, c.message);
        EXPECT_EQ(m.caption, "360 Tarvik");
        EXPECT_EQ(m.icon, kxp::MsgIcon::Error);
        EXPECT_TRUE(m.topmost);
        EXPECT_FALSE(controller_.state().applied);
        EXPECT_EQ(surface_.previewShown, 0);
        EXPECT_EQ(surface_.faces, faces);
        // No view has been chosen, so a refused Apply AVM leaves the Preview without a current
        // one.
        EXPECT_EQ(preview_.currentKind, -1);
    }
}

TEST_F(ControllerTest, ApplyAvmCalibratesFromTheTrianglesAndShowsTheFirstView)
{
    loadConfig(folder_ / "sample.bin");
    loadImages(choice_);
    // Replaces the fake detector's points by the rig's real corners; the limits on the pose errors
    // below would make no sense without it.
    putTrueTriangles(surface_, controller_);
    controller_.OnApplyAvm();
    EXPECT_TRUE(hook_.messages().empty());
    EXPECT_TRUE(controller_.state().applied);
    EXPECT_EQ(surface_.faces[IDC_APPLY_AVM], (ButtonFaces{162, 141, 142}));
    EXPECT_EQ(surface_.focused, IDC_SAVE_LUT);
    EXPECT_EQ(surface_.previewShown, 1);
    // The first item, the top view, is current, bound and rendered.
    EXPECT_EQ(preview_.listIndex, 0);
    EXPECT_EQ(preview_.currentKind, 1);
    EXPECT_EQ(preview_.engine->topHandle, preview_.topHandles[0]);
    EXPECT_EQ(preview_.displayStale, 1);
    EXPECT_EQ(preview_.controls.carWidthValue, 1900);
    // Every camera took its six points from the triangles and was calibrated
    // close to the truth (whole-pixel corners: within 35 mm and 0.62 degree).
    const KxCameraParam* cams = preview_.config.cameraSet;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(cams[k].pointCount, 6) << k;
        // Point 4 is the second corner of the second triangle, 3 + 1. It is compared with what the
        // view shows, so the points are taken in the same order in which they are drawn.
        EXPECT_EQ(cams[k].imagePoints[4][0], static_cast<float>(surface_.triangles[k][1].x1)) << k;
    }
    const calibtest::PoseErrors e = calibtest::compareWithRigTruth(cams);
    for (int k = 0; k < 4; ++k) {
        std::printf("Apply AVM, true corners: camera %d %.1f mm %.2f deg\n", k, e.position[k], e.angle[k]);
        EXPECT_LT(e.position[k], 35.0) << k;
        EXPECT_LT(e.angle[k], 0.62) << k;
    }
    // The guide points of every step are there: the last step steers 40.
    EXPECT_EQ(preview_.config.pgs.steerAngle, 40);
}

// A calibration object that cannot be set up (here none: memory ran out
// when the Preview was made) calibrates nothing: Apply AVM says so once,
// rather than blaming the FRONT camera for the library's answer, shows the
// configuration's poses, and Save LUT asks before it writes them.
TEST_F(ControllerTest, ACalibrationThatCannotBeSetUpIsToldOnce)
{
    loadConfig(folder_ / "sample.bin");
    loadImages(choice_);
    putTrueTriangles(surface_, controller_);
    const auto configured = posesOf(preview_.config.cameraSet);
    // Releases the engine's calibration object behind the workflow's back, which leaves the
    // Preview as if the object had never been made. The cleared message list that follows leaves
    // room for just the Apply AVM message.
    ASSERT_EQ(kxMultiCalibRelease(&preview_.engine->calibration), 0);
    hook_.clear();
    controller_.OnApplyAvm();
    ASSERT_EQ(hook_.messages().size(), 1u);
    const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
    EXPECT_EQ(m.text, "The calibration could not be set up: the preview holds no calibration object (memory ran out "
                      "when it was made) or no camera records.\nNo camera was calibrated; the preview shows the "
                      "cameras at the configuration's poses.");
    EXPECT_EQ(m.caption, "360 Tarvik");
    EXPECT_EQ(m.icon, kxp::MsgIcon::Error);
    EXPECT_TRUE(controller_.state().applied);
    EXPECT_EQ(surface_.previewShown, 1);
    // Nothing was calibrated, so the poses are exactly those read before the click and not zeros
    // or half-made results.
    EXPECT_EQ(posesOf(preview_.config.cameraSet), configured);
    EXPECT_EQ(controller_.posesNotFound(), (std::vector<int>{CAMERA_FRONT, CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT}));
}

TEST_F(ControllerTest, ASecondApplyRecalibratesFromTheConfigPosesWithTheMovedPoints)
{
    loadConfig(folder_ / "sample.bin");
    loadImages(choice_);
    putTrueTriangles(surface_, controller_);
    controller_.OnApplyAvm();
    const auto first = posesOf(preview_.config.cameraSet);

    // The operator moves one vertex of the left camera's second triangle.
    surface_.triangles[CAMERA_LEFT][1].x2 += 3;
    surface_.triangles[CAMERA_LEFT][1].y2 -= 2;
    controller_.OnTrianglesEdited(CAMERA_LEFT, surface_.triangles[CAMERA_LEFT]);
    controller_.OnApplyAvm();
    EXPECT_TRUE(hook_.messages().empty());
    const auto second = posesOf(preview_.config.cameraSet);
    EXPECT_NE(second, first);

    // The same calibration run by hand from the Config file's poses with the
    // moved points.
    KxCameraParam cams[5];
    // Copies the whole camera set, so the array must have at least as many entries as the
    // configuration's. The records already hold the moved points from the second Apply AVM.
    std::copy(std::begin(preview_.config.cameraSet), std::end(preview_.config.cameraSet), cams);
    for (int k = 0; k < 4; ++k) {
        // The records now hold calibrated poses, so the file's poses are put back before the
        // calibration is repeated. Starting from the first result could end in slightly different
        // numbers, and the comparison at the end is exact.
        cams[k].CamTransX = preview_.savedPoses[k][0];
        cams[k].CamTransY = preview_.savedPoses[k][1];
        cams[k].CamHeight = preview_.savedPoses[k][2];
        cams[k].TiltAngle = preview_.savedPoses[k][3];
        cams[k].RotateAngle = preview_.savedPoses[k][4];
        cams[k].PanAngle = preview_.savedPoses[k][5];
    }
    EXPECT_EQ(cams[CAMERA_LEFT].imagePoints[5][0], static_cast<float>(surface_.triangles[CAMERA_LEFT][1].x2));
    KxHandle* calib = kxMultiCalibCreate(0);
    ASSERT_EQ(kxMultiCalibInit(calib, cams[0].markerType, cams[0].markerLength, cams, 0), 0);
    KxCalibAdjust none{};
    ASSERT_EQ(kxMultiCalibApply(calib, cams, &none, preview_.config.topViews[0].carLength), 0);
    kxMultiCalibRelease(&calib);
    // The same library, points and starting poses have to give the same floats, so no tolerance is
    // needed. A difference would mean that the second Apply AVM had started from the first one's
    // result.
    EXPECT_EQ(posesOf(cams), second);
}

TEST_F(ControllerTest, ApplyAvmWithFrontTopviewGivesTheRearCameraNoPoints)
{
    loadConfig(folder_ / "sample.bin");
    ImageLoadChoice choice = choice_;
    choice.calibrationType = FRONT_TOPVIEW;
    loadImages(choice);
    // The rear view starts without triangles. The next step gives it some anyway, so what follows
    // tests the calibration type and not just an empty list.
    EXPECT_TRUE(surface_.triangles[CAMERA_REAR].empty());
    // Even triangles in the rear view would not be taken: the rear camera
    // takes no points from them.
    putTrueTriangles(surface_, controller_);
    // A coordinate that appears nowhere else in the rear camera's data. If it turns up in the
    // record, the points were taken from the view of a camera that takes no part.
    surface_.triangles[CAMERA_REAR][0].x1 = 1111;
    controller_.OnTrianglesEdited(CAMERA_REAR, surface_.triangles[CAMERA_REAR]);
    controller_.OnApplyAvm();
    for (const auto& point : preview_.config.cameraSet[CAMERA_REAR].imagePoints)
        EXPECT_NE(point[0], 1111.0f);
    EXPECT_EQ(preview_.config.cameraSet[CAMERA_FRONT].pointCount, 6);
    EXPECT_EQ(preview_.config.cameraSet[CAMERA_FRONT].imagePoints[1][0],
              static_cast<float>(surface_.triangles[CAMERA_FRONT][0].x1));
    EXPECT_TRUE(controller_.state().applied);
    EXPECT_EQ(surface_.previewShown, 1);
}

TEST_F(ControllerTest, AViewWithOneTriangleGivesItsCameraNoPoints)
{
    loadConfig(folder_ / "sample.bin");
    loadImages(choice_);
    putTrueTriangles(surface_, controller_);
    surface_.triangles[CAMERA_RIGHT].pop_back();
    controller_.OnTrianglesEdited(CAMERA_RIGHT, surface_.triangles[CAMERA_RIGHT]);
    controller_.OnApplyAvm();
    // A camera needs both triangles. With one the count is 0 and not 3, so the calibration cannot
    // work with half a set or with the points of an earlier run.
    EXPECT_EQ(preview_.config.cameraSet[CAMERA_RIGHT].pointCount, 0);
    // The calibration names what failed; the Preview opens all the same.
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.caption, "Calibration Error");
    EXPECT_EQ(hook_.messages()[0].request.icon, kxp::MsgIcon::Error);
    std::printf("one triangle on the right camera: %s\n", hook_.messages()[0].request.text.c_str());
    EXPECT_EQ(surface_.previewShown, 1);
    EXPECT_TRUE(controller_.state().applied);
}

// New images (the next car on the line) are not calibrated by the last
// Apply AVM: Save LUT refuses until they are, while a cancelled Image Load
// keeps the calibration it had.
TEST_F(ControllerTest, ANewImageLoadNeedsItsOwnApplyAvmBeforeSaveLut)
{
    loadConfig(folder_ / "sample.bin");
    loadImages(choice_);
    putTrueTriangles(surface_, controller_);
    controller_.OnApplyAvm();
    ASSERT_TRUE(controller_.state().applied);
    // The dialog has no answers left and so reports a cancel, which must not touch the finished
    // calibration.
    controller_.OnImageLoad();   // cancelled
    EXPECT_TRUE(controller_.state().applied);
    loadImages(choice_);
    EXPECT_FALSE(controller_.state().applied);
    // Nothing may have been said so far, so the single message counted below is the one from Save
    // LUT.
    ASSERT_TRUE(hook_.messages().empty());
    // This surface cancels the Save LUT dialog without a word. The message therefore shows that
    // the refusal is made by the workflow itself.
    controller_.OnSaveLut();
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "First click the \"Apply AVM\" button! ");
}

// Which cameras a calibration's answer leaves without a pose: the one an
// answer of -(i + 1) names, and any other camera that took part but whose
// pose the library zeroed; every camera for an answer that names none.
TEST(CamerasWithoutPose, FromTheAnswerAndTheRecords)
{
    using Cameras = std::array<KxCameraParam, 4>;
    // Four cameras that took part and have a pose, with height and tilt set and the other pose
    // values left at zero. A pose thus counts as found although some of its values are zero.
    Cameras found{};
    for (int k = 0; k < 4; ++k) {
        found[k].calibValid = 1;
        found[k].CamHeight = -850.0f;
        found[k].TiltAngle = 45.0f;
    }
    Cameras frontZeroed = found;
    // With these two values gone the front camera's whole pose is zero, which is the library's
    // mark for a pose it could not find.
    frontZeroed[CAMERA_FRONT].CamHeight = 0.0f;
    frontZeroed[CAMERA_FRONT].TiltAngle = 0.0f;
    Cameras frontLeftOut = frontZeroed;
    // The same zero pose in a camera that took no part, which must not be reported: it was never
    // asked for one.
    frontLeftOut[CAMERA_FRONT].calibValid = 0;
    Cameras frontHeightOnly = frontZeroed;
    // One value other than zero is enough for the pose to count as found.
    frontHeightOnly[CAMERA_FRONT].CamHeight = -1.0f;
    const std::vector<int> all = {CAMERA_FRONT, CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT};
    const struct {
        const char* what;
        int code;
        // The rows refer to the record sets above and do not copy them, so those sets must stay
        // alive and unchanged while the table is used.
        const Cameras& cameras;
        std::vector<int> expected;
    } cases[] = {
        {"success", 0, found, {}},
        {"success beside a zero pose", 0, frontZeroed, {}},
        {"rear named", -2, found, {CAMERA_REAR}},
        {"right named", -4, found, {CAMERA_RIGHT}},
        {"rear named, front zeroed", -2, frontZeroed, {CAMERA_FRONT, CAMERA_REAR}},
        {"rear named, front left out", -2, frontLeftOut, {CAMERA_REAR}},
        {"rear named, front with a height", -2, frontHeightOnly, {CAMERA_REAR}},
        {"front named and zeroed", -1, frontZeroed, {CAMERA_FRONT}},
        {"not enough cameras", KX_CALIB_NOT_ENOUGH_CAMERAS, found, all},
        {"below the cameras' answers", -6, found, all},
        {"above them", 1, found, all},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CamerasWithoutPose(c.code, c.cameras.data()), c.expected) << c.what;
}

// A second configuration starts the screen over with the flags: the views
// lose the first run's pictures and triangles, and Image Load and Apply AVM
// show their start faces again. A file that is refused changes none of it.
TEST_F(ControllerTest, ASecondConfigLoadShowsTheFirstStageAndARefusedOneNothing)
{
    loadConfig(folder_ / "sample.bin");
    loadImages(choice_);
    putTrueTriangles(surface_, controller_);
    controller_.OnApplyAvm();
    ASSERT_TRUE(hook_.messages().empty());
    ASSERT_EQ(surface_.faces[IDC_IMAGE_LOAD], (ButtonFaces{164, 148, 149}));
    ASSERT_EQ(surface_.faces[IDC_APPLY_AVM], (ButtonFaces{162, 141, 142}));
    // Everything the operator sees is noted after a complete run, so that a refused file can be
    // compared against all of it.
    const std::map<int, ButtonFaces> facesOfTheRun = surface_.faces;
    const auto trianglesOfTheRun = surface_.triangles;
    // The first Config Load of this test came before this point, so the count is set back to make
    // the later numbers speak of the loads below.
    surface_.viewsCleared = 0;

    std::ofstream(folder_ / "broken.bin") << "not a configuration";
    // The two refused files fail at different stages: the text file cannot be read as a
    // configuration, while this one is well formed and fails for its view of 16,000,000 pixels.
    // Neither may have reset the screen by the time it is refused.
    ASSERT_TRUE(calibtest::writeConfig(folder_ / "too_wide.bin", sampleWithTopView(4000, 4000, 10.0f)));
    for (const char* refused : {"broken.bin", "too_wide.bin"}) {
        SCOPED_TRACE(refused);
        hook_.clear();
        loadConfig(folder_ / refused);
        ASSERT_EQ(hook_.messages().size(), 1u);
        // Finding the headline at position 0 makes this a test for the beginning of the text,
        // since the second file's message goes on with its reason.
        EXPECT_EQ(hook_.messages()[0].request.text.rfind("Config File error!", 0), 0u);
        EXPECT_TRUE(controller_.state().applied);
        EXPECT_EQ(surface_.viewsCleared, 0);
        EXPECT_EQ(surface_.faces, facesOfTheRun);
        EXPECT_EQ(surface_.triangles, trianglesOfTheRun);
        EXPECT_EQ(surface_.shown, (std::array<bool, 4>{{true, true, true, true}}));
        EXPECT_EQ(surface_.pictureWidth[CAMERA_REAR], 1280);
    }

    hook_.clear();
    loadConfig(folder_ / "sample.bin");
    EXPECT_TRUE(hook_.messages().empty());
    EXPECT_TRUE(controller_.state().configLoaded);
    EXPECT_FALSE(controller_.state().imagesLoaded);
    // Cleared once by the file that was taken, and not at all by the two refused before it.
    EXPECT_EQ(surface_.viewsCleared, 1);
    EXPECT_EQ(surface_.shown, (std::array<bool, 4>{}));
    EXPECT_EQ(surface_.pictureWidth, (std::array<int, 4>{}));
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(surface_.triangles[k].empty()) << k;
        // The workflow's own copies must go together with those in the views. Triangles left
        // behind here could reach a later Apply AVM although no view shows them.
        EXPECT_TRUE(controller_.state().triangles[k].empty()) << k;
    }
    EXPECT_EQ(surface_.faces[IDC_CONFIG_LOAD], (ButtonFaces{163, 144, 145}));
    EXPECT_EQ(surface_.faces[IDC_IMAGE_LOAD], StartFaces(IDC_IMAGE_LOAD));
    EXPECT_EQ(surface_.faces[IDC_APPLY_AVM], StartFaces(IDC_APPLY_AVM));
    // None of the commands in this test gives Save LUT new faces, so the surface has never been
    // told any for it.
    EXPECT_EQ(surface_.faces.count(IDC_SAVE_LUT), 0u);
}

}  // namespace
}  // namespace calibtool
