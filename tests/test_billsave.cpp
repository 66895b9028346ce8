// Saving a bill with its stock deduction, and printing it.

#include "appfixture.h"
#include "common/settingsfile.h"
#include "print/formprinter.h"
#include "sales/lin.h"
#include "sales/salespanel.h"
#include "storedata.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kv;
using kv::test::RunningProgram;

namespace {

// Drives the sales panel of a running program through its save and print buttons, then checks the
// stored bill row, the stock quantities, the bill counter, the messages shown and the printed
// text. BillFixture seeds three stock items, starts the program and opens the sales panel; each
// test fills lines, presses a button and then queries the data the program uses. PdfPrinting is
// given the path the printed page should appear at, and pdfText turns that PDF back into text with
// the external pdftotext tool, so every test that reads the page skips when the tool is not
// installed. Several tests run against a database server and are skipped by KV_REQUIRE_SERVER when
// none is available. kSep is the run of twelve blanks that parts an item's serial number from its
// name in the item text typed on a line.
const QString kSep(12, u' ');

using test::PdfPrinting;

// One running program and the steps a cashier takes on its sales panel; the panel helpers are
// meant for use after start has opened the panel, and NewDataOptions passes straight to the
// program's data.
struct BillFixture {
    RunningProgram program;
    // Result of the last start; stays false until start has run and succeeded.
    bool ok = false;
    explicit BillFixture(const NewDataOptions& options = {}) : program(options) {}
    // Inserts the stock rows before the program starts, so they are already in the data it opens:
    // serials 1, 7 and 1234 with stock quantities 50, 10 and 20, the numbers the deduction checks
    // below subtract from. It then opens the sales panel with the sales button and ticks its clock
    // once; when the program fails to start, nothing is clicked and false is returned.
    bool start()
    {
        program.file.exec("INSERT INTO Stocks VALUES (1, 'Rice', 50, 40, 35, '')");
        program.file.exec("INSERT INTO Stocks VALUES (7, 'Soap', 10, 38, 32, '')");
        program.file.exec("INSERT INTO Stocks VALUES (1234, 'Tea Powder', 20, 125, 112, '')");
        ok = program.start();
        if (ok) {
            QTest::mouseClick(program.find<QPushButton>("cmdsale"), Qt::LeftButton);
            panel()->clockTick();  // as a second on the panel does
        }
        return ok;
    }
    // Found by object name on every call, so nothing is cached between steps.
    SalesPanel* panel() const { return program.find<SalesPanel>("sellfrm"); }
    // n is the line's 1-based position on the panel; the item text goes in as typed, so callers
    // build it as serial, kSep and name, or pass odd text on purpose.
    void fill(int n, const QString& item, const QString& quantity, const QString& unitPrice)
    {
        test::fillSalesLine(panel(), n, item, quantity, unitPrice);
    }
    void composeExample()
    {
        fill(1, "1" + kSep + "Rice", "2", "40");
        fill(3, "7" + kSep + "Soap", "1", "38");
        fill(5, "1" + kSep + "Rice", "3", "40");
        panel()
            ->findChild<QPlainTextEdit*>(QStringLiteral("buyertxt"))
            ->setPlainText(QStringLiteral("Kannan\nMain Road"));
    }
    // Writes a setting of [shop] into the settings file beside the program, as a shop would.
    void setShop(const char* key, const QString& value)
    {
        QString error;
        // A failed write fails through QVERIFY2, which returns from this helper only; the calling
        // test carries on but is already marked failed, and error carries the reason into the log.
        QVERIFY2(settingsfile::setValue(program.programFolder.filePath(QStringLiteral("kavolar.conf")),
                                        QStringLiteral("shop"), QString::fromLatin1(key), value, &error),
                 qPrintable(error));
    }
    // The click runs the panel's save before it returns, so the checks that follow see the saved
    // result.
    void save() { QTest::mouseClick(panel()->findChild<QPushButton*>(QStringLiteral("cmdbillsave")), Qt::LeftButton); }
    void print()
    {
        QTest::mouseClick(panel()->findChild<QPushButton*>(QStringLiteral("cmdbillprint")), Qt::LeftButton);
    }
    QString stock(int serial) const
    {
        // Gives the quantity back as the data store's text, for example 45.0 after composeExample
        // is saved.
        return program.file.query(QStringLiteral("SELECT stockqty FROM Stocks WHERE serialno = %1").arg(serial));
    }
    QString billRow(qint64 number) const
    {
        // Quoted so that the mixed-case and digit-leading column names reach SQL as written.
        QStringList fields{"\"Date\"", "buyer"};
        for (int n = 1; n <= 12; ++n)
            fields << QStringLiteral("\"%1itemcodeanditemname\"").arg(n) << QStringLiteral("\"%1qty\"").arg(n)
                   << QStringLiteral("\"%1price\"").arg(n) << QStringLiteral("\"%1TPrice\"").arg(n);
        fields << "Gtotoal";
        return program.file.query(QStringLiteral("SELECT %1 FROM bills WHERE billno = %2")
                                      .arg(fields.join(QStringLiteral(" || '|' || ")))
                                      .arg(number));
    }
    bool panelIsEmpty() const
    {
        QString all = panel()->findChild<QLabel*>(QStringLiteral("Gtotal"))->text() +
                      panel()->findChild<QPlainTextEdit*>(QStringLiteral("buyertxt"))->toPlainText();
        // kBillLines covers every line on the panel, not just the twelve stored ones the tests
        // fill.
        for (int n = 1; n <= kBillLines; ++n) {
            const Lin* line = panel()->line(n);
            all += line->ITEMNAMEX() + line->ITEMQTYX() + line->ITEMAmountX() + line->ITEMTTAmountX();
        }
        return all.isEmpty();
    }
};

// The printed page with the header picture of a folder and the shop's name as it is delivered.
PageSetup pageBeside(const QString& folder)
{
    // The header picture is looked for only in the given folder, under the name Heder.jpg, and the
    // shop name is the default one the program ships with; the address and phone stay empty.
    return {QDir(folder).filePath(QStringLiteral("Heder.jpg")), QString::fromLatin1(StoreSettings::kDefaultShopName)};
}

// The page's text above the buyer and the bill number: the header.
QString headerOf(const QString& pageText)
{
    // Everything above the line holding Bill No. counts as the header.
    const qsizetype billNo = pageText.indexOf(QStringLiteral("Bill No."));
    // Keeps text up to and including the line break before that line: "Shop\nRoad\nBill No.
    // 100001" gives "Shop\nRoad\n". With no Bill No. the whole page is returned; with no line
    // break before it lastIndexOf gives -1 and the header is empty.
    return billNo < 0 ? pageText : pageText.left(pageText.lastIndexOf(u'\n', billNo) + 1);
}

// Label of one column of the printed page's rows (index 0 is row 1).
QLabel* rowLabel(const FormPrinter& page, const char* column, int index)
{
    // Rows share one object name per column and differ by their index property; the first match
    // wins, and nullptr comes back when no row has that index, which the callers dereference
    // without a check.
    for (QLabel* label : page.findChildren<QLabel*>(QString::fromLatin1(column)))
        if (label->property("index").toInt() == index)
            return label;
    return nullptr;
}

// Runs pdftotext with layout kept, writing to standard output; an empty string comes back when it
// does not finish within QProcess's default wait or exits with an error, so text checks then fail
// instead of reading stale output.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished() || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// The slots run in the order declared; each test builds its own fixture and program, so no state
// passes from one test to the next.
class BillSaveTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test: money and quantity texts such as 1,234.50 in the expectations assume
    // the United States English locale.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void nextNumberShownFromStartUp();
    void billWithoutItemsIsNeverSaved_data();
    void billWithoutItemsIsNeverSaved();
    void billWithItemsTotallingNothingIsSaved();
    void billStoredAsShownAndStockLowered();
    void counterRunsOn();
    void stockDeductionCases_data();
    void stockDeductionCases();
    void failureInTheMiddleLeavesEverything();
    void numberTakenByAnotherTill();
    void twoProgramsSavingAtOnce();
    void twoTillsOnOneServer();
    void windowLivesWhileTheServerIsStopped();

