// The picture buttons of the Preview window: "Load Car Image" and "Apply"
// switch "Apply" on and off, "Load Overly Image" is switched off while it
// runs and does nothing for a view without the overlay. Screenshots of the
// top view with a car picture and of a single view with an overlay go next
// to the test program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "avm_view_dlg.h"
#include "canvas_test_util.h"
#include "draw_canvas.h"
#include "file_io.h"
#include "sample_fixture_test_util.h"
#include "scratch_folder.h"
#include "scripted_modal.h"
#include "test_application.h"

namespace {

using calibtest::sampleConfig;
using calibtest::rigImage;

QString screenshotPath(const char* name)
{
    return QStringLiteral(CALIBRATION_SCREENSHOT_DIR "/") + QString::fromUtf8(name);
}

// A 24-bit BMP drawn by `pixel`(x, y, bgr) for each pixel, top row first.
std::vector<uint8_t> drawnBmp(int width, int height, const std::function<void(int, int, uint8_t*)>& pixel)
{
    std::vector<uint8_t> b = canvastest::makeBmp(width, height);
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixel(x, y, &b[54 + size_t(height - 1 - y) * stride + size_t(x) * 3]);
    return b;
}

// A car seen from above on black (black is transparent): a red body with
// dark windows front and back.
std::vector<uint8_t> carBmp()
{
    return drawnBmp(96, 240, [](int x, int y, uint8_t* p) {
        const bool body = x >= 8 && x < 88 && y >= 4 && y < 236;
        const bool window = x >= 18 && x < 78 && ((y >= 60 && y < 90) || (y >= 170 && y < 190));
        p[0] = body ? (window ? 60 : 30) : 0;
        p[1] = body ? (window ? 50 : 30) : 0;
        p[2] = body ? (window ? 50 : 200) : 0;
    });
}

// Ground marks at 10 mm per pixel: yellow lines every metre across, green
// lines every metre along, on black.
std::vector<uint8_t> overlayBmp(int width, int height)
{
    return drawnBmp(width, height, [](int x, int y, uint8_t* p) {
        const bool across = y % 100 < 6, along = x % 100 < 6;
        p[0] = 0;
        p[1] = across || along ? 230 : 0;
        p[2] = across ? 230 : 0;
    });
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
    void open(const KxVehicleConfig& config)
    {
        // A fresh state for each dialog, as when the dialog held its own.
        dialog_.reset();
        previewState_ = std::make_unique<PreviewState>();
        dialog_ = std::make_unique<CAVMViewDlg>(*previewState_);
        dialog_->state().debugSink = [](const char*) {};
        dialog_->state().TakeConfiguration(config);
        dialog_->CreateViews();
        ASSERT_EQ(calibtest::setRigImages(*dialog_), 1);
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }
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
    std::unique_ptr<PreviewState> previewState_;   // outlives the dialog
    std::unique_ptr<CAVMViewDlg> dialog_;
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

// The Preview with the sample's top view and an overlay view on a real
// screen, for a person or a script to try the picture buttons by hand with
// the real file dialogs and message boxes: runs only when KX_SCREEN_SECONDS
// is set (and a real display is used). Pictures to choose are written as
// /tmp/kx_screen_car.bmp, /tmp/kx_screen_overlay.bmp and
// /tmp/kx_screen_grey.bmp (8 bits, refused); what the buttons left behind
// is printed at the end.
TEST(PreviewPicturesOnScreen, ShowForAWhile)
{
    const char* seconds = std::getenv("KX_SCREEN_SECONDS");
    if (!seconds)
        GTEST_SKIP() << "set KX_SCREEN_SECONDS to try the Preview's picture buttons";
    QApplication& app = kxp::testApplication();
    ASSERT_EQ(kxp::replaceFile("/tmp/kx_screen_car.bmp", carBmp()), 0);
    ASSERT_EQ(kxp::replaceFile("/tmp/kx_screen_overlay.bmp", overlayBmp(1000, 1600)), 0);
    std::vector<uint8_t> grey = carBmp();
    grey[28] = 8;
    ASSERT_EQ(kxp::replaceFile("/tmp/kx_screen_grey.bmp", grey), 0);

    KxVehicleConfig config = sampleConfig(831);
    config.singleViews[0].flags |= VIEW_FLAG_OVERLAY;
    PreviewState state;
    CAVMViewDlg dialog(state);
    dialog.state().TakeConfiguration(config);
    dialog.CreateViews();
    ASSERT_EQ(calibtest::setRigImages(dialog), 1);
    dialog.show();
    dialog.move(0, 0);
    dialog.comboPick(IDC_VIEW_LIST, 0);
    QTimer::singleShot(std::atoi(seconds) * 1000, &app, &QApplication::quit);
    app.exec();

    const KxPicture& car = dialog.state().config.carPicture;
    const KxPicture& overlay = dialog.state().config.overlayPicture;
    std::printf("car picture %d x %d format %d loaded %d; overlay %d x %d loaded %d; canvas items %d; "
                "Apply %s, Load Overly Image %s\n",
                car.width, car.height, car.format, car.loaded, overlay.width, overlay.height, overlay.loaded,
                dialog.canvas()->itemCount(), dialog.itemEnabled(IDC_APPLY_PICTURE) ? "on" : "off",
                dialog.itemEnabled(IDC_LOAD_OVERLAY_IMAGE) ? "on" : "off");
}

}  // namespace
