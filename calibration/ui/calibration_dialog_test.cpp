/*
 * Drives the calibration tool's main dialog as a user would, with clicks, keys and scripted
 * answers to the modal dialogs, and then checks what the dialog, its views and the controller
 * hold. The fixture tests share one order: an answer is queued in hook_ before the click that
 * opens its dialog, a configuration is loaded before images, and the worker's detection is waited
 * for before triangles are read or Apply AVM is clicked. The tests at the end need no fixture:
 * they check the layout arithmetic, the real window on a given screen and the program's start.
 * Pictures of the dialog are saved along the way.
 */
#include "calibration_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "comma_locale.h"
#include "drives.h"
#include "file_io.h"
#include "image_view.h"
#include "main_dialog_fixture_test_util.h"
#include "progress_wnd.h"
#include "sample_fixture_test_util.h"
#include "scoped_profile.h"
#include "scratch_folder.h"
#include "scripted_modal.h"
#include "test_application.h"
#include "unwritable_targets.h"

namespace calibtool {
namespace {

namespace fs = std::filesystem;

QString screenshotPath(const char* name)
{
    // The folder macro must expand to a string literal, because it is joined to the slash at
    // compile time.
    return QStringLiteral(CALIBRATION_SCREENSHOT_DIR "/") + QString::fromUtf8(name);
}

// Distance from an image point to the nearest true corner of one rig marker.
double distanceToMarker(const kxrig::Camera& camera, int half, double x, double y)
{
    // The start value lies far beyond any distance inside an image, so the first corner replaces
    // it.
    double nearest = 1e9;
    for (const auto& corner : camera.corners[half])
        nearest = std::min(nearest, std::hypot(x - corner[0], y - corner[1]));
    return nearest;
}

// Adds nothing to the fixture; TEST_F takes the suite's name from the class, so these tests are
// listed under this one.
class MainDialogTest : public MainDialogFixture {};

// Walks the first two stages and compares the detected triangles with the corners known from the
// sample rig. The file and dialog counts also show that each click opened just one dialog.
TEST_F(MainDialogTest, ConfigLoadThenImageLoadFindsTheRigMarkersInAllFourViews)
{
    EXPECT_EQ(dialog_->windowTitle().toStdString(), "Untitled - Tarvik HD Calibration Tool v2.0.0");
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(dialog_->cameraView(k)->isVisible());
    EXPECT_TRUE(dialog_->grab().save(screenshotPath("calibration_main_start.png")));

    configLoad(folder_ / "sample.bin");
    ASSERT_TRUE(hook_.messages().empty());
    ASSERT_EQ(hook_.files().size(), 1u);
    EXPECT_EQ(hook_.files()[0].request.filter, "Config File(*.bin)|*.bin|");
    EXPECT_TRUE(hook_.files()[0].request.hideReadOnly);
    EXPECT_EQ(dialog_->windowTitle().toStdString(), "Model: SVM 8.31");
    EXPECT_EQ(dialog_->button(IDC_CONFIG_LOAD)->Faces(), (ButtonFaces{163, 144, 145}));
    EXPECT_EQ(dialog_->configLoadDialog().itemText(IDC_CONFIG_FILE_EDIT), (folder_ / "sample.bin").string());

    scriptImageLoad();
    click(IDC_IMAGE_LOAD);
    ASSERT_TRUE(hook_.messages().empty());
    // The hook counts from the start of the test: entry 0 is the Config Load dialog, entry 1 the
    // Image Load dialog.
    ASSERT_EQ(hook_.dialogs().size(), 2u);
    EXPECT_EQ(hook_.dialogs()[1].caption, "Open File");
    const CImageLoadDlg& load = dialog_->imageLoadDialog();
    // The combo lists the drives of the fixture, each as its path, a space and its kind. The
    // tests' own drive_ is the second entry, which is why index 1 stands for it in later tests.
    ASSERT_EQ(load.comboCount(IDC_DRIVE_LIST), 2);
    EXPECT_EQ(load.comboItemText(IDC_DRIVE_LIST, 0), "/nowhere/usb/ Removable Disk");
    EXPECT_EQ(load.comboItemText(IDC_DRIVE_LIST, 1), drive_ + " Hard Disk");
    EXPECT_EQ(load.itemText(IDC_MARKER_TYPE), "EQUILATERAL_TRIANGLE");
    EXPECT_EQ(dialog_->controller().state().rootPath, drive_);
    EXPECT_EQ(dialog_->button(IDC_IMAGE_LOAD)->Faces(), (ButtonFaces{164, 148, 149}));

    // Detection runs in the worker and its result arrives through the event loop, so lastRun and
    // the triangles mean nothing before this returns. It ends the test on failure because the
    // checks below build on the result.
    ASSERT_TRUE(waitForDetection());
    const MarkerRunSummary& run = dialog_->controller().lastRun();
    std::printf("detection of the four sample images in the worker: %.0f ms\n", run.milliseconds);
    EXPECT_EQ(run.found, 4);
    EXPECT_LT(run.milliseconds, 20000.0);
    const kxrig::Rig& rig = calibtest::sampleRig();
    for (int k = 0; k < 4; ++k) {
        CImageViewDlg* view = dialog_->cameraView(k);
        EXPECT_TRUE(view->isVisible()) << k;
        EXPECT_TRUE(view->Loaded()) << k;
        // An assertion, not an expectation: the loop below indexes both triangles and would read
        // past the end of a shorter list.
        ASSERT_EQ(view->Triangles().size(), 2u) << k;
        // Triangle 1 is the marker in the image's left half, triangle 2 the
        // one in its right half; every vertex lies on a true corner.
        for (int half = 0; half < 2; ++half) {
            const MarkerTriangle& t = view->Triangles()[half];
            // The tolerance is a distance of 4 image pixels. A vertex 2 right of and 3 below a
            // true corner is 3.6 away and passes; one 3 right and 3 below is 4.2 away and fails.
            for (int v = 0; v < 3; ++v)
                EXPECT_LE(distanceToMarker(rig.cameras[k], half, t.X(v), t.Y(v)), 4.0)
                    << "camera " << k << " triangle " << half + 1 << " vertex " << v;
        }
        EXPECT_TRUE(view->ImageRows() == rig.cameras[k].image) << k;
    }
    // Gives the event loop 50 ms to handle pending updates before the dialog is grabbed.
    QTest::qWait(50);
    EXPECT_TRUE(dialog_->grab().save(screenshotPath("calibration_main_loaded.png")));
}

// With this calibration type the front picture is shown but yields no marker triangles. The count
// of found markers is per camera, not per triangle: three views with two triangles each make 3.
TEST_F(MainDialogTest, RearTopviewShowsTheFrontViewWithoutTriangles)
{
    configLoad(folder_ / "sample.bin");
    scriptImageLoad(REAR_TOPVIEW);
    click(IDC_IMAGE_LOAD);
    ASSERT_TRUE(waitForDetection());
    EXPECT_TRUE(dialog_->cameraView(CAMERA_FRONT)->isVisible());
    EXPECT_TRUE(dialog_->cameraView(CAMERA_FRONT)->Triangles().empty());
    EXPECT_EQ(dialog_->controller().lastRun().found, 3);
    for (int k : {CAMERA_REAR, CAMERA_LEFT, CAMERA_RIGHT})
        EXPECT_EQ(dialog_->cameraView(k)->Triangles().size(), 2u);
}

// The views show the triangles the workflow keeps and report every edit:
// a drag and a nudge in the front view reach what Apply AVM takes.
TEST_F(MainDialogTest, AVertexMovedInAViewIsWhatApplyAvmTakes)
{
    // The answer has to be queued first, since the click opens the modal dialog and returns only
    // after it has been answered.
    scriptConfigLoad(folder_ / "sample.bin");
    click(IDC_CONFIG_LOAD);
    scriptImageLoad();
    click(IDC_IMAGE_LOAD);
    ASSERT_TRUE(waitForDetection());
    // Bound by reference, so that the comparison after the drag sees the workflow's state as it is
    // then and not as it was here.
    const WorkflowState& state = dialog_->controller().state();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(state.triangles[k], dialog_->cameraView(k)->Triangles()) << k;

    CImageViewDlg* front = dialog_->cameraView(CAMERA_FRONT);
    // A copy of the triangle, so that the position before the drag is still there to compare with.
    const MarkerTriangle before = front->Triangles()[0];
    // Triangles are kept in image pixels while mouse events use the view's own pixels. Without the
    // conversion the press would miss the vertex in a scaled view.
    const QPoint grab = front->ImageToClient(QPoint(before.x0, before.y0));
    QTest::mousePress(front, Qt::LeftButton, Qt::NoModifier, grab);
    // Selected vertices are numbered from 1, and 0 means none, so the corner x0, y0 gives 1.
    ASSERT_EQ(front->SelectedVertex(), 1);
    // The drag is 6 by 3 pixels of the view; how far that is in the image depends on the view's
    // scale. The test therefore takes the moved position from the view instead of computing it.
    QTest::mouseMove(front, grab + QPoint(6, 3));
    QTest::mouseRelease(front, Qt::LeftButton, Qt::NoModifier, grab + QPoint(6, 3));
    // The key nudges the vertex that the drag left selected, so one comparison covers both ways of
    // editing.
    QTest::keyClick(front, Qt::Key_Down);
    const MarkerTriangle after = front->Triangles()[0];
    ASSERT_NE(after, before);
    EXPECT_EQ(state.triangles[CAMERA_FRONT], front->Triangles());

    click(IDC_APPLY_AVM);
    ASSERT_TRUE(dialog_->controller().state().applied);
    const KxCameraParam& camera = dialog_->controller().cameras()[CAMERA_FRONT];
    // Point 0 of the front camera is the first vertex of its first triangle. Exact equality is
    // right here because the coordinate is only converted to float, not recalculated.
    EXPECT_EQ(camera.imagePoints[0][0], static_cast<float>(after.x0));
    EXPECT_EQ(camera.imagePoints[0][1], static_cast<float>(after.y0));
}

// A new configuration after a whole run shows the first stage as the
// window did at start-up: the views hidden without pictures (an enlarged
// one back in its place, the placeholders painted where they were) and
// Image Load and Apply AVM with their start faces.
TEST_F(MainDialogTest, ASecondConfigLoadShowsTheViewsAndButtonsOfTheFirstStage)
{
    const MainLayout& layout = dialog_->layoutInUse();
    // Front is the top left place and right the bottom right one, so their union is the whole
    // grid. In the 1030-high layout that is 1372 by 920 pixels starting at (8, 72).
    const QRect grid = layout.cameraPlaces[CAMERA_FRONT].united(layout.cameraPlaces[CAMERA_RIGHT]);
    // Only the grid is kept for comparison. The Config Load button shows other faces after the
    // second load, so a picture of the whole dialog could not match.
    const QImage start = dialog_->grab().toImage().copy(grid);
    applyAvm();
    ASSERT_TRUE(dialog_->controller().state().applied);
    ASSERT_TRUE(preview().isVisible());
    ASSERT_EQ(dialog_->button(IDC_IMAGE_LOAD)->Faces(), (ButtonFaces{164, 148, 149}));
    ASSERT_EQ(dialog_->button(IDC_APPLY_AVM)->Faces(), (ButtonFaces{162, 141, 142}));
    CImageViewDlg* left = dialog_->cameraView(CAMERA_LEFT);
    // Enlarging one view hides the others, which gives the second Config Load a changed geometry
    // to undo as well as pictures to remove.
    left->ToggleEnlarge();
    ASSERT_TRUE(left->Enlarged());
    ASSERT_FALSE(dialog_->cameraView(CAMERA_FRONT)->isVisible());
    QTest::qWait(50);
    // Shows that the loaded views really change this part of the picture; otherwise the equality
    // at the end would prove nothing.
    EXPECT_NE(dialog_->grab().toImage().copy(grid), start);

    // Drops what the first run recorded, so that the check for messages concerns the second Config
    // Load alone.
    hook_.clear();
    configLoad(folder_ / "sample.bin");
    ASSERT_TRUE(hook_.messages().empty());
    EXPECT_FALSE(preview().isVisible());
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const CImageViewDlg* view = dialog_->cameraView(k);
        EXPECT_FALSE(view->isVisible());
        EXPECT_FALSE(view->Loaded());
        EXPECT_TRUE(view->WorkingImage().isNull());
        EXPECT_TRUE(view->Triangles().empty());
        EXPECT_EQ(view->SelectedVertex(), 0);
        EXPECT_FALSE(view->Enlarged());
        EXPECT_EQ(view->geometry(), layout.cameraPlaces[k]);
        EXPECT_FALSE(view->Magnifier()->isVisible());
    }
    EXPECT_EQ(dialog_->button(IDC_CONFIG_LOAD)->Faces(), (ButtonFaces{163, 144, 145}));
    // Config Load keeps its finished faces, since its stage has just been reached again; the other
    // four buttons go back to the start.
    for (int id : {IDC_IMAGE_LOAD, IDC_APPLY_AVM, IDC_SAVE_LUT, IDC_EXIT})
        EXPECT_EQ(dialog_->button(id)->Faces(), StartFaces(id)) << id;
    QTest::qWait(50);
    const QImage after = dialog_->grab().toImage();
    EXPECT_EQ(after.copy(grid), start);
    EXPECT_TRUE(after.save(screenshotPath("calibration_main_second_config.png")));
}

// The path follows the file chosen with Browse and not the text in the edit field. Typing another
// path leaves it alone, and so does a Browse that is cancelled.
TEST_F(MainDialogTest, TheConfigLoadDialogTakesOnlyTheBrowsedFile)
{
    CConfigLoadDlg& dialog = dialog_->configLoadDialog();
    hook_.chooseFile("/data/picked.bin");
    dialog.triggerCommand(IDC_CONFIG_BROWSE);
    dialog.itemAs<QLineEdit>(IDC_CONFIG_FILE_EDIT)->setText(QStringLiteral("/typed/elsewhere.bin"));
    EXPECT_EQ(dialog.path, "/data/picked.bin");
    hook_.cancelFile();
    dialog.triggerCommand(IDC_CONFIG_BROWSE);
    EXPECT_EQ(dialog.path, "/data/picked.bin");
}

TEST_F(MainDialogTest, EscapeInTheConfigLoadDialogLoadsNothing)
{
    hook_.chooseFile((folder_ / "sample.bin").string());
    hook_.answerDialog([](QDialog& dialog) {
        auto& load = dynamic_cast<CConfigLoadDlg&>(dialog);
        // A file is chosen before Escape, so it is the rejected result that stops the load and not
        // an empty path.
        load.triggerCommand(IDC_CONFIG_BROWSE);
        load.show();
        QTest::keyClick(&load, Qt::Key_Escape);
        return load.result();
    });
    click(IDC_CONFIG_LOAD);
    ASSERT_EQ(hook_.dialogs().size(), 1u);
    EXPECT_EQ(hook_.dialogs()[0].result, QDialog::Rejected);
    EXPECT_FALSE(dialog_->controller().state().configLoaded);
    EXPECT_EQ(dialog_->windowTitle().toStdString(), "Untitled - Tarvik HD Calibration Tool v2.0.0");
    EXPECT_TRUE(hook_.messages().empty());
}

// One dialog object serves as both the save form and the load form. Save LUT is prepared first, so
// the second pass also proves that the option fields it hid come back.
TEST_F(MainDialogTest, TheImageLoadDialogServesBothUses)
{
    CImageLoadDlg& dialog = dialog_->imageLoadDialog();
    struct Use {
        void (CImageLoadDlg::*prepare)();
        const char *title, *label, *ok, *check;
        bool options;
    } uses[] = {
        {&CImageLoadDlg::PrepareSaveLut, "Save As", "Enter or select the parent folder:", "OK", "Save control points",
         false},
        {&CImageLoadDlg::PrepareImageLoad, "Open File", "Enter or select the folder:", "Load", "Load control points",
         true},
    };
    for (const Use& use : uses) {
        (dialog.*use.prepare)();
        // Child widgets count as visible only while their dialog is shown, so the visibility
        // checks below need this.
        dialog.show();
        EXPECT_EQ(dialog.windowTitle().toStdString(), use.title);
        EXPECT_EQ(dialog.itemText(IDC_FOLDER_LABEL), use.label);
        EXPECT_EQ(dialog.itemText(IDC_IMAGE_LOAD_OK), use.ok);
        EXPECT_EQ(dialog.itemAs<QAbstractButton>(IDC_CONTROL_POINTS_CHECK)->text().toStdString(), use.check);
        for (int id : {IDC_MARKER_TYPE_LABEL, IDC_MARKER_TYPE, IDC_CALIBRATION_TYPE_LABEL, IDC_CALIBRATION_TYPE})
            EXPECT_EQ(dialog.item(id)->isVisible(), use.options) << use.title << " " << id;
        dialog.hide();
    }
    ASSERT_EQ(dialog.comboCount(IDC_MARKER_TYPE), 3);
    EXPECT_EQ(dialog.comboItemText(IDC_MARKER_TYPE, 2), "SQUARE");
    EXPECT_EQ(dialog.comboItemText(IDC_CALIBRATION_TYPE, 1), "FRONT_TOPVIEW");
    // No drive chosen yet: none is selected and OK leaves the folder empty.
    EXPECT_EQ(dialog.comboSel(IDC_DRIVE_LIST), -1);
    EXPECT_EQ(dialog.folder, "");
}

// The first Image Load asks for control points, which skips the detection worker: its generation
// stays 0. The second one is only opened, looked at and rejected, to see what the dialog
// remembered.
TEST_F(MainDialogTest, ImageLoadOffersTheLastDriveAndKeepsTheCheckBox)
{
    configLoad(folder_ / "sample.bin");
    scriptImageLoad(FULL_TOPVIEW, true);
    click(IDC_IMAGE_LOAD);
    // Control points were asked for (there are none): no worker.
    EXPECT_EQ(dialog_->controller().worker().CurrentGeneration(), 0u);
    // A value the combo cannot return, since it gives -1 for no selection; it would show that the
    // answer below never ran.
    int selectedDrive = -2;
    bool checked = false;
    hook_.answerDialog([&](QDialog& dialog) {
        auto& load = dynamic_cast<CImageLoadDlg&>(dialog);
        selectedDrive = load.comboSel(IDC_DRIVE_LIST);
        checked = load.itemAs<QAbstractButton>(IDC_CONTROL_POINTS_CHECK)->isChecked();
        return int(QDialog::Rejected);
    });
    click(IDC_IMAGE_LOAD);
    EXPECT_EQ(selectedDrive, 1);
    EXPECT_TRUE(checked);
}

// The drive list is read again whenever it is opened: a disk plugged in (or
// taken out) while the dialog is open shows, and the chosen drive stays
// chosen wherever it now lies in the list.
TEST_F(MainDialogTest, OpeningTheDriveListOffersDisksPluggedInMeanwhile)
{
    CImageLoadDlg& dialog = dialog_->imageLoadDialog();
    // With no folder remembered no drive is selected, so the choice made below is the only one in
    // play.
    dialog.folder.clear();
    dialog.PrepareImageLoad();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(dialog.comboCount(IDC_DRIVE_LIST), 2);
    dialog.comboPick(IDC_DRIVE_LIST, 1);
    ASSERT_EQ(dialog.folder, drive_);

    auto* list = dialog.itemAs<QComboBox>(IDC_DRIVE_LIST);
    // The new disk goes in front of the others, which moves the chosen drive from index 1 to 2. A
    // selection kept by index would now name a different drive.
    drives_.list.insert(drives_.list.begin(), {"/media/stick/", kxp::DriveKind::Removable});
    QTest::mouseClick(list, Qt::LeftButton);
    EXPECT_TRUE(list->view()->isVisible());
    ASSERT_EQ(dialog.comboCount(IDC_DRIVE_LIST), 3);
    EXPECT_EQ(dialog.comboItemText(IDC_DRIVE_LIST, 0), "/media/stick/ Removable Disk");
    EXPECT_EQ(dialog.comboSel(IDC_DRIVE_LIST), 2);
    EXPECT_EQ(dialog.folder, drive_);
    list->hidePopup();

    // The new disk is chosen, then the other two go away.
    dialog.comboPick(IDC_DRIVE_LIST, 0);
    // Only the new disk, at the front, is left. The chosen entry is therefore kept at index 0
    // while the two behind it disappear.
    drives_.list.resize(1);
    list->showPopup();
    EXPECT_EQ(dialog.comboCount(IDC_DRIVE_LIST), 1);
    EXPECT_EQ(dialog.comboSel(IDC_DRIVE_LIST), 0);
    EXPECT_EQ(dialog.folder, "/media/stick/");
    list->hidePopup();
    dialog.hide();
}

TEST_F(MainDialogTest, SaveLutWritesTheModelsFilesThroughTheSaveFormAndTheProgressWindow)
{
    // The sample's whole road: Config Load, Image Load with detection, Apply
    // AVM, Save LUT.
    configLoad(folder_ / "sample.bin");
    scriptImageLoad(FULL_TOPVIEW, false);
    click(IDC_IMAGE_LOAD);
    ASSERT_TRUE(waitForDetection());
    // Save LUT before Apply AVM must give only the message: the dialog count stays at the two
    // already opened.
    click(IDC_SAVE_LUT);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "First click the \"Apply AVM\" button! ");
    EXPECT_EQ(hook_.dialogs().size(), 2u) << "the save dialog did not open";
    click(IDC_APPLY_AVM);
    ASSERT_TRUE(dialog_->controller().state().applied);
    ASSERT_EQ(hook_.messages().size(), 1u);

