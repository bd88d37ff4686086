/*
 * Drives the configuration dialog with clicks, keys and menu commands, then checks what its lists
 * and boxes show, what the controller's record holds and which bytes reach the disk. The dialog
 * tests share a fixture that gives each test its own scratch folder, modal hook and dialog.
 * Message boxes and file dialogs go to the hook, so a test queues its answer before the command
 * that asks and reads the recorded requests afterwards. Faulty or unusual records are written as
 * files and brought in through Load.
 */
#include "plansmith_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <cerrno>
#include <climits>

#include "file_io.h"
#include "plansmith_test_util.h"
#include "scratch_folder.h"
#include "scripted_modal.h"
#include "test_application.h"
#include "unwritable_targets.h"

namespace plansmith {
namespace {

using test::readBytes;

class DialogTest : public ::testing::Test {
protected:
    // The active window matters here: Qt gives keyboard focus only to widgets of the active
    // window, and several tests ask for the focus widget. The fixed clock keeps the date in a bin
    // file the same on every run.
    void SetUp() override
    {
        kxp::setApplicationCaption(kAppCaption);
        dialog_ = std::make_unique<CQuelZumPlansmithDlg>(folder_.path().string());
        dialog_->controller().clock = test::fixedDate;
        dialog_->show();
        QApplication::setActiveWindow(dialog_.get());
    }

