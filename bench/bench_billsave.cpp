// Saving a twelve-line bill in a shop with 100,000 stock items and 1,000,000 saved bills, against the
// floor: one raw SQLCipher transaction that inserts the same bill row and updates the same twelve stock
// rows by an indexed key.
//
//   build/bench/bench_billsave [FOLDER]
//
// FOLDER keeps the (large) data file between runs; without it a temporary one is made.

#include "benchbills.h"
#include "benchutil.h"
#include "largeshop.h"
#include "store/datafile.h"
#include "store/keycache.h"
#include "store/schema.h"
#include "store/sqlcipher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace kv;

namespace {

void printPlan(sql::Connection& db, const char* what, const char* query)
{
    sql::Statement plan(db, QByteArray("EXPLAIN QUERY PLAN ") + query);
    while (plan.step())
        std::printf("  plan of %s: %s\n", what, qPrintable(plan.text(3)));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const StoreSettings settings = bench::largeShop(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path());

    auto store = openDataStore(settings);
    std::printf("bills saved so far: %lld\n", static_cast<long long>(store->billCount()));

    // The floor: one raw transaction on an open connection.
    KeyCache keys;
    QFile f(settings.dataFilePath());
    f.open(QIODevice::ReadOnly);
    const QByteArray salt = f.read(16);
    sql::Connection db(settings.dataFilePath(), keys.rawKey(settings.password.toUtf8(), salt),
                       sql::Connection::KeyKind::Raw);
    const char* deductSql = "UPDATE Stocks SET stockqty = stockqty - ? WHERE serialno = ?";
    printPlan(db, "a stock deduction",
              "UPDATE Stocks SET stockqty = stockqty - 1 WHERE rowid = "
              "(SELECT rowid FROM Stocks WHERE serialno = 5 ORDER BY rowid LIMIT 1)");
    printPlan(db, "a bill look-up", "SELECT rowid FROM bills WHERE billno = 100005 ORDER BY rowid LIMIT 1");

    int round = 0;
    const bench::Figures floor = bench::measure(30, [&] {
        const BillContent bill = bench::twelveLineBill(round++);
        sql::Transaction tx(db);
        sql::Statement insert(db, "INSERT INTO bills (" + schema::billColumnList() + ") VALUES (?" +
                                      QByteArray(", ?").repeated(51) + ")");
        insert.bind(1, qint64(2000000 + round)).bind(2, bill.date).bind(3, bill.buyer);
        for (int n = 0; n < 12; ++n) {
            insert.bind(4 + 4 * n, bill.lines[n].item).bind(5 + 4 * n, bill.lines[n].quantity);
            insert.bind(6 + 4 * n, bill.lines[n].price).bind(7 + 4 * n, bill.lines[n].total);
        }
        insert.bind(52, bill.grandTotal);
        insert.step();
        sql::Statement deduct(db, deductSql);
        for (const StockDeduction& d : bench::deductionsOf(bill)) {
            deduct.reset();
            deduct.bind(1, d.quantity).bind(2, qint64(d.serial));
            deduct.step();
        }
        tx.commit();
    });
    bench::report("floor: raw transaction (bill row + 12 stock updates)", floor);

    const bench::Figures save = bench::measure(30, [&] {
        const BillContent bill = bench::twelveLineBill(round++);
        store->saveBill(bill, bench::deductionsOf(bill));
    });
    bench::report("saveBill through the store (opens the file too)", save);
    std::printf("ratio save / floor: %.2f (goal <= 2)\n", save.medianMs / floor.medianMs);
    return 0;
}
