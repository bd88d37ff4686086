// The calibration tool's windows on a real screen, for a person or a script
// (xdotool) to try by hand: each runs only when KX_SCREEN_SECONDS is set
// (and a real display is used), shows its windows for that many seconds or
// until they are closed, then prints what the clicks, drags and edits left
// behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "avm_view_dlg.h"
#include "calibration_dialog.h"
#include "canvas_test_util.h"
#include "draw_canvas.h"
#include "file_io.h"
#include "image_view.h"
#include "on_screen.h"
#include "pgs_dialog.h"
#include "pgs_sample_test_util.h"
#include "picture.h"
#include "picture_samples_test_util.h"
#include "sample_fixture_test_util.h"
#include "scripted_modal.h"
#include "scroll_dialog.h"
#include "started_preview_test_util.h"
#include "synth_rig.h"
#include "test_application.h"

namespace {

using OnScreen = kxtest::OnScreenTest;

// The Preview's canvas inside the scrolling dialog, with a car picture to
// drag and guide lines; prints where the drags and scrolls left the picture
// and the scroll positions.
TEST_F(OnScreen, CanvasInTheScrollingDialog)
{
    QApplication& app = kxp::testApplication();

    CScrollDialog dialog("Preview", 200, 120);
    auto* canvas = new CDrawDlg;
    dialog.addControl(129, canvas, 0, 0, 10, 10);
    canvas->setGeometry(300, 60, 720, 480);

    // A ground-like background with a road and a car-sized dark box.
    std::vector<uint8_t> rows(size_t(720 * 3) * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x) {
            uint8_t* p = &rows[size_t(479 - y) * 2160 + size_t(x) * 3];
            const bool road = x > 200 && x < 520;
            p[0] = uint8_t(road ? 90 : 40 + (x * 7 + y * 3) % 30);
            p[1] = uint8_t(road ? 95 : 90 + (x * 3 + y * 5) % 30);
            p[2] = uint8_t(road ? 100 : 50);
        }
    canvas->SetBackground(720, 480, rows.data());
    const float points[][2] = {{300, 470}, {310, 300}, {330, 150}, {-1, -1}, {420, 470}, {410, 300}, {390, 150}};
    const uint32_t colours[3] = {0x0000FF, 0x00FFFF, 0x00FF00};
    const int32_t widths[3] = {4, 4, 4};
    canvas->DrawPolylines(points, 7, colours, widths, 3);
    const std::string car = "/tmp/kx_screen_car.bmp";
    kxp::replaceFile(car, canvastest::makeBmp(80, 160));
    EXPECT_EQ(canvas->LoadPictureFile(car, 0), 1);
    canvas->showGuides = 1;

    dialog.show();
    dialog.move(0, 0);
    dialog.resize(900, 600);
    dialog.SetScrollSize(300 + 720 + 60, 60 + 480 + 60);
    QTimer::singleShot(milliseconds(), &app, &QApplication::quit);
    app.exec();

    const CanvasRect r = canvas->items().at(0).rect;
    std::printf("window %d x %d, client %d x %d\n", dialog.width(), dialog.height(), dialog.clientRect().width(),
                dialog.clientRect().height());
    std::printf("scroll: hPos %d of %d, vPos %d of %d, bars %d %d, gripper %d\n", dialog.hPos, dialog.hMax,
                dialog.vPos, dialog.vMax, !dialog.horizontalBar()->isHidden(), !dialog.verticalBar()->isHidden(),
                !dialog.gripper()->isHidden());
    std::printf("item (%d, %d, %d, %d), canvas at (%d, %d)\n", r.left, r.top, r.right, r.bottom, canvas->x(),
                canvas->y());
}

// The parking guide dialog over the rig's rear picture, shown modally until
// it is closed or the time is up; prints what it left in the record.
TEST_F(OnScreen, ParkingGuideDialog)
{
    QApplication& app = kxp::testApplication();
    pgstest::PgsSample s;
    CPGSDlg dialog(&s.pgs, &s.rear, s.rearPixels->data(), s.width, s.height, s.stride);
    ASSERT_TRUE(dialog.InitDialog());
    dialog.move(0, 0);
    QTimer::singleShot(milliseconds(), &dialog, [&dialog] { dialog.done(-1); });
    const int result = kxp::runModal(dialog);
    (void)app;
    std::printf("result %d (1 OK, 0 Cancel, -1 time up)\n", result);
    std::printf("slider %d, mode %d, tread %d, wheel base %d, rear overhang %d\n", dialog.model().sliderPos,
                dialog.model().displayMode, s.pgs.tread, s.pgs.wheelBase, s.pgs.rearOverhang);
    std::printf("line widths %d %d %d, first point of step 40 (%.1f, %.1f)\n", s.pgs.lines[0].width,
                s.pgs.lines[1].width, s.pgs.lines[2].width, s.worldAt(40, 0)[0], s.worldAt(40, 0)[1]);
    std::fflush(stdout);
}

// The Preview with the sample's top view and an overlay view, for the
// picture buttons with the real file dialogs and message boxes. Pictures to
// choose are written as /tmp/kx_screen_car.bmp, /tmp/kx_screen_overlay.bmp
// and /tmp/kx_screen_grey.bmp (8 bits, refused); prints what the buttons
// left behind.
TEST_F(OnScreen, PreviewPictureButtons)
{
    QApplication& app = kxp::testApplication();
    ASSERT_EQ(kxp::replaceFile("/tmp/kx_screen_car.bmp", picturetest::carBmp()), 0);
    ASSERT_EQ(kxp::replaceFile("/tmp/kx_screen_overlay.bmp", picturetest::overlayBmp(1000, 1600)), 0);
    std::vector<uint8_t> grey = picturetest::carBmp();
    grey[28] = 8;
    ASSERT_EQ(kxp::replaceFile("/tmp/kx_screen_grey.bmp", grey), 0);

    KxVehicleConfig config = calibtest::sampleConfig(831);
    config.singleViews[0].flags |= VIEW_FLAG_OVERLAY;
    calibtest::StartedPreview dialog;
    ASSERT_NO_FATAL_FAILURE(dialog.start(config, calibtest::PreviewStart::Loaded));
    dialog->move(0, 0);
    dialog->comboPick(IDC_VIEW_LIST, 0);
    QTimer::singleShot(milliseconds(), &app, &QApplication::quit);
    app.exec();

    const KxPicture& car = dialog.state().config.carPicture;
    const KxPicture& overlay = dialog.state().config.overlayPicture;
    std::printf("car picture %d x %d format %d loaded %d; overlay %d x %d loaded %d; canvas items %d; "
                "Apply %s, Load Overly Image %s\n",
                car.width, car.height, car.format, car.loaded, overlay.width, overlay.height, overlay.loaded,
                dialog->canvas()->itemCount(), dialog->itemEnabled(IDC_APPLY_PICTURE) ? "on" : "off",
                dialog->itemEnabled(IDC_LOAD_OVERLAY_IMAGE) ? "on" : "off");
}

// The Preview calibrated on the sample, for the buttons and the Enter key
// (message boxes are answered by the script and counted): prints where the
// controls are (screen pixels) at the start and what the records hold at the
// end.
TEST_F(OnScreen, PreviewTuning)
{
    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    calibtest::StartedPreview dialog_;
    ASSERT_NO_FATAL_FAILURE(
        dialog_.start(calibtest::sampleConfigWithRigCorners(), calibtest::PreviewStart::Calibrated));
    PreviewState& state = dialog_.state();
    dialog_->activateWindow();
    QCoreApplication::processEvents();
    const struct {
        const char* name;
        QWidget* widget;
    } places[] = {{"up", dialog_->iconButton(IDC_PREVIEW_UP)},
                  {"zoomin", dialog_->iconButton(IDC_PREVIEW_ZOOM_IN)},
                  {"rotateplus", dialog_->iconButton(IDC_PREVIEW_ROTATE_PLUS)},
                  {"width", dialog_->item(IDC_CAR_WIDTH)},
                  {"position", dialog_->item(IDC_VEHICLE_POSITION)},
                  {"masktype", dialog_->item(IDC_MASK_TYPE)},
                  {"lutmajor", dialog_->item(IDC_LUT_MAJOR)},
                  {"loadcar", dialog_->item(IDC_LOAD_CAR_IMAGE)},
                  {"viewlist", dialog_->item(IDC_VIEW_LIST)}};
    for (const auto& p : places) {
        const QPoint centre = p.widget->mapToGlobal(p.widget->rect().center());
        std::printf("place %s %d %d\n", p.name, centre.x(), centre.y());
    }
    std::fflush(stdout);
    // Quitting closes every window: what was shown is noted first.
    bool visible = false;
    CAVMViewDlg* dialog = dialog_.get();
    QTimer::singleShot(milliseconds(), qApp, [&visible, dialog] {
        visible = dialog->isVisible();
        QCoreApplication::quit();
    });
    qApp->exec();
    const KxMultiviewParam& top = state.config.topViews[0];
    std::printf("visible %d focus %d adjust %.1f %.1f rotation %.1f scale %.1f carWidth %d centre %.0f %.0f "
                "maskType %d lutMajor %u messages %zu\n",
                visible ? 1 : 0, dialog_->idOf(dialog_->focusWidget()), state.engine->adjust.offsetX,
                state.engine->adjust.offsetY, state.engine->adjust.rotation, top.scale, top.carWidth,
                top.carCenterX, top.carCenterY, top.maskType, state.config.lutMajor, hook_.messages().size());
}

// The Preview opened over the main dialog, as Apply AVM opens it: once the
// window manager has framed it, the whole window, frame included, is
// 1280 x 900 pixels or what the screen's available area holds of it, centred
// on that area, whatever frame the window manager gives a window that can
// be sized. Prints both frames.
TEST_F(OnScreen, PreviewFrameWithinTheScreen)
{
    QApplication& app = kxp::testApplication();
    kxp::ScriptedModalHook hook;
    kxp::ScopedModalHook scope{hook};
    calibtool::CAVM_CalibrationDlg main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    CAVMViewDlg& preview = main.preview();
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    const QRect area = preview.screen()->availableGeometry();
    const QSize size(std::min(area.width(), 1280), std::min(area.height(), 900));
    const QRect expected(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                         size.width(), size.height());
    // The window manager frames it in its own time: until the window is
    // where it belongs, or the time is up.
    QElapsedTimer timer;
    timer.start();
    while (preview.frameGeometry() != expected && timer.elapsed() < milliseconds())
        app.processEvents(QEventLoop::AllEvents, 50);
    const auto print = [](const char* name, const QWidget& w) {
        const QRect f = w.frameGeometry(), g = w.geometry();
        std::printf("%s: frame (%d, %d) %d x %d, inside (%d, %d) %d x %d\n", name, f.x(), f.y(), f.width(),
                    f.height(), g.x(), g.y(), g.width(), g.height());
    };
    print("main", main);
    print("preview", preview);
    std::printf("area (%d, %d) %d x %d\n", area.x(), area.y(), area.width(), area.height());
    EXPECT_EQ(preview.frameGeometry(), expected);
    EXPECT_NE(preview.frameGeometry(), preview.geometry()) << "not framed";
}

// The camera image views of the synthetic rig's four pictures with the
// default triangles, for dragging and nudging the vertices and enlarging a
// view: prints every view's triangles.
TEST_F(OnScreen, CameraImageViews)
{
    QApplication& app = kxp::testApplication();
    const kxrig::Rig rig = kxrig::makeRig();
    KxCameraSet cameras{};
    SetDefaultPoints(cameras);
    QWidget window;
    window.setWindowTitle(QStringLiteral("camera image views"));
    window.resize(2 * 640 + 20, 2 * 360 + 20);
    std::array<CImageViewDlg*, 4> views{};
    for (int k = 0; k < 4; ++k) {
        views[k] = new CImageViewDlg(k, &window);
        views[k]->SetPlace(QRect(10 + (k % 2) * 640, 10 + (k / 2) * 360, 640, 360));
        DibImage picture;
        ASSERT_EQ(picture.Create24(kxrig::kWidth, kxrig::kHeight), 1);
        for (int y = 0; y < kxrig::kHeight; ++y)
            std::copy_n(rig.cameras[k].image.data() + static_cast<size_t>(y) * 3 * kxrig::kWidth, 3 * kxrig::kWidth,
                        picture.rows24[y]);
        ASSERT_TRUE(views[k]->SetCameraPicture(picture));
        MarkerTriangle first;
        MarkerTriangle second;
        PointsToTriangles(k, cameras, &first, &second);
        views[k]->AddTriangle(first);
        views[k]->AddTriangle(second);
        views[k]->show();
    }
    for (CImageViewDlg* view : views)
        view->SetPeers(views);
    window.show();
    QTimer::singleShot(milliseconds(), &app, &QCoreApplication::quit);
    app.exec();
    for (CImageViewDlg* view : views) {
        std::printf("view %d enlarged %d selected %d:", view->CameraIndex(), view->Enlarged() ? 1 : 0,
                    view->SelectedVertex());
        for (const MarkerTriangle& t : view->Triangles())
            std::printf(" (%d,%d %d,%d %d,%d)", t.x0, t.y0, t.x1, t.y1, t.x2, t.y2);
        std::printf("\n");
    }
}

}  // namespace
