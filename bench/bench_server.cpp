// The data store on a PostgreSQL server beside the encrypted file, in one run: a shop with 100,000 stock
// items and 1,000,000 saved bills. Each figure is measured on both, run by run in turn.
//
//   scripts/bench-server.sh [FOLDER]        a throwaway server on its local socket, fsync on
//   KAVOLAR_BENCH_SERVER='host=… dbname=…' build/bench/bench_server [FOLDER]
//
// FOLDER keeps the (large) data file between runs; without it a temporary one is made. The bills saved go
// into a copy of it, so the kept file never grows. The server gets a
// schema of its own for the run (filled by copying the file), dropped at the end. Without
// KAVOLAR_BENCH_SERVER the PG* variables name the server. KAVOLAR_BENCH_BILLS=N makes a smaller file
// afresh (100,000 items, N bills) instead of the big one, for quick runs.
//
// The save is also measured over a network with a delay (a proxy on 127.0.0.1 that holds every chunk
// 1 ms or 2 ms each way, so 2 ms or 4 ms per round trip), as the store saves now (its statements in
// batches) and as it saved before (each statement on its own), run by run in turn.

#include "benchbills.h"
#include "benchdata.h"
#include "benchutil.h"
#include "datacare/copy.h"
#include "datacare/serverinit.h"
#include "delayproxy.h"
#include "store/datastore.h"
#include "store/schema.h"
#include "store/server/pq.h"
#include "store/server/serverstore.h"
#include "store/storerules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <optional>

using namespace kv;

namespace {

void row(const char* what, const std::pair<bench::Figures, bench::Figures>& f, const char* goal)
{
    std::printf("%-34s %9.3f %9.3f %9.3f %9.3f %7.2f  %s\n", what, f.first.medianMs, f.second.medianMs, f.second.minMs,
                f.second.maxMs, f.second.medianMs / f.first.medianMs, goal);
    std::fflush(stdout);
}

// The save as the store made it before its statements went in batches, statement by statement with the
// same SQL: BEGIN, the counter locked, the bill, one deduction per line, the counter raised, the save
// token, COMMIT, each waiting for its answer.
qint64 saveOneByOne(pq::Connection& db, const BillContent& bill, const std::vector<StockDeduction>& deductions)
{
    static const pq::Query lockA{"bench_lock_a", "SELECT a FROM qq ORDER BY rowid LIMIT 2 FOR UPDATE"};
    static const pq::Query addBill{"bench_add_bill", [] {
                                       QByteArray sql = "INSERT INTO bills (rowid, " +
                                                        schema::columnList(schema::bills(), schema::Engine::Server) +
                                                        ") VALUES ((SELECT coalesce(max(rowid), 0) + 1 FROM bills), $1";
                                       for (int i = 2; i <= 1 + schema::kBillTexts; ++i)
                                           sql += ", $" + QByteArray::number(i);
                                       return sql + ")";
                                   }()};
    static const pq::Query deduct{"bench_deduct",
                                  "UPDATE stocks SET stockqty = stockqty - $1 WHERE rowid = "
                                  "(SELECT rowid FROM stocks WHERE serialno = $2 ORDER BY rowid LIMIT 1)"};
    static const pq::Query raiseA{"bench_raise_a", "UPDATE qq SET a = $1 WHERE rowid = (SELECT max(rowid) FROM qq)"};
    static const pq::Query recordSave{"bench_record_save", "INSERT INTO kavolar_saves (token, billno) VALUES ($1, $2)"};
    db.ensureOpen();
    pq::Transaction tx(db);
    const pq::Result counter = db.exec(lockA);
    const qint64 number = rules::counterValue("A", counter.rows(), counter.real(0, 0));
    pq::Params values{number};
    for (const QString& text : rules::billTexts(bill))
        values.add(text);
    db.exec(addBill, values);
    for (const StockDeduction& d : deductions)
        if (const auto serial = rules::wholeNumber(d.serial))
            db.exec(deduct, {d.quantity, *serial});
    db.exec(raiseA, {number + 1});
    db.exec(recordSave, {QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex()), number});
    tx.commit();
    return number;
}

