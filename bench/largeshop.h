#pragma once
// The large shop the store benchmarks work on: 100,000 stock items and 1,000,000 saved bills (a data
// file of about 280 MB), made once in a folder that keeps it between runs; and the twelve-line bill
// they save.

#include "newdata/datafilemaker.h"
#include "store/datastore.h"
#include "store/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <vector>

namespace kv::bench {

inline StoreSettings largeShop(const QString& folder)
{
    QDir().mkpath(folder);
    StoreSettings settings;
    settings.dataFolder = folder;
    settings.password = QStringLiteral("bench-password");
    if (!QFileInfo::exists(settings.dataFilePath())) {
        QElapsedTimer made;
        made.start();
        createDataFile(settings.dataFilePath(), settings.password, NewDataOptions{false, 100000, 1000000});
        std::printf("made a data file with 100,000 items and 1,000,000 bills in %.1f s\n", made.elapsed() / 1000.0);
    }
    std::printf("data file: %.0f MB\n", QFileInfo(settings.dataFilePath()).size() / 1e6);
    return settings;
}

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
