/*
 * Drives a list whose cells are edited through an in-place combo box, using simulated clicks and
 * keys, and checks when the editor opens, where it lies and how an edit ends. The fixture builds a
 * shown list of six rows and records each cellEdited signal in edits_, so a test can compare the
 * cell's text with what was reported. An ended editor stays alive until its deferred deletion is
 * delivered, which is why tests call settle() before they expect inPlaceCombo() to be null or
 * click for the next editor.
 */
#include "combo_list_ctrl.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <tuple>
#include <vector>

#include "test_application.h"

namespace kxp {
namespace {

// The text at index n is V(n + 1): index 0 gives V1 and index 15 gives V16. The expectations below
// rely on this offset.
QStringList sixteenChoices()
{
    QStringList names;
    for (int i = 1; i <= 16; ++i)
        names << QStringLiteral("V%1").arg(i);
    return names;
}

class ComboListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApplication();
        list_.setControlId(1008);
        list_.addColumn(0, "No.", 35, Qt::AlignHCenter);
        list_.addColumn(1, "View", 100);
        list_.addColumn(2, "ID", 84, Qt::AlignHCenter);
        list_.setMultiSelect(true);
        // Row r shows V(r + 3), which is choice index r + 2; row 2, for example, shows V5 at index
        // 4. The choices are registered before the row is inserted, so SetCellCombo() has to
        // accept a row that is not there yet.
        for (int row = 0; row < 6; ++row) {
            list_.SetCellCombo(row, sixteenChoices());
            list_.insertItem(row, std::to_string(row));
            list_.setItemText(row, 1, "V" + std::to_string(row + 3));
            list_.setItemText(row, 2, "id");
        }
        // The column widths add up to 219, so they fit in 240, and the height leaves empty space
        // below the six rows. The scrolling and click-below tests depend on this.
        list_.resize(240, 300);
        list_.show();
        QApplication::setActiveWindow(&list_);
        QObject::connect(&list_, &CComboListCtrl::cellEdited, &list_,
                         [this](int id, int row, int column, const QString& text) {
                             edits_.emplace_back(id, row, column, text.toStdString());
                         });
    }

    QPoint cellCentre(int row, int column) const
    {
        // visualRect() answers in viewport coordinates, so clicks at this point must be sent to
        // the viewport and not to the list itself.
        return list_.visualRect(list_.model()->index(row, column)).center();
    }
    void click(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(list_.viewport(), Qt::LeftButton, modifiers, cellCentre(row, column));
    }
    // Lets an ended editor's window go, as the event loop would.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Members are built in this order: the application has to exist before list_, which is a
    // widget, and edits_ outlives list_, whose signal handler appends to it.
    QApplication& app_ = testApplication();
    std::vector<std::tuple<int, int, int, std::string>> edits_;
    CComboListCtrl list_;
};

TEST_F(ComboListTest, RegisteredCellsOnly)
{
    EXPECT_EQ(list_.GetCellKind(3, 1), CELL_COMBO);
    EXPECT_EQ(list_.GetCellKind(3, 0), CELL_NONE);
    EXPECT_EQ(list_.GetCellKind(3, 2), CELL_NONE);
    // Row 40 lies far beyond the six rows and must answer CELL_NONE like a cell without choices.
    EXPECT_EQ(list_.GetCellKind(40, 1), CELL_NONE);
    for (int column : {0, 2}) {
        // Two clicks, so that neither the click that selects the row nor one on the already
        // selected row opens an editor.
        click(2, column);
        click(2, column);
        EXPECT_EQ(list_.inPlaceCombo(), nullptr) << "column " << column;
    }
}

TEST_F(ComboListTest, ClickOpensEditorOverTheCellWithTheRowsChoice)
{
    // With no edit open, a single click is enough, even though the row was not selected before.
    click(2, 1);
    CInPlaceCombo* editor = list_.inPlaceCombo();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->row(), 2);
    EXPECT_EQ(editor->column(), 1);
    EXPECT_EQ(editor->count(), 16);
    EXPECT_EQ(editor->currentText().toStdString(), "V5");
    // The cell with its grid line, which the visual rectangle leaves out.
    const QRect cell = list_.visualRect(list_.model()->index(2, 1)).adjusted(0, 0, 1, 1);
    EXPECT_EQ(editor->geometry(), cell);
    // Sixteen choices: the open list has room for eleven rows below the cell.
    EXPECT_EQ(list_.lastEditorRect().bottom(), cell.bottom() + 11 * cell.height());
    // Five of the sixteen choices are left to be reached by scrolling.
    EXPECT_EQ(editor->maxVisibleItems(), 11);
}

