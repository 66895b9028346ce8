// The first start on a data file made before the look-up of bill dates (kavolar_bill_dates): a working copy of
// the big file (100,000 items, 1,000,000 bills) with its look-up taken away, fresh for every start.
//  - the program as a child process (this build's kavolar, or PROGRAM: an older build to compare with), with
//    KAVOLAR_START_CHECK=1: from its start to its "main window shown" line; then left running: its resident set
//    once the look-up is whole in the file and the window idle (3 s after, at least 15 s after the start),
//    against the same on a file that has it;
//  - the same start in this process (kv::Startup): the window shown, then the look-up made in the background
//    (its time), a bill saved every 100 ms through the store meanwhile (each save's time, against the same saves
//    once it is made), and the resident set once it is made, against a start on a copy that has it;
//  - the earlier way, in this process: the whole look-up made at once on the window's thread after the Load
//    sequence, as start-up did before (its time and the resident set after it).
// No daily backup runs: today's is there already.
//
//   build/bench/bench_billdates [FOLDER [PROGRAM]]
//
// FOLDER keeps the big data file between runs (the same one as the other benchmarks'); the copies go beside it.
// PROGRAM changes the child process only: the parts in this process are always this build's.

#include "app/splash.h"
#include "app/startup.h"
#include "benchapp.h"
#include "benchbills.h"
#include "benchdata.h"
#include "benchutil.h"
#include "store/file/datafile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <malloc.h>
#include <optional>

using namespace kv;
using namespace kv::bench;

namespace {

constexpr int kChildRuns = 3;

// A copy of the big file without the look-up, with today's backup in place so that none is made.
class FileBeforeTheLookUp {
public:
    FileBeforeTheLookUp(const StoreSettings& big, bool withLookUp = false) : m_copy(big), m_settings(m_copy.settings())
    {
        m_settings.backupFolder = m_backups.path();
        QFile today(QDir(m_backups.path())
                        .filePath(QStringLiteral("dataq-%1.kv7").arg(QDate::currentDate().toString(Qt::ISODate))));
        if (!today.open(QIODevice::WriteOnly))
            std::exit(1);
        if (withLookUp)
            return;
        auto db = DataFile(m_settings).open();
        for (const schema::Trigger& trigger : schema::billDatesTriggers(schema::Engine::File))
            db->exec(("DROP TRIGGER IF EXISTS " + trigger.name).constData());
        db->exec((QByteArray("DROP TABLE IF EXISTS ") + schema::kBillDatesTable).constData());
    }
    const StoreSettings& settings() const { return m_settings; }

private:
    WorkingCopy m_copy;
    QTemporaryDir m_backups;
    StoreSettings m_settings;
};

std::optional<double> childStart(const QString& program, const StoreSettings& data, const QString& runtimeFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KAVOLAR_DB_SERVER"));
    env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), QFileInfo(data.dataFolder).absoluteFilePath());
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), data.password);
    env.insert(QStringLiteral("KAVOLAR_BACKUP_FOLDER"), data.backupFolder);
    env.insert(QStringLiteral("KAVOLAR_START_CHECK"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    QProcess child;
    child.setProcessEnvironment(env);
    QByteArray errors;
    double shown = -1;
    QElapsedTimer t;
    QObject::connect(&child, &QProcess::readyReadStandardError, [&] {
        errors += child.readAllStandardError();
        if (shown < 0 && errors.contains("kavolar: main window shown"))
            shown = elapsedMs(t);
    });
    t.start();
    child.start(program, {});
    if (!processEventsUntil([&] { return child.state() == QProcess::NotRunning; }, 120000))
        child.kill();
    if (shown < 0) {
        std::fprintf(stderr, "the program did not show its window:\n%s\n", errors.constData());
        return std::nullopt;
    }
    return shown;
}

// The child's resident set (VmRSS) in MB; 0 when it cannot be read.
double residentMbOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The look-up of bill dates is whole in the file: its table is there and nothing is left to fold in.
bool lookUpMade(DataFile& file)
{
    try {
        auto db = file.open();
        sql::Statement st(*db, "SELECT (SELECT count(*) FROM sqlite_master WHERE name = 'kavolar_bill_dates'), "
                               "(SELECT count(*) FROM sqlite_master WHERE name = 'kavolar_bill_dates_filling')");
        return st.step() && st.int64(0) == 1 && st.int64(1) == 0;
    } catch (const StoreError&) {
        return false;
    }
}

// The program as a child process, left running: its resident set once the look-up of bill dates is whole in the
// file (made by the program at start, before or after its window) and nothing else is left to do.
std::optional<double> childSettledMemory(const QString& program, const StoreSettings& data,
                                         const QString& runtimeFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KAVOLAR_DB_SERVER"));
    env.remove(QStringLiteral("KAVOLAR_START_CHECK"));
    env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), QFileInfo(data.dataFolder).absoluteFilePath());
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), data.password);
    env.insert(QStringLiteral("KAVOLAR_BACKUP_FOLDER"), data.backupFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {});
    if (!child.waitForStarted())
        return std::nullopt;
    QElapsedTimer t, sinceLook;
    t.start();
    sinceLook.start();
    DataFile file(data);
    bool made = false;
    // A look every quarter of a second: the bench must not take the child's processor.
    processEventsUntil(
        [&] {
            if (sinceLook.elapsed() >= 250) {
                sinceLook.restart();
                made = lookUpMade(file);
            }
            return made || child.state() == QProcess::NotRunning;
        },
        600000);
    // Read at the same stage either way: the window long up and idle.
    const qint64 settleUntil = std::max<qint64>(t.elapsed() + 3000, 15000);
    processEventsUntil([&] { return t.elapsed() >= settleUntil; }, 20000);
    const double mb = child.state() == QProcess::Running ? residentMbOf(child.processId()) : 0;
    child.kill();
    child.waitForFinished();
    if (!made || mb <= 0) {
        std::fprintf(stderr, "the program %s\n",
                     !made ? "ended, or did not make the look-up of bill dates within 10 minutes"
                           : "had ended before its memory could be read");
        return std::nullopt;
    }
    return mb;
}

