// The data store on a PostgreSQL server beside the encrypted file, in one run: a shop with 100,000 stock
// items and 1,000,000 saved bills. Each figure is measured on both, run by run in turn.
//
//   scripts/bench-server.sh [FOLDER]        a throwaway server on its local socket, fsync on
//   KAVOLAR_BENCH_SERVER='host=… dbname=…' build/bench/bench_server [FOLDER]
//
// FOLDER keeps the (large) data file between runs; without it a temporary one is made. The server gets a
// schema of its own for the run (filled by copying the file), dropped at the end. Without
// KAVOLAR_BENCH_SERVER the PG* variables name the server.

#include "benchbills.h"
#include "benchdata.h"
#include "benchutil.h"
#include "datacare/copy.h"
#include "datacare/serverinit.h"
#include "store/datastore.h"
#include "store/server/pq.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace kv;

namespace {

void row(const char* what, const std::pair<bench::Figures, bench::Figures>& f, const char* goal)
{
    std::printf("%-34s %9.3f %9.3f %9.3f %9.3f %7.2f  %s\n", what, f.first.medianMs, f.second.medianMs, f.second.minMs,
                f.second.maxMs, f.second.medianMs / f.first.medianMs, goal);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::printCommand(argc, argv);
    QTemporaryDir temp;
    const StoreSettings fileSettings = bench::bigDataFile(bench::folderArgument(argc, argv, temp));

    // A schema of the run's own on the server, filled by copying the file.
    const QString base = qEnvironmentVariable("KAVOLAR_BENCH_SERVER");
    const QString schema = QStringLiteral("kvbench_%1").arg(QCoreApplication::applicationPid());
    StoreSettings serverSettings;
    serverSettings.server = QStringLiteral("%1 options='-c search_path=%2'").arg(base, schema).trimmed();
    try {
        pq::Connection admin(base);
        admin.ensureOpen();
        std::printf("server: %s; %s; fsync %s, synchronous_commit %s\n", qPrintable(admin.serverName()),
                    qPrintable(admin.exec("SELECT version()").text(0, 0).section(u' ', 0, 1)),
                    qPrintable(admin.exec("SHOW fsync").text(0, 0)),
                    qPrintable(admin.exec("SHOW synchronous_commit").text(0, 0)));
        admin.exec("CREATE SCHEMA " + schema.toLatin1());
        struct DropSchema {
            pq::Connection& db;
            QByteArray name;
            ~DropSchema() { db.exec("DROP SCHEMA " + name + " CASCADE"); }
        } dropAtEnd{admin, schema.toLatin1()};

        initServer(serverSettings.server);
        QElapsedTimer copied;
        copied.start();
        const CopyCounts counts = copyData(DataLocation::of(fileSettings), DataLocation::of(serverSettings));
        std::printf("copied %lld items and %lld bills to the server in %.1f s\n", static_cast<long long>(counts.items),
                    static_cast<long long>(counts.bills), copied.elapsed() / 1000.0);
        {
            pq::Connection db(serverSettings.server);
            db.ensureOpen();
            QElapsedTimer analysed;
            analysed.start();
            db.exec("VACUUM ANALYZE");
            std::printf("VACUUM ANALYZE after the copy: %.1f s\n", analysed.elapsed() / 1000.0);
        }

        auto file = openDataStore(fileSettings);
        auto server = openDataStore(serverSettings);
        QElapsedTimer connected;
        connected.start();
        server->verify();
        std::printf("server: first connection and table check %.1f ms\n", connected.nsecsElapsed() / 1e6);
        file->verify();
        const qint64 bills = file->billCount();
        std::printf("%lld bills in the file, %lld on the server\n\n", static_cast<long long>(bills),
                    static_cast<long long>(server->billCount()));

        std::printf("%-34s %9s %9s %9s %9s %7s  %s\n", "median ms", "file", "server", "min", "max", "ratio", "goal");
        int round = 0;
        row("save a 12-line bill",
            bench::measureAlternating(
                100,
                [&] {
                    const BillContent b = bench::twelveLineBill(round++);
                    file->saveBill(b, bench::deductionsOf(b));
                },
                [&] {
                    const BillContent b = bench::twelveLineBill(round++);
                    server->saveBill(b, bench::deductionsOf(b));
                }),
            "server <= 3 x file");
        int k = 0;
        auto someBill = [&] { return double(100001 + (k++ * 15485863LL) % bills); };
        row("bill look-up by number",
            bench::measureAlternating(
                200, [&] { file->findBill(someBill()); }, [&] { server->findBill(someBill()); }),
            "server <= 10 ms");
        row("<< / >> (look-up + bill count)",
            bench::measureAlternating(
                200,
                [&] {
                    file->findBill(someBill());
                    file->billCount();
                },
                [&] {
                    server->findBill(someBill());
                    server->billCount();
                }),
            "server <= 10 ms");
        row("stock list (100,000 items)",
            bench::measureAlternating(
                10, [&] { file->stockList(); }, [&] { server->stockList(); }),
            "");
        row("item list (100,000 items)",
            bench::measureAlternating(
                10, [&] { file->itemList(); }, [&] { server->itemList(); }),
            "");
    } catch (const StoreError& e) {
        std::fprintf(stderr, "bench_server: %s (%d)\n", qPrintable(e.message()), int(e.code()));
        return 1;
    }
    return 0;
}
