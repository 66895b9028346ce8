// The item list and its search with a shop of 100,000 stock items.
//
//   build/bench/bench_sales [items]

#include "app/mainwindow.h"
#include "benchapp.h"
#include "benchutil.h"
#include "newdata/datafilemaker.h"
#include "sales/denter.h"
#include "sales/lin.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

int main(int argc, char** argv)
{
    bench::WindowedBench app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir dir;
    StartupEnvironment env{
        {dir.path(), QStringLiteral("bench-password")}, dir.path(), QDir(dir.path()).filePath("lock")};
    createDataFile(env.store.dataFilePath(), env.store.password, NewDataOptions{false, items, 0});

    MainWindow window(env);
    if (!window.load())
        return 1;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.findChild<QPushButton*>("cmdsale")->click();

    std::printf("Item list and search with %d stock items\n", items);
    bench::report("AddList (read Stocks, fill the list)", bench::measure(7, [&] { window.AddList(); }), 200);

    auto* row = window.findChild<Denter*>("denter1");
    auto* combo = row->findChild<QComboBox*>("Combo1");
    QTest::mouseClick(window.findChild<Lin*>("Lin1")->findChild<QLabel*>("lblname"), Qt::LeftButton);
    QTest::mouseDClick(window.findChild<Lin*>("Lin1")->findChild<QLabel*>("lblname"), Qt::LeftButton);
    QApplication::processEvents();

    // One keystroke: press and release in the item box, then the repaint it causes.
    auto keystroke = [&](char key) {
        QTest::keyClick(combo, key);
        QApplication::processEvents();
    };
    auto typeFresh = [&](const char* keys) {
        combo->setEditText(QString());
        for (const char* k = keys; *k; ++k)
            keystroke(*k);
    };
    bench::report("keystroke, entry near the start (\"1\")",
                  bench::measure(25,
                                 [&] {
                                     combo->setEditText(QString());
                                     keystroke('1');
                                 }),
                  16);
    typeFresh("9999");
    bench::report("keystroke, entry near the end (\"99999\")",
                  bench::measure(25,
                                 [&] {
                                     combo->setEditText(QStringLiteral("9999"));
                                     keystroke('9');
                                 }),
                  16);
    std::printf("  (the box then shows \"%s\")\n", qPrintable(combo->currentText().simplified()));
    bench::report("keystroke matching nothing (whole list scanned)",
                  bench::measure(25,
                                 [&] {
                                     combo->setEditText(QStringLiteral("12"));
                                     keystroke('x');
                                 }),
                  16);
    return 0;
}
