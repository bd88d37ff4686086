/*
 * Runs a modal dialog in which the operator tunes a parking guide record and sees the result in a
 * preview. The constructor lays out the controls and connects their handlers, and InitDialog has
 * to succeed before the dialog is run. The handlers pass what was typed or moved to model_, whose
 * recomputation leaves its outcome in model_.recomputed; TellRecompute turns that outcome into
 * messages, and Refresh repaints the preview, which reads the same model. OK closes only after the
 * fields are read and the guide recomputed without refusal.
 */
#include "pgs_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

#include "colour_button.h"
#include "modal.h"
#include "round_slider.h"

namespace {

const char* const kPgsErrorCaption = "parking guide error";

// Fields whose Enter recomputes the guide.
bool recomputesOnEnter(int id)
{
    switch (id) {
    case IDC_PGS_OVERALL_WIDTH:
    case IDC_PGS_OVERALL_LENGTH:
    case IDC_PGS_MAX_POINTS:
    case IDC_PGS_REAR_OVERHANG:
    case IDC_PGS_OVERALL_HEIGHT:
    case IDC_PGS_TREAD:
    case IDC_PGS_WHEEL_BASE: return true;
    default: return false;
    }
}

}  // namespace

// --- dialog ------------------------------------------------------------------------

CPGSDlg::CPGSDlg(KxPgsParam* pgs, const KxCameraParam* rear, const uint8_t* rearPixels, int width, int height,
                 int stride, QWidget* parent)
    : kxp::Dialog("Parking Line Assistance", 659, 334, parent)
{
    // The model keeps the caller's pointers, so record and camera must outlive the dialog. They
    // are set before TakeRecordValues, which has no arguments and works from them.
    model_.pgsRecord = pgs;
    model_.rearCamera = rear;
    model_.TakeRecordValues();
    model_.SetRearPicture(rearPixels, width, height, stride);

    // Vehicle values.
    addGroupBox(0, "Vehicle Dimensions", 7, 7, 236, 104);
    const struct {
        const char* label;
        int id;
        bool readOnly;
    } fields[5] = {{"Tread", IDC_PGS_TREAD, false},
                   {"Wheel base", IDC_PGS_WHEEL_BASE, false},
                   {"Overall width", IDC_PGS_OVERALL_WIDTH, true},
                   {"Overall length", IDC_PGS_OVERALL_LENGTH, true},
                   {"Rear overhang offset", IDC_PGS_REAR_OVERHANG, false}};
    // Rows lie 17 units apart: the first edit is at 20 and the fifth at 20 + 17 * 4 = 88, inside
    // the group box that ends at 111.
    for (int i = 0; i < 5; ++i) {
        const int y = 20 + 17 * i;
        addLabel(0, fields[i].label, 15, y + 2, 82, 8);
        addEdit(fields[i].id, 100, y, 60, 12, fields[i].readOnly);
        addLabel(0, "mm", 164, y + 2, 16, 8);
    }
    // Hidden rather than left out: the control exists under its id, which recomputesOnEnter also
    // lists.
    addLabel(0, "Overall height", 184, 22, 50, 8)->hide();
    addEdit(IDC_PGS_OVERALL_HEIGHT, 184, 32, 50, 12)->hide();

    // The steering angle.
    addGroupBox(0, "Parking Guide Setting", 7, 115, 236, 96);
    addLabel(0, "Steer Angle", 15, 130, 60, 8);
    steerSlider_ = new kxp::CRoundSliderCtrl;
    addControl(IDC_PGS_STEER_SLIDER, steerSlider_, 100, 124, 80, 84);
    {
        // Round in pixels, whatever the dialog units' aspect.
        const int side = std::min(steerSlider_->width(), steerSlider_->height());
        // The smaller side wins, so the square stays within the place given: 160 x 136 pixels
        // would become 136 x 136.
        steerSlider_->resize(side, side);
    }
    addLabel(0, "Max Points", 184, 130, 50, 8)->hide();
    addEdit(IDC_PGS_MAX_POINTS, 184, 140, 50, 12)->hide();

    addGroupBox(0, "Preview", 7, 215, 236, 30);
    addControl(IDC_PGS_WORLD_MODE, new QRadioButton(QStringLiteral("World coordinate")), 15, 228, 100, 10);
    addControl(IDC_PGS_REAR_IMAGE_MODE, new QRadioButton(QStringLiteral("Rear image coordinate")), 120, 228, 115,
               10);

    // The guide-line table.
    addGroupBox(0, "Line Property", 7, 249, 236, 80);
    addLabel(0, "Select a line", 15, 263, 82, 8);
    addDropDownList(IDC_PGS_LINE_LIST, 100, 261, 80, 12);
    // The row index, counted from the near line, is what OnLineChosen later receives, so the order
    // here matters.
    for (const char* line : {"Line 1(near)", "Line 2", "Line 3(far)"})
        comboAdd(IDC_PGS_LINE_LIST, line);
    addLabel(0, "Line width", 15, 280, 82, 8);
    addEdit(IDC_PGS_LINE_WIDTH, 100, 278, 40, 12);
    addLabel(0, "pixels", 144, 280, 30, 8);
    addLabel(0, "Line Color", 15, 296, 82, 8);
    lineColorButton_ = new kxp::CColorButton("Color");
    addControl(IDC_PGS_LINE_COLOR, lineColorButton_, 100, 294, 60, 14);
    addLabel(0, "Distance", 15, 313, 82, 8);
    addEdit(IDC_PGS_DISTANCE, 100, 311, 40, 12);
    addLabel(0, "mm", 144, 313, 16, 8);

    // The preview in the frame's place.
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::Box);
    addControl(IDC_PGS_PREVIEW_FRAME, frame, 250, 7, 402, 300);
    // The preview holds a pointer to model_ rather than values of its own, so a repaint is enough
    // to show a change.
    show_ = new CShowDlg(&model_);
    addControl(IDD_PGS_SHOW, show_, 250, 7, 402, 300);
    // The frame serves only to give the preview its rectangle in pixels; it has to be placed
    // before its geometry is read, and is then hidden.
    show_->PlaceInFrame(frame->geometry());
    frame->hide();

    addButton(1, "OK", 546, 313, 50, 14);
    addButton(2, "Cancel", 602, 313, 50, 14);

    // Handlers.
    steerSlider_->onMoved([this](int position) {
        model_.OnSliderMoved(position);
        Refresh();
    });
    connect(itemAs<QRadioButton>(IDC_PGS_WORLD_MODE), &QRadioButton::clicked, this,
            [this] { ChooseMode(IDC_PGS_WORLD_MODE); });
    connect(itemAs<QRadioButton>(IDC_PGS_REAR_IMAGE_MODE), &QRadioButton::clicked, this,
            [this] { ChooseMode(IDC_PGS_REAR_IMAGE_MODE); });
    onEnterKey([this](int id) {
        // Enter recomputes in the vehicle fields and does nothing elsewhere:
        // it never closes the dialog.
        if (!recomputesOnEnter(id))
            return;
        // The typed texts must reach the model before OnFieldEntered recomputes from it. A refused
        // text is reported by ReadControls itself and does not stop the recomputation.
        ReadControls();
        model_.OnFieldEntered();
        TellRecompute(true);
        Refresh();
    });
    onSelChange(IDC_PGS_LINE_LIST, [this] {
        ReadControls();
        std::string widthText, distanceText;
        uint32_t colour = 0;
        // When the model turns the choice down, the width, colour and distance controls stay as
        // they are.
        if (!model_.OnLineChosen(comboSel(IDC_PGS_LINE_LIST), &widthText, &distanceText, &colour))
            return;
        setItemText(IDC_PGS_LINE_WIDTH, widthText);
        lineColorButton_->setColour(colour);
        lineColorButton_->setDefaultColour(colour);
        setItemText(IDC_PGS_DISTANCE, distanceText);
    });
    onTextChange(IDC_PGS_LINE_WIDTH, [this] {
        if (model_.OnLineWidthText(itemText(IDC_PGS_LINE_WIDTH)))
            Refresh();
    });
    onTextChange(IDC_PGS_DISTANCE, [this] {
        // A distance belongs to a line, so typing with none selected is ignored before any field
        // is read or message shown.
        if (!model_.LineSelected())
            return;
        ReadControls();
        if (model_.OnDistanceText(itemText(IDC_PGS_DISTANCE))) {
            // Told at every keystroke only while something new is refused.
            TellRecompute(false);
            Refresh();
        }
    });
    lineColorButton_->onNotice([this](int notice, uint32_t colour) {
        // Other notices, such as those sent while colours are merely tracked, leave the model
        // alone.
        if (notice != kxp::SelEndOk)
            return 1;
        const int result = model_.OnColourChosen(colour);
        Refresh();
        return result;
    });
    onCommand(1, [this] { OnOk(); });
    // Cancel ends the dialog without reading the fields or recomputing, so text not yet taken is
    // dropped.
    onCommand(2, [this] { endDialog(QDialog::Rejected); });
}

