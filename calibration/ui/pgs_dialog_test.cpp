/*
 * Drives the parking guide dialog through its own controls and checks three results together: the
 * record edited in place, the guide points recomputed into its buffers, and what the operator
 * sees. A scripted hook stands in for the modal loop, so message boxes are collected instead of
 * shown and a dialog run is answered by a lambda. Some tests go through RunParkingGuideDialog to
 * cover starting, ending and the returned code; others build the dialog directly and keep it open
 * between steps. In both ways the dialog works on pointers into the test's sample, so changes on
 * either side are seen at once.
 */
#include "pgs_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "colour_button.h"
#include "pgs_sample_test_util.h"
#include "round_slider.h"
#include "scripted_modal.h"
#include "test_application.h"

namespace {

using pgstest::PgsSample;

// The folder is a compile-time definition that must be a string literal, since it is joined to the
// slash by literal concatenation.
QString screenshotPath(const char* name)
{
    return QStringLiteral(CALIBRATION_SCREENSHOT_DIR "/") + QString::fromUtf8(name);
}

// Puts a pixel into the byte order of the record's line colours, red lowest and blue highest. Pure
// red gives 0x0000FF and pure blue 0xFF0000; green is 0x00FF00 either way. Alpha is dropped, so
// the result compares directly with a stored colour.
uint32_t bgrOf(QRgb c)
{
    return uint32_t(qRed(c)) | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c)) << 16;
}

// Each test gets a new fixture, and with it an unchanged sample record and an empty list of
// messages. The members' order matters: the scope refers to the hook, so the hook is declared
// first and destroyed after it.
class PgsDialogTest : public ::testing::Test {
protected:
    // Widgets need a QApplication, so it must exist before a test builds its dialog.
    void SetUp() override { kxp::testApplication(); }