    void printedPage();
    void shopNameOnThePrintedPage();
    void shopDetailsInTheHeader_data();
    void shopDetailsInTheHeader();
    void shopSettingsReadAtEachPrint();
    void sampleHeaderNeverUsed();
    void printSavesTheSameRecordAsTheButton();
    void cancelledPrintDoesNothing();
    void printerFailure();
    void headerPicture();
    void printedItemColumns_data();
    void printedItemColumns();
    void printedNumberIsTheStoredOne_data();
    void printedNumberIsTheStoredOne();
    void viewerPrintsTheShownBillAgain();
};

void BillSaveTest::nextNumberShownFromStartUp()
{
    BillFixture f;
    // The counter in qq is set before start, so the number the panel first shows must come from it
    // and not from any bills stored.
    f.program.file.exec("UPDATE qq SET A = 100042");
    QVERIFY(f.start());
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100042"));
}

void BillSaveTest::billWithoutItemsIsNeverSaved_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("line");  // item, quantity and price of a line filled; none when empty
    QTest::addColumn<bool>("afterASave");
    const QString save = QStringLiteral("cmdbillsave"), print = QStringLiteral("cmdbillprint");
    // Rows cover each button, empty and right after a good save, plus lines that have a quantity
    // or price but no item, or only blanks for one.
    QTest::newRow("empty, saved") << save << QStringList() << false;
    QTest::newRow("empty right after a save, saved") << save << QStringList() << true;
    QTest::newRow("empty, printed") << print << QStringList() << false;
    QTest::newRow("empty right after a save, printed") << print << QStringList() << true;
    QTest::newRow("a quantity and price without an item, saved") << save << QStringList{"", "2", "40"} << false;
    QTest::newRow("blanks for an item, printed") << print << QStringList{"   ", "1", "5"} << false;
}

// A bill with no line holding an item is refused with a short message: nothing is stored or printed, the number
// is not taken, and the panel keeps what it shows (a buyer typed, a line without an item).
void BillSaveTest::billWithoutItemsIsNeverSaved()
{
    QFETCH(QString, button);
    QFETCH(QStringList, line);
    QFETCH(bool, afterASave);
    // The bills count, the counter and the shown number are read after the optional first save, so
    // they hold whatever that save left and the refused press is judged against them.
    BillFixture f;
    QVERIFY(f.start());
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    PdfPrinting printing(pdf);
    if (afterASave) {
        f.fill(1, "1" + kSep + "Rice", "2", "40");
        f.save();
    }
    const QString bills = f.program.file.query("SELECT count(*) FROM bills");
    const QString counter = f.program.file.query("SELECT A FROM qq");
    const QString shown = f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text();
    // Shown number is 100001 fresh, or 100002 when one bill was saved first.
    QCOMPARE(shown, afterASave ? QStringLiteral("100002") : QStringLiteral("100001"));
    if (!line.isEmpty())
        f.fill(4, line[0], line[1], line[2]);
    f.panel()->findChild<QPlainTextEdit*>(QStringLiteral("buyertxt"))->setPlainText(QStringLiteral("Kannan"));

    QTest::mouseClick(f.panel()->findChild<QPushButton*>(button), Qt::LeftButton);
    // Exactly one box: the refusal, with no further error or saved message after it.
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.program.messages.boxes[0].text,
             button == QLatin1String("cmdbillsave")
                 ? QStringLiteral("This bill has no items. Nothing was saved.")
                 : QStringLiteral("This bill has no items. Nothing was printed or saved."));
    QCOMPARE(f.program.messages.boxes[0].title, QStringLiteral("Kavolar2007"));
    // The printer is never asked for: the refusal comes before the print dialog.
    QCOMPARE(printing.asked, 0);
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), bills);
    QCOMPARE(f.program.file.query("SELECT A FROM qq"), counter);
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), shown);
    QCOMPARE(f.panel()->findChild<QPlainTextEdit*>(QStringLiteral("buyertxt"))->toPlainText(),
             QStringLiteral("Kannan"));
    if (!line.isEmpty())
        QCOMPARE(f.panel()->line(4)->ITEMQTYX(), line[1]);
}

// A bill whose lines hold items but come to nothing is saved as any other.
void BillSaveTest::billWithItemsTotallingNothingIsSaved()
{
    // A quantity of 0 makes every amount 0, yet the line holds an item, so the bill is stored, the
    // counter moves on to 100002 and Soap's stock stays at 10 - 0 = 10.
    BillFixture f;
    QVERIFY(f.start());
    f.fill(2, "7" + kSep + "Soap", "0", "38");
    f.save();
    QVERIFY(f.program.messages.boxes.isEmpty());
    QCOMPARE(f.billRow(100001), "05/Jan/2007||||||7" + kSep + "Soap|0|038.00|000.00" + QString(41, u'|') + "000.00");
    QCOMPARE(f.program.file.query("SELECT A FROM qq"), QStringLiteral("100002"));
    QCOMPARE(f.stock(7), QStringLiteral("10.0"));
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100002"));
}

