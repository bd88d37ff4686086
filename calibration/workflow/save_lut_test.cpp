#include "calibration_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "flash_data.h"
#include "kxview.h"
#include "pgs_logic.h"
#include "picture.h"
#include "preview_tuning.h"
#include "sample_fixture_test_util.h"
#include "scratch_folder.h"
#include "scripted_modal.h"

namespace calibtool {
namespace {

namespace fs = std::filesystem;

// The main dialog's windows as far as Save LUT uses them: the dialogs answer
// from a script, the progress window is a record.
class SaveSurface : public CalibrationSurface {
public:
    std::deque<std::string> configAnswers;
    std::deque<ImageLoadChoice> imageAnswers;
    std::deque<ImageLoadChoice> saveAnswers;    // each OK with this choice
    bool cancelSave = false;
    std::vector<ImageLoadChoice> saveOffered;
    std::vector<std::string> progressTexts;
    std::vector<int> progressPositions;
    std::vector<bool> progressShown;

    bool RunConfigLoadDialog(std::string* path) override
    {
        if (configAnswers.empty())
            return false;
        *path = configAnswers.front();
        configAnswers.pop_front();
        return true;
    }
    bool RunImageLoadDialog(ImageLoadChoice* choice) override
    {
        if (imageAnswers.empty())
            return false;
        *choice = imageAnswers.front();
        imageAnswers.pop_front();
        return true;
    }
    bool RunSaveLutDialog(ImageLoadChoice* choice) override
    {
        saveOffered.push_back(*choice);
        if (cancelSave) {
            choice->loadControlPoints = !choice->loadControlPoints;   // the box was clicked, then Cancel
            return false;
        }
        if (saveAnswers.empty())
            return false;
        *choice = saveAnswers.front();
        saveAnswers.pop_front();
        return true;
    }
    void ShowProgress(bool show) override { progressShown.push_back(show); }
    void SetProgressText(const std::string& text) override { progressTexts.push_back(text); }
    void SetProgressPos(int position) override { progressPositions.push_back(position); }
    void HidePreview() override {}
    void SetTitle(const std::string&) override {}
    void SetButtonFaces(int, const ButtonFaces&) override {}
    void SetCameraPicture(int, const DibImage&) override {}
    void ClearTriangles(int camera) override { triangles[camera].clear(); }
    void AddTriangle(int camera, const MarkerTriangle& t) override { triangles[camera].push_back(t); }
    void ShowCameraView(int, bool) override {}
    void ClearCameraViews() override {}
    void ReleaseCameraView(int) override {}
    void ShowPreview() override {}
    void FocusButton(int) override {}

    std::array<std::vector<MarkerTriangle>, 4> triangles;
};

class SaveLutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(calibtest::writeConfig(folder_ / "sample.bin", kxtools::SampleConfig()));
        // The Preview's engine calibrates the rig: it runs once the Preview's
        // window is there.
        ASSERT_EQ(controller_.PreviewOpened(), 0);
        drive_ = (folder_ / "drive").string() + "/";
        ASSERT_TRUE(calibtest::writeRigImages(drive_));
        ASSERT_TRUE(calibtest::writeRigImages(drive_, "trHD/image"));
    }

    // Config Load and Image Load of the sample (the points taken from
    // control-point files, which do not exist, so no detection runs; the
    // box that names the cameras without one is answered and forgotten).
    void loadSample(const std::string& modelName = "SVM 8.31")
    {
        if (modelName != "SVM 8.31") {
            ASSERT_TRUE(calibtest::writeConfig(folder_ / "model.bin", calibtest::configOfModel(modelName)));
            surface_.configAnswers.push_back((folder_ / "model.bin").string());
        } else {
            surface_.configAnswers.push_back((folder_ / "sample.bin").string());
        }
        controller_.OnConfigLoad();
        ImageLoadChoice choice;
        choice.folder = drive_;
        choice.loadControlPoints = true;
        surface_.imageAnswers.push_back(choice);
        controller_.OnImageLoad();
        ASSERT_TRUE(controller_.state().imagesLoaded);
        ASSERT_EQ(hook_.messages().size(), 1u);
        ASSERT_EQ(hook_.messages()[0].request.icon, kxp::MsgIcon::Warning);
        ASSERT_EQ(hook_.messages()[0].request.text.rfind("Could not read the control point file", 0), 0u);
        hook_.clear();
    }

