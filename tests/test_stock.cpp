// Stock entry, the stock list grid and the stock item change.

#include "appfixture.h"
#include "commitfault.h"
#include "sales/denter.h"
#include "stock/flexgrid.h"
#include "stock/gridcells.h"
#include "stock/stockentrypanel.h"
#include "stock/stocklistpanel.h"
#include "store/file/sqlcipher.h"
#include "store/server/pq.h"
#include "storedata.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace kv;
using kv::test::RunningProgram;

namespace {

// Twelve spaces, the gap the sales row's item box puts between an item's serial number and its
// name, so an entry reads like "7" + kSep + "Rice".
const QString kSep(12, u' ');

// Starts the program and reaches its widgets by object name; every accessor searches again on each
// call, so nothing here keeps a pointer across a panel being shown, hidden or reloaded.
struct StockFixture {
    RunningProgram program;
    // Holds the result of the last start(), so a test can still read it after the QVERIFY that
    // wrapped the call.
    bool ok = false;
    bool start()
    {
        ok = program.start();
        return ok;
    }
    StockEntryPanel* entry() const { return program.find<StockEntryPanel>("Stockfrm"); }
    StockListPanel* list() const { return program.find<StockListPanel>("frmstocklist"); }
    // The grid is looked up under the list panel, so list() must find the panel before the grid
    // can be found.
    FlexGrid* grid() const { return list()->findChild<FlexGrid*>(QStringLiteral("MSFlexGrid1")); }
    Denter* row() const { return program.find<Denter>("denter1"); }
    // Reads every entry of the sales row's item box in order, so a test can check that an added or
    // changed item can be picked for a sale without reopening anything.
    QStringList itemList() const
    {
        QStringList entries;
        for (int i = 0; i < row()->itemCount(); ++i)
            entries << row()->itemBox()->itemText(i);
        return entries;
    }
    // Presses the stock button to open the entry panel, fills Text2 to Text5 with name, quantity,
    // selling price and cost, then presses add; Text1, which shows the serial number, is never
    // typed into.
    void add(const QString& name, const QString& qty, const QString& selling, const QString& cost)
    {
        QTest::mouseClick(program.find<QPushButton>("cmdstock"), Qt::LeftButton);
        entry()->findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(name);
        entry()->findChild<QLineEdit*>(QStringLiteral("Text3"))->setText(qty);
        entry()->findChild<QLineEdit*>(QStringLiteral("Text4"))->setText(selling);
        entry()->findChild<QLineEdit*>(QStringLiteral("Text5"))->setText(cost);
        QTest::mouseClick(entry()->findChild<QPushButton*>(QStringLiteral("stockadd")), Qt::LeftButton);
    }
    // Pressing the list button again reloads the grid, which is how the tests read the table a
    // second time.
    void showList() { QTest::mouseClick(program.find<QPushButton>("cmdStockLint"), Qt::LeftButton); }
    // The grid's rows as the user sees them (row 0 is the header).
    QString gridRow(int r) const
    {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << grid()->textMatrix(r, c);
        return cells.join(u'|');
    }
    // Opens the change panel the way a user does: a click and then a double-click on column 1 of
    // the row.
    void doubleClickRow(int r)
    {
        // Row 0 is drawn by the header view and is not part of the model, so the clicks go to the
        // header's viewport, 10 pixels into section 1 and halfway down its height.
        if (r == 0) {
            QHeaderView* header = grid()->horizontalHeader();
            const QPoint at(header->sectionViewportPosition(1) + 10, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, at);
            return;
        }
        // Grid row r is model row r - 1 because the header row is not a model row; scrollTo brings
        // far rows such as row 5000 into view before their rectangle is taken, so the click lands
        // inside the viewport.
        const QModelIndex index = grid()->model()->index(r - 1, 1);
        grid()->scrollTo(index);
        const QPoint at = grid()->visualRect(index).center();
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, at);
    }
    // Joins the change panel's code, name, quantity and price boxes with '|', in the same order
    // and format as gridRow, so the two can be compared directly.
    QString changeBoxes() const
    {
        const StockListPanel* l = list();
        return QStringList{l->findChild<QLineEdit*>(QStringLiteral("txtICODE"))->text(),
                           l->findChild<QLineEdit*>(QStringLiteral("txtINAME"))->text(),
                           l->findChild<QLineEdit*>(QStringLiteral("txtIQTY"))->text(),
                           l->findChild<QLineEdit*>(QStringLiteral("txtIPRICE"))->text()}
            .join(u'|');
    }
};

}  // namespace

