#include "stock/flexgrid.h"

#include "display/fonts.h"
#include "display/twips.h"

#include <QHeaderView>
#include <algorithm>

namespace kv {

Qt::Alignment flexAlignment(int setting)
{
    static const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const Qt::Alignment vertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    if (setting < 0 || setting > 8)
        return Qt::AlignLeft | Qt::AlignVCenter;  // general: texts to the left
    return horizontal[setting / 3] | vertical[setting % 3];
}

FlexGridModel::FlexGridModel(QObject* parent)
    : QAbstractTableModel(parent), m_cells(1), m_keys(1, 0), m_cellAlignment(1)
{
    m_cellAlignment[0].fill(-1);
}

void FlexGridModel::setGridRows(int rows)
{
    rows = std::max(rows, 1);  // the header row stays
    if (!m_bulk)
        beginResetModel();
    m_cells.resize(size_t(rows));
    m_keys.resize(size_t(rows), 0);
    std::array<int, kColumns> none;
    none.fill(-1);
    m_cellAlignment.resize(size_t(rows), none);
    if (!m_bulk)
        endResetModel();
}

QString FlexGridModel::cell(int row, int col) const
{
    if (row < 0 || row >= gridRows() || col < 0 || col >= kColumns)
        return QString();
    return m_cells[size_t(row)][size_t(col)];
}

void FlexGridModel::setCell(int row, int col, const QString& text)
{
    if (row < 0 || row >= gridRows() || col < 0 || col >= kColumns)
        return;
    m_cells[size_t(row)][size_t(col)] = text;
    if (m_bulk)
        return;
    if (row == 0)
        emit headerDataChanged(Qt::Horizontal, col, col);
    else
        emit dataChanged(index(row - 1, col), index(row - 1, col));
}

void FlexGridModel::appendRow(Row&& cells, qint64 key)
{
    if (!m_bulk)
        beginInsertRows(QModelIndex(), gridRows() - 1, gridRows() - 1);
    m_cells.push_back(std::move(cells));
    m_keys.push_back(key);
    std::array<int, kColumns> none;
    none.fill(-1);
    m_cellAlignment.push_back(none);
    if (!m_bulk)
        endInsertRows();
}

void FlexGridModel::setRowKey(int row, qint64 key)
{
    if (row > 0 && row < gridRows())
        m_keys[size_t(row)] = key;
}

int FlexGridModel::rowOfKey(qint64 key) const
{
    const auto first = m_keys.begin() + 1;  // past the header row
    const auto it = std::lower_bound(first, m_keys.end(), key);
    return it != m_keys.end() && *it == key ? int(it - m_keys.begin()) : -1;
}

void FlexGridModel::setCellAlignment(int row, int col, int setting)
{
    if (row < 0 || row >= gridRows() || col < 0 || col >= kColumns)
        return;
    m_cellAlignment[size_t(row)][size_t(col)] = setting;
}

void FlexGridModel::setColumnAlignment(int col, int setting)
{
    if (col >= 0 && col < kColumns)
        m_columnAlignment[size_t(col)] = setting;
}

Qt::Alignment FlexGridModel::alignmentOf(int row, int col) const
{
    const int own = m_cellAlignment[size_t(row)][size_t(col)];
    return flexAlignment(own >= 0 ? own : m_columnAlignment[size_t(col)]);
}

void FlexGridModel::beginBulkChange()
{
    if (m_bulk)
        return;
    beginResetModel();
    m_bulk = true;
}

void FlexGridModel::endBulkChange()
{
    if (!m_bulk)
        return;
    m_bulk = false;
    endResetModel();
}

int FlexGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() || m_bulk ? 0 : gridRows() - 1; }

int FlexGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant FlexGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || m_bulk)
        return QVariant();
    const int row = index.row() + 1;
    if (role == Qt::DisplayRole)
        return m_cells[size_t(row)][size_t(index.column())];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignmentOf(row, index.column()));
    return QVariant();
}

QVariant FlexGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_cells[0][size_t(section)];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignmentOf(0, section));
    return QVariant();
}

FlexGrid::FlexGrid(QWidget* parent, const QString& name) : QTableView(parent), m_model(new FlexGridModel(this))
{
    setObjectName(name);
    setModel(m_model);
    setFont(itemTextFont(QStringLiteral("MS Sans Serif"), 8.25));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // Fixed row heights: a hundred thousand rows are laid out without measuring each one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(px(255) + 2);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);

    connect(this, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) { selectRow(index.row() + 1); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { emit gridDoubleClicked(); });
    connect(horizontalHeader(), &QHeaderView::sectionPressed, this, [this] { selectRow(0); });
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this] {
        selectRow(0);
        emit gridDoubleClicked();
    });
    // Keyboard moves count as the user's selection too.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            m_rowSel = current.row() + 1;
    });
}

void FlexGrid::selectRow(int row)
{
    m_rowSel = row;
    if (row == 0)
        clearSelection();
}

void FlexGrid::updateRow(int row, const FlexGridModel::Row& cells)
{
    for (int col = 0; col < FlexGridModel::kColumns; ++col)
        if (m_model->cell(row, col) != cells[size_t(col)])
            m_model->setCell(row, col, cells[size_t(col)]);
}

void FlexGrid::setRows(int rows)
{
    m_model->setGridRows(rows);
    applyWidths();
    m_row = std::min(m_row, this->rows() - 1);
    m_rowSel = std::min(m_rowSel, this->rows() - 1);
}

void FlexGrid::setRow(int row)
{
    if (row >= 0 && row < rows())
        m_row = row;
}

void FlexGrid::setCol(int col)
{
    if (col >= 0 && col < FlexGridModel::kColumns)
        m_col = col;
}

void FlexGrid::setText(const QString& text) { m_model->setCell(m_row, m_col, text); }
void FlexGrid::setCellAlignment(int setting) { m_model->setCellAlignment(m_row, m_col, setting); }
void FlexGrid::setColAlignment(int col, int setting) { m_model->setColumnAlignment(col, setting); }
void FlexGrid::setColWidth(int col, int twips)
{
    if (col < 0 || col >= FlexGridModel::kColumns)
        return;
    m_widthsTwips[size_t(col)] = twips;
    setColumnWidth(col, px(twips));
}

// A model reset makes the header forget its section widths; they belong to the grid and come back.
void FlexGrid::applyWidths()
{
    for (int col = 0; col < FlexGridModel::kColumns; ++col)
        if (m_widthsTwips[size_t(col)] > 0)
            setColumnWidth(col, px(m_widthsTwips[size_t(col)]));
}

void FlexGrid::endBulkChange()
{
    m_model->endBulkChange();
    applyWidths();
}

void FlexGrid::setBackColours(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, colour);  // the cells and the empty area beyond them
    pal.setColor(QPalette::AlternateBase, colour);
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    viewport()->setPalette(pal);
    QPalette head = horizontalHeader()->palette();
    head.setColor(QPalette::Button, colour);  // the fixed header cells
    head.setColor(QPalette::Window, colour);
    horizontalHeader()->setPalette(head);
}

}  // namespace kv