// The window over these data as the program starts it; nothing when it does not show.
std::unique_ptr<Startup> startWindow(const StoreSettings& data, const QString& lockFolder, double* shownMs)
{
    auto startup = std::make_unique<Startup>(benchEnvironment(data, lockFolder));
    bool shown = false;
    QObject::connect(startup.get(), &Startup::mainWindowShown, [&] { shown = true; });
    QElapsedTimer t;
    startup->begin();
    // From the splash's timer on: its two seconds are the splash's own.
    startup->splash()->timer()->stop();
    t.start();
    startup->openMainWindow();
    if (!processEventsUntil([&] { return shown; }))
        return nullptr;
    *shownMs = elapsedMs(t);
    return startup;
}

struct Saving {
    std::vector<double> ms;
    int round = 0;
};

// Saves a bill every 100 ms through a store of its own while the timer runs, as another window would.
void saveEvery100Ms(QTimer& timer, DataStore& store, Saving& saving)
{
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const BillContent bill = twelveLineBill(saving.round++);
        saving.ms.push_back(timeMs([&] { store.saveBill(bill, deductionsOf(bill)); }));
    });
    timer.start();
}

void printSaves(const char* what, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("  %-56s none\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-56s n=%3zu  median %6.1f ms  p95 %6.1f ms  max %6.1f ms\n", what, ms.size(), ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    WindowedBench app(argc, argv);
    printCommand(argc, argv);
    QTemporaryDir temp;
    const StoreSettings big = bigDataFile(folderArgument(argc, argv, temp));
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(KAVOLAR_BINARY);

    std::printf("\nthe program as a child process (%s), a fresh copy without the look-up each run\n",
                qPrintable(program));
    std::vector<double> shown;
    for (int k = 0; k < kChildRuns; ++k) {
        FileBeforeTheLookUp copy(big);
        const std::optional<double> ms = childStart(program, copy.settings(), temp.path());
        if (!ms)
            return 1;
        shown.push_back(*ms);
    }
    report("process start to \"main window shown\"", figuresOf(shown));
    for (const bool withLookUp : {true, false}) {
        FileBeforeTheLookUp copy(big, withLookUp);
        const std::optional<double> mb = childSettledMemory(program, copy.settings(), temp.path());
        if (!mb)
            return 1;
        std::printf("  %-56s %7.1f MB\n",
                    withLookUp ? "resident set, a file with the look-up (the usual figure)"
                               : "resident set, a file before the look-up, once it is made",
                    *mb);
    }

    std::printf("\nin this process, from the splash's timer (its two seconds left out)\n");
    {
        FileBeforeTheLookUp copy(big, true);
        double shownMs = 0;
        const std::unique_ptr<Startup> startup = startWindow(copy.settings(), temp.path(), &shownMs);
        if (!startup)
            return 1;
        processEventsUntil([&] { return !startup->window()->billDatesRunner(); });
        std::printf("  %-56s %7.1f ms\n", "a file with the look-up: the window shown", shownMs);
        auto store = openDataStore(copy.settings());
        Saving saving;
        QTimer timer;
        saveEvery100Ms(timer, *store, saving);
        processEventsUntil([&] { return saving.ms.size() >= 40; });
        timer.stop();
        printSaves("saves, the look-up made", saving.ms);
    }
    {
        FileBeforeTheLookUp copy(big);
        double shownMs = 0;
        const std::unique_ptr<Startup> startup = startWindow(copy.settings(), temp.path(), &shownMs);
        if (!startup)
            return 1;
        std::printf("  %-56s %7.1f ms\n", "a file before the look-up: the window shown", shownMs);
        const double atShow = residentMb();
        std::printf("  %-56s %7.1f MB\n", "resident set at that moment", atShow);
        QElapsedTimer t;
        t.start();
        auto store = openDataStore(copy.settings());
        Saving saving;
        QTimer timer;
        saveEvery100Ms(timer, *store, saving);
        if (!processEventsUntil([&] { return !startup->window()->billDatesRunner(); }, 600000))
            return 1;
        timer.stop();
        std::printf("  %-56s %7.1f ms\n", "the look-up made in the background, after the window", elapsedMs(t));
        printSaves("saves while it was made", saving.ms);
        std::printf("  %-56s %7.1f MB (%+.1f MB)\n", "resident set once it is made", residentMb(),
                    residentMb() - atShow);
    }

    std::printf("\nthe earlier way: the whole look-up at once on the window's thread, after the Load sequence\n");
    {
        FileBeforeTheLookUp copy(big);
        MainWindow window(benchEnvironment(copy.settings(), temp.path()));
        if (!loadAndShow(window))
            return 1;
        const double before = residentMb();
        const double ms = timeMs([&] {
            auto db = DataFile(copy.settings()).open();
            sql::Transaction tx(*db);
            fillBillDates(*db);
            tx.commit();
        });
        std::printf("  %-56s %7.1f ms\n", "made at once (every save waits meanwhile)", ms);
        std::printf("  %-56s %7.1f MB (%+.1f MB)\n", "resident set once it is made", residentMb(),
                    residentMb() - before);
        malloc_trim(0);
        std::printf("  %-56s %7.1f MB (%+.1f MB)\n", "  the same after malloc_trim(0)", residentMb(),
                    residentMb() - before);
    }
    return 0;
}