    // Builds the dialog outside any modal run, leaving the test free to act between checks.
    // InitDialog has to be called by hand here, before the controls are used. The dialog points
    // into `s`, so it must be gone before the fixture is; a local unique_ptr in the test body
    // ensures that.
    std::unique_ptr<CPGSDlg> makeDialog()
    {
        auto dialog = std::make_unique<CPGSDlg>(&s.pgs, &s.rear, s.rearPixels->data(), s.width, s.height, s.stride);
        EXPECT_TRUE(dialog->InitDialog());
        return dialog;
    }
    // Enter in a control, as the keyboard gives it.
    static void enterIn(CPGSDlg& dialog, int id)
    {
        dialog.item(id)->setFocus();
        QTest::keyClick(dialog.item(id), Qt::Key_Return);
    }
    // Selecting everything first makes the typed text replace the old value. Keys arrive one by
    // one and no Enter follows, so a field that acts on each edit sees "2100" as 2, 21, 210 and
    // 2100.
    static void typeInto(CPGSDlg& dialog, int id, const char* text)
    {
        auto* edit = dialog.itemAs<QLineEdit>(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    kxp::ScriptedModalHook hook;
    kxp::ScopedModalHook scope{hook};
    PgsSample s;
};

TEST_F(PgsDialogTest, WithoutRecordsItEndsCancelledAfterItsMessage)
{
    struct Case {
        bool record, camera;
    };
    // Either record missing is enough to stop the start. The hook is cleared for each case so that
    // the count of one message belongs to that case alone.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        hook.clear();
        EXPECT_EQ(RunParkingGuideDialog(c.record ? &s.pgs : nullptr, c.camera ? &s.rear : nullptr,
                                        s.rearPixels->data(), s.width, s.height, s.stride),
                  QDialog::Rejected);
        ASSERT_EQ(hook.messages().size(), 1u);
        const kxp::MessageBoxRequest& m = hook.messages()[0].request;
        EXPECT_EQ(m.text, "Confirm the camera parameters !!");
        EXPECT_EQ(m.caption, "parking guide error");
        EXPECT_EQ(m.icon, kxp::MsgIcon::Error);
        EXPECT_TRUE(m.topmost);
        EXPECT_TRUE(hook.dialogs().empty()) << "the dialog never runs";
    }
}

TEST_F(PgsDialogTest, StartsWithTheRecordsValuesTheSliderAndTheColourButton)
{
    // A count above the limit of 100: the field shows 150 as stored, while the record holds 100
    // once the dialog has run.
    s.pgs.pointsPerStep = 150;
    // The lambda runs in place of the modal loop and its return value becomes the dialog's result.
    // The cast holds because the one dialog run here is a CPGSDlg.
    hook.answerDialog([](QDialog& d) {
        auto& dialog = static_cast<CPGSDlg&>(d);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Parking Line Assistance");
        const std::pair<int, const char*> shown[] = {
            {IDC_PGS_TREAD, "1600"},          {IDC_PGS_WHEEL_BASE, "2800"},  {IDC_PGS_OVERALL_WIDTH, "1900"},
            {IDC_PGS_OVERALL_LENGTH, "4800"}, {IDC_PGS_REAR_OVERHANG, "900"}, {IDC_PGS_OVERALL_HEIGHT, "1500"},
            {IDC_PGS_MAX_POINTS, "150"}};
        for (const auto& [id, text] : shown)
            EXPECT_EQ(dialog.itemText(id), text) << id;
        EXPECT_TRUE(dialog.itemAs<QLineEdit>(IDC_PGS_OVERALL_WIDTH)->isReadOnly());
        EXPECT_TRUE(dialog.itemAs<QLineEdit>(IDC_PGS_OVERALL_LENGTH)->isReadOnly());
        // Hidden fields are still filled, as the table of shown texts checks for this one and Max
        // Points.
        EXPECT_TRUE(dialog.item(IDC_PGS_OVERALL_HEIGHT)->isHidden());
        EXPECT_TRUE(dialog.item(IDC_PGS_MAX_POINTS)->isHidden());
        EXPECT_TRUE(dialog.itemAs<QRadioButton>(IDC_PGS_WORLD_MODE)->isChecked());
        EXPECT_EQ(dialog.comboCount(IDC_PGS_LINE_LIST), 3);
        EXPECT_EQ(dialog.comboItemText(IDC_PGS_LINE_LIST, 2), "Line 3(far)");

        const kxp::CRoundSliderCtrl* slider = dialog.steerSlider();
        EXPECT_EQ(slider->rangeMin(), -40);
        EXPECT_EQ(slider->rangeMax(), 40);
        EXPECT_EQ(slider->pos(), 0);
        EXPECT_EQ(slider->zero(), 180);
        EXPECT_TRUE(slider->inverted());
        EXPECT_EQ(slider->textHeight(), 20);
        const kxp::CColorButton* button = dialog.lineColorButton();
        EXPECT_EQ(button->colour(), kxp::applicationWorkspaceColour());
        // Colours have red in the low byte, so this is red, not blue.
        EXPECT_EQ(button->defaultColour(), 0x0000FFu);
        EXPECT_EQ(button->defaultText(), "Default color");
        EXPECT_EQ(button->customText(), "More colors...");
        EXPECT_TRUE(button->trackSelection());
        EXPECT_EQ(button->text().toStdString(), "Color");

        // The child takes the frame's place, 10 pixels narrower, with a
        // view 10 pixels taller than the frame.
        const QRect frame = dialog.item(IDC_PGS_PREVIEW_FRAME)->geometry();
        EXPECT_EQ(dialog.showChild()->geometry(), QRect(frame.x(), frame.y(), frame.width() - 10, frame.height()));
        EXPECT_EQ(dialog.showChild()->viewArea(), QSize(frame.width(), frame.height() + 10));
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(RunParkingGuideDialog(&s.pgs, &s.rear, s.rearPixels->data(), s.width, s.height, s.stride),
              QDialog::Rejected);
    EXPECT_EQ(hook.unscripted(), 0);
    EXPECT_EQ(s.pgs.pointsPerStep, 100) << "Max Points above 100 gives 100";
    EXPECT_EQ(s.pgs.rearOverhang, 900);
    // Step 40 is the middle of the 81 steps, steering straight. Its first point lies at the rear
    // overhang of 900 plus 2400, half the length of 4800. It is there although the dialog was
    // cancelled, because starting it already recomputes.
    EXPECT_FLOAT_EQ(s.worldAt(40, 0)[1], -3300.0f);
}

TEST_F(PgsDialogTest, ValuesTypedWithoutEnterAreKeptOnOk)
{
    hook.answerDialog([](QDialog& d) {
        auto& dialog = static_cast<CPGSDlg&>(d);
        dialog.show();
        typeInto(dialog, IDC_PGS_TREAD, "1800");
        typeInto(dialog, IDC_PGS_REAR_OVERHANG, "700");
        // Command 1 is OK and 2 is Cancel. OK reads the fields itself, which is how the two values
        // typed above reach the record without Enter.
        dialog.triggerCommand(1);
        return dialog.result();
    });
    EXPECT_EQ(RunParkingGuideDialog(&s.pgs, &s.rear, s.rearPixels->data(), s.width, s.height, s.stride),
              QDialog::Accepted);
    EXPECT_EQ(s.pgs.tread, 1800);
    EXPECT_EQ(s.pgs.rearOverhang, 700);
    // Half the tread of 1800; the next check is 2400 plus the new overhang of 700.
    EXPECT_FLOAT_EQ(s.worldAt(40, 0)[0], 900.0f) << "the points follow the values";
    EXPECT_FLOAT_EQ(s.worldAt(40, 0)[1], -3100.0f);
}

TEST_F(PgsDialogTest, EnterRecomputesInVehicleFieldsOnlyAndCancelKeepsIt)
{
    auto dialog = makeDialog();
    dialog->show();
    typeInto(*dialog, IDC_PGS_TREAD, "2000");
    EXPECT_EQ(s.pgs.tread, 1600) << "not before Enter";
    enterIn(*dialog, IDC_PGS_TREAD);
    EXPECT_EQ(s.pgs.tread, 2000);
    EXPECT_FLOAT_EQ(s.worldAt(40, 0)[0], 1000.0f);

    // Enter elsewhere: nothing happens, and the dialog stays.
    typeInto(*dialog, IDC_PGS_WHEEL_BASE, "2600");
    // The list, both closing buttons, the slider and the child window. None of them may take over
    // the 2600 waiting in the wheel base field or close the dialog.
    for (int id : {int(IDC_PGS_LINE_LIST), 1, 2, int(IDC_PGS_STEER_SLIDER), int(IDD_PGS_SHOW)})
        enterIn(*dialog, id);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(s.pgs.wheelBase, 2800);
    // Cancel does not read the fields, so the typed 2600 is dropped while the tread taken by the
    // earlier Enter stays.
    dialog->triggerCommand(2);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(s.pgs.tread, 2000) << "Cancel keeps what a recomputation wrote";
    EXPECT_EQ(s.pgs.wheelBase, 2800);
    EXPECT_EQ(hook.unscripted(), 0);
}

TEST_F(PgsDialogTest, AFieldThatIsNotANumberIsReportedAndTheRestGoesOn)
{
    auto dialog = makeDialog();
    dialog->show();
    typeInto(*dialog, IDC_PGS_TREAD, "wide");
    typeInto(*dialog, IDC_PGS_REAR_OVERHANG, "300");
    // Enter in one field reads them all: the tread is reported and keeps the record's 1600, while
    // the overhang of 300 is still taken.
    enterIn(*dialog, IDC_PGS_REAR_OVERHANG);
    ASSERT_EQ(hook.messages().size(), 1u);
    EXPECT_EQ(hook.messages()[0].request.text, "Please enter a number.");
    EXPECT_EQ(hook.messages()[0].request.caption, "parking guide error");
    EXPECT_EQ(s.pgs.tread, 1600);
    EXPECT_EQ(s.pgs.rearOverhang, 300);
    // OK refuses to close until the field is a number.
    dialog->triggerCommand(1);
    EXPECT_TRUE(dialog->isVisible());
    // The second message shows that the text "wide" is still in the field after the first one; a
    // refused text is not replaced by the record's value.
    EXPECT_EQ(hook.messages().size(), 2u);
}

// The limits are what a float can hold within a 32-bit integer: 2147483520 is 2147483648 less 128,
// the largest float below 2^31, while -2147483648 is itself a float.
const char* const kWheelBaseRule =
    "Wheel base must be from 1 to 2147483520 mm or from -2147483648 to -1 mm: at 0 mm the turning guide lines "
    "have no arc.";

// An entry that leaves a steering step without guide points is refused with
// its message (the tool's parking-guide caption and icon, on top), the field
// shows the previous value again, and neither the record nor its points
// change: Enter and OK alike, and OK does not close. Before, the record took
// the wheel base of 0 and kept the previous points for every step.
TEST_F(PgsDialogTest, AnEntryWithoutATurnIsRefusedAndThePreviousValueKept)
{
    // 0.5 and -0 get the message of 0, as neither leaves a whole millimetre. 3e9 is beyond the
    // upper limit, so its message gives the range without the reason about 0. In the last row 354
    // / tan(18 degrees) is about 1089.5, which is half of 2179, so one guide line would turn
    // around its own wheel.
    const struct {
        const char* what;
        const char* treadBefore;      // entered first, with Enter (nullptr: the sample's)
        const char* wheelBaseBefore;
        int field;
        const char* typed;
        const char* shownAfter;
        const char* message;
    } rows[] = {
        {"wheel base 0", nullptr, nullptr, IDC_PGS_WHEEL_BASE, "0", "2800", kWheelBaseRule},
        {"wheel base 0.5", nullptr, nullptr, IDC_PGS_WHEEL_BASE, "0.5", "2800", kWheelBaseRule},
        {"wheel base -0", nullptr, nullptr, IDC_PGS_WHEEL_BASE, "-0", "2800", kWheelBaseRule},
        {"wheel base 3e9", nullptr, nullptr, IDC_PGS_WHEEL_BASE, "3e9", "2800",
         "Wheel base must be from 1 to 2147483520 mm or from -2147483648 to -1 mm."},
        {"tread at twice the radius", "2000", "354", IDC_PGS_TREAD, "2179", "2000",
         "Tread must not be twice a turning radius: with a tread of 2179 mm and a wheel base of 354 mm, the "
         "turning radius at a steering angle of -18 degrees is half the tread and a guide line has no arc."},
    };
    for (const auto& row : rows) {
        // Each way of entering gets its own sample and dialog, so one refusal cannot influence the
        // next row.
        for (bool ok : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.what << (ok ? ", OK" : ", Enter"));
            PgsSample sample;
            CPGSDlg dialog(&sample.pgs, &sample.rear, sample.rearPixels->data(), sample.width, sample.height,
                           sample.stride);
            ASSERT_TRUE(dialog.InitDialog());
            dialog.show();
            if (row.treadBefore) {
                typeInto(dialog, IDC_PGS_TREAD, row.treadBefore);
                typeInto(dialog, IDC_PGS_WHEEL_BASE, row.wheelBaseBefore);
                // One Enter takes both values, since it reads all the fields. The pair 2000 and
                // 354 must be accepted, as it is the state the refusal has to return to.
                enterIn(dialog, IDC_PGS_WHEEL_BASE);
            }
            hook.clear();
            // The record and its two point buffers are copied separately, because each has to be
            // unchanged after the refusal.
            const KxPgsParam before = sample.pgs;
            const std::vector<float> world = sample.world, image = sample.image;
            typeInto(dialog, row.field, row.typed);
            if (ok)
                dialog.triggerCommand(1);
            else
                enterIn(dialog, row.field);
            ASSERT_EQ(hook.messages().size(), 1u);
            const kxp::MessageBoxRequest& m = hook.messages()[0].request;
            EXPECT_EQ(m.text, row.message);
            EXPECT_EQ(m.caption, "parking guide error");
            EXPECT_EQ(m.icon, kxp::MsgIcon::Error);
            EXPECT_TRUE(m.topmost);
            EXPECT_EQ(dialog.itemText(row.field), row.shownAfter);
            EXPECT_EQ(std::memcmp(&before, &sample.pgs, sizeof before), 0) << "the record is as it was";
            EXPECT_EQ(sample.world, world);
            EXPECT_EQ(sample.image, image);
            EXPECT_TRUE(dialog.isVisible()) << "OK does not close over a refused entry";
            // The lines drawn are the record's: the preview shows them.
            EXPECT_GT(dialog.model().GuideStrokes(0, 20).size(), 90u);
        }
    }
}

// A record whose own wheel base gives no turn (a configuration's 0): told
// when the dialog starts, no lines drawn, OK refused until a wheel base
// that turns is entered; the caller learns which points are current.
TEST_F(PgsDialogTest, ARecordWithoutATurnIsToldAndItsPointsAreNotCurrent)
{
    // Set before the dialog exists, so the refusal comes from the recomputation at the start and
    // there is no earlier good value to go back to.
    s.pgs.wheelBase = 0;
    const std::vector<float> world = s.world;
    hook.answerDialog([this, &world](QDialog& d) {
        auto& dialog = static_cast<CPGSDlg&>(d);
        dialog.show();
        // The message is already there when the modal run begins; OK then adds the second one.
        EXPECT_EQ(hook.messages().size(), 1u);
        EXPECT_EQ(dialog.model().GuideStrokes(0, 0).size(), 4u) << "the car only";
        dialog.triggerCommand(1);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(hook.messages().size(), 2u);
        // A distance typed is news to nobody: no message at each key.
        dialog.comboPick(IDC_PGS_LINE_LIST, 1);
        typeInto(dialog, IDC_PGS_DISTANCE, "2100");
        EXPECT_EQ(hook.messages().size(), 2u);
        // The line table takes the distance although the recomputation is refused; just the points
        // stay behind, as the next check shows.
        EXPECT_EQ(s.pgs.lines[1].distance, 2100);
        EXPECT_EQ(s.world, world);
        // The camera is not at fault: its mode comes without a word.
        dialog.ChooseMode(IDC_PGS_REAR_IMAGE_MODE);
        EXPECT_EQ(hook.messages().size(), 2u);
        dialog.triggerCommand(2);
        return dialog.result();
    });
    // Both start as true, so the false values checked below must have been written by the call.
    PgsPointsCurrent current{true, true};
    EXPECT_EQ(RunParkingGuideDialog(&s.pgs, &s.rear, s.rearPixels->data(), s.width, s.height, s.stride, nullptr,
                                    &current),
              QDialog::Rejected);
    for (const auto& message : hook.messages()) {
        EXPECT_EQ(message.request.text, kWheelBaseRule);
        EXPECT_EQ(message.request.caption, "parking guide error");
    }
    EXPECT_FALSE(current.world);
    EXPECT_FALSE(current.image);
    EXPECT_EQ(s.pgs.wheelBase, 0);

    // Once a wheel base that turns is entered, the points are made.
    hook.clear();
    // This run starts on the record as the cancelled one left it, with wheel base 0 and the
    // distance of 2100. Hence one message at the start and none at OK.
    hook.answerDialog([](QDialog& d) {
        auto& dialog = static_cast<CPGSDlg&>(d);
        dialog.show();
        typeInto(dialog, IDC_PGS_WHEEL_BASE, "2800");
        dialog.triggerCommand(1);
        return dialog.result();
    });
    EXPECT_EQ(RunParkingGuideDialog(&s.pgs, &s.rear, s.rearPixels->data(), s.width, s.height, s.stride, nullptr,
                                    &current),
              QDialog::Accepted);
    EXPECT_EQ(hook.messages().size(), 1u) << "told when it started";
    EXPECT_TRUE(current.world);
    EXPECT_TRUE(current.image);
    EXPECT_EQ(s.pgs.wheelBase, 2800);
    // 2400 for half the length, 900 of overhang and the line's 2100 give 5400 behind the car's
    // middle.
    EXPECT_FLOAT_EQ(s.worldAt(40, 50)[1], -(2400.0f + 900.0f + 2100.0f)) << "with the distance typed before";
}

// A rear camera record that does not place the guide points in its picture
// (a lens value that is no number): the ground lines are drawn, and the
// rear-image mode warns as for a camera without points and draws none.
TEST_F(PgsDialogTest, PointsTheRearCameraCannotPlaceAreToldInItsMode)
{
    // One value that is no number is enough to spoil the projection, while the ground points do
    // not depend on the lens and stay current.
    s.rear.k[1] = std::numeric_limits<float>::quiet_NaN();
    auto dialog = makeDialog();
    dialog->show();
    EXPECT_TRUE(hook.messages().empty());
    EXPECT_GT(dialog->model().GuideStrokes(0, 0).size(), 90u);
    dialog->ChooseMode(IDC_PGS_REAR_IMAGE_MODE);
    ASSERT_EQ(hook.messages().size(), 1u);
    EXPECT_EQ(hook.messages()[0].request.text, "Confirm the rear camera parameters and control points !!");
    // Mode 1 is the rear image. Its list is quite empty, without even the 4 strokes of the car
    // that the ground view has.
    EXPECT_TRUE(dialog->model().GuideStrokes(1, 0).empty());
}

TEST_F(PgsDialogTest, LinePropertiesFollowTheListAndTheirEdits)
{
    auto dialog = makeDialog();
    dialog->show();
    dialog->comboPick(IDC_PGS_LINE_LIST, 2);
    EXPECT_EQ(dialog->itemText(IDC_PGS_LINE_WIDTH), "4");
    EXPECT_EQ(dialog->itemText(IDC_PGS_DISTANCE), "3000");
    EXPECT_EQ(dialog->lineColorButton()->colour(), 0x00FF00u);
    EXPECT_EQ(dialog->lineColorButton()->defaultColour(), 0x00FF00u);

    const std::vector<float> before = s.world;
    typeInto(*dialog, IDC_PGS_LINE_WIDTH, "7");
    EXPECT_EQ(s.pgs.lines[2].width, 7) << "at once, without Enter";
    // A width affects drawing alone, so the points must stay the same, unlike after the distance
    // edit that follows.
    EXPECT_EQ(s.world, before);
    typeInto(*dialog, IDC_PGS_DISTANCE, "3500");
    EXPECT_EQ(s.pgs.lines[2].distance, 3500);
    // 2400 + 900 + 3500 = 6800; point 81 belongs to the third line.
    EXPECT_FLOAT_EQ(s.worldAt(40, 81)[1], -6800.0f) << "a distance recomputes every step";

    // The final colour choice, through the button's popup.
    dialog->lineColorButton()->openPopup();
    dialog->lineColorButton()->popup()->choose(5);
    EXPECT_EQ(s.pgs.lines[2].colour, kxp::standardColour(5));
    EXPECT_EQ(dialog->lineColorButton()->lastResult(), 1);
    const QImage& picture = dialog->model().picture;
    const float k = dialog->model().grid.pixelsPerMm;
    // Converts a ground point to its pixel: 800 is half the tread of 1600, and -6500 is 300 mm
    // short of the line's far end at -6800, so the probe hits the side of the third line. Ground y
    // is negative behind the car, and subtracting it moves down the picture.
    const int x = int(800.0f * k) + 640;
    const int y = 10 - int(-6500.0f * k);
    EXPECT_EQ(bgrOf(picture.pixel(x, y)), kxp::standardColour(5)) << "the picture shows the new colour";

    // Without a line a colour choice changes nothing and answers 0.
    dialog->comboSetSel(IDC_PGS_LINE_LIST, -1);
    // The list and the model are both set to no line, so that neither still names the third one
    // when the colour is chosen.
    dialog->model().lineIndex = -1;
    dialog->lineColorButton()->openPopup();
    dialog->lineColorButton()->popup()->choose(6);
    EXPECT_EQ(dialog->lineColorButton()->lastResult(), 0);
    EXPECT_EQ(s.pgs.lines[2].colour, kxp::standardColour(5));
}

TEST_F(PgsDialogTest, SliderAndModesRedrawThePreview)
{
    auto dialog = makeDialog();
    dialog->show();
    CShowDlg* show = dialog->showChild();
    // A deep copy, independent of the redraws that follow, to compare the turned view with.
    const QImage straight = dialog->model().picture.copy();
    // A drag of the knob to 9 o'clock: inverted from the bottom, a quarter
    // turn on from the top.
    kxp::CRoundSliderCtrl* slider = dialog->steerSlider();
    const QPoint centre = slider->rect().center();
    const QPoint left(centre.x() - slider->width() / 3, centre.y());
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, left);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, left);
    // The range of -40 to 40 spans the full turn, so a quarter turn is 80 / 4 = 20 positions.
    EXPECT_EQ(dialog->model().sliderPos, 20);
    EXPECT_NE(dialog->model().picture, straight);
    EXPECT_TRUE(dialog->grab().save(screenshotPath("pgs_dialog_world.png")));

