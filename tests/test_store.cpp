// The data store: opening, errors, counters, items and bills. The behaviour tests run on both engines
// (the encrypted file and the server) with the same expectations; the file's own opening failures and the
// settings follow.

#include "datacare/copy.h"
#include "datacare/serverinit.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/lockwait.h"
#include "store/server/pq.h"
#include "store/storerules.h"
#include "storedata.h"
#include "testsupport.h"

#include <QFile>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kv;
using kv::test::errorCodeOf;
using kv::test::errorMessageOf;
using kv::test::TempDataFile;
using kv::test::TestData;

Q_DECLARE_METATYPE(std::vector<kv::ImportedStockItem>)

namespace {

// Set on the thread that plays another till holding a lock: its own waits are not the ones a test waits for.
thread_local bool t_otherTill = false;

BillContent billWith(std::initializer_list<BillLine> lines, const QString& total = QString())
{
    BillContent bill;
    bill.date = QStringLiteral("05/Jan/2007");
    bill.buyer = QStringLiteral("Kannan\nMain Road");
    int i = 0;
    for (const BillLine& line : lines)
        bill.lines[i++] = line;
    bill.grandTotal = total;
    return bill;
}

// A Stocks record: serialno, ITEMNAME, stockqty, sellingprice, coastprice, entereddate.
QVariantList item(qint64 serial, const char* name, double quantity, double selling, double cost, const char* date = "")
{
    return {serial, QString::fromUtf8(name), quantity, selling, cost, QString::fromUtf8(date)};
}

int fieldIndex(const schema::Table& table, const char* name)
{
    for (int i = 0; i < table.fields.size(); ++i)
        if (table.fields[i].name == name)
            return i;
    return -1;
}

// How SQLite would run a query on the file: the query plan's details, joined.
QString planOf(const TempDataFile& file, const QString& query)
{
    sql::Connection db(file.path(), test::kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
    sql::Statement st(db, ("EXPLAIN QUERY PLAN " + query).toUtf8());
    QStringList details;
    while (st.step())
        details << st.text(3);
    return details.join(u';');
}

// Makes a file or folder impossible to write for this process for the life of the object: immutable
// when running as root (root ignores permissions), read-only otherwise.
class WriteProtection {
public:
    explicit WriteProtection(const QString& path) : m_path(path)
    {
        if (geteuid() == 0)
            m_done = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        else
            m_done = QFile::setPermissions(path, QFileInfo(path).isDir() ? QFile::ReadOwner | QFile::ExeOwner
                                                                         : QFile::Permissions(QFile::ReadOwner));
    }
    ~WriteProtection()
    {
        if (geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool done() const { return m_done; }

private:
    QString m_path;
    bool m_done = false;
};

// The lines between two markers of the README, without their indentation.
QString readmeBlock(const QString& marker)
{
    QFile readme(QStringLiteral(KV_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(readme.readAll());
    const int begin = text.indexOf(QStringLiteral("<!-- %1 -->").arg(marker));
    const int end = text.indexOf(QStringLiteral("<!-- /%1 -->").arg(marker));
    if (begin < 0 || end < begin)
        return QString();
    QStringList lines = text.mid(begin, end - begin).split(u'\n').mid(1);
    for (QString& line : lines)
        line = line.trimmed();
    return lines.join(u'\n');
}

// Runs a shell script on a terminal of its own: gives the first answer once the terminal shows the prompt,
// then the others, and returns what the terminal showed until the script ended.
QByteArray runOnTerminal(const QString& script, const QString& folder, const QByteArray& prompt,
                         const QList<QByteArray>& answers)
{
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(folder.toLocal8Bit().constData()) == 0)
            execl("/bin/sh", "sh", "-c", script.toLocal8Bit().constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    QByteArray shown;
    // Reads until the terminal has shown the text, or until the script ends (an empty text); a minute
    // without a sign from the script is taken for a hang.
    const auto readUntil = [&](const QByteArray& text) {
        pollfd p{terminal, POLLIN, 0};
        char buffer[4096];
        while (text.isEmpty() || !shown.contains(text)) {
            if (poll(&p, 1, 60000) <= 0)
                return false;
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                return false;  // the script ended: its side of the terminal is closed
            shown.append(buffer, int(n));
        }
        return true;
    };
    if (readUntil(prompt))
        for (const QByteArray& answer : answers)
            if (write(terminal, answer.constData(), size_t(answer.size())) < 0)
                break;
    readUntil(QByteArray());
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    return shown;
}

}  // namespace

// ---- both engines --------------------------------------------------------------------------------

class StoreTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();

    void newDataHoldsTheStartingCounters();
    void newDataOpensWithTheStandardShell();
    void missingTableOrField_data();
    void missingTableOrField();
    void fieldNamesIgnoreCase();
    void counterOnEmptyTable();
    void eachOperationSeesTheDataAsItIsNow();

    void stockItemAddedUnderCounterB();
    void stockItemNumberRule_data();
    void stockItemNumberRule();
    void stockListShowsPlainTexts();
    void stockChangeWritesTheFirstMatchOnly();
    void stockChangeRefusedLeavesEverything();
    void stockChangeOnEmptyTableFails();
    void stockChangeOnlyOverWhatWasShown_data();
    void stockChangeOnlyOverWhatWasShown();

    void billSavedUnderCounterA();
    void billSaveDeductsStock();
    void billSaveIsAllOrNothing();
    void findBillByNumber();
    void billTotalsByTheirDate();
    void makingNewDataRefusesExistingData();
    void counterTableMustHoldOneWholeNumberRecord_data();
    void counterTableMustHoldOneWholeNumberRecord();
    void billSaveRefusesNumbersThatAreNotFinite_data();
    void billSaveRefusesNumbersThatAreNotFinite();
    void stockChangeOfAGoneItemIgnoresTheBoxes();
    void stockItemByItsNumber();
    void waitForALockIsReported_data();
    void waitForALockIsReported();

    void bulkReadsHandOverEveryRowInOrder();
    void bulkReadSeesOnlyBillsSavedBeforeIt();
    void bulkReadStops();
    void bulkReadOfTextsGivesTheBillsAsStored();
    void readingByDateFindsEveryWantedBill_data();
    void readingByDateFindsEveryWantedBill();
    void lookUpOfBillDatesIsMadeWhereMissingOrBehind();
    void lookUpIsMadeAgainWhileAnotherTillReadsTheBills();
    void lookUpMadeInStepsKeepsBillsSavedMeanwhile_data();
    void lookUpMadeInStepsKeepsBillsSavedMeanwhile();
    void importAddsAndChangesInOneTransaction();
    void importRefusals_data();
    void importRefusals();

private:
    static std::unique_ptr<TestData> fresh(const NewDataOptions& options = {});
};

void StoreTest::initTestCase_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

void StoreTest::init()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QFETCH_GLOBAL(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
}

std::unique_ptr<TestData> StoreTest::fresh(const NewDataOptions& options)
{
    QFETCH_GLOBAL(bool, server);
    return server ? test::makeServerData(options) : test::makeFileData(options);
}

void StoreTest::newDataHoldsTheStartingCounters()
{
    const auto data = fresh();
    auto store = openDataStore(data->settings());
    store->verify();
    QCOMPARE(store->nextBillNumber(), 100001);
    QCOMPARE(store->nextStockSerial(), 1);
    QVERIFY(store->itemList().empty());
    QVERIFY(store->stockList().empty());
    QCOMPARE(store->billCount(), 0);
}

void StoreTest::newDataOpensWithTheStandardShell()
{
    const auto data = fresh();
    const QByteArray sql = "SELECT A || '/' || B FROM qq;\n";
    QProcess shell;
    if (data->onServer()) {
        shell.start(QStringLiteral("psql"), {QStringLiteral("-XAt"), data->settings().server});
    } else {
        shell.start(QStringLiteral("sqlcipher"), {data->settings().dataFilePath()});
    }
    if (!shell.waitForStarted())
        QSKIP("the engine's shell is not installed");
    if (!data->onServer())
        shell.write(QStringLiteral("PRAGMA key='%1';\n").arg(test::kTestPassword).toUtf8());
    shell.write(sql);
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished());
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).trimmed(), QStringLiteral("100001/1"));
}

void StoreTest::missingTableOrField_data()
{
    QTest::addColumn<QString>("fileDamage");
    QTest::addColumn<QString>("serverDamage");
    QTest::addColumn<int>("code");
    QTest::newRow("table missing") << "DROP TABLE bills"
                                   << "DROP TABLE bills" << int(StoreError::TableMissing);
    QTest::newRow("field missing") << "DROP TABLE Stocks; CREATE TABLE Stocks (serialno INTEGER, ITEMNAME TEXT, "
                                      "stockqty REAL, sellingprice REAL, entereddate TEXT)"
                                   << "ALTER TABLE stocks DROP COLUMN coastprice" << int(StoreError::FieldMissing);
}

void StoreTest::missingTableOrField()
{
    QFETCH(QString, fileDamage);
    QFETCH(QString, serverDamage);
    QFETCH(int, code);
    const auto data = fresh();
    data->exec(fileDamage, serverDamage);
    auto store = openDataStore(data->settings());
    QCOMPARE(errorCodeOf([&] { store->verify(); }), code);
    // Nothing was made or changed by the failed open.
    QCOMPARE(errorCodeOf([&] { store->verify(); }), code);
    if (!data->onServer())
        QVERIFY(QFile::exists(data->settings().dataFilePath()));
}

void StoreTest::fieldNamesIgnoreCase()
{
    const auto data = fresh();
    data->exec("DROP TABLE Stocks; CREATE TABLE STOCKS (SerialNo INTEGER, ItemName TEXT, StockQTY REAL, "
               "SellingPrice REAL, CoastPrice REAL, EnteredDate TEXT)",
               "DROP TABLE Stocks; CREATE TABLE STOCKS (RowId bigint PRIMARY KEY, SerialNo bigint, ItemName text, "
               "StockQTY double precision, SellingPrice double precision, CoastPrice double precision, "
               "EnteredDate text)");
    auto store = openDataStore(data->settings());
    store->verify();
    store->addStockItem({"Rice", "50", "40", "35", "05/Jan/2007"});
    QCOMPARE(store->changeStockItem(1, *store->stockItem(1), {"Rice", "45", "40"}), StockChange::Written);
    const auto rows = store->stockList();
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].quantity, QStringLiteral("45"));
}

