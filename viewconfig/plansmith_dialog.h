// The view configuration maker's main dialog: the widgets over
// PlansmithController.
#ifndef PLANSMITH_DIALOG_H
#define PLANSMITH_DIALOG_H

#include <string>

#include "combo_list_ctrl.h"
#include "dialog.h"
#include "picture_control.h"
#include "plansmith_controller.h"

namespace plansmith {

class CAboutDlg : public kxp::Dialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

class CQuelZumPlansmithDlg : public kxp::Dialog {
    Q_OBJECT
public:
    // workingFolder: the program's current folder (file dialogs start in its
    // "data" folder).
    explicit CQuelZumPlansmithDlg(const std::string& workingFolder, QWidget* parent = nullptr);
    ~CQuelZumPlansmithDlg() override;

    PlansmithController& controller() { return controller_; }
    kxp::ReportList* catalogueList() const { return catalogueList_; }
    kxp::CComboListCtrl* mainList() const { return mainList_; }
    kxp::CComboListCtrl* subList() const { return subList_; }

    // Makes every control show the controller's state.
    void showState();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void InsertViewRow(kxp::CComboListCtrl* list, const CViewParam& entry, int row);
    void rebuildLists();
    void runCommand(void (PlansmithController::*command)());
    void closeRequest();
    void showAbout();

    PlansmithController controller_;
    kxp::ReportList* catalogueList_ = nullptr;
    kxp::CComboListCtrl* mainList_ = nullptr;
    kxp::CComboListCtrl* subList_ = nullptr;
    kxp::CPictureEx* title_ = nullptr;
    int shownGeneration_ = -1;
};

// What the program does once its QApplication exists and before the dialog
// is made: its name, the caption of the message boxes, writes past a
// file-size limit reported instead of ending the program, and real windows
// for its messages and file dialogs.
void PrepareApplication();

}  // namespace plansmith

#endif