void BillSaveTest::billStoredAsShownAndStockLowered()
{
    BillFixture f;
    QVERIFY(f.start());
    f.composeExample();
    f.fill(12, "1234" + kSep + "Tea Powder", "1", "1,234.50");
    f.save();
    QString expected = "05/Jan/2007|Kannan\nMain Road|1" + kSep + "Rice|2|040.00|080.00|||||7" + kSep +
                       "Soap|1|038.00|038.00|||||1" + kSep + "Rice|3|040.00|120.00";
    for (int n = 6; n <= 11; ++n)
        expected += QStringLiteral("||||");
    expected += "|1234" + kSep + "Tea Powder|1|1,234.50|1,234.50|1,472.50";
    QCOMPARE(f.billRow(100001), expected);
    QCOMPARE(f.stock(1), QStringLiteral("45.0"));  // the same item on two lines, lowered twice
    QCOMPARE(f.stock(7), QStringLiteral("9.0"));
    // Tea Powder goes from 20 to 19; one line from the last position is deducted like the rest.
    QCOMPARE(f.stock(1234), QStringLiteral("19.0"));
    // After a good save the panel clears every line, the buyer and the total, and shows the next
    // number.
    QVERIFY(f.panelIsEmpty());
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100002"));
}

void BillSaveTest::counterRunsOn()
{
    BillFixture f;
    QVERIFY(f.start());
    // Three saves in a row from one panel, each a fresh one-line bill.
    for (int i = 0; i < 3; ++i) {
        f.fill(1, "1" + kSep + "Rice", "1", "40");
        f.save();
    }
    // group_concat reads the rows in table order here, so this also checks that numbers were taken
    // in turn.
    QCOMPARE(f.program.file.query("SELECT group_concat(billno, ',') FROM bills"),
             QStringLiteral("100001,100002,100003"));
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100004"));
}

void BillSaveTest::stockDeductionCases_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("quantity");
    // Stocks of serials 7, 12345 and 123456 begin at 10, 5 and 5, so each row's expected text
    // shows which one, if any, was lowered by the quantity.
    QTest::addColumn<QString>("stocks");  // serial numbers 7, 12345, 123456 afterwards
    // Stock may go below zero: 10 - 15 = -5.
    QTest::newRow("more than in stock") << "7" + kSep + "Soap"
                                        << "15"
                                        << "-5.0|5.0|5.0";
    QTest::newRow("six-digit serial number") << "123456" + kSep + "Tea"
                                             << "2"
                                             << "10.0|5.0|3.0";
    QTest::newRow("five-digit serial number") << "12345" + kSep + "Dal"
                                              << "2"
                                              << "10.0|3.0|5.0";
    // Item text without a leading serial, a serial with no stock row, or a quantity that is not a
    // number lowers nothing, yet the bill is still saved.
    QTest::newRow("not beginning with a number") << "Soap"
                                                 << "2"
                                                 << "10.0|5.0|5.0";
    // One blank after the number is enough to find serial 7: 10 - 2 = 8.
    QTest::newRow("number, blank and words") << QStringLiteral("7 Soap") << "2"
                                             << "8.0|5.0|5.0";
    QTest::newRow("no such item") << "99" + kSep + "Gone"
                                  << "2"
                                  << "10.0|5.0|5.0";
    QTest::newRow("quantity a word") << "7" + kSep + "Soap"
                                     << "some"
                                     << "10.0|5.0|5.0";
}

void BillSaveTest::stockDeductionCases()
{
    QFETCH(QString, item);
    QFETCH(QString, quantity);
    QFETCH(QString, stocks);
    BillFixture f;
    // Two longer serials are added before start, so the five- and six-digit rows have stock to
    // lower and a wrong match would show in the other one.
    f.program.file.exec("INSERT INTO Stocks VALUES (12345, 'Dal', 5, 1, 1, '')");
    f.program.file.exec("INSERT INTO Stocks VALUES (123456, 'Tea', 5, 1, 1, '')");
    QVERIFY(f.start());
    f.fill(2, item, quantity, "1");
    f.save();
    QCOMPARE(f.stock(7) + "|" + f.stock(12345) + "|" + f.stock(123456), stocks);
    // Every row saves exactly one bill, whether or not any stock moved.
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), QStringLiteral("1"));
}

void BillSaveTest::failureInTheMiddleLeavesEverything()
{
    BillFixture f;
    QVERIFY(f.start());
    f.composeExample();
    // The second line's deduction cannot be written.
    f.program.file.exec("CREATE TRIGGER fail_soap BEFORE UPDATE ON Stocks WHEN old.serialno = 7 "
                        "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    f.save();
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.program.messages.boxes[0].title, QStringLiteral("Error"));
    QVERIFY(f.program.messages.boxes[0].text.contains(QStringLiteral("not saved")));
    // Nothing is kept: no bill row, the counter still 100001, and Rice still at 50 even though its
    // own update came before the failing one, so the whole save is undone together.
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), QStringLiteral("0"));
    QCOMPARE(f.program.file.query("SELECT A FROM qq"), QStringLiteral("100001"));
    QCOMPARE(f.stock(1) + f.stock(7), QStringLiteral("50.010.0"));
    QVERIFY(!f.panelIsEmpty());
    QCOMPARE(f.panel()->line(3)->ITEMQTYX(), QStringLiteral("1"));
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100001"));

    // Once the trouble is gone the same bill saves.
    f.program.file.exec("DROP TRIGGER fail_soap");
    f.save();
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), QStringLiteral("1"));
    // The same press now lowers Rice by 5 and Soap by 1 and clears the panel.
    QCOMPARE(f.stock(1) + f.stock(7), QStringLiteral("45.09.0"));
    QVERIFY(f.panelIsEmpty());
}