TEST_F(ComboListTest, PickingCommitsAndTellsTheParent)
{
    click(1, 1);
    CInPlaceCombo* editor = list_.inPlaceCombo();
    ASSERT_NE(editor, nullptr);
    editor->setCurrentIndex(8);
    editor->hidePopup();  // the drop-down list closes after the choice
    // Text and signal are checked before settle(): the commit must be complete when hidePopup()
    // returns, and just the editor's deletion may come later.
    EXPECT_EQ(list_.itemText(1, 1), "V9");
    ASSERT_EQ(edits_.size(), 1u);
    EXPECT_EQ(edits_[0], std::make_tuple(1008, 1, 1, std::string("V9")));
    settle();
    EXPECT_EQ(list_.inPlaceCombo(), nullptr);
}

// The editor's own drop-down list, opened and used as a user does: the edit
// stays open while the list takes the focus, and the picked choice is what
// the cell takes. Escape closes the list and the edit with the old text.
enum class Opening { ArrowClick, AltDown };
enum class Picking { Mouse, Keys, Escape };

TEST_F(ComboListTest, DropDownOpensAndItsPickCommits)
{
    // The number is the choice index to pick, and each way uses the next row. Row 1 starts at
    // index 3, so its choice 9 takes six Down keys and gives V10. The Escape way runs on row 4,
    // which already starts at index 6, so no Down key is sent before Escape.
    const std::tuple<Opening, Picking, int> ways[] = {
        {Opening::ArrowClick, Picking::Mouse, 8},
        {Opening::ArrowClick, Picking::Keys, 9},
        {Opening::AltDown, Picking::Mouse, 12},
        {Opening::AltDown, Picking::Keys, 10},
        {Opening::ArrowClick, Picking::Escape, 6},
    };
    int row = 0;
    for (const auto& [opening, picking, choice] : ways) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        edits_.clear();
        click(row, 1);
        // QPointer turns null if the editor is deleted, so the second null check below shows that
        // it survived the opening of its list.
        QPointer<CInPlaceCombo> editor = list_.inPlaceCombo();
        ASSERT_NE(editor, nullptr);
        const int before = editor->currentIndex();
        ASSERT_EQ(before, row + 2);  // the cell shows V(row + 3)

        if (opening == Opening::ArrowClick) {
            // The arrow's place depends on the style, so the style is asked for it instead of
            // assuming an offset from the right edge.
            QStyleOptionComboBox option;
            option.initFrom(editor);
            option.subControls = QStyle::SC_All;
            const QRect arrow = editor->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                QStyle::SC_ComboBoxArrow, editor);
            QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, arrow.center());
        } else {
            QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
        }
        QCoreApplication::processEvents();
        // The popup has taken the focus by now; an editor that treated this as leaving the cell
        // would already have reported an edit.
        EXPECT_TRUE(edits_.empty());
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(editor->ended());
        QAbstractItemView* popup = editor->view();
        ASSERT_TRUE(popup->isVisible());

        if (picking == Picking::Mouse) {
            // Moving over the list first, as a hand does, before the release.
            popup->scrollTo(popup->model()->index(choice, 0));
            // Read after the scrolling, because the rectangle moves with it; index 12 can lie
            // outside the eleven visible rows.
            const QPoint at = popup->visualRect(popup->model()->index(choice, 0)).center();
            // A release too soon after the opening press, with the pointer still
            // where it was, is taken as the end of that press: the hand moves first
            // (from wherever an earlier test left the pointer).
            QTest::mouseMove(popup->viewport(), QPoint(1, 1));
            QTest::mouseMove(popup->viewport(), at);
            QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        } else {
            for (int step = before; step < choice; ++step)
                QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, picking == Picking::Keys ? Qt::Key_Return : Qt::Key_Escape);
        }
        QCoreApplication::processEvents();
        // The popup belongs to the editor, so it is looked at before settle() lets the editor go.
        EXPECT_FALSE(popup->isVisible());
        const std::string picked = "V" + std::to_string((picking == Picking::Escape ? before : choice) + 1);
        EXPECT_EQ(list_.itemText(row, 1), picked);
        ASSERT_EQ(edits_.size(), 1u);
        EXPECT_EQ(edits_[0], std::make_tuple(1008, row, 1, picked));
        settle();
        EXPECT_EQ(list_.inPlaceCombo(), nullptr);
        ++row;
    }
}

