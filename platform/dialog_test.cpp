/*
 * Exercises Dialog through real Qt widgets: positions in dialog units, controls found by id, data
 * exchange with bound variables, commands, and the Enter and Escape keys. The tests add a control
 * first and then bind a variable or attach a handler to its id. They act on it either through the
 * dialog's own setters or through simulated user input, since the two differ in which handlers
 * run. Handlers capture test locals by reference and leave counters or texts there for the checks.
 * Messages raised by a refused value end up in the fixture's hook, where the tests read them back.
 */
#include "dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "scripted_modal.h"
#include "test_application.h"

namespace kxp {
namespace {

class DialogTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are built, so the modal hook is already in place. Qt needs
    // its application object before the first widget, hence the call ahead of any Dialog. The
    // caption set here is the one the refused data exchange is expected to carry.
    void SetUp() override
    {
        testApplication();
        setApplicationCaption("TestApp");
    }
    ScriptedModalHook hook_;
    // Must stay declared after hook_, which it is built from. Members are destroyed in reverse
    // order, so the scope ends while the hook still exists.
    ScopedModalHook scope_{hook_};
};

TEST_F(DialogTest, DialogUnitsFollowTheFontBaseUnits)
{
    Dialog dialog("Test", 200, 100);
    const QSize base = dialog.baseUnits();
    // With base units of zero the comparisons below could hold as 0 == 0 and prove nothing.
    ASSERT_GT(base.width(), 0);
    ASSERT_GT(base.height(), 0);
    // Four horizontal units make one base width and eight vertical units one base height. So x 8
    // gives 8 / 4 = 2 widths, y 16 gives 16 / 8 = 2 heights, width 40 gives 10 and height 8 gives
    // 1.
    const QRect rect = dialog.duToPixels(8, 16, 40, 8);
    EXPECT_EQ(rect.left(), 2 * base.width());
    EXPECT_EQ(rect.top(), 2 * base.height());
    EXPECT_EQ(rect.width(), 10 * base.width());
    EXPECT_EQ(rect.height(), base.height());
}

TEST_F(DialogTest, ControlsByIdAndDropDownLists)
{
    Dialog dialog("Test", 200, 100);
    dialog.addDropDownList(1000, 10, 10, 50, 12);
    dialog.addEdit(1004, 10, 30, 50, 12);
    // No valid index is -1, so this value still standing later shows that the handler has not run.
    int picked = -1;
    dialog.onSelChange(1000, [&] { picked = dialog.comboSel(1000); });

    EXPECT_EQ(dialog.idOf(dialog.item(1004)), 1004);
    // An id that no control has yields a null pointer, so callers have to check before using the
    // result.
    EXPECT_EQ(dialog.item(42), nullptr);
    dialog.comboAdd(1000, "OFF");
    dialog.comboAdd(1000, "ON");
    EXPECT_EQ(dialog.comboSel(1000), -1) << "filling a box selects nothing";
    dialog.comboSetSel(1000, 1);
    EXPECT_EQ(dialog.itemText(1000), "ON");
    dialog.comboSetSel(1000, 5);
    EXPECT_EQ(dialog.comboSel(1000), -1) << "an index without an item clears the box";
    EXPECT_EQ(picked, -1) << "a selection by the program runs no handler";
    // Stands for a choice by the user, unlike comboSetSel, and so runs the handler. The handler
    // reads comboSel itself, which means the new selection has to be in place before the handler
    // is called.
    dialog.comboPick(1000, 0);
    EXPECT_EQ(picked, 0);
    dialog.enableItem(1000, false);
    dialog.comboPick(1000, 1);
    EXPECT_EQ(picked, 0) << "a disabled box takes no input";
}

// A list filled when it opens shows what was put in just then, whether the
// mouse or the keyboard opened it.
TEST_F(DialogTest, ADropDownHandlerFillsTheListBeforeItOpens)
{
    Dialog dialog("Test", 200, 100);
    QComboBox* combo = dialog.addDropDownList(1024, 10, 10, 80, 12);
    dialog.comboAdd(1024, "C:\\ Hard Disk");
    int opened = 0;
    // The counter goes into the added text, so each opening leaves an entry of its own and the
    // loop below can tell which opening added it.
    dialog.onDropDown(1024, [&] {
        ++opened;
        dialog.comboAdd(1024, "E:\\ Removable Disk " + std::to_string(opened));
    });
    dialog.show();
    // Mouse and key events need a window that is really on screen, so the test stops here if it
    // does not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Both ways of opening go through the widget's own event handling instead of calling
    // showPopup. Alt+Down is the key Qt opens a combo box with.
    struct Opening {
        const char* how;
        std::function<void()> open;
    } openings[] = {
        {"mouse", [&] { QTest::mouseClick(combo, Qt::LeftButton); }},
        {"keyboard", [&] { combo->setFocus(); QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier); }},
    };
    for (const Opening& o : openings) {
        // The old count is also the index of the entry about to be added. In the first pass it is
        // 1, so two rows are expected and row 1 ends in "1". In the second it is 2, with three
        // rows and row 2 ending in "2".
        const int before = combo->count();
        o.open();
        EXPECT_TRUE(combo->view()->isVisible()) << o.how;
        // Asks the model behind the visible list, so an entry added too late for the open popup
        // would show up as a missing row.
        EXPECT_EQ(combo->view()->model()->rowCount(), before + 1) << o.how;
        EXPECT_EQ(dialog.comboItemText(1024, before), "E:\\ Removable Disk " + std::to_string(opened)) << o.how;
        // Closed again so that the next way of opening starts from a closed list.
        combo->hidePopup();
    }
    EXPECT_EQ(opened, 2);
    // A box without a handler opens as before.
    dialog.addDropDownList(1026, 10, 30, 80, 12);
    dialog.comboAdd(1026, "SQUARE");
    dialog.itemAs<QComboBox>(1026)->showPopup();
    EXPECT_EQ(dialog.comboCount(1026), 1);
    dialog.itemAs<QComboBox>(1026)->hidePopup();
}

