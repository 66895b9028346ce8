// The whole program's start with the big data file (100,000 items, 1,000,000 bills).
//
// The real program first: the kavolar binary of this build run as a child process, with
// KAVOLAR_START_CHECK=1 so that it writes "kavolar: main window shown, data file PATH" to its error
// output and ends right after showing its main window; timed from the process's start to that line and to
// its end. Then the same start in this process (kv::Startup: the splash, its timer, openMainWindow),
// split into the splash's share (Startup made to the splash's timer "Timer1" firing) and the main
// window's share (the timer to the main window shown and to its first paint).
//
//   build/bench/bench_startup [FOLDER]
//
// Last, a second copy: with this process holding the instance lock, the child writes its "already running"
// box out and should end at once; timed from that line to the process's end.
//
// FOLDER keeps the big data file between runs; this benchmark does not change it.

#include "app/instanceguard.h"
#include "app/startup.h"
#include "benchapp.h"
#include "benchdata.h"
#include "benchutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

using namespace kv;
using namespace kv::bench;

namespace {

constexpr int kChildRuns = 5;
constexpr int kInProcessRuns = 4;
constexpr int kChildLimitMs = 60000;  // the longest a start of the program may take before it is stopped

struct ChildRun {
    double shownMs = -1;  // to the "main window shown" line
    double endedMs = -1;  // to the process's end
};

QProcessEnvironment programEnvironment(const StoreSettings& data, const QString& runtimeFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KAVOLAR_DB_SERVER", "KAVOLAR_BACKUP_FOLDER", "KAVOLAR_BACKUP_KEEP"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), QFileInfo(data.dataFolder).absoluteFilePath());
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), data.password);
    env.insert(QStringLiteral("KAVOLAR_START_CHECK"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);  // the instance lock, of this run alone
    return env;
}

std::optional<ChildRun> runProgram(const StoreSettings& data, const QString& runtimeFolder)
{
    QProcess program;
    program.setProcessEnvironment(programEnvironment(data, runtimeFolder));
    ChildRun run;
    QByteArray errors;
    QElapsedTimer t;
    QObject::connect(&program, &QProcess::readyReadStandardError, [&] {
        errors += program.readAllStandardError();
        if (run.shownMs < 0 && errors.contains("kavolar: main window shown"))
            run.shownMs = elapsedMs(t);
    });
    t.start();
    program.start(QStringLiteral(KAVOLAR_BINARY), {});
    // The program ends by itself once its main window is shown; one that does not is stopped, so that
    // the benchmark always ends.
    const bool ended = processEventsUntil([&] { return program.state() == QProcess::NotRunning; }, kChildLimitMs);
    run.endedMs = elapsedMs(t);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    errors += program.readAllStandardError();
    if (!ended) {
        std::fprintf(stderr, "the program did not end within %d s and was stopped; its error output:\n%s\n",
                     kChildLimitMs / 1000, errors.constData());
        return std::nullopt;
    }
    // With KAVOLAR_START_CHECK the program writes its message boxes out instead of waiting on them: a
    // start that needed one is not the start measured here
    // (a box's text may run over several lines: the whole output is shown).
    if (errors.contains("kavolar: message: ")) {
        std::fprintf(stderr, "the program showed a message box at its start; its error output:\n%s\n",
                     errors.constData());
        return std::nullopt;
    }
    const QByteArray expected =
        "kavolar: main window shown, data file " + QFileInfo(data.dataFilePath()).absoluteFilePath().toLocal8Bit();
    if (run.shownMs < 0 || !errors.contains(expected) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0) {
        std::fprintf(stderr, "the program did not start as expected (exit %d%s):\n%s\n", program.exitCode(),
                     program.exitStatus() == QProcess::CrashExit ? ", crashed" : "", errors.constData());
        return std::nullopt;
    }
    return run;
}

