// The data server: what only the server has (connections, several tills at once, the support tool's
// server-init and copy) and the server's name in messages. The store's behaviour on the server is
// tested with the file's in test_store.

#include "commitfault.h"
#include "datacare/backup.h"
#include "datacare/copy.h"
#include "datacare/serverinit.h"
#include "delayproxy.h"
#include "store/lockwait.h"
#include "store/server/pq.h"
#include "store/server/serverstore.h"
#include "store/server/serverwatcher.h"
#include "store/server/tilllock.h"
#include "storedata.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QtTest>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kv;
using kv::test::errorCodeOf;
using kv::test::errorMessageOf;
using kv::test::sameRecords;
using kv::test::TempDataFile;
using kv::test::TestData;

namespace {

// The same connection string with another application name, to tell a session apart from the others.
QString named(const QString& connection, const QString& applicationName)
{
    return connection + QStringLiteral(" application_name=") + applicationName;
}

StoreSettings serverSettings(const QString& connection)
{
    StoreSettings settings;
    settings.server = connection;
    return settings;
}

QList<qint64> numbersPrintedBy(QProcess& p)
{
    QList<qint64> numbers;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            numbers.append(line.toLongLong());
    return numbers;
}

QList<qint64> consecutive(qint64 first, int count)
{
    QList<qint64> numbers;
    for (int i = 0; i < count; ++i)
        numbers.append(first + i);
    return numbers;
}

BillContent soldOne()
{
    BillContent bill;
    bill.lines[0] = {QStringLiteral("1            Rice"), QStringLiteral("1"), QStringLiteral("001.00"),
                     QStringLiteral("001.00")};
    return bill;
}

// Another session of the test that holds the first item's row locked until release().
class RowLock {
public:
    RowLock(const QString& connection, const char* where) : m_db(connection)
    {
        m_db.ensureOpen();
        m_tx.emplace(m_db);
        m_db.exec(QByteArray("SELECT * FROM stocks WHERE ") + where + " FOR UPDATE");
    }
    void release() { m_tx->commit(); }

private:
    pq::Connection m_db;
    std::optional<pq::Transaction> m_tx;
};

// What a store operation run on a thread of its own came to.
struct Outcome {
    qint64 number = 0;
    int code = 0;
    QString message;
    QString detail;
    bool unknown = false;  // whether the bill was saved is not known
};

// Saves one bill on a thread of its own (before is run there first): a till that never comes back from
// a server leaves the test waiting at most a minute.
std::future<Outcome> saveApart(std::shared_ptr<DataStore> store, std::function<void()> before)
{
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> outcome = promise->get_future();
    std::thread([store, promise, before] {
        Outcome o;
        before();
        try {
            o.number = store->saveBill(soldOne(), {{1, 1}});
        } catch (const SaveOutcomeUnknown& e) {
            o = {0, int(e.code()), e.message(), e.detail(), true};
        } catch (const StoreError& e) {
            o = {0, int(e.code()), e.message(), e.detail(), false};
        }
        promise->set_value(o);
    }).detach();
    return outcome;
}

}  // namespace

class ServerTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void serverNameWithoutPassword_data();
    void serverNameWithoutPassword();
    void unreachableServer_data();
    void unreachableServer();
    void locationsFromArguments_data();
    void locationsFromArguments();

    void serverTestsRunWhenRequired();
    void wrongPasswordRefused();
    void orderColumnIsNeeded();
    void serverInitMakesTheTables();
    void serverInitRefusesAnyExistingTable();
    void droppedConnectionIsMadeAgain();
    void connectionLostDuringSave();
    void failedCommitLeavesNothing();
    void timeLimitsAreSet();
    void silentServerIsReported();
    void watcherLeavesTheThreadFreeWhileTheServerIsSilent();
    void watcherFollowsChangesAndListensAgain();
    void billNumberSetBackIsRefused();
    void uniqueBillNumbersAddedAtStartUp();
    void saveWhoseCommitAnswerIsLost();
    void saveTakesThreeRoundTrips();
    void batchStopsAtItsFirstFailure();
    void heldConnectionRefusesOtherStatements_data();
    void heldConnectionRefusesOtherStatements();
    void writesWhoseCommitAnswerIsLost_data();
    void writesWhoseCommitAnswerIsLost();
    void writeWhoseOutcomeCannotBeFoundOut();

    void tillsHoldTheServerWhateverTheyCallThemselves();
    void grantedTillDoesItsWork();
    void tillLackingRightsSaysWhich_data();
    void tillLackingRightsSaysWhich();
    void serverThatStopsAnsweringIsGivenUp_data();
    void serverThatStopsAnsweringIsGivenUp();
    void droppedConnectionIsToldInTheProgramsWords();

    void severalTillsSaveDistinctNumbers();
    void severalTillsAddDistinctSerials();
    void tillKilledWhileSaving();
    void tillKilledAtAnyMoment();

    void copyRoundTrip();
    void copyRefusesDataInTheTarget_data();
    void copyRefusesDataInTheTarget();
    void copyFailureLeavesTheTargetEmpty();
    void copyWhoseCommitAnswerIsLost_data();
    void copyWhoseCommitAnswerIsLost();

private:
    // Runs one savebills process per till at the same time with these arguments; what they printed, sorted.
    void runTills(int tills, const QStringList& arguments, QList<qint64>* printed);
    // The process number of the session that waits for a lock, empty when none does.
    QString waitingSession(TestData& data, const QString& applicationName);
    int waitingSessions(TestData& data, const QString& applicationName);
    int sessions(TestData& data, const QString& applicationName);
    void terminate(TestData& data, const QString& applicationName);
};

void ServerTest::runTills(int tills, const QStringList& arguments, QList<qint64>* printed)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < tills; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(QStringLiteral(KV_SAVEBILLS), arguments);
    }
    for (auto& p : processes) {
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        *printed += numbersPrintedBy(*p);
    }
    std::sort(printed->begin(), printed->end());
}

QString ServerTest::waitingSession(TestData& data, const QString& applicationName)
{
    return data.query(QStringLiteral("SELECT min(pid) FROM pg_stat_activity WHERE application_name = '%1' "
                                     "AND wait_event_type = 'Lock'")
                          .arg(applicationName));
}

int ServerTest::waitingSessions(TestData& data, const QString& applicationName)
{
    return data
        .query(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = '%1' "
                              "AND wait_event_type = 'Lock'")
                   .arg(applicationName))
        .toInt();
}

int ServerTest::sessions(TestData& data, const QString& applicationName)
{
    return data
        .query(
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = '%1'").arg(applicationName))
        .toInt();
}

void ServerTest::terminate(TestData& data, const QString& applicationName)
{
    data.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '%1'")
                  .arg(applicationName));
}

// ---- names and places (no server needed) ---------------------------------------------------------

void ServerTest::serverNameWithoutPassword_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("shown");
    QTest::newRow("settings") << "host=shop-pc port=5433 dbname=kavolar user=till password=s3cret-pw"
                              << "till@shop-pc:5433/kavolar";
    QTest::newRow("address") << "postgresql://till:s3cret-pw@shop-pc:5433/kavolar?sslmode=require"
                             << "till@shop-pc:5433/kavolar";
    QTest::newRow("quoted password") << "host=shop-pc user=till password='s3cret pw' dbname=kavolar"
                                     << "till@shop-pc:5432/kavolar";
    QTest::newRow("defaults from the variables") << "passfile=/root/.pgpass dbname=kavolar"
                                                 << "envuser@local socket:5432/kavolar";
    QTest::newRow("database name alone") << "kavolar"
                                         << "envuser@local socket:5432/kavolar";
    QTest::newRow("unreadable, password inside") << "host=shop-pc password=s3cret pw"
                                                 << "(a server setting that cannot be read)";
    QTest::newRow("unreadable address") << "postgresql://till:s3cret-pw@[shop-pc/kavolar"
                                        << "(a server setting that cannot be read)";
}