// Call once before running the dialog. On false the operator has already been told why, and the
// dialog must not be run.
bool CPGSDlg::InitDialog()
{
    if (!model_.CanStart()) {
        kxp::messageBox("Confirm the camera parameters !!", kPgsErrorCaption, kxp::MsgIcon::Error, kxp::MsgButtons::Ok,
                        true, this);
        return false;
    }
    model_.sliderPos = 0;
    steerSlider_->setRange(PGS_SLIDER_MIN, PGS_SLIDER_MAX);
    steerSlider_->setPos(0);
    steerSlider_->setZero(180);
    steerSlider_->setInverted(true);
    steerSlider_->setTextHeight(20);
    lineColorButton_->setColour(kxp::applicationWorkspaceColour());
    lineColorButton_->setDefaultColour(0x0000FF);
    lineColorButton_->setDefaultText("Default color");
    lineColorButton_->setCustomText("More colors...");
    lineColorButton_->setTrackSelection(true);
    // Checking the button from code does not emit clicked, so ChooseMode does not run during the
    // setup.
    itemAs<QRadioButton>(IDC_PGS_WORLD_MODE)->setChecked(true);
    WriteControls();
    model_.Start();
    // Reports the outcome that Start left in model_.recomputed, so it has to follow Start.
    TellRecompute(true);
    show_->UpdateScrollBars();
    return true;
}