    std::string listText(kxp::ReportList* list, int row, int column) const
    {
        return list->itemText(row, column);
    }
    std::string boxText(int id) const { return dialog_->itemText(id); }
    // Picks a view for a main list row the way the user does: a click on the
    // cell opens the drop-down, a choice closes it.
    void pickView(int row, const QString& view)
    {
        // The edit is left open by showViewInEditor and ended here by closing the popup. Without
        // the fatal-failure check, a failed assertion in the helper would return only from the
        // helper, and the null editor would be used below.
        kxp::CInPlaceCombo* editor = nullptr;
        ASSERT_NO_FATAL_FAILURE(showViewInEditor(row, view, &editor));
        editor->hidePopup();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The same through the editor's drop-down list: a click on its arrow
    // opens the list, a click on the view picks it.
    void pickViewFromDropDown(int row, const QString& view)
    {
        // Pending deferred deletions are carried out first, so an editor left from an earlier edit
        // cannot receive the clicks. The cell rectangle is in viewport coordinates, which is why
        // the click goes to the viewport and not to the list.
        kxp::CComboListCtrl* list = dialog_->mainList();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QPoint cell = list->visualRect(list->model()->index(row, 1)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        // A QPointer turns null when its widget is deleted, so the second null check, after the
        // arrow click, catches an editor that vanished when its list should have opened.
        QPointer<kxp::CInPlaceCombo> editor = list->inPlaceCombo();
        ASSERT_NE(editor, nullptr);
        // The style is asked where the arrow lies, so the click hits it whatever style the
        // application runs with.
        QStyleOptionComboBox option;
        option.initFrom(editor);
        option.subControls = QStyle::SC_All;
        const QRect arrow =
            editor->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, editor);
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, arrow.center());
        QCoreApplication::processEvents();
        ASSERT_NE(editor, nullptr);
        QAbstractItemView* popup = editor->view();
        ASSERT_TRUE(popup->isVisible());
        // findText gives -1 for a view that is not offered. Row -1 makes an invalid index, and the
        // assertion stops the helper before it clicks somewhere meaningless.
        const QModelIndex item = popup->model()->index(editor->findText(view), 0);
        ASSERT_TRUE(item.isValid());
        // An item outside the visible part of the list has no clickable position until it is
        // scrolled into view, so this comes before its rectangle is read.
        popup->scrollTo(item);
        const QPoint at = popup->visualRect(item).center();
        // A release too soon after the opening press, with the pointer still
        // where it was, is taken as the end of that press: the hand moves first
        // (from wherever an earlier test left the pointer).
        QTest::mouseMove(popup->viewport(), QPoint(1, 1));
        QTest::mouseMove(popup->viewport(), at);
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the choice editor over a main list row and moves it to a view,
    // as the arrow keys do, without ending the edit.
    void showViewInEditor(int row, const QString& view, kxp::CInPlaceCombo** shown = nullptr)
    {
        kxp::CComboListCtrl* list = dialog_->mainList();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QPoint cell = list->visualRect(list->model()->index(row, 1)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        kxp::CInPlaceCombo* editor = list->inPlaceCombo();
        ASSERT_NE(editor, nullptr);
        ASSERT_GE(editor->findText(view), 0);
        // Setting the index from code does not count as the user's choice in Qt:
        // currentIndexChanged is sent, activated is not. The edit therefore stays pending, which
        // the next check confirms.
        editor->setCurrentIndex(editor->findText(view));
        ASSERT_FALSE(editor->ended());
        // The pointer is written only after every check has passed, so a caller that uses it must
        // first make sure that the helper did not fail.
        if (shown != nullptr)
            *shown = editor;
    }

    // The controls that take Tab, top down and group by group.
    std::vector<QWidget*> tabOrder() const
    {
        // Written out by hand as the expected order, and also used as the list of controls whose
        // focus must be visible. A control added to the dialog that takes Tab has to be added here
        // in its place.
        std::vector<QWidget*> order = {dialog_->item(IDC_PARKING_GUIDE), dialog_->catalogueList(),
                                       dialog_->item(IDC_TOTAL_VIEW_COUNT), dialog_->mainList()};
        for (int box : {IDC_DEFAULT_VIEW, IDC_REAR_GEAR_VIEW, IDC_EMERGENCY_VIEW, IDC_LEFT_TURN_VIEW,
                        IDC_RIGHT_TURN_VIEW, IDC_SPEED_VIEW})
            order.push_back(dialog_->item(box));
        order.push_back(dialog_->item(1));
        return order;
    }

    // Declaration order matters: the application must exist before any widget, and the hook before
    // the scope that refers to it. Members are destroyed in reverse, so the dialog goes first,
    // while the hook and the folder still exist.
    QApplication& app_ = kxp::testApplication();
    test::ScratchFolder folder_;
    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    std::unique_ptr<CQuelZumPlansmithDlg> dialog_;
};

TEST_F(DialogTest, OpensWithTheLandscapeConfiguration)
{
    EXPECT_EQ(dialog_->windowTitle().toStdString(), "Plansmith");
    EXPECT_EQ(boxText(IDC_SCREEN_MODE), "LANDSCAPE");
    EXPECT_FALSE(dialog_->itemEnabled(IDC_SCREEN_MODE));
    EXPECT_EQ(boxText(IDC_PARKING_GUIDE), "ON");
    EXPECT_EQ(boxText(IDC_TOTAL_VIEW_COUNT), "6");

    kxp::ReportList* catalogue = dialog_->catalogueList();
    ASSERT_EQ(catalogue->itemCount(), 16);
    // Row numbers and view ids are different things: rows count from 0, and row 15 shows id 0x10,
    // which is 16. No row is the "Off" entry.
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(listText(catalogue, row, 0), std::to_string(row));
        EXPECT_NE(listText(catalogue, row, 1), "Off");
    }
    EXPECT_EQ(listText(catalogue, 15, 2), "0x10");

    // Both arrays are indexed by main list row. Row 3, for example, must show "LT2 + T5" with id
    // 0x09.
    const char* names[] = {"T4 + F2", "T4 + R2", "T1", "LT2 + T5", "T4 + RT2", "R3 + T5"};
    const char* ids[] = {"0x03", "0x06", "0x01", "0x09", "0x0C", "0x07"};
    ASSERT_EQ(dialog_->mainList()->itemCount(), 6);
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(listText(dialog_->mainList(), row, 0), std::to_string(row));
        EXPECT_EQ(listText(dialog_->mainList(), row, 1), names[row]);
        EXPECT_EQ(listText(dialog_->mainList(), row, 2), ids[row]);
    }
    // In the preset the six triggers take the six main rows in this order: default view row 0,
    // rear gear row 1, and so on to speed in row 5.
    const std::pair<int, const char*> triggers[] = {
        {IDC_DEFAULT_VIEW, "T4 + F2"},   {IDC_REAR_GEAR_VIEW, "T4 + R2"}, {IDC_EMERGENCY_VIEW, "T1"},
        {IDC_LEFT_TURN_VIEW, "LT2 + T5"}, {IDC_RIGHT_TURN_VIEW, "T4 + RT2"}, {IDC_SPEED_VIEW, "R3 + T5"}};
    for (const auto& [box, view] : triggers)
        EXPECT_EQ(boxText(box), view) << box;