void ServerTest::serverNameWithoutPassword()
{
    QFETCH(QString, connection);
    QFETCH(QString, shown);
    // What the string leaves out comes from the PG* variables; the password variable never shows.
    test::ScopedEnvironment environment;
    for (const char* v : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGSERVICE"})
        environment.set(v, QString());
    environment.set("PGUSER", QStringLiteral("envuser"));
    environment.set("PGPASSWORD", QStringLiteral("s3cret-env"));
    const QString name = pq::displayName(connection);
    QCOMPARE(name, shown);
    QVERIFY(!name.contains(QLatin1String("s3cret")));
}

void ServerTest::unreachableServer_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("named");
    // Nothing listens on port 1: the connection is refused at once.
    QTest::newRow("refused") << "host=127.0.0.1 port=1 user=till password=s3cret-pw dbname=kavolar"
                             << "till@127.0.0.1:1/kavolar";
    // A password with a blank and no quotes: libpq would quote the word after the blank.
    QTest::newRow("unreadable setting") << "host=127.0.0.1 port=1 password=my s3cret"
                                        << "not a connection string";
}

void ServerTest::unreachableServer()
{
    QFETCH(QString, connection);
    QFETCH(QString, named);
    auto store = openDataStore(serverSettings(connection));
    const QString message = errorMessageOf([&] { store->verify(); });
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("s3cret")), qPrintable(message));
    QCOMPARE(errorCodeOf([&] { store->verify(); }), int(StoreError::ServerUnreachable));
    QCOMPARE(int(StoreError::ServerUnreachable), 3151);
    // Every later operation reports the same while the server stays away; nothing was cached.
    QCOMPARE(errorCodeOf([&] { store->saveBill(BillContent{}, {}); }), int(StoreError::ServerUnreachable));
    QCOMPARE(errorCodeOf([&] { initServer(connection); }), int(StoreError::ServerUnreachable));
}

void ServerTest::locationsFromArguments_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("file");
    QTest::newRow("the settings' file") << "file"
                                        << ""
                                        << "/opt/shop/dataq.kv7";
    QTest::newRow("the settings' server") << "server"
                                          << "host=shop-pc dbname=kavolar"
                                          << "";
    QTest::newRow("settings") << "host=other dbname=kavolar"
                              << "host=other dbname=kavolar"
                              << "";
    QTest::newRow("address") << "postgresql://till@other/kavolar"
                             << "postgresql://till@other/kavolar"
                             << "";
    QTest::newRow("a file") << "/media/usb/dataq.kv7"
                            << ""
                            << "/media/usb/dataq.kv7";
}

void ServerTest::locationsFromArguments()
{
    QFETCH(QString, argument);
    QFETCH(QString, server);
    QFETCH(QString, file);
    StoreSettings settings;
    settings.dataFolder = QStringLiteral("/opt/shop");
    settings.password = QStringLiteral("file-password");
    settings.server = QStringLiteral("host=shop-pc dbname=kavolar");
    const DataLocation location = DataLocation::fromArgument(argument, settings);
    QCOMPARE(location.server, server);
    QCOMPARE(location.filePath, file);
    QCOMPARE(location.password, file.isEmpty() ? QString() : settings.password);
    settings.server.clear();
    QCOMPARE(errorCodeOf([&] { DataLocation::fromArgument(QStringLiteral("server"), settings); }),
             int(StoreError::ServerUnreachable));
}

// ---- one till ------------------------------------------------------------------------------------

void ServerTest::serverTestsRunWhenRequired()
{
    // Fails instead of skipping when the test run says a server must be there (scripts/test.sh).
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    QCOMPARE(openDataStore(data->settings())->nextBillNumber(), 100001);
}

void ServerTest::wrongPasswordRefused()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    const QString role = QStringLiteral("kvtest_till_%1").arg(QCoreApplication::applicationPid());
    data->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'right-password'").arg(role));
    const QString connection = data->settings().server + QStringLiteral(" user=%1 password=wr0ng-secret").arg(role);
    const QString message = errorMessageOf([&] { openDataStore(serverSettings(connection))->verify(); });
    data->exec(QStringLiteral("DROP ROLE %1").arg(role));
    if (message.isEmpty())
        QSKIP("the test server lets its users in without a password");
    QVERIFY2(message.contains(role), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("wr0ng")), qPrintable(message));
    QCOMPARE(errorCodeOf([&] { openDataStore(serverSettings(connection))->verify(); }),
             int(StoreError::ServerUnreachable));
}

void ServerTest::orderColumnIsNeeded()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->exec("ALTER TABLE bills DROP COLUMN rowid");
    QCOMPARE(errorCodeOf([&] { openDataStore(data->settings())->verify(); }), int(StoreError::FieldMissing));
    // A field made in capitals within quotes is not the one the program's statements reach.
    data->exec("ALTER TABLE bills ADD COLUMN rowid bigint; ALTER TABLE stocks RENAME COLUMN itemname TO \"ITEMNAME\"");
    QCOMPARE(errorCodeOf([&] { openDataStore(data->settings())->verify(); }), int(StoreError::FieldMissing));
}

void ServerTest::serverInitMakesTheTables()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();  // made by initServer
    const QString columns =
        data->query("SELECT string_agg(table_name || '.' || column_name || ' ' || data_type, ', ' ORDER BY table_name, "
                    "ordinal_position) FROM information_schema.columns WHERE table_schema = current_schema() "
                    "AND table_name IN ('qq', 'stocks') OR table_schema = current_schema() AND table_name = 'bills' "
                    "AND column_name IN ('rowid', 'billno', 'date', '1itemcodeanditemname', '12tprice', 'gtotoal')");
    QCOMPARE(columns,
             QStringLiteral("bills.rowid bigint, bills.billno bigint, bills.date text, bills.1itemcodeanditemname "
                            "text, bills.12tprice text, bills.gtotoal text, qq.rowid bigint, qq.a bigint, "
                            "qq.b bigint, stocks.rowid bigint, stocks.serialno bigint, stocks.itemname text, "
                            "stocks.stockqty double precision, stocks.sellingprice double precision, "
                            "stocks.coastprice double precision, stocks.entereddate text"));
    QCOMPARE(data->query("SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                         "AND table_name = 'bills'"),
             QStringLiteral("53"));
    QCOMPARE(data->query("SELECT string_agg(indexdef, '; ' ORDER BY indexname) FROM pg_indexes "
                         "WHERE schemaname = current_schema() AND indexname NOT LIKE '%pkey'")
                 .remove(data->query("SELECT current_schema() || '.'")),
             QStringLiteral("CREATE INDEX bills_billno ON bills USING btree (billno, rowid); "
                            "CREATE UNIQUE INDEX bills_billno_unique ON bills USING btree (billno); "
                            "CREATE INDEX stocks_serialno ON stocks USING btree (serialno, rowid)"));
    QCOMPARE(data->records(schema::counters()), QStringList{"100001|1"});
    // Plain SQL reaches the tables by the file's names.
    QCOMPARE(data->query("SELECT A || '/' || B FROM QQ"), QStringLiteral("100001/1"));
    // The program's own table of the daily backups' days, empty; no table grows with the saves.
    QCOMPARE(data->query("SELECT count(*) FROM kavolar_backups"), QStringLiteral("0"));
    QCOMPARE(data->query("SELECT to_regclass('kavolar_saves') IS NULL"), QStringLiteral("t"));
}

void ServerTest::serverInitRefusesAnyExistingTable()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->exec("DROP TABLE qq, stocks");
    QCOMPARE(errorCodeOf([&] { initServer(data->settings().server); }), int(StoreError::CannotOpen));
    // Nothing was made: the two tables are still missing.
    QCOMPARE(data->query("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename IN ('qq', "
                         "'stocks', 'bills')"),
             QStringLiteral("1"));
}

void ServerTest::droppedConnectionIsMadeAgain()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    const QString till = QStringLiteral("till_dropped");
    auto store = openDataStore(serverSettings(named(data->settings().server, till)));
    store->verify();
    QCOMPARE(sessions(*data, till), 1);
    // The server restarts, or its administrator ends the session, while the till is idle.
    terminate(*data, till);
    QTRY_COMPARE(sessions(*data, till), 0);
    QCOMPARE(store->saveBill(BillContent{}, {}), 100001);
    QCOMPARE(store->billCount(), 1);
    QCOMPARE(sessions(*data, till), 1);
}

