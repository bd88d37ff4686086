/*
 * Lets the operator browse for a .bin configuration file and hands the choice back in path. The
 * path string is the master and the edit merely mirrors it: showing and painting both copy path
 * into the edit. Browse changes path only on an accepted answer, and Load or Enter closes the
 * dialog as accepted.
 */
#include "config_load_dlg.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include "label_font.h"
#include "modal.h"

namespace calibtool {

CConfigLoadDlg::CConfigLoadDlg(QWidget* parent) : kxp::Dialog("Config Load", 280, 81, parent)
{
    setLabelFont(addLabel(IDC_CONFIG_FILE_LABEL, "Config File", 10, 8, 120, 16));
    addEdit(IDC_CONFIG_FILE_EDIT, 10, 32, 236, 14, true);
    addButton(IDC_CONFIG_BROWSE, "O", 250, 32, 20, 14);
    addButton(IDC_CONFIG_LOAD_OK, "Load", 210, 56, 60, 18);
    itemAs<QPushButton>(IDC_CONFIG_LOAD_OK)->setDefault(true);
    onCommand(IDC_CONFIG_BROWSE, [this] { OnBrowse(); });
    // Accepted says nothing about path, which is still empty when no file was picked beforehand.
    onCommand(IDC_CONFIG_LOAD_OK, [this] { endDialog(QDialog::Accepted); });
    // Enter means Load.
    onCommand(1, [this] { endDialog(QDialog::Accepted); });
}

void CConfigLoadDlg::OnBrowse()
{
    kxp::FileDialogRequest request;
    request.kind = kxp::FileDialogKind::Open;
    request.filter = "Config File(*.bin)|*.bin|";
    request.defaultExt = ".bin";
    request.hideReadOnly = true;
    request.fileMustExist = true;
    // Browsing starts in the folder of the file chosen last, or in the current folder while path
    // is empty.
    request.initialFolder = path.empty() ? QDir::currentPath().toStdString()
                                         : QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    const kxp::FileDialogAnswer answer = kxp::fileDialog(request, this);
    if (answer.accepted) {
        path = answer.path;
        setItemText(IDC_CONFIG_FILE_EDIT, path);
        // The next step is Load: Enter should not browse again.
        if (QWidget* load = item(IDC_CONFIG_LOAD_OK))
            load->setFocus();
        update();
    }
}

void CConfigLoadDlg::showEvent(QShowEvent* event)
{
    setItemText(IDC_CONFIG_FILE_EDIT, path);
    kxp::Dialog::showEvent(event);
}

void CConfigLoadDlg::paintEvent(QPaintEvent* event)
{
    // Typed text differs from path and is replaced here; comparing first avoids setting the edit
    // on every paint.
    if (itemText(IDC_CONFIG_FILE_EDIT) != path)
        setItemText(IDC_CONFIG_FILE_EDIT, path);
    kxp::Dialog::paintEvent(event);
}

}  // namespace calibtool
