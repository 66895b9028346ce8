// kavolar-admin check, on a data file and on a server: what it finds in order, and each problem it names.

#include "admintool.h"
#include "storedata.h"
#include "testsupport.h"

#include <QtTest>

using namespace kv;
using namespace kv::admintest;
using kv::test::TempDataFile;

// Each test builds fresh data, runs the check command on it through Tool, and asserts the exit
// status and phrases of the captured output. The failure tests also require the word PROBLEM.
class AdminCheckTest : public QObject {
    Q_OBJECT
private slots:
    // The default locale is set before and after every test, so number texts in the output do not
    // depend on what a test or the machine left behind.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void checkOfAGoodFile();
    void checkFindsProblems_data();
    void checkFindsProblems();
    void checkOfAGoodServer();
    void checkFindsProblemsOnAServer_data();
    void checkFindsProblemsOnAServer();
};

void AdminCheckTest::checkOfAGoodFile()
{
    // The expected lines follow from the data's highest stored numbers. For bills the highest is
    // 100012 and the next is one above it, 100013; for stock the highest serial number is 26 and
    // the next is 27.
    TempDataFile file(NewDataOptions{true, 0, 12});
    Tool tool(file.settings());
    QCOMPARE(tool.run({QStringLiteral("check")}), int(admin::Ok));
    const QString out = tool.out();
    QVERIFY2(out.contains(QLatin1String("Everything is in order.")), qPrintable(out));
    QVERIFY(out.contains(QLatin1String("12 saved")));
    QVERIFY(out.contains(QLatin1String("the next bill gets number 100013 (counter A), above the highest stored number "
                                       "100012")));
    QVERIFY(
        out.contains(QLatin1String("the next stock item gets serial number 27 (counter B), above the highest stored "
                                   "serial number 26")));
    // The check marks each finding with the word PROBLEM, so its absence means nothing was found.
    QVERIFY(!out.contains(QLatin1String("PROBLEM")));
}

void AdminCheckTest::checkFindsProblems_data()
{
    // Each row pairs a change made to fresh data with a phrase the check must then print. The
    // setups password and missing are not SQL; checkFindsProblems handles them itself.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    // A counter at 100003 is not above the highest stored bill number, so the check asks for it to
    // be raised.
    QTest::newRow("counter A not above the bills") << "UPDATE qq SET A = 100003"
                                                   << "counter A must be raised above it";
    // A counter equal to the highest stored serial number counts as not above it.
    QTest::newRow("counter B not above the items") << "UPDATE qq SET B = 26"
                                                   << "counter B must be raised above it";
    // The index names are spelled as the file holds them; the server rows below use lower case.
    QTest::newRow("index on bill numbers gone") << "DROP INDEX bills_billno"
                                                << "index on bill numbers is missing";
    QTest::newRow("index on serial numbers gone") << "DROP INDEX Stocks_serialno"
                                                  << "index on stock serial numbers is missing";
    // A missing table already fails the start-up checks, and the tool passes their message on with
    // its error number.
    QTest::newRow("a table gone") << "DROP TABLE bills"
                                  << "start-up checks fail: The table bills is missing (error 3078)";
    // Stocks is replaced by a table holding only a serial number column, so the table exists but
    // its other fields do not. Only the error number is matched.
    QTest::newRow("a field gone") << "ALTER TABLE Stocks RENAME TO old; CREATE TABLE Stocks (serialno INTEGER)"
                                  << "(error 3265)";
    // With no counter record, counter A is the one the check reports as unreadable.
    QTest::newRow("no counter record") << "DELETE FROM qq"
                                       << "counter A cannot be read";
    QTest::newRow("a bill without number") << "UPDATE bills SET billno = NULL WHERE billno = 100002"
                                           << "1 bill(s) have no number";
    // The bills table is pointed at a page the file does not have, which SQLite's integrity check
    // reports as damage. writable_schema must be on for sqlite_master to accept the update.
    QTest::newRow("damaged") << "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = 9999 WHERE name = "
                                "'bills'"
                             << "integrity check finds damage";
    QTest::newRow("wrong password") << "password"
                                    << "(error 3031)";
    QTest::newRow("no file") << "missing"
                             << "the file is not there";
}

