// The bill viewer: the typed lookup, stepping with "<<" and ">>", and its edges.

#include "appfixture.h"
#include "common/numbers.h"
#include "review/billviewpanel.h"
#include "sales/lin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace kv;
using kv::test::RunningProgram;

namespace {

// Twelve blanks: the gap that joins an item's serial to its name in a bill line. The tests expect
// the viewer to give this text back untouched.
const QString kSep(12, u' ');

// Saves bills straight into the data store, then starts the program and clicks the bill-view
// button. ok records whether start() succeeded, so each test can stop at QVERIFY before touching a
// panel that was never opened.
struct ViewerFixture {
    RunningProgram program;
    bool ok = false;

    // Five bills numbered 100001 to 100005, bill k sold k units of Rice to "Buyer k".
    explicit ViewerFixture(int bills = 5)
    {
        // Bill k sells k units at 040.00, so its only line and its grand total are 40 × k; for k =
        // 3 that is 120.00. The tests rely on the saved bills being numbered 100001 upward in this
        // order.
        for (int k = 1; k <= bills; ++k) {
            BillContent bill;
            bill.date = QStringLiteral("0%1/Jan/2007").arg(k);
            bill.buyer = QStringLiteral("Buyer %1\nStreet %1").arg(k);
            bill.lines[0] = {"1" + kSep + "Rice", QString::number(k), QStringLiteral("040.00"),
                             amountText(40.0 * k, QLocale(QLocale::English, QLocale::UnitedStates))};
            bill.grandTotal = bill.lines[0].total;
            // Saving happens before start(), so the bills are already in the file when the program
            // opens it.
            openDataStore(program.file.settings())->saveBill(bill, {});
        }
        ok = program.start();
        if (ok)
            QTest::mouseClick(program.find<QPushButton>("cmdbillview"), Qt::LeftButton);
    }
    // Found by object name on every call rather than kept, so helpers always reach the panel the
    // program currently shows.
    BillViewPanel* panel() const { return program.find<BillViewPanel>("frmBillView"); }
    void typeAndEnter(const QString& text)
    {
        // The text is set first and Return is pressed afterwards; the tests expect the lookup to
        // run on Return.
        panel()->findChild<QLineEdit*>(QStringLiteral("txtbillno"))->setText(text);
        QTest::keyClick(panel()->findChild<QLineEdit*>(QStringLiteral("txtbillno")), Qt::Key_Return);
    }
    void back() { QTest::mouseClick(panel()->findChild<QPushButton*>(QStringLiteral("cmdbillBACK")), Qt::LeftButton); }
    void next() { QTest::mouseClick(panel()->findChild<QPushButton*>(QStringLiteral("cmdbillNEXT")), Qt::LeftButton); }
    // What the panel shows: position | number box | buyer | first line's quantity | grand total.
    QString shown() const
    {
        // Five fields joined by '|', so an untouched panel reads "||||". Only the buyer's first
        // line is kept, and Lin13 is the row expected to show the saved first line.
        const BillViewPanel* p = panel();
        return QStringList{p->findChild<QLabel*>(QStringLiteral("lblbillno1"))->text(),
                           p->findChild<QLineEdit*>(QStringLiteral("txtbillno"))->text(),
                           p->findChild<QLabel*>(QStringLiteral("lblbillbuyer"))->text().section(u'\n', 0, 0),
                           p->findChild<Lin*>(QStringLiteral("Lin13"))->ITEMQTYX(),
                           p->findChild<QLabel*>(QStringLiteral("lblbillGTOTAL"))->text()}
            .join(u'|');
    }
};

}  // namespace

class ReviewTest : public QObject {
    Q_OBJECT
private slots:
    // Each test starts in US English, so amounts are expected with a full stop and comma grouping,
    // matching the pattern the fixture used when saving them.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void typedNumberShowsTheBill();
    void walkThroughFiveBills();
    void endsOfTheRange();
    void nextBeforeAnyLookup();
    void typedNumberReading_data();
    void typedNumberReading();
    void unknownNumberChangesNothing();
    void duplicateNumbersShowTheEarlierBill();
    void emptyTable();
    void missingFieldChangesNothing();
};

