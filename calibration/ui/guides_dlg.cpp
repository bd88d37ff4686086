/*
 * Builds the Guides dialog in its constructor: it lays out the controls, binds each edit and check
 * box to a public member, and wires the two buttons. OK runs updateData(true) and closes as
 * accepted only if that succeeds, so a refused value keeps the dialog open. Cancel closes as
 * rejected without that call.
 */
#include "guides_dlg.h"

CGuidesDlg::CGuidesDlg(QWidget* parent) : kxp::Dialog("Guides", 176, 96, parent)
{
    addGroupBox(0, "", 7, 12, 78, 54);
    // Starts at y 7 and is 10 high, so it straddles the top edge of the untitled group box at y 12
    // and serves as its caption.
    addCheckBox(IDC_GUIDES_SHOW, "Show Guides", 12, 7, 66, 10);
    addLabel(0, "Horizontal", 14, 26, 36, 8);
    addEdit(IDC_GUIDES_EVERY_Y, 52, 24, 28, 12);
    addLabel(0, "Vertical", 14, 44, 36, 8);
    addEdit(IDC_GUIDES_EVERY_X, 52, 42, 28, 12);

    addGroupBox(0, "", 91, 12, 78, 54);
    addCheckBox(IDC_GUIDES_LOCK, "Lock Guides", 96, 7, 66, 10);
    addLabel(0, "Horizontal", 98, 26, 36, 8);
    addEdit(IDC_GUIDES_GRID_Y, 136, 24, 28, 12);
    addLabel(0, "Vertical", 98, 44, 36, 8);
    addEdit(IDC_GUIDES_GRID_X, 136, 42, 28, 12);

    addButton(1, "OK", 34, 74, 50, 14);
    addButton(2, "Cancel", 92, 74, 50, 14);
    for (int id : {IDC_GUIDES_GRID_X, IDC_GUIDES_GRID_Y, IDC_GUIDES_EVERY_X, IDC_GUIDES_EVERY_Y})
        setDigitsOnly(id);

    // A step of 0 would leave the keys without a step and the guides
    // without a spacing; past 1000 pixels a step is no grid on any view.
    bindInt(IDC_GUIDES_GRID_X, &gridX, kGuideStepMin, kGuideStepMax);
    bindInt(IDC_GUIDES_GRID_Y, &gridY, kGuideStepMin, kGuideStepMax);
    bindInt(IDC_GUIDES_EVERY_X, &guidesEveryX, kGuideStepMin, kGuideStepMax);
    bindInt(IDC_GUIDES_EVERY_Y, &guidesEveryY, kGuideStepMin, kGuideStepMax);
    bindCheck(IDC_GUIDES_LOCK, &lockGuides);
    bindCheck(IDC_GUIDES_SHOW, &showGuides);
    onCommand(1, [this]() {
        if (updateData(true))
            endDialog(QDialog::Accepted);
    });
    onCommand(2, [this]() { endDialog(QDialog::Rejected); });
}