void BillSaveTest::numberTakenByAnotherTill()
{
    BillFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100001"));
    // Moving the counter behind the panel's back stands for four bills saved elsewhere; the panel
    // still shows 100001.
    f.program.file.exec("UPDATE qq SET A = 100005");  // another till saved four bills meanwhile
    f.fill(1, "1" + kSep + "Rice", "1", "40");
    f.save();
    // The bill is stored under the counter's value at save time, not the stale shown one, and one
    // message tells the cashier the number it got.
    QCOMPARE(f.program.file.query("SELECT billno FROM bills"), QStringLiteral("100005"));
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QVERIFY(f.program.messages.boxes[0].text.contains(QStringLiteral("100005")));
    // The panel follows the counter on: 100005 + 1.
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100006"));
}

void BillSaveTest::twoProgramsSavingAtOnce()
{
    test::TempDataFile file;
    // 1000 Soap is enough for both programs, so no save can run short.
    file.exec("INSERT INTO Stocks VALUES (7, 'Soap', 1000, 1, 1, '')");
    const int each = 30;
    QProcess first, second;
    // Both helper programs get the same data folder, password, number of bills to save and serial,
    // and are started together so their saves overlap.
    const QStringList args{file.folder(), test::kTestPassword, QString::number(each), QStringLiteral("7")};
    first.start(QStringLiteral(KV_SAVEBILLS), args);
    second.start(QStringLiteral(KV_SAVEBILLS), args);
    QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    QSet<QString> numbers;
    // Each program writes one saved number per line; the set drops repeats, so a number given to
    // both would leave fewer than 60.
    for (QProcess* p : {&first, &second})
        for (const QByteArray& line : p->readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                numbers.insert(QString::fromLatin1(line));
    QCOMPARE(numbers.size(), 2 * each);
    // 60 distinct numbers from 100001 to 100060 mean no gap and no repeat; stock 1000 - 60 = 940
    // and the counter at 100061 show each of the 60 saves lowered its stock and moved the counter
    // once.
    QCOMPARE(file.query("SELECT count(DISTINCT billno) || '/' || min(billno) || '/' || max(billno) FROM bills"),
             QStringLiteral("60/100001/100060"));
    QCOMPARE(file.query("SELECT stockqty FROM Stocks"), QStringLiteral("940.0"));
    QCOMPARE(file.query("SELECT A FROM qq"), QStringLiteral("100061"));
}

void BillSaveTest::twoTillsOnOneServer()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    BillFixture first, second;
    // Both fixtures point at the same server data, so the two programs share one counter and one
    // stock table.
    first.program.server = second.program.server = data->settings().server;
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 50.0, 40.0, 35.0, QString()}});
    QVERIFY(first.start());
    QVERIFY(second.start());
    QCOMPARE(first.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100001"));
    QCOMPARE(second.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100001"));
    int saved = 0;
    for (int round = 0; round < 3; ++round)
        for (BillFixture* till : {&first, &second}) {
            // The cashier turns to this till.
            till->program.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(till->program.window.get()));
            till->fill(1, "1" + kSep + "Rice", "2", "40");
            till->save();
            QVERIFY(till->panelIsEmpty());
            // The other till follows by itself: it shows the next free number before its next save (a minute is
            // only the limit of a hang; bench_changes measures how soon).
            BillFixture* other = till == &first ? &second : &first;
            // saved counts saves so far, so the other till must show 100001 + saved: 100002 after
            // the first save, 100007 after the sixth.
            const QString next = QString::number(100001 + ++saved);
            // The other till is never clicked; it must pick up the new number by itself, so the
            // check polls for up to a minute.
            QTRY_COMPARE_WITH_TIMEOUT(other->panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), next,
                                      60000);
        }
    QCOMPARE(data->query("SELECT string_agg(billno::text, ',' ORDER BY rowid) FROM bills"),
             QStringLiteral("100001,100002,100003,100004,100005,100006"));
    // 50 - 6 x 2 = 38: every save lowered Rice once.
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"38.0"});
    QCOMPARE(second.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100007"));
    // Neither till offered a number the other had taken.
    QVERIFY(first.program.messages.boxes.isEmpty());
    QVERIFY(second.program.messages.boxes.isEmpty());
}

// Counts the paint events a widget gets while a flag is set.
class PaintCounter : public QObject {
public:
    // The flag is held by reference and read at each paint, so the caller switches counting on and
    // off, and the flag must live as long as this filter.
    PaintCounter(QWidget* widget, const bool& counting) : m_counting(counting) { widget->installEventFilter(this); }
    int painted = 0;

protected:
    // Only counts; returning false lets every event, paint included, go on to the widget.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_counting)
            ++painted;
        return false;
    }

private:
    const bool& m_counting;
};

void BillSaveTest::windowLivesWhileTheServerIsStopped()
{
    KV_REQUIRE_SERVER();
    // A ShortAnswerLimit is held for the whole test.
    const test::ShortAnswerLimit limit;
    const auto data = test::makeServerData();
    BillFixture till;
    const QString name = QStringLiteral("till_window");
    // The application name tags the till's server sessions, so sessionsNamed can find and stop
    // exactly those.
    till.program.server = data->settings().server + QStringLiteral(" application_name=") + name;
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 50.0, 40.0, 35.0, QString()}});
    QVERIFY(till.start());
    till.fill(1, "1" + kSep + "Rice", "2", "40");

    // The till's server sessions stop (the host paused) between two saves. Should the window never come
    // back, they run again after a minute, so that the test ends.
    test::StoppedSessions sessions(test::sessionsNamed(*data, name));
    // Sessions are stopped before the save, so the save meets a server that does not answer.
    QVERIFY(sessions.stop());
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    // The watchdog waits for done for up to a minute; if it times out it resumes the sessions so
    // the blocked save can return and the test end. done is set under the mutex before notify_all,
    // so a wake-up cannot be missed.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!over.wait_for(lock, std::chrono::minutes(1), [&] { return done; }))
            sessions.resume();
    });

    // What happens in the window while the save waits: work posted to it runs, it repaints, shows the busy
    // cursor, and a click that reaches it starts nothing.
    bool saving = false, ranWhileSaving = false, busyCursor = false;
    qsizetype boxesBeforeTheEnd = -1;
    PaintCounter paints(till.panel(), saving);
    // Queued, this runs only when the window's event loop turns, which can happen only during the
    // blocking save below; it records whether saving was set then, whether the wait cursor is up,
    // and presses save again, which must start nothing.
    QMetaObject::invokeMethod(
        till.program.window.get(),
        [&] {
            ranWhileSaving = saving;
            busyCursor =
                QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            till.save();
            till.panel()->update();
            // Counted inside the queued work: no message may have appeared by then, neither from
            // the nested press nor from the first save.
            boxesBeforeTheEnd = till.program.messages.boxes.size();
        },
        Qt::QueuedConnection);
    // saving is true only for the duration of this save, so the paint counter and the queued work
    // count only what happens during it.
    saving = true;
    till.save();
    saving = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    over.notify_all();
    // Joined before the checks, so the watchdog never outlives the locals it refers to.
    watchdog.join();
    QVERIFY2(ranWhileSaving, "the window did nothing while the save waited");
    QVERIFY(busyCursor);
    QVERIFY(paints.painted > 0);
    QCOMPARE(boxesBeforeTheEnd, qsizetype(0));
    // The wait cursor is removed once the save returns.
    QVERIFY(!QGuiApplication::overrideCursor());

    // One message, in the program's words; the bill stays on the screen, and nothing was stored.
    QCOMPARE(till.program.messages.boxes.size(), 1);
    const QString text = till.program.messages.boxes[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("The bill was not saved: the server")) &&
                 text.contains(QStringLiteral("stopped answering")),
             qPrintable(text));
    QVERIFY(!till.panelIsEmpty());
    QCOMPARE(data->query("SELECT count(*) FROM bills"), QStringLiteral("0"));

    // The server runs again: the same press saves the bill, once.
    sessions.resume();
    till.save();
    // Still one box: a good save adds no message.
    QCOMPARE(till.program.messages.boxes.size(), 1);
    QVERIFY(till.panelIsEmpty());
    QCOMPARE(data->query("SELECT string_agg(billno::text, ',') FROM bills"), QStringLiteral("100001"));
    // Only this save lowered Rice: 50 - 2 = 48.
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"48.0"});
}

