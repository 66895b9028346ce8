// What synchronous=EXTRA (the program's setting: the folder is synced after a commit removes its journal)
// costs a save against SQLite's default FULL. The same twelve-line bill transaction (a bill row and twelve
// stock updates by an indexed key) runs on two open connections to one data file, one at FULL and one as
// the program opens it, in turn run by run, so that a change in the disk's flush speed falls on both alike.
//
//   build/bench/bench_synchronous [FOLDER]
//
// FOLDER must be on the disk the shop's data would be on (a tmpfs syncs nothing); the data file made there
// (10,000 items, 100,000 bills) is removed at the end.

#include "benchbills.h"
#include "benchdata.h"
#include "benchutil.h"
#include "store/file/keycache.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <memory>

using namespace kv;

namespace {

constexpr int kRuns = 61;

const char* synchronousName(sql::Connection& db)
{
    sql::Statement st(db, "PRAGMA synchronous");
    st.step();
    switch (st.int64(0)) {
    case 0: return "OFF";
    case 1: return "NORMAL";
    case 2: return "FULL";
    case 3: return "EXTRA";
    default: return "?";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::printCommand(argc, argv);
    QTemporaryDir temp;
    QDir().mkpath(bench::folderArgument(argc, argv, temp));
    QTemporaryDir work(QDir(bench::folderArgument(argc, argv, temp)).filePath(QStringLiteral("bench_sync-XXXXXX")));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the data file\n");
        return 1;
    }
    const StoreSettings settings = bench::madeDataFile(work.path(), 10000, 100000);
    const QStorageInfo disk(work.path());
    std::printf("data file: %s (%.1f MB) on %s (%s)\n", qPrintable(settings.dataFilePath()),
                QFile(settings.dataFilePath()).size() / 1e6, qPrintable(disk.device()),
                qPrintable(disk.fileSystemType()));

    KeyCache keys;
    QFile f(settings.dataFilePath());
    f.open(QIODevice::ReadOnly);
    const QByteArray key = keys.rawKey(settings.password.toUtf8(), f.read(16));
    sql::Connection full(settings.dataFilePath(), key, sql::Connection::KeyKind::Raw);
    full.exec("PRAGMA synchronous = FULL");
    sql::Connection program(settings.dataFilePath(), key, sql::Connection::KeyKind::Raw);
    std::printf("connections: synchronous=%s and, as the program opens it, synchronous=%s\n", synchronousName(full),
                synchronousName(program));

    int round = 0;
    const auto saveOn = [&](sql::Connection& db) {
        const BillContent bill = bench::twelveLineBill(round++);
        bench::rawSave(db, bill, 2000000 + round, "UPDATE Stocks SET stockqty = stockqty - ? WHERE serialno = ?");
    };
    saveOn(full);  // the first save of each reads the pages it needs
    saveOn(program);
    const auto [atFull, atExtra] = bench::measureAlternating(
        kRuns, [&] { saveOn(full); }, [&] { saveOn(program); });
    std::printf("%d saves on each, in turn\n", kRuns);
    bench::report("bill save at synchronous=FULL (SQLite's default)", atFull);
    bench::report("bill save at synchronous=EXTRA (the program's)", atExtra);
    std::printf("cost of EXTRA: %+.3f ms a save at the median (ratio %.2f)\n", atExtra.medianMs - atFull.medianMs,
                atExtra.medianMs / atFull.medianMs);
    return 0;
}
