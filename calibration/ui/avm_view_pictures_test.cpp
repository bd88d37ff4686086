// The picture buttons of the Preview window: "Load Car Image" and "Apply"
// switch "Apply" on and off, "Load Overly Image" is switched off while it
// runs and does nothing for a view without the overlay. Screenshots of the
// top view with a car picture and of a single view with an overlay go next
// to the test program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <functional>

#include "avm_view_dlg.h"
#include "canvas_test_util.h"
#include "draw_canvas.h"
#include "file_io.h"
#include "picture_samples_test_util.h"
#include "sample_fixture_test_util.h"
#include "scratch_folder.h"
#include "scripted_modal.h"
#include "started_preview_test_util.h"
#include "test_application.h"

namespace {

using calibtest::sampleConfig;
using calibtest::rigImage;
using picturetest::carBmp;
using picturetest::overlayBmp;

QString screenshotPath(const char* name)
{
    return QStringLiteral(CALIBRATION_SCREENSHOT_DIR "/") + QString::fromUtf8(name);
}

// Watches the Preview's buttons while a file is asked for.
struct WatchingHook : kxp::ScriptedModalHook {
    std::function<void()> onFile;
    kxp::FileDialogAnswer fileDialog(const kxp::FileDialogRequest& request, QWidget* owner) override
    {
        if (onFile)
            onFile();
        return ScriptedModalHook::fileDialog(request, owner);
    }
};

class PreviewPicturesTest : public ::testing::Test {
protected:
    void open(const KxVehicleConfig& config) { dialog_.start(config, calibtest::PreviewStart::Loaded); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (folder_ / name).string();
        EXPECT_EQ(kxp::replaceFile(path, bytes), 0);
        return path;
    }
    CAVMViewDlg& preview() { return *dialog_; }
    PreviewState& state() { return dialog_->state(); }