void ServerTest::connectionLostDuringSave()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 10.0, 5.0, 4.0, QString()}});
    const QString till = QStringLiteral("till_lost");
    auto store = openDataStore(serverSettings(named(data->settings().server, till)));
    store->verify();

    // The connection drops twice while the save waits inside its transaction (after the bill, before the
    // stock): the save is tried once more on a new connection, then fails with the file's failure code.
    {
        RowLock lock(data->settings().server, "serialno = 1");
        auto save = std::async(std::launch::async, [&] { return store->saveBill(soldOne(), {{1, 1}}); });
        QString first, second;
        QTRY_VERIFY(!(first = waitingSession(*data, till)).isEmpty());
        terminate(*data, till);
        QTRY_VERIFY(!(second = waitingSession(*data, till)).isEmpty() && second != first);
        terminate(*data, till);
        QCOMPARE(errorCodeOf([&] { save.get(); }), int(StoreError::Failure));
        lock.release();
    }
    QCOMPARE(store->billCount(), 0);
    QCOMPARE(store->nextBillNumber(), 100001);
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"10.0"});

    // Dropped once: the second try saves the bill, once.
    {
        RowLock lock(data->settings().server, "serialno = 1");
        auto save = std::async(std::launch::async, [&] { return store->saveBill(soldOne(), {{1, 1}}); });
        QString first, second;
        QTRY_VERIFY(!(first = waitingSession(*data, till)).isEmpty());
        terminate(*data, till);
        QTRY_VERIFY(!(second = waitingSession(*data, till)).isEmpty() && second != first);
        lock.release();
        QCOMPARE(save.get(), 100001);
    }
    QCOMPARE(store->billCount(), 1);
    QCOMPARE(store->nextBillNumber(), 100002);
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"9.0"});
}

void ServerTest::timeLimitsAreSet()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    test::ScopedEnvironment environment;
    environment.set("PGCONNECT_TIMEOUT", QString());
    pq::Connection db(data->settings().server);
    db.setSessionSetup(ServerStore::sessionSetup());
    db.ensureOpen();
    const QStringList limits{db.setting("connect_timeout"),  db.setting("keepalives"),
                             db.setting("keepalives_idle"),  db.setting("keepalives_interval"),
                             db.setting("keepalives_count"), db.setting("tcp_user_timeout")};
    QCOMPARE(limits, QStringList({"10", "1", "5", "2", "3", "10000"}));
    QCOMPARE(db.exec(QByteArrayLiteral("SHOW lock_timeout")).text(0, 0), QStringLiteral("10s"));
    QCOMPARE(db.exec(QByteArrayLiteral("SHOW idle_in_transaction_session_timeout")).text(0, 0), QStringLiteral("15s"));

    // The connection string's own settings, and libpq's variable, come first.
    pq::Connection own(data->settings().server + QStringLiteral(" connect_timeout=4 keepalives_idle=30"));
    own.ensureOpen();
    QCOMPARE(own.setting("connect_timeout") + u'/' + own.setting("keepalives_idle"), QStringLiteral("4/30"));
    environment.set("PGCONNECT_TIMEOUT", QStringLiteral("7"));
    pq::Connection variable(data->settings().server);
    variable.ensureOpen();
    QCOMPARE(variable.setting("connect_timeout"), QStringLiteral("7"));
}

void ServerTest::silentServerIsReported()
{
    // A server that takes the connection and then never answers (hung, or stopped by a debugger).
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    QCOMPARE(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString connection =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=kavolar user=till sslmode=disable").arg(ntohs(address.sin_port));

    test::ScopedEnvironment environment;
    environment.set("PGCONNECT_TIMEOUT", QString());
    // The till is told, rather than left waiting; a till that still waits after a minute has no limit.
    auto outcome = std::make_shared<std::promise<int>>();
    std::future<int> reported = outcome->get_future();
    std::thread([connection, outcome] {
        auto store = openDataStore(serverSettings(connection));
        outcome->set_value(errorCodeOf([&] { store->verify(); }));
    }).detach();
    QVERIFY2(reported.wait_for(std::chrono::seconds(60)) == std::future_status::ready,
             "the till still waits for a server that does not answer");
    QCOMPARE(reported.get(), int(StoreError::ServerUnreachable));
    close(listener);
}

// A server that takes connections and never answers, nor accepts them (hung, or stopped by a debugger).
class SilentServer {
public:
    SilentServer()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_socket, 4) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("no silent server");
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(m_socket); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return m_port; }
    // A connection has come and waits to be accepted.
    bool called() const
    {
        pollfd waiting{m_socket, POLLIN, 0};
        return poll(&waiting, 1, 0) == 1;
    }

private:
    int m_socket = socket(AF_INET, SOCK_STREAM, 0);
    int m_port = 0;
};

// The watcher of other tills' changes makes its connection on a thread of its own: a server that never
// answers holds up neither its making, nor this thread's events, nor its end.
void ServerTest::watcherLeavesTheThreadFreeWhileTheServerIsSilent()
{
    const SilentServer server;
    QList<bool> waits;  // waits this thread reported (the busy cursor)
    setLockWaitObserver([&](bool waiting) { waits << waiting; });
    // The connection's own limit is an hour: nothing here may wait for it.
    auto watcher = std::make_unique<ServerChangeWatcher>(
        QStringLiteral("host=127.0.0.1 port=%1 dbname=kavolar user=till sslmode=disable connect_timeout=3600")
            .arg(server.port()));
    QTRY_VERIFY(server.called());
    bool passed = false;
    QTimer::singleShot(0, [&] { passed = true; });
    QTRY_VERIFY(passed);
    QVERIFY(!watcher->isListening());
    watcher.reset();
    setLockWaitObserver({});
    QCOMPARE(waits, QList<bool>());
}

// The watcher tells what another till adds, changes and saves; cut off, it listens again and says that changes
// may have gone by unseen, and goes on telling.
void ServerTest::watcherFollowsChangesAndListensAgain()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    ServerChangeWatcher watcher(named(data->settings().server, QStringLiteral("till_watcher")));
    QSignalSpy added(&watcher, &ChangeWatcher::itemsAdded);
    QSignalSpy changed(&watcher, &ChangeWatcher::itemsChanged);
    QSignalSpy moved(&watcher, &ChangeWatcher::billNumberMoved);
    QSignalSpy lost(&watcher, &ChangeWatcher::lostTrack);
    QTRY_VERIFY(watcher.isListening());
    const int began = int(lost.count());

    auto otherTill = openDataStore(data->settings());
    const auto addRice = [&] {
        return otherTill->addStockItem({QStringLiteral("Rice"), QStringLiteral("50"), QStringLiteral("40"),
                                        QStringLiteral("35"), QStringLiteral("05/Jan/2007")});
    };
    addRice();
    QTRY_COMPARE(added.count(), 1);
    const auto shown = otherTill->stockItem(1);
    QVERIFY(shown);
    QCOMPARE(otherTill->changeStockItem(1, *shown,
                                        {QStringLiteral("Ponni Rice"), QStringLiteral("50"), QStringLiteral("42")}),
             StockChange::Written);
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QList<qint64>>(), QList<qint64>{1});
    QCOMPARE(otherTill->saveBill(soldOne(), {}), 100001);
    QTRY_VERIFY(moved.count() >= 1);

    terminate(*data, QStringLiteral("till_watcher"));
    QTRY_COMPARE(lost.count(), began + 1);
    QTRY_VERIFY(watcher.isListening());
    addRice();
    QTRY_COMPARE(added.count(), 2);
    QCOMPARE(lost.count(), began + 1);
}

void ServerTest::billNumberSetBackIsRefused()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    auto store = openDataStore(data->settings());
    store->ensureIndexes();
    QCOMPARE(store->saveBill(soldOne(), {}), 100001);
    QCOMPARE(store->saveBill(soldOne(), {}), 100002);
    // Someone set the counter back by hand: the number is taken, and the save says so instead of storing
    // a second bill under it.
    data->exec("UPDATE qq SET a = 100002");
    const auto save = [&] { store->saveBill(soldOne(), {}); };
    QCOMPARE(errorCodeOf(save), int(StoreError::Failure));
    const QString message = errorMessageOf(save);
    QVERIFY2(message.startsWith(QStringLiteral("bill number 100002 is stored already")), qPrintable(message));
    QCOMPARE(store->billCount(), 2);
    QCOMPARE(data->query("SELECT a FROM qq"), QStringLiteral("100002"));
}

