// The parking guide dialog ("Parking Line Assistance"): the operator sets
// the vehicle values and the guide-line table of the parking-guide record
// and looks at the guide lines for any steering angle, on a metric ground
// grid or over the rear camera's picture. The record is edited in place.
//
// The workflow is PgsGuideModel's (pgs_logic.h); the window shows it and
// forwards its controls.
#ifndef CALIBRATION_PGS_DIALOG_H
#define CALIBRATION_PGS_DIALOG_H

#include <QWidget>

#include <cstdint>

#include "dialog.h"
#include "pgs_logic.h"
#include "show_dlg.h"


namespace kxp {
class CColorButton;
class CRoundSliderCtrl;
}  // namespace kxp

/*
 * Runs the parking guide dialog modally (through the modal hook) over
 * `parent` and returns QDialog::Accepted after OK, QDialog::Rejected after
 * Cancel or when it cannot start.
 *
 * pgs         the parking-guide record; its tread, wheel base, vehicle size,
 *             rear overhang and points per step fill the fields. Its world
 *             and image point buffers must hold min(steps, 81) x 100 (x, y)
 *             pairs each (the Preview's 81 x 100). Every recomputation
 *             writes the fields and all steps' points into it, also when the
 *             dialog ends with Cancel; OK first writes what the fields hold
 *             (values typed without Enter included).
 * rear        the rear camera's record: the guide points are projected with
 *             it, and its image size and principal point place them over the
 *             picture.
 * rearPixels  the rear camera's picture as held: width x height pixels of 3
 *             bytes (blue, green, red), rows of `stride` bytes, top row
 *             first; may be null (the rear-image mode then shows the grid).
 * current     when not null and the dialog ran: which of the record's point
 *             buffers hold the points of the record as it was left (a
 *             refused computation leaves them as they were, not current).
 * Without a record or a rear camera record the dialog shows "Confirm the
 * camera parameters !!" (caption "parking guide error") and ends as
 * cancelled. A tread or wheel base that leaves a steering step without
 * guide points is refused with a message naming the field and the values it
 * takes; the field shows the record's value again.
 */
int RunParkingGuideDialog(KxPgsParam* pgs, const KxCameraParam* rear, const uint8_t* rearPixels, int width,
                          int height, int stride, QWidget* parent = nullptr, PgsPointsCurrent* current = nullptr);

class CPGSDlg : public kxp::Dialog {
    Q_OBJECT
public:
    CPGSDlg(KxPgsParam* pgs, const KxCameraParam* rear, const uint8_t* rearPixels, int width, int height,
            int stride, QWidget* parent = nullptr);

    // What the dialog does when its window is made: false, after "Confirm the
    // camera parameters !!", without a record or rear camera record.
    bool InitDialog();

    PgsGuideModel& model() { return model_; }
    CShowDlg* showChild() const { return show_; }
    kxp::CRoundSliderCtrl* steerSlider() const { return steerSlider_; }
    kxp::CColorButton* lineColorButton() const { return lineColorButton_; }

    // The fields into the model; false after a message naming the first
    // field that is not a number (the others are taken all the same).
    bool ReadControls();
    // The model's values into the fields.
    void WriteControls();
    // Picks a display mode as a click on its radio button does.
    void ChooseMode(int id);

private:
    void Refresh();
    void OnOk();
    // What the last recomputation refused, to the operator: the fields it
    // took back show the record's values, and its message is shown (with
    // `always` false only when it is news).
    void TellRecompute(bool always);

    PgsGuideModel model_;
    CShowDlg* show_ = nullptr;
    kxp::CRoundSliderCtrl* steerSlider_ = nullptr;
    kxp::CColorButton* lineColorButton_ = nullptr;
};

#endif