    // The starting values differ from the expected ones where they can (empty texts, options true,
    // drive -2), so an answer that never runs fails the checks.
    struct Seen {
        std::string title, label, ok, check;
        bool options = true, checked = false;
        int drive = -2;
    } seen;
    hook_.answerDialog([&seen](QDialog& dialog) {
        auto& save = dynamic_cast<CImageLoadDlg&>(dialog);
        seen.title = save.windowTitle().toStdString();
        seen.label = save.itemText(IDC_FOLDER_LABEL);
        seen.ok = save.itemText(IDC_IMAGE_LOAD_OK);
        seen.check = save.itemAs<QAbstractButton>(IDC_CONTROL_POINTS_CHECK)->text().toStdString();
        // isHidden tells the state of the control itself. isVisible would also be false merely
        // because the dialog around it is not on screen, and the check would then pass for the
        // wrong reason.
        seen.options = !save.item(IDC_MARKER_TYPE)->isHidden() || !save.item(IDC_CALIBRATION_TYPE)->isHidden();
        seen.checked = save.itemAs<QAbstractButton>(IDC_CONTROL_POINTS_CHECK)->isChecked();
        seen.drive = save.comboSel(IDC_DRIVE_LIST);
        // The click turns the check box on after its state has been noted, so the save that
        // follows includes the control points.
        QTest::mouseClick(save.item(IDC_CONTROL_POINTS_CHECK), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        save.triggerCommand(IDC_IMAGE_LOAD_OK);
        return save.result();
    });
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    click(IDC_SAVE_LUT);
    std::printf("Save LUT from the click to the message: %lld ms\n",
                static_cast<long long>(QDateTime::currentMSecsSinceEpoch() - started));
    EXPECT_EQ(seen.title, "Save As");
    EXPECT_EQ(seen.label, "Enter or select the parent folder:");
    EXPECT_EQ(seen.ok, "OK");
    EXPECT_EQ(seen.check, "Save control points");
    EXPECT_FALSE(seen.options);
    EXPECT_FALSE(seen.checked) << "the check box is shared with Image Load";
    EXPECT_EQ(seen.drive, 1) << "the drive of the last Image Load";

    ASSERT_EQ(hook_.messages().size(), 2u);
    EXPECT_EQ(hook_.messages()[1].request.text, "Output file saved successfully.");
    EXPECT_EQ(hook_.messages()[1].request.icon, kxp::MsgIcon::Information);
    const fs::path drive(drive_);
    for (const char* file : {"wemd/param/qzCalibInfo.bin", "wemd/data/qzCarImg.bin", "wemd/image/front.ini",
                             "wemd/image/rear.ini", "wemd/image/left.ini", "wemd/image/right.ini"})
        EXPECT_TRUE(fs::is_regular_file(drive / file)) << file;
    // The calibration information carries the calibrated front camera: its
    // record (type 10) follows the 1024-byte header, its height at 104.
    std::ifstream in(drive / "wemd/param/qzCalibInfo.bin", std::ios::binary);
    // The extra parentheses keep the compiler from reading this line as the declaration of a
    // function.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards the fixed offsets used below. The file must be longer than 32 + 1024 + 8 + 340 = 1404
    // bytes, and the height is read from bytes 1168 to 1171.
    ASSERT_GT(bytes.size(), 32u + 1024u + 8u + 340u);
    EXPECT_EQ(std::string(bytes.data() + 32, 4), "CI05");
    float height = 0;
    // Copied byte by byte, because a float at an arbitrary place in a char buffer must not be read
    // through a cast pointer.
    std::memcpy(&height, bytes.data() + 32 + 1024 + 8 + 104, 4);
    EXPECT_NEAR(height, dialog_->preview().state().config.cameraSet[CAMERA_FRONT].CamHeight, 0.05f);

    kxp::CProgressWnd& progress = dialog_->progressWindow();
    // The progress window is hidden after the save but not reset: it still holds its last text and
    // position, which is how the test can tell that it ran to 100.
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(progress.Text(), "Saving image data files..");
    EXPECT_EQ(progress.GetPos(), 100);
    QPoint kept;
    EXPECT_TRUE(kxp::CProgressWnd::KeptPosition(&kept));
    EXPECT_EQ(kept, progress.pos());
}

// Exit is clicked without waiting for detection, so the worker has been started and may still be
// busy. Closing must stop it and set its generation back to 0.
TEST_F(MainDialogTest, ClosingTheWindowStopsAndJoinsTheWorker)
{
    configLoad(folder_ / "sample.bin");
    scriptImageLoad();
    click(IDC_IMAGE_LOAD);
    EXPECT_NE(dialog_->controller().worker().CurrentGeneration(), 0u);
    click(IDC_EXIT);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_->controller().worker().Running());
    EXPECT_EQ(dialog_->controller().worker().CurrentGeneration(), 0u);
    // Whatever the worker posted before it stopped is dropped.
    QCoreApplication::processEvents();
    // The dialog is destroyed between two rounds of event handling, so that a late event for an
    // object already gone would show up here.
    dialog_.reset();
    QCoreApplication::processEvents();
}