// Each test builds its own StockFixture and so its own running program; nothing carries over from
// one test to the next.
class StockTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function; fixing the default locale to US English keeps
    // any locale-aware number text, such as "12.5" or "45.5", the same on every machine.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Adding items on the stock entry panel.
    void riceIsAddedUnderTheShownNumber();
    void twoAdditionsInARow();
    void refusedValuesChangeNothing_data();
    void refusedValuesChangeNothing();
    void serialTakenByAnotherTill();

    // Loading and laying out the stock list grid.
    void headerRowAndLayout();
    void listShowsEveryItemInOrder();
    void listReloadsAfterAnAddition();
    void shorterListLeavesNothingBehind();
    void largeListLoadsInOneGo();
    void gridKeepsEveryCellApart();

    // Changing an item through the change panel opened from the grid.
    void changeRice();
    void headerRowCannotBeChanged();
    void changeWritesTheFirstOfDuplicates();
    void vanishedItemClosesSilently();
    void refusedPriceKeepsThePanelOpen();
    void cancelOnlyCloses();
    void listButtonLeavesTheChangePanelOpen();
    void changeShowsTheRowAsStored();
    void changeOfARowNotInTheGridReloadsTheList();
    void changeAfterAnotherTillsWork_data();
    void changeAfterAnotherTillsWork();
    void addedItemWhoseAnswerIsLost_data();
    void addedItemWhoseAnswerIsLost();
    void changeOfARowHeldElsewhereSaysSo_data();
    void changeOfARowHeldElsewhereSaysSo();
};

// The counter in qq.B gives the serial number: it is shown before adding, used for the stored row,
// then raised by one and shown again; the typed boxes are cleared while the panel stays open for
// the next item.
void StockTest::riceIsAddedUnderTheShownNumber()
{
    StockFixture f;
    // Set before start, so the 7 is already what the panel shows when the test first reads it.
    f.program.file.exec("UPDATE qq SET B = 7");
    QVERIFY(f.start());
    QCOMPARE(f.entry()->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("7"));
    f.add("Rice", "50", "40", "35");
    QVERIFY(f.program.messages.boxes.isEmpty());
    // SQLite renders the stored quantities and prices as real numbers in the concatenation, so 50
    // comes back as "50.0".
    QCOMPARE(f.program.file.query("SELECT serialno || '|' || ITEMNAME || '|' || stockqty || '|' || sellingprice || '|' "
                                  "|| coastprice || '|' || entereddate FROM Stocks"),
             QStringLiteral("7|Rice|50.0|40.0|35.0|05/Jan/2007"));
    QCOMPARE(f.program.file.query("SELECT B FROM qq"), QStringLiteral("8"));
    QCOMPARE(f.entry()->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("8"));
    for (QLineEdit* box : {f.entry()->findChild<QLineEdit*>(QStringLiteral("Text2")),
                           f.entry()->findChild<QLineEdit*>(QStringLiteral("Text3")),
                           f.entry()->findChild<QLineEdit*>(QStringLiteral("Text4")),
                           f.entry()->findChild<QLineEdit*>(QStringLiteral("Text5"))})
        QCOMPARE(box->text(), QString());
    QCOMPARE(f.itemList(), QStringList{"7" + kSep + "Rice"});  // can be sold at once
    QVERIFY(f.entry()->isVisible());
}

// With a fresh counter the two items get serials 1 and 2, and the box then offers 3.
void StockTest::twoAdditionsInARow()
{
    StockFixture f;
    QVERIFY(f.start());
    f.add("Rice", "50", "40", "35");
    f.add("Sugar", "20", "44.5", "40");
    QCOMPARE(f.program.file.query("SELECT group_concat(serialno || ITEMNAME, ',') FROM Stocks"),
             QStringLiteral("1Rice,2Sugar"));
    QCOMPARE(f.entry()->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("3"));
    QCOMPARE(f.itemList().size(), 2);
}

// Each row has at least one value that is not a number; the last row has every number box empty.
void StockTest::refusedValuesChangeNothing_data()
{
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("selling");
    QTest::addColumn<QString>("cost");
    QTest::newRow("quantity abc") << "abc"
                                  << "40"
                                  << "35";
    QTest::newRow("price with words") << "5"
                                      << "forty"
                                      << "35";
    QTest::newRow("all boxes empty") << ""
                                     << ""
                                     << "";
}

// A refused addition shows one "Error" box with no icon and stores nothing.
void StockTest::refusedValuesChangeNothing()
{
    QFETCH(QString, qty);
    QFETCH(QString, selling);
    QFETCH(QString, cost);
    StockFixture f;
    QVERIFY(f.start());
    f.add("Rice", qty, selling, cost);
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.program.messages.boxes[0].text, QStringLiteral("Please Re-Check Details"));
    QCOMPARE(f.program.messages.boxes[0].title, QStringLiteral("Error"));
    QCOMPARE(f.program.messages.boxes[0].icon, MessageIcon::None);
    QCOMPARE(f.program.file.query("SELECT count(*) FROM Stocks"), QStringLiteral("0"));
    // The counter is not raised, so the number shown is still free for the next try.
    QCOMPARE(f.program.file.query("SELECT B FROM qq"), QStringLiteral("1"));
    QCOMPARE(f.entry()->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("1"));
    // The typed texts stay in their boxes, so the user can correct them instead of typing
    // everything again.
    QCOMPARE(f.entry()->findChild<QLineEdit*>(QStringLiteral("Text2"))->text() + "|" +
                 f.entry()->findChild<QLineEdit*>(QStringLiteral("Text3"))->text() + "|" +
                 f.entry()->findChild<QLineEdit*>(QStringLiteral("Text4"))->text() + "|" +
                 f.entry()->findChild<QLineEdit*>(QStringLiteral("Text5"))->text(),
             "Rice|" + qty + "|" + selling + "|" + cost);
}