void BillSaveTest::shopNameOnThePrintedPage()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    BillFixture f;
    QVERIFY(f.start());
    // Written after start, so the name is read at print time, not at start-up.
    f.setShop("name", QStringLiteral("Ganesh Stores, Madurai"));
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    PdfPrinting printing(pdf);
    f.composeExample();
    f.print();
    const QString text = pdfText(pdf);
    // The shop's name set in the file ends the page's thanks line, in place of the default name.
    QVERIFY2(text.contains(QStringLiteral("Thank's and Come Again to Ganesh Stores, Madurai")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Sample Company")));
}

void BillSaveTest::shopDetailsInTheHeader_data()
{
    // Each settings entry becomes one line under [shop] in a settings file written by hand.
    QTest::addColumn<QStringList>("settings");   // "key=value" of [shop] in the settings file
    // Each entry is set as an environment variable for the print.
    QTest::addColumn<QStringList>("variables");  // "NAME=value"
    QTest::addColumn<QStringList>("present");    // texts of the header
    QTest::addColumn<QStringList>("absent");
    const QStringList sample{"Main Road, Town", "000 000 0000"};
    // With nothing set only the default name shows; the sample address and phone and a Phone label
    // must not.
    QTest::newRow("nothing set") << QStringList{} << QStringList{} << QStringList{"Sample Company"}
                                 << (sample + QStringList{"Phone"});
    // The comma stays inside the name, with its blank, so the value is not cut at the comma.
    QTest::newRow("a name with a comma") << QStringList{"name=Murugan Stores, Madurai"} << QStringList{}
                                         << QStringList{"Murugan Stores, Madurai"}
                                         << (sample + QStringList{"Sample Company", "Stores,Madurai"});
    QTest::newRow("name, address and phone")
        << QStringList{"name=Lakshmi Traders", "address=12, Car Street, Madurai 625001", "phone=0452 234 5678"}
        << QStringList{} << QStringList{"Lakshmi Traders", "12, Car Street, Madurai 625001", "Phone 0452 234 5678"}
        << (sample + QStringList{"Sample Company"});
    // A phone value that already has its own word is shown without a Phone label in front.
    QTest::newRow("a phone written with its own word")
        << QStringList{"name=Lakshmi Traders", "phone=Tel. 0452 234 5678, 98430 12345"} << QStringList{}
        << QStringList{"Tel. 0452 234 5678, 98430 12345"} << QStringList{"Phone"};
    // Quotes around a value are not shown on the page.
    QTest::newRow("a quoted name") << QStringList{"name=\"Ganesh Stores, Madurai\""} << QStringList{}
                                   << QStringList{"Ganesh Stores, Madurai"} << QStringList{"\""};
    // pdftotext gives back the Tamil letters that are one glyph each; the others are checked on the page's labels.
    QTest::newRow("Tamil") << QStringList{"name=சரவணா", "address=12, காமராஜ நகர, Madurai"} << QStringList{}
                           << QStringList{"சரவணா", "12, காமராஜ நகர, Madurai"} << QStringList{"Sample Company"};
    // Variables override the file's values for all three details.
    QTest::newRow("the variables win") << QStringList{"name=From The File", "address=File Street", "phone=111"}
                                       << QStringList{"KAVOLAR_SHOP_NAME=Variable Stores, Madurai",
                                                      "KAVOLAR_SHOP_ADDRESS=4, Variable Street",
                                                      "KAVOLAR_SHOP_PHONE=0452 222 333"}
                                       << QStringList{"Variable Stores, Madurai", "4, Variable Street",
                                                      "Phone 0452 222 333"}
                                       << QStringList{"From The File", "File Street", "111"};
}

// With no header picture of the shop's own, the header names the shop, its address and phone as set.
void BillSaveTest::shopDetailsInTheHeader()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, variables);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    BillFixture f;
    QVERIFY(f.start());
    // Written by hand, as a shop writes it.
    QFile conf(f.program.programFolder.filePath(QStringLiteral("kavolar.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // The settings are written all at once under one [shop] heading, as UTF-8.
    conf.write(QStringLiteral("[shop]\n%1\n").arg(settings.join(u'\n')).toUtf8());
    conf.close();
    test::ScopedEnvironment environment;
    for (const QString& variable : variables)
        environment.set(qPrintable(variable.section(u'=', 0, 0)), variable.section(u'=', 1));
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    PdfPrinting printing(pdf);
    f.composeExample();
    f.print();
    // Only the header is searched, so a name in the thanks line at the foot does not count as
    // present.
    const QString header = headerOf(pdfText(pdf));
    for (const QString& text : present)
        QVERIFY2(header.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + header));
    for (const QString& text : absent)
        QVERIFY2(!header.contains(text), qPrintable(text + QStringLiteral(" in:\n") + header));
}

// The shop's settings are read at each print: a change shows on the next bill without a restart.
void BillSaveTest::shopSettingsReadAtEachPrint()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    BillFixture f;
    QVERIFY(f.start());
    // The first print uses only a name; the address and phone are added before the second.
    f.setShop("name", QStringLiteral("First Name Stores"));
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    PdfPrinting printing(pdf);
    f.composeExample();
    f.print();
    QVERIFY(pdfText(pdf).contains(QStringLiteral("First Name Stores")));

    // Changed with the same program still running, between two prints.
    f.setShop("name", QStringLiteral("Second Name Stores"));
    f.setShop("address", QStringLiteral("7, New Street"));
    f.setShop("phone", QStringLiteral("0452 999 888"));
    f.composeExample();
    f.print();
    const QString text = pdfText(pdf);
    for (const char* expected :
         {"Second Name Stores", "7, New Street", "Phone 0452 999 888", "Thank's and Come Again to Second Name Stores"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
    // The old name is gone from the whole second page.
    QVERIFY(!text.contains(QStringLiteral("First Name Stores")));
}

// A picture beside the program (where the package and the build once put a sample one) is not the shop's
// header; only a Heder.jpg in the data folder is.
void BillSaveTest::sampleHeaderNeverUsed()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    BillFixture f;
    // A plain picture is saved beside the program before start, where a stale copy would be found.
    QImage picture(1050, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(f.program.programFolder.filePath(QStringLiteral("Heder.jpg")), "JPG"));
    QVERIFY(f.start());
    f.setShop("name", QStringLiteral("Murugan Stores"));
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    PdfPrinting printing(pdf);
    f.composeExample();
    f.print();
    // The picture beside the program is ignored: the header still names the shop in text.
    QVERIFY2(headerOf(pdfText(pdf)).contains(QStringLiteral("Murugan Stores")), qPrintable(pdfText(pdf)));

    // The shop's own picture in the data folder is its header: the name is then in the footer only.
    QVERIFY(picture.save(QDir(f.program.file.folder()).filePath(QStringLiteral("Heder.jpg")), "JPG"));
    f.composeExample();
    f.print();
    const QString text = pdfText(pdf);
    QVERIFY2(!headerOf(text).contains(QStringLiteral("Murugan Stores")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Thank's and Come Again to Murugan Stores")));
}

void BillSaveTest::printedPage()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    BillFixture f;
    QVERIFY(f.start());
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    PdfPrinting printing(pdf);
    f.composeExample();
    f.fill(12, "1234" + kSep + "Tea Powder", "1", "125");
    f.print();
    // The printer is asked for exactly once.
    QCOMPARE(printing.asked, 1);
    QVERIFY(f.program.messages.boxes.isEmpty());
    const QString text = pdfText(pdf);
    QVERIFY2(!text.isEmpty(), "no text in the printed page");
    for (const char* expected :
         {"Bill No. 100001", "Date : 05/Jan/2007", "Kannan", "Main Road", "S. No", "Description", "Qty", "Price",
          "T.Price", "Total", "Thank's and Come Again to Sample Company", "080.00", "038.00", "120.00", "363.00"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // The serial number in its column, the whole name as the description.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\b1\\s+Rice\\s+2\\s+040.00\\s+080.00"))));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\b7\\s+Soap\\s+1\\s+038.00"))));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("1234\\s+Tea Powder"))));

    // The page is 8370 x 11040 twips: 418.5 x 552 points (Qt writes whole points).
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY(info.waitForFinished());
    const QString pageInfo = QString::fromUtf8(info.readAllStandardOutput());
    // 418.5 points may be written as 418 or 419, with or without .5, so the pattern accepts those.
    QVERIFY2(pageInfo.contains(QRegularExpression(QStringLiteral("41[89](\\.5)? x 552 pts"))), qPrintable(pageInfo));
    // Printed, then saved.
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), QStringLiteral("1"));
    QVERIFY(f.panelIsEmpty());
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100002"));
}

void BillSaveTest::printSavesTheSameRecordAsTheButton()
{
    BillFixture f;
    QVERIFY(f.start());
    PdfPrinting printing(f.program.programFolder.filePath(QStringLiteral("bill.pdf")));
    f.composeExample();
    // The same example is printed and then saved with the button, so the two stored rows can be
    // compared field by field.
    f.print();
    f.composeExample();
    f.save();
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), QStringLiteral("2"));
    QCOMPARE(f.billRow(100001), f.billRow(100002));
    // Both bills lowered Rice: 50 - 5 - 5 = 40.
    QCOMPARE(f.stock(1), QStringLiteral("40.0"));
    QCOMPARE(f.program.file.query("SELECT A FROM qq"), QStringLiteral("100003"));
}