// Reports the last recomputation. With always false, a message already told is not repeated unless
// a field was refused; with always true, any message that is not empty is shown.
void CPGSDlg::TellRecompute(bool always)
{
    const PgsRecompute& done = model_.recomputed;
    if (done.refusedField != 0) {
        // The field refused shows the record's value again.
        for (int id : {int(IDC_PGS_TREAD), int(IDC_PGS_WHEEL_BASE)})
            setItemText(id, model_.FieldText(id));
    }
    if (!done.message.empty() && (always || done.refusedField != 0 || !done.toldBefore))
        kxp::messageBox(done.message, kPgsErrorCaption, kxp::MsgIcon::Error, kxp::MsgButtons::Ok, true, this);
    // Focus moves after the message box, so that the operator returns to the refused field.
    if (done.refusedField != 0)
        if (QWidget* field = item(done.refusedField))
            field->setFocus();
}

// Takes every field into the model and returns false if any text was refused. One message is shown
// however many fail, and focus goes to the first of them.
bool CPGSDlg::ReadControls()
{
    int refused = 0;
    for (int id : PgsGuideModel::FieldIds())
        if (!model_.TakeField(id, itemText(id)) && refused == 0)
            refused = id;
    if (refused == 0)
        return true;
    // Tread and wheel base are the fields whose message does not ask for an integer.
    const bool decimal = refused == IDC_PGS_TREAD || refused == IDC_PGS_WHEEL_BASE;
    kxp::messageBox(decimal ? "Please enter a number." : "Please enter an integer.", kPgsErrorCaption,
                    kxp::MsgIcon::Warning, kxp::MsgButtons::Ok, false, this);
    if (QWidget* field = item(refused))
        field->setFocus();
    return false;
}

void CPGSDlg::WriteControls()
{
    for (int id : PgsGuideModel::FieldIds())
        setItemText(id, model_.FieldText(id));
}

void CPGSDlg::ChooseMode(int id)
{
    if (auto* radio = itemAs<QRadioButton>(id))
        radio->setChecked(true);
    if (id == IDC_PGS_WORLD_MODE) {
        model_.OnWorldMode();
    } else {
        // Also when the camera record did not place the ground points in
        // its picture: they are not drawn there.
        if (!model_.RearCameraReady() || (model_.current.world && !model_.current.image))
            kxp::messageBox("Confirm the rear camera parameters and control points !!", kPgsErrorCaption,
                            kxp::MsgIcon::Error, kxp::MsgButtons::Ok, true, this);
        // The message above does not cancel the choice: the model is told of the rear image mode
        // either way.
        model_.OnRearImageMode();
    }
    // The scroll bars are brought up to date after the model has its new mode and before the
    // repaint.
    show_->UpdateScrollBars();
    Refresh();
}

void CPGSDlg::Refresh()
{
    show_->update();
}

void CPGSDlg::OnOk()
{
    // A value typed without Enter counts: the record takes what the fields
    // show, as the operator sees them on OK.
    if (!ReadControls())
        return;
    // Values that leave a steering step without guide points do not close
    // the dialog either.
    model_.RecomputeGuide();
    // Passing true repeats a message already told, so OK does not stay without effect in silence.
    TellRecompute(true);
    if (model_.recomputed.refused || model_.recomputed.refusedField != 0) {
        // The dialog stays open, with the preview repainted from the recomputation just made.
        Refresh();
        return;
    }
    endDialog(QDialog::Accepted);
}

// Returns Accepted only when the dialog was closed with OK. A null current is allowed; otherwise
// it receives the model's points after Cancel as well, but stays untouched when InitDialog fails.
int RunParkingGuideDialog(KxPgsParam* pgs, const KxCameraParam* rear, const uint8_t* rearPixels, int width,
                          int height, int stride, QWidget* parent, PgsPointsCurrent* current)
{
    CPGSDlg dialog(pgs, rear, rearPixels, width, height, stride, parent);
    if (!dialog.InitDialog())
        return QDialog::Rejected;
    // Any other result counts as Rejected, for example -1 from a caller of done.
    const int result = kxp::runModal(dialog) == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
    if (current)
        *current = dialog.model().current;
    return result;
}