    // Apply AVM with the rig's true marker corners (whole pixels) as the
    // views' triangles.
    void applySample(const std::string& modelName = "SVM 8.31")
    {
        loadSample(modelName);
        applyTrueCorners();
    }

    void applyTrueCorners()
    {
        setTrueCorners();
        controller_.OnApplyAvm();
        ASSERT_TRUE(controller_.state().applied);
        ASSERT_TRUE(hook_.messages().empty()) << hook_.messages()[0].request.text;
    }

    // The rig's true marker corners as the four views' triangles.
    void setTrueCorners()
    {
        for (int k = 0; k < 4; ++k) {
            const KxCameraParam& truth = calibtest::sampleRig().cameras[k].param;
            surface_.triangles[k].clear();
            for (int half = 0; half < 2; ++half) {
                MarkerTriangle t;
                for (int v = 0; v < 3; ++v)
                    t.Set(v, static_cast<int32_t>(std::lround(truth.imagePoints[3 * half + v][0])),
                          static_cast<int32_t>(std::lround(truth.imagePoints[3 * half + v][1])));
                surface_.triangles[k].push_back(t);
            }
            controller_.OnTrianglesEdited(k, surface_.triangles[k]);
        }
    }

    // Apply AVM with the default triangles Image Load left in the views:
    // the calibration does not find the front camera's pose (its search
    // stops at one far from the configuration's), says so, and the Preview
    // opens all the same.
    void applyDefaultTriangles()
    {
        loadSample();
        controller_.OnApplyAvm();
        ASSERT_TRUE(controller_.state().applied);
        ASSERT_EQ(hook_.messages().size(), 1u);
        ASSERT_EQ(hook_.messages()[0].request.text,
                  "Appropriate answer is not found (FRONT camera). Confirm the config file and pointing.");
        hook_.clear();
    }

    ImageLoadChoice saveTo(const std::string& drive, bool controlPoints)
    {
        ImageLoadChoice choice;
        choice.folder = drive;
        choice.loadControlPoints = controlPoints;
        return choice;
    }

    kxtest::ScratchFolder folder_;
    std::string drive_;
    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    SaveSurface surface_;
    CalibrationController controller_{surface_, [](std::function<void()>) {}};
    PreviewState& preview_ = controller_.preview();
};

TEST_F(SaveLutTest, RefusedBeforeApplyAvm)
{
    loadSample();
    controller_.OnSaveLut();
    ASSERT_EQ(hook_.messages().size(), 1u);
    const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
    EXPECT_EQ(m.text, "First click the \"Apply AVM\" button! ");
    EXPECT_EQ(m.caption, "360 Tarvik");
    EXPECT_EQ(m.icon, kxp::MsgIcon::Error);
    EXPECT_TRUE(m.topmost);
    EXPECT_TRUE(surface_.saveOffered.empty());
    EXPECT_TRUE(surface_.progressShown.empty());
}