    for (int command : {ID_SAVE_FILE, ID_SAVE_AS, ID_MAKE_BIN_FILE, ID_LOAD_FILE, ID_SET_DEFAULT_LANDSCAPE})
        EXPECT_TRUE(dialog_->commandEnabled(command)) << command;
    EXPECT_FALSE(dialog_->commandEnabled(ID_SET_DEFAULT_PORTRAIT));
    EXPECT_EQ(dialog_->command(ID_SET_DEFAULT_PORTRAIT)->text().toStdString(), "Protrait");
    EXPECT_FALSE(dialog_->item(IDC_LIMITED_PULSE)->isVisible());
    EXPECT_FALSE(dialog_->subList()->isVisible());
    // The entries run from index 0 to 10, so index 10 is the last of the 11.
    EXPECT_EQ(dialog_->comboCount(IDC_REAR_GEAR_DELAY), 11);
    EXPECT_EQ(dialog_->comboItemText(IDC_REAR_GEAR_DELAY, 10), "10 Sec");
}

TEST_F(DialogTest, InPlaceEditChangesTheRowAndClearsALostTrigger)
{
    // The emergency trigger points at T1, id 1, which only row 2 holds. Replacing that row's view
    // leaves the trigger without a main view, so it falls back to 0 and an empty box.
    pickView(2, "T2 + F1");
    EXPECT_EQ(listText(dialog_->mainList(), 2, 1), "T2 + F1");
    EXPECT_EQ(listText(dialog_->mainList(), 2, 2), "0x02");
    EXPECT_EQ(boxText(IDC_EMERGENCY_VIEW), "");
    // Trigger boxes have an entry for no view at index 0, so main row n stands at index n + 1. Row
    // 2 is entry 3, and it already carries the new name.
    EXPECT_EQ(dialog_->comboItemText(IDC_EMERGENCY_VIEW, 3), "T2 + F1");
    EXPECT_EQ(dialog_->controller().record.emergencyView, 0u);

    // Picking the new view for the emergency trigger.
    dialog_->comboPick(IDC_EMERGENCY_VIEW, 3);
    EXPECT_EQ(dialog_->controller().record.emergencyView, 2u);
    EXPECT_EQ(boxText(IDC_EMERGENCY_VIEW), "T2 + F1");

    // The preset puts everything back.
    dialog_->triggerCommand(ID_SET_DEFAULT_LANDSCAPE);
    EXPECT_EQ(listText(dialog_->mainList(), 2, 1), "T1");
    EXPECT_EQ(boxText(IDC_EMERGENCY_VIEW), "T1");
}

TEST_F(DialogTest, ViewPickedFromTheOpenDropDownReachesTheRecord)
{
    pickViewFromDropDown(2, "T2 + F1");
    EXPECT_EQ(listText(dialog_->mainList(), 2, 1), "T2 + F1");
    EXPECT_EQ(listText(dialog_->mainList(), 2, 2), "0x02");
    EXPECT_EQ(dialog_->controller().record.mainViewIds[2], 2);
    EXPECT_EQ(dialog_->controller().record.emergencyView, 0u);
    EXPECT_EQ(boxText(IDC_EMERGENCY_VIEW), "");
    // The edit must end with the choice; an editor still open here could write its view into the
    // row again later.
    EXPECT_EQ(dialog_->mainList()->inPlaceCombo(), nullptr);
}

TEST_F(DialogTest, TriggerAndParkingSelections)
{
    // Entry 1 is main row 0, whose id is 3. Entry 0, picked next for the left turn, stores 0 for
    // no view.
    dialog_->comboPick(IDC_SPEED_VIEW, 1);
    EXPECT_EQ(dialog_->controller().record.speedView, 3);
    dialog_->comboPick(IDC_LEFT_TURN_VIEW, 0);
    EXPECT_EQ(dialog_->controller().record.leftTurnView, 0u);
    dialog_->comboPick(IDC_PARKING_GUIDE, 0);
    EXPECT_EQ(dialog_->controller().record.parkingGuideLine, 0);

    // The cleared left turn trigger makes the build stop at its check, before any file dialog is
    // requested.
    dialog_->triggerCommand(ID_MAKE_BIN_FILE);
    EXPECT_EQ(hook_.messages().back().request.text, "The left trigger is not set.");
    EXPECT_TRUE(hook_.files().empty());
}

TEST_F(DialogTest, FileCommandsFromTheMenu)
{
    // Save As, then Load of that file, then Save File over it.
    hook_.chooseFile(folder_ / "one");
    // The chosen name has no extension, and the file appears as one.tlv.
    dialog_->triggerCommand(ID_SAVE_AS);
    ASSERT_EQ(readBytes(folder_ / "one.tlv").size(), 544u);

    // This change is never saved, so the load has to undo it: entry 4 is row 3, while the file
    // still holds row 0's view.
    dialog_->comboPick(IDC_DEFAULT_VIEW, 4);
    hook_.chooseFile(folder_ / "one.tlv");
    dialog_->triggerCommand(ID_LOAD_FILE);
    EXPECT_EQ(hook_.messages().back().request.text, "Complete to Load data from file");
    EXPECT_EQ(boxText(IDC_DEFAULT_VIEW), "T4 + F2") << "the loaded file's view";

    dialog_->comboPick(IDC_DEFAULT_VIEW, 3);
    // No file choice is queued: Save File writes to the file that was just loaded.
    dialog_->triggerCommand(ID_SAVE_FILE);
    EXPECT_EQ(hook_.messages().back().request.text, "Complete to save file. \n" + (folder_ / "one.tlv"));
    EXPECT_EQ(test::u32At(readBytes(folder_ / "one.tlv"), 64), 1u) << "main row 2 holds T1";

    // Choosing the .tlv name on purpose: the build must write one.bin beside it and leave the
    // configuration file in place, as the folder listing confirms.
    hook_.chooseFile(folder_ / "one.tlv");
    dialog_->triggerCommand(ID_MAKE_BIN_FILE);
    EXPECT_EQ(hook_.messages().back().request.text, "Complete to build bin file");
    EXPECT_EQ(readBytes(folder_ / "one.bin").size(), 581u);
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"one.bin", "one.tlv"}));
}

