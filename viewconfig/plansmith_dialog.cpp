/*
 * Builds the main window and its about box, and keeps the widgets in step with a controller that
 * holds the data. A menu command, drop-down choice or cell edit is passed to the controller, and
 * showState then copies the resulting state back to the widgets, so the controller and not the
 * widget decides what is displayed. Controls must exist before the edits are bound to the
 * controller's texts, and both must be done before the controller is initialised and first shown.
 * The view lists are refilled only when the controller's generation counter differs from the one
 * last shown.
 */
#include "plansmith_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <climits>
#include <iterator>

#include "file_io.h"
#include "modal.h"
#include "title_art.h"
#include "window_modal.h"

namespace plansmith {
namespace {

constexpr int kFontPoints = 8;

QStringList toQt(const std::vector<std::string>& texts)
{
    QStringList out;
    for (const std::string& text : texts)
        out << QString::fromStdString(text);
    return out;
}

// Widens an edit to its left, keeping its right edge, so that `text` in its
// font shows whole.
void fitText(QLineEdit* edit, const QString& text)
{
    // The option describes the edit as the style would draw it, so the style can report the
    // rectangle left for text inside the frame. An edit without a frame must give a line width of
    // 0, or the style would reserve room for a border that isn't drawn.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // The edit keeps a margin of 2 pixels on each side of its text, and room
    // for the cursor.
    const QMargins margins = edit->textMargins();
    // The last term is what the frame and padding take from the width. For a 60 pixel edit with 56
    // pixels of contents, no text margins and a 70 pixel text, this gives 70 + 4 + 1 + 4 = 79.
    const int needed = edit->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() + 2 * 2 + 1 +
                       (edit->width() - contents.width());
    if (needed > edit->width()) {
        QRect rect = edit->geometry();
        // QRect::right() is left + width - 1, hence the added 1. With the right edge at 100 and 79
        // pixels needed, left becomes 22 and the width is exactly 79. An edit that is already wide
        // enough is left alone.
        rect.setLeft(rect.right() + 1 - needed);
        edit->setGeometry(rect);
    }
}

// Gives the catalogue, main and sub lists the same three columns, so the column indexes 0, 1 and 2
// mean the same wherever rows are filled.
void setViewListColumns(kxp::ReportList* list, int viewWidth, int idWidth)
{
    list->addColumn(0, "No.", 35, Qt::AlignHCenter);
    list->addColumn(1, "View", viewWidth, Qt::AlignLeft);
    list->addColumn(2, "ID", idWidth, Qt::AlignHCenter);
    list->setGridLines(true);
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : kxp::Dialog("QuelZumPlansmith \xEC\xA0\x95\xEB\xB3\xB4", 170, 62, parent, kFontPoints)
{
    auto* icon = new QLabel;
    icon->setPixmap(programIcon().pixmap(32, 32));
    addControl(0, icon, 14, 14, 21, 20);
    addLabel(0, "QuelZumPlansmith, Version 1.0", 42, 14, 114, 8);
    addLabel(0, "View configuration maker", 42, 26, 114, 8);
    addButton(1, "OK", 113, 41, 50, 14);
}

CQuelZumPlansmithDlg::CQuelZumPlansmithDlg(const std::string& workingFolder, QWidget* parent)
    : kxp::Dialog("Plansmith", 484, 269, parent, kFontPoints)
{
    // A caption bar without system menu, minimise or close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(programIcon());
    buildControls();
    buildMenu();

    // The edits' texts are exchanged with the controller's text values.
    bindText(IDC_LIMITED_PULSE, &controller_.editTexts[IDC_LIMITED_PULSE], 3);
    // The binding keeps the address of the controller's string. Code may assign new text to these
    // entries, but must not erase or move them while the dialog exists.
    bindText(IDC_TOTAL_VIEW_COUNT, &controller_.editTexts[IDC_TOTAL_VIEW_COUNT]);
    bindText(IDC_MAIN_VIEW_COUNT, &controller_.editTexts[IDC_MAIN_VIEW_COUNT]);
    bindText(IDC_SUB_VIEW_COUNT, &controller_.editTexts[IDC_SUB_VIEW_COUNT]);

    // Runs after the controls and bindings are in place, so that showState below can put the
    // controller's starting values straight into the widgets.
    controller_.OnInitDialog(workingFolder);
    showState();
}

CQuelZumPlansmithDlg::~CQuelZumPlansmithDlg()
{
    // The lists are child widgets, which QWidget's destructor deletes only after this class's own
    // members are gone. An edit that ended then could still report through cellEdited, whose
    // handlers use those members, so open edits are dropped first.
    mainList_->abandonEdit();
    subList_->abandonEdit();
}

void CQuelZumPlansmithDlg::buildControls()
{
    addGroupBox(1029, "General Settings", 9, 15, 297, 45);
    addLabel(0, "Screen Mode", 24, 34, 44, 9);
    addDropDownList(IDC_SCREEN_MODE, 74, 32, 59, 12);
    addLabel(0, "Parking Guide Line", 170, 34, 61, 8);
    addDropDownList(IDC_PARKING_GUIDE, 241, 32, 58, 12);

    title_ = new kxp::CPictureEx;
    title_->setSunken(true);
    title_->setBitmap(titleBitmap());
    addControl(IDC_TITLE_PICTURE, title_, 324, 18, 138, 35);
    // The picture is shown at its own size; the control fits it.
    const int frame = title_->frameWidth();
    // The frame lies on both sides, so it counts twice: a bitmap of 200 by 50 with a frame of 2
    // needs a control of 204 by 54.
    title_->resize(title_->bitmap().width() + 2 * frame, title_->bitmap().height() + 2 * frame);

    addGroupBox(1030, "Total View Info.", 9, 75, 138, 168);
    catalogueList_ = new kxp::ReportList;
    catalogueList_->setControlId(IDC_CATALOGUE_LIST);
    setViewListColumns(catalogueList_, 90, 74);
    addControl(IDC_CATALOGUE_LIST, catalogueList_, 14, 103, 128, 132);

    addGroupBox(0, "View Mode Setting", 166, 75, 140, 168);
    addLabel(0, "View Mode Count", 174, 88, 58, 9);
    QLineEdit* total = addEdit(IDC_TOTAL_VIEW_COUNT, 268, 87, 31, 12, true);
    total->setAlignment(Qt::AlignCenter);
    // A count read from a file may be any 32-bit value; the box grows to its
    // left until the longest one shows whole, instead of cutting it.
    fitText(total, QString::number(INT32_MIN));
    mainList_ = new kxp::CComboListCtrl;
    mainList_->setControlId(IDC_MAIN_VIEW_LIST);
    mainList_->setMultiSelect(true);
    setViewListColumns(mainList_, 100, 84);
    addControl(IDC_MAIN_VIEW_LIST, mainList_, 172, 103, 128, 132);

    addGroupBox(0, "Trigger View Setting", 323, 75, 151, 168);
    // Each y is the top of the drop-down, and the label sits 2 units lower to line up with its
    // text: Default View has its box at 106 and its label at 108.
    const struct {
        int id;
        const char* label;
        int y;
    } triggers[] = {
        {IDC_DEFAULT_VIEW, "Default View", 106},       {IDC_REAR_GEAR_VIEW, "Rear Gear View", 124},
        {IDC_EMERGENCY_VIEW, "Emergency View", 142},   {IDC_LEFT_TURN_VIEW, "Left Turn View", 161},
        {IDC_RIGHT_TURN_VIEW, "Right Turn View", 180}, {IDC_SPEED_VIEW, "Speed Pulse View", 199},
    };
    for (const auto& trigger : triggers) {
        addLabel(0, trigger.label, 331, trigger.y + 2, 66, 9);
        addDropDownList(trigger.id, 399, trigger.y, 62, 12);
    }
    // buildMenu ties command 1 to closeRequest, so this button takes the same path as Exit
    // Application.
    QPushButton* close = addButton(1, "Close", 420, 248, 54, 17);

    // Controls that exist and follow the record but are not shown.
    std::vector<QWidget*> hidden;
    // These controls must be created although they stay out of sight, because the constructor
    // binds some by id and rebuildLists fills the sub list. They share the position 0, 0, so one
    // that is to be shown needs a real place first.
    auto hide = [&hidden](QWidget* widget) { hidden.push_back(widget); };
    hide(addLabel(0, "Scenario Type", 0, 0, 50, 9));
    hide(addDropDownList(IDC_SCENARIO_TYPE, 0, 0, 50, 12));
    hide(addLabel(0, "Speed Pulse", 0, 0, 50, 9));
    hide(addDropDownList(IDC_SPEED_PULSE, 0, 0, 50, 12));
    hide(addLabel(0, "Limitted Pluse", 0, 0, 50, 9));
    hide(addEdit(IDC_LIMITED_PULSE, 0, 0, 30, 12));
    setDigitsOnly(IDC_LIMITED_PULSE);
    hide(addLabel(0, "Main View Mode Count", 0, 0, 80, 9));
    hide(addEdit(IDC_MAIN_VIEW_COUNT, 0, 0, 30, 12, true));
    hide(addLabel(0, "+", 0, 0, 8, 9));
    hide(addLabel(0, "Sub View Mode Count", 0, 0, 80, 9));
    hide(addEdit(IDC_SUB_VIEW_COUNT, 0, 0, 30, 12, true));
    hide(addLabel(0, "=", 0, 0, 8, 9));
    hide(addGroupBox(0, "Sub View Mode", 0, 0, 140, 168));
    subList_ = new kxp::CComboListCtrl;
    subList_->setControlId(IDC_SUB_VIEW_LIST);
    setViewListColumns(subList_, 100, 84);
    hide(addControl(IDC_SUB_VIEW_LIST, subList_, 0, 0, 128, 132));
    const struct {
        int id;
        const char* text;
    } buttons[] = {{1009, "ADD"}, {1010, "DEL"}, {1011, "CLR"}, {1013, "ADD"}, {1014, "DEL"}, {1015, "CLR"}};
    for (const auto& button : buttons)
        hide(addButton(button.id, button.text, 0, 0, 30, 14));
    const struct {
        int id;
        const char* label;
    } delays[] = {{IDC_REAR_GEAR_DELAY, "Rear Gear View Delay"},
                  {IDC_EMERGENCY_DELAY, "Emergeny View Delay"},
                  {IDC_LEFT_TURN_DELAY, "Left Turn View Delay"},
                  {IDC_RIGHT_TURN_DELAY, "Right Turn View Delay"}};
    for (const auto& delay : delays) {
        hide(addLabel(0, delay.label, 0, 0, 80, 9));
        hide(addDropDownList(delay.id, 0, 0, 50, 12));
    }
    // A child hidden explicitly stays hidden when Qt shows its parent, so this one pass is enough.
    for (QWidget* widget : hidden)
        widget->hide();

    // Tab runs from the top control down, group by group, to Close, and the
    // dialog opens with the focus on the top control. The focus is marked
    // from the start, not only after the first Tab: the mouse alone would
    // not tell where keys go.
    QWidget* const order[] = {item(IDC_PARKING_GUIDE),
                              catalogueList_,
                              total,
                              mainList_,
                              item(IDC_DEFAULT_VIEW),
                              item(IDC_REAR_GEAR_VIEW),
                              item(IDC_EMERGENCY_VIEW),
                              item(IDC_LEFT_TURN_VIEW),
                              item(IDC_RIGHT_TURN_VIEW),
                              item(IDC_SPEED_VIEW),
                              close};
    // setTabOrder links one pair at a time, so the chain has to be built from front to back:
    // eleven widgets give ten links.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    order[0]->setFocus();

    for (int box : kTriggerBoxes) {
        // The box id is captured by value because the handler outlives the loop variable. The
        // closing showState displays the selection the controller has settled on, even if it
        // differs from the one clicked.
        onSelChange(box, [this, box] {
            controller_.OnSelChange(box, comboSel(box));
            showState();
        });
    }
    onSelChange(IDC_PARKING_GUIDE, [this] {
        controller_.OnSelChange(IDC_PARKING_GUIDE, comboSel(IDC_PARKING_GUIDE));
        showState();
    });
    // Both editable lists report to the same controller method, so the list id is passed on to
    // tell them apart. The column is not used.
    connect(mainList_, &kxp::CComboListCtrl::cellEdited, this,
            [this](int listId, int row, int, const QString& text) {
                controller_.OnViewCellEdited(listId, row, text.toStdString());
                showState();
            });
    connect(subList_, &kxp::CComboListCtrl::cellEdited, this,
            [this](int listId, int row, int, const QString& text) {
                controller_.OnViewCellEdited(listId, row, text.toStdString());
                showState();
            });
}

void CQuelZumPlansmithDlg::buildMenu()
{
    QMenu* file = addMenu("&File");
    addCommand(file, "Load File", ID_LOAD_FILE);
    addSeparator(file);
    addCommand(file, "Save File", ID_SAVE_FILE);
    addSeparator(file);
    addCommand(file, "Save As", ID_SAVE_AS);
    addSeparator(file);
    addCommand(file, "Exit Application", ID_EXIT_APPLICATION);

    QMenu* tools = addMenu("&Tools");
    addCommand(tools, "Make BinFile", ID_MAKE_BIN_FILE);
    addSeparator(tools);
    QMenu* presets = addSubmenu(tools, "Set Default");
    addCommand(presets, "Landscape", ID_SET_DEFAULT_LANDSCAPE);
    addSeparator(presets);
    addCommand(presets, "Protrait", ID_SET_DEFAULT_PORTRAIT);
    addSeparator(presets);
    enableCommand(ID_SET_DEFAULT_PORTRAIT, false);

    QMenu* help = addMenu("&Help");
    addCommand(help, "About.", ID_ABOUT);

    // Commands that work on the controller's data go through runCommand, which adds the commit
    // before and the refresh after. A new command of this kind should be registered the same way.
    onCommand(ID_LOAD_FILE, [this] { runCommand(&PlansmithController::OnLoadFile); });
    onCommand(ID_SAVE_FILE, [this] { runCommand(&PlansmithController::OnSaveFile); });
    onCommand(ID_SAVE_AS, [this] { runCommand(&PlansmithController::OnSaveAs); });
    onCommand(ID_MAKE_BIN_FILE, [this] { runCommand(&PlansmithController::OnMakeBinFile); });
    onCommand(ID_SET_DEFAULT_LANDSCAPE, [this] { runCommand(&PlansmithController::OnSetDefaultLandscape); });
    onCommand(ID_EXIT_APPLICATION, [this] { closeRequest(); });
    onCommand(1, [this] { closeRequest(); });
    onCommand(ID_ABOUT, [this] { showAbout(); });
}

// The order matters: a committed edit reaches the controller through cellEdited, then the command
// runs on the updated data, and showState displays the outcome.
void CQuelZumPlansmithDlg::runCommand(void (PlansmithController::*command)())
{
    // A menu takes the focus from an open cell editor only as a popup, which
    // does not end the edit: the view shown in it is committed first, so the
    // command saves, checks or replaces what the user sees.
    mainList_->commitOpenEdit();
    subList_->commitOpenEdit();
    (controller_.*command)();
    showState();
}

// Two checks can keep the dialog open: the controller may refuse, and the edits' texts may fail to
// transfer.
void CQuelZumPlansmithDlg::closeRequest()
{
    if (!controller_.OnCloseRequest())
        return;
    // With true the texts go from the edits to the bound strings, the opposite of the call in
    // showState. It comes after the controller has agreed, so a refused close leaves the strings
    // untouched.
    if (!updateData(true))
        return;
    endDialog(QDialog::Accepted);
}

void CQuelZumPlansmithDlg::showAbout()
{
    CAboutDlg about(this);
    kxp::runModal(about);
}

void CQuelZumPlansmithDlg::showEvent(QShowEvent* event)
{
    kxp::Dialog::showEvent(event);
    // Showing a window forgets that the keyboard moved its focus, and the
    // styles then draw no focus mark until the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

// Fills one row with its choices, zero-based number, name and id. The choices are a copy of the
// catalogue names made at this moment, so a changed catalogue reaches existing rows only through a
// rebuild.
void CQuelZumPlansmithDlg::InsertViewRow(kxp::CComboListCtrl* list, const CViewParam& entry, int row)
{
    list->SetCellCombo(row, toQt(controller_.lists.catalogueNames));
    list->insertItem(row, std::to_string(row));
    list->setItemText(row, 1, entry.name);
    list->setItemText(row, 2, idText(entry.id));
}

void CQuelZumPlansmithDlg::rebuildLists()
{
    const ViewLists& lists = controller_.lists;
    catalogueList_->deleteAllItems();
    // Entry 0 of the catalogue is not listed, so rows run one behind the entries: entry 1 goes to
    // row 0 and is numbered 0, entry 3 to row 2. An empty catalogue, or one with entry 0 alone,
    // leaves the list empty.
    for (size_t i = 1; i < lists.catalogueEntries.size(); ++i) {
        const int row = static_cast<int>(i) - 1;
        catalogueList_->insertItem(row, std::to_string(row));
        catalogueList_->setItemText(row, 1, lists.catalogueEntries[i].name);
        catalogueList_->setItemText(row, 2, idText(lists.catalogueEntries[i].id));
    }
    // Here nothing is skipped and row equals index, which showState relies on when it refreshes
    // the ids.
    mainList_->deleteAllItems();
    for (size_t row = 0; row < lists.mainEntries.size(); ++row)
        InsertViewRow(mainList_, lists.mainEntries[row], static_cast<int>(row));
    subList_->deleteAllItems();
    for (size_t row = 0; row < lists.subEntries.size(); ++row)
        InsertViewRow(subList_, lists.subEntries[row], static_cast<int>(row));
    // Records which generation the rows now reflect. Without it each later showState would rebuild
    // the lists again.
    shownGeneration_ = controller_.listsGeneration;
}

// Copies the controller's whole state to the widgets. It can be called after any change, since it
// compares before refilling drop-downs and lists.
void CQuelZumPlansmithDlg::showState()
{
    for (const auto& [box, items] : controller_.comboItems) {
        // The count is compared first, so the loop asks only for items that exist. If the box
        // holds A, B and the controller wants A, C, the loop stops at the second item and the box
        // is refilled completely.
        bool same = comboCount(box) == static_cast<int>(items.size());
        for (size_t i = 0; same && i < items.size(); ++i)
            same = comboItemText(box, static_cast<int>(i)) == items[i];
        if (!same) {
            comboReset(box);
            for (const std::string& text : items)
                comboAdd(box, text);
        }
        // find is used because operator[] would insert a missing box with selection 0. A box
        // without an entry gets -1, meaning nothing selected.
        auto selection = controller_.comboSel.find(box);
        comboSetSel(box, selection == controller_.comboSel.end() ? -1 : selection->second);
    }
    enableItem(IDC_SCREEN_MODE, false);
    // Overwrites the bound edits with the controller's strings, so typed text that has not been
    // transferred yet is lost here.
    updateData(false);

    // Code that adds, removes or replaces entries must change the counter, or the lists keep their
    // old rows. If it goes from 4 to 5, the next call rebuilds and stores 5; a later cell edit
    // that leaves it at 5 takes the other branch.
    if (shownGeneration_ != controller_.listsGeneration) {
        rebuildLists();
    } else {
        // An in-place edit changed one entry: the list shows the text already,
        // the id column follows.
        const auto& entries = controller_.lists.mainEntries;
        // Both limits are needed to stay within the entries and the rows: with 5 entries and 3
        // rows, only 3 ids are written.
        for (size_t row = 0; row < entries.size() && int(row) < mainList_->itemCount(); ++row)
            mainList_->setItemText(static_cast<int>(row), 2, idText(entries[row].id));
    }

    // One flag switches these three together; the other commands are not affected by it.
    for (int command : {ID_SAVE_FILE, ID_SAVE_AS, ID_MAKE_BIN_FILE})
        enableCommand(command, controller_.fileCommandsEnabled);
}

// Sets up the application as a whole and involves no dialog object.
void PrepareApplication()
{
    QApplication::setApplicationName(QStringLiteral("QuelZumPlansmith"));
    kxp::setApplicationCaption(kAppCaption);
    kxp::ignoreFileSizeSignal();
    kxp::useWindowModals();
}

}  // namespace plansmith