void AdminCheckTest::checkFindsProblems()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    TempDataFile file(NewDataOptions{true, 0, 5});
    StoreSettings settings = file.settings();
    // A wrong password leaves the file as made, and removing the file tests a data file that is
    // not there at all. Any other setup runs as SQL on the file before the tool opens it.
    if (setup == QLatin1String("password"))
        settings.password = QStringLiteral("not the password");
    else if (setup == QLatin1String("missing"))
        QFile::remove(file.path());
    else
        file.exec(setup);
    Tool tool(settings);
    // Every case must end with the Failed status, not merely print a problem.
    QCOMPARE(tool.run({QStringLiteral("check")}), int(admin::Failed));
    QVERIFY2(tool.out().contains(expected), qPrintable(tool.out()));
    QVERIFY(tool.out().contains(QLatin1String("PROBLEM")));
}

void AdminCheckTest::checkOfAGoodServer()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData(NewDataOptions{true, 0, 12});
    Tool tool(data->settings());
    QCOMPARE(tool.run({QStringLiteral("check")}), int(admin::Ok));
    const QString out = tool.out();
    QVERIFY2(out.contains(QLatin1String("Everything is in order.")), qPrintable(out));
    // On a server the output opens with a line naming the data server rather than a file.
    QVERIFY(out.startsWith(QLatin1String("Data server ")));
    QVERIFY(out.contains(QLatin1String("it answers, and passes the program's start-up checks")));
    QVERIFY(out.contains(QLatin1String("12 saved")));
    QVERIFY(out.contains(QLatin1String("the next bill gets number 100013 (counter A), above the highest stored number "
                                       "100012")));
    QVERIFY(out.contains(QLatin1String("the next stock item gets serial number 27 (counter B)")));
    // On a server, bill numbers are kept unique by a rule on the table, and the check reports that
    // rule by this wording.
    QVERIFY(out.contains(QLatin1String("the rule that keeps bill numbers unique is there")));
    QVERIFY(out.contains(QLatin1String("the index on stock serial numbers is there")));
    QVERIFY(!out.contains(QLatin1String("PROBLEM")));
    // The server check says nothing about integrity, whether passed or failed.
    QVERIFY(!out.contains(QLatin1String("integrity")));
}

void AdminCheckTest::checkFindsProblemsOnAServer_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    // The server's counter columns are written in lower case here.
    QTest::newRow("counter A not above the bills") << "UPDATE qq SET a = 100003"
                                                   << "counter A must be raised above it";
    QTest::newRow("counter B not above the items") << "UPDATE qq SET b = 26"
                                                   << "counter B must be raised above it";
    // A second counter record makes the counters unreadable, and the check names counter A.
    QTest::newRow("two counter records") << "INSERT INTO qq (rowid, a, b) VALUES (2, 200000, 100)"
                                         << "counter A cannot be read";
    QTest::newRow("a counter without a value") << "UPDATE qq SET b = NULL"
                                               << "counter B cannot be read";
    // The uniqueness rule must be dropped first, or the server would refuse the duplicate. The
    // check then names the number that is stored twice.
    QTest::newRow("a bill number twice")
        << "ALTER TABLE bills DROP CONSTRAINT bills_billno_unique; UPDATE bills SET billno = 100001 WHERE billno = "
           "100004"
        << "bill number(s) 100001 are stored more than once";
    QTest::newRow("the rule on bill numbers gone") << "ALTER TABLE bills DROP CONSTRAINT bills_billno_unique"
                                                   << "the rule that keeps bill numbers unique is missing";
    QTest::newRow("index on serial numbers gone") << "DROP INDEX stocks_serialno"
                                                  << "index on stock serial numbers is missing";
    QTest::newRow("a bill without number") << "UPDATE bills SET billno = NULL WHERE billno = 100002"
                                           << "1 bill(s) have no number";
    QTest::newRow("a table gone") << "DROP TABLE bills"
                                  << "start-up checks fail: The table bills is missing (error 3078)";
    QTest::newRow("no server there") << "unreachable"
                                     << "(error 3151)";
}

// What a server can hold wrong: the same counters and numbers as a file, and the rule on bill numbers.
void AdminCheckTest::checkFindsProblemsOnAServer()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData(NewDataOptions{true, 0, 5});
    StoreSettings settings = data->settings();
    if (setup == QLatin1String("unreachable"))
        settings.server = QStringLiteral("host=127.0.0.1 port=9 dbname=shop connect_timeout=2");
    else
        data->exec(setup);
    Tool tool(settings);
    QCOMPARE(tool.run({QStringLiteral("check")}), int(admin::Failed));
    QVERIFY2(tool.out().contains(expected), qPrintable(tool.out()));
    QVERIFY(tool.out().contains(QLatin1String("PROBLEM")));
}

// QTEST_MAIN makes a main function that runs each private slot in declaration order, with init
// before and cleanup after each test. Each _data slot supplies the rows its test runs once apiece.
QTEST_MAIN(AdminCheckTest)
#include "test_admin_check.moc"
