#pragma once
// A grid in the manner of the classic flex grid: rows and columns numbered from 0, row 0 the fixed
// header row, a current cell that the writers move, cell and column alignments, column widths in
// twips. Built on a table model, so a list of a hundred thousand rows loads in one go; the header row
// is shown in the view's header and stays in sight while the rows scroll.

#include <QAbstractTableModel>
#include <QTableView>
#include <array>
#include <vector>

namespace kv {

// Alignment settings of the classic grid: 3 centre-top, 7 right-centre, 9 general, and the others.
Qt::Alignment flexAlignment(int setting);

class FlexGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;
    using Row = std::array<QString, kColumns>;

    explicit FlexGridModel(QObject* parent = nullptr);

    // Grid rows including the header row 0.
    int gridRows() const { return int(m_spans.size()); }
    void setGridRows(int rows);
    QString cell(int row, int col) const;
    void setCell(int row, int col, const QString& text);
    void setCellAlignment(int row, int col, int setting);
    void setColumnAlignment(int col, int setting);
    // Adds a row at the end (during a bulk change: a long list is appended row by row, then shown at once).
    void appendRow(Row&& cells, qint64 key);
    // A key per row that finds it again (rows given keys in ascending order); -1 when no row has it.
    void setRowKey(int row, qint64 key);
    int rowOfKey(qint64 key) const;
    // The key of a row (0 when none was given).
    qint64 rowKey(int row) const { return row >= 0 && row < gridRows() ? m_keys[size_t(row)] : 0; }

    // While a bulk change runs the model tells its view nothing; at the end it resets once.
    void beginBulkChange();
    void endBulkChange();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // Where a cell's text stands in m_text.
    struct Span {
        quint32 start = 0;
        quint32 length = 0;
    };
    using RowSpans = std::array<Span, kColumns>;
    using RowAlignment = std::array<quint8, kColumns>;  // 0xff: the column's

    Qt::Alignment alignmentOf(int row, int col) const;
    QStringView text(int row, int col) const;
    // Puts a text at the end of m_text and says where.
    Span place(QStringView text);
    // Writes m_text anew with the current cells only (after rows went, or when it would outgrow its spans).
    void compact();

    // Every cell's text in one block: a hundred thousand rows are a few allocations, not four hundred
    // thousand. A cell written anew with a longer text goes to the end.
    QString m_text;
    std::vector<RowSpans> m_spans;
    std::vector<qint64> m_keys;
    std::array<int, kColumns> m_columnAlignment{9, 9, 9, 9};
    std::vector<RowAlignment> m_cellAlignment;
    bool m_bulk = false;
};

class FlexGrid : public QTableView {
    Q_OBJECT
public:
    FlexGrid(QWidget* parent, const QString& name);

    int rows() const { return m_model->gridRows(); }
    void setRows(int rows);
    int row() const { return m_row; }
    int col() const { return m_col; }
    void setRow(int row);
    void setCol(int col);
    // The text of the current cell.
    QString text() const { return m_model->cell(m_row, m_col); }
    void setText(const QString& text);
    QString textMatrix(int row, int col) const { return m_model->cell(row, col); }
    void setCellAlignment(int setting);
    void setColAlignment(int col, int setting);
    void setColWidth(int col, int twips);
    void setRowKey(int row, qint64 key) { m_model->setRowKey(row, key); }
    void appendRow(FlexGridModel::Row&& cells, qint64 key) { m_model->appendRow(std::move(cells), key); }
    // Writes the cells of a row that differ, leaving the current cell and the selection where they are.
    void updateRow(int row, const FlexGridModel::Row& cells);
    int rowOfKey(qint64 key) const { return m_model->rowOfKey(key); }
    qint64 rowKey(int row) const { return m_model->rowKey(row); }
    // The row where the user's selection ends: after a plain click, the clicked row (0 for the header).
    int rowSel() const { return m_rowSel; }

    // The background of the cells, of the fixed header cells and of the empty area beyond the cells.
    Q_INVOKABLE void setBackColours(const QColor& colour);

    void beginBulkChange() { m_model->beginBulkChange(); }
    void endBulkChange();

signals:
    // A double-click on a row or on the header row.
    void gridDoubleClicked();

private:
    void selectRow(int row);
    void applyWidths();

    FlexGridModel* m_model;
    int m_row = 0;
    int m_col = 0;
    int m_rowSel = 0;
    std::array<int, FlexGridModel::kColumns> m_widthsTwips{};  // 0: the view's default
};

}  // namespace kv
