// The stock list's full load on the big file (100,000 items, 1,000,000 bills), split into its parts:
// the read (DataStore::stockList through a connection of the benchmark's own), the model fill (the rows
// already read, put into a grid model: timed by itself) and the first paint (events until the grid has
// painted). The first view after start-up is timed apart, in fresh processes, with the memory it adds:
// later views reuse what the first one allocated, and their median hides it. First, the item list that
// the Load sequence fills at start-up: load() over the big file, over a file with the same 100,000 items
// and no bills, and over an empty file, in turn; the difference is the item list's share, beside
// DataStore::itemList alone.
//
//   build/bench/bench_stocklist [FOLDER]
//
// FOLDER keeps the big data file between runs; this benchmark does not change it.

#include "benchapp.h"
#include "benchdata.h"
#include "benchutil.h"

#include "stock/flexgrid.h"

#include <QProcess>
#include <QTemporaryDir>
#include <cstring>

using namespace kv;
using namespace kv::bench;

namespace {

// One view of the stock list, as the user makes it: from another panel, the button, until the grid has
// painted. Returns the milliseconds.
double viewStockList(MainWindow& window, PaintWatch& gridPaints)
{
    window.showPanel(MainWindow::Panel::About);
    QCoreApplication::processEvents();
    gridPaints.expect();
    QElapsedTimer t;
    t.start();
    window.showStockList();
    if (!processEventsUntil([&] { return gridPaints.seen(); }))
        std::exit(1);
    return elapsedMs(t);
}

void stockListParts(const StoreSettings& big, const QString& lockFolder)
{
    constexpr int kRuns = 15;
    auto store = openDataStore(big);
    MainWindow window(benchEnvironment(big, lockFolder));
    if (!loadAndShow(window))
        std::exit(1);
    QTableView& grid = stockGrid(window);
    PaintWatch gridPaints(*grid.viewport());
    viewStockList(window, gridPaints);  // the first view is timed apart, in fresh processes

    std::vector<double> read, fill, view;
    std::vector<StockListRow> rows;
    FlexGridModel model;
    for (int k = 0; k < kRuns; ++k) {
        rows.clear();
        read.push_back(timeMs([&] { rows = store->stockList(); }));
        // The model fill alone: the rows as the read hands them over, into a grid model in one bulk change.
        std::vector<StockListRow> copy = rows;
        fill.push_back(timeMs([&] {
            model.beginBulkChange();
            model.setGridRows(1);
            for (StockListRow& row : copy)
                model.appendRow(
                    {std::move(row.serial), std::move(row.name), std::move(row.quantity), std::move(row.sellingPrice)},
                    row.key);
            model.endBulkChange();
        }));
        view.push_back(viewStockList(window, gridPaints));
    }
    std::printf("\nstock list with %zu items, %d runs of each in turn (after a first view)\n", rows.size(), kRuns);
    report("read: DataStore::stockList alone", figuresOf(read));
    report("model fill alone (the rows read, into a grid model)", figuresOf(fill));
    report("a later view: showStockList to the grid painted", figuresOf(view), 120);
    std::printf("  (the grid then holds %d item rows)\n", grid.model()->rowCount());
}

// In a fresh process: start the program's window, then one view of the stock list; prints the time and
// the memory it added.
int firstViewOnly(const StoreSettings& big, const QString& lockFolder)
{
    MainWindow window(benchEnvironment(big, lockFolder));
    if (!loadAndShow(window))
        return 1;
    QTableView& grid = stockGrid(window);
    PaintWatch gridPaints(*grid.viewport());
    QCoreApplication::processEvents();
    const double before = residentMb();
    const double ms = viewStockList(window, gridPaints);
    std::printf("%.3f %.1f\n", ms, residentMb() - before);
    return 0;
}

void firstViews(const char* program, const QString& folder)
{
    constexpr int kRuns = 7;
    std::vector<double> ms, mb;
    for (int k = 0; k < kRuns; ++k) {
        QProcess child;
        child.start(QString::fromLocal8Bit(program), {QStringLiteral("--first-view"), folder});
        // A message box in the child ends it (status 3, the box's text on its error output); a child
        // that hangs all the same is stopped.
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished(5000);
            std::fprintf(stderr, "the first-view process did not end within 120 s and was stopped: %s\n",
                         child.readAllStandardError().constData());
            std::exit(1);
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "the first-view process failed (exit %d): %s\n", child.exitCode(),
                         child.readAllStandardError().constData());
            std::exit(1);
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        ms.push_back(figures.value(0).toDouble());
        mb.push_back(figures.value(1).toDouble());
    }
    std::printf("\nthe first stock-list view after start-up, %d fresh processes\n", kRuns);
    report("first view: showStockList to the grid painted", figuresOf(ms), 100);
    const Figures m = figuresOf(mb);
    std::printf("%-58s median %8.1f MB  (min %.1f, max %.1f)  goal <= 12 MB\n", "  memory it added (VmRSS)", m.medianMs,
                m.minMs, m.maxMs);
}

void itemListAtStartup(const StoreSettings& big, const QString& tempFolder)
{
    constexpr int kRuns = 7;
    struct File {
        const char* what;
        StoreSettings settings;
        std::vector<double> load;
    };
    std::vector<File> files{
        {"load() over an empty file", madeDataFile(tempFolder + "/empty", 0, 0), {}},
        {"load() over 100,000 items, no bills", madeDataFile(tempFolder + "/items", kBigItems, 0), {}},
        {"load() over the big file", big, {}}};
    auto store = openDataStore(big);
    std::vector<double> itemList;
    std::vector<ItemListRow> items;
    for (int k = 0; k < kRuns; ++k) {
        for (File& f : files) {
            MainWindow window(benchEnvironment(f.settings, tempFolder));
            f.load.push_back(timeMs([&] {
                if (!window.load())
                    std::exit(1);
            }));
        }
        items.clear();
        itemList.push_back(timeMs([&] { items = store->itemList(); }));
    }
    std::printf("item list at start-up, %d runs of each in turn\n", kRuns);
    for (const File& f : files)
        report(f.what, figuresOf(f.load));
    // The first round runs on a fresh heap, as the program's own start-up does: every allocation of the
    // lists then grows the process (page faults), which later rounds no longer pay.
    std::printf("  first round, on a fresh heap:\n");
    for (const File& f : files)
        std::printf("    %-54s %8.3f ms\n", f.what, f.load.front());
    const double share = figuresOf(files[2].load).medianMs - figuresOf(files[0].load).medianMs;
    const Figures read = figuresOf(itemList);
    std::printf("%-58s median %8.3f ms  (big file minus empty file)  goal <= 60 ms\n",
                "item list at start-up (AddList)", share);
    report("  of it the read: DataStore::itemList alone", read);
    std::printf("%-58s median %8.3f ms  (the difference)\n", "  so filling the item list (Combo1)",
                share - read.medianMs);
}

}  // namespace

int main(int argc, char** argv)
{
    WindowedBench app(argc, argv);
    QTemporaryDir temp;
    if (argc > 2 && std::strcmp(argv[1], "--first-view") == 0)
        return firstViewOnly(StoreSettings{QString::fromLocal8Bit(argv[2]), kPassword}, temp.path());
    printCommand(argc, argv);
    const StoreSettings big = bigDataFile(folderArgument(argc, argv, temp));
    itemListAtStartup(big, temp.path());
    firstViews(argv[0], big.dataFolder);
    stockListParts(big, temp.path());
    return 0;
}
