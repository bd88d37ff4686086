// A report list whose registered cells are edited in place with a drop-down
// list of choices laid exactly over the cell.
#ifndef KXP_COMBO_LIST_CTRL_H
#define KXP_COMBO_LIST_CTRL_H

#include <QComboBox>
#include <QPointer>
#include <QStringList>

#include <map>
#include <string>

#include "report_list.h"

namespace kxp {

enum { CELL_COMBO = 2, CELL_NONE = 99 };

struct CellInfo {
    int cellKind = CELL_NONE;
    QStringList choices;
};

class CComboListCtrl;

// The choice editor of one edit. It commits when it loses the focus, when its
// drop-down list closes or on Enter; Escape commits the text the cell had.
class CInPlaceCombo : public QComboBox {
    Q_OBJECT
public:
    CInPlaceCombo(CComboListCtrl* list, int row, int column, const QStringList& choices,
                  const QString& initialText);

    int row() const { return row_; }
    int column() const { return column_; }
    bool cancelled() const { return cancelled_; }
    const QString& initialText() const { return initialText_; }
    bool ended() const { return ended_; }

    void showPopup() override;
    void hidePopup() override;
    // Ends the edit: the list takes the reported text; the editor's window
    // closes once the current event is done.
    void finishEdit();
    // Ends the edit without reporting it (its list is going away).
    void abandon() { ended_ = true; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void returnFocus();
    void popupClosed();

    CComboListCtrl* list_;
    int row_;
    int column_;
    bool cancelled_ = false;
    bool ended_ = false;
    // From the moment the drop-down list is asked to open until it has closed.
    bool popupOpen_ = false;
    QString initialText_;
    QStringList choices_;
};

class CComboListCtrl : public ReportList {
    Q_OBJECT
public:
    explicit CComboListCtrl(QWidget* parent = nullptr);
    ~CComboListCtrl() override;

    // Registers cell (row, column 1) as a choice cell; replaces an earlier
    // registration of that cell.
    void SetCellCombo(int row, const QStringList& choices);
    int GetCellKind(int row, int column) const;

    // The editor of the edit in progress, or of the edit whose window is
    // still closing; null when none.
    CInPlaceCombo* inPlaceCombo() const { return editor_; }
    // Where the last editor was opened, including the room its open list
    // takes below the cell.
    QRect lastEditorRect() const { return lastEditorRect_; }

    // The cell's rectangle in viewport coordinates, after scrolling it into
    // view horizontally.
    QRect CalculateCellRect(int row, int column);
    // Opens the choice editor over a cell; false when it cannot.
    bool ShowInPlaceCombo(int row, int column, const QStringList& choices, const QString& text,
                          int selection = -1);

    void OnEndLabelEdit(int row, int column, const QString& text);

    // Drops an open edit without reporting it. A dialog whose handlers use
    // its own members calls this in its destructor: the editor loses the
    // focus while the window is torn down, after those members are gone.
    void abandonEdit();
    // Ends an open edit as a focus change to the list would (the list takes
    // the editor's text and tells its parent); false when none was open.
    bool commitOpenEdit();

signals:
    // A cell's text changed through its editor (also when the edit was
    // cancelled: the cell then keeps its text). Sent before the call returns.
    void cellEdited(int listId, int row, int column, const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    static std::string cellKey(int row, int column);

    std::map<std::string, CellInfo> cellMap_;
    QPointer<CInPlaceCombo> editor_;
    QRect lastEditorRect_;
};

}  // namespace kxp

#endif
