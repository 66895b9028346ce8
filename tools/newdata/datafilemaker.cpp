/*
 * Fills a new data file that is keyed with a password, inside one transaction. createDataFile
 * hands writeNewDataFile a callback that first inserts the single qq counter row and then calls
 * fillDemo. fillDemo adds stock rows under a running serial and stores the next serial in qq.B. It
 * then adds made-up bills whose lines point at those serials, and stores the next bill number in
 * qq.A. The counter row must exist before fillDemo runs, because fillDemo's UPDATEs only change
 * existing rows.
 */
#include "newdata/datafilemaker.h"

#include "common/dates.h"
#include "datacare/newfile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

namespace kv {

namespace {

struct DemoItem {
    const char* name;
    double quantity, sellingPrice, costPrice;
};

const DemoItem kDemoItems[] = {
    {"Rice (Samba) 1 kg", 120, 58, 52},
    {"Sugar 1 kg", 80, 44, 40},
    {"Salt 1 kg", 60, 20, 16},
    {"Toor Dal 1 kg", 45, 140, 128},
    {"Coconut Oil 500 ml", 30, 110, 98},
    {"Gingelly Oil 1 l", 24, 320, 295},
    {"Tea Powder 250 g", 40, 125, 112},
    {"Coffee Powder 200 g", 25, 160, 145},
    {"Wheat Flour 1 kg", 50, 48, 42},
    {"Rava 500 g", 35, 30, 26},
    {"Bath Soap", 150, 38, 32},
    {"Washing Soap", 100, 25, 21},
    {"Tooth Paste 100 g", 60, 55, 48},
    {"Matchbox (10)", 200, 10, 8},
    {"Candles (6)", 40, 30, 25},
    {"Biscuits", 90, 10, 8},
    {"Milk Powder 500 g", 20, 245, 228},
    {"Chilli Powder 100 g", 55, 36, 31},
    {"Turmeric Powder 100 g", 55, 28, 24},
    {"Mustard 100 g", 70, 15, 12},
    {"Tamarind 250 g", 30, 45, 39},
    {"Jaggery 1 kg", 25, 70, 62},
    {"Notebook 200 pages", 60, 45, 38},
    {"Ball Pen", 300, 10, 7.5},
    {"Agarbathi", 80, 20, 16},
    {"Camphor 50 g", 40, 60, 52},
};

void fillDemo(sql::Connection& db, const NewDataOptions& options)
{
    // Each add binds serial and then increments it, so after N stock rows serial is N + 1: the
    // next free serial, written to qq.B below.
    qint64 serial = 1;
    const QDate todayDate = Clock::current().now().date();
    const QString today = dateText(todayDate);
    sql::Statement insert(db, schema::insertStockSql());
    auto add = [&](const QString& name, double qty, double selling, double cost) {
        // Resetting lets one prepared statement insert every row, with each bind replacing the
        // last row's value.
        insert.reset();
        insert.bind(1, today).bind(2, serial++).bind(3, name).bind(4, qty).bind(5, selling).bind(6, cost);
        insert.step();
    };
    if (options.demoStock)
        for (const DemoItem& item : kDemoItems)
            add(QString::fromUtf8(item.name), item.quantity, item.sellingPrice, item.costPrice);
    // The name's number is read before add increments serial, so it matches the row's serial. For
    // example, i = 0 with no demo stock gives serial 1, "Item 1 Loose", quantity 1000, price 10
    // and cost 8.
    for (int i = 0; i < options.generatedItems; ++i)
        add(QStringLiteral("Item %1 %2").arg(serial).arg(QLatin1String(i % 2 ? "Packet" : "Loose")), 1000 + i % 500,
            10 + i % 990, 8 + i % 900);
    sql::Statement counter(db, "UPDATE qq SET B = ?");
    counter.bind(1, serial);
    counter.step();

    if (options.generatedBills <= 0)
        return;
    sql::Statement bill(db, schema::insertBillSql());
    const qint64 items = serial - 1;
    // Oldest first, a day's worth at a time, the last ones today: reports of a day or a year then find
    // what a shop's file would give them.
    const int days = (options.generatedBills - 1) / kGeneratedBillsPerDay;
    QString billDate;
    for (int b = 0; b < options.generatedBills; ++b) {
        if (b % kGeneratedBillsPerDay == 0)
            billDate = dateText(todayDate.addDays(b / kGeneratedBillsPerDay - days));
        bill.reset();
        bill.bind(1, schema::kFirstBillNumber + b).bind(2, billDate).bind(3, QStringLiteral("Customer %1").arg(b + 1));
        for (int n = 1; n <= schema::kBillLines; ++n) {
            const bool filled = n <= 3 && items > 0;
            // With 26 items, bill 0 gets serials 2, 3 and 4. With no items, every line stays
            // empty.
            const qint64 sn = items > 0 ? 1 + (b * 7 + n) % items : 0;
            // Columns 1–3 hold number, date and customer, so line n fills columns 4n to 4n+3.
            const int column = 4 * n;
            bill.bind(column, filled ? QStringLiteral("%1            Item %1").arg(sn) : QString());
            bill.bind(column + 1, filled ? QStringLiteral("1") : QString());
            bill.bind(column + 2, filled ? QStringLiteral("010.00") : QString());
            bill.bind(column + 3, filled ? QStringLiteral("010.00") : QString());
        }
        // The total is three filled lines at 010.00 each.
        bill.bind(1 + schema::kBillTexts, items > 0 ? QStringLiteral("030.00") : QStringLiteral("000.00"));
        bill.step();
    }
    // qq.A gets the number that follows the last bill made.
    sql::Statement next(db, "UPDATE qq SET A = ?");
    next.bind(1, schema::kFirstBillNumber + options.generatedBills);
    next.step();
}

}  // namespace

void createDataFile(const QString& path, const QString& password, const NewDataOptions& options,
                    QStringList* leftoversRemoved)
{
    writeNewDataFile(
        path, password,
        [&](sql::Connection& db) {
            // All rows, counters included, are committed together at COMMIT.
            db.exec("BEGIN");
            sql::Statement counters(db, "INSERT INTO qq (A, B) VALUES (?, ?)");
            counters.bind(1, schema::kFirstBillNumber).bind(2, schema::kFirstStockSerial).step();
            fillDemo(db, options);
            db.exec("COMMIT");
        },
        leftoversRemoved);
}

}  // namespace kv
