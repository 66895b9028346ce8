// What a till pays to follow another till's work on the data file: the check every half second (and at
// each activation of the window) when nothing changed, the reading after a change, and the first reading
// when the watcher starts, on the big data file (100,000 items); and how soon another till's change is told
// by the half-second look alone (the goal: within a second).
//
//   build/bench/bench_changes [FOLDER]   (FOLDER keeps the big data file between runs)

#include "benchdata.h"
#include "benchutil.h"
#include "store/changewatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace kv;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const StoreSettings settings = bench::bigDataFile(bench::folderArgument(argc, argv, temp));
    auto store = openDataStore(settings);
    auto otherTill = openDataStore(settings);
    store->verify();

    std::unique_ptr<ChangeWatcher> watcher;
    bench::report("start watching (opens its connection, reads every item once)",
                  bench::measure(5, [&] { watcher = store->watchChanges(); }));
    int told = 0;
    QObject::connect(watcher.get(), &ChangeWatcher::itemsChanged,
                     [&](const QList<qint64>& keys) { told += int(keys.size()); });
    bench::report("one check, nothing changed (PRAGMA data_version)",
                  bench::measure(2000, [&] { watcher->checkNow(); }));
    qint64 serial = 1;
    std::vector<double> held;
    bench::report("another till changed an item: until it is told (reads every item)", bench::measure(20, [&] {
                      const auto shown = otherTill->stockItem(double(serial));
                      otherTill->changeStockItem(
                          double(serial), *shown,
                          // one more than stored: a kept file is changed on every run
                          {shown->name, QString::number(shown->quantity.toDouble() + 1), shown->sellingPrice});
                      ++serial;
                      const int before = told;
                      QElapsedTimer window;
                      window.start();
                      watcher->checkNow();
                      held.push_back(window.nsecsElapsed() / 1e6);
                      while (told == before)
                          QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                  }));
    bench::report("  of which the window's thread is held", bench::figuresOf(held));
    const auto changeOne = [&] {
        const auto shown = otherTill->stockItem(double(serial));
        otherTill->changeStockItem(double(serial), *shown,
                                   {shown->name, QString::number(shown->quantity.toDouble() + 1), shown->sellingPrice});
        ++serial;
    };
    bench::report("another till changed an item: until told, by the look alone",
                  bench::measure(10,
                                 [&] {
                                     changeOne();
                                     const int before = told;
                                     while (told == before)
                                         QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                                 }),
                  1000);
    std::printf("items told as changed: %d of %lld changed\n", told, serial - 1);
    return 0;
}
