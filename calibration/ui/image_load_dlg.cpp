/*
 * Lets the user pick a drive, a marker type and a calibration type, and serves both loading images
 * and saving a LUT. A Prepare method sets the texts and decides whether the type lists show, then
 * TakeMembers() pushes the public members into the controls. From then on the handlers write each
 * choice back to its member at once, so accepting has nothing left to copy.
 */
#include "image_load_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "control_points.h"
#include "calibration_controller.h"
#include "drives.h"
#include "label_font.h"

namespace calibtool {

// Tells two kinds apart only: a root that is not removable reads as a hard disk, whatever else it
// may be.
std::string DriveEntryText(const std::string& root, bool removable)
{
    return root + (removable ? " Removable Disk" : " Hard Disk");
}

CImageLoadDlg::CImageLoadDlg(QWidget* parent) : kxp::Dialog("Image Load", 228, 125, parent)
{
    setLabelFont(addLabel(IDC_FOLDER_LABEL, "", 10, 8, 200, 16));
    addDropDownList(IDC_DRIVE_LIST, 10, 30, 208, 14);
    addLabel(IDC_MARKER_TYPE_LABEL, "Marker Type", 10, 52, 70, 10);
    addDropDownList(IDC_MARKER_TYPE, 84, 50, 134, 14);
    for (const char* name : kMarkerTypeNames)
        comboAdd(IDC_MARKER_TYPE, name);
    addLabel(IDC_CALIBRATION_TYPE_LABEL, "Calibration Type", 10, 72, 70, 10);
    addDropDownList(IDC_CALIBRATION_TYPE, 84, 70, 134, 14);
    for (const char* name : kCalibrationTypeNames)
        comboAdd(IDC_CALIBRATION_TYPE, name);
    addCheckBox(IDC_CONTROL_POINTS_CHECK, "", 10, 96, 120, 12);
    addButton(IDC_IMAGE_LOAD_OK, "", 158, 98, 60, 18);
    itemAs<QPushButton>(IDC_IMAGE_LOAD_OK)->setDefault(true);

    onSelChange(IDC_DRIVE_LIST, [this] {
        // An index outside driveRoots_ leaves folder as it was.
        const int index = comboSel(IDC_DRIVE_LIST);
        if (0 <= index && index < static_cast<int>(driveRoots_.size()))
            folder = driveRoots_[index];
    });
    // A disk plugged in while the dialog is open is offered when the list
    // is opened.
    onDropDown(IDC_DRIVE_LIST, [this] { FillDriveList(); });
    onSelChange(IDC_MARKER_TYPE, [this] { markerTypeIndex = comboSel(IDC_MARKER_TYPE); });
    onSelChange(IDC_CALIBRATION_TYPE, [this] { calibrationTypeIndex = comboSel(IDC_CALIBRATION_TYPE); });
    onCommand(IDC_CONTROL_POINTS_CHECK, [this] {
        checkValue = itemAs<QCheckBox>(IDC_CONTROL_POINTS_CHECK)->isChecked();
    });
    onCommand(IDC_IMAGE_LOAD_OK, [this] { endDialog(QDialog::Accepted); });
    onCommand(1, [this] { endDialog(QDialog::Accepted); });
    // Comes last because TakeMembers() fills the controls created above.
    PrepareImageLoad();
}

void CImageLoadDlg::PrepareImageLoad()
{
    titleText = "Open File";
    labelText = "Enter or select the folder:";
    okText = "Load";
    checkText = "Load control points";
    showOptions = true;
    TakeMembers();
}

void CImageLoadDlg::PrepareSaveLut()
{
    titleText = "Save As";
    labelText = "Enter or select the parent folder:";
    okText = "OK";
    checkText = "Save control points";
    showOptions = false;
    TakeMembers();
}

void CImageLoadDlg::TakeMembers()
{
    setWindowTitle(QString::fromStdString(titleText));
    setItemText(IDC_FOLDER_LABEL, labelText);
    setItemText(IDC_IMAGE_LOAD_OK, okText);
    if (auto* check = itemAs<QCheckBox>(IDC_CONTROL_POINTS_CHECK)) {
        check->setText(QString::fromStdString(checkText));
        check->setChecked(checkValue);
        // Only widens: a text longer than the laid-out width gets the room it asks for, while a
        // shorter one keeps the old width.
        check->resize(std::max(check->width(), check->sizeHint().width()), check->height());
    }
    comboSetSel(IDC_MARKER_TYPE, markerTypeIndex);
    comboSetSel(IDC_CALIBRATION_TYPE, calibrationTypeIndex);
    for (int id : {IDC_MARKER_TYPE_LABEL, IDC_MARKER_TYPE, IDC_CALIBRATION_TYPE_LABEL, IDC_CALIBRATION_TYPE})
        showItem(id, showOptions);
    FillDriveList();
}

// Rebuilds the list and driveRoots_ in step, so that a list index is also the index of its root;
// the selection handler relies on this.
void CImageLoadDlg::FillDriveList()
{
    comboReset(IDC_DRIVE_LIST);
    driveRoots_.clear();
    for (const kxp::Drive& drive : kxp::driveProvider().drives()) {
        comboAdd(IDC_DRIVE_LIST, DriveEntryText(drive.root, drive.kind == kxp::DriveKind::Removable));
        driveRoots_.push_back(drive.root);
    }
    // Stays -1 when folder is empty or its drive is gone. With roots "A" and "B" and folder "B" it
    // becomes 1. The folder itself is not changed here, so a drive that comes back is selected
    // again at the next fill.
    int selected = -1;
    for (size_t i = 0; i < driveRoots_.size(); ++i) {
        if (!folder.empty() && driveRoots_[i] == folder)
            selected = static_cast<int>(i);
    }
    comboSetSel(IDC_DRIVE_LIST, selected);
}

void CImageLoadDlg::showEvent(QShowEvent* event)
{
    // Members set directly after a Prepare call reach the controls here, before the dialog
    // appears.
    TakeMembers();
    kxp::Dialog::showEvent(event);
}

}  // namespace calibtool
