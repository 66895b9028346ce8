#pragma once
// The bill the save benchmarks save: twelve lines, each selling two of an item spread over 100,000 items.

#include "store/datastore.h"

#include <vector>

namespace kv::bench {

inline BillContent twelveLineBill(int round)
{
    BillContent bill;
    bill.date = QStringLiteral("12/Dec/2026");
    bill.buyer = QStringLiteral("Kannan\nMain Road");
    for (int n = 0; n < 12; ++n) {
        const int serial = 1 + (round * 12 + n) * 7919 % 100000;
        bill.lines[n] = {QStringLiteral("%1            Item %1").arg(serial), QStringLiteral("2"),
                         QStringLiteral("010.00"), QStringLiteral("020.00")};
    }
    bill.grandTotal = QStringLiteral("240.00");
    return bill;
}

inline std::vector<StockDeduction> deductionsOf(const BillContent& bill)
{
    std::vector<StockDeduction> d;
    for (const BillLine& line : bill.lines)
        d.push_back({line.item.section(u' ', 0, 0).toDouble(), 2});
    return d;
}

}  // namespace kv::bench
