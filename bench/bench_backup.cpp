// Backups, exports and reports on a shop with 1,000,000 saved bills (a data file of about 280 MB):
//  - the backup alone: seconds, MB/s, how long the data file is held per step;
//  - a bill saved on the main thread every 100 ms while the background runner backs up, against the same
//    saves without a backup (alternating), and how late the main thread's event loop gets meanwhile;
//  - export of all bills and of the stock (CSV to /dev/null), with the process's peak memory;
//  - the sales report over every bill, and over a year of bills (a second file, 365 days x 300 bills).
//
//   build/bench/bench_backup [FOLDER [PARTS]]
//
// PARTS: a comma-separated choice of export, backup, saves, runner (default: all). FOLDER keeps the large data files
// between runs (the same one as bench_billsave's); without it temporary ones are made.

#include "admin/exchange.h"
#include "admin/salesreport.h"
#include "benchbills.h"
#include "benchdata.h"
#include "benchutil.h"
#include "common/dates.h"
#include "datacare/backup.h"
#include "datacare/backuprunner.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <limits>
#include <sys/resource.h>

using namespace kv;

namespace {

struct Spread {
    double median = 0, p95 = 0, max = 0;
    size_t count = 0;
};

Spread spreadOf(std::vector<double> ms)
{
    Spread s;
    s.count = ms.size();
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    s.median = ms[ms.size() / 2];
    s.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    s.max = ms.back();
    return s;
}

void print(const char* what, const Spread& s)
{
    std::printf("  %-52s n=%3zu  median %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, s.count, s.median, s.p95, s.max);
    std::fflush(stdout);
}

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The backup alone, with the time each step held the data file.
void backupAlone(const StoreSettings& settings, const QString& folder, int pagesPerStep, bool flush)
{
    BackupOptions options;
    options.pagesPerStep = pagesPerStep;
    if (!flush)
        options.flushEveryPages = std::numeric_limits<int>::max();
    std::vector<double> steps;
    options.stepTimes = &steps;
    QElapsedTimer clock;
    qint64 copied = 0;
    clock.start();
    const BackupResult result =
        writeBackup(settings, QDir(folder).filePath(QStringLiteral("copy.kv7")), options, [&](qint64, qint64 total) {
            if (total > 0)
                copied = clock.nsecsElapsed();
            return true;
        });
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("  %4d pages per step, %s: %.2f s in all (copy %.2f s = %.0f MB/s, check %.2f s), %d steps, "
                "%d restarts\n",
                pagesPerStep, flush ? "flushed every 4 MB" : "never flushed", seconds, copied / 1e9,
                result.bytes / 1e6 / (copied / 1e9), seconds - copied / 1e9, result.steps, result.restarts);
    print("time the data file is held per step", spreadOf(steps));
    QFile::remove(result.path);
}

struct Phase {
    std::vector<double> saves;     // ms per saveBill
    std::vector<double> lateness;  // ms a 10 ms timer fired late
    bool backupFinished = false;
    int restarts = 0;
};

// Saves `count` bills on this thread, one every 100 ms, with or without the background backup running.
Phase savePhase(const StoreSettings& settings, int count, bool withBackup, int& round)
{
    Phase phase;
    auto store = openDataStore(settings);
    std::unique_ptr<BackupRunner> runner;
    if (withBackup) {
        QDir(settings.backupFolder).removeRecursively();
        runner = std::make_unique<BackupRunner>(settings);
        QObject::connect(runner.get(), &BackupRunner::finished, [&] {
            phase.backupFinished = true;
            phase.restarts = runner->result().restarts;
        });
        runner->start();
    }
    QEventLoop loop;
    QElapsedTimer tick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (tick.isValid())
            phase.lateness.push_back(std::max(0.0, tick.nsecsElapsed() / 1e6 - 10.0));
        tick.restart();
    });
    QTimer saver;
    saver.setInterval(100);
    QObject::connect(&saver, &QTimer::timeout, [&] {
        const BillContent bill = bench::twelveLineBill(round++);
        QElapsedTimer t;
        t.start();
        store->saveBill(bill, bench::deductionsOf(bill));
        phase.saves.push_back(t.nsecsElapsed() / 1e6);
        tick.invalidate();  // the save itself is not lateness of the loop
        if (int(phase.saves.size()) == count)
            loop.quit();
    });
    ticker.start();
    saver.start();
    loop.exec();
    return phase;  // the runner, destroyed here, stops a backup still under way
}