TEST_F(MainDialogTest, ViewModeMenuOnlyAfterImagesAreLoaded)
{
    // A point of the dialog below the camera views. For an inside of 1392 by 1026 it is (1372,
    // 1018), while the lower camera row ends at 991.
    const QPoint background(dialog_->width() - 20, dialog_->height() - 8);
    QTest::mouseClick(dialog_.get(), Qt::RightButton, Qt::NoModifier, background);
    EXPECT_EQ(dialog_->viewModeMenu(), nullptr);

    configLoad(folder_ / "sample.bin");
    scriptImageLoad();
    click(IDC_IMAGE_LOAD);
    // The menu depends on the images being loaded, not on the markers being found, so it is opened
    // without waiting for detection.
    QTest::mouseClick(dialog_.get(), Qt::RightButton, Qt::NoModifier, background);
    QMenu* menu = dialog_->viewModeMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title().toStdString(), "View Mode");
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), "Rear");
    menu->actions()[1]->trigger();
    EXPECT_FALSE(dialog_->cameraView(CAMERA_FRONT)->isVisible());
    EXPECT_TRUE(dialog_->cameraView(CAMERA_REAR)->isVisible());
    EXPECT_TRUE(dialog_->cameraView(CAMERA_RIGHT)->isVisible());
    // Choosing the view already shown is not a toggle: Rear stays visible and stays the recorded
    // mode.
    dialog_->OnViewModeCommand(ID_VIEW_REAR);
    EXPECT_TRUE(dialog_->cameraView(CAMERA_REAR)->isVisible());
    EXPECT_EQ(dialog_->controller().state().viewModeShown, CAMERA_REAR);
    menu->close();
    // Lets the worker finish the run started above before the fixture is taken down.
    ASSERT_TRUE(waitForDetection());
}

