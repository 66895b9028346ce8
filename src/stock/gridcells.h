#pragma once
// The two writers of the stock grid: one cell, and the header row with the column layout.

class QString;

namespace kv {

class FlexGrid;

// Makes (row, col) the current cell, the row first, and writes its text.
void GridCellSet(FlexGrid& grid, double col, double row, const QString& text);

// The header row "Serial No", "Item Name", "Item QTY", "Item Price", with the columns' alignments and
// widths. Once, at start-up.
void GridHeadSet(FlexGrid& grid);

}  // namespace kv