void StoreTest::counterOnEmptyTable()
{
    const auto data = fresh();
    data->exec("DELETE FROM qq");
    auto store = openDataStore(data->settings());
    QCOMPARE(errorCodeOf([&] { store->nextStockSerial(); }), int(StoreError::NoCurrentRecord));
    QCOMPARE(errorCodeOf([&] { store->nextBillNumber(); }), int(StoreError::NoCurrentRecord));
    data->insert(schema::counters(), {{QVariant(), qint64(5)}});
    QCOMPARE(errorCodeOf([&] { store->nextBillNumber(); }), int(StoreError::NullValue));
    QCOMPARE(store->nextStockSerial(), 5);
}

void StoreTest::eachOperationSeesTheDataAsItIsNow()
{
    const auto data = fresh();
    auto store = openDataStore(data->settings());
    QCOMPARE(store->nextStockSerial(), 1);
    data->exec("UPDATE qq SET B = 42");  // another program changes the data
    QCOMPARE(store->nextStockSerial(), 42);

    // Another program replaces all of it: the whole file (a new salt, so a new key), or the server's tables.
    TempDataFile other(NewDataOptions{true, 0, 0});
    if (data->onServer()) {
        data->exec("DROP TABLE qq, stocks, bills");
        initServer(data->settings().server);
        // Written over the store's connection as another program (psql, pg_restore) would: the program's own
        // copy refuses a server that a till holds.
        copyData(DataLocation::of(other.settings()), data->location(), {}, true);
    } else {
        QVERIFY(QFile::remove(data->settings().dataFilePath()));
        QVERIFY(QFile::copy(other.path(), data->settings().dataFilePath()));
    }
    QCOMPARE(store->nextStockSerial(), 27);
    QCOMPARE(store->itemList().size(), size_t(26));
}

void StoreTest::stockItemAddedUnderCounterB()
{
    const auto data = fresh();
    data->exec("UPDATE qq SET B = 7");
    auto store = openDataStore(data->settings());
    const AddedStockItem added = store->addStockItem({"Rice", "50", "40", "35", "05/Jan/2007"});
    QCOMPARE(added.serial, 7);
    QCOMPARE(added.nextSerial, 8);
    QCOMPARE(store->nextStockSerial(), 8);
    QCOMPARE(data->records(schema::stocks()), QStringList{"7|Rice|50.0|40.0|35.0|05/Jan/2007"});
    // The quantity is stored as a number, not as the typed text.
    QCOMPARE(data->values(schema::stocks()).at(0).at(2).typeId(), int(QMetaType::Double));
    const AddedStockItem second = store->addStockItem({"Sugar", "10", "44", "40", "05/Jan/2007"});
    QCOMPARE(second.serial, 8);
    const auto list = store->itemList();
    QCOMPARE(list.size(), size_t(2));
    QCOMPARE(list[0].serial, QStringLiteral("7"));
    QCOMPARE(list[1].name, QStringLiteral("Sugar"));
}

void StoreTest::stockItemNumberRule_data()
{
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored");
    QTest::newRow("whole") << "50"
                           << "40" << true << "50.0";
    QTest::newRow("decimal") << "12.5"
                             << "40" << true << "12.5";
    QTest::newRow("blanks") << " 40 "
                            << "40" << true << "40.0";
    QTest::newRow("grouped") << "1,234.50"
                             << "40" << true << "1234.5";
    QTest::newRow("negative") << "-3"
                              << "40" << true << "-3.0";
    QTest::newRow("word") << "abc"
                          << "40" << false << "";
    QTest::newRow("empty quantity") << ""
                                    << "40" << false << "";
    QTest::newRow("empty price") << "5"
                                 << "" << false << "";
    QTest::newRow("rubbish after number") << "5 kg"
                                          << "40" << false << "";
}

void StoreTest::stockItemNumberRule()
{
    QFETCH(QString, quantity);
    QFETCH(QString, price);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    const auto data = fresh();
    auto store = openDataStore(data->settings());
    const int code = errorCodeOf([&] { store->addStockItem({"Rice", quantity, price, "35", "05/Jan/2007"}); });
    QCOMPARE(code, accepted ? 0 : int(StoreError::RefusedValue));
    QCOMPARE(store->nextStockSerial(), accepted ? 2 : 1);
    QCOMPARE(data->column(schema::stocks(), "stockqty").value(0), stored);
}

void StoreTest::stockListShowsPlainTexts()
{
    const auto data = fresh();
    auto store = openDataStore(data->settings());
    store->addStockItem({"Rice", "50", "12.5", "10", "05/Jan/2007"});
    store->addStockItem({"", "0", "1234", "10", "05/Jan/2007"});
    const auto rows = store->stockList();
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].serial, QStringLiteral("1"));
    QCOMPARE(rows[0].name, QStringLiteral("Rice"));
    QCOMPARE(rows[0].quantity, QStringLiteral("50"));
    QCOMPARE(rows[0].sellingPrice, QStringLiteral("12.5"));
    QCOMPARE(rows[1].name, QString());
    QCOMPARE(rows[1].sellingPrice, QStringLiteral("1234"));
}

void StoreTest::stockChangeWritesTheFirstMatchOnly()
{
    const auto data = fresh();
    data->insert(schema::stocks(),
                 {item(7, "Rice", 50, 40, 35, "05/Jan/2007"), item(7, "Rice again", 10, 41, 36, "06/Jan/2007")});
    auto store = openDataStore(data->settings());
    const auto shown = store->stockList();
    QCOMPARE(store->changeStockItem(7, shown[0], {"Red Rice", "45", "42.5"}), StockChange::Written);
    QCOMPARE(data->records(schema::stocks()),
             QStringList({"7|Red Rice|45.0|42.5|35.0|05/Jan/2007", "7|Rice again|10.0|41.0|36.0|06/Jan/2007"}));
    // Opened on the second of the two, the change still goes into the first.
    QCOMPARE(store->changeStockItem(7, shown[1], {"Brown Rice", "5", "43"}), StockChange::Written);
    QCOMPARE(data->records(schema::stocks()),
             QStringList({"7|Brown Rice|5.0|43.0|35.0|05/Jan/2007", "7|Rice again|10.0|41.0|36.0|06/Jan/2007"}));
    QCOMPARE(store->changeStockItem(8, {}, {"Nothing", "1", "1"}), StockChange::NoSuchItem);
    QCOMPARE(store->changeStockItem(7.5, {}, {"Nothing", "1", "1"}), StockChange::NoSuchItem);
}

void StoreTest::stockChangeRefusedLeavesEverything()
{
    const auto data = fresh();
    data->insert(schema::stocks(), {item(7, "Rice", 50, 40, 35, "05/Jan/2007")});
    auto store = openDataStore(data->settings());
    QCOMPARE(errorCodeOf([&] {
                 store->changeStockItem(7, *store->stockItem(7), {"Renamed", "45", "abc"});
             }),
             int(StoreError::RefusedValue));
    QCOMPARE(data->records(schema::stocks()), QStringList{"7|Rice|50.0|40.0|35.0|05/Jan/2007"});
}

void StoreTest::stockChangeOnEmptyTableFails()
{
    const auto data = fresh();
    auto store = openDataStore(data->settings());
    QCOMPARE(errorCodeOf([&] { store->changeStockItem(7, {}, {"Rice", "1", "1"}); }), int(StoreError::NoCurrentRecord));
}

void StoreTest::stockChangeOnlyOverWhatWasShown_data()
{
    QTest::addColumn<QString>("meanwhile");  // what another till did after the row was shown
    QTest::newRow("sold 10") << "UPDATE Stocks SET stockqty = 23 WHERE serialno = 4";
    QTest::newRow("renamed") << "UPDATE Stocks SET ITEMNAME = 'Red Rice' WHERE serialno = 4";
    QTest::newRow("repriced") << "UPDATE Stocks SET sellingprice = 40.5 WHERE serialno = 4";
    QTest::newRow("price as a word") << "UPDATE Stocks SET sellingprice = 'forty' WHERE serialno = 4";
    QTest::newRow("emptied") << "UPDATE Stocks SET stockqty = NULL WHERE serialno = 4";
    // Removed and stored again with the same values: another record than the one shown.
    QTest::newRow("replaced") << "replaced";
}

void StoreTest::stockChangeOnlyOverWhatWasShown()
{
    QFETCH(QString, meanwhile);
    const auto data = fresh();
    if (data->onServer() && meanwhile.contains(QLatin1String("'forty'")))
        QSKIP("the server's number fields hold no texts");
    if (meanwhile == QLatin1String("replaced"))
        meanwhile = data->onServer() ? "DELETE FROM stocks WHERE serialno = 4; INSERT INTO stocks (rowid, serialno, "
                                       "itemname, stockqty, sellingprice, coastprice, entereddate) VALUES (3, 4, "
                                       "'Rice', 33, 40, 35, '05/Jan/2007')"
                                     : "DELETE FROM Stocks WHERE serialno = 4; INSERT INTO Stocks VALUES (4, 'Rice', "
                                       "33, 40, 35, '05/Jan/2007')";
    data->insert(schema::stocks(), {item(4, "Rice", 33, 40, 35, "05/Jan/2007"), item(5, "Salt", 60, 20, 16)});
    auto store = openDataStore(data->settings());
    const StockListRow shown = *store->stockItem(4);
    data->exec(meanwhile);
    const QStringList before = data->records(schema::stocks());
    QCOMPARE(store->changeStockItem(4, shown, {"Rice", "33", "45"}), StockChange::ChangedMeanwhile);
    QCOMPARE(data->records(schema::stocks()), before);
    // Shown again as stored now, the same change goes in.
    QCOMPARE(store->changeStockItem(4, *store->stockItem(4), {"Rice", "33", "45"}), StockChange::Written);
    QCOMPARE(store->stockItem(4)->sellingPrice, QStringLiteral("45"));
}

