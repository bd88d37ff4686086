#include "combo_list_ctrl.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

#include <cstdio>

namespace kxp {

CInPlaceCombo::CInPlaceCombo(CComboListCtrl* list, int row, int column, const QStringList& choices,
                             const QString& initialText)
    : QComboBox(list->viewport()), list_(list), row_(row), column_(column),
      initialText_(initialText), choices_(choices)
{
    setEditable(false);
    setFont(list->font());
    setFocusPolicy(Qt::StrongFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    // Room for eleven rows when there are ten choices or more, as many as
    // there are otherwise.
    setMaxVisibleItems(choices.size() >= 10 ? 11 : std::max(1, int(choices.size())));
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    addItems(choices_);
    setCurrentIndex(-1);
    // However the drop-down list closes (a pick, Escape, a click beside it),
    // its window hides.
    view()->window()->installEventFilter(this);
}

void CInPlaceCombo::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape belong to the editor, not to the dialog around it.
    switch (event->key()) {
    case Qt::Key_Escape:
        cancelled_ = true;
        returnFocus();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        returnFocus();
        event->accept();
        return;
    default:
        QComboBox::keyPressEvent(event);
    }
}

void CInPlaceCombo::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // The editor's own drop-down list takes the focus while it is open (and,
    // depending on the window system, with a reason other than the popup's);
    // the edit goes on until the list has closed.
    if (event->reason() == Qt::PopupFocusReason || popupOpen_)
        return;
    finishEdit();
}

void CInPlaceCombo::showPopup()
{
    popupOpen_ = true;
    QComboBox::showPopup();
    if (!view()->window()->isVisible())
        popupOpen_ = false;
}

void CInPlaceCombo::hidePopup()
{
    const bool wasOpen = popupOpen_;
    QComboBox::hidePopup();
    // Without an open list there is nothing to wait for.
    if (!wasOpen)
        returnFocus();
}

bool CInPlaceCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched == view()->window() && popupOpen_)
        popupClosed();
    return QComboBox::eventFilter(watched, event);
}

void CInPlaceCombo::popupClosed()
{
    popupOpen_ = false;
    // A pick from the list becomes the current choice only after the list
    // has closed, in the same turn of the event loop: the edit ends after it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!ended_)
                returnFocus();
        },
        Qt::QueuedConnection);
}

void CInPlaceCombo::returnFocus()
{
    list_->setFocus(Qt::OtherFocusReason);
    // Without an active window the focus does not move; end the edit anyway.
    finishEdit();
}

void CInPlaceCombo::finishEdit()
{
    if (ended_)
        return;
    ended_ = true;
    const QString text = cancelled_ ? initialText_ : currentText();
    list_->OnEndLabelEdit(row_, column_, text);
    hide();
    deleteLater();
}

CComboListCtrl::CComboListCtrl(QWidget* parent) : ReportList(parent) {}

CComboListCtrl::~CComboListCtrl()
{
    abandonEdit();
}

void CComboListCtrl::abandonEdit()
{
    if (editor_)
        editor_->abandon();
}

std::string CComboListCtrl::cellKey(int row, int column)
{
    char key[32];
    std::snprintf(key, sizeof key, "%d_%d", row, column);
    return key;
}

void CComboListCtrl::SetCellCombo(int row, const QStringList& choices)
{
    CellInfo info;
    info.cellKind = CELL_COMBO;
    info.choices = choices;
    cellMap_[cellKey(row, 1)] = info;
}

int CComboListCtrl::GetCellKind(int row, int column) const
{
    auto found = cellMap_.find(cellKey(row, column));
    return found == cellMap_.end() ? CELL_NONE : found->second.cellKind;
}

QRect CComboListCtrl::CalculateCellRect(int row, int column)
{
    const int rowTop = rowViewportPosition(row);
    const int rowHeight = this->rowHeight(row);
    const int x = columnViewportPosition(column);
    const int w = columnWidth(column);
    const int clientRight = viewport()->width();
    int scroll = 0;
    if (x < 0 || x > clientRight)
        scroll = x;
    else if (x + w > clientRight)
        scroll = x + w - clientRight;
    if (scroll != 0) {
        QScrollBar* bar = horizontalScrollBar();
        const int before = bar->value();
        bar->setValue(before + scroll);
        scroll = bar->value() - before;
    }
    return QRect(x - scroll, rowTop, w, rowHeight);
}

bool CComboListCtrl::ShowInPlaceCombo(int row, int column, const QStringList& choices,
                                      const QString& text, int selection)
{
    if (row < 0 || row >= rowCount())
        return false;
    scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
    if (column < 0 || column >= columnCount() || columnWidth(column) < 10)
        return false;
    const QRect cell = CalculateCellRect(row, column);
    QRect dropRect = cell;
    if (choices.size() >= 10)
        dropRect.setBottom(cell.bottom() + cell.height() * 11);
    lastEditorRect_ = dropRect;

    auto* editor = new CInPlaceCombo(this, row, column, choices, text);
    editor_ = editor;
    editor->setGeometry(cell);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->setCurrentIndex(0 <= selection && selection < choices.size() ? selection : -1);
    return true;
}

void CComboListCtrl::OnEndLabelEdit(int row, int column, const QString& text)
{
    setItemText(row, column, text.toStdString());
    emit cellEdited(controlId(), row, column, text);
}

bool CComboListCtrl::commitOpenEdit()
{
    if (!editor_ || editor_->ended())
        return false;
    setFocus(Qt::OtherFocusReason);
    editor_->finishEdit();
    return true;
}

void CComboListCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    // A click beside every cell does nothing at all, not even deselect.
    if (row < 0 || column < 0)
        return;

    // A click while an editor exists only ends that edit; the next click opens
    // a new editor once the old one's window is gone.
    const bool editorPresent = editor_ != nullptr;
    commitOpenEdit();

    ReportList::mousePressEvent(event);
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        return;
    if (editorPresent)
        return;
    const QString text = QString::fromStdString(itemText(row, column));
    if (currentIndex().row() != row)
        return;
    if (GetCellKind(row, column) != CELL_COMBO)
        return;
    const CellInfo& info = cellMap_.at(cellKey(row, column));
    if (!ShowInPlaceCombo(row, column, info.choices, text, -1))
        return;
    int selection = -1;
    for (int i = 0; i < info.choices.size(); ++i) {
        if (info.choices[i].startsWith(text, Qt::CaseInsensitive)) {
            selection = i;
            break;
        }
    }
    editor_->setCurrentIndex(selection);
}

void CComboListCtrl::scrollContentsBy(int dx, int dy)
{
    commitOpenEdit();
    ReportList::scrollContentsBy(dx, dy);
}

}  // namespace kxp