TEST_F(DialogTest, MenuCommandsWorkOnTheViewShownInAnOpenCellEditor)
{
    // Saving and loading first gives Save File a known file to write to in the next step.
    hook_.chooseFile(folder_ / "one");
    dialog_->triggerCommand(ID_SAVE_AS);
    hook_.chooseFile(folder_ / "one.tlv");
    dialog_->triggerCommand(ID_LOAD_FILE);

    // Save File writes the view the editor shows, and the left turn trigger
    // that lost its view with it.
    showViewInEditor(3, "T2 + RT1");
    dialog_->triggerCommand(ID_SAVE_FILE);
    // The main view ids start at byte 392 with four bytes each, so row 3 is at 392 + 12 = 404. The
    // left turn trigger had row 3's old view, id 9, and is therefore written as 0.
    const std::vector<uint8_t> saved = readBytes(folder_ / "one.tlv");
    EXPECT_EQ(test::u32At(saved, 392 + 3 * 4), 11u) << "main row 3";
    EXPECT_EQ(test::u32At(saved, 72), 0u) << "left turn view";

    // Make BinFile checks the view the editor shows.
    dialog_->triggerCommand(ID_SET_DEFAULT_LANDSCAPE);
    showViewInEditor(3, "T2 + RT1");
    // An unchanged number of file dialogs shows that the build was refused before it asked for a
    // name.
    const size_t dialogs = hook_.files().size();
    dialog_->triggerCommand(ID_MAKE_BIN_FILE);
    EXPECT_EQ(hook_.messages().back().request.text, "The left trigger is not set.");
    EXPECT_EQ(hook_.files().size(), dialogs);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder_ / "qzAppConfig_Land.bin")));

    // The preset replaces what the editor showed; the edit does not come back
    // into the new rows when the focus moves on.
    showViewInEditor(2, "T2 + F1");
    dialog_->triggerCommand(ID_SET_DEFAULT_LANDSCAPE);
    // Moving the focus away is what would make a leftover editor hand in its view. Row 2 and the
    // emergency trigger must both still hold id 1 afterwards.
    dialog_->item(IDC_DEFAULT_VIEW)->setFocus();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(listText(dialog_->mainList(), 2, 1), "T1");
    EXPECT_EQ(dialog_->controller().record.mainViewIds[2], 1);
    EXPECT_EQ(dialog_->controller().record.emergencyView, 1u);
    EXPECT_EQ(boxText(IDC_EMERGENCY_VIEW), "T1");
}

