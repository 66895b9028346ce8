// Backups of a shop with 100,000 items and 1,000,000 saved bills (a data file of about 280 MB), always of a
// working copy of the big file made at the start: the saves below go into that copy, the kept file is only
// read.
//  - backup: the backup beside its floor (the same file copied in this process with read, write and fsync;
//    and so copied, then read back from the disk as the backup's check does) and beside the earlier way (SQLite's
//    online backup, then PRAGMA integrity_check), run by run in turn; how long the data file was held, and the
//    page check of the copy (PRAGMA quick_check: every page read, decrypted and its code checked) with its
//    share of the backup;
//  - saves: a bill saved every 100 ms on the main thread while a thread of lower priority backs up, as the
//    program's background runner does: the backup's time, the saves it saw, what it copied again, how long it held the
//    file and the longest save, against the same saves with no backup (alternating); then the earlier way once under
//    the same saves;
//  - runner: the runner's whole daily backup with no saves meanwhile.
// The export and the sales report are measured on the big file by bench_report.
//
//   build/bench/bench_backup [FOLDER [PARTS [BILLS]]]
//
// PARTS: a comma-separated choice of backup, saves, runner (default: all); floor: the backup beside its floor
// without the earlier way. FOLDER keeps the big data file
// between runs (the same one as the other benchmarks'); without it a temporary one is made. BILLS: a smaller
// file of that many bills (and a tenth as many items), made afresh in FOLDER, in place of the big one.

#include "benchbills.h"
#include "benchdata.h"
#include "benchutil.h"
#include "datacare/backup.h"
#include "datacare/backuprunner.h"
#include "store/storeerror.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The floor: the same bytes copied in this process (1 MB reads and writes) and flushed to the disk; with
// readBack, the copy is then dropped from memory and read again from the disk, as the backup's check does.
void copyAndSync(const QString& from, const QString& to, bool readBack)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(to).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> buffer(1 << 20);
    ssize_t n = 0;
    bool ok = in >= 0 && out >= 0;
    while (ok && (n = ::read(in, buffer.data(), buffer.size())) > 0)
        ok = ::write(out, buffer.data(), size_t(n)) == n;
    ok = ok && n == 0 && ::fsync(out) == 0;
    if (ok && readBack) {
        ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
        for (off_t at = 0; (n = ::pread(out, buffer.data(), buffer.size(), at)) > 0; at += n) {
        }
        ok = n == 0;
    }
    ::close(in);
    ::close(out);
    if (!ok) {
        std::fprintf(stderr, "the floor's copy to %s failed\n", qPrintable(to));
        std::exit(1);
    }
}

// One backup with its parts timed: the copy while saves may go on, the time the data file was held, the flush,
// reading the copy back from the disk, and opening and checking it (with the rename).
struct Timed {
    double ms = 0, copyMs = 0, heldMs = 0, readBackStartMs = 0, readBackEndMs = 0, pageCheckMs = 0;
    BackupResult result;
};

Timed timedBackup(const StoreSettings& settings, const QString& target, BackupOptions options)
{
    std::vector<double> held;
    options.stepTimes = &held;
    Timed timed;
    options.pageCheckMs = &timed.pageCheckMs;
    QElapsedTimer clock;
    clock.start();
    timed.result = writeBackup(settings, target, options, [&](qint64, qint64 total) {
        // The copy reports its pages; the reading back reports (0, 0) after each part.
        if (total > 0)
            timed.copyMs = msSince(clock);
        else if (timed.readBackStartMs == 0)
            timed.readBackStartMs = timed.readBackEndMs = msSince(clock);
        else
            timed.readBackEndMs = msSince(clock);
        return true;
    });
    timed.ms = msSince(clock);
    // The earlier way holds the file once a step; the byte copy once, for its second reading.
    for (const double ms : held)
        timed.heldMs = std::max(timed.heldMs, ms);
    QFile::remove(target);
    return timed;
}

enum class Ratio { None, BackupOverThis, ThisOverBackup };

void printFigures(const char* what, const std::vector<double>& ms, double backupMedian, Ratio ratio = Ratio::None)
{
    const bench::Figures f = bench::figuresOf(ms);
    std::printf("  %-34s median %6.0f ms  min %6.0f  max %6.0f", what, f.medianMs, f.minMs, f.maxMs);
    if (ratio == Ratio::BackupOverThis)
        std::printf("   backup / this: %.2f", backupMedian / f.medianMs);
    if (ratio == Ratio::ThisOverBackup)
        std::printf("   this / backup: %.2f", f.medianMs / backupMedian);
    std::printf("\n");
}

