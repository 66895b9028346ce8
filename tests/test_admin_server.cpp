// kavolar-admin server-init, server-grant and copy: a shop's move to a server and back (on the test server,
// see storedata.h), and the rights of a till's login.

#include "admintool.h"
#include "store/records.h"
#include "store/server/pq.h"
#include "store/server/tilllock.h"
#include "storedata.h"
#include "testsupport.h"

#include <QScopeGuard>
#include <QtTest>

using namespace kv;
using namespace kv::admintest;
using kv::test::TempDataFile;

namespace {

// Texts the copy must carry exactly, in every kind of value a table holds.
void addAwkwardRecords(const StoreSettings& settings)
{
    const QString awkward = QStringLiteral("தமிழ் back\\slash\ttab\nline\r\nend \\N");
    const auto records = Records::open(DataLocation::of(settings));
    records->append(schema::stocks(),
                    {{qint64(123456789012345), awkward, 0.1, -2.5e-300, 1234.5678901234567, QString()},
                     {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}});
    QVariantList bill{qint64(900001), QString(), awkward};
    for (int i = 3; i < schema::bills().fields.size(); ++i)
        bill.append(i % 5 == 0 ? QVariant() : QVariant(QString::number(i) + QStringLiteral("\t\\")));
    records->append(schema::bills(), {bill});
}

// Nothing listens on port 1: the connection is refused at once.
const QString kUnreachable = QStringLiteral("host=127.0.0.1 port=1 user=till password=s3cret-pw dbname=kavolar");

}  // namespace

class AdminServerTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void copyBetweenFiles();
    void serverCommandErrors_data();
    void serverCommandErrors();
    void serverInitAndCopyRoundTrip();
    void serverGrantGivesATillWhatItNeeds();
};

void AdminServerTest::copyBetweenFiles()
{
    TempDataFile original(NewDataOptions{true, 20, 15});
    addAwkwardRecords(original.settings());
    Tool tool(original.settings());
    QTemporaryDir elsewhere;
    const QString copy = QDir(elsewhere.path()).filePath(QStringLiteral("copy.kv7"));

    // A file that is not there yet is made for the copy, keyed with the settings' password.
    QCOMPARE(tool.run({QStringLiteral("copy"), QStringLiteral("file"), copy}), int(admin::Ok));
    QVERIFY2(tool.out().contains(QStringLiteral("Made the new data file %1").arg(copy)), qPrintable(tool.out()));
    QVERIFY2(
        tool.out().contains(
            QStringLiteral("Copied %1 to %2: 1 counter record, 48 stock items, 16 bills").arg(original.path(), copy)),
        qPrintable(tool.out()));
    compareAllTables(DataLocation::of(original.settings()), DataLocation{QString(), copy, test::kTestPassword});

    // A target holding data is refused and left as it was (a file that was there is not removed).
    const QByteArray before = test::fileHash(copy);
    QCOMPARE(tool.run({QStringLiteral("copy"), original.path(), copy}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QStringLiteral("%1 holds data already; nothing was copied (error 3051)").arg(copy)),
             qPrintable(tool.err()));
    QCOMPARE(test::fileHash(copy), before);
    // The same file by another name (a link to it) is the same file.
    const QString link = QDir(elsewhere.path()).filePath(QStringLiteral("link.kv7"));
    QVERIFY(QFile::link(original.path(), link));
    QCOMPARE(tool.run({QStringLiteral("copy"), QStringLiteral("file"), link}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("cannot be copied onto itself")), qPrintable(tool.err()));
    QVERIFY(QFile::remove(link));
    // A stopped copy leaves no new file behind.
    const QString stopped = QDir(elsewhere.path()).filePath(QStringLiteral("stopped.kv7"));
    admin::requestStop();
    const auto forgetStop = qScopeGuard([] { admin::clearStopRequest(); });
    QCOMPARE(tool.run({QStringLiteral("copy"), QStringLiteral("file"), stopped}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("stopped; nothing was copied (error 3000)")), qPrintable(tool.err()));
    QVERIFY(tool.err().contains(QLatin1String("removed again")));
    QCOMPARE(test::filesIn(elsewhere.path()), QStringList{QStringLiteral("copy.kv7")});
}