void ServerTest::uniqueBillNumbersAddedAtStartUp()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    const QString uniqueIndexes = QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() "
                                                 "AND indexdef LIKE 'CREATE UNIQUE INDEX % ON % (billno)'");
    // A server made before the numbers were kept unique, with numbers that repeat.
    data->exec("ALTER TABLE bills DROP CONSTRAINT IF EXISTS bills_billno_unique");
    QCOMPARE(data->query(uniqueIndexes), QStringLiteral("0"));
    data->exec("INSERT INTO bills (rowid, billno) VALUES (1, 100001), (2, 100001), (3, 100002), (4, 100003), "
               "(5, 100003), (6, 100003)");
    auto store = openDataStore(data->settings());
    const QStringList notes = store->ensureIndexes();
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes[0].contains(QStringLiteral("100001, 100003")) && !notes[0].contains(QStringLiteral("100002")),
             qPrintable(notes[0]));
    QCOMPARE(data->query(uniqueIndexes), QStringLiteral("0"));

    // Once every number is stored once, the next start adds it.
    data->exec("DELETE FROM bills WHERE rowid IN (2, 5, 6)");
    QCOMPARE(store->ensureIndexes(), QStringList());
    QCOMPARE(data->query(uniqueIndexes), QStringLiteral("1"));
    QCOMPARE(store->ensureIndexes(), QStringList());
}

void ServerTest::saveWhoseCommitAnswerIsLost()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 10.0, 5.0, 4.0, QString()}});
    auto store = openDataStore(data->settings());
    store->verify();
    store->ensureIndexes();

    // The server committed, and the connection dropped while its answer was on the way: the till finds
    // the save on the server and says which number it got.
    test::injectCommitFault(test::CommitFault::AfterCommitted);
    QCOMPARE(store->saveBill(soldOne(), {{1, 1}}), 100001);
    QCOMPARE(store->billCount(), 1);
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"9.0"});

    // The connection dropped before COMMIT reached the server: truly not saved, and the next save is the
    // only one.
    test::injectCommitFault(test::CommitFault::BeforeSending);
    const auto save = [&] { store->saveBill(soldOne(), {{1, 1}}); };
    QCOMPARE(errorCodeOf(save), int(StoreError::Failure));
    test::injectCommitFault(test::CommitFault::BeforeSending);
    const QString message = errorMessageOf(save);
    QVERIFY2(message.endsWith(QStringLiteral("so it was not saved")), qPrintable(message));
    QCOMPARE(store->billCount(), 1);
    QCOMPARE(store->saveBill(soldOne(), {{1, 1}}), 100002);
    QCOMPARE(store->billCount(), 2);
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"8.0"});
    // Found out from the transaction's own id: nothing is kept for it on the server.
    QCOMPARE(data->query("SELECT to_regclass('kavolar_saves') IS NULL"), QStringLiteral("t"));
}

void ServerTest::serverThatStopsAnsweringIsGivenUp_data()
{
    QTest::addColumn<bool>("network");   // the network stops forwarding (else the till's session stops)
    QTest::addColumn<bool>("atCommit");  // with the COMMIT on its way (else between two saves)
    QTest::newRow("session stopped between saves") << false << false;
    QTest::newRow("session stopped at the commit") << false << true;
    QTest::newRow("network stopped between saves") << true << false;
    QTest::newRow("network stopped at the commit") << true << true;
}

void ServerTest::serverThatStopsAnsweringIsGivenUp()
{
    KV_REQUIRE_SERVER();
    QFETCH(bool, network);
    QFETCH(bool, atCommit);
    const test::ShortAnswerLimit limit;
    const auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 10.0, 5.0, 4.0, QString()}});
    pq::Connection admin(test::testServerConnection());
    admin.ensureOpen();
    test::DelayProxy proxy(admin.setting("host").toLocal8Bit(), admin.setting("port").toInt());
    const QString till = QStringLiteral("till_stuck");
    QString connection = named(data->settings().server, till);
    if (network)
        connection += QStringLiteral(" host=127.0.0.1 port=%1 sslmode=disable gssencmode=disable connect_timeout=2")
                          .arg(proxy.port());
    std::shared_ptr<DataStore> store = openDataStore(serverSettings(connection));
    store->ensureIndexes();
    QCOMPARE(store->saveBill(soldOne(), {{1, 1}}), 100001);
    const QList<qint64> pids = test::sessionsNamed(*data, till);
    QCOMPARE(pids.size(), 1);
    const qint64 pid = pids[0];
    test::StoppedSessions session(pids);
    const auto stop = [&session, &proxy, network] { network ? proxy.setForwarding(false) : void(session.stop()); };
    if (!atCommit)
        stop();

    // The till gives the server up after its limit and says so in its own words; with the COMMIT on its
    // way it cannot know whether the bill was saved, and says that.
    std::future<Outcome> save = saveApart(store, [&stop, atCommit] {
        if (atCommit)
            test::beforeNextCommit(stop);
    });
    QVERIFY2(save.wait_for(std::chrono::minutes(1)) == std::future_status::ready,
             "the till still waits for a server that stopped answering");
    QVERIFY(network || session.stopped());
    const Outcome outcome = save.get();
    QCOMPARE(outcome.code, int(StoreError::Failure));
    QCOMPARE(outcome.unknown, atCommit);
    if (!atCommit)
        QVERIFY2(outcome.message.contains(QStringLiteral("stopped answering")), qPrintable(outcome.message));
    for (const char* serversOwn : {"FATAL", "ERROR", "CONTEXT", "kv_", "timeout expired", "server closed"})
        QVERIFY2(!outcome.message.contains(QLatin1String(serversOwn)), qPrintable(outcome.message));

    // Once the server answers again, the stuck session ends, and the till saves on: each bill once, each
    // with its stock, whatever became of the one in doubt.
    session.resume();
    proxy.setForwarding(true);
    QTRY_COMPARE_WITH_TIMEOUT(
        data->query(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)),
        QStringLiteral("0"), 30000);
    const qint64 next = store->saveBill(soldOne(), {{1, 1}});
    const int bills = int(store->billCount());
    QCOMPARE(next, 100000 + bills);
    if (!atCommit)
        QCOMPARE(bills, 2);
    QVERIFY(bills == 2 || bills == 3);
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{QString::number(10 - bills) + ".0"});
}

void ServerTest::droppedConnectionIsToldInTheProgramsWords()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 10.0, 5.0, 4.0, QString()}});
    const QString till = QStringLiteral("till_ended");
    auto store = openDataStore(serverSettings(named(data->settings().server, till)));
    store->ensureIndexes();

    // The server's administrator ends the till's session twice while the save waits for a row: the save
    // fails, saying what happened in the program's words; the server's own text stays in the detail, for
    // kavolar-admin --verbose.
    RowLock lock(data->settings().server, "serialno = 1");
    std::shared_ptr<DataStore> shared = std::move(store);
    std::future<Outcome> save = saveApart(shared, [] {});
    QString first, second;
    QTRY_VERIFY(!(first = waitingSession(*data, till)).isEmpty());
    terminate(*data, till);
    QTRY_VERIFY(!(second = waitingSession(*data, till)).isEmpty() && second != first);
    terminate(*data, till);
    QVERIFY(save.wait_for(std::chrono::minutes(1)) == std::future_status::ready);
    const Outcome outcome = save.get();
    lock.release();
    QCOMPARE(outcome.code, int(StoreError::Failure));
    QCOMPARE(outcome.message, QStringLiteral("the server %1 ended the connection")
                                  .arg(pq::displayName(named(data->settings().server, till))));
    QVERIFY2(outcome.detail.contains(QLatin1String("terminating connection due to administrator command")),
             qPrintable(outcome.detail));
    QCOMPARE(shared->billCount(), 0);

    // The network to the server goes while the till is idle, and the server cannot be reached again: said
    // so, with the reason kept aside.
    pq::Connection admin(test::testServerConnection());
    admin.ensureOpen();
    auto proxy = std::make_unique<test::DelayProxy>(admin.setting("host").toLocal8Bit(), admin.setting("port").toInt());
    const QString connection =
        data->settings().server +
        QStringLiteral(" host=127.0.0.1 port=%1 sslmode=disable gssencmode=disable connect_timeout=2")
            .arg(proxy->port());
    auto away = openDataStore(serverSettings(connection));
    away->verify();
    proxy.reset();
    try {
        away->saveBill(soldOne(), {{1, 1}});
        QFAIL("saved through a network that is gone");
    } catch (const StoreError& e) {
        QCOMPARE(int(e.code()), int(StoreError::ServerUnreachable));
        QCOMPARE(e.message(), QStringLiteral("the server %1 cannot be reached").arg(pq::displayName(connection)));
        QVERIFY2(!e.detail().isEmpty(), "the reason is lost");
    }
}