void BillSaveTest::cancelledPrintDoesNothing()
{
    BillFixture f;
    QVERIFY(f.start());
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    PdfPrinting printing(pdf);
    // The dialog is answered with cancel.
    printing.cancel = true;
    f.composeExample();
    f.print();
    // The dialog was shown, but with the printer cancelled nothing is stored, no page or message
    // appears and the bill waits on the panel under its number.
    QCOMPARE(printing.asked, 1);
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(f.program.messages.boxes.isEmpty());
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), QStringLiteral("0"));
    QVERIFY(!f.panelIsEmpty());
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100001"));
}

void BillSaveTest::printerFailure()
{
    BillFixture f;
    QVERIFY(f.start());
    // The printer is chosen first, then the bill is saved, then the page goes to the printer: a printer that
    // fails leaves a saved bill, and the message says so and where to print it again.
    const QString nowhere = f.program.programFolder.filePath(QStringLiteral("no/such/folder/bill.pdf"));
    PdfPrinting printing(nowhere);
    f.composeExample();
    f.print();
    QCOMPARE(f.program.messages.boxes.size(), 1);
    const QString failed = f.program.messages.boxes[0].text;
    // The message gives the stored number, the path and the system's reason, and points to the
    // bill viewer.
    QVERIFY2(failed.startsWith(QStringLiteral("Bill 100001 was saved but could not be printed: ")), qPrintable(failed));
    QVERIFY2(failed.contains(nowhere) && failed.contains(QStringLiteral("No such file or directory")),
             qPrintable(failed));
    QVERIFY2(failed.endsWith(QStringLiteral(". Print it again from the bill viewer.")), qPrintable(failed));
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills WHERE billno = 100001"), QStringLiteral("1"));
    // The save went through: Rice is lowered by 5.
    QCOMPARE(f.stock(1), QStringLiteral("45.0"));
    // On to the next bill, as after a good print.
    QVERIFY(f.panelIsEmpty());
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100002"));

    // A save that fails: nothing is printed, the save's own message shows, the bill stays on the panel under
    // its number, nothing is stored and the counter is unchanged.
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    PdfPrinting good(pdf);
    f.composeExample();
    // The trigger makes any update of qq abort, so the save fails after the printer has been
    // chosen.
    f.program.file.exec("CREATE TRIGGER fail BEFORE UPDATE ON qq BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    f.print();
    // The dialog is still shown, as the printer is chosen before saving; no page is written.
    QCOMPARE(good.asked, 1);
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(f.program.messages.boxes.size(), 2);
    QVERIFY2(f.program.messages.boxes[1].text.startsWith(QStringLiteral("The bill was not saved: ")),
             qPrintable(f.program.messages.boxes[1].text));
    QVERIFY(f.program.messages.boxes[1].text.contains(QStringLiteral("disk trouble")));
    QCOMPARE(f.program.messages.boxes[1].title, QStringLiteral("Error"));
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), QStringLiteral("1"));
    // The counter stays at 100002 and Rice at 45: nothing of the failed save is kept.
    QCOMPARE(f.program.file.query("SELECT A FROM qq"), QStringLiteral("100002"));
    QCOMPARE(f.stock(1), QStringLiteral("45.0"));
    QVERIFY(!f.panelIsEmpty());
    QCOMPARE(f.panel()->findChild<QLabel*>(QStringLiteral("billno"))->text(), QStringLiteral("100002"));

    // The save button then stores it.
    f.program.file.exec("DROP TRIGGER fail");
    f.save();
    // The save adds no message of its own; the two boxes are those before.
    QCOMPARE(f.program.messages.boxes.size(), 2);
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), QStringLiteral("2"));
}