void backupBesideFloor(const StoreSettings& settings, const QString& out, int rounds, bool withOld)
{
    std::printf("\nBackup of the data file (%.0f MB) beside its floor (copy + fsync in this process; and with the copy "
                "read back from the disk)%s, run by run in turn\n",
                QFileInfo(settings.dataFilePath()).size() / 1e6,
                withOld ? " and the earlier way (online backup + integrity_check, every other round)" : "");
    const QString target = QDir(out).filePath(QStringLiteral("copy.kv7"));
    std::vector<double> backups, floors, readBackFloors, olds, pageChecks, shares, withoutCheck;
    for (int round = 0; round < rounds; ++round) {
        const Timed b = timedBackup(settings, target, {});
        backups.push_back(b.ms);
        pageChecks.push_back(b.pageCheckMs);
        withoutCheck.push_back(b.ms - b.pageCheckMs);
        shares.push_back(100.0 * b.pageCheckMs / b.ms);
        // The page check is one statement of SQLite's: it reports no progress of its own.
        const double readBack = b.readBackEndMs - b.readBackStartMs;
        std::printf("  round %d: backup %5.0f ms = copy %3.0f, held %3.0f, flush %3.0f, read back %4.0f, page check "
                    "%4.0f (%2.0f%%), rest of the check %3.0f (%d saves seen, %lld bytes copied again)%s",
                    round, b.ms, b.copyMs, b.heldMs, b.readBackStartMs - b.copyMs - b.heldMs, readBack, b.pageCheckMs,
                    shares.back(), b.ms - b.readBackEndMs - b.pageCheckMs, b.result.restarts,
                    static_cast<long long>(b.result.recopied), b.result.damaged() ? " DAMAGED" : "");
        const double floor = bench::timeMs([&] { copyAndSync(settings.dataFilePath(), target, false); });
        QFile::remove(target);
        floors.push_back(floor);
        const double readBackFloor = bench::timeMs([&] { copyAndSync(settings.dataFilePath(), target, true); });
        QFile::remove(target);
        readBackFloors.push_back(readBackFloor);
        std::printf("; floor %3.0f ms, with reading back %4.0f ms", floor, readBackFloor);
        if (withOld && round % 2 == 0) {
            BackupOptions old;
            old.method = BackupOptions::Method::OnlineBackup;
            const Timed o = timedBackup(settings, target, old);
            olds.push_back(o.ms);
            std::printf("; earlier way %5.0f ms (copy %4.0f, check %4.0f)", o.ms, o.copyMs, o.ms - o.copyMs);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const double backupMedian = bench::figuresOf(backups).medianMs;
    printFigures("backup", backups, backupMedian);
    printFigures("its page check (quick_check)", pageChecks, backupMedian, Ratio::ThisOverBackup);
    printFigures("the backup without its page check", withoutCheck, backupMedian, Ratio::ThisOverBackup);
    std::sort(shares.begin(), shares.end());
    std::printf("  the page check's share of the backup: median %.0f%%, min %.0f%%, max %.0f%%\n",
                shares[shares.size() / 2], shares.front(), shares.back());
    printFigures("floor: copy + fsync", floors, backupMedian, Ratio::BackupOverThis);
    printFigures("floor with the copy read back", readBackFloors, backupMedian, Ratio::BackupOverThis);
    if (!olds.empty())
        printFigures("earlier way", olds, backupMedian, Ratio::ThisOverBackup);
    std::printf("  goal: the backup without its page check <= 1500 ms (the page check reads every page once more, "
                "the data file let go)\n");
    std::fflush(stdout);
}

struct Phase {
    std::vector<double> saves;     // ms per saveBill
    std::vector<double> lateness;  // ms a 10 ms timer fired late
    int savesDuringBackup = 0;
    double backupMs = 0;
    std::vector<double> held;
    BackupResult result;
    QString error;
};

// Saves a bill on this thread every 100 ms: `count` of them with no backup, or while a thread of lower
// priority makes the daily backup as the program's background runner does, until it has finished (and one
// more after).
Phase savePhase(const StoreSettings& settings, int count, std::optional<BackupOptions::Method> backup, int& round)
{
    Phase phase;
    auto store = openDataStore(settings);
    std::atomic<bool> backupDone{false};
    QElapsedTimer backupClock;
    std::unique_ptr<QThread> worker;
    if (backup) {
        QDir(settings.backupFolder).removeRecursively();
        BackupOptions options;
        options.method = *backup;
        options.stepTimes = &phase.held;  // written by the worker, read once it has finished
        backupClock.start();
        worker.reset(QThread::create([&phase, &backupDone, &backupClock, settings, options] {
            setpriority(PRIO_PROCESS, id_t(gettid()), 10);
            qint64 lastDone = 0;
            int startedOver = 0;
            try {
                phase.result = runDailyBackup(settings, options, [&](qint64 done, qint64 total) {
                    // The earlier way starts over from the first page: counted here too, since a backup
                    // that gives up returns no result.
                    if (total > 0 && done < lastDone)
                        ++startedOver;
                    lastDone = total > 0 ? done : lastDone;
                    return true;
                });
            } catch (const StoreError& e) {
                phase.error = e.message();
            }
            if (options.method == BackupOptions::Method::OnlineBackup)
                phase.result.restarts = startedOver;
            phase.backupMs = msSince(backupClock);
            backupDone = true;
        }));
        worker->start();
    }
    QEventLoop loop;
    QElapsedTimer tick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (tick.isValid())
            phase.lateness.push_back(std::max(0.0, msSince(tick) - 10.0));
        tick.restart();
    });
    QTimer saver;
    saver.setInterval(100);
    QObject::connect(&saver, &QTimer::timeout, [&] {
        const bool during = backup && !backupDone.load();
        const BillContent bill = bench::twelveLineBill(round++);
        QElapsedTimer t;
        t.start();
        store->saveBill(bill, bench::deductionsOf(bill));
        phase.saves.push_back(msSince(t));
        phase.savesDuringBackup += during ? 1 : 0;
        tick.invalidate();  // the save itself is not lateness of the loop
        if (backup ? !during : int(phase.saves.size()) == count)
            loop.quit();
    });
    ticker.start();
    saver.start();
    loop.exec();
    if (worker)
        worker->wait();
    return phase;
}