TEST_F(SaveLutTest, DataVersionsTheFileCannotHoldAreRefused)
{
    applySample();
    const struct {
        uint32_t major, minor;
        bool refused;
    } cases[] = {{0, 0, true}, {100, 0, true}, {1000, 1000, true}, {1001, 1001, true}, {0, 1, false},
                 {99, 99, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        hook_.clear();
        surface_.saveOffered.clear();
        preview_.config.lutMajor = c.major;
        preview_.config.lutMinor = c.minor;
        surface_.cancelSave = true;
        controller_.OnSaveLut();
        if (c.refused) {
            ASSERT_EQ(hook_.messages().size(), 1u);
            const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
            EXPECT_EQ(m.text, "FlashData Version is incorrect. Please check this");
            EXPECT_EQ(m.caption, "360 Tarvik");
            EXPECT_EQ(m.icon, kxp::MsgIcon::Information);
            EXPECT_TRUE(m.topmost);
            EXPECT_TRUE(surface_.saveOffered.empty());
        } else {
            EXPECT_TRUE(hook_.messages().empty());
            EXPECT_EQ(surface_.saveOffered.size(), 1u);
        }
    }
}

TEST_F(SaveLutTest, CancelWritesNothingAndKeepsTheCheckBox)
{
    applySample();
    surface_.cancelSave = true;
    controller_.OnSaveLut();
    ASSERT_EQ(surface_.saveOffered.size(), 1u);
    // The dialog starts on the drive of the last Image Load.
    EXPECT_EQ(surface_.saveOffered[0].folder, drive_);
    EXPECT_TRUE(surface_.saveOffered[0].loadControlPoints);
    EXPECT_FALSE(controller_.state().imageChoice.loadControlPoints);
    EXPECT_TRUE(surface_.progressShown.empty());
    EXPECT_TRUE(hook_.messages().empty());
    EXPECT_FALSE(fs::exists(fs::path(drive_) / "wemd/param"));
}

TEST_F(SaveLutTest, WritesControlPointsAndTheModelsFilesOnTheChosenDrive)
{
    applySample();
    kxtest::ScratchFolder out;
    const std::string outDrive = out.path().string() + "/";
    surface_.saveAnswers.push_back(saveTo(outDrive, true));
    const auto start = std::chrono::steady_clock::now();
    controller_.OnSaveLut();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("Save LUT of model 831 with control points: %.1f ms\n", ms);
    EXPECT_LT(ms, 3000.0);

    ASSERT_EQ(hook_.messages().size(), 1u);
    const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
    EXPECT_EQ(m.text, "Output file saved successfully.");
    EXPECT_EQ(m.caption, "360 Tarvik");
    EXPECT_EQ(m.icon, kxp::MsgIcon::Information);
    EXPECT_TRUE(m.topmost);
    EXPECT_EQ(controller_.state().rootPath, outDrive);
    EXPECT_TRUE(controller_.unsavedFiles().empty());

    EXPECT_EQ(out.names(), (std::vector<std::string>{"wemd"}));
    EXPECT_EQ(kxtest::ScratchFolder::namesIn(out / "wemd/image"),
              (std::vector<std::string>{"front.ini", "left.ini", "rear.ini", "right.ini"}));
    EXPECT_EQ(kxtest::ScratchFolder::namesIn(out / "wemd/param"), (std::vector<std::string>{"qzCalibInfo.bin"}));
    EXPECT_EQ(kxtest::ScratchFolder::namesIn(out / "wemd/data"), (std::vector<std::string>{"qzCarImg.bin"}));
    EXPECT_EQ(controller_.savedFiles().size(), 6u);

    // The control points read back into the camera they came from.
    KxCameraSet readBack{};
    ASSERT_EQ(ReadControlPoints(CAMERA_LEFT, (out / "wemd/image/left.ini").string(), readBack), 1);
    const KxCameraParam& left = preview_.config.cameraSet[CAMERA_LEFT];
    ASSERT_EQ(readBack[CAMERA_LEFT].pointCount, left.pointCount);
    for (int i = 0; i < left.pointCount; ++i) {
        EXPECT_NEAR(readBack[CAMERA_LEFT].imagePoints[i][0], left.imagePoints[i][0], 0.0006f);
        EXPECT_NEAR(readBack[CAMERA_LEFT].worldPoints[i][1], left.worldPoints[i][1], 0.0006f);
    }

    // Progress: shown, 20, each writer's text from 0 to 100, hidden.
    EXPECT_EQ(surface_.progressShown, (std::vector<bool>{true, false}));
    EXPECT_EQ(surface_.progressTexts,
              (std::vector<std::string>{"Saving CalibInfo files..", "Saving image data files.."}));
    ASSERT_FALSE(surface_.progressPositions.empty());
    EXPECT_EQ(surface_.progressPositions.front(), 20);
    EXPECT_EQ(surface_.progressPositions.back(), 100);
}

TEST_F(SaveLutTest, ControlPointsOnlyWhenAskedAndOnlyForEnabledCameras)
{
    applySample();
    controller_.state().cameraEnabled[CAMERA_REAR] = false;
    kxtest::ScratchFolder out;
    surface_.saveAnswers.push_back(saveTo(out.path().string(), true));
    controller_.OnSaveLut();
    EXPECT_EQ(kxtest::ScratchFolder::namesIn(out / "wemd/image"),
              (std::vector<std::string>{"front.ini", "left.ini", "right.ini"}));

    kxtest::ScratchFolder second;
    surface_.saveAnswers.push_back(saveTo(second.path().string(), false));
    controller_.OnSaveLut();
    EXPECT_FALSE(fs::exists(second / "wemd/image"));
    EXPECT_TRUE(fs::exists(second / "wemd/param/qzCalibInfo.bin"));
}

TEST_F(SaveLutTest, FilesThatCouldNotBeWrittenAreNamedInsteadOfSuccess)
{
    applySample();
    kxtest::ScratchFolder out;
    fs::create_directories(out / "wemd/param/qzCalibInfo.bin");
    fs::create_directories(out / "wemd/image/front.ini");
    surface_.saveAnswers.push_back(saveTo(out.path().string(), true));
    controller_.OnSaveLut();
    ASSERT_EQ(hook_.messages().size(), 1u);
    const kxp::MessageBoxRequest& m = hook_.messages()[0].request;
    EXPECT_EQ(m.text.find("Output file saved successfully."), std::string::npos);
    EXPECT_NE(m.text.find((out / "wemd/param/qzCalibInfo.bin").string()), std::string::npos) << m.text;
    EXPECT_NE(m.text.find((out / "wemd/image/front.ini").string()), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("qzCarImg.bin"), std::string::npos) << m.text;
    EXPECT_EQ(m.icon, kxp::MsgIcon::Error);
    EXPECT_EQ(controller_.unsavedFiles().size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(out / "wemd/data/qzCarImg.bin"));
    EXPECT_EQ(surface_.progressShown.back(), false);
}

TEST_F(SaveLutTest, AWritersAbortIsAPlainMessageAndTheFileIsNamedAtTheEnd)
{
    applySample();
    kxp::setApplicationCaption(kCaption);
    preview_.pgsLinesShown = 1;
    preview_.config.pgs.lineCount = -1;
    kxtest::ScratchFolder out;
    surface_.saveAnswers.push_back(saveTo(out.path().string(), false));
    controller_.OnSaveLut();
    ASSERT_EQ(hook_.messages().size(), 2u);
    const kxp::MessageBoxRequest& abort = hook_.messages()[0].request;
    EXPECT_EQ(abort.text, "File size ERROR !!");
    EXPECT_EQ(abort.caption, kxp::applicationCaption());
    EXPECT_EQ(abort.icon, kxp::MsgIcon::Warning);
    EXPECT_FALSE(abort.topmost);
    const kxp::MessageBoxRequest& last = hook_.messages()[1].request;
    EXPECT_NE(last.text.find("qzCalibInfo.bin"), std::string::npos) << last.text;
    EXPECT_TRUE(fs::is_regular_file(out / "wemd/data/qzCarImg.bin"));
}

// The points record (type 17) of a guide-point file, its int16 pairs as
// written.
std::vector<uint8_t> guidePointRecord(const fs::path& file, uint16_t fileType)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> payload;
    EXPECT_EQ(CheckFlashDataContainer(bytes.data(), bytes.size(), fileType, &payload), 0) << file;
    uint64_t offset = 0;
    KxTlvRecord record;
    while (NextTlvRecord(payload.data(), payload.size(), &offset, &record) == 1)
        if (record.type == 17)
            return std::vector<uint8_t>(record.data, record.data + record.length);
    ADD_FAILURE() << "no points in " << file;
    return {};
}