// Times, from the making of kv::Startup, of the events that mark the start's steps.
class StartWatch : public QObject {
public:
    StartWatch() { qApp->installEventFilter(this); }
    ~StartWatch() override { qApp->removeEventFilter(this); }
    QElapsedTimer clock;
    double splashPainted = -1, timerFired = -1, windowPainted = -1;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && timerFired < 0 && object->objectName() == QLatin1String("Timer1"))
            timerFired = elapsedMs(clock);
        if (event->type() == QEvent::Paint && object->isWidgetType()) {
            const QString window = static_cast<QWidget*>(object)->window()->objectName();
            if (splashPainted < 0 && window == QLatin1String("SPscreen"))
                splashPainted = elapsedMs(clock);
            if (windowPainted < 0 && window == QLatin1String("Form1"))
                windowPainted = elapsedMs(clock);
        }
        return false;
    }
};

struct InProcessRun {
    double splashPainted, timerFired, shown, windowPainted;
};

InProcessRun startInProcess(const StoreSettings& data, const QString& lockFolder)
{
    StartWatch watch;
    double shown = -1;
    watch.clock.start();
    Startup startup(benchEnvironment(data, lockFolder));
    QObject::connect(&startup, &Startup::mainWindowShown, [&] { shown = elapsedMs(watch.clock); });
    startup.begin();
    if (!processEventsUntil([&] { return shown >= 0 && watch.windowPainted >= 0; })) {
        std::fprintf(stderr, "the main window was not shown and painted within 30 s\n");
        std::exit(1);
    }
    return {watch.splashPainted, watch.timerFired, shown, watch.windowPainted};
}

// openMainWindow's parts, each on its own: the main window built, its Load sequence, its showing and paint.
void openMainWindowParts(const StoreSettings& data, const QString& lockFolder)
{
    constexpr int kRuns = 5;
    std::vector<double> build, load, show, direct;
    for (int k = 0; k < kRuns; ++k) {
        {
            Startup startup(benchEnvironment(data, lockFolder));
            direct.push_back(timeMs([&] { startup.openMainWindow(); }));
        }
        std::unique_ptr<MainWindow> window;
        build.push_back(timeMs([&] { window = std::make_unique<MainWindow>(benchEnvironment(data, lockFolder)); }));
        load.push_back(timeMs([&] {
            if (!window->load())
                std::exit(1);
        }));
        PaintWatch paints(*window);
        paints.expect();
        show.push_back(timeMs([&] {
            window->show();
            if (!processEventsUntil([&] { return paints.seen(); }))
                std::exit(1);
        }));
    }
    std::printf("\nopenMainWindow's parts, %d runs\n", kRuns);
    report("the main window built (MainWindow's constructor)", figuresOf(build));
    report("its Load sequence, load()", figuresOf(load));
    report("shown and painted", figuresOf(show));
    report("openMainWindow called directly (no splash before it)", figuresOf(direct));
}

void printRun(const char* what, const InProcessRun& r)
{
    std::printf(
        "%-40s splash painted %7.1f | timer fired %7.1f | window shown %7.1f (+%.1f) | painted %7.1f (+%.1f) ms\n",
        what, r.splashPainted, r.timerFired, r.shown, r.shown - r.timerFired, r.windowPainted,
        r.windowPainted - r.timerFired);
}

}  // namespace

