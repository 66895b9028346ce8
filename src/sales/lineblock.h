#pragma once
// The operations over a whole block of bill lines: the grand total, blanking, enabling, the highlight,
// and the viewer's read-only lines.

#include "common/billrules.h"

#include <array>

class QLabel;
class QPlainTextEdit;

namespace kv {

class Lin;

using BillLines = std::array<Lin*, kBillLines>;

struct LineBlock {
    BillLines sales{};                // Lin1 to Lin12
    QLabel* gtotal = nullptr;         // the sales panel's grand total
    QPlainTextEdit* buyer = nullptr;  // buyertxt
};

// Gtotal := the sum of the twelve line totals, in the amount pattern (000.00 for twelve empty lines).
void GTotalCalc(const LineBlock& block);
// Makes the viewer's twelve lines (Lin13 to Lin24) display-only, for good.
void ViewLinesOff(const BillLines& viewer);
// Empties the twelve sales lines, the grand total and the buyer box.
void LinesBlank(const LineBlock& block);
// Enables or disables the twelve sales lines together.
void LinesEnable(const LineBlock& block, bool enabled);
// Highlights sales line n (1 to 12) and returns the others to normal; 0 returns all to normal; any other
// value changes nothing.
void LineFocus(const LineBlock& block, int n);

}  // namespace kv
