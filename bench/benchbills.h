#pragma once
// The bill the save benchmarks save: twelve lines, each selling two of an item spread over 100,000 items.

#include "store/datastore.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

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

// The least a save can do on the file, written straight in SQL: the bill row and the stock updates in one
// transaction, under number billNumber. What the store's save is measured against.
inline void rawSave(sql::Connection& db, const BillContent& bill, qint64 billNumber, const char* deductSql)
{
    sql::Transaction tx(db);
    sql::Statement insert(db, schema::insertBillSql());
    insert.bind(1, billNumber).bind(2, bill.date).bind(3, bill.buyer);
    for (int n = 0; n < 12; ++n) {
        insert.bind(4 + 4 * n, bill.lines[n].item).bind(5 + 4 * n, bill.lines[n].quantity);
        insert.bind(6 + 4 * n, bill.lines[n].price).bind(7 + 4 * n, bill.lines[n].total);
    }
    insert.bind(52, bill.grandTotal);
    insert.step();
    sql::Statement deduct(db, deductSql);
    for (const StockDeduction& d : deductionsOf(bill)) {
        deduct.reset();
        deduct.bind(1, d.quantity).bind(2, qint64(d.serial));
        deduct.step();
    }
    tx.commit();
}

}  // namespace kv::bench