TEST_F(DialogTest, TabLeavesTheListsForTheNextControl)
{
    QApplication::setActiveWindow(dialog_.get());
    // The cast gives both list elements one type, which the braced list needs. The selected row
    // makes sure that Tab leaves the list even when there is a current row to move from.
    for (kxp::ReportList* list : {dialog_->catalogueList(), static_cast<kxp::ReportList*>(dialog_->mainList())}) {
        list->setFocus();
        list->selectRow(0);
        ASSERT_TRUE(list->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(list->hasFocus()) << list->controlId();
        list->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_FALSE(list->hasFocus()) << list->controlId();
    }
    // From the main list on, the trigger boxes come next.
    dialog_->mainList()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog_->item(IDC_DEFAULT_VIEW));
}

// The controls that Tab reaches, in the order it reaches them from the
// dialog: visible, enabled and taking Tab.
std::vector<QWidget*> tabChain(QWidget* dialog)
{
    std::vector<QWidget*> chain;
    // Qt links the widgets of a window in a ring, so the walk ends when it comes back to the
    // dialog. The ring also holds labels, hidden and disabled widgets, which the condition filters
    // out.
    for (QWidget* w = dialog->nextInFocusChain(); w != dialog; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            chain.push_back(w);
    return chain;
}

TEST_F(DialogTest, TabRunsFromTheTopControlDown)
{
    // Compared by control id.
    auto ids = [this](const std::vector<QWidget*>& controls) {
        std::vector<int> out;
        for (QWidget* control : controls)
            out.push_back(dialog_->idOf(control));
        return out;
    };
    const std::vector<QWidget*> expected = tabOrder();
    EXPECT_EQ(ids(tabChain(dialog_.get())), ids(expected));
    // The dialog opens on the top control, and Tab walks the same way round.
    ASSERT_EQ(dialog_->idOf(QApplication::focusWidget()), IDC_PARKING_GUIDE);
    // The loop goes one step past the last control to check the wrap. With 11 controls, step 11
    // gives 11 % 11 = 0, the parking guide box where the walk began.
    for (size_t i = 1; i <= expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(dialog_->idOf(QApplication::focusWidget()), dialog_->idOf(expected[i % expected.size()])) << i;
    }
}

// Every control Tab reaches looks different with the focus than without,
// from the start (before any key), and the Close button, the default one,
// also after a Tab.
TEST_F(DialogTest, TheFocusShows)
{
    // Takes one picture with the focus and one after it has moved elsewhere; equal pictures mean
    // that the focus cannot be seen. The focus goes to the Close button, or to the parking guide
    // box when Close itself is examined.
    auto marked = [this](QWidget* control) {
        control->setFocus(Qt::OtherFocusReason);
        const QImage focused = control->grab().toImage();
        QWidget* other = dialog_->item(control == dialog_->item(1) ? IDC_PARKING_GUIDE : 1);
        other->setFocus(Qt::OtherFocusReason);
        return focused != control->grab().toImage();
    };
    for (QWidget* control : tabOrder())
        EXPECT_TRUE(marked(control)) << control->metaObject()->className() << " " << dialog_->idOf(control);
    // Some styles draw the focus mark only once the keyboard has been used, so the default button
    // is compared again after a real Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(marked(dialog_->item(1)));
}

// A count read from a file shows whole, however long: from its first
// character to past its last the cursor moves the text's full width, so
// nothing is scrolled out of the box.
TEST_F(DialogTest, ViewModeCountShowsTheWholeValue)
{
    QLineEdit* count = dialog_->itemAs<QLineEdit>(IDC_TOTAL_VIEW_COUNT);
    // INT32_MIN is the longest value at 11 characters, and the final 6 checks that a short value
    // still fits the same rules after the long ones.
    for (const int32_t value : {-258139568, INT32_MIN, INT32_MAX, 6}) {
        AppConfigRecord record = dialog_->controller().record;
        record.totalViewCount = value;
        test::writeBytes(folder_ / "count.tlv", encodeAppConfigTlv(record));
        hook_.chooseFile(folder_ / "count.tlv");
        dialog_->triggerCommand(ID_LOAD_FILE);
        ASSERT_EQ(count->text().toStdString(), std::to_string(value));
        // The box scrolls its text when it paints.
        auto cursorAt = [count](int position) {
            count->setCursorPosition(position);
            count->grab();
            return count->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        };
        const int first = cursorAt(0);
        const int last = cursorAt(count->text().size());
        // In a scrolled box the cursor would travel less than the text's width. One pixel is
        // allowed for rounding, and the two checks below keep both ends inside the box.
        EXPECT_NEAR(last - first, count->fontMetrics().horizontalAdvance(count->text()), 1) << value;
        EXPECT_GT(first, 0) << value;
        EXPECT_LT(last, count->width()) << value;
    }
    // The box grew to its left, clear of its label.
    EXPECT_EQ(count->geometry().right(), dialog_->duToPixels(268, 87, 31, 12).right());
    // The label is looked up by its text. Its text width, not its own right edge, is compared with
    // the box, since a label may be wider than its words.
    QLabel* label = nullptr;
    for (QLabel* candidate : dialog_->findChildren<QLabel*>())
        if (candidate->text() == "View Mode Count")
            label = candidate;
    ASSERT_NE(label, nullptr);
    EXPECT_LT(label->geometry().left() + label->sizeHint().width(), count->geometry().left());
}

TEST_F(DialogTest, MakeBinFileRefusesEachLoadedFault)
{
    struct Case {
        const char* message;
        void (*change)(AppConfigRecord&);
    };
    // Each case spoils one field of an otherwise good record, so the message can only come from
    // that field's check. The rear case uses 0x0100, which is 256: a trigger that is not zero but
    // still counts as not set.
    const Case cases[] = {
        {"View Count parameter is smaller than 6.", [](AppConfigRecord& r) { r.mainViewCount = 5; }},
        {"Total View Count parameter is smaller than 6.", [](AppConfigRecord& r) { r.totalViewCount = 5; }},
        {"View ID is not properly.", [](AppConfigRecord& r) { r.mainViewIds[0] = 0; }},
        {"The default trigger is not set.", [](AppConfigRecord& r) { r.defaultView = 0; }},
        {"The speed limit trigger is not set.", [](AppConfigRecord& r) { r.speedView = 0; }},
        {"The rear trigger is not set.", [](AppConfigRecord& r) { r.rearGearView = 0x0100; }},
        {"The left trigger is not set.", [](AppConfigRecord& r) { r.leftTurnView = 0; }},
        {"The right trigger is not set.", [](AppConfigRecord& r) { r.rightTurnView = 0; }},
        {"The emergency trigger is not set.", [](AppConfigRecord& r) { r.emergencyView = 0; }},
    };
    // Copied before the loop because every load replaces the controller's record; otherwise the
    // faults would add up from case to case.
    const AppConfigRecord start = dialog_->controller().record;
    for (const Case& c : cases) {
        AppConfigRecord record = start;
        c.change(record);
        test::writeBytes(folder_ / "fault.tlv", encodeAppConfigTlv(record));
        hook_.chooseFile(folder_ / "fault.tlv");
        dialog_->triggerCommand(ID_LOAD_FILE);
        const size_t dialogs = hook_.files().size();
        dialog_->triggerCommand(ID_MAKE_BIN_FILE);
        EXPECT_EQ(hook_.messages().back().request.text, c.message);
        EXPECT_EQ(hook_.files().size(), dialogs) << c.message;
    }
    // All cases reuse one file name, so any other name in the folder would be a bin file written
    // in spite of a refusal.
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"fault.tlv"});
}