void ServerTest::saveTakesThreeRoundTrips()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    QList<QVariantList> items;
    BillContent bill;
    std::vector<StockDeduction> deductions;
    for (int n = 0; n < 12; ++n) {
        items.append({qint64(n + 1), QStringLiteral("Item %1").arg(n + 1), 100.0, 5.0, 4.0, QString()});
        bill.lines[n] = {QStringLiteral("%1            Item %1").arg(n + 1), QStringLiteral("2"),
                         QStringLiteral("005.00"), QStringLiteral("010.00")};
        deductions.push_back({double(n + 1), 2});
    }
    data->insert(schema::stocks(), items);
    ServerStore store(data->settings().server);
    store.verify();

    // Whatever the number of lines: on a shop's Wi-Fi each round trip costs milliseconds. The first save on
    // a connection prepares its statements as well.
    for (int save = 0; save < 2; ++save) {
        const qint64 before = store.roundTrips();
        QCOMPARE(store.saveBill(bill, deductions), 100001 + save);
        const qint64 taken = store.roundTrips() - before;
        QVERIFY2(taken <= 3, qPrintable(QStringLiteral("save %1 took %2 round trips").arg(save + 1).arg(taken)));
    }
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList(12, QStringLiteral("96.0")));
    QCOMPARE(data->records(schema::counters()), QStringList{"100003|1"});
}

void ServerTest::batchStopsAtItsFirstFailure()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    pq::Connection db(data->settings().server);
    db.ensureOpen();
    const pq::Query number{"test_number", "SELECT $1::bigint * 2"};
    const pq::Query later{"test_later", "SELECT $1::bigint + 1"};

    // The statement after a failure is skipped (and so not prepared); the failure is the one exec raises.
    pq::Batch batch(db);
    batch.add(number, {21});
    batch.add(number, {QStringLiteral("not a number")});
    batch.add(later, {1});
    const qint64 before = db.roundTrips();
    batch.run();
    QCOMPARE(db.roundTrips() - before, 1);
    QCOMPARE(batch.result(0).int64(0, 0), 42);
    QCOMPARE(errorCodeOf([&] { batch.result(1); }), int(StoreError::RefusedValue));
    QCOMPARE(errorCodeOf([&] { batch.check(); }), int(StoreError::RefusedValue));

    // The connection goes on: the skipped statement is prepared when it next runs.
    pq::Batch next(db);
    next.add(later, {1});
    next.add(number, {5});
    next.run();
    next.check();
    QCOMPARE(next.result(0).int64(0, 0), 2);
    QCOMPARE(next.result(1).int64(0, 0), 10);
    QCOMPARE(db.exec(later, {2}).int64(0, 0), 3);
}

void ServerTest::heldConnectionRefusesOtherStatements_data()
{
    QTest::addColumn<QString>("hold");   // what holds the connection while a statement is tried
    QTest::addColumn<QString>("named");  // how the refusal names it
    QTest::newRow("COPY") << "copy"
                          << "a COPY";
    QTest::newRow("streamed query") << "stream"
                                    << "a streamed query";
    QTest::newRow("batch waiting for its answers") << "batch"
                                                   << "a batch of statements";
}

// While a COPY, a streamed query or a batch holds the connection, any other statement on it is refused at once,
// saying why, and what holds it goes on unharmed; then the connection takes statements again.
void ServerTest::heldConnectionRefusesOtherStatements()
{
    QFETCH(QString, hold);
    QFETCH(QString, named);
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 10.0, 5.0, 4.0, QString()}});
    pq::Connection db(data->settings().server);
    db.ensureOpen();
    const pq::Query number{"test_number", "SELECT $1::bigint * 2"};
    QString refusal;
    const auto tryStatement = [&] { refusal = errorMessageOf([&] { db.exec(number, {21}); }); };
    QString held;  // what the hold came to
    if (hold == QLatin1String("copy")) {
        db.exec("CREATE TEMP TABLE held (n bigint)");
        pq::Transaction tx(db);
        pq::CopyIn copy(db, "COPY held (n) FROM STDIN");
        copy.row({qint64(1)});
        tryStatement();
        copy.row({qint64(2)});
        copy.finish();
        tx.commit();
        held = db.exec("SELECT string_agg(n::text, ',' ORDER BY n) FROM held").text(0, 0);
        QCOMPARE(held, QStringLiteral("1,2"));
    } else if (hold == QLatin1String("stream")) {
        QStringList rows;
        db.stream("SELECT generate_series(1, 3)", [&](const pq::Result& row) {
            if (rows.isEmpty())
                tryStatement();
            rows << row.text(0, 0);
        });
        QCOMPARE(rows.join(u','), QStringLiteral("1,2,3"));
    } else {
        // The batch waits for a row another session holds; the wait lets this thread's tick run meanwhile,
        // which tries a statement and then lets the row go.
        RowLock lock(data->settings().server, "rowid = 1");
        setLockWaitObserver([](bool) {});
        setLockWaitTick([&] {
            if (!refusal.isEmpty())
                return;
            tryStatement();
            lock.release();
        });
        pq::Batch batch(db);
        batch.add(number, {1});
        const int locked = batch.add(QByteArray("SELECT stockqty FROM stocks WHERE rowid = 1 FOR UPDATE"));
        batch.add(number, {2});
        batch.run();
        setLockWaitTick({});
        setLockWaitObserver({});
        batch.check();
        QCOMPARE(batch.result(0).int64(0, 0), 2);
        QCOMPARE(batch.result(locked).int64(0, 0), 10);
        QCOMPARE(batch.result(2).int64(0, 0), 4);
    }
    QVERIFY2(refusal.startsWith(QStringLiteral("a statement (test_number) was not sent to the server %1: %2 holds the "
                                               "connection until it ends")
                                    .arg(pq::displayName(data->settings().server), named)),
             qPrintable(refusal));
    QCOMPARE(db.exec(number, {21}).int64(0, 0), 42);
}

void ServerTest::failedCommitLeavesNothing()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 10.0, 5.0, 4.0, QString()}});
    // A check the server runs only at COMMIT, after every statement of the save went through.
    data->exec("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
               "$$BEGIN RAISE EXCEPTION 'refused at commit'; END$$; "
               "CREATE CONSTRAINT TRIGGER check_at_commit AFTER INSERT ON bills DEFERRABLE INITIALLY DEFERRED "
               "FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()");
    auto store = openDataStore(data->settings());
    QCOMPARE(errorCodeOf([&] { store->saveBill(soldOne(), {{1, 1}}); }), int(StoreError::Failure));
    QCOMPARE(store->billCount(), 0);
    QCOMPARE(store->nextBillNumber(), 100001);
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"10.0"});
    // The connection goes on serving.
    data->exec("DROP TRIGGER check_at_commit ON bills");
    QCOMPARE(store->saveBill(soldOne(), {{1, 1}}), 100001);
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"9.0"});
}

