// The resident set (VmRSS) of a window over the big file (100,000 items, 1,000,000 bills): at start, after
// the first stock-list view, after ten views, and after ten stock changes made through the window on top.
//
//   build/bench/bench_memory [FOLDER]
//
// FOLDER keeps the big data file between runs; the changes made in it are written back at the end.

#include "benchapp.h"
#include "benchdata.h"
#include "benchutil.h"

#include <QTemporaryDir>
#include <malloc.h>

using namespace kv;
using namespace kv::bench;

namespace {

void print(const char* what, double mb, double firstView = -1)
{
    if (firstView < 0)
        std::printf("%-58s %7.1f MB\n", what, mb);
    else
        std::printf("%-58s %7.1f MB  (%+.1f MB above the first view)\n", what, mb, mb - firstView);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    WindowedBench app(argc, argv);
    printCommand(argc, argv);
    QTemporaryDir temp;
    const StoreSettings big = bigDataFile(folderArgument(argc, argv, temp));
    auto store = openDataStore(big);

    print("resident set before the main window", residentMb());
    MainWindow window(benchEnvironment(big, temp.path()));
    if (!loadAndShow(window))
        return 1;
    QCoreApplication::processEvents();
    print("at start (Load sequence done, window shown)", residentMb());

    StockChanger changer(window);
    const CleanUpOnBox onBox([&] { changer.undo(*store); });
    auto view = [&] {
        window.showPanel(MainWindow::Panel::About);
        QCoreApplication::processEvents();
        if (!showStockListPainted(window, changer.gridPaints()))
            std::exit(1);
    };
    view();
    const double firstView = residentMb();
    print("after the first stock-list view", firstView);
    for (int k = 2; k <= 10; ++k) {
        view();
        if (k == 2)
            print("after two stock-list views", residentMb(), firstView);
    }
    print("after ten stock-list views", residentMb(), firstView);
    for (int k = 0; k < 10; ++k)
        if (!changer.prepare((k * 7919 + 50000) % kBigItems, k) || !changer.commit()) {
            changer.undo(*store);
            return 1;
        }
    const double atEnd = residentMb();
    print("after ten stock-list views and ten stock changes", atEnd, firstView);
    std::printf("goal: at most 10 MB above the first view\n");

    // What the allocator keeps of freed memory, against what is still in use: glibc hands free pages
    // back on request.
    malloc_trim(0);
    print("  the same after malloc_trim(0) (freed memory handed back)", residentMb(), firstView);
    changer.undo(*store);
    return 0;
}
