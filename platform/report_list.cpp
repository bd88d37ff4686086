/*
 * Sets up a QTableWidget as a list without cell editing whose rows are selected whole, and wraps
 * its items in calls that use std::string. Columns come first: addColumn stores the alignment in
 * the header item, and setItemText copies it into a cell when that cell is created. Later calls
 * change the text alone.
 */
#include "report_list.h"

#include <QHeaderView>

namespace kxp {

ReportList::ReportList(QWidget* parent) : QTableWidget(parent)
{
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab go on to the dialog's next and previous controls; the
    // arrow keys move between the rows. (Walking the cells with Tab wraps
    // round, so the keyboard could never leave the list.)
    setTabKeyNavigation(false);
    setWordWrap(false);
    setShowGrid(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void ReportList::addColumn(int index, const std::string& title, int widthPx, Qt::Alignment alignment)
{
    insertColumn(index);
    auto* header = new QTableWidgetItem(QString::fromStdString(title));
    header->setTextAlignment(alignment | Qt::AlignVCenter);
    setHorizontalHeaderItem(index, header);
    setColumnWidth(index, widthPx);
}

int ReportList::insertItem(int row, const std::string& text)
{
    // With three rows, 99 becomes 3 and appends, while -5 becomes 0 and inserts at the top.
    row = std::max(0, std::min(row, rowCount()));
    insertRow(row);
    setItemText(row, 0, text);
    return row;
}

void ReportList::setItemText(int row, int column, const std::string& text)
{
    // An index outside the table is ignored, so text set before the first column exists is lost.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    QTableWidgetItem* cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The header's vertical bits are masked off, as cells are centred vertically anyway;
        // without a header item the text goes left.
        const QTableWidgetItem* header = horizontalHeaderItem(column);
        const Qt::Alignment alignment =
            header ? Qt::Alignment(header->textAlignment()) & Qt::AlignHorizontal_Mask : Qt::AlignLeft;
        cell->setTextAlignment(alignment | Qt::AlignVCenter);
        setItem(row, column, cell);
    }
    cell->setText(QString::fromStdString(text));
}

std::string ReportList::itemText(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    // A cell that was never filled has no item and reads as empty.
    return cell ? cell->text().toStdString() : std::string();
}

void ReportList::deleteAllItems()
{
    // Dropping the rows deletes their items but keeps the columns and headers.
    setRowCount(0);
}

void ReportList::setMultiSelect(bool multi)
{
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

}  // namespace kxp