// The Preview belongs to the main window: a window manager keeps it above
// its owner only for a dialog-type window that names the owner. A plain
// window sank behind the main window at the first click there and, at a
// screen height of 1024, lay wholly under it.
TEST_F(MainDialogTest, ThePreviewStaysAboveTheMainWindow)
{
    CAVMViewDlg& preview = dialog_->preview();
    // Asking for the window id creates the native window without showing it; until then
    // windowHandle is null.
    preview.winId();
    ASSERT_NE(preview.windowHandle(), nullptr);
    EXPECT_EQ(preview.windowHandle()->type(), Qt::Dialog);
    EXPECT_EQ(preview.windowHandle()->transientParent(), dialog_->windowHandle());
    // Still sized, minimised and maximised like a window.
    EXPECT_TRUE(preview.windowFlags() & Qt::WindowMinMaxButtonsHint);
}

TEST_F(MainDialogTest, F1OpensHelpChmFromTheCurrentFolder)
{
    QTest::keyClick(dialog_.get(), Qt::Key_F1);
    ASSERT_EQ(helpUrls_.size(), 1u);
    EXPECT_EQ(helpUrls_[0].toLocalFile(), QDir::current().absoluteFilePath(QStringLiteral("Help.chm")));
    // Also while a workflow button has the focus.
    dialog_->button(IDC_SAVE_LUT)->setFocus();
    // The key goes to the focused button and not to the dialog, which must still open the help.
    // The fixture collects the addresses instead of opening a viewer.
    QTest::keyClick(dialog_->button(IDC_SAVE_LUT), Qt::Key_F1);
    EXPECT_EQ(helpUrls_.size(), 2u);
}