// A second shop: a year of bills, 300 a day, three lines each, dated as the program dates them.
StoreSettings yearShop(const QString& folder)
{
    QDir().mkpath(folder);
    StoreSettings settings;
    settings.dataFolder = folder;
    settings.password = QStringLiteral("bench-password");
    if (QFileInfo::exists(settings.dataFilePath()))
        return settings;
    createDataFile(settings.dataFilePath(), settings.password, NewDataOptions{true, 0, 0});
    sql::Connection db(settings.dataFilePath(), settings.password.toUtf8(), sql::Connection::KeyKind::Passphrase);
    sql::Transaction tx(db);
    sql::Statement insert(db, schema::insertBillSql());
    qint64 number = 100001;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (QDate day(2025, 1, 1); day.year() == 2025; day = day.addDays(1))
        for (int b = 0; b < 300; ++b) {
            insert.reset();
            insert.bind(1, number++).bind(2, dateText(day, english)).bind(3, QStringLiteral("Customer"));
            for (int n = 1; n <= 3; ++n) {
                const int serial = 1 + (b * 3 + n) % 26;
                insert.bind(4 * n, QStringLiteral("%1            Item").arg(serial))
                    .bind(4 * n + 1, QStringLiteral("2"));
                insert.bind(4 * n + 2, QStringLiteral("010.00")).bind(4 * n + 3, QStringLiteral("020.00"));
            }
            insert.bind(52, QStringLiteral("060.00"));
            insert.step();
        }
    sql::Statement counter(db, "UPDATE qq SET A = ?");
    counter.bind(1, number);
    counter.step();
    tx.commit();
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir temp;
    const QString folder = bench::folderArgument(argc, argv, temp);
    const QStringList parts = QString::fromLocal8Bit(argc > 2 ? argv[2] : "export,backup,saves,runner").split(u',');
    StoreSettings settings = bench::bigDataFile(folder);
    QTemporaryDir out;
    settings.backupFolder = QDir(out.path()).filePath(QStringLiteral("backups"));

    if (parts.contains(QLatin1String("export"))) {
        std::printf("\nExport (CSV to /dev/null) and report, peak memory before: %.0f MB\n", peakMemoryMb());
        QFile sink(QStringLiteral("/dev/null"));
        sink.open(QIODevice::WriteOnly);
        QElapsedTimer t;
        t.start();
        const qint64 bills = admin::exportBills(settings, &sink);
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("  export bills: %lld bills in %.1f s (%.0f bills/s), peak memory %.0f MB\n",
                    static_cast<long long>(bills), s, bills / s, peakMemoryMb());
        t.restart();
        const qint64 items = admin::exportStock(settings, &sink);
        std::printf("  export stock: %lld items in %.2f s\n", static_cast<long long>(items), t.nsecsElapsed() / 1e9);
        t.restart();
        const admin::SalesReport all = admin::buildSalesReport(settings, QDate(), QDate());
        std::printf("  report over all 1,000,000 bills: %.1f s (%lld bills counted), peak memory %.0f MB\n",
                    t.nsecsElapsed() / 1e9, static_cast<long long>(all.bills), peakMemoryMb());
        const StoreSettings year = yearShop(QDir(folder).filePath(QStringLiteral("year")));
        t.restart();
        const admin::SalesReport report = admin::buildSalesReport(year, QDate(2025, 1, 1), QDate(2025, 12, 31));
        std::printf("  report over a year (%lld bills on %zu days, %.0f MB file): %.1f s\n",
                    static_cast<long long>(report.bills), report.days.size(),
                    QFileInfo(year.dataFilePath()).size() / 1e6, t.nsecsElapsed() / 1e9);
        std::fflush(stdout);
    }

    if (parts.contains(QLatin1String("backup"))) {
        std::printf("\nBackup alone (data file %.0f MB), step sizes alternating\n",
                    QFileInfo(settings.dataFilePath()).size() / 1e6);
        for (int pass = 0; pass < 2; ++pass) {
            backupAlone(settings, out.path(), BackupOptions().pagesPerStep, true);
            backupAlone(settings, out.path(), BackupOptions().pagesPerStep, false);
            backupAlone(settings, out.path(), 256, true);
        }
    }

    if (parts.contains(QLatin1String("saves"))) {
        std::printf("\nA bill saved every 100 ms on the main thread (40 per phase, phases alternate)\n");
        int round = 0;
        std::vector<double> quietSaves, busySaves, quietLate, busyLate;
        for (int pass = 0; pass < 2; ++pass)
            for (bool withBackup : {false, true}) {
                const Phase p = savePhase(settings, 40, withBackup, round);
                auto& saves = withBackup ? busySaves : quietSaves;
                auto& late = withBackup ? busyLate : quietLate;
                saves.insert(saves.end(), p.saves.begin(), p.saves.end());
                late.insert(late.end(), p.lateness.begin(), p.lateness.end());
                if (withBackup)
                    std::printf("  (backup during the phase: %s)\n",
                                p.backupFinished ? "finished" : "still copying, started over after each save");
            }
        print("saveBill without a backup", spreadOf(quietSaves));
        print("saveBill while the runner backs up", spreadOf(busySaves));
        print("event loop lateness (10 ms timer), no backup", spreadOf(quietLate));
        print("event loop lateness (10 ms timer), backup running", spreadOf(busyLate));
    }

    if (parts.contains(QLatin1String("runner"))) {
        std::printf("\nThe runner's whole daily backup with no saves meanwhile\n");
        QDir(settings.backupFolder).removeRecursively();
        BackupRunner runner(settings);
        QEventLoop loop;
        QObject::connect(&runner, &BackupRunner::finished, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        runner.start();
        loop.exec();
        std::printf("  %s in %.1f s\n", runner.errorMessage().isEmpty() ? "done" : qPrintable(runner.errorMessage()),
                    t.nsecsElapsed() / 1e9);
    }
    return 0;
}
