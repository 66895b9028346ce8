#pragma once
// The body of a bill as both the sales panel and the bill viewer lay it out: the column headings with
// their rules, twelve lines, the rule under them, the grand total with its caption and double rule.

#include "sales/lineblock.h"

#include <QString>
#include <array>

class QLabel;
class QWidget;

namespace kv {

class BillHost;
class Lin;

// The lines' Tops in twips, the same on both panels.
inline constexpr std::array<int, kBillLines> kBillLineTops{1935, 2280, 2640, 3000, 3360, 3720,
                                                           4080, 4440, 4800, 5160, 5520, 5880};

// Each panel names the same controls its own way.
struct BillBodyNames {
    std::array<const char*, 5> headings;   // serial number, item name, quantity, unit price, line total
    std::array<const char*, 6> rules;      // top and bottom of the heading band, then its four separators
    std::array<const char*, 3> footRules;  // under the lines, then the double rule's upper and lower line
    const char* totalCaption;
    const char* grandTotal;
    int firstLine;  // the number of the first of the twelve lines
};

struct BillBody {
    std::array<QLabel*, 5> headings{};
    BillLines lines{};
    QLabel* grandTotal = nullptr;
};

BillBody makeBillBody(QWidget* panel, const BillBodyNames& names, BillHost* host);

}  // namespace kv