TEST_F(DialogTest, CloseAsksAndChecksTheLimitedPulse)
{
    // Answering No must leave the dialog open with everything as it was, since the rest of the
    // test goes on using it.
    hook_.answerMessage(kxp::Answer::No);
    dialog_->triggerCommand(ID_EXIT_APPLICATION);
    EXPECT_TRUE(dialog_->isVisible());

    // A loaded limited pulse of four digits fails the edit's check.
    AppConfigRecord record = dialog_->controller().record;
    record.limitedPulse = 1234;
    test::writeBytes(folder_ / "pulse.tlv", encodeAppConfigTlv(record));
    hook_.chooseFile(folder_ / "pulse.tlv");
    dialog_->triggerCommand(ID_LOAD_FILE);
    // The limited pulse box is hidden, yet it takes the loaded value and its length check still
    // holds the dialog open: "1234" has four characters where three are allowed.
    EXPECT_EQ(dialog_->itemText(IDC_LIMITED_PULSE), "1234");
    hook_.answerMessage(kxp::Answer::Yes);
    dialog_->triggerCommand(1);
    EXPECT_EQ(hook_.messages().back().request.text, "Enter no more than 3 characters.");
    EXPECT_TRUE(dialog_->isVisible());

    // Escape ends the dialog without a question.
    const size_t asked = hook_.messages().size();
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(hook_.messages().size(), asked);
}

