// The whole road on the synthetic sample in the main dialog: Config Load,
// Image Load with the marker-detection worker, Apply AVM; the calibrated
// poses against the rig's truth, and the Preview showing the top view and
// every single view of the configuration, with guide lines over the rear
// view. Screenshots of the Preview go next to the test program.
#include "avm_view_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "calibration_dialog.h"
#include "canvas_logic.h"
#include "canvas_test_util.h"
#include "draw_canvas.h"
#include "drives.h"
#include "file_io.h"
#include "main_dialog_fixture_test_util.h"
#include "pgs_dialog.h"
#include "sample_fixture_test_util.h"
#include "scratch_folder.h"
#include "scripted_modal.h"
#include "started_preview_test_util.h"
#include "test_application.h"

// Rectangles in failure messages as x, y, width x height.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

namespace calibtool {
namespace {

namespace fs = std::filesystem;

QString screenshotPath(const char* name)
{
    return QStringLiteral(CALIBRATION_SCREENSHOT_DIR "/") + QString::fromUtf8(name);
}

// The canvas's background against a picture of 3-byte blue-green-red pixels,
// top row first: the number of pixels that differ.
int differingPixels(const QImage& shown, const std::vector<uint8_t>& bgr, int width, int height)
{
    if (shown.width() != width || shown.height() != height)
        return width * height;
    const QImage rgb = shown.convertToFormat(QImage::Format_RGB888);
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* a = rgb.constScanLine(y);
        const uint8_t* b = bgr.data() + size_t(y) * stride;
        for (int x = 0; x < width; ++x)
            differing += a[3 * x] != b[3 * x + 2] || a[3 * x + 1] != b[3 * x + 1] || a[3 * x + 2] != b[3 * x];
    }
    return differing;
}

const std::vector<uint8_t>& rigImage(int camera)
{
    return calibtest::sampleRig().cameras[camera].image;
}

class ApplyAvmTest : public MainDialogFixture {
protected:
    // The Preview painted: what the canvas shows then.
    QPixmap shot() { return preview().grab(); }
};

TEST_F(ApplyAvmTest, TheSampleCalibratesAndThePreviewShowsEveryView)
{
    EXPECT_FALSE(preview().isVisible());
    EXPECT_TRUE(preview().initialised());
    EXPECT_EQ(preview().windowTitle().toStdString(), "Preview");
    configLoad(folder_ / "sample.bin");
    imageLoad();
    ASSERT_TRUE(hook_.messages().empty());

    // From the click to the picture on the canvas.
    QElapsedTimer timer;
    timer.start();
    click(IDC_APPLY_AVM);
    while (preview().canvas()->backBuffer().isNull() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 clickToPicture = timer.elapsed();
    std::printf("Apply AVM from the click to the picture on the canvas: %lld ms\n",
                static_cast<long long>(clickToPicture));
    EXPECT_LT(clickToPicture, 3000);
    ASSERT_TRUE(hook_.messages().empty()) << hook_.messages()[0].request.text;
    EXPECT_TRUE(dialog_->controller().state().applied);
    EXPECT_TRUE(preview().isVisible());
    EXPECT_EQ(dialog_->button(IDC_APPLY_AVM)->Faces(), (ButtonFaces{162, 141, 142}));
    // Save LUT has the main dialog's focus (the Preview, shown last, is the
    // active window).
    EXPECT_EQ(dialog_->focusWidget(), dialog_->button(IDC_SAVE_LUT));

    // The calibrated rig against the truth, from the corners the detector
    // found in whole pixels: 32 to 84 mm and 0.15 to 1.04 degrees here,
    // bounded with a tenth to spare.
    const KxCameraParam* cams = state().config.cameraSet;
    const calibtest::PoseErrors e = calibtest::compareWithRigTruth(cams);
    for (int k = 0; k < 4; ++k) {
        std::printf("Apply AVM on the sample: camera %d %.1f mm %.2f deg from the truth\n", k, e.position[k],
                    e.angle[k]);
        EXPECT_LT(e.position[k], 93.0) << k;
        EXPECT_LT(e.angle[k], 1.15) << k;
    }

    // The list holds the configuration's five views; the top view is shown,
    // as the library renders it from the calibrated cameras.
    ASSERT_EQ(preview().comboCount(IDC_VIEW_LIST), 5);
    EXPECT_EQ(preview().comboItemText(IDC_VIEW_LIST, 0), "Top view");
    EXPECT_EQ(preview().comboItemText(IDC_VIEW_LIST, 4), "Right");
    EXPECT_EQ(preview().comboSel(IDC_VIEW_LIST), 0);
    ASSERT_EQ(state().currentKind, 1);
    const KxMultiviewParam& top = state().config.topViews[0];
    {
        std::vector<uint8_t> expected(size_t(EngineFrameBytes(top.width, top.height)));
        KxMultiviewParam record = top;
        KxHandle* h = kxMultiviewCreate(0);
        // Built, then given the configuration's car picture, and built again
        // for the frame, as the Preview does.
        ASSERT_EQ(kxMultiviewInit(h, &record), 0);
        const KxPicture& car = state().config.carPicture;
        ASSERT_EQ(car.loaded, 1);
        kxMultiviewSetImage(h, &record, car.width, car.height, car.pixels.data(), 0, record.carLeft, record.carTop,
                            record.carRight - record.carLeft, record.carBottom - record.carTop);
        ASSERT_EQ(kxMultiviewInit(h, &record), 0);
        kxMultiviewApply(h, rigImage(CAMERA_FRONT).data(), rigImage(CAMERA_LEFT).data(),
                         rigImage(CAMERA_RIGHT).data(), rigImage(CAMERA_REAR).data(), expected.data());
        kxMultiviewRelease(&h);
        const QPixmap picture = shot();
        EXPECT_EQ(differingPixels(preview().canvas()->background(), expected, top.width, top.height), 0);
        EXPECT_TRUE(picture.save(screenshotPath("calibration_preview_top.png")));
    }
    // The canvas and the buttons sit where the layout puts them.
    const QRect panel = preview().panelRect();
    const PreviewLayout expectedLayout =
        ComputePreviewLayout(panel.x() + panel.width(), panel.y(), preview().width(), top.width, top.height);
    EXPECT_EQ(preview().canvas()->geometry(), QRect(expectedLayout.canvasLeft, expectedLayout.canvasTop, 320, 480));
    EXPECT_EQ(preview().iconButton(IDC_PREVIEW_DOWN)->geometry(),
              QRect(expectedLayout.buttons[1][0], expectedLayout.buttons[1][1], 50, 50));
    EXPECT_EQ(preview().itemText(IDC_CAR_WIDTH), "1900");
    EXPECT_EQ(preview().itemText(IDC_VEHICLE_POSITION), "160, 240");
    EXPECT_TRUE(preview().itemEnabled(IDC_MARKER_LENGTH));
    EXPECT_EQ(preview().itemText(IDC_LUT_MAJOR), "1");

    // Each single view through the list: its own camera's picture.
    for (int item = 1; item < 5; ++item) {
        preview().comboPick(IDC_VIEW_LIST, item);
        ASSERT_EQ(state().currentKind, 0) << item;
        const KxSingleviewParam& view = *state().currentSingle;
        const int camera = static_cast<int>(view.camera - state().config.cameraSet);
        std::vector<uint8_t> expected(size_t(EngineFrameBytes(view.width, view.height)));
        KxSingleviewParam record = view;
        KxHandle* h = kxSingleviewCreate(0);
        ASSERT_EQ(kxSingleviewInit(h, &record), 0);
        kxSingleviewApply(h, rigImage(camera).data(), expected.data());
        kxSingleviewRelease(&h);
        shot();
        EXPECT_EQ(preview().canvas()->size(), QSize(view.width, view.height)) << item;
        EXPECT_EQ(differingPixels(preview().canvas()->background(), expected, view.width, view.height), 0)
            << preview().comboItemText(IDC_VIEW_LIST, item);
        EXPECT_EQ(preview().itemEnabled(IDC_PARKING_ASSIST), view.viewId == VIEW_REAR) << item;
    }

    // The rear view with its guide lines, once they are shown: the parking
    // guide dialog switches them on when it closes with OK (cancelled, it
    // shows nothing), and the views take its vehicle values; then step 40's
    // polylines in the table's colours.
    preview().comboPick(IDC_VIEW_LIST, 2);
    ASSERT_EQ(state().currentViewId, VIEW_REAR);
    shot();
    const QImage plain = preview().canvas()->background();
    const int shownDialogs = static_cast<int>(hook_.dialogs().size());
    hook_.answerDialog([](QDialog& dialog) {
        EXPECT_NE(dynamic_cast<CPGSDlg*>(&dialog), nullptr);
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(preview().triggerCommand(IDC_PARKING_ASSIST));
    EXPECT_EQ(state().pgsLinesShown, 0);
    hook_.answerDialog([](QDialog& d) {
        auto& dialog = static_cast<CPGSDlg&>(d);
        dialog.show();
        QLineEdit* tread = dialog.itemAs<QLineEdit>(IDC_PGS_TREAD);
        tread->setFocus();
        tread->selectAll();
        QTest::keyClicks(tread, "1750");
        dialog.triggerCommand(1);
        return dialog.result();
    });
    ASSERT_TRUE(preview().triggerCommand(IDC_PARKING_ASSIST));
    EXPECT_EQ(static_cast<int>(hook_.dialogs().size()), shownDialogs + 2);
    EXPECT_EQ(state().pgsLinesShown, 1);
    EXPECT_EQ(state().config.pgs.tread, 1750);
    EXPECT_EQ(state().currentSingle->tread, 1750);
    EXPECT_TRUE(preview().itemEnabled(IDC_PARKING_ASSIST));
    const QPixmap withLines = shot();
    EXPECT_TRUE(withLines.save(screenshotPath("calibration_preview_rear_guides.png")));
    const std::vector<std::array<float, 2>> points = state().GuideLinePoints();
    const auto segments = PolylineSegments(reinterpret_cast<const float(*)[2]>(points.data()),
                                           static_cast<int>(points.size()), state().config.pgs.lineCount);
    ASSERT_GE(segments.size(), 6u);
    const QImage lined = preview().canvas()->background();
    int coloured = 0, inside = 0;
    int perLine[3] = {};
    for (const PolylineSegment& s : segments) {
        const int x = (s.x0 + s.x1) / 2, y = (s.y0 + s.y1) / 2;
        if (!lined.rect().contains(x, y))
            continue;
        ++inside;
        const uint32_t bgr = state().config.pgs.lines[s.line].colour;
        if (lined.pixelColor(x, y) == QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF)) {
            ++coloured;
            ++perLine[s.line];
        }
    }
    std::printf("guide lines over the rear view: %d of %d segment middles in their line's colour "
                "(red %d, yellow %d, green %d)\n",
                coloured, inside, perLine[0], perLine[1], perLine[2]);
    // Where two lines meet, the later one's round end may cover the middle
    // of a piece a few pixels long.
    EXPECT_GE(inside, 6);
    EXPECT_GE(coloured, inside * 95 / 100);
    for (int line = 0; line < 3; ++line)
        EXPECT_GT(perLine[line], 0) << line;

    // A guide-line table of four lines is not drawn at all.
    state().config.pgs.lineCount = 4;
    preview().comboPick(IDC_VIEW_LIST, 1);
    preview().comboPick(IDC_VIEW_LIST, 2);
    shot();
    EXPECT_TRUE(preview().canvas()->background() == plain);
}

TEST_F(ApplyAvmTest, AfterAnotherConfigLoadNothingRendersThroughTheOldViews)
{
    applyAvm();
    shot();
    ASSERT_NE(state().engine->topHandle, nullptr);

    // A configuration of a model without views: the old views are released,
    // the engine lets go of them, the list empties, and a render or a paint
    // goes through nothing that was freed.
    configLoad(folder_ / "model700.bin");
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_FALSE(preview().isVisible());
    EXPECT_EQ(state().engine->topHandle, nullptr);
    EXPECT_EQ(state().engine->singleHandle, nullptr);
    EXPECT_EQ(preview().comboCount(IDC_VIEW_LIST), 0);
    state().RenderCurrentView();
    shot();
    preview().comboPick(IDC_VIEW_LIST, 0);
    EXPECT_EQ(state().currentKind, -1);

    // Apply AVM is refused until the sample is loaded again.
    hook_.clear();
    click(IDC_APPLY_AVM);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "First select a configure file.");
}

TEST_F(ApplyAvmTest, EnterKeepsThePreviewOpenAndClosingStopsTheEngine)
{
    applyAvm();
    ASSERT_TRUE(preview().isVisible());
    QTest::keyClick(preview().item(IDC_CAR_WIDTH), Qt::Key_Return);
    EXPECT_TRUE(preview().isVisible());

    // The engine stops while the Preview is still there to be told.
    std::vector<std::string> debug;
    PreviewState& s = state();
    s.debugSink = [&debug, &s](const char* text) { debug.emplace_back(s.window ? text : "(no window)"); };
    dialog_.reset();
    EXPECT_EQ(debug, (std::vector<std::string>{"EndThread \n", "EndThread - WAIT_OBJECT_0 \n"}));
}

// The Preview closed while scrolled and opened again by Apply AVM: the
// contents are back at the origin, where Apply AVM lays them out while the
// Preview is shown, and the whole layout can be scrolled to. Scrolled with
// the bars, by a few steps (3 and 7 units are 24 and 28 pixels), by pages
// and to their ends, one after the other, on "Front" (720 x 480) in a
// window of 700 x 500, which does not hold it either way.
TEST_F(ApplyAvmTest, ClosedWhileScrolledItOpensAgainAtTheOrigin)
{
    applyAvm();
    ASSERT_TRUE(preview().isVisible());
    preview().resize(700, 500);
    preview().comboPick(IDC_VIEW_LIST, 1);
    ASSERT_EQ(state().currentViewId, VIEW_FRONT);
    QScrollBar* across = preview().horizontalBar();
    QScrollBar* down = preview().verticalBar();
    ASSERT_TRUE(across->isVisible());
    ASSERT_TRUE(down->isVisible());
    // Laid out while shown, at the origin.
    click(IDC_APPLY_AVM);
    ASSERT_EQ(preview().hPos, 0);
    ASSERT_EQ(preview().vPos, 0);
    const QRect panel = preview().panelRect();
    const QRect canvas = preview().canvas()->geometry();
    std::vector<QRect> icons;
    for (int id : kPreviewIconButtons)
        icons.push_back(preview().iconButton(id)->geometry());
    const QRect need = preview().neededArea;
    const int hMax = preview().hMax, vMax = preview().vMax;
    ASSERT_GT(hMax, 3);
    ASSERT_GT(vMax, 7);

    const struct {
        const char* name;
        int h, v;   // line steps; -1: to the end
        QAbstractSlider::SliderAction action;
    } offsets[] = {
        {"3 right, 7 down", 3, 7, QAbstractSlider::SliderSingleStepAdd},
        {"5 right, 10 down", 5, 10, QAbstractSlider::SliderSingleStepAdd},
        {"a page each", 1, 1, QAbstractSlider::SliderPageStepAdd},
        {"to both ends", -1, -1, QAbstractSlider::SliderToMaximum},
        {"down only, to the end", 0, -1, QAbstractSlider::SliderToMaximum},
        {"right only, to the end", -1, 0, QAbstractSlider::SliderToMaximum},
    };
    for (const auto& o : offsets) {
        SCOPED_TRACE(o.name);
        for (int i = 0; i < (o.h < 0 ? 1 : o.h); ++i)
            across->triggerAction(o.action);
        for (int i = 0; i < (o.v < 0 ? 1 : o.v); ++i)
            down->triggerAction(o.action);
        const QPoint scrolled(preview().hPos * SCROLL_UNIT_X, preview().vPos * SCROLL_UNIT_Y);
        ASSERT_NE(scrolled, QPoint(0, 0));
        ASSERT_EQ(preview().panelRect().topLeft(), panel.topLeft() - scrolled);

        QTest::keyClick(&preview(), Qt::Key_Escape);
        ASSERT_FALSE(preview().isVisible());
        click(IDC_APPLY_AVM);
        ASSERT_TRUE(preview().isVisible());

        EXPECT_EQ(preview().hPos, 0);
        EXPECT_EQ(preview().vPos, 0);
        EXPECT_EQ(across->value(), 0);
        EXPECT_EQ(down->value(), 0);
        EXPECT_EQ(preview().panelRect(), panel);
        EXPECT_EQ(preview().canvas()->geometry(), canvas);
        for (size_t i = 0; i < icons.size(); ++i)
            EXPECT_EQ(preview().iconButton(kPreviewIconButtons[i])->geometry(), icons[i]) << i;
        EXPECT_EQ(preview().neededArea, need);
        EXPECT_EQ(preview().hMax, hMax);
        EXPECT_EQ(preview().vMax, vMax);
        // Scrolled to the end, the far corner of the layout is in the window.
        across->triggerAction(QAbstractSlider::SliderToMaximum);
        down->triggerAction(QAbstractSlider::SliderToMaximum);
        const QRect client = preview().clientRect();
        EXPECT_TRUE(client.contains(preview().iconButton(IDC_PREVIEW_ZOOM_OUT)->geometry()));
        across->triggerAction(QAbstractSlider::SliderToMinimum);
        down->triggerAction(QAbstractSlider::SliderToMinimum);
        EXPECT_EQ(preview().panelRect(), panel);
    }
}

// ---------------------------------------------------------------------------
// The Preview's window alone, on the sample configuration and the rig's
// pictures, with the top view shown.

class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override { kxp::testApplication(); }
    void open(const KxVehicleConfig& config) { dialog_.start(config); }
    CAVMViewDlg& preview() { return *dialog_; }
    void checkPanel();
    PreviewState& state() { return dialog_->state(); }

    kxtest::ScratchFolder folder_;
    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    calibtest::StartedPreview dialog_;
};

// A view picked while the contents are scrolled lands where it lands
// unscrolled, and the area to scroll is the whole layout's. Preview 500 x 400,
// the panel's right edge Pr and top Pt as laid out at the origin, "Front"
// (720 x 480): the centre column is at least Pr + 360 + 60, which beats
// Pr + (500 - Pr) / 2, so the canvas's left edge is Pr + 60 and its top
// Pt + 60: (334, 105) with the panel at 274 and 45.
TEST_F(PreviewWindowTest, AViewPickedWhileScrolledSitsWhereTheLayoutPutsIt)
{
    open(calibtest::sampleConfig());
    preview().resize(500, 400);
    const QRect panel = preview().panelRect();
    const int pr = panel.x() + panel.width(), pt = panel.y();
    const int a = 720, b = 480;
    const int c = pr + a / 2 + 60, L = c - a / 2, T = pt + 60;
    ASSERT_GT(c, pr + (500 - pr) / 2);
    if (preview().baseUnits() == QSize(7, 14)) {
        EXPECT_EQ(QPoint(L, T), QPoint(334, 105));
    }
    const int extent = preview().gripper()->width();

    // The reference: "Front" picked at the origin.
    preview().comboPick(IDC_VIEW_LIST, 1);
    ASSERT_EQ(state().currentViewId, VIEW_FRONT);
    const QRect unscrolledNeed = preview().neededArea;
    const int hMax = preview().hMax, vMax = preview().vMax;
    EXPECT_EQ(unscrolledNeed.width(), std::max(preview().clientRect().width(), L + a + 60) + extent);
    EXPECT_GT(hMax, 5);
    EXPECT_GT(vMax, 10);

    const struct {
        const char* name;
        int h, v;   // scroll units; -1: to the end
    } positions[] = {{"at the origin", 0, 0}, {"5 right, 10 down", 5, 10}, {"at the end", -1, -1},
                     {"down only, to the end", 0, -1}};
    for (const auto& p : positions) {
        SCOPED_TRACE(p.name);
        preview().comboPick(IDC_VIEW_LIST, 0);
        ASSERT_EQ(state().currentKind, 1);
        if (p.h < 0)
            preview().OnHScroll(ScrollRequest::ToEnd, 0);
        else
            preview().OnHScroll(ScrollRequest::ThumbTrack, p.h);
        if (p.v < 0)
            preview().OnVScroll(ScrollRequest::ToEnd, 0);
        else
            preview().OnVScroll(ScrollRequest::ThumbTrack, p.v);
        const int scrolledX = preview().hPos * SCROLL_UNIT_X, scrolledY = preview().vPos * SCROLL_UNIT_Y;
        if (p.h > 0) {
            EXPECT_EQ(scrolledX, 8 * p.h);
        }
        if (p.v > 0) {
            EXPECT_EQ(scrolledY, 4 * p.v);
        }
        EXPECT_EQ(preview().panelRect().topLeft(), panel.topLeft() - QPoint(scrolledX, scrolledY));

        preview().comboPick(IDC_VIEW_LIST, 1);
        ASSERT_EQ(state().currentViewId, VIEW_FRONT);
        // Back at the origin, everything where the layout puts it.
        EXPECT_EQ(preview().hPos, 0);
        EXPECT_EQ(preview().vPos, 0);
        EXPECT_EQ(preview().panelRect(), panel);
        EXPECT_EQ(preview().canvas()->geometry(), QRect(L, T, a, b));
        EXPECT_EQ(preview().iconButton(IDC_PREVIEW_UP)->geometry(), QRect(c - 25, T - 60, 50, 50));
        EXPECT_EQ(preview().iconButton(IDC_PREVIEW_LEFT)->geometry(), QRect(L - 60, T - 25 + b / 2, 50, 50));
        EXPECT_EQ(preview().iconButton(IDC_PREVIEW_ZOOM_OUT)->geometry(), QRect(L + a + 10, T + b + 10, 50, 50));
        EXPECT_FALSE(preview().canvas()->geometry().intersects(panel));
        // The whole layout can still be scrolled to.
        EXPECT_EQ(preview().neededArea, unscrolledNeed);
        EXPECT_EQ(preview().hMax, hMax);
        EXPECT_EQ(preview().vMax, vMax);
        EXPECT_EQ(preview().horizontalBar()->maximum(), hMax);
        EXPECT_EQ(preview().verticalBar()->maximum(), vMax);
    }
}

// A view larger than the engine renders is refused, and everything stays
// with the view shown before: the list's selection goes back to it, the
// engine stays bound to it, the canvas keeps its picture, and "-->" moves
// the view that is listed. From the top view and from "Front", the refused
// view being "Rear" at 1600 x 900.
TEST_F(PreviewWindowTest, ARefusedViewLeavesTheListTheCanvasTheEngineAndTheControlsOnTheViewShown)
{
    KxVehicleConfig config = calibtest::sampleConfig();
    config.singleViews[1].width = 1600;
    config.singleViews[1].height = 900;
    for (int start : {0, 1}) {
        SCOPED_TRACE(start == 0 ? "from the top view" : "from Front");
        hook_.clear();
        open(config);
        ASSERT_EQ(preview().comboItemText(IDC_VIEW_LIST, 2), "Rear");
        if (start == 1)
            preview().comboPick(IDC_VIEW_LIST, 1);
        ASSERT_EQ(preview().comboSel(IDC_VIEW_LIST), start);
        preview().grab();
        const QImage picture = preview().canvas()->background();
        ASSERT_FALSE(picture.isNull());
        const QRect place = preview().canvas()->geometry();
        const std::string width = preview().itemText(IDC_CAR_WIDTH);
        const int kind = state().currentKind, index = state().currentIndex;
        KxMultiviewParam* const top = state().engine->topRecord;
        // A car picture placed on the top view, waiting for "Apply", stays.
        if (start == 0) {
            const std::string car = (folder_ / "car.bmp").string();
            ASSERT_EQ(kxp::replaceFile(car, canvastest::makeBmp(80, 160)), 0);
            ASSERT_EQ(preview().canvas()->LoadPictureFile(car, 0), 1);
        }
        const size_t items = preview().canvas()->items().size();
        KxSingleviewParam* const single = state().engine->singleRecord;

        preview().comboPick(IDC_VIEW_LIST, 2);
        ASSERT_EQ(hook_.messages().size(), 1u);
        EXPECT_EQ(hook_.messages()[0].request.text,
                  "The view is 1600 x 900 pixels (1,440,000); the preview shows views of at most 921,600 pixels.");
        EXPECT_EQ(preview().comboSel(IDC_VIEW_LIST), start);
        EXPECT_EQ(preview().comboCount(IDC_VIEW_LIST), 5);
        EXPECT_EQ(state().listIndex, start);
        EXPECT_EQ(state().currentKind, kind);
        EXPECT_EQ(state().currentIndex, index);
        EXPECT_EQ(state().engine->topRecord, top);
        EXPECT_EQ(state().engine->singleRecord, single);
        preview().grab();
        EXPECT_TRUE(preview().canvas()->background() == picture);
        EXPECT_EQ(preview().canvas()->geometry(), place);
        EXPECT_EQ(preview().itemText(IDC_CAR_WIDTH), width);
        EXPECT_EQ(preview().canvas()->items().size(), items);

        // "-->" tunes the listed view, and the refused one not at all.
        const ViewListEntry listed = state().listEntries.at(size_t(preview().comboSel(IDC_VIEW_LIST)));
        const float rigX = state().engine->adjust.offsetX;
        const float frontX = state().config.singleViews[0].offsetX;
        const KxSingleviewParam rear = state().config.singleViews[1];
        QTest::mouseClick(preview().iconButton(IDC_PREVIEW_RIGHT), Qt::LeftButton);
        if (listed.kind == 1) {
            EXPECT_EQ(state().engine->adjust.offsetX, rigX + state().config.topViews[0].scale);
            EXPECT_EQ(state().config.singleViews[0].offsetX, frontX);
        } else {
            EXPECT_EQ(listed.index, 0);
            EXPECT_EQ(state().config.singleViews[0].offsetX, frontX + 1.0f);
            EXPECT_EQ(state().engine->adjust.offsetX, rigX);
        }
        EXPECT_EQ(std::memcmp(&rear, &state().config.singleViews[1], sizeof rear), 0);
        EXPECT_EQ(hook_.messages().size(), 1u);
    }
}

// The owner each message box was shown over.
class OwnerRecordingHook : public kxp::ScriptedModalHook {
public:
    kxp::Answer messageBox(const kxp::MessageBoxRequest& request, QWidget* owner) override
    {
        owners.push_back(owner);
        return kxp::ScriptedModalHook::messageBox(request, owner);
    }
    std::vector<QWidget*> owners;
};

// The state outlives its window: the Preview's messages are shown over the
// window while it is there and over no window once it has gone, never over
// a deleted one. An owner set after the window was made keeps the messages.
TEST(PreviewMessageOwner, TheWindowStopsOwningTheMessagesWhenItGoes)
{
    kxp::testApplication();
    OwnerRecordingHook hook;
    kxp::ScopedModalHook scope(hook);
    PreviewState state;
    // The mask type "Line" on a model without it: a message, nothing else.
    state.config.modelNumber = 610;
    state.controls.maskTypeIndex = 2;
    QWidget other;
    for (const bool takenOver : {false, true}) {
        SCOPED_TRACE(takenOver ? "owner taken over" : "the window's own");
        hook.owners.clear();
        auto dialog = std::make_unique<CAVMViewDlg>(state);
        EXPECT_EQ(state.messageOwner, dialog.get());
        if (takenOver)
            state.messageOwner = &other;
        QWidget* const owner = state.messageOwner;
        EXPECT_FALSE(ApplySurroundViewProperties(state));
        dialog.reset();
        EXPECT_FALSE(ApplySurroundViewProperties(state));
        EXPECT_EQ(state.messageOwner, takenOver ? &other : nullptr);
        EXPECT_EQ(hook.owners, (std::vector<QWidget*>{owner, takenOver ? &other : nullptr}));
    }
}

// The whole window, frame included, is 1280 x 900 or what the available
// area holds of it, centred on that area. Frame 1, 20, 1, 5 as a window
// manager draws it.
TEST(PreviewPlacement, TheWholeWindowFitsTheAvailableAreaAndIsCentredOnIt)
{
    const int framed[4] = {1, 20, 1, 5};
    const int bare[4] = {0, 0, 0, 0};
    const struct {
        const char* name;
        int area[4];
        const int* frame;
        int left, top, width, height;
    } rows[] = {
        // (1920 / 2 - 640, 1080 / 2 - 450), the inside 2 x 1 and 20 + 5 less.
        {"1920 x 1080", {0, 0, 1920, 1080}, framed, 320, 90, 1278, 875},
        // As tall as the area: (1366 - 1280) / 2 = 43 across, 0 down.
        {"1366 x 768", {0, 0, 1366, 768}, framed, 43, 0, 1278, 743},
        {"1366 x 768 without a frame", {0, 0, 1366, 768}, bare, 43, 0, 1280, 768},
        // A panel of 32 pixels along the top: (1048 - 900) / 2 = 74 below it.
        {"1920 x 1080 less a top panel", {0, 32, 1920, 1048}, framed, 320, 106, 1278, 875},
        // A second screen to the right of the first.
        {"second screen 1366 x 768", {1920, 0, 1366, 768}, framed, 1963, 0, 1278, 743},
        {"1024 x 600", {0, 0, 1024, 600}, framed, 0, 0, 1022, 575},
    };
    for (const auto& r : rows) {
        const PreviewWindowPlace p = PlacePreviewWindow(r.area[0], r.area[1], r.area[2], r.area[3], r.frame);
        EXPECT_EQ(p.frameLeft, r.left) << r.name;
        EXPECT_EQ(p.frameTop, r.top) << r.name;
        EXPECT_EQ(p.clientWidth, r.width) << r.name;
        EXPECT_EQ(p.clientHeight, r.height) << r.name;
    }
}

// The Preview on the screen the test runs on (also run on offscreen screens
// of 1366 x 768 and 1920 x 1080): within the available area, centred, and
// every view of the sample reachable through the scroll bars.
TEST_F(PreviewWindowTest, OpensWithinTheScreensAvailableArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        int screenWidth, screenHeight;
        QRect window;
    } table[] = {{1366, 768, {43, 0, 1280, 768}}, {1920, 1080, {320, 90, 1280, 900}}, {800, 800, {0, 0, 800, 800}}};
    const QRect* expected = nullptr;
    for (const auto& row : table)
        if (area.size() == QSize(row.screenWidth, row.screenHeight))
            expected = &row.window;
    ASSERT_NE(expected, nullptr) << area.width() << " x " << area.height();
    open(calibtest::sampleConfig());
    EXPECT_EQ(preview().frameGeometry(), *expected);
    EXPECT_TRUE(area.contains(preview().frameGeometry()));
    // As opened on the top view, and then each view picked: a bar only
    // where the needed area asks for it.
    for (int item = -1; item < preview().comboCount(IDC_VIEW_LIST); ++item) {
        if (item >= 0)
            preview().comboPick(IDC_VIEW_LIST, item);
        const QRect client = preview().clientRect();
        const QRect need = preview().neededArea;
        EXPECT_EQ(preview().horizontalBar()->isVisible(), need.width() - client.width() >= SCROLL_UNIT_X) << item;
        EXPECT_EQ(preview().verticalBar()->isVisible(), need.height() - client.height() >= SCROLL_UNIT_Y) << item;
        EXPECT_GE(need.right(), preview().canvas()->geometry().right()) << item;
        EXPECT_GE(need.bottom(), preview().iconButton(IDC_PREVIEW_DOWN)->geometry().bottom()) << item;
    }
}