namespace {

// What a till writes, and what it answers, as text: the same work on two servers answers alike.
QString doWork(DataStore& store, const QString& work)
{
    if (work == QLatin1String("item")) {
        const AddedStockItem added = store.addStockItem(
            {QStringLiteral("Dal"), QStringLiteral("7"), QStringLiteral("90"), QStringLiteral("80"), "05/Jan/2007"});
        return QStringLiteral("added as serial %1, next %2").arg(added.serial).arg(added.nextSerial);
    }
    if (work == QLatin1String("change")) {
        const StockChange changed = store.changeStockItem(
            1, *store.stockItem(1), {QStringLiteral("Red Rice"), QStringLiteral("12"), QStringLiteral("6")});
        return changed == StockChange::Written ? QStringLiteral("written") : QStringLiteral("not written");
    }
    if (work == QLatin1String("import")) {
        const StockImportOutcome imported =
            store.importStockItems({{std::nullopt,
                                     {QStringLiteral("Oil"), QStringLiteral("3"), QStringLiteral("150"),
                                      QStringLiteral("140"), "05/Jan/2007"}},
                                    {qint64(40),
                                     {QStringLiteral("Salt"), QStringLiteral("9"), QStringLiteral("20"),
                                      QStringLiteral("15"), "05/Jan/2007"}}},
                                   false);
        QStringList serials;
        for (const qint64 serial : imported.added)
            serials.append(QString::number(serial));
        return QStringLiteral("added %1").arg(serials.join(u','));
    }
    return QStringLiteral("bill %1").arg(store.saveBill(soldOne(), {{1, 1}}));
}

// Everything the three tables hold.
QStringList everything(const TestData& data)
{
    QStringList all;
    for (const schema::Table& table : schema::tables())
        all += data.records(table);
    return all;
}

std::unique_ptr<TestData> shopWithRice()
{
    auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 10.0, 5.0, 4.0, QString()}});
    data->exec("UPDATE qq SET b = 2");
    return data;
}

}  // namespace

void ServerTest::writesWhoseCommitAnswerIsLost_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<int>("fault");
    for (const char* work : {"item", "change", "import", "bill"}) {
        QTest::addRow("%s, answer lost after the commit", work) << work << int(test::CommitFault::AfterCommitted);
        QTest::addRow("%s, connection lost before the commit", work) << work << int(test::CommitFault::BeforeSending);
    }
}

// A write whose COMMIT answer is lost ends as one whose answer came: stored once and answered as stored, or
// not stored and said so, and then done once by the next press. The same work on a second server, without a
// fault, shows what "once" holds.
void ServerTest::writesWhoseCommitAnswerIsLost()
{
    QFETCH(QString, work);
    QFETCH(int, fault);
    KV_REQUIRE_SERVER();
    const auto data = shopWithRice();
    const auto twin = shopWithRice();
    auto store = openDataStore(data->settings());
    store->verify();
    auto twinStore = openDataStore(twin->settings());
    const QString answer = doWork(*twinStore, work);
    const QStringList before = everything(*data);

    test::injectCommitFault(test::CommitFault(fault));
    if (test::CommitFault(fault) == test::CommitFault::AfterCommitted) {
        QString answered;
        const QString failure = errorMessageOf([&] { answered = doWork(*store, work); });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(answered, answer);
    } else {
        try {
            doWork(*store, work);
            QFAIL("a write whose connection was lost before its commit said it was stored");
        } catch (const SaveNotStored& e) {
            QVERIFY2(e.message().contains(QLatin1String("was lost")), qPrintable(e.message()));
        }
        QCOMPARE(everything(*data), before);
        // Pressed again: done once.
        QCOMPARE(doWork(*store, work), answer);
    }
    QCOMPARE(everything(*data), everything(*twin));
}

// When the server cannot be asked after the lost answer, the till says so and how to look, never "failed":
// here the till's login may not connect again (it keeps the connection it has).
void ServerTest::writeWhoseOutcomeCannotBeFoundOut()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    test::TestRole role;
    grantTillRights(data->settings().server, role.name());
    auto store = openDataStore(serverSettings(role.connection(data->settings().server)));
    store->verify();
    role.exec(QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(role.name()));
    test::injectCommitFault(test::CommitFault::AfterCommitted);
    try {
        doWork(*store, QStringLiteral("item"));
        QFAIL("an item whose outcome cannot be found out was answered as added");
    } catch (const SaveOutcomeUnknown& e) {
        QVERIFY2(e.message().contains(QLatin1String("whether the item was added cannot be found out now")) &&
                     e.message().contains(QLatin1String("Look in the stock list for serial number 1")),
                 qPrintable(e.message()));
    }
    role.exec(QStringLiteral("ALTER ROLE %1 LOGIN").arg(role.name()));
    QCOMPARE(data->records(schema::stocks()).size(), 1);
}

// ---- who works on the server, and with which rights -----------------------------------------------

// Each till holds the tills' lock, whatever its connection string calls it, and once however many connections
// it has; what replaces the data refuses while any holds it, and no till starts while it runs.
void ServerTest::tillsHoldTheServerWhateverTheyCallThemselves()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    const QString server = data->settings().server;
    const auto refusal = [&] { return errorMessageOf([&] { SoleServerAccess alone(server); }); };
    QCOMPARE(refusal(), QString());

    auto till2 = openDataStore(serverSettings(named(server, QStringLiteral("till2"))));
    auto till3 = openDataStore(serverSettings(named(server, QStringLiteral("till3"))));
    till2->verify();
    till3->verify();
    const auto listener = till2->watchChanges();
    QTRY_VERIFY(static_cast<ServerChangeWatcher*>(listener.get())->isListening());
    QCOMPARE(errorCodeOf([&] { SoleServerAccess alone(server); }), int(StoreError::Locked));
    QVERIFY2(refusal().startsWith(QStringLiteral("the program is running on 2 tills connected to the server %1 (from "
                                                 "the server's own computer): close it on every till first")
                                      .arg(pq::displayName(server))),
             qPrintable(refusal()));

    // A till whose connection dropped takes the lock again with its next work.
    terminate(*data, QStringLiteral("till3"));
    QTRY_VERIFY2(refusal().contains(QLatin1String(" 1 till ")), qPrintable(refusal()));
    QCOMPARE(till3->nextBillNumber(), 100001);
    QVERIFY2(refusal().contains(QLatin1String(" 2 tills ")), qPrintable(refusal()));

    till2.reset();
    till3.reset();
    QTRY_COMPARE(refusal(), QString());
    {
        // While the data is replaced, a till neither starts nor works.
        SoleServerAccess alone(server);
        auto till4 = openDataStore(serverSettings(named(server, QStringLiteral("till4"))));
        try {
            till4->verify();
            QFAIL("a till started while the data was being replaced");
        } catch (const DataBeingReplaced& e) {
            QCOMPARE(e.code(), StoreError::Locked);
            QVERIFY2(e.message().contains(QLatin1String("is being replaced from a backup or a copy")),
                     qPrintable(e.message()));
        }
        QCOMPARE(errorCodeOf([&] { SoleServerAccess again(server); }), int(StoreError::Locked));
        QVERIFY2(refusal().startsWith(QLatin1String("another kavolar-admin restore or copy is working")),
                 qPrintable(refusal()));
    }
    QCOMPARE(openDataStore(serverSettings(server))->nextBillNumber(), 100001);
}

namespace {

const QDate kBackupDay(2026, 12, 13);

// A till of its own folder on the server, logged in as the role.
StoreSettings tillAs(const TestData& data, const test::TestRole& role, const QString& folder)
{
    StoreSettings settings = data.settings();
    settings.server = role.connection(settings.server);
    settings.dataFolder = folder;
    settings.backupFolder = QDir(folder).filePath(QStringLiteral("backups"));
    return settings;
}

}  // namespace