TEST_F(DialogTest, CloseButtonEndsTheDialogAfterYes)
{
    hook_.answerMessage(kxp::Answer::Yes);
    // The same Close button as command 1 above, now pressed with the mouse. The preset's values
    // pass the check, so Yes ends the dialog with Accepted.
    QTest::mouseClick(dialog_->itemAs<QPushButton>(1), Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(hook_.messages().back().request.caption, "Plansmith Exit");
}

TEST_F(DialogTest, AboutIsANestedModalDialog)
{
    std::string caption;
    // The hook runs this function in place of a user while the About dialog is up, and the value
    // returned is the dialog's result. The caption is copied out because the dialog is only
    // reachable in here.
    hook_.answerDialog([&caption](QDialog& about) {
        caption = about.windowTitle().toStdString();
        QString path = QStringLiteral(PLANSMITH_SCREENSHOT);
        path.replace(QStringLiteral("plansmith_main.png"), QStringLiteral("plansmith_about.png"));
        EXPECT_TRUE(about.grab().save(path));
        return int(QDialog::Accepted);
    });
    dialog_->triggerCommand(ID_ABOUT);
    // toStdString gives UTF-8, so the end of the expected caption is spelled as UTF-8 bytes.
    EXPECT_EQ(caption, "QuelZumPlansmith \xEC\xA0\x95\xEB\xB3\xB4");
}

TEST_F(DialogTest, ScreenshotOfTheMainWindow)
{
    dialog_->mainList()->selectRow(0);
    const QImage shot = dialog_->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 600);
    EXPECT_TRUE(shot.save(QStringLiteral(PLANSMITH_SCREENSHOT)));

    // And with the choice editor open over a cell.
    kxp::CComboListCtrl* list = dialog_->mainList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(1, 1)).center());
    ASSERT_NE(list->inPlaceCombo(), nullptr);
    QString path = QStringLiteral(PLANSMITH_SCREENSHOT);
    // The replacement relies on the configured path containing plansmith_main.png. With another
    // name nothing would be replaced, and this picture would overwrite the one saved above.
    path.replace(QStringLiteral("plansmith_main.png"), QStringLiteral("plansmith_editing.png"));
    EXPECT_TRUE(dialog_->grab().save(path));
}

TEST(PlansmithApp, StartLetsAWritePastTheFileSizeLimitBeReported)
{
    // The application name is shared by the whole process, so it is kept here and put back for the
    // tests that run later.
    const QString name = QApplication::applicationName();
    kxtest::ScratchFolder folder;
    const std::string path = (folder / "AppConfig.tlv").string();
    // Writing past the limit would normally end the process with a signal. After
    // PrepareApplication the write fails with EFBIG instead, and the empty folder shows that
    // neither the target nor a partial file stays behind.
    EXPECT_EQ(kxtest::writeAfterStartPastFileSizeLimit(
                  PrepareApplication, [&] { return kxp::replaceFile(path, std::vector<uint8_t>(100000, 7)); }),
              EFBIG);
    EXPECT_EQ(QApplication::applicationName(), "QuelZumPlansmith");
    QApplication::setApplicationName(name);
    EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace plansmith
