// The item list's search with a shop of 100,000 stock items: one keystroke in the entry row's item box,
// by serial number and by name. (The item list's filling at start-up is in bench_stocklist.)
//
//   build/bench/bench_sales [items]

#include "benchapp.h"
#include "benchdata.h"
#include "benchutil.h"

#include "sales/itemlist.h"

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
    const StoreSettings settings = madeDataFile(dir.path(), items, 0);
    MainWindow window(benchEnvironment(settings, dir.path()));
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

    // Names: the generated items are called "Item <serial> Packet" or "Item <serial> Loose".
    const QString last = QStringLiteral("Item %1").arg(items);
    combo.setEditText(last.left(last.size() - 1));
    std::printf("  first name search (the search form was made when the row opened): %.2f ms\n",
                timeMs([&] { keystroke(last.back().toLatin1()); }));
    const std::string lastCase = "keystroke, name found only at the end (\"" + last.toStdString() + "\")";
    report(lastCase.c_str(),
           measure(25,
                   [&] {
                       combo.setEditText(last.left(last.size() - 1));
                       keystroke(last.back().toLatin1());
                   }),
           16);
    std::printf("  (the box then shows \"%s\", %d match)\n", qPrintable(combo.currentText().simplified()),
                combo.count());
    report("keystroke, a name inside every name (\"Ite\", every item a match)",
           measure(25,
                   [&] {
                       combo.setEditText(QStringLiteral("It"));
                       keystroke('e');
                   }),
           16);
    std::printf("  (%d matches)\n", combo.count());
    report("keystroke, a name found nowhere (\"Sugar\")",
           measure(25,
                   [&] {
                       combo.setEditText(QStringLiteral("Suga"));
                       keystroke('r');
                   }),
           16);

    // With [sales] fill_price each match shown reads that item's selling price from the store.
    auto store = openDataStore(settings);
    report("the selling price of the match shown (fill_price), from the file",
           measure(25, [&] { store->stockRows({qint64(items)}); }), 16);

    // A Tamil shop's names are not ASCII: every one is case-folded and composed for the search form.
    ItemList tamil;
    for (int i = 1; i <= items; ++i)
        tamil.append(i, QString::number(i), QStringLiteral("குங்குமம் %1 பாக்கெட்").arg(i));
    const QString tamilLast = QStringLiteral("குங்குமம் %1").arg(items);
    std::printf("\nThe search alone, %d Tamil names (no window)\n", items);
    std::printf("  first name search (makes the names' search form): %.2f ms\n",
                timeMs([&] { tamil.findNames(tamilLast); }));
    report("name found only at the end", measure(25, [&] { tamil.findNames(tamilLast); }), 16);
    report("a name found nowhere", measure(25, [&] { tamil.findNames(u"சர்க்கரை"); }), 16);
    return 0;
}