void ReviewTest::typedNumberShowsTheBill()
{
    ViewerFixture f;
    QVERIFY(f.ok);
    f.typeAndEnter(QStringLiteral("100003"));
    const BillViewPanel* p = f.panel();
    QCOMPARE(p->findChild<QLabel*>(QStringLiteral("lblbillno1"))->text(), QStringLiteral("3"));
    QCOMPARE(p->findChild<QLabel*>(QStringLiteral("lblbilldate"))->text(), QStringLiteral("03/Jan/2007"));
    QCOMPARE(p->findChild<QLabel*>(QStringLiteral("lblbillbuyer"))->text(), QStringLiteral("Buyer 3\nStreet 3"));
    QCOMPARE(p->findChild<Lin*>(QStringLiteral("Lin13"))->ITEMNAMEX(),
             "1" + kSep + "Rice");  // the stored text, spaces and all
    QCOMPARE(p->findChild<Lin*>(QStringLiteral("Lin13"))->ITEMQTYX(), QStringLiteral("3"));
    QCOMPARE(p->findChild<Lin*>(QStringLiteral("Lin13"))->ITEMAmountX(), QStringLiteral("040.00"));
    // 3 units × 040.00 = 120.00, written with three digits before the point.
    QCOMPARE(p->findChild<Lin*>(QStringLiteral("Lin13"))->ITEMTTAmountX(), QStringLiteral("120.00"));
    // Lin24 must stay blank, as each bill was saved with its first line only.
    QCOMPARE(p->findChild<Lin*>(QStringLiteral("Lin24"))->ITEMNAMEX() +
                 p->findChild<Lin*>(QStringLiteral("Lin24"))->ITEMTTAmountX(),
             QString());
    QCOMPARE(p->findChild<QLabel*>(QStringLiteral("lblbillGTOTAL"))->text(), QStringLiteral("120.00"));
    // The box still holds the typed number after the lookup.
    QCOMPARE(p->findChild<QLineEdit*>(QStringLiteral("txtbillno"))->text(), QStringLiteral("100003"));
}

void ReviewTest::walkThroughFiveBills()
{
    ViewerFixture f;
    QVERIFY(f.ok);
    f.typeAndEnter(QStringLiteral("100003"));
    QCOMPARE(f.shown(), QStringLiteral("3|100003|Buyer 3|3|120.00"));
    // From bill 3, back goes to bill 2 and two steps forward reach bill 4; the number box follows
    // the position.
    f.back();
    QCOMPARE(f.shown(), QStringLiteral("2|100002|Buyer 2|2|080.00"));
    f.next();
    f.next();
    QCOMPARE(f.shown(), QStringLiteral("4|100004|Buyer 4|4|160.00"));
}

void ReviewTest::endsOfTheRange()
{
    ViewerFixture f;
    QVERIFY(f.ok);
    f.typeAndEnter(QStringLiteral("100005"));
    // Stepping past either end leaves the bill shown: next on the last keeps bill 5, and back on
    // the first keeps bill 1.
    f.next();
    QCOMPARE(f.shown(), QStringLiteral("5|100005|Buyer 5|5|200.00"));
    f.typeAndEnter(QStringLiteral("100001"));
    f.back();
    QCOMPARE(f.shown(), QStringLiteral("1|100001|Buyer 1|1|040.00"));
}

void ReviewTest::nextBeforeAnyLookup()
{
    ViewerFixture f;
    QVERIFY(f.ok);
    f.back();  // no position yet: nothing
    QCOMPARE(f.shown(), QStringLiteral("||||"));
    // Next from no position starts at the first bill.
    f.next();
    QCOMPARE(f.shown(), QStringLiteral("1|100001|Buyer 1|1|040.00"));
}