TEST_F(MainDialogTest, TheButtonUnderTheMouseIsHighlighted)
{
    CkxBitmapButton* imageLoad = dialog_->button(IDC_IMAGE_LOAD);
    // Puts the mouse on the dialog's background first, so that the next move really enters the
    // button.
    QTest::mouseMove(dialog_.get(), QPoint(5, dialog_->height() - 5));
    QTest::mouseMove(imageLoad, QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_TRUE(imageLoad->Highlighted());
    // The same button shows picture 148 while highlighted and 149 once the mouse has left it.
    EXPECT_EQ(imageLoad->ShownPicture(), 148);
    EXPECT_FALSE(dialog_->button(IDC_CONFIG_LOAD)->Highlighted());
    QTest::mouseMove(dialog_.get(), QPoint(dialog_->width() - 20, dialog_->height() - 8));
    QCoreApplication::processEvents();
    EXPECT_FALSE(imageLoad->Highlighted());
    EXPECT_EQ(imageLoad->ShownPicture(), 149);
}

TEST(MainLayout, FromTheScreenHeight)
{
    // Each row is a screen height and the layout expected for it. From 1080 upwards the window
    // stops growing at 1396 by 1030. Buttons lie one width and one gap apart: 705 + 125 + 13 =
    // 843, and on the small screen 491 + 87 + 9 = 587.
    struct Case {
        int screen, width, height, gap, top, buttonWidth, buttonHeight;
        int buttonsX[5];
    } cases[] = {
        {1200, 1396, 1030, 13, 11, 125, 44, {705, 843, 981, 1119, 1257}},
        {1080, 1396, 1030, 13, 11, 125, 44, {705, 843, 981, 1119, 1257}},
        // 718 / 45 x 61 = 973.3; 973 x 705 / 1396 = 491.4; 973 x 125 / 1396 = 87.1
        {768, 973, 718, 9, 7, 87, 30, {491, 587, 683, 779, 875}},
    };
    for (const Case& c : cases) {
        const MainLayout l = ComputeMainLayout(c.screen);
        EXPECT_EQ(l.width, c.width) << c.screen;
        EXPECT_EQ(l.height, c.height) << c.screen;
        EXPECT_EQ(l.gap, c.gap) << c.screen;
        EXPECT_EQ(l.top, c.top) << c.screen;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(l.buttons[i], QRect(c.buttonsX[i], c.top, c.buttonWidth, c.buttonHeight)) << c.screen << " " << i;
    }
    // Camera places of the 1030-high window: x0 = 1030 / 123.8, y0 = 997 / 13.8,
    // 686 x 461 (the lower row 2 pixels less high).
    const MainLayout l = ComputeMainLayout(1200);
    // The four places touch without gaps: 8 + 686 = 694 across and 72 + 461 = 533 down.
    EXPECT_EQ(l.cameraPlaces[CAMERA_FRONT], QRect(8, 72, 686, 461));
    EXPECT_EQ(l.cameraPlaces[CAMERA_REAR], QRect(694, 72, 686, 461));
    EXPECT_EQ(l.cameraPlaces[CAMERA_LEFT], QRect(8, 533, 686, 459));
    EXPECT_EQ(l.cameraPlaces[CAMERA_RIGHT], QRect(694, 533, 686, 459));
}

// Run by CTest once per screen file (KX_TEST_SCREEN_HEIGHT names the screen's
// height); without one it checks the offscreen platform's own 800-high screen.
TEST(MainDialogScreen, SizesItselfFromTheScreen)
{
    // The application must exist before the primary screen can be asked for.
    QApplication& app = kxp::testApplication();
    (void)app;
    const char* expected = std::getenv("KX_TEST_SCREEN_HEIGHT");
    const int screenHeight = expected ? std::atoi(expected) : 800;
    // Makes sure the platform really offers the screen this run was meant for; a size checked
    // against another screen would mean nothing.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().height(), screenHeight);
    // Fractions are cut off, not rounded. For 800 the window is 750 high, 750 / 45 x 61 = 1016.7
    // gives a width of 1016, and 1016 x 125 / 1396 = 90.97 gives a button width of 90.
    struct Expect {
        int screen, width, height, buttonX0, buttonWidth;
    } table[] = {{1200, 1396, 1030, 705, 125}, {1080, 1396, 1030, 705, 125}, {768, 973, 718, 491, 87},
                 {800, 1016, 750, 513, 90}};
    const Expect* e = nullptr;
    for (const Expect& row : table)
        if (row.screen == screenHeight)
            e = &row;
    // A screen height without a row in the table ends the test here, before the null pointer is
    // used.
    ASSERT_NE(e, nullptr);
    CAVM_CalibrationDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The width and height are the whole window's, frame included; the
    // inside is what the frame leaves. The offscreen screen gives windows a
    // frame of 2 pixels; a window manager reports its frame a little after
    // the window is shown.
    const QSize whole(e->width, e->height);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.frameGeometry().size() == whole; }, 3000));
    // Read only after the wait above, since the margins may still be empty just after the window
    // is shown.
    const QMargins frame = dialog.windowHandle()->frameMargins();
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        EXPECT_EQ(frame, QMargins(2, 2, 2, 2));
    }
    EXPECT_EQ(dialog.frameGeometry(), QRect(QPoint(0, 0), whole));
    // With the 2-pixel frame a whole window of 1396 by 1030 leaves an inside of 1392 by 1026.
    EXPECT_EQ(dialog.size(), whole.shrunkBy(frame));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    // For a top-level window pos is the corner of the frame, so it is (0, 0) although the inside
    // starts further in.
    EXPECT_EQ(dialog.pos(), QPoint(0, 0));
    EXPECT_EQ(dialog.button(IDC_CONFIG_LOAD)->geometry().x(), e->buttonX0);
    EXPECT_EQ(dialog.button(IDC_CONFIG_LOAD)->width(), e->buttonWidth);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(dialog.cameraView(k)->geometry(), dialog.layoutInUse().cameraPlaces[k]);
    // The height is part of the name, so runs for different screens do not overwrite each other's
    // picture.
    const std::string name = "calibration_main_" + std::to_string(screenHeight) + ".png";
    EXPECT_TRUE(dialog.grab().save(screenshotPath(name.c_str())));
}