void savesDuringBackups(const StoreSettings& settings, int rounds)
{
    std::printf("\nA bill saved every 100 ms on the main thread while a thread of lower priority makes the daily "
                "backup, as the program's runner does (phases alternate with 20 saves and no backup)\n");
    int round = 0;
    std::vector<double> quietSaves, busySaves, quietLate, busyLate;
    for (int pass = 0; pass < rounds; ++pass) {
        const Phase quiet = savePhase(settings, 20, std::nullopt, round);
        quietSaves.insert(quietSaves.end(), quiet.saves.begin(), quiet.saves.end());
        quietLate.insert(quietLate.end(), quiet.lateness.begin(), quiet.lateness.end());
        const Phase busy = savePhase(settings, 0, BackupOptions::Method::ByteCopy, round);
        busySaves.insert(busySaves.end(), busy.saves.begin(), busy.saves.end());
        busyLate.insert(busyLate.end(), busy.lateness.begin(), busy.lateness.end());
        const double held = busy.held.empty() ? 0 : *std::max_element(busy.held.begin(), busy.held.end());
        std::printf("  backup %d: %s in %.0f ms; %d bills saved meanwhile, %d changes seen by the copy, %lld bytes "
                    "copied again while the file was held (%.0f ms); longest save %.0f ms\n",
                    pass, busy.error.isEmpty() ? "done" : qPrintable(busy.error), busy.backupMs, busy.savesDuringBackup,
                    busy.result.restarts, static_cast<long long>(busy.result.recopied), held, spreadOf(busy.saves).max);
        std::fflush(stdout);
    }
    print("saveBill with no backup", spreadOf(quietSaves));
    print("saveBill while the backup runs", spreadOf(busySaves));
    print("event loop lateness (10 ms timer), no backup", spreadOf(quietLate));
    print("event loop lateness (10 ms timer), backup running", spreadOf(busyLate));

    std::printf("  the earlier way (online backup) under the same saves:\n");
    const Phase old = savePhase(settings, 0, BackupOptions::Method::OnlineBackup, round);
    std::printf("    %s after %.1f s; %d bills saved meanwhile, %d times started over; longest save %.0f ms\n",
                old.error.isEmpty() ? "done" : qPrintable(old.error), old.backupMs / 1000, old.savesDuringBackup,
                old.result.restarts, spreadOf(old.saves).max);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    bench::printCommand(argc, argv);
    QTemporaryDir temp;
    const QString folder = bench::folderArgument(argc, argv, temp);
    const QStringList parts = QString::fromLocal8Bit(argc > 2 ? argv[2] : "backup,saves,runner").split(u',');
    const int bills = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 0;
    StoreSettings kept;
    if (bills > 0) {
        const QString small = QDir(folder).filePath(QStringLiteral("bills-%1").arg(bills));
        QDir(small).removeRecursively();
        kept = bench::madeDataFile(small, std::max(1, bills / 10), bills);
        std::printf("a data file with %d items and %d bills: %.0f MB\n", std::max(1, bills / 10), bills,
                    QFileInfo(kept.dataFilePath()).size() / 1e6);
    } else {
        kept = bench::bigDataFile(folder);
    }
    const bench::WorkingCopy work(kept);
    StoreSettings settings = work.settings();
    QTemporaryDir out(QDir(folder).filePath(QStringLiteral("backups-XXXXXX")));
    settings.backupFolder = QDir(out.path()).filePath(QStringLiteral("backups"));
    std::printf("The export and the sales report are measured on the big file by bench_report.\n");

    if (parts.contains(QLatin1String("backup")) || parts.contains(QLatin1String("floor")))
        backupBesideFloor(settings, out.path(), 6, parts.contains(QLatin1String("backup")));

    if (parts.contains(QLatin1String("saves")))
        savesDuringBackups(settings, 3);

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
        std::printf("  %s in %.2f s\n", runner.errorMessage().isEmpty() ? "done" : qPrintable(runner.errorMessage()),
                    t.nsecsElapsed() / 1e9);
    }
    return 0;
}