void BillSaveTest::headerPicture()
{
    QTemporaryDir folder;
    // Collects the texts of the shop's three labels that are not hidden, in name, address, phone
    // order.
    const auto shopLines = [](const FormPrinter& page) {
        QStringList shown;
        for (const char* name : {"lblShopName", "lblShopAddress", "lblShopPhone"})
            if (const QLabel* label = page.findChild<QLabel*>(QString::fromLatin1(name)); label && !label->isHidden())
                shown << label->text();
        return shown;
    };
    {
        FormPrinter page(pageBeside(folder.path()));  // no Heder.jpg: the built-in header
        // No picture: the picture label stays empty and only the default name shows.
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().isNull());
        QCOMPARE(shopLines(page), QStringList{"Sample Company"});
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("lblAgree"))->text(),
                 QStringLiteral("Thank's and Come Again to Sample Company"));
    }
    {
        // A page set up with no picture path and the shop's three details.
        FormPrinter page({QString(), QStringLiteral("Lakshmi Traders"), QStringLiteral("12, Car Street"),
                          QStringLiteral("0452 234 5678")});
        QCOMPARE(shopLines(page), (QStringList{"Lakshmi Traders", "12, Car Street", "Phone 0452 234 5678"}));
        // Within the header's box, one under the other.
        const QRect box = page.findChild<QLabel*>(QStringLiteral("Image1"))->geometry();
        // Each label must start at or below the previous one's bottom and lie wholly inside the
        // picture box.
        int bottom = box.top();
        for (const char* name : {"lblShopName", "lblShopAddress", "lblShopPhone"}) {
            const QRect line = page.findChild<QLabel*>(QString::fromLatin1(name))->geometry();
            QVERIFY(box.contains(line));
            QVERIFY(line.top() >= bottom);
            bottom = line.bottom();
        }
    }
    {
        // A Heder.jpg that is not a picture is treated as none; it is removed afterwards so the
        // next block starts clean.
        QFile broken(folder.filePath(QStringLiteral("Heder.jpg")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        FormPrinter page(pageBeside(folder.path()));
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().isNull());
        QCOMPARE(shopLines(page), QStringList{"Sample Company"});
        QVERIFY(QFile::remove(broken.fileName()));
    }
    {
        QImage picture(200, 40, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(folder.filePath(QStringLiteral("Heder.jpg")), "JPG"));
        FormPrinter page(pageBeside(folder.path()));
        // The pixmap keeps its own 200 x 40, while the label holding it fills the header box at 8,
        // 8 sized 525 x 100.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().size(), QSize(200, 40));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("Image1"))->geometry(),
                 QRect(8, 8, 525, 100));  // stretched over the box
        // With a picture every shop label is hidden.
        QCOMPARE(shopLines(page), QStringList());
    }
}

void BillSaveTest::printedItemColumns_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("description");
    // Serials of one to six digits are split from the name at the blanks.
    QTest::newRow("one digit") << "7" + kSep + "Rice"
                               << "7"
                               << "Rice";
    QTest::newRow("four digits") << "1234" + kSep + "Tea"
                                 << "1234"
                                 << "Tea";
    QTest::newRow("five digits") << "12345" + kSep + "Dal"
                                 << "12345"
                                 << "Dal";
    QTest::newRow("six digits") << "123456" + kSep + "Oil"
                                << "123456"
                                << "Oil";
    // Text without the blank run gives, for example, "Rice " and "ty kilos"; text shorter than
    // five characters is all serial, and an empty line gives empty columns.
    QTest::newRow("no separator") << "Rice bag of twenty kilos"
                                  << "Rice "
                                  << "ty kilos";
    QTest::newRow("shorter than five") << "Tea"
                                       << "Tea"
                                       << "";
    QTest::newRow("empty line") << ""
                                << ""
                                << "";
}

void BillSaveTest::printedItemColumns()
{
    QFETCH(QString, item);
    QFETCH(QString, serial);
    QFETCH(QString, description);
    BillFixture f;
    QVERIFY(f.start());
    f.fill(4, item, "1", "1");
    QTemporaryDir folder;
    // The page is filled straight from the panel's bill and number, with no dialog, so its labels
    // can be read.
    FormPrinter page(pageBeside(folder.path()));
    page.Pr(f.panel()->bill(), f.panel()->billNumber());
    QCOMPARE(rowLabel(page, "SN", 3)->text(), serial);
    QCOMPARE(rowLabel(page, "DSC", 3)->text(), description);
    QCOMPARE(rowLabel(page, "QTY", 3)->text(), QStringLiteral("1"));
    QCOMPARE(rowLabel(page, "TPRICE", 3)->text(), QStringLiteral("001.00"));
    QCOMPARE(rowLabel(page, "SN", 2)->text() + rowLabel(page, "DSC", 2)->text() + rowLabel(page, "QTY", 2)->text(),
             QString());  // an empty row stays empty
    // 5760 / 15 is 384: the row with index 4 must sit at that height.
    QCOMPARE(rowLabel(page, "DSC", 4)->y(), 5760 / 15);
}

