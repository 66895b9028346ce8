// The bill viewer with 1,000,000 saved bills and the stock list with 100,000 items.
//
//   build/bench/bench_review_stock [FOLDER]
//
// FOLDER keeps the (large) data file between runs; without it a temporary one is made.

#include "app/mainwindow.h"
#include "benchapp.h"
#include "benchutil.h"
#include "newdata/datafilemaker.h"
#include "review/billviewpanel.h"
#include "stock/flexgrid.h"
#include "stock/stocklistpanel.h"
#include "store/datastore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

int main(int argc, char** argv)
{
    bench::WindowedBench app(argc, argv);
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    QDir().mkpath(folder);
    StartupEnvironment env{{folder, QStringLiteral("bench-password")}, folder, QDir(temp.path()).filePath("lock")};
    if (!QFile::exists(env.store.dataFilePath())) {
        QElapsedTimer made;
        made.start();
        createDataFile(env.store.dataFilePath(), env.store.password, NewDataOptions{false, 100000, 1000000});
        std::printf("made a data file with 100,000 items and 1,000,000 bills in %.1f s\n", made.elapsed() / 1000.0);
    }

    MainWindow window(env);
    const auto store = openDataStore(env.store);
    QElapsedTimer started;
    started.start();
    if (!window.load())
        return 1;
    std::printf("start-up sequence (open, counters, item list): %.1f ms\n", started.nsecsElapsed() / 1e6);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    const qint64 bills = store->billCount();
    std::printf("%lld saved bills\n", static_cast<long long>(bills));

    auto* viewer = window.findChild<BillViewPanel*>("frmBillView");
    window.showPanel(MainWindow::Panel::BillView);
    int k = 0;
    bench::report("bill look-up by typed number (Enter)",
                  bench::measure(50,
                                 [&] {
                                     viewer->findChild<QLineEdit*>(QStringLiteral("txtbillno"))
                                         ->setText(QString::number(100001 + (k++ * 15485863) % bills));
                                     QTest::keyClick(viewer->findChild<QLineEdit*>(QStringLiteral("txtbillno")),
                                                     Qt::Key_Return);
                                     QApplication::processEvents();
                                 }),
                  10);
    viewer->findChild<QLineEdit*>(QStringLiteral("txtbillno"))->setText(QString::number(100000 + bills / 2));
    QTest::keyClick(viewer->findChild<QLineEdit*>(QStringLiteral("txtbillno")), Qt::Key_Return);
    bench::report("\"<<\" (previous bill)",
                  bench::measure(50,
                                 [&] {
                                     viewer->findChild<QPushButton*>(QStringLiteral("cmdbillBACK"))->click();
                                     QApplication::processEvents();
                                 }),
                  10);
    bench::report("\">>\" (next bill, counts the bills too)",
                  bench::measure(50,
                                 [&] {
                                     viewer->findChild<QPushButton*>(QStringLiteral("cmdbillNEXT"))->click();
                                     QApplication::processEvents();
                                 }),
                  10);
    std::printf("  (the viewer then shows position %s)\n",
                qPrintable(viewer->findChild<QLabel*>(QStringLiteral("lblbillno1"))->text()));

    auto* list = window.findChild<StockListPanel*>("frmstocklist");
    bench::report("stock list: show the panel and load 100,000 items",
                  bench::measure(7,
                                 [&] {
                                     window.showStockList();
                                     QApplication::processEvents();
                                 }),
                  300);
    std::printf("  (the grid then holds %d rows)\n", list->findChild<FlexGrid*>(QStringLiteral("MSFlexGrid1"))->rows());

    k = 0;
    bench::report("stock change, the store's write alone",
                  bench::measure(30,
                                 [&] {
                                     const int serial = 1 + (k++ * 7919) % 100000;
                                     store->changeStockItem(serial, QStringLiteral("Item %1 changed").arg(serial),
                                                            QStringLiteral("7"), QStringLiteral("12.5"));
                                 }),
                  20);
    bench::report(
        "stock change with its reloads (grid and item list)", bench::measure(5, [&] {
            list->findChild<FlexGrid*>(QStringLiteral("MSFlexGrid1"))->setRow(1);
            list->findChild<QLineEdit*>(QStringLiteral("txtICODE"))->setText(QStringLiteral("5"));
            list->findChild<QLineEdit*>(QStringLiteral("txtINAME"))->setText(QStringLiteral("Item 5 changed"));
            list->findChild<QLineEdit*>(QStringLiteral("txtIQTY"))->setText(QStringLiteral("5"));
            list->findChild<QLineEdit*>(QStringLiteral("txtIPRICE"))->setText(QStringLiteral("5"));
            list->findChild<QPushButton*>(QStringLiteral("cmdstockchange"))->click();
            QApplication::processEvents();
        }));
    return 0;
}
