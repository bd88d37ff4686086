// A list in report view: rows of text cells under a header of columns.
#ifndef KXP_REPORT_LIST_H
#define KXP_REPORT_LIST_H

#include <QTableWidget>

#include <string>

namespace kxp {

class ReportList : public QTableWidget {
    Q_OBJECT
public:
    explicit ReportList(QWidget* parent = nullptr);

    // Appends a column at index (widthPx in pixels; alignment of its cells).
    void addColumn(int index, const std::string& title, int widthPx,
                   Qt::Alignment alignment = Qt::AlignLeft);
    // Inserts a row at position row (clamped to the rows there are) with the
    // text of column 0; returns the row's index.
    int insertItem(int row, const std::string& text);
    void setItemText(int row, int column, const std::string& text);
    std::string itemText(int row, int column) const;
    void deleteAllItems();
    int itemCount() const { return rowCount(); }
    // Several rows selectable (Shift and Control extend the selection).
    void setMultiSelect(bool multi);
    void setGridLines(bool on) { setShowGrid(on); }

    // The control id of the list in its dialog.
    void setControlId(int id) { controlId_ = id; }
    int controlId() const { return controlId_; }

private:
    int controlId_ = 0;
};

}  // namespace kxp

#endif
