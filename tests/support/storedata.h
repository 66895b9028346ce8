#pragma once
// A test's data on either engine, so one test body checks the file and the server alike: a new data file
// in a temporary folder, or new tables in a schema of their own on the test server.
//
// The test server is the one the PG* variables name (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE;
// scripts/test.sh starts one and sets them), or the connection string KAVOLAR_TEST_SERVER. Without one,
// server tests skip with a message saying so, unless KAVOLAR_TEST_SERVER_REQUIRED=1 says a server must be
// there: then they fail.

#include "newdata/datafilemaker.h"
#include "store/records.h"
#include "store/server/pq.h"
#include "store/settings.h"

#include <QStringList>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace kv::test {

class TestData {
public:
    virtual ~TestData() = default;
    virtual bool onServer() const = 0;
    virtual StoreSettings settings() const = 0;
    DataLocation location() const { return DataLocation::of(settings()); }

    // SQL as the engine reads it, for setting up odd states.
    virtual void exec(const QString& sql) = 0;
    void exec(const QString& fileSql, const QString& serverSql) { exec(onServer() ? serverSql : fileSql); }
    // The first column of the first row of a query, as text.
    virtual QString query(const QString& sql) = 0;

    // What the engine stores: every record of a table as values, and as texts "7|Rice|50.0|…" (numbers
    // with a fraction part as SQLite writes them, so "50.0" is a stored double and "50" a whole number;
    // NULL for no value).
    QList<QVariantList> values(const schema::Table& table) const;
    QStringList records(const schema::Table& table) const;
    // One field of every record, as in records().
    QStringList column(const schema::Table& table, const char* field) const;
    // Adds records at the end of a table, bypassing the store.
    void insert(const schema::Table& table, const QList<QVariantList>& records) const;
};

std::unique_ptr<TestData> makeFileData(const NewDataOptions& options = {});
// Needs a server: check with KV_REQUIRE_SERVER first.
std::unique_ptr<TestData> makeServerData(const NewDataOptions& options = {});

// An empty schema of its own on the test server, dropped with all it holds along with the object. Needs a
// server: check with KV_REQUIRE_SERVER first.
class TestSchema {
public:
    TestSchema();
    ~TestSchema();
    TestSchema(const TestSchema&) = delete;
    TestSchema& operator=(const TestSchema&) = delete;
    QString name() const { return m_name; }
    // Reaches the schema's tables by their plain names.
    QString connection() const { return m_connection; }

private:
    QString m_name;
    QString m_connection;
    pq::Connection m_admin;
};

// A login (role) of its own on the test server, to play a till whose login holds only some rights; dropped,
// with its rights and sessions, along with the object. Needs a server: check with KV_REQUIRE_SERVER first.
class TestRole {
public:
    TestRole();
    ~TestRole();
    TestRole(const TestRole&) = delete;
    TestRole& operator=(const TestRole&) = delete;
    QString name() const { return m_name; }
    // A connection string (a schema's, see TestSchema) with this login instead of the test server's user.
    QString connection(const QString& schemaConnection) const;
    // SQL as the test server's own user, outside any test schema (ALTER ROLE).
    void exec(const QString& sql);

private:
    QString m_name;
    pq::Connection m_admin;
};

// A value as records() writes it.
QString recordText(const QVariant& value);

// Two tables' values hold the same values of the same kinds (QVariant's == calls 7 and 7.0 equal); else
// says where they differ.
bool sameRecords(const QList<QVariantList>& a, const QList<QVariantList>& b, QString* difference);

// The number of the StoreError an operation raises, 0 when it raises none; its message.
int errorCodeOf(const std::function<void()>& operation);
QString errorMessageOf(const std::function<void()>& operation);

// The connection string of the test server; empty when the PG* variables say everything.
QString testServerConnection();
// True when the test server answers; else why not.
bool serverAvailable(QString* why);
bool serverRequired();

// A connection string for a schema of the test server, with an application name to find its sessions by.
QString schemaConnection(const QString& schema, const QString& applicationName);

// The program's limit for a server's answer made short for a test, and put back afterwards.
class ShortAnswerLimit {
public:
    ShortAnswerLimit() { pq::setAnswerLimitForTests(std::chrono::milliseconds(1500)); }
    ~ShortAnswerLimit() { pq::setAnswerLimitForTests(std::chrono::milliseconds(0)); }
    ShortAnswerLimit(const ShortAnswerLimit&) = delete;
    ShortAnswerLimit& operator=(const ShortAnswerLimit&) = delete;
};

// Server sessions (by process number) stopped as a host paused by its hypervisor, or a stuck disk, stops
// them (SIGSTOP; the tests run as the server's owner or root): their kernel still takes what a till sends.
// They run again at resume() or at the end of the test.
class StoppedSessions {
public:
    explicit StoppedSessions(QList<qint64> pids) : m_pids(std::move(pids)) {}
    ~StoppedSessions() { resume(); }
    StoppedSessions(const StoppedSessions&) = delete;
    StoppedSessions& operator=(const StoppedSessions&) = delete;
    // False when a session cannot be stopped.
    bool stop();
    void resume();
    bool stopped() const { return m_stopped; }

private:
    QList<qint64> m_pids;
    std::atomic<bool> m_stopped{false};
};

// The process numbers of the sessions whose application_name is this.
QList<qint64> sessionsNamed(TestData& data, const QString& applicationName);

}  // namespace kv::test

// Skips the test when no server is there, or fails it when the run says there must be one.
#define KV_REQUIRE_SERVER()                                                                                            \
    do {                                                                                                               \
        QString whyNoServer;                                                                                           \
        if (!kv::test::serverAvailable(&whyNoServer)) {                                                                \
            if (kv::test::serverRequired())                                                                            \
                QFAIL(qPrintable(whyNoServer + QStringLiteral(" (KAVOLAR_TEST_SERVER_REQUIRED=1: a server must be "    \
                                                              "there)")));                                             \
            QSKIP(qPrintable(whyNoServer));                                                                            \
        }                                                                                                              \
    } while (false)