// A second copy while this process holds the instance lock: from its box written out to its end.
std::optional<double> secondCopyEnds(const StoreSettings& data, const QString& runtimeFolder)
{
    InstanceGuard first(QDir(runtimeFolder).filePath(QStringLiteral("kavolar.lock")));
    if (!first.acquire()) {
        std::fprintf(stderr, "the instance lock in %s could not be taken\n", qPrintable(runtimeFolder));
        return std::nullopt;
    }
    QProcess program;
    program.setProcessEnvironment(programEnvironment(data, runtimeFolder));
    QByteArray errors;
    QElapsedTimer sinceBox;
    QObject::connect(&program, &QProcess::readyReadStandardError, [&] {
        errors += program.readAllStandardError();
        if (!sinceBox.isValid() && errors.contains("This program is already running"))
            sinceBox.start();
    });
    program.start(QStringLiteral(KAVOLAR_BINARY), {});
    const bool ended = processEventsUntil([&] { return program.state() == QProcess::NotRunning; }, kChildLimitMs);
    const double afterBox = sinceBox.isValid() ? elapsedMs(sinceBox) : -1;
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    if (!ended || afterBox < 0) {
        std::fprintf(stderr, "the second copy did not %s; its error output:\n%s\n",
                     ended ? "say that the program is already running" : "end within the limit",
                     (errors + program.readAllStandardError()).constData());
        return std::nullopt;
    }
    return afterBox;
}

int main(int argc, char** argv)
{
    WindowedBench app(argc, argv);
    printCommand(argc, argv);
    QTemporaryDir temp;
    const StoreSettings big = bigDataFile(folderArgument(argc, argv, temp));
    std::printf("program: %s\n", KAVOLAR_BINARY);

    std::vector<double> shown, ended;
    for (int k = 0; k < kChildRuns; ++k) {
        const std::optional<ChildRun> run = runProgram(big, temp.path());
        if (!run)
            return 1;
        shown.push_back(run->shownMs);
        ended.push_back(run->endedMs);
    }
    std::printf("the program as a child process, %d runs\n", kChildRuns);
    report("process start to \"main window shown\"", figuresOf(shown));
    report("process start to the process's end", figuresOf(ended));

    // In this process: the first start pays what a fresh process pays (fonts, first key derivation,
    // first widgets); the later ones show the steady state.
    std::vector<InProcessRun> runs;
    for (int k = 0; k < kInProcessRuns; ++k)
        runs.push_back(startInProcess(big, temp.path()));
    std::printf("\nthe same start in this process (times from kv::Startup made; +: after the splash's timer)\n");
    printRun("first start in the process", runs.front());
    std::vector<double> splash, open, painted;
    for (size_t k = 1; k < runs.size(); ++k) {
        printRun(qPrintable(QStringLiteral("start %1").arg(k + 1)), runs[k]);
        splash.push_back(runs[k].timerFired);
        open.push_back(runs[k].shown - runs[k].timerFired);
        painted.push_back(runs[k].windowPainted - runs[k].timerFired);
    }
    std::printf("\n");
    std::printf("%-58s %8.1f ms  (first start)\n", "the splash: Startup made to its timer firing",
                runs.front().timerFired);
    std::printf("%-58s %8.1f ms  (first start)\n", "openMainWindow: the timer to the main window shown",
                runs.front().shown - runs.front().timerFired);
    std::printf("%-58s %8.1f ms  (first start)\n", "the timer to the main window painted",
                runs.front().windowPainted - runs.front().timerFired);
    report("the splash, later starts", figuresOf(splash));
    report("openMainWindow (load and show), later starts", figuresOf(open));
    report("the timer to the main window painted, later starts", figuresOf(painted));
    const double outside = figuresOf(shown).medianMs - runs.front().shown;
    std::printf("%-58s %8.1f ms  (child's median minus the first in-process start)\n",
                "so the process's own start (exec, libraries, QApplication)", outside);
    std::printf("  (the splash's timer is a coarse one: it fires 1900-2100 ms after it starts, which moves this by "
                "up to 100 ms)\n");
    openMainWindowParts(big, temp.path());

    std::vector<double> second;
    for (int k = 0; k < kChildRuns; ++k) {
        const std::optional<double> afterBox = secondCopyEnds(big, temp.path());
        if (!afterBox)
            return 1;
        second.push_back(*afterBox);
    }
    std::printf("\na second copy, %d runs\n", kChildRuns);
    report("its \"already running\" box to the process's end", figuresOf(second));
    return 0;
}