TEST(CalibrationApp, StartKeepsNumbersInTheCLocale)
{
    // Qt takes the user's LC_NUMERIC when it starts; a German desktop writes
    // 1.5 as "1,5" until the program's start puts numbers back.
    kxtest::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma on this machine";
    kxp::ScopedProfile profile;
    PrepareApplication();
    char text[32];
    // Printing and parsing both follow LC_NUMERIC. With a decimal comma this would give 1,500, and
    // atof would stop at the point and return 2.
    std::snprintf(text, sizeof text, "%.3f", 1.5);
    EXPECT_STREQ(text, "1.500");
    EXPECT_EQ(std::atof("2.25"), 2.25);
    EXPECT_EQ(QApplication::applicationName(), "calibration");
}

TEST(CalibrationApp, StartLetsAWritePastTheFileSizeLimitBeReported)
{
    kxp::ScopedProfile profile;
    kxtest::ScratchFolder folder;
    const std::string path = (folder / "qzCalibInfo.bin").string();
    // Writing past the limit raises a signal that by default ends the process. Once the start code
    // has dealt with it, the write fails with EFBIG, which replaceFile can report.
    EXPECT_EQ(kxtest::writeAfterStartPastFileSizeLimit(
                  PrepareApplication, [&] { return kxp::replaceFile(path, std::vector<uint8_t>(100000, 7)); }),
              EFBIG);
    // A failed replacement must leave nothing behind, neither a cut-off target nor a temporary
    // file.
    EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace calibtool