// The panel showed 1 when it opened, but the counter is moved to 20 before the press; the item is
// stored under the number read at save time, and one message names it so the user learns that it
// differs from what was shown.
void StockTest::serialTakenByAnotherTill()
{
    StockFixture f;
    QVERIFY(f.start());
    f.program.file.exec("UPDATE qq SET B = 20");  // another till added items meanwhile
    f.add("Rice", "50", "40", "35");
    QCOMPARE(f.program.file.query("SELECT serialno FROM Stocks"), QStringLiteral("20"));
    // The next number shown follows the one actually used: 20 + 1 = 21.
    QCOMPARE(f.entry()->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("21"));
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QVERIFY(f.program.messages.boxes[0].text.contains(QStringLiteral("20")));
}

// With an empty table the grid has only its header row: rows() is 1 while the model holds no rows,
// and the header texts come from headerData.
void StockTest::headerRowAndLayout()
{
    StockFixture f;
    QVERIFY(f.start());
    f.showList();
    QVERIFY(f.list()->isVisible());
    QCOMPARE(f.grid()->rows(), 1);
    QCOMPARE(f.gridRow(0), QStringLiteral("Serial No|Item Name|Item QTY|Item Price"));
    QCOMPARE(f.grid()->model()->rowCount(), 0);
    QCOMPARE(f.grid()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Item QTY"));
    // The four column widths are checked one by one against fixed pixel values.
    for (auto [col, width] : {std::pair{0, 87}, std::pair{1, 288}, std::pair{2, 73}, std::pair{3, 100}})
        QCOMPARE(f.grid()->columnWidth(col), width);
    // The current cell is where the header writer left it.
    QCOMPARE(f.grid()->row(), 0);
    QCOMPARE(f.grid()->col(), 3);
    const QVariant headerAlign = f.grid()->model()->headerData(3, Qt::Horizontal, Qt::TextAlignmentRole);
    // Header cells are centred horizontally and set at the top.
    QCOMPARE(headerAlign.value<Qt::Alignment>(), Qt::AlignHCenter | Qt::AlignTop);
}

// The rows are inserted as 3, 1, 2 and the grid keeps that order rather than sorting by serial;
// numbers are shown without a trailing ".0", and the negative quantity is kept as it is.
void StockTest::listShowsEveryItemInOrder()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (3, 'Salt', 60, 20, 16, '')");
    f.program.file.exec("INSERT INTO Stocks VALUES (1, 'Rice', 50, 12.5, 35, '')");
    f.program.file.exec("INSERT INTO Stocks VALUES (2, 'Sugar', -4, 44, 40, '')");
    QVERIFY(f.start());
    f.showList();
    QCOMPARE(f.grid()->rows(), 4);
    QCOMPARE(f.gridRow(1), QStringLiteral("3|Salt|60|20"));
    QCOMPARE(f.gridRow(2), QStringLiteral("1|Rice|50|12.5"));
    QCOMPARE(f.gridRow(3), QStringLiteral("2|Sugar|-4|44"));
    QCOMPARE(f.grid()->row(), 3);  // the last cell written
    QCOMPARE(f.grid()->col(), 3);
    QAbstractItemModel* model = f.grid()->model();
    // In data rows the price column is aligned right and centred vertically, while the serial
    // column keeps the header's centred, top alignment.
    QCOMPARE(model->data(model->index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(model->data(model->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignHCenter | Qt::AlignTop);
}

// The list was shown before the addition; only the second press of the list button brings the new
// row in.
void StockTest::listReloadsAfterAnAddition()
{
    StockFixture f;
    QVERIFY(f.start());
    f.showList();
    f.add("Rice", "50", "40", "35");
    f.showList();
    QCOMPARE(f.grid()->rows(), 2);
    QCOMPARE(f.gridRow(1), QStringLiteral("1|Rice|50|40"));
}

void StockTest::shorterListLeavesNothingBehind()
{
    StockFixture f;
    for (int i = 1; i <= 10; ++i)
        f.program.file.exec(QStringLiteral("INSERT INTO Stocks VALUES (%1, 'Item %1', %1, 1, 1, '')").arg(i));
    QVERIFY(f.start());
    f.showList();
    QCOMPARE(f.grid()->rows(), 11);
    // Rows 9 and 10 are removed while the grid still shows 11 rows, so the reload has to shrink
    // it.
    f.program.file.exec("DELETE FROM Stocks WHERE serialno > 8");
    f.showList();
    QCOMPARE(f.grid()->rows(), 9);
    // rows() counts the header row, so 9 grid rows hold 8 model rows.
    QCOMPARE(f.grid()->model()->rowCount(), 8);
    QCOMPARE(f.gridRow(8), QStringLiteral("8|Item 8|8|1"));
    // Rows past the end read as empty cells: two rows of three separators each give six '|'.
    QCOMPARE(f.gridRow(9) + f.gridRow(10), QStringLiteral("||||||"));
}

// 5000 rows are made by a recursive query, each with serial, quantity and name number equal to i.
void StockTest::largeListLoadsInOneGo()
{
    StockFixture f;
    QVERIFY(f.start());
    f.program.file.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                        "INSERT INTO Stocks SELECT i, 'Item ' || i, i, 1, 1, '' FROM n");
    // The spies are attached before the list is shown, so they record only the load; one model
    // reset and no dataChanged signal show that the rows arrive in one bulk change, not cell by
    // cell.
    QSignalSpy resets(f.grid()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(f.grid()->model(), &QAbstractItemModel::dataChanged);
    f.showList();
    QCOMPARE(f.grid()->rows(), 5001);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(f.gridRow(5000), QStringLiteral("5000|Item 5000|5000|1"));
}

// Double-clicking Rice opens the change panel filled from the grid; the code box is disabled, so
// the serial cannot be edited.
void StockTest::changeRice()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (3, 'Salt', 60, 20, 16, '01/Jan/2007')");
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice', 50, 40, 35, '02/Jan/2007')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(2);
    QVERIFY(f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    QCOMPARE(f.changeBoxes(), QStringLiteral("7|Rice|50|40"));
    QVERIFY(!f.list()->findChild<QLineEdit*>(QStringLiteral("txtICODE"))->isEnabled());
    QVERIFY(f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange"))->isEnabled());
    // flexcode holds "7" and flexprice "40", which concatenate to "740".
    QCOMPARE(f.list()->flexcode + f.list()->flexprice, QStringLiteral("740"));
    QCOMPARE(f.grid()->col(), 3);

    // Only the name and quantity are changed; the stored selling price, cost and entered date must
    // stay as they were.
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtIQTY"))->setText(QStringLiteral("45"));
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtINAME"))->setText(QStringLiteral("Red Rice"));
    QTest::mouseClick(f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange")), Qt::LeftButton);
    QVERIFY(f.program.messages.boxes.isEmpty());
    QCOMPARE(f.program.file.query("SELECT ITEMNAME || '|' || stockqty || '|' || sellingprice || '|' || coastprice || "
                                  "'|' || entereddate FROM Stocks WHERE serialno = 7"),
             QStringLiteral("Red Rice|45.0|40.0|35.0|02/Jan/2007"));
    // Grid row 2 is updated in place, and the item list shows the new name at once.
    QCOMPARE(f.gridRow(2), QStringLiteral("7|Red Rice|45|40"));
    QCOMPARE(f.itemList(), QStringList({"3" + kSep + "Salt", "7" + kSep + "Red Rice"}));
    QVERIFY(!f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    QVERIFY(f.list()->isVisible());
}

// Double-clicking the header row fills the boxes with the header texts but disables the change
// button, so the header can never be written as an item.
void StockTest::headerRowCannotBeChanged()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice', 50, 40, 35, '')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(0);
    QCOMPARE(f.changeBoxes(), QStringLiteral("Serial No|Item Name|Item QTY|Item Price"));
    QVERIFY(!f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange"))->isEnabled());
    f.doubleClickRow(1);  // a data row enables it again
    QCOMPARE(f.changeBoxes(), QStringLiteral("7|Rice|50|40"));
    QVERIFY(f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange"))->isEnabled());
}

// Two stored rows share serial 7 and the second one is opened.
void StockTest::changeWritesTheFirstOfDuplicates()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice', 50, 40, 35, '')");
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice copy', 10, 40, 35, '')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(2);  // the second row, but both carry 7
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtIQTY"))->setText(QStringLiteral("1"));
    QTest::mouseClick(f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange")), Qt::LeftButton);
    // The first record took the name and quantity from the boxes ("Rice copy", 1), while the
    // second keeps its quantity of 10.
    QCOMPARE(f.program.file.query("SELECT group_concat(ITEMNAME || ':' || stockqty, ',') FROM Stocks"),
             QStringLiteral("Rice copy:1.0,Rice copy:10.0"));
}

// The opened item is deleted before the press, so there is no row to write: the panel closes
// without a message and the grid is read again, leaving only Salt.
void StockTest::vanishedItemClosesSilently()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice', 50, 40, 35, '')");
    f.program.file.exec("INSERT INTO Stocks VALUES (8, 'Salt', 50, 40, 35, '')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(1);
    f.program.file.exec("DELETE FROM Stocks WHERE serialno = 7");
    QTest::mouseClick(f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange")), Qt::LeftButton);
    QVERIFY(f.program.messages.boxes.isEmpty());
    QVERIFY(!f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    QCOMPARE(f.grid()->rows(), 2);
    QCOMPARE(f.gridRow(1), QStringLiteral("8|Salt|50|40"));

    // The same when the boxes hold texts that are no numbers: with no row to write, nothing is converted.
    f.doubleClickRow(1);
    f.program.file.exec("DELETE FROM Stocks WHERE serialno = 8");
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtIQTY"))->setText(QStringLiteral("many"));
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtIPRICE"))->setText(QStringLiteral("abc"));
    // Sugar is added just before the press, so its appearance in row 1 shows that the list was
    // read again.
    f.program.file.exec("INSERT INTO Stocks VALUES (9, 'Sugar', 5, 44, 40, '')");
    QTest::mouseClick(f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange")), Qt::LeftButton);
    QVERIFY(f.program.messages.boxes.isEmpty());
    QVERIFY(!f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    QCOMPARE(f.gridRow(1), QStringLiteral("9|Sugar|5|44"));
}

// One refused price stops the whole change: the name typed with it is not written either.
void StockTest::refusedPriceKeepsThePanelOpen()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice', 50, 40, 35, '')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(1);
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtINAME"))->setText(QStringLiteral("Renamed"));
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtIPRICE"))->setText(QStringLiteral("abc"));
    QTest::mouseClick(f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange")), Qt::LeftButton);
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.program.messages.boxes[0].text, QStringLiteral("Please Re-Check Details"));
    QCOMPARE(f.program.messages.boxes[0].title, QStringLiteral("Error"));
    QVERIFY(f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    // The boxes keep the typed texts, "abc" included, so the user can correct just the price.
    QCOMPARE(f.changeBoxes(), QStringLiteral("7|Renamed|50|abc"));
    QCOMPARE(f.program.file.query("SELECT ITEMNAME || '|' || sellingprice FROM Stocks"), QStringLiteral("Rice|40.0"));
}

// Cancel closes the panel and writes nothing; opening the same row again shows the stored values,
// not the 1 that was typed.
void StockTest::cancelOnlyCloses()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice', 50, 40, 35, '')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(1);
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtIQTY"))->setText(QStringLiteral("1"));
    QTest::mouseClick(f.list()->findChild<QPushButton*>(QStringLiteral("cmdSTOCKChangeCancel")), Qt::LeftButton);
    QVERIFY(!f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    QCOMPARE(f.program.file.query("SELECT stockqty FROM Stocks"), QStringLiteral("50.0"));
    f.doubleClickRow(1);
    QCOMPARE(f.changeBoxes(), QStringLiteral("7|Rice|50|40"));
}

// Pressing the list button while the change panel is open reloads the grid, now 3 rows with Salt,
// but leaves the panel open with the user's typing in it.
void StockTest::listButtonLeavesTheChangePanelOpen()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice', 50, 40, 35, '')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(1);
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtINAME"))->setText(QStringLiteral("typed"));
    f.program.file.exec("INSERT INTO Stocks VALUES (8, 'Salt', 1, 1, 1, '')");
    f.showList();
    QVERIFY(f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    QCOMPARE(f.list()->findChild<QLineEdit*>(QStringLiteral("txtINAME"))->text(), QStringLiteral("typed"));
    QCOMPARE(f.grid()->rows(), 3);
}

// The trigger is created after the panel is open, so the stored name ends up different from the
// typed one, and the test can tell whether the grid shows the typed or the stored value.
void StockTest::changeShowsTheRowAsStored()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (3, 'Salt', 60, 20, 16, '01/Jan/2007')");
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice', 50, 40, 35, '02/Jan/2007')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(2);
    // Another program's rule on the data: a changed name is marked as checked.
    f.program.file.exec("CREATE TRIGGER checked AFTER UPDATE OF ITEMNAME ON Stocks BEGIN UPDATE Stocks SET ITEMNAME "
                        "= new.ITEMNAME || ' (checked)' WHERE rowid = new.rowid; END");
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtINAME"))->setText(QStringLiteral("Red Rice"));
    // Leading and trailing zeros are accepted, and the value read back shows as 45.5.
    f.list()->findChild<QLineEdit*>(QStringLiteral("txtIQTY"))->setText(QStringLiteral("045.50"));
    QTest::mouseClick(f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange")), Qt::LeftButton);
    QVERIFY(f.program.messages.boxes.isEmpty());
    // The grid and the item list show the row as it is stored now, not as it was typed.
    QCOMPARE(f.gridRow(2), QStringLiteral("7|Red Rice (checked)|45.5|40"));
    // Row 1 is not touched by the change of row 2.
    QCOMPARE(f.gridRow(1), QStringLiteral("3|Salt|60|20"));
    QCOMPARE(f.itemList(), QStringList({"3" + kSep + "Salt", "7" + kSep + "Red Rice (checked)"}));
    QVERIFY(!f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
}

// The grid's row 2 no longer matches any stored record: Rice is deleted and item 7 comes back at
// the end of the table with other values.
void StockTest::changeOfARowNotInTheGridReloadsTheList()
{
    StockFixture f;
    f.program.file.exec("INSERT INTO Stocks VALUES (3, 'Salt', 60, 20, 16, '01/Jan/2007')");
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Rice', 50, 40, 35, '02/Jan/2007')");
    f.program.file.exec("INSERT INTO Stocks VALUES (12, 'Sugar', 20, 44, 40, '02/Jan/2007')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(2);
    // Meanwhile another program replaced item 7 by a new record of the same number, at the end of the
    // table, which the grid does not hold: nothing is written, and the whole list is read again.
    f.program.file.exec("DELETE FROM Stocks WHERE ITEMNAME = 'Rice'");
    f.program.file.exec("INSERT INTO Stocks VALUES (7, 'Brown Rice', 5, 60, 50, '03/Jan/2007')");
    f.program.file.exec("UPDATE Stocks SET stockqty = 55 WHERE serialno = 3");
    QLineEdit* qty = f.list()->findChild<QLineEdit*>(QStringLiteral("txtIQTY"));
    qty->setText(QStringLiteral("9"));
    QPushButton* change = f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange"));
    QTest::mouseClick(change, Qt::LeftButton);
    // The press writes nothing but shows one message, and the whole list is read again in table
    // order 3, 12, 7, with Salt's new quantity of 55.
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.program.file.query("SELECT stockqty FROM Stocks WHERE serialno = 7"), QStringLiteral("5.0"));
    QCOMPARE(f.grid()->rows(), 4);
    QCOMPARE(f.gridRow(1), QStringLiteral("3|Salt|55|20"));
    QCOMPARE(f.gridRow(2), QStringLiteral("12|Sugar|20|44"));
    QCOMPARE(f.gridRow(3), QStringLiteral("7|Brown Rice|5|60"));
    QCOMPARE(f.itemList(), QStringList({"3" + kSep + "Salt", "12" + kSep + "Sugar", "7" + kSep + "Brown Rice"}));
    // The panel stays open and now holds the new record's values, so the user can decide again.
    QVERIFY(f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    QCOMPARE(f.changeBoxes(), QStringLiteral("7|Brown Rice|5|60"));
    // Asked again, the change goes into the new record.
    qty->setText(QStringLiteral("9"));
    QTest::mouseClick(change, Qt::LeftButton);
    // The second press writes 9 into the new record and adds no further message, so the count
    // stays at 1.
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.gridRow(3), QStringLiteral("7|Brown Rice|9|60"));
    QCOMPARE(f.program.file.query("SELECT stockqty FROM Stocks WHERE serialno = 7"), QStringLiteral("9.0"));
}

// Every kind of work by the other till runs against both the file store and the server store.
void StockTest::changeAfterAnotherTillsWork_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<QString>("otherTill");  // what another till does while the change panel is open
    QTest::addColumn<QString>("stored");     // item 4 afterwards, as the grid shows it
    for (const bool server : {false, true}) {
        const char* engine = server ? "server: " : "file: ";
        // A sale of 10 takes the quantity from 33 down to 23.
        QTest::addRow("%ssold 10", engine) << server << "sale"
                                           << "4|Rice|23|40";
        QTest::addRow("%srenamed", engine) << server << "UPDATE Stocks SET ITEMNAME = 'Red Rice' WHERE serialno = 4"
                                           << "4|Red Rice|33|40";
        QTest::addRow("%srepriced", engine) << server << "UPDATE Stocks SET sellingprice = 42 WHERE serialno = 4"
                                            << "4|Rice|33|42";
    }
}

// Another till changes item 4 after the change panel was filled; the first press must refuse to
// write over it, and a second press writes the new price over what is now stored.
void StockTest::changeAfterAnotherTillsWork()
{
    QFETCH(bool, onServer);
    QFETCH(QString, otherTill);
    QFETCH(QString, stored);
    std::unique_ptr<test::TestData> server;
    StockFixture f;
    if (onServer) {
        KV_REQUIRE_SERVER();
        server = test::makeServerData();
        // Points the program at the test server instead of its file.
        f.program.server = server->settings().server;
    }
    // The settings of whichever store the program uses, so the other till opens that same store.
    const StoreSettings settings = onServer ? server->settings() : f.program.file.settings();
    // Sends SQL to the store this data row tests, server or file.
    auto exec = [&](const QString& sql) { onServer ? server->exec(sql) : f.program.file.exec(sql); };
    if (onServer)
        server->insert(schema::stocks(), {{qint64(4), QStringLiteral("Rice"), 33.0, 40.0, 35.0, QString()}});
    else
        f.program.file.exec("INSERT INTO Stocks VALUES (4, 'Rice', 33, 40, 35, '')");
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(1);
    QCOMPARE(f.changeBoxes(), QStringLiteral("4|Rice|33|40"));

    // A second store connection that stands for the other till.
    auto other = openDataStore(settings);
    if (otherTill == QLatin1String("sale")) {
        BillContent bill;
        bill.date = QStringLiteral("05/Jan/2007");
        // The bill is dated and saved with item 4 in it; the expected quantity of 23 in the data
        // row is 33 less the 10 sold.
        other->saveBill(bill, {{4, 10}});
    } else {
        exec(otherTill);
    }
    // Reads item 4 back through the other till's connection as "serial|name|quantity|price", or an
    // empty string if it is gone.
    auto stock = [&] {
        const auto item = other->stockItem(4);
        return item ? QStringList({item->serial, item->name, item->quantity, item->sellingPrice}).join(u'|')
                    : QString();
    };

    // Only the price is touched; the rest of the boxes still hold what the list showed.
    QLineEdit* price = f.list()->findChild<QLineEdit*>(QStringLiteral("txtIPRICE"));
    price->setText(QStringLiteral("45"));
    QPushButton* change = f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange"));
    QTest::mouseClick(change, Qt::LeftButton);
    // Nothing is written; the message says why and the panel shows the item as stored, to decide again.
    QCOMPARE(stock(), stored);
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QVERIFY2(f.program.messages.boxes[0].text.startsWith(
                 QStringLiteral("Item 4 was changed at another till since the list was read")),
             qPrintable(f.program.messages.boxes[0].text));
    // The panel, its boxes and grid row 1 all show the item as stored now, so what was typed as
    // the new price is replaced too.
    QVERIFY(f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    QCOMPARE(f.changeBoxes(), stored);
    QCOMPARE(f.gridRow(1), stored);

    // Decided again: the change now goes in over what is stored.
    price->setText(QStringLiteral("45"));
    QTest::mouseClick(change, Qt::LeftButton);
    QCOMPARE(f.program.messages.boxes.size(), 1);
    // The expected row is the stored one with only the price replaced, for example "4|Rice|23|40"
    // becomes "4|Rice|23|45".
    QStringList expected = stored.split(u'|');
    expected[3] = QStringLiteral("45");
    QCOMPARE(stock(), expected.join(u'|'));
    QCOMPARE(f.gridRow(1), expected.join(u'|'));
    QVERIFY(!f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
}

void StockTest::addedItemWhoseAnswerIsLost_data()
{
    // Which commit fault to inject, whether the item ends up stored on the server, and how the one
    // message box must begin.
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("said");  // how the one box begins
    QTest::newRow("answer lost after the commit")
        << int(test::CommitFault::AfterCommitted) << true
        << "The connection to the server was lost as the item was stored; the server, asked again, holds it: it "
           "was added as serial number 1.";
    QTest::newRow("connection lost before the commit")
        << int(test::CommitFault::BeforeSending) << false << "The item was not added: ";
}

// The connection drops as the item is stored: the panel says whether it was added (under which number) or
// not, and a second press never adds it twice.
void StockTest::addedItemWhoseAnswerIsLost()
{
    // Needs the test server; the fault is injected only after start, so it falls on the addition
    // that follows.
    QFETCH(int, fault);
    QFETCH(bool, stored);
    QFETCH(QString, said);
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    StockFixture f;
    f.program.server = data->settings().server;
    QVERIFY(f.start());
    test::injectCommitFault(test::CommitFault(fault));
    f.add(QStringLiteral("Rice"), QStringLiteral("50"), QStringLiteral("40"), QStringLiteral("35"));
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QVERIFY2(f.program.messages.boxes[0].text.startsWith(said), qPrintable(f.program.messages.boxes[0].text));
    // The server is asked directly how many stock records it holds.
    QCOMPARE(data->records(schema::stocks()).size(), stored ? 1 : 0);
    const auto text = [&](const char* box) { return f.entry()->findChild<QLineEdit*>(QLatin1String(box))->text(); };
    // When the item was stored the panel moves on as after a normal addition: number 2 shown and
    // boxes cleared; when it was not, number 1 and the typed name stay.
    QCOMPARE(text("Text1"), stored ? QStringLiteral("2") : QStringLiteral("1"));
    QCOMPARE(text("Text2"), stored ? QString() : QStringLiteral("Rice"));
    QCOMPARE(f.itemList().size(), stored ? 1 : 0);

    // Pressed again: what was stored is not stored twice (its boxes are empty now, and refused as numbers);
    // what was not is stored, once.
    f.program.messages.boxes.clear();
    // In the stored case the emptied boxes are refused and one error box appears; in the other
    // case the typed values are stored with no box, so the server holds exactly one record either
    // way.
    QTest::mouseClick(f.entry()->findChild<QPushButton*>(QStringLiteral("stockadd")), Qt::LeftButton);
    QCOMPARE(data->records(schema::stocks()).size(), 1);
    QCOMPARE(f.program.messages.boxes.size(), stored ? 1 : 0);
}

void StockTest::changeOfARowHeldElsewhereSaysSo_data()
{
    // The same lock test runs on the file store and on the server store.
    QTest::addColumn<bool>("onServer");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

// While another connection holds item 4 (on the server, that row; on the file, the whole file),
// pressing change fails with the store's lock text and keeps the panel; after the other connection
// lets go, the same press writes the price.
void StockTest::changeOfARowHeldElsewhereSaysSo()
{
    QFETCH(bool, onServer);
    std::unique_ptr<test::TestData> server;
    StockFixture f;
    if (onServer) {
        KV_REQUIRE_SERVER();
        server = test::makeServerData();
        f.program.server = server->settings().server;
        server->insert(schema::stocks(), {{qint64(4), QStringLiteral("Rice"), 33.0, 40.0, 35.0, QString()}});
    } else {
        f.program.file.exec("INSERT INTO Stocks VALUES (4, 'Rice', 33, 40, 35, '')");
    }
    QVERIFY(f.start());
    f.showList();
    f.doubleClickRow(1);
    QLineEdit* price = f.list()->findChild<QLineEdit*>(QStringLiteral("txtIPRICE"));
    price->setText(QStringLiteral("45"));

    // Another till is in the middle of its own work on the item (on the file: on the whole file) and does
    // not let go within the lock limit: the change says so as the bill's save does, and keeps the panel.
    std::optional<sql::Connection> otherTill;
    if (onServer) {
        // An open transaction that selects the row FOR UPDATE holds that row until the ROLLBACK
        // below.
        server->exec("BEGIN; SELECT * FROM stocks WHERE serialno = 4 FOR UPDATE");
    } else {
        // A second SQLCipher connection to the same file, opened with the test passphrase.
        otherTill.emplace(f.program.file.path(), test::kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
        // BEGIN IMMEDIATE takes the file's write lock at once and holds it until the rollback.
        otherTill->exec("BEGIN IMMEDIATE");
    }
    QPushButton* change = f.list()->findChild<QPushButton*>(QStringLiteral("cmdstockchange"));
    QTest::mouseClick(change, Qt::LeftButton);
    // The message embeds the store's lock text and asks the user to try again.
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.program.messages.boxes[0].text,
             QStringLiteral("The change was not written: %1.\nThe panel still holds it; please try again.")
                 .arg(StoreError::lockNotReleasedText()));
    QCOMPARE(f.program.messages.boxes[0].title, QStringLiteral("Error"));
    QVERIFY(f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
    QCOMPARE(f.changeBoxes(), QStringLiteral("4|Rice|33|45"));

    // Let go: the same press writes it.
    if (onServer)
        server->exec("ROLLBACK");
    else
        otherTill->exec("ROLLBACK");
    // The boxes still hold price 45, so pressing again without retyping writes it; no new message
    // appears and the panel closes.
    QTest::mouseClick(change, Qt::LeftButton);
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.gridRow(1), QStringLiteral("4|Rice|33|45"));
    QVERIFY(!f.list()->findChild<QWidget*>(QStringLiteral("frmstockchange"))->isVisible());
}

// Creates the application and runs every private slot of StockTest, including the test defined
// below this line.
QTEST_MAIN(StockTest)
// The grid keeps all its cells in one text: writing, lengthening, shortening and dropping rows must leave
// every other cell exactly as it was.
void StockTest::gridKeepsEveryCellApart()
{
    // Works on the grid model directly, with no program running; expected mirrors every cell that
    // should be in it, starting with the header row only.
    FlexGridModel model;
    std::vector<FlexGridModel::Row> expected(1);
    // Compares the row count and every cell of every row, so a write that disturbs any other cell
    // is caught.
    auto check = [&] {
        QCOMPARE(model.gridRows(), int(expected.size()));
        for (int row = 0; row < model.gridRows(); ++row)
            for (int col = 0; col < FlexGridModel::kColumns; ++col)
                QCOMPARE(model.cell(row, col), expected[size_t(row)][size_t(col)]);
    };
    // Writes one cell in the model and records the same text in expected.
    auto write = [&](int row, int col, const QString& text) {
        model.setCell(row, col, text);
        expected[size_t(row)][size_t(col)] = text;
    };
    for (int col = 0; col < FlexGridModel::kColumns; ++col)
        write(0, col, QStringLiteral("Head %1").arg(col));
    model.beginBulkChange();
    for (int i = 1; i <= 50; ++i) {
        // Row i holds serial i, a non-ASCII name ending in i, an empty quantity and "1" followed
        // by i zeros (row 3 gets "1000"), so the cells differ in length from row to row.
        FlexGridModel::Row row{QString::number(i), QStringLiteral("குங்குமம் %1").arg(i), QString(),
                               "1" + QString(i, u'0')};
        expected.push_back(row);
        // Rows are appended between beginBulkChange and endBulkChange, each under the key i * 10.
        model.appendRow(std::move(row), i * 10);
    }
    model.endBulkChange();
    check();
    QCOMPARE(model.rowCount(), 50);
    // Model row 4 is grid row 5, because the header is not a model row.
    QCOMPARE(model.index(4, 1).data().toString(), QStringLiteral("குங்குமம் 5"));

    write(3, 1, QStringLiteral("R"));                               // shorter: in place
    write(3, 2, QStringLiteral("a quantity written much longer"));  // longer: at the end
    write(3, 1, QStringLiteral("Rice (Samba) 25 kg"));              // longer again than the short one
    write(7, 3, QString());
    write(0, 2, QStringLiteral("A longer header"));
    write(50, 0, QStringLiteral("50"));
    check();
    // Key 40 was given to the row appended with i = 4, which is grid row 4.
    QCOMPARE(model.rowOfKey(40), 4);

    // Shrinking to 20 grid rows keeps the header and the first 19 data rows.
    model.setGridRows(20);  // rows dropped: the text is made again from what stays
    expected.resize(20);
    check();
    model.setGridRows(22);  // new rows are empty
    expected.resize(22);
    check();
    write(21, 1, QStringLiteral("Salt"));
    check();
    model.setGridRows(1);
    expected.resize(1);
    check();
}

#include "test_stock.moc"