TEST_F(DialogTest, DataExchangeShowsWholeTextAndRefusesTooLong)
{
    Dialog dialog("Test", 200, 100);
    dialog.addEdit(1004, 10, 30, 50, 12);
    dialog.setDigitsOnly(1004);
    std::string value = "1234";
    dialog.bindText(1004, &value, 3);
    // False copies the bound variables into the controls, true reads the controls back into the
    // variables.
    dialog.updateData(false);
    // The program's own text is shown whole, unlike typed text.
    EXPECT_EQ(dialog.itemText(1004), "1234");
    // Four characters exceed the bound limit of three, so the read back fails and raises one
    // message.
    EXPECT_FALSE(dialog.updateData(true));
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "Enter no more than 3 characters.");
    EXPECT_EQ(hook_.messages()[0].request.caption, "TestApp");

    auto* edit = dialog.itemAs<QLineEdit>(1004);
    edit->clear();
    // The digit rule drops the "x", and the limit of three drops the final "6" once "987" is in
    // the field.
    QTest::keyClicks(edit, "98x76");
    EXPECT_EQ(dialog.itemText(1004), "987") << "typing takes three digits only";
    EXPECT_TRUE(dialog.updateData(true));
    EXPECT_EQ(value, "987");
}

TEST_F(DialogTest, DataExchangeOfNumbersChecksAndSelections)
{
    Dialog dialog("Test", 200, 100);
    dialog.addEdit(1010, 10, 10, 50, 12);
    dialog.addCheckBox(1011, "Grid", 10, 30, 50, 12);
    dialog.addDropDownList(1012, 10, 50, 50, 12);
    dialog.comboAdd(1012, "A");
    dialog.comboAdd(1012, "B");
    int32_t number = -42;
    bool checked = true;
    int selection = 1;
    dialog.bindInt(1010, &number, -100, 100);
    dialog.bindCheck(1011, &checked);
    dialog.bindComboIndex(1012, &selection);
    dialog.updateData(false);
    EXPECT_EQ(dialog.itemText(1010), "-42");
    EXPECT_TRUE(dialog.itemAs<QCheckBox>(1011)->isChecked());
    EXPECT_EQ(dialog.itemText(1012), "B");

    // Blanks around a number are accepted: " 17 " is read as 17.
    dialog.setItemText(1010, " 17 ");
    dialog.itemAs<QCheckBox>(1011)->setChecked(false);
    dialog.comboSetSel(1012, 0);
    // The loop below relies on number being 17, so a failure here ends the test.
    ASSERT_TRUE(dialog.updateData(true));
    EXPECT_EQ(number, 17);
    EXPECT_FALSE(checked);
    EXPECT_EQ(selection, 0);

    struct Case {
        const char* text;
        const char* message;
    };
    // The first two texts are not integers at all, and an empty field does not count as zero. 101
    // is an integer but lies above the bound of 100, so its message names the range instead.
    const Case refused[] = {{"1.5", "Please enter an integer."},
                            {"", "Please enter an integer."},
                            {"101", "Please enter an integer between -100 and 100."}};
    for (const Case& c : refused) {
        dialog.setItemText(1010, c.text);
        EXPECT_FALSE(dialog.updateData(true)) << c.text;
        // The hook collects the messages of all passes, so the newest one belongs to this case.
        EXPECT_EQ(hook_.messages().back().request.text, c.message);
        EXPECT_EQ(number, 17) << "a refused value leaves the member";
    }
}

