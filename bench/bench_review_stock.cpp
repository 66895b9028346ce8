// The bill viewer with 1,000,000 saved bills (and 100,000 stock items): a look-up by typed number and the
// two stepping buttons. The stock list's figures are in bench_stocklist, bench_stockchange and
// bench_memory.
//
//   build/bench/bench_review_stock [FOLDER]
//
// FOLDER keeps the big data file between runs; this benchmark does not change it.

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
    QTemporaryDir temp;
    const StoreSettings big = bigDataFile(folderArgument(argc, argv, temp));

    MainWindow window(benchEnvironment(big, temp.path()));
    QElapsedTimer started;
    started.start();
    if (!window.load())
        return 1;
    std::printf("start-up sequence (open, counters, item list): %.1f ms\n", elapsedMs(started));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    const qint64 bills = openDataStore(big)->billCount();
    std::printf("%lld saved bills\n", static_cast<long long>(bills));

    window.showPanel(MainWindow::Panel::BillView);
    QWidget& viewer = control<QWidget>(window, "frmBillView");
    QLineEdit& number = control<QLineEdit>(viewer, "txtbillno");
    QPushButton& back = control<QPushButton>(viewer, "cmdbillBACK");
    QPushButton& next = control<QPushButton>(viewer, "cmdbillNEXT");
    int k = 0;
    report("bill look-up by typed number (Enter)",
           measure(50,
                   [&] {
                       number.setText(QString::number(100001 + (k++ * 15485863) % bills));
                       QTest::keyClick(&number, Qt::Key_Return);
                       QApplication::processEvents();
                   }),
           10);
    number.setText(QString::number(100000 + bills / 2));
    QTest::keyClick(&number, Qt::Key_Return);
    report("\"<<\" (previous bill)",
           measure(50,
                   [&] {
                       back.click();
                       QApplication::processEvents();
                   }),
           10);
    report("\">>\" (next bill, counts the bills too)",
           measure(50,
                   [&] {
                       next.click();
                       QApplication::processEvents();
                   }),
           10);
    std::printf("  (the viewer then shows position %s)\n", qPrintable(control<QLabel>(viewer, "lblbillno1").text()));
    return 0;
}
