// The stock list's full load on the big file (100,000 items, 1,000,000 bills), split into its parts:
// the read (DataStore::stockList through a connection of the benchmark's own), the model fill (the rest
// of the stock list button's work, showStockList) and the first paint (events until the grid has
// painted). First, the item list that the Load sequence fills at start-up: load() over the big file, over
// a file with the same 100,000 items and no bills, and over an empty file, in turn; the difference is the
// item list's share, beside DataStore::itemList alone.
//
//   build/bench/bench_stocklist [FOLDER]
//
// FOLDER keeps the big data file between runs; this benchmark does not change it.

#include "benchapp.h"
#include "benchdata.h"
#include "benchutil.h"

#include <QTemporaryDir>

using namespace kv;
using namespace kv::bench;

namespace {

void stockListParts(const StoreSettings& big, const QString& lockFolder)
{
    constexpr int kRuns = 15;
    auto store = openDataStore(big);
    MainWindow window(benchEnvironment(big, lockFolder));
    if (!loadAndShow(window))
        std::exit(1);
    QTableView& grid = stockGrid(window);
    PaintWatch gridPaints(*grid.viewport());

    std::vector<double> read, button, fill, paint, total;
    std::vector<StockListRow> rows;
    for (int k = 0; k < kRuns; ++k) {
        rows.clear();
        read.push_back(timeMs([&] { rows = store->stockList(); }));

        // From another panel, as the user comes to the stock list.
        window.showPanel(MainWindow::Panel::About);
        QCoreApplication::processEvents();
        gridPaints.expect();
        QElapsedTimer t;
        t.start();
        window.showStockList();
        const double shown = elapsedMs(t);
        if (!processEventsUntil([&] { return gridPaints.seen(); }))
            std::exit(1);
        button.push_back(shown);
        fill.push_back(shown - read.back());
        total.push_back(elapsedMs(t));
        paint.push_back(total.back() - shown);
    }
    const Figures r = figuresOf(read), b = figuresOf(button);
    std::printf("\nstock list with %zu items, %d runs of each in turn\n", rows.size(), kRuns);
    report("read: DataStore::stockList alone", r);
    report("showStockList (read + model fill)", b);
    report("  so the model fill (each run's difference of the two)", figuresOf(fill));
    std::printf("  (the difference of the two medians: %.3f ms)\n", b.medianMs - r.medianMs);
    report("first paint (events until the grid has painted)", figuresOf(paint));
    report("full load: showStockList to the grid painted", figuresOf(total), 120);
    std::printf("  (the grid then holds %d item rows)\n", grid.model()->rowCount());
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
    printCommand(argc, argv);
    QTemporaryDir temp;
    const StoreSettings big = bigDataFile(folderArgument(argc, argv, temp));
    itemListAtStartup(big, temp.path());
    stockListParts(big, temp.path());
    return 0;
}
