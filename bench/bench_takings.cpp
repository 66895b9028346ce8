// Today's takings (F9) on a shop with many saved bills: the store's look-up by date text against reading
// every bill, alternated run by run; and the sales report of today (kavolar-admin report --today), which
// finds today's bills through the same look-up.
//
//   build/bench/bench_takings [BILLS]
//
// BILLS: the bills of earlier days in the data file (default 300,000, about three years of a busy shop);
// 200 bills of today come after them.

#include "admin/salesreport.h"
#include "benchdata.h"
#include "benchutil.h"
#include "common/dates.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace kv;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::printCommand(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int earlier = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 300000;
    const QDate today(2026, 12, 13);

    // The generated bills carry the day they were made on: an earlier day, then today's come on top.
    QTemporaryDir temp;
    FixedClock clock(QDateTime(today.addDays(-1), QTime(9, 0)));
    Clock::install(&clock);
    const StoreSettings settings = bench::madeDataFile(temp.path(), 1000, earlier);
    Clock::install(nullptr);
    auto store = openDataStore(settings);
    BillContent bill;
    bill.date = dateText(today);
    bill.lines[0] = {QStringLiteral("1            Item 1"), QStringLiteral("2"), QStringLiteral("010.00"),
                     QStringLiteral("020.00")};
    bill.grandTotal = QStringLiteral("020.00");
    for (int i = 0; i < 200; ++i)
        store->saveBill(bill, {});
    std::printf("data file: %d earlier bills and 200 of today, %.0f MB\n", earlier,
                QFileInfo(settings.dataFilePath()).size() / 1e6);

    const QStringList dates = dateTextsOfDay(today);
    qint64 found = 0, read = 0;
    const auto [byDate, everyBill] = bench::measureAlternating(
        7, [&] { found = qint64(store->billTotalsDated(dates).size()); },
        [&] {
            read = 0;
            store->forEachBill([&](const StoredBill& b) { read += dates.contains(b.content.date) ? 1 : 0; });
        });
    std::printf("today's bills: %lld by date text, %lld by reading every bill\n", static_cast<long long>(found),
                static_cast<long long>(read));
    bench::report("F9: the store's look-up by date text", byDate);
    bench::report("reading every bill and comparing dates", everyBill);
    bench::report("report --today", bench::measure(3, [&] { admin::buildSalesReport(settings, today, today); }));
    return 0;
}
