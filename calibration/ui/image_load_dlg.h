// The Image Load dialog (pick a drive, the marker type and the calibration
// type), also used by Save LUT to pick the output drive.
#ifndef CALIBRATION_IMAGE_LOAD_DLG_H
#define CALIBRATION_IMAGE_LOAD_DLG_H

#include <string>
#include <vector>

#include "dialog.h"

namespace calibtool {

enum : int {
    IDC_FOLDER_LABEL = 1023,
    IDC_DRIVE_LIST = 1024,
    IDC_MARKER_TYPE_LABEL = 1025,
    IDC_MARKER_TYPE = 1026,
    IDC_CALIBRATION_TYPE_LABEL = 1027,
    IDC_CALIBRATION_TYPE = 1050,
    IDC_CONTROL_POINTS_CHECK = 1049,
    IDC_IMAGE_LOAD_OK = 1011,
};

class CImageLoadDlg : public kxp::Dialog {
    Q_OBJECT
public:
    explicit CImageLoadDlg(QWidget* parent = nullptr);

    // The two uses of the dialog.
    void PrepareImageLoad();
    void PrepareSaveLut();

    std::string folder;         // the chosen drive root; empty: none chosen
    std::string labelText;
    std::string titleText;
    std::string okText;
    std::string checkText;
    int markerTypeIndex = 0;
    int calibrationTypeIndex = 0;
    bool showOptions = true;
    bool checkValue = false;    // kept between uses

    // Fills the drive list from the drive provider and selects the drive of
    // `folder`; run when the dialog is shown and whenever the list is opened.
    void FillDriveList();
    // Drive roots in list order.
    const std::vector<std::string>& DriveRoots() const { return driveRoots_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TakeMembers();
    std::vector<std::string> driveRoots_;
};

// The text of a drive in the list: its root and its kind.
std::string DriveEntryText(const std::string& root, bool removable);

}  // namespace calibtool

#endif