// In a window lower than the panel the panel's foot is scrolled to as well.
TEST_F(PreviewWindowTest, APanelTallerThanTheWindowIsScrolledTo)
{
    open(calibtest::sampleConfig());
    preview().resize(700, 500);
    preview().comboPick(IDC_VIEW_LIST, 1);
    QGroupBox* lut = nullptr;
    for (QGroupBox* group : preview().findChildren<QGroupBox*>())
        if (group->title() == "LUT Version")
            lut = group;
    ASSERT_NE(lut, nullptr);
    ASSERT_GT(lut->geometry().bottom(), preview().clientRect().bottom());
    preview().OnVScroll(ScrollRequest::ToEnd, 0);
    EXPECT_LE(lut->geometry().bottom(), preview().clientRect().bottom());
}

// The left panel in the dialog's own font: every button's and check box's
// caption fits where the style draws it, every label's text fits its label,
// and no control of the panel is covered by the canvas or one of the eight
// buttons, whichever view is shown and wherever it was picked from.
void PreviewWindowTest::checkPanel()
{
    QWidget* client = preview().canvas()->parentWidget();
    std::vector<QWidget*> panel;
    for (QWidget* w : client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        bool around = w == preview().canvas() || w == preview().gripper();
        for (int id : kPreviewIconButtons)
            around = around || w == preview().iconButton(id);
        if (!around)
            panel.push_back(w);
    }
    ASSERT_GE(panel.size(), 40u);

    for (QWidget* w : panel) {
        const QFontMetrics metrics(w->font());
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect text = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            EXPECT_LE(metrics.horizontalAdvance(button->text()), text.width()) << button->text().toStdString();
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = check->text();
            const QRect text = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
            EXPECT_LE(metrics.horizontalAdvance(check->text()), text.width()) << check->text().toStdString();
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width())
                << label->text().toStdString();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            EXPECT_LT(metrics.horizontalAdvance(group->title()), group->width()) << group->title().toStdString();
        }
    }

    // The panel's colour runs past its controls' right edge.
    const QRect dimensions = preview().panelRect();
    const int panelRight = dimensions.x() + dimensions.width();
    for (QWidget* w : panel)
        EXPECT_LE(w->geometry().right(), panelRight - 1) << w->metaObject()->className();

    const auto covered = [&](const char* when) {
        std::vector<QRect> around = {preview().canvas()->geometry()};
        for (int id : kPreviewIconButtons)
            around.push_back(preview().iconButton(id)->geometry());
        for (QWidget* w : panel)
            for (const QRect& r : around)
                EXPECT_FALSE(w->geometry().intersects(r)) << when << ": " << w->metaObject()->className();
        const QRect now = preview().panelRect();
        const QImage shown = preview().grab().toImage();
        for (int y = std::max(now.y(), 0); y < now.y() + 100; ++y)
            EXPECT_EQ(shown.pixelColor(now.x() + now.width() + 1, y), QColor(0xF0, 0xF0, 0xF0)) << when << " " << y;
    };
    covered("opened");
    for (int item = 0; item < preview().comboCount(IDC_VIEW_LIST); ++item) {
        preview().OnHScroll(ScrollRequest::ToEnd, 0);
        preview().OnVScroll(ScrollRequest::ToEnd, 0);
        preview().comboPick(IDC_VIEW_LIST, item);
        covered(preview().comboItemText(IDC_VIEW_LIST, item).c_str());
    }
}

TEST_F(PreviewWindowTest, NoPanelControlIsCoveredAndEveryCaptionFits)
{
    open(calibtest::sampleConfig());
    checkPanel();
}

// The same in fonts whose captions run wider for their average character
// than the panel's dialog units allow: the panel is widened.
TEST_F(PreviewWindowTest, NoPanelControlIsCoveredAndEveryCaptionFitsInOtherFonts)
{
    const QFont before = QApplication::font();
    for (const char* family : {"DejaVu Sans Mono", "URW Gothic", "DejaVu Serif"}) {
        SCOPED_TRACE(family);
        QFont font(QString::fromUtf8(family), 11);
        font.setBold(true);
        QApplication::setFont(font);
        open(calibtest::sampleConfig());
        std::printf("%s: panel %d wide, base units %d x %d\n", QFontInfo(preview().font()).family().toUtf8().data(),
                    preview().panelRect().width(), preview().baseUnits().width(), preview().baseUnits().height());
        checkPanel();
    }
    QApplication::setFont(before);
}

}  // namespace
}  // namespace calibtool