TEST_F(DialogTest, MenuCommandsRunOnlyWhenEnabled)
{
    Dialog dialog("Test", 200, 100);
    QMenu* file = dialog.addMenu("File");
    dialog.addCommand(file, "Save File", 32772);
    int runs = 0;
    dialog.onCommand(32772, [&] { ++runs; });
    EXPECT_TRUE(dialog.triggerCommand(32772));
    dialog.enableCommand(32772, false);
    EXPECT_FALSE(dialog.commandEnabled(32772));
    EXPECT_FALSE(dialog.triggerCommand(32772));
    // Goes to the QAction directly, as a menu click would. Qt ignores trigger() on a disabled
    // action, so runs stays at 1.
    dialog.command(32772)->trigger();
    EXPECT_EQ(runs, 1);
    dialog.enableCommand(32772, true);
    dialog.command(32772)->trigger();
    EXPECT_EQ(runs, 2);
}

TEST_F(DialogTest, OkButtonAsksItsHandlerEscapeRejects)
{
    Dialog dialog("Test", 200, 100);
    dialog.addButton(1, "Close", 150, 80, 40, 14);
    bool allow = false;
    // The handler alone decides whether the dialog closes: as long as allow is false, pressing the
    // button leaves it open.
    dialog.onCommand(1, [&] {
        if (allow)
            dialog.endDialog(QDialog::Accepted);
    });
    dialog.show();
    dialog.triggerCommand(1);
    EXPECT_TRUE(dialog.isVisible());
    allow = true;
    // No Enter handler is set in this dialog, so Return presses the button with id 1 and reaches
    // the same command handler.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // With the handler refusing again, the dialog can only close through Escape itself. The
    // previous result was Accepted, so Rejected below must come from this second round.
    allow = false;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(DialogTest, TextNoticesForEveryChangeSelectionNoticesForTheUserOnly)
{
    Dialog dialog("Test", 200, 100);
    dialog.addEdit(1121, 10, 10, 50, 12);
    dialog.addDropDownList(1139, 10, 30, 50, 12);
    dialog.comboAdd(1139, "Line 1(near)");
    dialog.comboAdd(1139, "Line 2");
    int32_t width = 4;
    int line = 1;
    dialog.bindInt(1121, &width);
    dialog.bindComboIndex(1139, &line);
    std::vector<std::string> texts;
    int selections = 0;
    // Reads the text from the control during the notice, so the control must already hold the new
    // text when the handler runs.
    dialog.onTextChange(1121, [&] { texts.push_back(dialog.itemText(1121)); });
    dialog.onSelChange(1139, [&] { ++selections; });

    // The expected texts and selection count are running totals, not the effect of one step.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> texts;
        int selections;
    };
    // The order matters, as each step starts from what the last one left. Typing "3" gives "123"
    // only because the field holds "12" by then, and the program's selection of 0 makes the user's
    // later pick of 1 a real change.
    const Step steps[] = {
        {"data exchange into the controls", [&] { dialog.updateData(false); }, {"4"}, 0},
        {"the same text again is no change", [&] { dialog.setItemText(1121, "4"); }, {"4"}, 0},
        {"text set by the program", [&] { dialog.setItemText(1121, "12"); }, {"4", "12"}, 0},
        {"typed text", [&] { QTest::keyClicks(dialog.itemAs<QLineEdit>(1121), "3"); }, {"4", "12", "123"}, 0},
        {"selection set by the program", [&] { dialog.comboSetSel(1139, 0); }, {"4", "12", "123"}, 0},
        {"selection made by the user", [&] { dialog.comboPick(1139, 1); }, {"4", "12", "123"}, 1},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(texts, step.texts) << step.what;
        EXPECT_EQ(selections, step.selections) << step.what;
    }
}