// A wheel base of 0 typed into the parking guide dialog (here its workflow,
// with the Preview's record and rear camera) is refused: the record keeps
// its wheel base, and Save LUT writes the guide points of the record as it
// stands, every step computed afresh from it. Before, the record and the
// views took 0 while the points written were the old wheel base's.
TEST_F(SaveLutTest, GuidePointsSavedAfterAWheelBaseOf0AreThoseOfTheRecord)
{
    applySample("SVM 6.10");
    ASSERT_TRUE(preview_.PrepareParkingGuide());
    PgsGuideModel dialog;
    dialog.pgsRecord = &preview_.config.pgs;
    dialog.rearCamera = &preview_.config.cameraSet[CAMERA_REAR];
    dialog.TakeRecordValues();
    dialog.Start();
    const int32_t wheelBase = preview_.config.pgs.wheelBase;
    ASSERT_NE(wheelBase, 0);
    dialog.wheelBaseValue = 0.0f;
    dialog.OnFieldEntered();
    EXPECT_EQ(dialog.recomputed.refusedField, IDC_PGS_WHEEL_BASE);
    // What the dialog hands back on OK.
    dialog.RecomputeGuide();
    preview_.pgsPointsCurrent = dialog.current;
    preview_.TakeParkingGuide();
    EXPECT_EQ(preview_.config.pgs.wheelBase, wheelBase);
    EXPECT_EQ(preview_.config.topViews[0].wheelBase, wheelBase);

    kxtest::ScratchFolder out;
    surface_.saveAnswers.push_back(saveTo(out.path().string(), false));
    controller_.OnSaveLut();
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "Output file saved successfully.");

    // Every step afresh from the record, packed as the files hold them.
    KxPgsParam fresh = preview_.config.pgs;
    std::vector<float> world(2 * PGS_BUFFER_POINTS), image(2 * PGS_BUFFER_POINTS);
    fresh.worldPoints = world.data();
    fresh.imagePoints = image.data();
    for (int i = 0; i < fresh.steps; ++i) {
        fresh.steerAngle = i - (fresh.steps - 1) / 2;
        ASSERT_EQ(kxGetPGSWorldPoints(&fresh, world.data() + 2 * i * fresh.pointsPerStep), 0) << i;
    }
    for (int dynamic : {0, 1}) {
        std::vector<uint8_t> expected(size_t(4) * PGS_BUFFER_POINTS);
        int length = 0;
        kxMakeBinPGS(&fresh, expected.data(), &length, 0, dynamic);
        expected.resize(size_t(length));
        const fs::path file = out / (dynamic ? "trHD/Osd/uxDynamicPG.bin" : "trHD/Osd/uxStaticPG.bin");
        EXPECT_EQ(guidePointRecord(file, dynamic ? FILE_TYPE_DYNAMICPG_610 : FILE_TYPE_STATICPG_610), expected)
            << dynamic;
    }
}