void StoreTest::billSavedUnderCounterA()
{
    const auto data = fresh();
    auto store = openDataStore(data->settings());
    const BillContent bill = billWith({{"7            Soap", "2", "005.00", "010.00"}}, "010.00");
    QCOMPARE(store->saveBill(bill, {}), 100001);
    QCOMPARE(store->saveBill(BillContent{}, {}), 100002);
    QCOMPARE(store->nextBillNumber(), 100003);
    QCOMPARE(store->billCount(), 2);

    const auto first = store->findBill(100001);
    QVERIFY(first);
    QCOMPARE(first->position, 1);
    QCOMPARE(first->number, QStringLiteral("100001"));
    QCOMPARE(first->content.buyer, bill.buyer);
    QCOMPARE(first->content.lines[0], bill.lines[0]);
    QCOMPARE(first->content.lines[1], BillLine{});
    QCOMPARE(first->content.grandTotal, QStringLiteral("010.00"));
    // Empty lines are stored as empty texts, not as missing values.
    int emptyTexts = 0;
    for (const QVariantList& record : data->values(schema::bills())) {
        const QVariant qty12 = record[fieldIndex(schema::bills(), "12qty")];
        const QVariant total2 = record[fieldIndex(schema::bills(), "2TPrice")];
        emptyTexts += qty12.typeId() == QMetaType::QString && qty12.toString().isEmpty() &&
                      total2.typeId() == QMetaType::QString && total2.toString().isEmpty();
    }
    QCOMPARE(emptyTexts, 2);
}

void StoreTest::billSaveDeductsStock()
{
    const auto data = fresh();
    data->insert(schema::stocks(), {item(7, "Soap", 10, 5, 4), item(7, "Soap copy", 10, 5, 4),
                                    item(123456, "Tea", 3, 5, 4), item(12345, "Sugar", 3, 5, 4)});
    auto store = openDataStore(data->settings());
    store->saveBill(BillContent{}, {{7, 2}, {7, 1.5}, {123456, 5}, {99, 1}, {12345.5, 1}});
    QCOMPARE(data->column(schema::stocks(), "stockqty").join(u';'), QStringLiteral("6.5;10.0;-2.0;3.0"));
}

void StoreTest::billSaveIsAllOrNothing()
{
    const auto data = fresh();
    data->insert(schema::stocks(), {item(1, "Rice", 10, 5, 4), item(2, "Salt", 10, 5, 4)});
    // A failure in the middle of the save: the second deduction cannot be written.
    data->exec("CREATE TRIGGER fail_salt BEFORE UPDATE ON Stocks WHEN old.serialno = 2 "
               "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END",
               "CREATE FUNCTION disk_trouble() RETURNS trigger LANGUAGE plpgsql AS "
               "$$BEGIN RAISE EXCEPTION 'disk trouble'; END$$; "
               "CREATE TRIGGER fail_salt BEFORE UPDATE ON stocks FOR EACH ROW WHEN (old.serialno = 2) "
               "EXECUTE FUNCTION disk_trouble()");
    auto store = openDataStore(data->settings());
    QVERIFY(errorCodeOf([&] {
                store->saveBill(billWith({{"1            Rice", "1", "", ""}}), {{1, 1}, {2, 1}});
            }) != 0);
    QCOMPARE(store->billCount(), 0);
    QCOMPARE(store->nextBillNumber(), 100001);
    QCOMPARE(data->column(schema::stocks(), "stockqty").join(u';'), QStringLiteral("10.0;10.0"));

    // The same for a failure when raising the counter, after every deduction.
    data->exec("DROP TRIGGER fail_salt", "DROP TRIGGER fail_salt ON stocks");
    data->exec("CREATE TRIGGER fail_counter BEFORE UPDATE ON qq BEGIN SELECT RAISE(ABORT, 'disk trouble'); END",
               "CREATE TRIGGER fail_counter BEFORE UPDATE ON qq FOR EACH ROW EXECUTE FUNCTION disk_trouble()");
    QVERIFY(errorCodeOf([&] { store->saveBill(BillContent{}, {{1, 1}, {2, 1}}); }) != 0);
    QCOMPARE(store->billCount(), 0);
    QCOMPARE(data->column(schema::stocks(), "stockqty").join(u';'), QStringLiteral("10.0;10.0"));
}

void StoreTest::findBillByNumber()
{
    const auto data = fresh();
    auto store = openDataStore(data->settings());
    for (int i = 0; i < 3; ++i)
        store->saveBill(billWith({}, QString::number(i)), {});
    // The server refuses a second bill under a number; one made before that rule may hold some.
    if (data->onServer())
        data->exec("ALTER TABLE bills DROP CONSTRAINT bills_billno_unique");
    data->exec("UPDATE qq SET A = 100002");
    store->saveBill(billWith({}, "duplicate"), {});  // a second bill numbered 100002
    QCOMPARE(store->findBill(100002)->position, 2);
    QCOMPARE(store->findBill(100002)->content.grandTotal, QStringLiteral("1"));
    QCOMPARE(store->findBill(100003)->position, 3);
    QVERIFY(!store->findBill(100009));
    QVERIFY(!store->findBill(100001.5));
    QCOMPARE(store->billCount(), 4);
}

void StoreTest::billTotalsByTheirDate()
{
    const auto data = fresh();
    auto store = openDataStore(data->settings());
    const auto saveDated = [&](const char* date, const char* total) {
        BillContent bill = billWith({}, QString::fromUtf8(total));
        bill.date = QString::fromUtf8(date);
        store->saveBill(bill, {});
    };
    saveDated("13/Dec/2026", "080.00");
    saveDated("12/Dec/2026", "500.00");
    saveDated("13.Dec.2026", "1.234,50");
    saveDated("13/dec/2026", "001.00");  // the date is compared exactly, as saving writes it
    saveDated("13/Dec/2026", "");
    saveDated(" 13/Dec/2026", "002.00");
    saveDated("13/Dec/2026", "010.00");
    QCOMPARE(store->billTotalsDated({QStringLiteral("13/Dec/2026")}), (std::vector<QString>{"080.00", "", "010.00"}));
    // In the order of saving, whichever of the texts each bill holds.
    QCOMPARE(store->billTotalsDated({QStringLiteral("13.Dec.2026"), QStringLiteral("13/Dec/2026")}),
             (std::vector<QString>{"080.00", "1.234,50", "", "010.00"}));
    QVERIFY(store->billTotalsDated({QStringLiteral("14/Dec/2026")}).empty());
    QVERIFY(store->billTotalsDated({}).empty());
    // A text that looks like SQL is only a date that no bill holds.
    QVERIFY(store->billTotalsDated({QStringLiteral("x') OR ('1'='1")}).empty());
}

void StoreTest::makingNewDataRefusesExistingData()
{
    const auto data = fresh();
    data->exec("UPDATE qq SET B = 9");
    QCOMPARE(errorCodeOf([&] {
                 if (data->onServer())
                     initServer(data->settings().server);
                 else
                     createDataFile(data->settings().dataFilePath(), test::kTestPassword);
             }),
             int(StoreError::CannotOpen));
    QCOMPARE(openDataStore(data->settings())->nextStockSerial(), 9);
}

void StoreTest::counterTableMustHoldOneWholeNumberRecord_data()
{
    QTest::addColumn<QString>("fileDamage");
    QTest::addColumn<QString>("serverDamage");  // empty: the server's whole-number column cannot hold it
    QTest::addColumn<int>("code");
    QTest::newRow("no record") << "DELETE FROM qq"
                               << "DELETE FROM qq" << int(StoreError::NoCurrentRecord);
    QTest::newRow("a second record") << "INSERT INTO qq (A, B) VALUES (100001, 1)"
                                     << "INSERT INTO qq (rowid, a, b) VALUES (2, 100001, 1)"
                                     << int(StoreError::TooManyRecords);
    QTest::newRow("no value") << "UPDATE qq SET A = NULL, B = NULL"
                              << "UPDATE qq SET a = NULL, b = NULL" << int(StoreError::NullValue);
    QTest::newRow("a text") << "UPDATE qq SET A = 'next', B = 'one'"
                            << "" << int(StoreError::NullValue);
    QTest::newRow("a fraction") << "UPDATE qq SET A = 100001.5, B = 1.5"
                                << "" << int(StoreError::NullValue);
}

void StoreTest::counterTableMustHoldOneWholeNumberRecord()
{
    QFETCH(QString, fileDamage);
    QFETCH(QString, serverDamage);
    QFETCH(int, code);
    const auto data = fresh();
    if (data->onServer() && serverDamage.isEmpty())
        QSKIP("the server's counters hold whole numbers only");
    data->insert(schema::stocks(), {item(1, "Rice", 10, 5, 4)});
    data->exec(fileDamage, serverDamage);
    auto store = openDataStore(data->settings());
    QCOMPARE(errorCodeOf([&] { store->nextBillNumber(); }), code);
    QCOMPARE(errorCodeOf([&] { store->nextStockSerial(); }), code);
    // Nothing is handed out twice, or as 0: neither a bill nor an item is stored.
    QCOMPARE(errorCodeOf([&] { store->saveBill(billWith({{"1            Rice", "1", "", ""}}), {{1, 1}}); }), code);
    QCOMPARE(errorCodeOf([&] { store->addStockItem({"Salt", "1", "1", "1", ""}); }), code);
    QCOMPARE(store->billCount(), 0);
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"10.0"});
}

void StoreTest::billSaveRefusesNumbersThatAreNotFinite_data()
{
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<double>("stock");
    QTest::addColumn<double>("quantity");
    QTest::newRow("infinite quantity") << 10.0 << inf;
    QTest::newRow("minus infinite quantity") << 10.0 << -inf;
    QTest::newRow("not a number") << 10.0 << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("stock overflows downwards") << -1.5e308 << 1e308;
    QTest::newRow("stock overflows upwards") << 1e308 << -1e308;
}

