// The Config Load dialog: pick a configuration file.
#ifndef CALIBRATION_CONFIG_LOAD_DLG_H
#define CALIBRATION_CONFIG_LOAD_DLG_H

#include <string>

#include "dialog.h"

namespace calibtool {

enum : int {
    IDC_CONFIG_FILE_LABEL = 1016,
    IDC_CONFIG_FILE_EDIT = 1014,
    IDC_CONFIG_BROWSE = 1022,
    IDC_CONFIG_LOAD_OK = 1010,
};

class CConfigLoadDlg : public kxp::Dialog {
    Q_OBJECT
public:
    explicit CConfigLoadDlg(QWidget* parent = nullptr);

    // The chosen file; only a file picked with the browse button is taken,
    // not text typed into the edit.
    std::string path;

    // Browse: the file-open dialog; on OK `path` is the chosen file.
    void OnBrowse();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace calibtool

#endif