// A guide record whose turn has no points (a configuration's wheel base of
// 0): Apply AVM says so once, the lines are not drawn over the rear view,
// and Save LUT writes no guide-point file but names both; the others are
// written. Before, the refused steps kept the points they held (zeros here)
// and the files carried them.
TEST_F(SaveLutTest, RefusedGuidePointsAreToldOnceAndNotSaved)
{
    loadSample("SVM 6.10");
    preview_.config.topViews[0].wheelBase = 0;
    preview_.config.pgs.wheelBase = 0;
    hook_.clear();
    setTrueCorners();
    controller_.OnApplyAvm();
    ASSERT_TRUE(controller_.state().applied);
    ASSERT_EQ(hook_.messages().size(), 1u);
    const kxp::MessageBoxRequest& told = hook_.messages()[0].request;
    EXPECT_EQ(told.text, "The parking guide lines cannot be computed. Wheel base must be from 1 to 2147483520 mm "
                         "or from -2147483648 to -1 mm: at 0 mm the turning guide lines have no arc.");
    EXPECT_EQ(told.caption, kCaption);
    EXPECT_EQ(told.icon, kxp::MsgIcon::Error);
    EXPECT_TRUE(told.topmost);
    // Once: a move of the rig computes them again, and is not told again.
    NudgePreview(preview_, IDC_PREVIEW_DOWN);
    EXPECT_EQ(hook_.messages().size(), 1u);
    preview_.pgsLinesShown = 1;
    ASSERT_TRUE(preview_.ChooseListItem(2));
    EXPECT_TRUE(preview_.GuideLinePoints().empty());

    hook_.clear();
    kxtest::ScratchFolder out;
    surface_.saveAnswers.push_back(saveTo(out.path().string(), false));
    controller_.OnSaveLut();
    ASSERT_EQ(hook_.messages().size(), 1u);
    const std::string& last = hook_.messages()[0].request.text;
    EXPECT_NE(last.find("uxStaticPG.bin"), std::string::npos) << last;
    EXPECT_NE(last.find("uxDynamicPG.bin"), std::string::npos) << last;
    EXPECT_FALSE(fs::exists(out / "trHD/Osd/uxStaticPG.bin"));
    EXPECT_FALSE(fs::exists(out / "trHD/Osd/uxDynamicPG.bin"));
    EXPECT_TRUE(fs::is_regular_file(out / "trHD/Param/uxCamInfo.bin"));
    EXPECT_TRUE(fs::is_regular_file(out / "trHD/data/ux2dCarImg.bin"));
}