void AdminServerTest::serverCommandErrors_data()
{
    QTest::addColumn<QStringList>("args");  // NEW stands for a file that is not there yet
    QTest::addColumn<QString>("server");    // the settings' server
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected");
    const QStringList unreachable{"till@127.0.0.1:1/kavolar", "(error 3151)"};
    QTest::newRow("server-init, the settings' server unreachable")
        << QStringList{"server-init"} << kUnreachable << int(admin::Failed) << unreachable;
    QTest::newRow("server-init, a named server unreachable")
        << QStringList{"server-init", kUnreachable} << "" << int(admin::Failed) << unreachable;
    QTest::newRow("copy to the settings' server, unreachable")
        << QStringList{"copy", "file", "server"} << kUnreachable << int(admin::Failed) << unreachable;
    QTest::newRow("copy from a named server, unreachable")
        << QStringList{"copy", kUnreachable, "NEW"} << "" << int(admin::Failed)
        << (unreachable + QStringList{"removed"});
    QTest::newRow("server-init, no server named")
        << QStringList{"server-init"} << "" << int(admin::Usage) << QStringList{"no server is named"};
    QTest::newRow("server-grant, no server named")
        << QStringList{"server-grant", "till"} << "" << int(admin::Usage) << QStringList{"no server is named"};
    QTest::newRow("server-grant, a named server unreachable")
        << QStringList{"server-grant", "till", kUnreachable} << "" << int(admin::Failed) << unreachable;
    QTest::newRow("copy to \"server\", none set")
        << QStringList{"copy", "file", "server"} << "" << int(admin::Failed) << QStringList{"No server is set"};
}

void AdminServerTest::serverCommandErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, server);
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    TempDataFile file;
    StoreSettings settings = file.settings();
    settings.server = server;
    Tool tool(settings);
    args.replaceInStrings(QRegularExpression(QStringLiteral("^NEW$")),
                          QDir(file.folder()).filePath(QStringLiteral("new.kv7")));
    QCOMPARE(tool.run(args), status);
    for (const QString& part : expected)
        QVERIFY2(tool.err().contains(part), qPrintable(tool.err()));
    QVERIFY(!(tool.out() + tool.err()).contains(QLatin1String("s3cret")));  // the password never shows
    QCOMPARE(test::filesIn(file.folder()), QStringList{QStringLiteral("dataq.kv7")});
}

void AdminServerTest::serverInitAndCopyRoundTrip()
{
    KV_REQUIRE_SERVER();
    TempDataFile original(NewDataOptions{true, 40, 25});
    addAwkwardRecords(original.settings());
    original.exec("UPDATE qq SET A = 900002, B = 7777");
    const test::TestSchema schema;
    // The password, when the test server has one, goes into the connection string: it must never show.
    QString connection = schema.connection();
    const QString password = qEnvironmentVariable("PGPASSWORD");
    if (!password.isEmpty())
        connection +=
            QStringLiteral(" password='%1'")
                .arg(QString(password).replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'")));
    StoreSettings settings = original.settings();
    settings.server = connection;
    Tool tool(settings);
    QString said;
    const auto run = [&](const QStringList& args) {
        const int status = tool.run(args);
        said += tool.out() + tool.err();
        return status;
    };

    // A server without the tables: the copy says how they are made.
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("file"), QStringLiteral("server")}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("server-init")), qPrintable(tool.err()));

    QCOMPARE(run({QStringLiteral("server-init")}), int(admin::Ok));
    QVERIFY2(tool.out().contains(QStringLiteral("on the server %1; the counters start at A = 100001, B = 1")
                                     .arg(pq::displayName(connection))),
             qPrintable(tool.out()));
    {
        // A till already working on the new server: the copy would write under it.
        StoreSettings tillSettings = settings;
        tillSettings.server += QStringLiteral(" application_name=till2");
        auto till = openDataStore(tillSettings);
        QCOMPARE(till->nextStockSerial(), 1);
        QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("file"), QStringLiteral("server")}), int(admin::Failed));
        QVERIFY2(tool.err().contains(QLatin1String("running on 1 till connected to the server")) &&
                     tool.err().contains(QLatin1String("nothing was changed (error 3260)")),
                 qPrintable(tool.err()));
    }
    QTRY_VERIFY(test::errorMessageOf([&] { SoleServerAccess alone(connection); }).isEmpty());
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("file"), QStringLiteral("server")}), int(admin::Ok));
    QVERIFY2(tool.out().contains(QStringLiteral("Copied %1 to %2: 1 counter record, 68 stock items, 26 bills")
                                     .arg(original.path(), pq::displayName(connection))),
             qPrintable(tool.out()));

    // Back into a new file: every value equal, of the same kind, and the program goes on from there.
    QTemporaryDir back;
    const StoreSettings backSettings = settingsFor(back.path());
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("server"), backSettings.dataFilePath()}), int(admin::Ok));
    QVERIFY2(tool.out().contains(QLatin1String("Made the new data file")), qPrintable(tool.out()));
    const DataLocation start = DataLocation::of(original.settings());
    compareAllTables(start, DataLocation::fromArgument(connection, settings));
    compareAllTables(start, DataLocation::of(backSettings));
    QCOMPARE(openDataStore(backSettings)->nextBillNumber(), 900002);
    QCOMPARE(openDataStore(backSettings)->findBill(100025)->position, 25);

    // Neither a server nor a file holding data is written again; server-init refuses made tables.
    const QByteArray backBefore = test::fileHash(backSettings.dataFilePath());
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("file"), QStringLiteral("server")}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("holds data already; nothing was copied (error 3051)")),
             qPrintable(tool.err()));
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("server"), backSettings.dataFilePath()}), int(admin::Failed));
    QCOMPARE(test::fileHash(backSettings.dataFilePath()), backBefore);
    QCOMPARE(run({QStringLiteral("server-init")}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("holds the table qq already")), qPrintable(tool.err()));
    compareAllTables(start, DataLocation::fromArgument(connection, settings));
    if (!password.isEmpty())
        QVERIFY(!said.contains(password));
}

