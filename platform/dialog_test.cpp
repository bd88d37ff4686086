#include "dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "scripted_modal.h"
#include "test_application.h"

namespace kxp {
namespace {

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApplication();
        setApplicationCaption("TestApp");
    }
    ScriptedModalHook hook_;
    ScopedModalHook scope_{hook_};
};

TEST_F(DialogTest, DialogUnitsFollowTheFontBaseUnits)
{
    Dialog dialog("Test", 200, 100);
    const QSize base = dialog.baseUnits();
    ASSERT_GT(base.width(), 0);
    ASSERT_GT(base.height(), 0);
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
    int picked = -1;
    dialog.onSelChange(1000, [&] { picked = dialog.comboSel(1000); });

    EXPECT_EQ(dialog.idOf(dialog.item(1004)), 1004);
    EXPECT_EQ(dialog.item(42), nullptr);
    dialog.comboAdd(1000, "OFF");
    dialog.comboAdd(1000, "ON");
    EXPECT_EQ(dialog.comboSel(1000), -1) << "filling a box selects nothing";
    dialog.comboSetSel(1000, 1);
    EXPECT_EQ(dialog.itemText(1000), "ON");
    dialog.comboSetSel(1000, 5);
    EXPECT_EQ(dialog.comboSel(1000), -1) << "an index without an item clears the box";
    EXPECT_EQ(picked, -1) << "a selection by the program runs no handler";
    dialog.comboPick(1000, 0);
    EXPECT_EQ(picked, 0);
    dialog.enableItem(1000, false);
    dialog.comboPick(1000, 1);
    EXPECT_EQ(picked, 0) << "a disabled box takes no input";
}

TEST_F(DialogTest, DataExchangeShowsWholeTextAndRefusesTooLong)
{
    Dialog dialog("Test", 200, 100);
    dialog.addEdit(1004, 10, 30, 50, 12);
    dialog.setDigitsOnly(1004);
    std::string value = "1234";
    dialog.bindText(1004, &value, 3);
    dialog.updateData(false);
    // The program's own text is shown whole, unlike typed text.
    EXPECT_EQ(dialog.itemText(1004), "1234");
    EXPECT_FALSE(dialog.updateData(true));
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(hook_.messages()[0].request.text, "Enter no more than 3 characters.");
    EXPECT_EQ(hook_.messages()[0].request.caption, "TestApp");

    auto* edit = dialog.itemAs<QLineEdit>(1004);
    edit->clear();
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

    dialog.setItemText(1010, " 17 ");
    dialog.itemAs<QCheckBox>(1011)->setChecked(false);
    dialog.comboSetSel(1012, 0);
    ASSERT_TRUE(dialog.updateData(true));
    EXPECT_EQ(number, 17);
    EXPECT_FALSE(checked);
    EXPECT_EQ(selection, 0);

    struct Case {
        const char* text;
        const char* message;
    };
    const Case refused[] = {{"1.5", "Please enter an integer."},
                            {"", "Please enter an integer."},
                            {"101", "Please enter an integer between -100 and 100."}};
    for (const Case& c : refused) {
        dialog.setItemText(1010, c.text);
        EXPECT_FALSE(dialog.updateData(true)) << c.text;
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
    dialog.onCommand(1, [&] {
        if (allow)
            dialog.endDialog(QDialog::Accepted);
    });
    dialog.show();
    dialog.triggerCommand(1);
    EXPECT_TRUE(dialog.isVisible());
    allow = true;
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    allow = false;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace kxp