void StoreTest::billSaveRefusesNumbersThatAreNotFinite()
{
    QFETCH(double, stock);
    QFETCH(double, quantity);
    const auto data = fresh();
    data->insert(schema::stocks(), {item(1, "Rice", stock, 5, 4)});
    const QStringList before = data->records(schema::stocks());
    auto store = openDataStore(data->settings());
    QCOMPARE(errorCodeOf([&] {
                 store->saveBill(billWith({{"1            Rice", "x", "", ""}}), {{1, quantity}});
             }),
             int(StoreError::RefusedValue));
    QCOMPARE(store->billCount(), 0);
    QCOMPARE(store->nextBillNumber(), 100001);
    QCOMPARE(data->records(schema::stocks()), before);
}

void StoreTest::stockChangeOfAGoneItemIgnoresTheBoxes()
{
    const auto data = fresh();
    data->insert(schema::stocks(), {item(7, "Rice", 50, 40, 35, "05/Jan/2007")});
    auto store = openDataStore(data->settings());
    // Another program removed item 8: nothing to write, so the boxes' texts do not matter.
    QCOMPARE(errorCodeOf([&] {
                 QCOMPARE(store->changeStockItem(8, {}, {"Renamed", "many", "abc"}), StockChange::NoSuchItem);
             }),
             0);
    QCOMPARE(data->records(schema::stocks()), QStringList{"7|Rice|50.0|40.0|35.0|05/Jan/2007"});
}

void StoreTest::stockItemByItsNumber()
{
    const auto data = fresh();
    data->insert(schema::stocks(),
                 {item(3, "Salt", 60, 20, 16), item(7, "Rice", 50, 40.5, 35), item(7, "Rice again", 10, 41, 36)});
    auto store = openDataStore(data->settings());
    const auto rows = store->stockList();
    QCOMPARE(rows.size(), size_t(3));
    QVERIFY(rows[0].key < rows[1].key && rows[1].key < rows[2].key);  // keys grow in the order of adding
    const auto rice = store->stockItem(7);
    QVERIFY(rice);
    QCOMPARE(QStringList({rice->serial, rice->name, rice->quantity, rice->sellingPrice}),
             QStringList({"7", "Rice", "50", "40.5"}));
    QCOMPARE(rice->key, rows[1].key);  // the first of the two
    QVERIFY(!store->stockItem(8));
    QVERIFY(!store->stockItem(7.5));
    QCOMPARE(store->itemList()[2].key, rows[2].key);
}

void StoreTest::waitForALockIsReported_data()
{
    QTest::addColumn<QString>("operation");  // "bill" saved or "stock item" added
    QTest::addColumn<bool>("onAnotherThread");
    QTest::addColumn<QString>("otherTill");  // "none", "lets go" once the operation waits, or "holds on"
    QTest::addColumn<QList<bool>>("heard");  // what the thread that installed the observer is told
    QTest::addColumn<bool>("givesUp");
    const QList<bool> nothing, waited{true, false};
    QTest::newRow("a bill, nobody else: nothing to report") << "bill" << false << "none" << nothing << false;
    QTest::newRow("a bill while another till saves: the wait's start and end")
        << "bill" << false << "lets go" << waited << false;
    QTest::newRow("a bill while another till never lets go: the program's own words")
        << "bill" << false << "holds on" << waited << true;
    QTest::newRow("a stock item, nobody else: nothing to report")
        << "stock item" << false << "none" << nothing << false;
    QTest::newRow("a stock item while another program holds the data: the wait's start and end")
        << "stock item" << false << "lets go" << waited << false;
    QTest::newRow("a stock item on another thread: not reported to this one")
        << "stock item" << true << "lets go" << nothing << false;
}

// What the window hears of a wait for another till's lock (its busy cursor), and the words of a lock never let
// go, the same for both engines. The other till lets go once the test seam says the operation waits for it.
void StoreTest::waitForALockIsReported()
{
    QFETCH(QString, operation);
    QFETCH(bool, onAnotherThread);
    QFETCH(QString, otherTill);
    QFETCH(QList<bool>, heard);
    QFETCH(bool, givesUp);
    const auto data = fresh();
    const StoreSettings settings = data->settings();
    auto store = openDataStore(settings);
    store->verify();  // connected before anything is watched
    const auto operate = [&](DataStore& s) -> qint64 {
        return operation == QLatin1String("bill") ? s.saveBill(billWith({}), {})
                                                  : s.addStockItem({"Rice", "1", "1", "1", ""}).serial;
    };

    QSemaphore held, letGo;
    QList<bool> told;
    setLockWaitObserver([&](bool waiting) { told << waiting; });
    setLockWaitTestSeam([&](bool waiting) {
        if (waiting && !t_otherTill && otherTill == QLatin1String("lets go"))
            letGo.release();
    });
    const auto removeHooks = qScopeGuard([] {
        setLockWaitObserver({});
        setLockWaitTestSeam({});
    });
    // Another till is inside a save: it holds the counters until it is let go.
    std::thread other;
    const auto endOther = qScopeGuard([&] {
        letGo.release();
        if (other.joinable())
            other.join();
    });
    if (otherTill != QLatin1String("none")) {
        other = std::thread([&] {
            t_otherTill = true;
            if (!settings.server.isEmpty()) {
                pq::Connection till(settings.server);
                till.ensureOpen();
                till.exec(QByteArrayLiteral("BEGIN"));
                till.exec(QByteArrayLiteral("SELECT a FROM qq FOR UPDATE"));
                held.release();
                letGo.acquire();
                till.exec(QByteArrayLiteral("ROLLBACK"));
            } else {
                sql::Connection till(settings.dataFilePath(), test::kTestPassword.toUtf8(),
                                     sql::Connection::KeyKind::Passphrase);
                till.exec("BEGIN IMMEDIATE");
                held.release();
                letGo.acquire();
                till.exec("ROLLBACK");
            }
        });
        held.acquire();
    }

    qint64 result = 0;
    int code = 0;
    QString message;
    const auto run = [&] {
        try {
            result = onAnotherThread ? operate(*openDataStore(settings)) : operate(*store);
        } catch (const StoreError& e) {
            code = e.code();
            message = e.message();
        }
    };
    if (onAnotherThread)
        std::thread(run).join();
    else
        run();
    letGo.release();
    if (other.joinable())
        other.join();
    QCOMPARE(told, heard);
    if (givesUp) {
        QCOMPARE(code, int(StoreError::Locked));
        // The program's own words, the same for both engines: nothing of the engine's inner names.
        QCOMPARE(message, StoreError::lockNotReleasedText());
        result = operate(*store);  // once the other till let go
    } else {
        QVERIFY2(code == 0, qPrintable(message));
    }
    const bool bill = operation == QLatin1String("bill");
    QCOMPARE(result, bill ? 100001 : 1);
    QCOMPARE(bill ? store->nextBillNumber() : store->nextStockSerial(), result + 1);
}

// Bulk reads are what export and report are built on: the same rows, in the same order, with the same
// texts as the single look-ups give, whatever the engine.
void StoreTest::bulkReadsHandOverEveryRowInOrder()
{
    NewDataOptions options;
    options.generatedItems = 4100;  // more than two chunks of rows
    options.generatedBills = 2100;
    const auto data = fresh(options);
    // The server's number fields hold numbers only; the file's may hold texts.
    const QVariant serial = data->onServer() ? QVariant(9) : QVariant(QStringLiteral("x9"));
    const QVariant quantity = data->onServer() ? QVariant() : QVariant(QStringLiteral("many"));
    data->insert(schema::stocks(), {item(7, "Odd", 0.1 + 0.2, 1e17, -0.5, "01/Jan/2026"),
                                    {serial, QStringLiteral("சர்க்கரை"), quantity, QVariant(), 3, QString()}});
    data->exec("UPDATE qq SET A = 300000");
    auto store = openDataStore(data->settings());
    store->saveBill(billWith({{"7            Odd", "2", "005.50", "011.00"}}, "011.00"), {});

    QStringList items;
    QCOMPARE(store->forEachStockItem([&](const StockItemRecord& r) {
        items.append(QStringList{r.serial, r.name, r.quantity, r.sellingPrice, r.costPrice, r.enteredDate}.join(u'|'));
    }),
             4102);
    const std::vector<StockListRow> list = store->stockList();
    QCOMPARE(qsizetype(list.size()), items.size());
    for (size_t i = 0; i < list.size(); i += 997)
        QVERIFY2(items[qsizetype(i)].startsWith(list[i].serial + u'|' + list[i].name + u'|'),
                 qPrintable(items[qsizetype(i)]));
    // Numbers exactly as stored; texts and missing values as they are.
    QCOMPARE(items[4100], QStringLiteral("7|Odd|0.30000000000000004|1E+17|-0.5|01/Jan/2026"));
    QCOMPARE(items[4101], data->onServer() ? QStringLiteral("9|சர்க்கரை|||3|") : QStringLiteral("x9|சர்க்கரை|many||3|"));

    std::vector<StoredBill> bills;
    QCOMPARE(store->forEachBill([&](const StoredBill& b) { bills.push_back(b); }), 2101);
    for (qint64 i = 0; i < qint64(bills.size()); ++i)
        QCOMPARE(bills[size_t(i)].position, i + 1);
    for (size_t i : {size_t(0), size_t(1999), size_t(2000), bills.size() - 1}) {
        const auto found = store->findBill(bills[i].number.toDouble());
        QVERIFY(found);
        QCOMPARE(bills[i].number, found->number);
        QCOMPARE(bills[i].position, found->position);
        QCOMPARE(bills[i].content, found->content);
    }
    QCOMPARE(bills.back().number, QStringLiteral("300000"));
    QCOMPARE(bills.back().content.lines[0].item, QStringLiteral("7            Odd"));
}

void StoreTest::bulkReadSeesOnlyBillsSavedBeforeIt()
{
    NewDataOptions options;
    options.generatedBills = 2500;
    const auto data = fresh(options);
    auto store = openDataStore(data->settings());
    auto till = openDataStore(data->settings());
    qint64 visited = 0;
    QList<qint64> totals;
    // Another till saves while the read is between chunks: its bills are not part of this read.
    const qint64 count = store->forEachBill([&](const StoredBill&) { ++visited; },
                                            [&](qint64, qint64 total) {
                                                totals.append(total);
                                                till->saveBill(BillContent{}, {});
                                                return true;
                                            });
    QCOMPARE(count, 2500);
    QCOMPARE(visited, 2500);
    QCOMPARE(totals, (QList<qint64>{2500, 2500}));
    QCOMPARE(store->billCount(), 2502);
}