// The rights server-grant gives are all a till needs, and nothing more.
void ServerTest::grantedTillDoesItsWork()
{
    KV_REQUIRE_SERVER();
    test::SetClock clock(QDateTime(kBackupDay, QTime(9, 30)));
    const auto data = shopWithRice();
    test::TestRole role;
    const GrantOutcome granted = grantTillRights(data->settings().server, role.name());
    QVERIFY(!granted.statements.isEmpty());
    QCOMPARE(data->query(QStringLiteral("SELECT string_agg(table_name || ' ' || privilege_type, ', ' ORDER BY "
                                        "table_name, privilege_type) FROM information_schema.role_table_grants WHERE "
                                        "grantee = '%1'")
                             .arg(role.name())),
             QStringLiteral("bills INSERT, bills SELECT, kavolar_backups INSERT, kavolar_backups SELECT, "
                            "kavolar_bill_dates INSERT, kavolar_bill_dates SELECT, kavolar_bill_dates UPDATE, "
                            "qq SELECT, qq UPDATE, stocks INSERT, stocks SELECT, stocks UPDATE"));

    QTemporaryDir folder;
    const StoreSettings till = tillAs(*data, role, folder.path());
    auto store = openDataStore(till);
    store->verify();
    QCOMPARE(store->ensureIndexes(), QStringList());
    for (const char* work : {"item", "change", "import", "bill"})
        QVERIFY(!doWork(*store, QLatin1String(work)).isEmpty());
    QCOMPARE(store->billTotalsDated({QStringLiteral("05/Jan/2007")}).size(), 0);
    const auto listener = store->watchChanges();
    QTRY_VERIFY(static_cast<ServerChangeWatcher*>(listener.get())->isListening());
    const BackupResult backup = runDailyBackup(till);
    QVERIFY2(backup.unnotedOnServer.isEmpty(), qPrintable(backup.unnotedOnServer));
    QCOMPARE(data->query("SELECT string_agg(day, ',') FROM kavolar_backups"), QStringLiteral("2026-12-13"));
}

void ServerTest::tillLackingRightsSaysWhich_data()
{
    QTest::addColumn<QString>("rights");   // what the role is given (%1 the role, %2 the schema), or "granted"
    QTest::addColumn<QString>("revoked");  // taken away after that
    QTest::addColumn<QString>("work");     // what fails
    QTest::addColumn<QString>("words");    // what the till says about it
    QTest::addColumn<bool>("startNote");   // the start says so too
    QTest::newRow("rights on the three tables only")
        << "GRANT USAGE ON SCHEMA %2 TO %1; GRANT SELECT, INSERT, UPDATE ON qq, stocks, bills TO %1"
        << ""
        << "bill"
        << "read, add rows to and change rows of the table kavolar_bill_dates (it lacks the rights SELECT, INSERT and "
           "UPDATE on kavolar_bill_dates)"
        << true;
    QTest::newRow("no right to read the counters") << "granted"
                                                   << "REVOKE SELECT ON qq FROM %1"
                                                   << "counters"
                                                   << "read the table qq (it lacks the right SELECT on qq)" << true;
    QTest::newRow("no right to add items")
        << "granted"
        << "REVOKE INSERT ON stocks FROM %1"
        << "item"
        << "add rows to the table stocks (it lacks the right INSERT on stocks)" << true;
}

// A till whose login lacks a right says which, on which table, in words, with the command that gives it; the
// start says so too, and the work that needs none goes on.
void ServerTest::tillLackingRightsSaysWhich()
{
    QFETCH(QString, rights);
    QFETCH(QString, revoked);
    QFETCH(QString, work);
    QFETCH(QString, words);
    QFETCH(bool, startNote);
    KV_REQUIRE_SERVER();
    const auto data = shopWithRice();
    test::TestRole role;
    const QString schemaName = data->query("SELECT current_schema()");
    if (rights == QLatin1String("granted"))
        grantTillRights(data->settings().server, role.name());
    else
        data->exec(rights.arg(role.name(), schemaName));
    if (!revoked.isEmpty())
        data->exec(revoked.arg(role.name()));
    QTemporaryDir folder;
    auto store = openDataStore(tillAs(*data, role, folder.path()));
    store->verify();
    const QString command = QStringLiteral("kavolar-admin server-grant %1 \"CONNECTION\"").arg(role.name());

    const QStringList notes = store->ensureIndexes();
    QCOMPARE(notes.size(), startNote ? 1 : 0);
    if (startNote)
        QVERIFY2(notes[0].contains(words) && notes[0].contains(command), qPrintable(notes[0]));
    const auto fails = [&] {
        if (work == QLatin1String("counters"))
            store->nextBillNumber();
        else
            doWork(*store, work);
    };
    QCOMPARE(errorCodeOf(fails), int(StoreError::NoPermission));
    const QString message = errorMessageOf(fails);
    QVERIFY2(message.contains(QStringLiteral("does not let this till's login \"%1\" ").arg(role.name())) &&
                 message.contains(words) && message.contains(command),
             qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("permission denied")), qPrintable(message));
}

// ---- several tills -------------------------------------------------------------------------------

void ServerTest::severalTillsSaveDistinctNumbers()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(7), QStringLiteral("Soap"), 5000.0, 1.0, 1.0, QString()}});
    QList<qint64> numbers;
    runTills(4, {QStringLiteral("--server"), data->settings().server, QStringLiteral("250"), QStringLiteral("7")},
             &numbers);
    if (QTest::currentTestFailed())
        return;
    // Four tills, 250 bills each: 1,000 distinct numbers with no gap.
    QCOMPARE(numbers, consecutive(100001, 1000));
    QCOMPARE(data->query("SELECT count(DISTINCT billno) || '/' || min(billno) || '/' || max(billno) || '/' || "
                         "count(DISTINCT rowid) || '/' || max(rowid) FROM bills"),
             QStringLiteral("1000/100001/101000/1000/1000"));
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"4000.0"});
    QCOMPARE(data->records(schema::counters()), QStringList{"101001|1"});
}

void ServerTest::severalTillsAddDistinctSerials()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    QList<qint64> serials;
    runTills(4, {QStringLiteral("--server"), data->settings().server, QStringLiteral("50"), QStringLiteral("--items")},
             &serials);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(serials, consecutive(1, 200));
    QCOMPARE(data->query("SELECT count(DISTINCT serialno) || '/' || count(*) FROM stocks"), QStringLiteral("200/200"));
    QCOMPARE(data->records(schema::counters()), QStringList{"100001|201"});
}

void ServerTest::tillKilledWhileSaving()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 10.0, 5.0, 4.0, QString()}});
    const QString till = QStringLiteral("till_killed");
    {
        // The till stops inside its save: counter taken, bill written, waiting to lower the stock.
        RowLock lock(data->settings().server, "serialno = 1");
        QProcess p;
        p.start(QStringLiteral(KV_SAVEBILLS), {QStringLiteral("--server"), named(data->settings().server, till),
                                               QStringLiteral("1"), QStringLiteral("1")});
        QTRY_COMPARE(waitingSessions(*data, till), 1);
        p.kill();
        QVERIFY(p.waitForFinished());
        lock.release();
        QTRY_COMPARE(sessions(*data, till), 0);
    }
    QCOMPARE(data->query("SELECT count(*) FROM bills"), QStringLiteral("0"));
    QCOMPARE(data->records(schema::counters()), QStringList{"100001|1"});
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{"10.0"});
    QCOMPARE(openDataStore(data->settings())->saveBill(soldOne(), {{1, 1}}), 100001);
}

void ServerTest::tillKilledAtAnyMoment()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    data->insert(schema::stocks(), {{qint64(1), QStringLiteral("Rice"), 5000.0, 5.0, 4.0, QString()}});
    const QString till = QStringLiteral("till_killed_any");
    QProcess p;
    p.start(QStringLiteral(KV_SAVEBILLS), {QStringLiteral("--server"), named(data->settings().server, till),
                                           QStringLiteral("2000"), QStringLiteral("1")});
    QByteArray printed;
    QTRY_VERIFY_WITH_TIMEOUT((printed += p.readAllStandardOutput()).count('\n') >= 50, 60000);
    p.kill();
    QVERIFY(p.waitForFinished());
    QTRY_COMPARE(sessions(*data, till), 0);
    const int reported = int(printed.count('\n'));

    // Whatever moment the kill hit, every bill is whole and counted once: the bills are 100001 onwards
    // with no gap, the counter follows the last, and the stock went down once for each.
    const int saved = data->query("SELECT count(*) FROM bills").toInt();
    QVERIFY2(saved >= reported && saved < 2000, qPrintable(QString::number(saved)));
    QCOMPARE(data->query("SELECT count(DISTINCT billno) || '/' || min(billno) || '/' || max(billno) || '/' || "
                         "count(\"1itemcodeanditemname\") FROM bills"),
             QStringLiteral("%1/100001/%2/%1").arg(saved).arg(100000 + saved));
    QCOMPARE(data->records(schema::counters()), QStringList{QStringLiteral("%1|1").arg(100001 + saved)});
    QCOMPARE(data->column(schema::stocks(), "stockqty"), QStringList{QStringLiteral("%1.0").arg(5000 - saved)});
}

