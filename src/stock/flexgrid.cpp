/*
 * Keeps a four-column grid whose row 0 is a header, and shows it through a Qt table view.
 * FlexGridModel stores every cell as a span into one shared string, plus a key and a per-cell
 * alignment for each row. The view sees grid row r+1 as its row r, and sees row 0 through
 * headerData. FlexGrid holds the current cell that setText and setCellAlignment write, the row the
 * user selected, and column widths in twips that it puts back after each model reset. Between
 * beginBulkChange and endBulkChange the model reports no rows and sends no signals, then resets
 * once.
 */
#include "stock/flexgrid.h"

#include "display/fonts.h"
#include "display/twips.h"

#include <QHeaderView>
#include <algorithm>
#include <limits>

namespace kv {

// Settings 0 to 8 take the horizontal part from setting / 3 and the vertical part from setting %
// 3: 7 gives right (7 / 3 = 2) and vertical centre (7 % 3 = 1). Anything outside 0 to 8, such as
// the column default 9, is general.
Qt::Alignment flexAlignment(int setting)
{
    static const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const Qt::Alignment vertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    if (setting < 0 || setting > 8)
        return Qt::AlignLeft | Qt::AlignVCenter;  // general: texts to the left
    return horizontal[setting / 3] | vertical[setting % 3];
}

namespace {

constexpr quint8 kColumnsOwn = 0xff;  // a cell that takes its column's alignment
// New rows start with every cell following its column's alignment.
constexpr std::array<quint8, FlexGridModel::kColumns> kColumnAlignments{kColumnsOwn, kColumnsOwn, kColumnsOwn,
                                                                        kColumnsOwn};

}  // namespace

// Starts with only the header row, which has empty spans, key 0 and alignments taken from the
// columns.
FlexGridModel::FlexGridModel(QObject* parent)
    : QAbstractTableModel(parent), m_spans(1), m_keys(1, 0), m_cellAlignment(1, kColumnAlignments)
{}

void FlexGridModel::setGridRows(int rows)
{
    rows = std::max(rows, 1);  // the header row stays
    // Outside a bulk change the whole resize is one model reset; inside one, the bulk change's own
    // reset covers it.
    if (!m_bulk)
        beginResetModel();
    // Shrinking leaves the dropped rows' text in m_text, so compact rewrites the block with only
    // the kept rows; growing adds rows with empty spans and key 0.
    const bool fewer = size_t(rows) < m_spans.size();
    m_spans.resize(size_t(rows));
    m_keys.resize(size_t(rows), 0);
    m_cellAlignment.resize(size_t(rows), kColumnAlignments);
    if (fewer)
        compact();
    if (!m_bulk)
        endResetModel();
}

QStringView FlexGridModel::text(int row, int col) const
{
    // Has no bounds check; cell, data and headerData check the row and column before calling it.
    const Span span = m_spans[size_t(row)][size_t(col)];
    return QStringView(m_text).mid(span.start, span.length);
}

QString FlexGridModel::cell(int row, int col) const
{
    if (row < 0 || row >= gridRows() || col < 0 || col >= kColumns)
        return QString();
    return text(row, col).toString();
}

FlexGridModel::Span FlexGridModel::place(QStringView text)
{
    // Spans hold 32-bit offsets, so the block is rewritten without unused text before the end
    // would pass the largest quint32.
    if (quint64(m_text.size()) + quint64(text.size()) > std::numeric_limits<quint32>::max())
        compact();
    // The text goes at the end: a 5-character text placed when m_text holds 100 characters gets
    // start 100 and length 5.
    const Span span{quint32(m_text.size()), quint32(text.size())};
    m_text.append(text);
    return span;
}

void FlexGridModel::compact()
{
    QString kept;
    // Kept text can never exceed the old block, so one allocation serves.
    kept.reserve(m_text.size());
    for (RowSpans& row : m_spans)
        for (Span& span : row) {
            // Spans are copied in grid order, so the tails left by shorter overwrites and the text
            // of removed rows are dropped.
            const quint32 start = quint32(kept.size());
            kept.append(QStringView(m_text).mid(span.start, span.length));
            span.start = start;
        }
    m_text = std::move(kept);
}

void FlexGridModel::setCell(int row, int col, const QString& text)
{
    if (row < 0 || row >= gridRows() || col < 0 || col >= kColumns)
        return;
    Span& span = m_spans[size_t(row)][size_t(col)];
    // A text no longer than the old one overwrites it in place: replacing "12.50" with "9" writes
    // one character at the old start and sets the length to 1, leaving four unused characters
    // until the next compact. A longer text is appended, and the old text stays unused.
    if (text.size() <= qsizetype(span.length)) {
        std::copy(text.begin(), text.end(), m_text.begin() + span.start);  // fits where the old text stood
        span.length = quint32(text.size());
    } else {
        span = place(text);
    }
    if (m_bulk)
        return;
    // Row 0 is shown in the view's header; every other grid row sits one lower in the view, so
    // grid row 5 is view row 4.
    if (row == 0)
        emit headerDataChanged(Qt::Horizontal, col, col);
    else
        emit dataChanged(index(row - 1, col), index(row - 1, col));
}

void FlexGridModel::appendRow(Row&& cells, qint64 key)
{
    // The new row becomes view row gridRows() - 1: with a header and two rows the view has rows 0
    // and 1, and the new row is 2.
    if (!m_bulk)
        beginInsertRows(QModelIndex(), gridRows() - 1, gridRows() - 1);
    RowSpans spans;
    for (int col = 0; col < kColumns; ++col)
        spans[size_t(col)] = place(cells[size_t(col)]);
    // The three per-row vectors grow together and keep one entry per grid row.
    m_spans.push_back(spans);
    m_keys.push_back(key);
    m_cellAlignment.push_back(kColumnAlignments);
    if (!m_bulk)
        endInsertRows();
}

void FlexGridModel::setRowKey(int row, qint64 key)
{
    // Row 0 is the header and keeps key 0.
    if (row > 0 && row < gridRows())
        m_keys[size_t(row)] = key;
}

int FlexGridModel::rowOfKey(qint64 key) const
{
    // lower_bound needs keys in ascending order from row 1 on. With only the header row the range
    // is empty and the result is -1; otherwise the result is a grid row index.
    const auto first = m_keys.begin() + 1;  // past the header row
    const auto it = std::lower_bound(first, m_keys.end(), key);
    return it != m_keys.end() && *it == key ? int(it - m_keys.begin()) : -1;
}

// A negative setting returns the cell to its column's alignment. Clamping at 9 stops a setting
// such as 255 from matching the 0xff marker.
void FlexGridModel::setCellAlignment(int row, int col, int setting)
{
    if (row < 0 || row >= gridRows() || col < 0 || col >= kColumns)
        return;
    // Every setting above 8 means "general", as does 9.
    m_cellAlignment[size_t(row)][size_t(col)] = setting < 0 ? kColumnsOwn : quint8(std::min(setting, 9));
}

void FlexGridModel::setColumnAlignment(int col, int setting)
{
    // Column settings are stored as given; flexAlignment turns any value outside 0 to 8 into
    // general.
    if (col >= 0 && col < kColumns)
        m_columnAlignment[size_t(col)] = setting;
}

Qt::Alignment FlexGridModel::alignmentOf(int row, int col) const
{
    // A cell's own setting wins; the 0xff marker falls back to the column's setting, whose default
    // 9 is general.
    const quint8 own = m_cellAlignment[size_t(row)][size_t(col)];
    return flexAlignment(own != kColumnsOwn ? int(own) : m_columnAlignment[size_t(col)]);
}

void FlexGridModel::beginBulkChange()
{
    // A second begin without an end is ignored, so only one reset is open at a time.
    if (m_bulk)
        return;
    beginResetModel();
    // From here on rowCount reports 0 and data returns nothing, so a view repainting mid-change
    // reads no half-built rows.
    m_bulk = true;
}

void FlexGridModel::endBulkChange()
{
    if (!m_bulk)
        return;
    // Cleared before endResetModel, so the view queries again at the end of the reset and sees the
    // real row count.
    m_bulk = false;
    endResetModel();
}

// The header row is not a view row: a grid of 101 rows shows 100.
int FlexGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() || m_bulk ? 0 : gridRows() - 1; }

int FlexGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant FlexGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || m_bulk)
        return QVariant();
    const int row = index.row() + 1;
    if (role == Qt::DisplayRole)
        return text(row, index.column()).toString();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignmentOf(row, index.column()));
    return QVariant();
}

QVariant FlexGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal sections carry data; FlexGrid hides the vertical header.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return QVariant();
    if (role == Qt::DisplayRole)
        return text(0, section).toString();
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

    // The pressed view row is shifted up by one to the grid row it shows.
    connect(this, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) { selectRow(index.row() + 1); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { emit gridDoubleClicked(); });
    // A press on the header counts as selecting grid row 0.
    connect(horizontalHeader(), &QHeaderView::sectionPressed, this, [this] { selectRow(0); });
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this] {
        selectRow(0);
        emit gridDoubleClicked();
    });
    // Keyboard moves count as the user's selection too.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // A view row becomes a grid row by adding one, as with a click.
        if (current.isValid())
            m_rowSel = current.row() + 1;
    });
}

void FlexGrid::selectRow(int row)
{
    m_rowSel = row;
    // Row 0 is not a view row, so the view's highlight is removed instead of moved.
    if (row == 0)
        clearSelection();
}

void FlexGrid::updateRow(int row, const FlexGridModel::Row& cells)
{
    // Only cells that differ are written, which saves change signals for unchanged cells.
    for (int col = 0; col < FlexGridModel::kColumns; ++col)
        if (m_model->cell(row, col) != cells[size_t(col)])
            m_model->setCell(row, col, cells[size_t(col)]);
}

void FlexGrid::setRows(int rows)
{
    m_model->setGridRows(rows);
    applyWidths();
    // The resize may leave fewer rows: with m_row at 5 and three rows left, m_row becomes 2.
    // setGridRows keeps at least one row, so the bound is never below 0.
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
    // Kept in twips so that applyWidths can set it again after a model reset.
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
    // The model's endBulkChange resets the model, and the column widths do not survive the reset.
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
    // The header has its own palette, so the header cells are coloured separately.
    QPalette head = horizontalHeader()->palette();
    head.setColor(QPalette::Button, colour);  // the fixed header cells
    head.setColor(QPalette::Window, colour);
    horizontalHeader()->setPalette(head);
}

}  // namespace kv