void StoreTest::bulkReadStops()
{
    NewDataOptions options;
    options.generatedItems = 4500;
    const auto data = fresh(options);
    auto store = openDataStore(data->settings());
    qint64 visited = 0;
    QList<qint64> done;
    QCOMPARE(errorMessageOf([&] {
                 store->forEachStockItem([&](const StockItemRecord&) { ++visited; },
                                         [&](qint64 rows, qint64) {
                                             done.append(rows);
                                             return done.size() < 2;
                                         });
             }),
             QStringLiteral("Stopped"));
    QCOMPARE(done, (QList<qint64>{2000, 4000}));
    QCOMPARE(visited, 4000);
    // The store works on after a stop.
    QCOMPARE(store->forEachStockItem([](const StockItemRecord&) {}), 4500);
}

// The texts of bulk reads, the report's and the export's way: each field as findBill gives it, in UTF-8, and
// only the fields asked for.
void StoreTest::bulkReadOfTextsGivesTheBillsAsStored()
{
    NewDataOptions options;
    options.generatedItems = 30;
    options.generatedBills = 2100;  // more than a chunk of rows
    const auto data = fresh(options);
    auto store = openDataStore(data->settings());
    BillContent odd = billWith({{"7            சர்க்கரை, \"Lux\"", "1.5", "", "011.00"}}, "011.00");
    odd.lines[11] = {"", "", "x", ""};
    odd.date = QString();
    store->saveBill(odd, {});
    // A bill whose number and date hold no value, and one whose number is no whole number (the server's
    // number field holds whole numbers only).
    QVariantList empty(schema::bills().fields.size());
    QVariantList fraction = empty;
    fraction[0] = data->onServer() ? QVariant(qint64(900001)) : QVariant(100001.5);
    fraction[1] = QStringLiteral("05/Jan/2026");
    data->insert(schema::bills(), {empty, fraction});

    std::vector<StoredBill> whole;
    store->forEachBill([&](const StoredBill& b) { whole.push_back(b); });
    QCOMPARE(whole.size(), size_t(2103));
    for (const BillFields fields : {BillFields::All, BillFields::Sales}) {
        size_t i = 0;
        QString difference;
        const qint64 read = store->readBills(fields, {}, [&](const BillView& view) {
            const StoredBill& expected = whole[i++];
            QStringList texts = rules::billTexts(expected.content);
            texts.prepend(expected.number);
            for (int f = 0; f < texts.size() && difference.isEmpty(); ++f) {
                const bool read = fields == BillFields::All || rules::billFieldsRead(fields).contains(f);
                const QString got = QString::fromUtf8(view.field(f).data(), view.field(f).size());
                if (view.position() != expected.position || got != (read ? texts[f] : QString()))
                    difference = QStringLiteral("record %1, field %2: \"%3\"").arg(expected.position).arg(f).arg(got);
            }
        });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(read, qint64(whole.size()));
        QCOMPARE(i, whole.size());
    }
    QCOMPARE(whole[2100].content.lines[0].item, QStringLiteral("7            சர்க்கரை, \"Lux\""));
    QCOMPARE(whole[2102].number, data->onServer() ? QStringLiteral("900001") : QStringLiteral("100001.5"));
}

namespace {

// The bills of the date tests, in the order of saving (positions 1 to 10): three days, then a clock put back
// by two days, dates that cannot be read as dates, and a day later again.
const QStringList kSavedDates{"05/Jan/2026", "05/Jan/2026", "06/Jan/2026",
                              "06/Jan/2026", "07/Jan/2026", "07/Jan/2026",
                              "05/Jan/2026", "31/Feb/2026", "",
                              "08/Jan/2026"};

// Takes the look-up of bill dates away (a file made before it), or puts a view in its place so that it
// cannot be made.
void withoutBillDates(TestData& data, bool blocked)
{
    data.exec("DROP TRIGGER kavolar_bill_dates_added", "DROP TRIGGER kavolar_bill_dates_added ON bills");
    data.exec("DROP TRIGGER kavolar_bill_dates_changed", "DROP TRIGGER kavolar_bill_dates_changed ON bills");
    data.exec("DROP TABLE kavolar_bill_dates");
    if (blocked)
        data.exec("CREATE VIEW kavolar_bill_dates AS SELECT '' AS bill_date",
                  "CREATE VIEW kavolar_bill_dates AS SELECT ''::text AS bill_date");
}

// The positions readBills hands over when these date texts are wanted.
QList<qint64> readDated(DataStore& store, const QStringList& wanted)
{
    QList<qint64> positions;
    store.readBills(
        BillFields::Sales,
        [&](QByteArrayView date) { return wanted.contains(QString::fromUtf8(date.data(), date.size())); },
        [&](const BillView& bill) {
            if (!positions.isEmpty() && positions.last() >= bill.position())
                positions.append(-1);  // out of order or twice: shows in the comparison
            positions.append(bill.position());
        });
    return positions;
}

}  // namespace

void StoreTest::readingByDateFindsEveryWantedBill_data()
{
    QTest::addColumn<QString>("lookUp");
    QTest::newRow("look-up kept from the start") << "kept";
    QTest::newRow("data made before the look-up") << "missing";
    QTest::newRow("look-up that cannot be made") << "blocked";
}

// The look-up of bill dates finds the bills of the wanted date texts and reads no others but those between
// them; whatever its state, no wanted bill is missed, and today's takings are the same.
void StoreTest::readingByDateFindsEveryWantedBill()
{
    QFETCH(QString, lookUp);
    const auto data = fresh();
    if (lookUp != QLatin1String("kept"))
        withoutBillDates(*data, lookUp == QLatin1String("blocked"));
    auto store = openDataStore(data->settings());
    for (const QString& date : kSavedDates) {
        BillContent bill = billWith({}, QStringLiteral("010.00"));
        bill.date = date;
        store->saveBill(bill, {});
    }
    // A bill stored by another program without any date.
    QVariantList noDate(schema::bills().fields.size());
    noDate[0] = qint64(900011);
    data->insert(schema::bills(), {noDate});
    const bool narrow = lookUp != QLatin1String("blocked");
    const QList<qint64> every{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

    // A day whose bills stand together: only they are read. The first time makes a missing look-up.
    QCOMPARE(readDated(*store, {"07/Jan/2026"}), (narrow ? QList<qint64>{5, 6} : every));
    QCOMPARE(readDated(*store, {"08/Jan/2026"}), (narrow ? QList<qint64>{10} : every));
    // A day of the clock put back: from its first bill to its last.
    QCOMPARE(readDated(*store, {"05/Jan/2026"}), (narrow ? QList<qint64>{1, 2, 3, 4, 5, 6, 7} : every));
    QCOMPARE(readDated(*store, {"06/Jan/2026", "31/Feb/2026"}), (narrow ? QList<qint64>{3, 4, 8} : every));
    // No date at all and the empty text are one in the look-up.
    QCOMPARE(readDated(*store, {""}), (narrow ? QList<qint64>{9, 10, 11} : every));
    QCOMPARE(readDated(*store, {"09/Jan/2026"}), (narrow ? QList<qint64>{} : every));
    QCOMPARE(readDated(*store, {}), (narrow ? QList<qint64>{} : every));

    // Bills saved after the look-up was made are found too.
    for (const char* date : {"06/Jan/2026", "09/Jan/2026"}) {
        BillContent bill = billWith({}, QStringLiteral("020.00"));
        bill.date = QString::fromUtf8(date);
        store->saveBill(bill, {});
    }
    QCOMPARE(readDated(*store, {"09/Jan/2026"}), (narrow ? QList<qint64>{13} : every + QList<qint64>{12, 13}));
    QCOMPARE(readDated(*store, {"06/Jan/2026"}),
             (narrow ? QList<qint64>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12} : every + QList<qint64>{12, 13}));
    QCOMPARE(store->billTotalsDated({QStringLiteral("06/Jan/2026")}),
             (std::vector<QString>{"010.00", "010.00", "020.00"}));
    QCOMPARE(store->billTotalsDated({QStringLiteral("05/Jan/2026"), QStringLiteral("09/Jan/2026")}),
             (std::vector<QString>{"010.00", "010.00", "010.00", "020.00"}));
    QCOMPARE(store->billTotalsDated({QStringLiteral("10/Jan/2026")}), std::vector<QString>{});
    // Without a wish, every bill.
    qint64 visited = 0;
    QCOMPARE(store->readBills(BillFields::Sales, {}, [&](const BillView&) { ++visited; }), 13);
    QCOMPARE(visited, 13);
}

namespace {

// Its rows as "date:first-last", in the order of the texts.
QString billDatesRows(TestData& data)
{
    return data.onServer()
               ? data.query("SELECT string_agg(bill_date || ':' || first_bill || '-' || last_bill, ' ' ORDER BY "
                            "bill_date COLLATE \"C\") FROM kavolar_bill_dates")
               : data.query("SELECT group_concat(d, ' ') FROM (SELECT bill_date || ':' || first_bill || '-' || "
                            "last_bill AS d FROM kavolar_bill_dates ORDER BY bill_date)");
}

// The same rows as a look-up made at once from the bills as they stand would hold them.
QString billDatesOfTheBills(TestData& data)
{
    return data.onServer()
               ? data.query("SELECT string_agg(d || ':' || f || '-' || l, ' ' ORDER BY d COLLATE \"C\") FROM (SELECT "
                            "coalesce(date, '') AS d, min(rowid) AS f, max(rowid) AS l FROM bills GROUP BY 1) AS b")
               : data.query("SELECT group_concat(d, ' ') FROM (SELECT coalesce([Date], '') || ':' || min(rowid) || "
                            "'-' || max(rowid) AS d FROM bills GROUP BY coalesce([Date], '') ORDER BY "
                            "coalesce([Date], ''))");
}

// Runs a maker of the look-up to its end, as the program's worker does.
BillDatesMaker::Step makeBillDatesLookUp(DataStore& store, qint64 billsPerStep = BillDatesMaker::kBillsPerStep)
{
    const std::unique_ptr<BillDatesMaker> maker = store.billDatesMaker();
    maker->setBillsPerStep(billsPerStep);
    BillDatesMaker::Step step;
    while ((step = maker->step()) == BillDatesMaker::Step::More) {
    }
    return step;
}

}  // namespace