void BillSaveTest::printedNumberIsTheStoredOne_data()
{
    QTest::addColumn<bool>("server");
    // Each case runs with file data and with server data, the other save coming before the print
    // press or during printer choice.
    QTest::addColumn<bool>("whileChoosing");  // the other till saves while the printer dialog is open
    QTest::newRow("file, before the print button") << false << false;
    QTest::newRow("file, while the printer is chosen") << false << true;
    QTest::newRow("server, before the print button") << true << false;
    QTest::newRow("server, while the printer is chosen") << true << true;
}

// Another till saves a bill after this panel has shown its number: the printed page carries the number the
// bill is stored under, never the stale one on the panel.
void BillSaveTest::printedNumberIsTheStoredOne()
{
    QFETCH(bool, server);
    QFETCH(bool, whileChoosing);
    if (server)
        KV_REQUIRE_SERVER();
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    // Made only for the server rows; the file rows leave it null.
    const std::unique_ptr<test::TestData> serverData = server ? test::makeServerData() : nullptr;
    BillFixture f;
    if (server) {
        f.program.server = serverData->settings().server;
        serverData->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 50.0, 40.0, 35.0, QString()},
                                              {qint64(7), QStringLiteral("Soap"), 10.0, 38.0, 32.0, QString()}});
    }
    QVERIFY(f.start());
    QCOMPARE(f.panel()->billNumber(), QStringLiteral("100001"));
    // A second data store on the same data stands in for another till.
    const auto otherTill = openDataStore(server ? serverData->settings() : f.program.file.settings());
    BillContent othersBill;
    othersBill.buyer = QStringLiteral("Other till");
    // The other till's save must take 100001, the number this panel shows.
    const auto otherTillSaves = [&] { QCOMPARE(otherTill->saveBill(othersBill, {}), qint64(100001)); };

    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    PdfPrinting printing(pdf);
    f.composeExample();
    if (whileChoosing)
        printing.whileChoosing = otherTillSaves;
    else
        otherTillSaves();
    f.print();

    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Bill No. 100002")), qPrintable(text));
    // 100001 must appear nowhere on the page, not even as a leftover.
    QVERIFY2(!text.contains(QStringLiteral("100001")), qPrintable(text));
    const auto stored = otherTill->findBill(100002);
    QVERIFY(stored);
    QCOMPARE(stored->content.buyer, QStringLiteral("Kannan\nMain Road"));
    // The other till's bill keeps 100001 with its own buyer; nothing was overwritten.
    QCOMPARE(otherTill->findBill(100001)->content.buyer, QStringLiteral("Other till"));
    for (const auto& box : f.program.messages.boxes)
        QVERIFY2(!box.text.contains(QStringLiteral("could not be printed")), qPrintable(box.text));
    // Printed and saved: the next bill.
    QVERIFY(f.panelIsEmpty());
    // Printed under 100002, so the panel moves on to 100003.
    QCOMPARE(f.panel()->billNumber(), QStringLiteral("100003"));
}

// The bill viewer prints the bill it shows again: the same page as the first print, from Ctrl+P or its
// button, and nothing is saved.
void BillSaveTest::viewerPrintsTheShownBillAgain()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    BillFixture f;
    QVERIFY(f.start());
    const QString first = f.program.programFolder.filePath(QStringLiteral("first.pdf"));
    {
        // The first print's page is kept in first.pdf and stays as the reference.
        PdfPrinting printing(first);
        f.composeExample();
        f.print();
    }
    const QString printed = pdfText(first);
    QVERIFY2(printed.contains(QStringLiteral("Bill No. 100001")), qPrintable(printed));
    f.fill(1, "7" + kSep + "Soap", "1", "38");
    // Saved as 100002, so showing 100001 in the viewer needs the number typed.
    f.save();  // a second bill, so that the viewer does not simply show the last one

    QTest::mouseClick(f.program.find<QPushButton>("cmdbillview"), Qt::LeftButton);
    auto* viewer = f.program.find<QWidget>("frmBillView");
    auto* number = viewer->findChild<QLineEdit*>(QStringLiteral("txtbillno"));
    auto* button = viewer->findChild<QPushButton*>(QStringLiteral("cmdbillREPRINT"));
    QVERIFY(button);
    const QString again = f.program.programFolder.filePath(QStringLiteral("again.pdf"));
    PdfPrinting printing(again);

    // No bill shown yet: nothing to print.
    number->setFocus();
    // Ctrl+P with no bill shown leaves the reprint button disabled and asks for no printer.
    QTest::keyClick(number, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(!button->isEnabled());
    QCOMPARE(printing.asked, 0);

    number->setText(QStringLiteral("100001"));
    // Return shows bill 100001 and enables reprinting.
    QTest::keyClick(number, Qt::Key_Return);
    QVERIFY(button->isEnabled());
    QTest::keyClick(number, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(printing.asked, 1);
    // The reprint is the same text as the first print.
    QCOMPARE(pdfText(again), printed);
    // Removed so the next print must write it anew.
    QVERIFY(QFile::remove(again));

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(printing.asked, 2);
    QCOMPARE(pdfText(again), printed);

    // Cancelled: no page.
    QVERIFY(QFile::remove(again));
    printing.cancel = true;
    QTest::mouseClick(button, Qt::LeftButton);
    // Third dialog; cancelled, no page is written.
    QCOMPARE(printing.asked, 3);
    QVERIFY(!QFile::exists(again));

    QVERIFY(f.program.messages.boxes.isEmpty());
    QCOMPARE(f.program.file.query("SELECT count(*) FROM bills"), QStringLiteral("2"));
    // Reprints store nothing: still two bills, counter at 100003.
    QCOMPARE(f.program.file.query("SELECT A FROM qq"), QStringLiteral("100003"));
}

QTEST_MAIN(BillSaveTest)
#include "test_billsave.moc"