// server-init --grant and server-grant give a till's login every right it needs, and only the tables' owner
// can; a server made before the program's own tables gets them first.
void AdminServerTest::serverGrantGivesATillWhatItNeeds()
{
    KV_REQUIRE_SERVER();
    const test::TestSchema schema;
    test::TestRole role, other;
    TempDataFile file;
    StoreSettings settings = file.settings();
    settings.server = schema.connection();
    Tool tool(settings);
    QCOMPARE(tool.run({QStringLiteral("server-init"), QStringLiteral("--grant"), role.name()}), int(admin::Ok));
    QVERIFY2(tool.out().contains(QStringLiteral("Gave the login \"%1\" on the server %2 the rights a till needs:")
                                     .arg(role.name(), pq::displayName(settings.server))) &&
                 tool.out().contains(QStringLiteral("GRANT SELECT, INSERT ON TABLE bills TO %1").arg(role.name())),
             qPrintable(tool.out()));

    StoreSettings till = settings;
    till.server = role.connection(schema.connection());
    {
        auto store = openDataStore(till);
        store->verify();
        QCOMPARE(store->ensureIndexes(), QStringList());
        QCOMPARE(store->saveBill(BillContent{}, {}), 100001);
    }

    // A login that may not give rights is refused, and a login the server does not have.
    Tool asTill(till);
    QCOMPARE(asTill.run({QStringLiteral("server-grant"), other.name()}), int(admin::Failed));
    QVERIFY2(
        asTill.err().contains(QLatin1String("only the owner of the shop's tables (or a superuser) may give rights")),
        qPrintable(asTill.err()));
    QCOMPARE(tool.run({QStringLiteral("server-grant"), QStringLiteral("no such login")}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("has no login (role) \"no such login\"")), qPrintable(tool.err()));

    // A server made before the daily backups' days were kept gets their table, and the login its rights.
    pq::Connection owner(schema.connection());
    owner.ensureOpen();
    owner.exec("DROP TABLE kavolar_backups");
    QCOMPARE(tool.run({QStringLiteral("server-grant"), other.name()}), int(admin::Ok));
    QCOMPARE(owner.execOnce("SELECT has_table_privilege($1, 'kavolar_backups', 'INSERT')", {other.name()}).text(0, 0),
             QStringLiteral("t"));
}

QTEST_MAIN(AdminServerTest)
#include "test_admin_server.moc"