// ---- copy ----------------------------------------------------------------------------------------

void ServerTest::copyRoundTrip()
{
    KV_REQUIRE_SERVER();
    TempDataFile original(NewDataOptions{true, 40, 25});
    // Values that COPY's text form and the number kinds must carry exactly.
    const QString awkward = QStringLiteral("தமிழ் back\\slash\ttab\nline\r\nend \\N");
    Records::open(DataLocation::of(original.settings()))
        ->append(schema::stocks(), {{qint64(123456789012345), awkward, 0.1, -2.5e-300, 1234.5678901234567, QString()},
                                    {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
                                    {qint64(-7), QStringLiteral("\\N"), 1e300, 0.0, -0.5, QStringLiteral("NULL")}});
    QVariantList bill{qint64(100026), QStringLiteral("06/Jan/2007"), awkward};
    for (int i = 3; i < schema::bills().fields.size(); ++i)
        bill.append(i % 5 == 0 ? QVariant() : QVariant(QString::number(i) + QStringLiteral("\t\\")));
    Records::open(DataLocation::of(original.settings()))->append(schema::bills(), {bill});
    original.exec("UPDATE qq SET A = 100027");

    const auto server = test::makeServerData();
    QList<CopyProgress> heard;
    const CopyCounts there = copyData(DataLocation::of(original.settings()), server->location(),
                                      [&](const CopyProgress& p) { heard.append(p); });
    QCOMPARE(there.counters, 1);
    QCOMPARE(there.items, 26 + 40 + 3);
    QCOMPARE(there.bills, 26);
    QCOMPARE(heard.last().table, QStringLiteral("bills"));
    QCOMPARE(heard.last().done, 26);
    QCOMPARE(heard.last().total, 26);

    TempDataFile back;
    const CopyCounts home = copyData(server->location(), DataLocation::of(back.settings()));
    QCOMPARE(home.items, there.items);
    QCOMPARE(home.bills, there.bills);

    const auto start = Records::open(DataLocation::of(original.settings()));
    const auto onServer = Records::open(server->location());
    const auto end = Records::open(DataLocation::of(back.settings()));
    for (const schema::Table& table : schema::tables()) {
        QString difference;
        QVERIFY2(sameRecords(start->all(table), onServer->all(table), &difference),
                 qPrintable(QString::fromLatin1(table.name) + QStringLiteral(" on the server: ") + difference));
        QVERIFY2(sameRecords(start->all(table), end->all(table), &difference),
                 qPrintable(QString::fromLatin1(table.name) + QStringLiteral(" back in a file: ") + difference));
    }
    QCOMPARE(back.query("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                        "ORDER BY name)"),
             QStringLiteral("Stocks_serialno bills_billno"));

    // The copied data works as the program's: a till on the server goes on where the file stopped.
    auto store = openDataStore(server->settings());
    store->verify();
    QCOMPARE(store->billCount(), 26);
    QCOMPARE(store->findBill(100026)->content.buyer, awkward);
    QCOMPARE(store->saveBill(BillContent{}, {{-7, 1}}), 100027);
    QCOMPARE(store->findBill(100027)->position, 27);
}

void ServerTest::copyRefusesDataInTheTarget_data()
{
    QTest::addColumn<bool>("toServer");
    QTest::addColumn<QString>("targetState");
    QTest::newRow("server with an item") << true << "INSERT INTO stocks VALUES (1, 1, 'Rice', 1, 1, 1, '')";
    QTest::newRow("server with a bill") << true << "INSERT INTO bills (rowid, billno) VALUES (1, 100001)";
    QTest::newRow("server with counters run on") << true << "UPDATE qq SET a = 100002";
    QTest::newRow("file with an item") << false << "INSERT INTO Stocks (serialno) VALUES (1)";
    QTest::newRow("file with a second counter record") << false << "INSERT INTO qq VALUES (100001, 1)";
}

void ServerTest::copyRefusesDataInTheTarget()
{
    KV_REQUIRE_SERVER();
    QFETCH(bool, toServer);
    QFETCH(QString, targetState);
    const auto source = toServer ? test::makeFileData(NewDataOptions{true, 0, 3}) : test::makeServerData();
    const auto target = toServer ? test::makeServerData() : test::makeFileData();
    target->exec(targetState);
    const QStringList before = target->records(schema::counters()) + target->records(schema::stocks());
    QCOMPARE(errorCodeOf([&] { copyData(source->location(), target->location()); }), int(StoreError::CannotOpen));
    QCOMPARE(target->records(schema::counters()) + target->records(schema::stocks()), before);
    // Onto itself, even when empty.
    QCOMPARE(errorCodeOf([&] { copyData(target->location(), target->location()); }), int(StoreError::CannotOpen));
}

void ServerTest::copyFailureLeavesTheTargetEmpty()
{
    KV_REQUIRE_SERVER();
    // A file can hold a text in a number field; the server refuses it, after the counters and other items.
    TempDataFile file(NewDataOptions{true, 0, 5});
    file.exec("INSERT INTO Stocks (serialno, ITEMNAME, stockqty) VALUES (99, 'Odd', 'plenty')");
    const auto server = test::makeServerData();
    QCOMPARE(errorCodeOf([&] { copyData(DataLocation::of(file.settings()), server->location()); }),
             int(StoreError::RefusedValue));
    QCOMPARE(server->records(schema::counters()), QStringList{"100001|1"});
    QCOMPARE(server->query("SELECT count(*) FROM stocks"), QStringLiteral("0"));
    QCOMPARE(server->query("SELECT count(*) FROM bills"), QStringLiteral("0"));
    // A source without a table the program needs is refused before anything is written.
    file.exec("DROP TABLE bills");
    QCOMPARE(errorCodeOf([&] { copyData(DataLocation::of(file.settings()), server->location()); }),
             int(StoreError::TableMissing));
}

void ServerTest::copyWhoseCommitAnswerIsLost_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("stored");
    QTest::newRow("answer lost after the commit") << int(test::CommitFault::AfterCommitted) << true;
    QTest::newRow("connection lost before the commit") << int(test::CommitFault::BeforeSending) << false;
}

// A copy onto a server whose COMMIT answer is lost says what the server holds: copied (with its counts), or
// nothing copied; never "failed" for data that is there.
void ServerTest::copyWhoseCommitAnswerIsLost()
{
    QFETCH(int, fault);
    QFETCH(bool, stored);
    KV_REQUIRE_SERVER();
    TempDataFile file(NewDataOptions{true, 0, 5});
    const auto server = test::makeServerData();
    test::injectCommitFault(test::CommitFault(fault));
    CopyCounts counts;
    try {
        counts = copyData(DataLocation::of(file.settings()), server->location());
        QVERIFY2(stored, "a copy whose connection was lost before its commit said it was stored");
    } catch (const SaveNotStored& e) {
        QVERIFY2(!stored, qPrintable(e.message()));
        QVERIFY2(e.message().endsWith(QLatin1String("so nothing was written there")), qPrintable(e.message()));
    }
    QCOMPARE(counts.bills, stored ? 5 : 0);
    QCOMPARE(server->query("SELECT count(*) FROM bills"), stored ? QStringLiteral("5") : QStringLiteral("0"));
    QString difference;
    if (stored)
        QVERIFY2(sameRecords(Records::open(DataLocation::of(file.settings()))->all(schema::stocks()),
                             Records::open(server->location())->all(schema::stocks()), &difference),
                 qPrintable(difference));
}

QTEST_GUILESS_MAIN(ServerTest)
#include "test_server.moc"