// The whole road for three models of different file sets, one after the
// other as an operator would: what each writes and how long Save LUT takes
// from the dialog's OK to the last message.
TEST_F(SaveLutTest, EachModelWritesItsFiles)
{
    const struct {
        const char* modelName;
        std::vector<std::string> files;
    } cases[] = {
        {"SVM 6.10",
         {"trHD/Osd/uxDynamicPG.bin", "trHD/Osd/uxStaticPG.bin", "trHD/Param/uxCamInfo.bin",
          "trHD/data/ux2dCarImg.bin", "trHD/image/front.ini", "trHD/image/left.ini", "trHD/image/rear.ini",
          "trHD/image/right.ini"}},
        {"SVM 8.30",
         {"wemd/data/qzCarImg.bin", "wemd/image/front.ini", "wemd/image/left.ini", "wemd/image/rear.ini",
          "wemd/image/right.ini", "wemd/param/qzCalibInfo.bin"}},
        {"SVM 8.31",
         {"wemd/data/qzCarImg.bin", "wemd/image/front.ini", "wemd/image/left.ini", "wemd/image/rear.ini",
          "wemd/image/right.ini", "wemd/param/qzCalibInfo.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modelName);
        hook_.clear();
        applySample(c.modelName);
        kxtest::ScratchFolder out;
        surface_.saveAnswers.push_back(saveTo(out.path().string(), true));
        const auto start = std::chrono::steady_clock::now();
        controller_.OnSaveLut();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(hook_.messages().size(), 1u);
        EXPECT_EQ(hook_.messages()[0].request.text, "Output file saved successfully.");
        std::vector<std::string> files;
        std::printf("Save LUT, %s: %.1f ms\n", c.modelName, ms);
        for (const auto& e : fs::recursive_directory_iterator(out.path())) {
            if (!e.is_regular_file())
                continue;
            files.push_back(fs::relative(e.path(), out.path()).string());
            std::printf("  %-28s %6ju bytes\n", files.back().c_str(), static_cast<uintmax_t>(e.file_size()));
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        EXPECT_LT(ms, 3000.0);
    }
}

const char* const kFrontNotFound =
    "The last calibration did not find the pose of the FRONT camera. The files saved now would hold an "
    "uncalibrated pose for it.\nSave the files anyway?";

// After a calibration that did not find a camera's pose, Save LUT asks
// first, before the drive is chosen: No writes nothing at all, Yes writes
// the files as ever.
TEST_F(SaveLutTest, AFailedCalibrationIsSavedOnlyWhenTheOperatorSaysSo)
{
    applyDefaultTriangles();
    EXPECT_EQ(controller_.posesNotFound(), (std::vector<int>{CAMERA_FRONT}));
    const std::vector<std::string> driveImages = kxtest::ScratchFolder::namesIn(fs::path(drive_) / "wemd/image");
    for (const kxp::Answer answer : {kxp::Answer::No, kxp::Answer::Yes}) {
        const bool yes = answer == kxp::Answer::Yes;
        SCOPED_TRACE(yes ? "Yes" : "No");
        hook_.clear();
        surface_.saveOffered.clear();
        surface_.progressShown.clear();
        kxtest::ScratchFolder out;
        surface_.saveAnswers.clear();
        surface_.saveAnswers.push_back(saveTo(out.path().string(), true));
        hook_.answerMessage(answer);
        controller_.OnSaveLut();

        ASSERT_FALSE(hook_.messages().empty());
        const kxp::MessageBoxRequest& question = hook_.messages()[0].request;
        EXPECT_EQ(question.text, kFrontNotFound);
        EXPECT_EQ(question.caption, "360 Tarvik");
        EXPECT_EQ(question.icon, kxp::MsgIcon::Warning);
        EXPECT_EQ(question.buttons, kxp::MsgButtons::YesNo);
        EXPECT_TRUE(question.topmost);
        EXPECT_EQ(hook_.pending(), 0u);
        if (!yes) {
            EXPECT_EQ(hook_.messages().size(), 1u);
            EXPECT_TRUE(surface_.saveOffered.empty());
            EXPECT_TRUE(surface_.progressShown.empty());
            EXPECT_TRUE(out.names().empty());
            EXPECT_EQ(kxtest::ScratchFolder::namesIn(fs::path(drive_) / "wemd/image"), driveImages);
            EXPECT_FALSE(fs::exists(fs::path(drive_) / "wemd/param"));
            EXPECT_TRUE(controller_.savedFiles().empty());
            continue;
        }
        ASSERT_EQ(hook_.messages().size(), 2u);
        EXPECT_EQ(hook_.messages()[1].request.text, "Output file saved successfully.");
        EXPECT_EQ(surface_.saveOffered.size(), 1u);
        EXPECT_EQ(kxtest::ScratchFolder::namesIn(out / "wemd/param"),
                  (std::vector<std::string>{"qzCalibInfo.bin"}));
        EXPECT_EQ(kxtest::ScratchFolder::namesIn(out / "wemd/image"),
                  (std::vector<std::string>{"front.ini", "left.ini", "rear.ini", "right.ini"}));
        EXPECT_EQ(controller_.savedFiles().size(), 6u);
    }
}

// The question follows the last calibration of the rig, whichever ran it:
// Apply AVM, or a tuning step of the Preview that recalibrates (a move or
// turn of the top view, a new marker length).
TEST_F(SaveLutTest, TheLastCalibrationDecidesWhetherSaveLutAsks)
{
    applyDefaultTriangles();
    ASSERT_EQ(preview_.currentKind, 1);
    const int32_t markerLength = preview_.config.cameraSet[CAMERA_FRONT].markerLength;
    const auto setMarkerLength = [this](int32_t length) {
        preview_.controls.markerLengthValue = length;
        TakeMarkerLength(preview_);
    };
    const char* const noneFound =
        "The last calibration did not find the pose of the FRONT, REAR, LEFT and RIGHT cameras. The files saved "
        "now would hold uncalibrated poses for them.\nSave the files anyway?";
    const struct {
        const char* step;
        std::function<void()> run;
        std::vector<int> notFound;
        const char* question;   // null: none
    } steps[] = {
        // The default triangles stay wrong wherever the rig is moved.
        {"UP on the top view", [&] { NudgePreview(preview_, IDC_PREVIEW_UP); }, {CAMERA_FRONT}, kFrontNotFound},
        {"Apply AVM with the true corners", [&] { applyTrueCorners(); }, {}, nullptr},
        {"rotate+ on the top view", [&] { NudgePreview(preview_, IDC_PREVIEW_ROTATE_PLUS); }, {}, nullptr},
        // A marker of no length is refused before any pose is searched.
        {"marker length 0", [&] { setMarkerLength(0); }, {CAMERA_FRONT, CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT},
         noneFound},
        {"the marker length again", [&] { setMarkerLength(markerLength); }, {}, nullptr},
        {"DOWN on the top view", [&] { NudgePreview(preview_, IDC_PREVIEW_DOWN); }, {}, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        hook_.clear();
        step.run();
        ASSERT_TRUE(hook_.messages().empty()) << hook_.messages()[0].request.text;
        EXPECT_EQ(controller_.posesNotFound(), step.notFound);
        // Yes, then the drive dialog is cancelled: nothing is written.
        surface_.saveOffered.clear();
        surface_.cancelSave = true;
        hook_.answerMessage(kxp::Answer::Yes);
        controller_.OnSaveLut();
        if (step.question) {
            ASSERT_EQ(hook_.messages().size(), 1u);
            EXPECT_EQ(hook_.messages()[0].request.text, step.question);
        } else {
            EXPECT_TRUE(hook_.messages().empty());
        }
        EXPECT_EQ(surface_.saveOffered.size(), 1u);
    }
}

}  // namespace
}  // namespace calibtool
