// The item list's search with a shop of 100,000 stock items: one keystroke in the entry row's item box.
// (The item list's filling at start-up is in bench_stocklist.)
//
//   build/bench/bench_sales [items]

#include "benchapp.h"
#include "benchdata.h"
#include "benchutil.h"

#include <QLabel>
#include <QTemporaryDir>

using namespace kv;
using namespace kv::bench;

int main(int argc, char** argv)
{
    WindowedBench app(argc, argv);
    printCommand(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : kBigItems;

    QTemporaryDir dir;
    MainWindow window(benchEnvironment(madeDataFile(dir.path(), items, 0), dir.path()));
    if (!loadAndShow(window))
        return 1;
    control<QPushButton>(window, "cmdsale").click();

    std::printf("Item list search with %d stock items\n", items);
    QComboBox& combo = itemBox(window);
    QLabel& firstLine = control<QLabel>(control<QWidget>(control<QWidget>(window, "sellfrm"), "Lin1"), "lblname");
    QTest::mouseClick(&firstLine, Qt::LeftButton);
    QTest::mouseDClick(&firstLine, Qt::LeftButton);
    QApplication::processEvents();

    // One keystroke: press and release in the item box, then the repaint it causes.
    auto keystroke = [&](char key) {
        QTest::keyClick(&combo, key);
        QApplication::processEvents();
    };
    auto typeFresh = [&](const char* keys) {
        combo.setEditText(QString());
        for (const char* k = keys; *k; ++k)
            keystroke(*k);
    };
    report("keystroke, entry near the start (\"1\")",
           measure(25,
                   [&] {
                       combo.setEditText(QString());
                       keystroke('1');
                   }),
           16);
    typeFresh("9999");
    report("keystroke, entry near the end (\"99999\")",
           measure(25,
                   [&] {
                       combo.setEditText(QStringLiteral("9999"));
                       keystroke('9');
                   }),
           16);
    std::printf("  (the box then shows \"%s\")\n", qPrintable(combo.currentText().simplified()));
    report("keystroke matching nothing (whole list scanned)",
           measure(25,
                   [&] {
                       combo.setEditText(QStringLiteral("12"));
                       keystroke('x');
                   }),
           16);
    return 0;
}