// The look-up of bill dates is made where it is missing, and made again where it no longer holds every bill; it
// then holds each date text with its first and last record. The start-up's checks leave that to the maker, which
// the window runs in the background.
void StoreTest::lookUpOfBillDatesIsMadeWhereMissingOrBehind()
{
    const auto data = fresh();
    withoutBillDates(*data, false);
    auto store = openDataStore(data->settings());
    for (const QString& date : kSavedDates) {
        BillContent bill = billWith({});
        bill.date = date;
        store->saveBill(bill, {});
    }
    const auto lookUp = [&] { return billDatesRows(*data); };
    QCOMPARE(store->ensureIndexes(), QStringList());
    QCOMPARE(data->query(data->onServer() ? "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND "
                                            "tablename = 'kavolar_bill_dates'"
                                          : "SELECT count(*) FROM sqlite_master WHERE name = 'kavolar_bill_dates'"),
             QStringLiteral("0"));
    QCOMPARE(makeBillDatesLookUp(*store, 4), BillDatesMaker::Step::Ready);
    const QString made = QStringLiteral(":9-9 05/Jan/2026:1-7 06/Jan/2026:3-4 07/Jan/2026:5-6 08/Jan/2026:10-10 "
                                        "31/Feb/2026:8-8");
    QCOMPARE(lookUp(), made);
    // Kept by every program that adds a bill, and after a change of a date.
    data->exec("UPDATE bills SET [Date] = '06/Jan/2026' WHERE rowid = 10",
               "UPDATE bills SET date = '06/Jan/2026' WHERE rowid = 10");
    QCOMPARE(lookUp(), QStringLiteral(":9-9 05/Jan/2026:1-7 06/Jan/2026:3-10 07/Jan/2026:5-6 08/Jan/2026:10-10 "
                                      "31/Feb/2026:8-8"));
    QCOMPARE(makeBillDatesLookUp(*store), BillDatesMaker::Step::Ready);
    QCOMPARE(lookUp(), QStringLiteral(":9-9 05/Jan/2026:1-7 06/Jan/2026:3-10 07/Jan/2026:5-6 08/Jan/2026:10-10 "
                                      "31/Feb/2026:8-8"));
    // The last bills taken away by hand: made again.
    data->exec("DELETE FROM bills WHERE rowid >= 9");
    QCOMPARE(makeBillDatesLookUp(*store, 4), BillDatesMaker::Step::Ready);
    QCOMPARE(lookUp(), QStringLiteral("05/Jan/2026:1-7 06/Jan/2026:3-4 07/Jan/2026:5-6 31/Feb/2026:8-8"));
}

void StoreTest::lookUpMadeInStepsKeepsBillsSavedMeanwhile_data()
{
    QTest::addColumn<int>("tills");
    QTest::newRow("one till makes it") << 1;
    QTest::newRow("two tills make it, taking turns") << 2;
}

// The look-up of bill dates made in steps, with bills saved and changed between them, ends holding each date text
// with its first and last record as one made at once would. Until its last step F9 reads every bill: the part
// made so far does not yet hold them.
void StoreTest::lookUpMadeInStepsKeepsBillsSavedMeanwhile()
{
    QFETCH(int, tills);
    const auto data = fresh();
    withoutBillDates(*data, false);
    auto store = openDataStore(data->settings());
    const auto save = [&](const char* date, const char* total) {
        BillContent bill = billWith({}, QString::fromLatin1(total));
        bill.date = QString::fromLatin1(date);
        store->saveBill(bill, {});
    };
    for (const QString& date : kSavedDates)
        save(qPrintable(date), "010.00");
    std::vector<std::unique_ptr<BillDatesMaker>> makers;
    for (int i = 0; i < tills; ++i) {
        makers.push_back(store->billDatesMaker());
        makers.back()->setBillsPerStep(3);
    }
    QCOMPARE(makers[0]->step(), BillDatesMaker::Step::More);
    QCOMPARE(makers[0]->toFold(), 10);
    // A date whose earlier bills are not folded in yet.
    save("05/Jan/2026", "020.00");
    QCOMPARE(store->billTotalsDated({QStringLiteral("05/Jan/2026")}),
             (std::vector<QString>{"010.00", "010.00", "010.00", "020.00"}));
    const std::vector<std::function<void()>> meanwhile{
        [&] { save("09/Jan/2026", "030.00"); },  // a date new to the look-up
        [&] {
            // A bill not folded in yet gets another date.
            data->exec("UPDATE bills SET [Date] = '06/Jan/2026' WHERE rowid = 9",
                       "UPDATE bills SET date = '06/Jan/2026' WHERE rowid = 9");
        },
        [&] { save("", "040.00"); },
        [&] { save("05/Jan/2026", "050.00"); },
    };
    // F9 counts every bill of a day, as the bills themselves say.
    const auto everyBillCounted = [&] {
        for (const char* day : {"05/Jan/2026", "06/Jan/2026", "09/Jan/2026"}) {
            const QString count =
                data->query(QString::fromLatin1(data->onServer() ? "SELECT count(*) FROM bills WHERE date = '%1'"
                                                                 : "SELECT count(*) FROM bills WHERE [Date] = '%1'")
                                .arg(QLatin1String(day)));
            if (QString::number(store->billTotalsDated({QString::fromLatin1(day)}).size()) != count)
                return false;
        }
        return true;
    };
    BillDatesMaker::Step step = BillDatesMaker::Step::More;
    for (size_t k = 0; step == BillDatesMaker::Step::More; ++k) {
        QVERIFY(k < 20);
        step = makers[(k + 1) % makers.size()]->step();
        QVERIFY(everyBillCounted());
        if (step == BillDatesMaker::Step::More && k < meanwhile.size())
            meanwhile[k]();
        QVERIFY(everyBillCounted());
    }
    QCOMPARE(step, BillDatesMaker::Step::Ready);
    for (const auto& maker : makers)
        QCOMPARE(maker->step(), BillDatesMaker::Step::Ready);
    QCOMPARE(billDatesRows(*data), billDatesOfTheBills(*data));
    for (const char* kept : {":13-13", "06/Jan/2026:3-9", "09/Jan/2026:12-12", "31/Feb/2026:8-8"})
        QVERIFY2(billDatesRows(*data).contains(QLatin1String(kept)), qPrintable(billDatesRows(*data)));
    // Ready: a day is read from its first bill to its last.
    QCOMPARE(readDated(*store, {"09/Jan/2026"}), QList<qint64>{12});
    QVERIFY(everyBillCounted());
}

// Another till reading every bill (an export) must not keep the look-up from being made again: on the server
// the triggers in place stay, since dropping them would wait for that reader, and every save behind it.
void StoreTest::lookUpIsMadeAgainWhileAnotherTillReadsTheBills()
{
    NewDataOptions options;
    options.generatedBills = 2500;  // more than a chunk of rows
    const auto data = fresh(options);
    auto store = openDataStore(data->settings());
    QCOMPARE(store->ensureIndexes(), QStringList());
    data->exec("DELETE FROM bills WHERE rowid = 2500");  // the look-up is behind
    auto exporting = openDataStore(data->settings());
    QList<qint64> read;
    QCOMPARE(exporting->forEachBill([](const StoredBill&) {},
                                    [&](qint64, qint64) {
                                        if (read.isEmpty())
                                            read = readDated(*store, {"05/Jan/2026"});
                                        return true;
                                    }),
             2499);
    QCOMPARE(read, QList<qint64>());
    QCOMPARE(data->query("SELECT max(last_bill) FROM kavolar_bill_dates"), QStringLiteral("2499"));
}

namespace {

ImportedStockItem imported(std::optional<qint64> serial, const char* name, const char* quantity = "1",
                           const char* price = "2")
{
    return {serial,
            {QString::fromUtf8(name), QString::fromUtf8(quantity), QString::fromUtf8(price), QStringLiteral("1.5"),
             QStringLiteral("13/Dec/2026")}};
}

}  // namespace

void StoreTest::importAddsAndChangesInOneTransaction()
{
    const auto data = fresh();
    data->insert(schema::stocks(), {item(5, "Rice", 10, 50, 40), item(5, "Rice copy", 10, 50, 40)});
    data->exec("UPDATE qq SET B = 6");
    auto store = openDataStore(data->settings());
    const std::vector<ImportedStockItem> items{imported(std::nullopt, "Salt"), imported(5, "Rice new", "7", "55"),
                                               imported(20, "Dal"), imported(std::nullopt, "Tea")};

    // Without update an item stored already stops the whole import.
    const StockImportOutcome refused = store->importStockItems(items, false);
    QCOMPARE(refused.stored, std::vector<qint64>{5});
    QVERIFY(refused.added.empty() && refused.changed.empty());
    QCOMPARE(data->records(schema::stocks()).size(), 2);
    QCOMPARE(store->nextStockSerial(), 6);

    const StockImportOutcome done = store->importStockItems(items, true);
    // Items without a number count on from beyond every number the import brings.
    QCOMPARE(done.added, (std::vector<qint64>{21, 20, 22}));
    QCOMPARE(done.changed, std::vector<qint64>{5});
    QVERIFY(done.stored.empty());
    QCOMPARE(store->nextStockSerial(), 23);
    QCOMPARE(data->records(schema::stocks()),
             (QStringList{"5|Rice new|7.0|55.0|1.5|", "5|Rice copy|10.0|50.0|40.0|", "21|Salt|1.0|2.0|1.5|13/Dec/2026",
                          "20|Dal|1.0|2.0|1.5|13/Dec/2026", "22|Tea|1.0|2.0|1.5|13/Dec/2026"}));
    // The additions are items like any other: the next one typed in follows them.
    QCOMPARE(store->addStockItem({"Oil", "1", "2", "3", "13/Dec/2026"}).serial, 23);
    QCOMPARE(store->stockList().back().name, QStringLiteral("Oil"));
}