    QApplication& app_ = kxp::testApplication();
    WatchingHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    kxtest::ScratchFolder folder_;
    calibtest::StartedPreview dialog_;
};

TEST_F(PreviewPicturesTest, CarPlacedAppliedAndOverlayShown)
{
    KxVehicleConfig config = sampleConfig(831);
    config.singleViews[0].flags |= VIEW_FLAG_OVERLAY;
    open(config);
    preview().comboPick(IDC_VIEW_LIST, 0);
    ASSERT_EQ(state().currentKind, 1);
    EXPECT_TRUE(preview().itemEnabled(IDC_LOAD_CAR_IMAGE));
    EXPECT_FALSE(preview().itemEnabled(IDC_APPLY_PICTURE));

    hook_.chooseFile(write("car.bmp", carBmp()));
    ASSERT_TRUE(preview().triggerCommand(IDC_LOAD_CAR_IMAGE));
    EXPECT_EQ(preview().canvas()->itemCount(), 1);
    EXPECT_TRUE(preview().itemEnabled(IDC_APPLY_PICTURE));
    preview().grab();
    ASSERT_TRUE(preview().triggerCommand(IDC_APPLY_PICTURE));
    EXPECT_FALSE(preview().itemEnabled(IDC_APPLY_PICTURE));
    EXPECT_EQ(preview().canvas()->itemCount(), 0);
    EXPECT_EQ(state().config.carPicture.width, 96);
    EXPECT_EQ(state().config.carPicture.loaded, 1);
    const QPixmap car = preview().grab();
    EXPECT_TRUE(car.save(screenshotPath("calibration_preview_car_picture.png")));
    // The body's red shows in the middle of the top view, where the car is.
    const QImage top = preview().canvas()->background();
    int red = 0;
    for (int y = 120; y < 360; ++y)
        for (int x = 112; x < 208; ++x)
        {
            const QColor c = top.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 60 && c.blue() < 60;
        }
    std::printf("car picture in the top view: %d pixels of the body's red\n", red);
    EXPECT_GT(red, 96 * 240 / 2);

    // A view without the overlay: nothing is asked, the button stays on.
    preview().comboPick(IDC_VIEW_LIST, 2);
    ASSERT_TRUE(preview().itemEnabled(IDC_LOAD_OVERLAY_IMAGE));
    const size_t asked = hook_.files().size();
    ASSERT_TRUE(preview().triggerCommand(IDC_LOAD_OVERLAY_IMAGE));
    EXPECT_EQ(hook_.files().size(), asked);
    EXPECT_TRUE(preview().itemEnabled(IDC_LOAD_OVERLAY_IMAGE));

    // The front view composes it: the button is off while the file is
    // asked for, and on again afterwards.
    preview().comboPick(IDC_VIEW_LIST, 1);
    preview().grab();
    const QImage plain = preview().canvas()->background();
    bool enabledWhileAsking = true;
    hook_.onFile = [&] { enabledWhileAsking = preview().itemEnabled(IDC_LOAD_OVERLAY_IMAGE); };
    hook_.chooseFile(write("overlay.bmp", overlayBmp(1000, 1600)));
    preview().activateWindow();
    preview().item(IDC_LOAD_OVERLAY_IMAGE)->setFocus();
    const bool focusedBefore = preview().item(IDC_LOAD_OVERLAY_IMAGE)->hasFocus();
    ASSERT_TRUE(preview().triggerCommand(IDC_LOAD_OVERLAY_IMAGE));
    EXPECT_FALSE(enabledWhileAsking);
    EXPECT_TRUE(preview().itemEnabled(IDC_LOAD_OVERLAY_IMAGE));
    // The button keeps the focus it had.
    EXPECT_EQ(preview().item(IDC_LOAD_OVERLAY_IMAGE)->hasFocus(), focusedBefore);
    EXPECT_EQ(state().config.overlayPicture.loaded, 1);
    EXPECT_TRUE(hook_.messages().empty());
    const QPixmap overlay = preview().grab();
    EXPECT_TRUE(overlay.save(screenshotPath("calibration_preview_overlay.png")));
    const QImage marked = preview().canvas()->background();
    int changed = 0;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            changed += marked.pixel(x, y) != plain.pixel(x, y);
    std::printf("overlay over the front view: %d pixels changed\n", changed);
    EXPECT_GT(changed, 1000);
}

// Apply AVM (run again, or to reopen a closed Preview) refreshes the
// controls of the same top view: a picture placed on the canvas and not yet
// applied is still there and must still be applicable.
TEST_F(PreviewPicturesTest, APlacedPictureStaysApplicableWhenTheControlsAreRefreshed)
{
    open(sampleConfig(831));
    preview().comboPick(IDC_VIEW_LIST, 0);
    hook_.chooseFile(write("car.bmp", carBmp()));
    ASSERT_TRUE(preview().triggerCommand(IDC_LOAD_CAR_IMAGE));
    ASSERT_EQ(preview().canvas()->itemCount(), 1);

    state().SelectFirstItemWhenNone();
    state().SelectView(state().listIndex);
    state().UpdateViewControls();
    EXPECT_EQ(preview().canvas()->itemCount(), 1);
    EXPECT_TRUE(preview().itemEnabled(IDC_APPLY_PICTURE));
    ASSERT_TRUE(preview().triggerCommand(IDC_APPLY_PICTURE));
    EXPECT_EQ(preview().canvas()->itemCount(), 0);
    EXPECT_EQ(state().config.carPicture.width, 96);
    EXPECT_EQ(state().config.carPicture.height, 240);
    EXPECT_FALSE(preview().itemEnabled(IDC_APPLY_PICTURE));

    // With nothing placed the refresh leaves "Apply" off; a single view
    // has nothing to apply even while a picture is placed.
    state().UpdateViewControls();
    EXPECT_FALSE(preview().itemEnabled(IDC_APPLY_PICTURE));
    hook_.chooseFile(write("car.bmp", carBmp()));
    ASSERT_TRUE(preview().triggerCommand(IDC_LOAD_CAR_IMAGE));
    ASSERT_EQ(preview().canvas()->itemCount(), 1);
    state().SelectView(1);
    state().UpdateViewControls();
    EXPECT_FALSE(preview().itemEnabled(IDC_APPLY_PICTURE));
}

// A Config Load empties the pictures and makes the views anew: a picture
// placed for the previous configuration's top view and never applied does
// not stay on the canvas over the new one's.
TEST_F(PreviewPicturesTest, AConfigLoadTakesAPlacedPictureOffTheCanvas)
{
    open(sampleConfig(831));
    preview().comboPick(IDC_VIEW_LIST, 0);
    hook_.chooseFile(write("car.bmp", carBmp()));
    ASSERT_TRUE(preview().triggerCommand(IDC_LOAD_CAR_IMAGE));
    ASSERT_EQ(preview().canvas()->itemCount(), 1);

    state().TakeConfiguration(sampleConfig(831));
    preview().CreateViews();
    state().SelectFirstItemWhenNone();
    state().SelectView(state().listIndex);
    state().UpdateViewControls();
    EXPECT_EQ(preview().canvas()->itemCount(), 0);
    EXPECT_FALSE(preview().itemEnabled(IDC_APPLY_PICTURE));
}

TEST_F(PreviewPicturesTest, Model610LoadsTheCarPictureStraightFromAFile)
{
    open(sampleConfig(610));
    preview().comboPick(IDC_VIEW_LIST, 0);
    hook_.chooseFile(write("car.bmp", carBmp()));
    ASSERT_TRUE(preview().triggerCommand(IDC_LOAD_CAR_IMAGE));
    ASSERT_EQ(hook_.files().size(), 1u);
    EXPECT_EQ(hook_.files()[0].request.filter, "Car Image File(*.bmp)|*.bmp|All Files(*.*)|*.*||");
    EXPECT_EQ(preview().canvas()->itemCount(), 0);
    EXPECT_FALSE(preview().itemEnabled(IDC_APPLY_PICTURE));
    EXPECT_EQ(state().config.carPicture.format, 2);
    EXPECT_EQ(state().config.carPicture.width, 96);
}

}  // namespace
