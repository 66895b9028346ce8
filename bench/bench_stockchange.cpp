// A stock change as the user sees it: from the click on the change button until the change panel has
// closed, the grid has painted the changed row and the item list holds the new entry. Measured at
// 1,000, 10,000 and 100,000 items and on the big file (100,000 items, 1,000,000 bills); beside it, run
// by run in turn, the store's write alone (DataStore::changeStockItem) of another row, which the window
// shows before the next change.
//
//   build/bench/bench_stockchange [FOLDER]
//
// FOLDER keeps the big data file between runs; the changes made in it are written back at the end. The
// smaller files are made afresh in a temporary folder.

#include "benchapp.h"
#include "benchdata.h"
#include "benchutil.h"

#include <QTemporaryDir>
#include <set>

using namespace kv;
using namespace kv::bench;

namespace {

constexpr int kRuns = 21;

struct Size {
    int items;
    int bills;
    Figures change;
    Figures write;
};

// The item row the window changes in run k: apart from run to run, all over the list.
int windowRow(int items, int k) { return (items / 2 + k * 7919) % items; }

// The item rows the benchmark writes through a connection of its own, one a run: never one that the
// window changes in the same measurement, and never one twice. The window's grid follows another
// connection's write only when it next looks at the file, and it rightly refuses to change a row that it
// still shows as it was (a box that says so); a row written twice would be put back wrong at the end.
std::vector<int> ownRows(int items)
{
    std::set<int> taken;
    for (int k = 0; k < kRuns; ++k)
        taken.insert(windowRow(items, k));
    std::vector<int> rows;
    for (int k = 0; k < kRuns; ++k) {
        int row = (k * 104729 + 17) % items;
        while (taken.count(row) != 0)
            row = (row + 1) % items;
        taken.insert(row);
        rows.push_back(row);
    }
    return rows;
}

Size measureAt(const StoreSettings& settings, int items, int bills, const QString& lockFolder)
{
    auto store = openDataStore(settings);
    MainWindow window(benchEnvironment(settings, lockFolder));
    if (!loadAndShow(window))
        std::exit(1);
    StockChanger changer(window);
    if (!showStockListPainted(window, changer.gridPaints()))
        std::exit(1);

    struct Written {
        double serial;
        StockListRow original;
    };
    std::vector<Written> written;
    // Writes back what both kinds of change replaced, the last first, so that a kept file ends as it began:
    // at the end, and before the benchmark ends early.
    auto putBack = [&] {
        changer.undo(*store);
        for (auto w = written.rbegin(); w != written.rend(); ++w)
            store->changeStockItem(w->serial, *store->stockItem(w->serial),
                                   {w->original.name, w->original.quantity, w->original.sellingPrice});
        written.clear();
    };
    const CleanUpOnBox onBox(putBack);
    auto failed = [&] {
        putBack();
        std::exit(1);
    };

    const std::vector<int> own = ownRows(items);
    std::vector<double> change, write;
    for (int k = 0; k < kRuns; ++k) {
        if (!changer.prepare(windowRow(items, k), k))
            failed();
        change.push_back(timeMs([&] {
            if (!changer.commit())
                failed();
        }));
        // Another row, through the benchmark's own connection; what it held is kept to write back.
        const double serial = gridText(changer.grid(), own[k], 0).toDouble();
        const StockListRow shown = *store->stockItem(serial);
        written.push_back({serial, shown});
        const QString writtenName = shown.name + QStringLiteral(" (written)");
        write.push_back(timeMs([&] {
            store->changeStockItem(serial, shown, {writtenName, QString::number(2000 + k), shown.sellingPrice});
        }));
        // The window follows the write before the next change is timed: its watcher reads every item after
        // a change, and a change made while that reading holds the file waits for it.
        if (!processEventsUntil([&] { return gridText(changer.grid(), own[k], 1) == writtenName; })) {
            std::fprintf(stderr, "the window did not show the write of item row %d within 30 s\n", own[k]);
            failed();
        }
    }
    putBack();
    return {items, bills, figuresOf(change), figuresOf(write)};
}

}  // namespace

int main(int argc, char** argv)
{
    WindowedBench app(argc, argv);
    printCommand(argc, argv);
    QTemporaryDir temp;
    const StoreSettings big = bigDataFile(folderArgument(argc, argv, temp));

    std::vector<Size> sizes;
    for (int items : {1000, 10000, 100000}) {
        const QString folder = QDir(temp.path()).filePath(QString::number(items));
        sizes.push_back(measureAt(madeDataFile(folder, items, 0), items, 0, temp.path()));
        report(qPrintable(QStringLiteral("stock change through the window, %1 items").arg(items)), sizes.back().change);
        report(qPrintable(QStringLiteral("  the store's write alone, %1 items").arg(items)), sizes.back().write);
    }
    sizes.push_back(measureAt(big, kBigItems, kBigBills, temp.path()));
    report("stock change through the window, big file", sizes.back().change, 10);
    report("  the store's write alone, big file", sizes.back().write);

    std::printf("\nscaling (%d changes each; the change: click to grid row painted and item list entry)\n", kRuns);
    std::printf("%9s %9s | %10s %19s %9s | %10s | %s\n", "items", "bills", "change ms", "middle half", "max",
                "write ms", "change / change at 1,000 items");
    for (const Size& s : sizes)
        std::printf("%9d %9d | %10.2f %8.2f - %8.2f %9.2f | %10.2f | %.2f\n", s.items, s.bills, s.change.medianMs,
                    s.change.q1Ms, s.change.q3Ms, s.change.maxMs, s.write.medianMs,
                    s.change.medianMs / sizes.front().change.medianMs);
    std::printf("goal: at most 10 ms on the big file, and flat from 1,000 to 100,000 items\n");
    return 0;
}