void StoreTest::importRefusals_data()
{
    QTest::addColumn<std::vector<ImportedStockItem>>("items");
    QTest::addColumn<QString>("message");
    QTest::newRow("two items, one number")
        << std::vector<ImportedStockItem>{imported(8, "A"), imported(std::nullopt, "B"), imported(8, "C")}
        << "Serial number 8 is given to two items";
    QTest::newRow("a quantity that is no number, after a change and an addition")
        << std::vector<ImportedStockItem>{imported(5, "Rice new"), imported(9, "Dal"),
                                          imported(std::nullopt, "B", "lots")}
        << "";
}

// A refused import writes nothing: not the items before the refused one, not the counter.
void StoreTest::importRefusals()
{
    QFETCH(std::vector<ImportedStockItem>, items);
    QFETCH(QString, message);
    const auto data = fresh();
    data->insert(schema::stocks(), {item(5, "Rice", 10, 50, 40)});
    data->exec("UPDATE qq SET B = 6");
    auto store = openDataStore(data->settings());
    const QStringList before = data->records(schema::stocks());
    QCOMPARE(errorCodeOf([&] { store->importStockItems(items, true); }), int(StoreError::RefusedValue));
    if (!message.isEmpty())
        QCOMPARE(errorMessageOf([&] { store->importStockItems(items, true); }), message);
    QCOMPARE(data->records(schema::stocks()), before);
    QCOMPARE(store->nextStockSerial(), 6);
}

// ---- the file alone ------------------------------------------------------------------------------

class FileStoreTest : public QObject {
    Q_OBJECT
private slots:
    void openingFailures_data();
    void openingFailures();
    void settings();
    void settingValuesAreChecked_data();
    void settingValuesAreChecked();
    void missingIndexesAreAdded();
    void fileThatCannotBeWrittenIsRefused_data();
    void fileThatCannotBeWrittenIsRefused();
    void newFileIsTheOwnersOnly();
    void supportShellKeepsThePasswordOutOfHistory();
};

void FileStoreTest::openingFailures_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("code");
    QTest::newRow("file missing") << "remove" << int(StoreError::FileMissing);
    QTest::newRow("wrong password") << "password" << int(StoreError::NotADatabase);
    QTest::newRow("not a database") << "text" << int(StoreError::NotADatabase);
    QTest::newRow("empty file") << "empty" << int(StoreError::NotADatabase);
}

void FileStoreTest::openingFailures()
{
    QFETCH(QString, damage);
    QFETCH(int, code);
    TempDataFile file;
    StoreSettings settings = file.settings();
    if (damage == "remove") {
        QFile::remove(file.path());
    } else if (damage == "password") {
        settings.password = QStringLiteral("not the password");
    } else if (damage == "text" || damage == "empty") {
        QFile f(file.path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (damage == "text")
            f.write("This is a shopping list, not a data file.\nRice 2 kg\n");
    }
    auto store = openDataStore(settings);
    QCOMPARE(errorCodeOf([&] { store->verify(); }), code);
    // Nothing was made or changed by the failed open.
    QCOMPARE(QFile::exists(file.path()), damage != "remove");
}

void FileStoreTest::settings()
{
    test::ScopedEnvironment environment;
    for (const char* v : {"KAVOLAR_DATA_FOLDER", "KAVOLAR_DB_PASSWORD", "KAVOLAR_DB_SERVER", "KAVOLAR_BACKUP_FOLDER",
                          "KAVOLAR_BACKUP_KEEP", "KAVOLAR_SHOP_NAME", "KAVOLAR_FILL_PRICE"})
        environment.set(v, QString());
    QTemporaryDir program;

    // Nothing set: the program's folder and the password the files have always had; no server.
    StoreSettings plain = StoreSettings::load(program.path());
    QCOMPARE(plain.dataFolder, program.path());
    QCOMPARE(plain.dataFilePath(), program.filePath(QStringLiteral("dataq.kv7")));
    QCOMPARE(plain.password.size(), 20);
    QCOMPARE(plain.server, QString());
    QCOMPARE(plain.backupFolderPath(), program.filePath(QStringLiteral("backups")));
    QCOMPARE(plain.backupKeep, 30);
    QCOMPARE(plain.shopName, QStringLiteral("Sample Company"));
    QVERIFY(!plain.fillPrice);

    // The settings file beside the program; a relative folder is taken from the program's folder.
    {
        QSettings ini(program.filePath(QStringLiteral("kavolar.conf")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("data/folder"), QStringLiteral("shop"));
        ini.setValue(QStringLiteral("data/password"), QStringLiteral("from the file"));
        ini.setValue(QStringLiteral("data/server"), QStringLiteral(" host=shop-pc dbname=kavolar "));
        ini.setValue(QStringLiteral("backup/folder"), QStringLiteral("/media/usb/shop"));
        ini.setValue(QStringLiteral("backup/keep"), QStringLiteral("7"));
        ini.setValue(QStringLiteral("shop/name"), QStringLiteral("Ganesh Stores, Madurai"));
        ini.setValue(QStringLiteral("sales/fill_price"), QStringLiteral("Yes"));
    }
    StoreSettings fromFile = StoreSettings::load(program.path());
    QCOMPARE(fromFile.dataFolder, program.filePath(QStringLiteral("shop")));
    QCOMPARE(fromFile.password, QStringLiteral("from the file"));
    QCOMPARE(fromFile.server, QStringLiteral("host=shop-pc dbname=kavolar"));
    QCOMPARE(fromFile.backupFolderPath(), QStringLiteral("/media/usb/shop"));
    QCOMPARE(fromFile.backupKeep, 7);
    QCOMPARE(fromFile.shopName, QStringLiteral("Ganesh Stores, Madurai"));
    QVERIFY(fromFile.fillPrice);

    // Written by hand without quotes, a value keeps its commas, semicolons and blanks as written.
    {
        QFile conf(program.filePath(QStringLiteral("kavolar.conf")));
        QVERIFY(conf.open(QIODevice::Append));
        conf.write("\n[shop]\nname=Sharma & Sons,Madurai\n");
    }
    QCOMPARE(StoreSettings::load(program.path()).shopName, QStringLiteral("Sharma & Sons,Madurai"));
    {
        QFile conf(program.filePath(QStringLiteral("kavolar.conf")));
        QVERIFY(conf.open(QIODevice::Append));
        conf.write("name=Murugan Stores, Madurai; since 1984\n");
    }
    QCOMPARE(StoreSettings::load(program.path()).shopName, QStringLiteral("Murugan Stores, Madurai; since 1984"));

    // The environment wins over the file; an empty variable counts as unset.
    environment.put("KAVOLAR_DATA_FOLDER", "/srv/shop");
    environment.put("KAVOLAR_DB_PASSWORD", "");
    environment.put("KAVOLAR_DB_SERVER", "postgresql://till@server/kavolar");
    environment.put("KAVOLAR_SHOP_NAME", "Lakshmi Traders");
    environment.put("KAVOLAR_BACKUP_KEEP", "not a number");
    environment.put("KAVOLAR_FILL_PRICE", "no");
    StoreSettings fromEnvironment = StoreSettings::load(program.path());
    QCOMPARE(fromEnvironment.dataFolder, QStringLiteral("/srv/shop"));
    QCOMPARE(fromEnvironment.password, QStringLiteral("from the file"));
    QCOMPARE(fromEnvironment.server, QStringLiteral("postgresql://till@server/kavolar"));
    QCOMPARE(fromEnvironment.shopName, QStringLiteral("Lakshmi Traders"));
    QVERIFY(!fromEnvironment.fillPrice);
    QCOMPARE(fromEnvironment.backupKeep, 30);  // a count that is no number leaves the default
}

namespace {

// The variable of each checked setting, by its key in the settings file.
const QHash<QString, const char*> kCheckedSettings{
    {"backup/keep", "KAVOLAR_BACKUP_KEEP"},   {"sales/fill_price", "KAVOLAR_FILL_PRICE"},
    {"shop/upi", "KAVOLAR_SHOP_UPI"},         {"print/receipt", "KAVOLAR_PRINT_RECEIPT"},
    {"print/device", "KAVOLAR_PRINT_DEVICE"}, {"print/drawer", "KAVOLAR_PRINT_DRAWER"},
};

// A setting's value as the settings hold it after reading, by its key.
QString takenValue(const StoreSettings& s, const QString& key)
{
    const auto yes = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    if (key == QLatin1String("backup/keep"))
        return QString::number(s.backupKeep);
    if (key == QLatin1String("sales/fill_price"))
        return yes(s.fillPrice);
    if (key == QLatin1String("shop/upi"))
        return s.shopUpi;
    if (key == QLatin1String("print/receipt"))
        return QString::number(s.receiptWidth);
    if (key == QLatin1String("print/device"))
        return s.receiptDevice;
    if (key == QLatin1String("print/drawer"))
        return yes(s.cashDrawer);
    return QStringLiteral("(unknown key)");
}

}  // namespace

void FileStoreTest::settingValuesAreChecked_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("variable");  // given in the variable, not the settings file
    QTest::addColumn<QString>("taken");  // the value after reading; for a refused one, the default
    QTest::addColumn<bool>("refused");
    const auto row = [](const char* name, const char* key, const char* value, const char* taken, bool refused,
                        bool variable = false) {
        QTest::newRow(name) << QString::fromLatin1(key) << QString::fromUtf8(value) << variable
                            << QString::fromLatin1(taken) << refused;
    };
    // What the README allows, written as shops write it.
    row("keep 7", "backup/keep", "7", "7", false);
    row("keep with blanks", "backup/keep", " 12 ", "12", false);
    row("keep 1", "backup/keep", "1", "1", false);
    row("fill_price yes", "sales/fill_price", "yes", "yes", false);
    row("fill_price Yes", "sales/fill_price", "Yes", "yes", false);
    row("fill_price TRUE", "sales/fill_price", "TRUE", "yes", false);
    row("fill_price on", "sales/fill_price", "on", "yes", false);
    row("fill_price 1", "sales/fill_price", "1", "yes", false);
    row("fill_price no", "sales/fill_price", "no", "no", false);
    row("fill_price NO", "sales/fill_price", "NO", "no", false);
    row("fill_price off", "sales/fill_price", "off", "no", false);
    row("fill_price 0", "sales/fill_price", "0", "no", false);
    row("drawer yes", "print/drawer", "yes", "yes", false);
    row("drawer False", "print/drawer", "False", "no", false);
    row("upi", "shop/upi", "murugan.stores@okaxis", "murugan.stores@okaxis", false);
    row("upi with - and _", "shop/upi", " shop_no-1@ybl ", "shop_no-1@ybl", false);
    row("receipt 58", "print/receipt", "58", "58", false);
    row("receipt 80", "print/receipt", "80", "80", false);
    row("receipt 80mm", "print/receipt", "80mm", "80", false);
    row("receipt 58 MM", "print/receipt", " 58 MM", "58", false);
    row("device file", "print/device", "/dev/usb/lp0", "/dev/usb/lp0", false);
    row("network printer", "print/device", "tcp://192.168.1.50:9100", "tcp://192.168.1.50:9100", false);
    row("network printer without port", "print/device", "TCP://printer.local", "TCP://printer.local", false);
    row("CUPS queue", "print/device", "Receipt_Printer-2", "Receipt_Printer-2", false);
    // An empty value is no setting: the default, as always.
    row("receipt empty", "print/receipt", "", "0", false);
    row("fill_price empty", "sales/fill_price", " ", "no", false);
    row("upi empty", "shop/upi", "", "", false);
    row("keep empty", "backup/keep", "", "30", false);
    // Typed wrong: refused, the default kept.
    row("keep 0", "backup/keep", "0", "30", true);
    row("keep below 0", "backup/keep", "-3", "30", true);
    row("keep a word", "backup/keep", "thirty", "30", true);
    row("keep with a unit", "backup/keep", "7 days", "30", true);
    row("fill_price maybe", "sales/fill_price", "maybe", "no", true);
    row("fill_price y", "sales/fill_price", "y", "no", true);
    row("drawer sometimes", "print/drawer", "sometimes", "no", true);
    row("upi with a blank", "shop/upi", "murugan stores@okaxis", "", true);
    row("upi with &", "shop/upi", "murugan@okaxis&am=1", "", true);
    row("upi without @", "shop/upi", "murugan.okaxis", "", true);
    row("upi with two @", "shop/upi", "a@b@okaxis", "", true);
    row("upi without name", "shop/upi", "@okaxis", "", true);
    row("upi without handle", "shop/upi", "murugan@", "", true);
    row("upi in Tamil letters", "shop/upi", "முருகன்@okaxis", "", true);
    row("receipt 100", "print/receipt", "100", "0", true);
    row("receipt 76", "print/receipt", "76", "0", true);
    row("receipt a word", "print/receipt", "wide", "0", true);
    row("network printer without computer", "print/device", "tcp://", "", true);
    row("network printer, port too high", "print/device", "tcp://10.0.0.5:99999", "", true);
    row("network printer, port 0", "print/device", "tcp://10.0.0.5:0", "", true);
    row("network printer with a path", "print/device", "tcp://10.0.0.5:9100/queue", "", true);
    row("queue name with a blank", "print/device", "Receipt Printer", "", true);
    row("queue name with #", "print/device", "Receipt#2", "", true);
    row("queue name with /", "print/device", "office/receipt", "", true);
    // The variable is checked the same way, and named.
    row("variable receipt 100", "print/receipt", "100", "0", true, true);
    row("variable fill_price maybe", "sales/fill_price", "maybe", "no", true, true);
    row("variable upi", "shop/upi", "kumar@oksbi", "kumar@oksbi", false, true);
}

// Each checked setting takes only what the README allows; any other value is refused, named with where it was
// read, the value and what is allowed, and the setting keeps its default.
void FileStoreTest::settingValuesAreChecked()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, variable);
    QFETCH(QString, taken);
    QFETCH(bool, refused);
    test::ScopedEnvironment environment;
    for (const char* name : kCheckedSettings)
        environment.set(name, QString());
    QTemporaryDir program;
    const QString conf = program.filePath(QStringLiteral("kavolar.conf"));
    {
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The other settings as a shop has them: they stay taken whatever this one holds.
        file.write("[shop]\nname=Murugan Stores\n");
        if (!variable)
            file.write(
                QStringLiteral("[%1]\n%2=%3\n").arg(key.section(u'/', 0, 0), key.section(u'/', 1), value).toUtf8());
    }
    if (variable)
        environment.put(kCheckedSettings.value(key), value.toUtf8());

    const StoreSettings settings = StoreSettings::load(program.path());
    QCOMPARE(takenValue(settings, key), taken);
    QCOMPARE(settings.shopName, QStringLiteral("Murugan Stores"));
    if (!refused) {
        QCOMPARE(settings.refused, QStringList());
        return;
    }
    QCOMPARE(settings.refused.size(), 1);
    const QString said = settings.refused.first();
    const QString where =
        variable ? QString::fromLatin1(kCheckedSettings.value(key))
                 : QStringLiteral("[%1] %2 in %3").arg(key.section(u'/', 0, 0), key.section(u'/', 1), conf);
    QVERIFY2(said.contains(where), qPrintable(said));
    QVERIFY2(said.contains(u'"' + value + u'"'), qPrintable(said));
    // What is allowed, in words a shop can act on.
    const QHash<QString, const char*> allowed{
        {"backup/keep", "a whole number of at least 1"},
        {"sales/fill_price", "allowed is yes or no"},
        {"shop/upi", "name@handle"},
        {"print/receipt", "allowed is 58 or 80"},
        {"print/device", "tcp://HOST:PORT"},
        {"print/drawer", "allowed is yes or no"},
    };
    QVERIFY2(said.contains(QLatin1String(allowed.value(key))), qPrintable(said));
}