    // The rig's rear camera has its focal length and points: no warning.
    dialog->itemAs<QRadioButton>(IDC_PGS_REAR_IMAGE_MODE)->click();
    EXPECT_EQ(dialog->model().displayMode, 1);
    EXPECT_TRUE(hook.messages().empty());
    // The child shows the picture from its scroll position.
    ASSERT_FALSE(show->horizontalBar()->isHidden());
    show->horizontalBar()->setValue(100);
    show->verticalBar()->setValue(50);
    const QImage rendered = show->Rendered();
    EXPECT_EQ(rendered.pixel(0, 0), dialog->model().picture.pixel(100, 50));
    EXPECT_TRUE(dialog->grab().save(screenshotPath("pgs_dialog_rear.png")));
    show->horizontalBar()->setValue(0);
    show->verticalBar()->setValue(0);
    EXPECT_TRUE(dialog->grab().save(screenshotPath("pgs_dialog_rear_origin.png")));

    // Enter and Escape in the child are swallowed.
    show->setFocus();
    QTest::keyClick(show, Qt::Key_Escape);
    QTest::keyClick(show, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());

    // A rear camera without points warns and changes the mode all the same.
    dialog->ChooseMode(IDC_PGS_WORLD_MODE);
    EXPECT_EQ(dialog->model().displayMode, 0);
    // The dialog reads the camera record when the mode is chosen, so a change made while it is
    // open counts. Going back to the ground mode first makes the next choice a real change of
    // mode.
    s.rear.pointCount = 0;
    dialog->ChooseMode(IDC_PGS_REAR_IMAGE_MODE);
    ASSERT_EQ(hook.messages().size(), 1u);
    EXPECT_EQ(hook.messages()[0].request.text, "Confirm the rear camera parameters and control points !!");
    EXPECT_EQ(hook.messages()[0].request.caption, "parking guide error");
    EXPECT_EQ(hook.messages()[0].request.icon, kxp::MsgIcon::Error);
    EXPECT_TRUE(hook.messages()[0].request.topmost);
    EXPECT_EQ(dialog->model().displayMode, 1);
}

TEST_F(PgsDialogTest, WithoutARearPictureTheRearModeShowsTheGrid)
{
    // With no picture there is no size to take from it, so the grid has to get its size from the
    // camera record.
    CPGSDlg dialog(&s.pgs, &s.rear, nullptr, 0, 0, 0);
    ASSERT_TRUE(dialog.InitDialog());
    dialog.ChooseMode(IDC_PGS_REAR_IMAGE_MODE);
    const QImage& p = dialog.model().picture;
    EXPECT_EQ(p.size(), QSize(1280, 720)) << "the camera's image size";
    // Grid lines every 50 pixels from -1280 at the scale 720 / 1280: one
    // runs down at a = 20.
    EXPECT_EQ(bgrOf(p.pixel(int(20.0f * 0.5625f), 5)), 0x646464u);
    // Column 20 is between two grid lines: a = 20 falls on column 11 and the next, a = 70, on
    // column 39. It must therefore be black.
    EXPECT_EQ(bgrOf(p.pixel(20, 5)), 0u);
}

}  // namespace
