/*
 * Writes the stock grid through FlexGrid's current cell: each write moves the row and column
 * first, then sets the text or alignment.
 */
#include "stock/gridcells.h"

#include "stock/flexgrid.h"

#include <QString>
#include <cmath>

namespace kv {

void GridCellSet(FlexGrid& grid, double col, double row, const QString& text)
{
    // Coordinates round to nearest, so 2.5 becomes 3; setRow and setCol ignore out-of-range
    // values, which leaves the previous current cell in place.
    grid.setRow(int(std::lround(row)));
    grid.setCol(int(std::lround(col)));
    grid.setText(text);
}

void GridHeadSet(FlexGrid& grid)
{
    constexpr int kCentreTop = 3, kRightCentre = 7;
    grid.setRow(0);
    grid.setCol(1);
    // Header cells 1 and 3 get centre-top as their own alignment; data cells follow their columns.
    grid.setCellAlignment(kCentreTop);
    grid.setRow(0);
    grid.setCol(3);
    grid.setCellAlignment(kCentreTop);
    grid.setColAlignment(0, kCentreTop);
    grid.setColAlignment(2, kCentreTop);
    grid.setColAlignment(3, kRightCentre);
    GridCellSet(grid, 0, 0, QStringLiteral("Serial No"));
    GridCellSet(grid, 1, 0, QStringLiteral("Item Name"));
    GridCellSet(grid, 2, 0, QStringLiteral("Item QTY"));
    GridCellSet(grid, 3, 0, QStringLiteral("Item Price"));
    grid.setColWidth(0, 1300);
    grid.setColWidth(1, 4320);
    grid.setColWidth(2, 1100);
    grid.setColWidth(3, 1500);
}

}  // namespace kv