void FileStoreTest::missingIndexesAreAdded()
{
    const QString billLookUp = QStringLiteral("SELECT rowid FROM bills WHERE billno = 100005 ORDER BY rowid LIMIT 1");
    const QString itemLookUp = QStringLiteral("SELECT rowid FROM Stocks WHERE serialno = 5 ORDER BY rowid LIMIT 1");
    TempDataFile file;
    file.exec("DROP INDEX bills_billno");
    file.exec("DROP INDEX Stocks_serialno");
    const QString tablesSql = QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'table'");
    const QString tables = file.query(tablesSql);
    QVERIFY(!planOf(file, billLookUp).contains(QLatin1String("INDEX")));
    QVERIFY(!planOf(file, itemLookUp).contains(QLatin1String("INDEX")));

    auto store = openDataStore(file.settings());
    store->ensureIndexes();
    QVERIFY2(planOf(file, billLookUp).contains(QLatin1String("INDEX bills_billno")),
             qPrintable(planOf(file, billLookUp)));
    QVERIFY2(planOf(file, itemLookUp).contains(QLatin1String("INDEX Stocks_serialno")),
             qPrintable(planOf(file, itemLookUp)));
    // Only the indexes: no table, field or record changed.
    QCOMPARE(file.query(tablesSql), tables);
    QCOMPARE(file.query("SELECT A || '/' || B FROM qq"), QStringLiteral("100001/1"));

    // An index of the shop's own that starts with the field serves: no second one is made.
    TempDataFile own;
    own.exec("DROP INDEX Stocks_serialno");
    own.exec("CREATE INDEX by_serial ON Stocks (SerialNo, ITEMNAME)");
    openDataStore(own.settings())->ensureIndexes();
    QCOMPARE(own.query("SELECT group_concat(name) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Stocks'"),
             QStringLiteral("by_serial"));
}

void FileStoreTest::fileThatCannotBeWrittenIsRefused_data()
{
    QTest::addColumn<bool>("protectFolder");
    QTest::newRow("the file") << false;
    QTest::newRow("its folder") << true;
}

void FileStoreTest::fileThatCannotBeWrittenIsRefused()
{
    QFETCH(bool, protectFolder);
    TempDataFile file;
    const WriteProtection protection(protectFolder ? file.folder() : file.path());
    if (!protection.done())
        QSKIP("this machine cannot make a file that this process cannot write (no chattr, or no support for it)");
    auto store = openDataStore(file.settings());
    QCOMPARE(errorCodeOf([&] { store->verify(); }), int(StoreError::CannotOpen));
}

void FileStoreTest::newFileIsTheOwnersOnly()
{
    // Whatever the umask, only the owner may read the shop's data.
    const mode_t saved = umask(0);
    TempDataFile file;
    umask(saved);
    QCOMPARE(QFileInfo(file.path()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

void FileStoreTest::supportShellKeepsThePasswordOutOfHistory()
{
    const QString procedure = readmeBlock(QStringLiteral("support-shell"));
    QVERIFY2(!procedure.isEmpty(), "the README gives no marked procedure for the sqlcipher shell");
    if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty())
        QSKIP("the sqlcipher shell is not installed");
    // The shell keeps its history in the account's home folder, whatever HOME says.
    const QString history = QString::fromLocal8Bit(getpwuid(getuid())->pw_dir) + QStringLiteral("/.sqlite_history");
    QFile before(history);
    const QByteArray kept = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();

    QTemporaryDir folder;
    const QString password = QStringLiteral("Shop's key 2026");
    createDataFile(QDir(folder.path()).filePath(QStringLiteral("dataq.kv7")), password);
    const QByteArray shown = runOnTerminal(
        procedure, folder.path(),
        "Password: ", {password.toUtf8() + "\n", "SELECT 'counters ' || A || '/' || B FROM qq;\n", "\x04"});
    QVERIFY2(shown.contains("counters 100001/1"), shown.constData());
    QVERIFY2(!shown.contains(password.toUtf8()), "the password was shown on the terminal");

    QFile after(history);
    const QByteArray now = after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray();
    QVERIFY(!now.contains(password.toUtf8()));
    QCOMPARE(now, kept);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    StoreTest both;
    FileStoreTest file;
    const int failedBoth = QTest::qExec(&both, argc, argv);
    return failedBoth + QTest::qExec(&file, argc, argv);
}

#include "test_store.moc"
