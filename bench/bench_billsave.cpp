// Saving a twelve-line bill in a shop with 100,000 stock items and 1,000,000 saved bills, against the
// floor: one raw SQLCipher transaction that inserts the same bill row and updates the same twelve stock
// rows by an indexed key. The two run in turn (floor, save, floor, save, ...), so a change in the disk's
// flush speed during the run falls on both alike.
//
//   build/bench/bench_billsave [FOLDER]
//
// FOLDER keeps the big data file between runs. The benchmark saves into a copy of it beside it, removed
// at the end, so the kept file never changes.

#include "benchbills.h"
#include "benchdata.h"
#include "benchutil.h"
#include "store/file/keycache.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace kv;

namespace {

constexpr int kRuns = 41;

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
    bench::printCommand(argc, argv);
    QTemporaryDir temp;
    const QString folder = bench::folderArgument(argc, argv, temp);
    const StoreSettings kept = bench::bigDataFile(folder);

    const bench::WorkingCopy work(kept);
    const StoreSettings& settings = work.settings();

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
    auto rawTransaction = [&] {
        const BillContent bill = bench::twelveLineBill(round++);
        bench::rawSave(db, bill, 2000000 + round, deductSql);
    };
    auto saveBill = [&] {
        const BillContent bill = bench::twelveLineBill(round++);
        store->saveBill(bill, bench::deductionsOf(bill));
    };
    const auto [floor, save] = bench::measureAlternating(kRuns, rawTransaction, saveBill);
    std::printf("%d runs of each, in turn\n", kRuns);
    bench::report("floor: raw transaction (bill row + 12 stock updates)", floor);
    bench::report("saveBill through the store (opens the file too)", save);
    std::printf("ratio of the medians, save / floor: %.2f (goal <= 2)\n", save.medianMs / floor.medianMs);
    return 0;
}