void saveRow(const char* what, const std::pair<bench::Figures, bench::Figures>& f, double tripsBefore, double tripsNow)
{
    std::printf("%-34s %9.3f %9.3f %9.3f %9.3f %7.2f  %5.1f %5.1f\n", what, f.first.medianMs, f.second.medianMs,
                f.first.minMs, f.second.minMs, f.second.medianMs / f.first.medianMs, tripsBefore, tripsNow);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::printCommand(argc, argv);
    QTemporaryDir temp;
    const int smallBills = qEnvironmentVariableIntValue("KAVOLAR_BENCH_BILLS");
    if (smallBills > 0)
        std::printf("a smaller data file: 100,000 items and %d bills (KAVOLAR_BENCH_BILLS)\n", smallBills);
    // The saves below go into a copy of the big file: the kept one is only read.
    std::optional<bench::WorkingCopy> work;
    if (smallBills <= 0)
        work.emplace(bench::bigDataFile(bench::folderArgument(argc, argv, temp)));
    const StoreSettings fileSettings =
        work ? work->settings() : bench::madeDataFile(temp.path(), bench::kBigItems, smallBills);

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

        // The save over a network with a delay: before (one statement at a time) and now (in batches).
        test::DelayProxy proxy(admin.setting("host").toLocal8Bit(), admin.setting("port").toInt());
        const QString throughProxy =
            serverSettings.server +
            QStringLiteral(" host=127.0.0.1 port=%1 sslmode=disable gssencmode=disable").arg(proxy.port());
        std::printf("\n%-34s %9s %9s %9s %9s %7s  %s\n", "save a 12-line bill, median ms", "before", "now", "min bef.",
                    "min now", "ratio", "round trips bef./now");
        struct Route {
            const char* what;
            int oneWayUs;  // -1: straight to the server, not through the proxy
        };
        for (const Route& route :
             {Route{"straight to the server", -1}, Route{"proxy, no delay", 0},
              Route{"proxy, 2 ms round trip (1 ms/way)", 1000}, Route{"proxy, 4 ms round trip (2 ms/way)", 2000}}) {
            const QString connection = route.oneWayUs < 0 ? serverSettings.server : throughProxy;
            proxy.setDelay(std::chrono::microseconds(std::max(route.oneWayUs, 0)));
            pq::Connection before(connection);
            before.setSessionSetup(ServerStore::sessionSetup());
            ServerStore now(connection);
            now.verify();
            before.ensureOpen();
            // One save each first: it prepares the statements on the new connections.
            saveOneByOne(before, bench::twelveLineBill(round), bench::deductionsOf(bench::twelveLineBill(round)));
            ++round;
            now.saveBill(bench::twelveLineBill(round), bench::deductionsOf(bench::twelveLineBill(round)));
            ++round;
            const int runs = route.oneWayUs > 0 ? 40 : 100;
            const qint64 tripsBefore = before.roundTrips(), tripsNow = now.roundTrips();
            const auto figures = bench::measureAlternating(
                runs,
                [&] {
                    const BillContent b = bench::twelveLineBill(round++);
                    saveOneByOne(before, b, bench::deductionsOf(b));
                },
                [&] {
                    const BillContent b = bench::twelveLineBill(round++);
                    now.saveBill(b, bench::deductionsOf(b));
                });
            saveRow(route.what, figures, double(before.roundTrips() - tripsBefore) / runs,
                    double(now.roundTrips() - tripsNow) / runs);
        }
    } catch (const StoreError& e) {
        std::fprintf(stderr, "bench_server: %s (%d)\n", qPrintable(e.message()), int(e.code()));
        return 1;
    }
    return 0;
}