void ReviewTest::typedNumberReading_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("plain") << "100002";
    // Every row is expected to find bill 100002: blanks and tabs anywhere are skipped, and reading
    // stops at the first letter.
    QTest::newRow("blanks before and between") << "  100 002";
    QTest::newRow("trailing letters") << "100002abc";
    QTest::newRow("blank and tab") << "\t1000 02 ";
}

void ReviewTest::typedNumberReading()
{
    QFETCH(QString, typed);
    ViewerFixture f;
    QVERIFY(f.ok);
    f.typeAndEnter(typed);
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("lblbillno1"))->text(), QStringLiteral("2"));
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("lblbillbuyer"))->text().section(u'\n', 0, 0),
             QStringLiteral("Buyer 2"));
    QCOMPARE(f.panel()->findChild<QLineEdit*>(QStringLiteral("txtbillno"))->text(),
             typed);  // the box keeps what was typed
}

void ReviewTest::unknownNumberChangesNothing()
{
    ViewerFixture f;
    QVERIFY(f.ok);
    f.typeAndEnter(QStringLiteral("100004"));
    // An unknown number leaves the previous bill on screen while the box keeps the new text; a
    // non-number does the same, and neither raises a message box.
    f.typeAndEnter(QStringLiteral("200000"));
    QCOMPARE(f.shown(), QStringLiteral("4|200000|Buyer 4|4|160.00"));
    f.typeAndEnter(QStringLiteral("abc"));
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("lblbillno1"))->text(), QStringLiteral("4"));
    QVERIFY(f.program.messages.boxes.isEmpty());
}

void ReviewTest::duplicateNumbersShowTheEarlierBill()
{
    ViewerFixture f(3);
    QVERIFY(f.ok);
    // Sets A to 100002 in every row of qq, then saves one more bill. Typing 100002 must still show
    // Buyer 2's bill, not the one saved last.
    f.program.file.exec("UPDATE qq SET A = 100002");
    BillContent again;
    again.buyer = QStringLiteral("Second with 100002");
    openDataStore(f.program.file.settings())->saveBill(again, {});
    f.typeAndEnter(QStringLiteral("100002"));
    QCOMPARE(f.shown(), QStringLiteral("2|100002|Buyer 2|2|080.00"));
}

void ReviewTest::emptyTable()
{
    // No bills at all: lookup, next and back show nothing but the typed number, and no message box
    // appears.
    ViewerFixture f(0);
    QVERIFY(f.ok);
    f.typeAndEnter(QStringLiteral("100001"));
    f.next();
    f.back();
    QCOMPARE(f.shown(), QStringLiteral("|100001|||"));
    QVERIFY(f.program.messages.boxes.isEmpty());
}

void ReviewTest::missingFieldChangesNothing()
{
    ViewerFixture f(2);
    QVERIFY(f.ok);
    f.typeAndEnter(QStringLiteral("100001"));
    // Someone removed a field from the file while the program runs.
    f.program.file.exec("ALTER TABLE bills RENAME TO old_bills");
    // The rebuilt bills table keeps only billno and "Date", so reading any other field of a bill
    // fails.
    f.program.file.exec("CREATE TABLE bills (billno INTEGER, \"Date\" TEXT)");
    f.program.file.exec("INSERT INTO bills SELECT billno, \"Date\" FROM old_bills");
    // Both next and the lookup must fail without changing the panel: bill 1 stays shown while the
    // box holds the typed 100002.
    f.next();
    f.typeAndEnter(QStringLiteral("100002"));
    QCOMPARE(f.shown(), QStringLiteral("1|100002|Buyer 1|1|040.00"));
    QVERIFY(!f.program.messages.boxes.isEmpty());  // told, not crashed
}

QTEST_MAIN(ReviewTest)
#include "test_review.moc"