TEST_F(DialogTest, ControlIdsBelongToTheirDialog)
{
    // Two dialogs give id 1121 to different kinds of control, and one sits
    // inside the other.
    Dialog outer("Outer", 200, 100);
    auto* inner = new Dialog("Inner", 100, 50);
    outer.addEdit(1121, 10, 10, 50, 12);
    inner->addButton(1121, "Color", 10, 10, 40, 14);
    // The outer dialog knows the inner one as a single control with id 130. The controls inside it
    // stay out of the outer dialog's ids.
    outer.addControl(130, inner, 10, 30, 100, 50);
    int outerRuns = 0, innerRuns = 0;
    outer.onTextChange(1121, [&] { ++outerRuns; });
    outer.onCommand(1121, [&] { ++outerRuns; });
    inner->onCommand(1121, [&] { ++innerRuns; });

    EXPECT_NE(outer.item(1121), inner->item(1121));
    EXPECT_TRUE(outer.itemAs<QLineEdit>(1121));
    EXPECT_EQ(outer.item(130), inner);
    inner->triggerCommand(1121);
    EXPECT_EQ(innerRuns, 1);
    EXPECT_EQ(outerRuns, 0);
    // Only the outer edit field changes: its text handler brings outerRuns from 0 to 1, while the
    // inner button of the same id keeps its label.
    outer.setItemText(1121, "7");
    EXPECT_EQ(outerRuns, 1);
    EXPECT_EQ(inner->itemText(1121), "Color");
    // idOf answers 0 for a widget that is not one of the dialog's own controls.
    EXPECT_EQ(outer.idOf(inner->item(1121)), 0) << "the inner dialog's control is not the outer's";

    // Enter in the inner dialog's control is the inner dialog's.
    std::vector<std::string> entered;
    // The prefix records which dialog took the key, since both report the same id 1121.
    outer.onEnterKey([&](int id) { entered.push_back("outer " + std::to_string(id)); });
    inner->onEnterKey([&](int id) { entered.push_back("inner " + std::to_string(id)); });
    outer.show();
    inner->item(1121)->setFocus();
    QTest::keyClick(inner->item(1121), Qt::Key_Return);
    outer.item(1121)->setFocus();
    QTest::keyClick(outer.item(1121), Qt::Key_Return);
    const std::vector<std::string> expected = {"inner 1121", "outer 1121"};
    EXPECT_EQ(entered, expected);
}

TEST_F(DialogTest, EnterGoesToTheDialogsHandlerWithTheFocusedControl)
{
    Dialog dialog("Test", 200, 100);
    dialog.addEdit(1001, 10, 10, 50, 12);
    dialog.addEdit(1121, 10, 30, 50, 12);
    dialog.addButton(1, "OK", 150, 80, 40, 14);
    int okRuns = 0;
    dialog.onCommand(1, [&] { ++okRuns; });
    std::vector<int> entered;
    // With this handler set, Enter no longer presses the button with id 1, as it does in a dialog
    // without one.
    dialog.onEnterKey([&](int id) { entered.push_back(id); });
    dialog.show();
    dialog.activateWindow();

    // Id 1 is the OK button itself: even with the focus on it, Enter goes to the handler and
    // okRuns stays 0.
    for (int id : {1001, 1121, 1}) {
        dialog.item(id)->setFocus();
        QTest::keyClick(dialog.item(id), Qt::Key_Return);
    }
    const std::vector<int> expected = {1001, 1121, 1};
    EXPECT_EQ(entered, expected);
    EXPECT_EQ(okRuns, 0) << "Enter presses no button";
    EXPECT_TRUE(dialog.isVisible());
    dialog.triggerCommand(1);
    EXPECT_EQ(okRuns, 1) << "the button itself still works";
}

}  // namespace
}  // namespace kxp