TEST_F(ComboListTest, EscapeKeepsTheTextButStillTells)
{
    click(0, 1);
    CInPlaceCombo* editor = list_.inPlaceCombo();
    ASSERT_NE(editor, nullptr);
    // Moves the editor from V3 to V1, so that a commit on Escape would show in the cell.
    editor->setCurrentIndex(0);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(list_.itemText(0, 1), "V3");
    ASSERT_EQ(edits_.size(), 1u);
    EXPECT_EQ(std::get<3>(edits_[0]), "V3");
}

TEST_F(ComboListTest, ClickElsewhereCommitsAndOpensNothingUntilTheNextClick)
{
    click(0, 1);
    ASSERT_NE(list_.inPlaceCombo(), nullptr);
    list_.inPlaceCombo()->setCurrentIndex(15);
    // This click lands on another combo cell but is used up by ending the open edit, which commits
    // index 15 as V16.
    click(3, 1);
    EXPECT_EQ(list_.itemText(0, 1), "V16");
    EXPECT_EQ(edits_.size(), 1u);
    settle();
    EXPECT_EQ(list_.inPlaceCombo(), nullptr);
    click(3, 1);
    ASSERT_NE(list_.inPlaceCombo(), nullptr);
    EXPECT_EQ(list_.inPlaceCombo()->row(), 3);
}

TEST_F(ComboListTest, DestroyingTheListDropsAnOpenEdit)
{
    // Declared outside the block, since the handler holds a reference to it while the list is
    // being destroyed.
    int told = 0;
    {
        CComboListCtrl list;
        list.addColumn(0, "No.", 35);
        list.addColumn(1, "View", 100);
        list.insertItem(0, "0");
        list.setItemText(0, 1, "V1");
        list.SetCellCombo(0, sixteenChoices());
        list.show();
        QObject::connect(&list, &CComboListCtrl::cellEdited, [&told] { ++told; });
        ASSERT_TRUE(list.ShowInPlaceCombo(0, 1, sixteenChoices(), "V1"));
    }
    EXPECT_EQ(told, 0);
}

TEST_F(ComboListTest, ModifiersSelectRowsWithoutEditor)
{
    click(1, 0);
    click(3, 1, Qt::ControlModifier);
    EXPECT_EQ(list_.inPlaceCombo(), nullptr);
    click(4, 1, Qt::ShiftModifier);
    EXPECT_EQ(list_.inPlaceCombo(), nullptr);
    // A lower bound: rows 1, 3 and 4 were clicked, and the exact extent of the Shift range is left
    // open.
    EXPECT_GE(list_.selectionModel()->selectedRows().size(), 3);
}

TEST_F(ComboListTest, ClickBelowTheRowsIsSwallowed)
{
    click(2, 0);
    ASSERT_EQ(list_.selectionModel()->selectedRows().size(), 1);
    // Three pixels above the bottom edge is below the last row; the selection and the current row
    // must both survive the click.
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(50, list_.viewport()->height() - 3));
    EXPECT_EQ(list_.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list_.currentRow(), 2);
}

TEST_F(ComboListTest, ScrollingEndsAnOpenEdit)
{
    click(5, 1);
    ASSERT_NE(list_.inPlaceCombo(), nullptr);
    list_.inPlaceCombo()->setCurrentIndex(1);
    list_.resize(120, 300);  // columns now reach past the right edge
    // A scroll bar clamps its value to its range, so without the narrowing above, 30 would become
    // 0 and nothing would scroll.
    list_.horizontalScrollBar()->setValue(30);
    EXPECT_EQ(list_.itemText(5, 1), "V2");
    EXPECT_EQ(edits_.size(), 1u);
}

}  // namespace
}  // namespace kxp
