/*
 * Gives a test one data set on either engine and the server objects it needs. TestData reads and
 * appends records through a Records store opened at the location its settings give; FileData and
 * ServerData supply those settings and run raw SQL on their own engine. TestSchema and TestRole
 * create a uniquely named schema or login through an admin connection and drop it in their
 * destructors. The remaining helpers compare records, turn StoreError into a code or message,
 * check once for a server, and pause or find server sessions.
 */
#include "storedata.h"

#include "datacare/copy.h"
#include "datacare/serverinit.h"
#include "store/server/pq.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <atomic>
#include <cmath>
#include <csignal>

namespace kv::test {

// Opens a new Records on each call, so each read sees what is stored at that moment.
QList<QVariantList> TestData::values(const schema::Table& table) const { return Records::open(location())->all(table); }

QString recordText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType: return QStringLiteral("NULL");
    case QMetaType::Double: {
        // 15 significant digits; ".0" is added only when there is neither a point nor an exponent:
        // 50 gives "50.0", 1234.5 stays, 1e+20 stays, and infinities or NaN stay as Qt writes
        // them.
        QString text = QString::number(value.toDouble(), 'g', 15);
        if (std::isfinite(value.toDouble()) && !text.contains(u'.') && !text.contains(u'e'))
            text += QLatin1String(".0");
        return text;
    }
    default: return value.toString();
    }
}

QStringList TestData::records(const schema::Table& table) const
{
    QStringList texts;
    for (const QVariantList& record : values(table)) {
        QStringList fields;
        for (const QVariant& v : record)
            fields.append(recordText(v));
        texts.append(fields.join(u'|'));
    }
    return texts;
}

QStringList TestData::column(const schema::Table& table, const char* field) const
{
    int index = 0;
    // The field's position in table.fields, found ignoring case, is used as the value's position
    // in each record.
    while (index < table.fields.size() && table.fields[index].name.compare(field, Qt::CaseInsensitive) != 0)
        ++index;
    Q_ASSERT(index < table.fields.size());
    QStringList texts;
    for (const QVariantList& record : values(table))
        texts.append(recordText(record[index]));
    return texts;
}

void TestData::insert(const schema::Table& table, const QList<QVariantList>& records) const
{
    Records::open(location())->append(table, records);
}

namespace {

class FileData : public TestData {
public:
    explicit FileData(const NewDataOptions& options) : m_file(options) {}
    bool onServer() const override { return false; }
    StoreSettings settings() const override { return m_file.settings(); }
    void exec(const QString& sql) override { m_file.exec(sql); }
    QString query(const QString& sql) override { return m_file.query(sql); }

private:
    TempDataFile m_file;
};

class ServerData : public TestData {
public:
    // The test's own connection has a name of its own: it is not one of the tills a test plays.
    explicit ServerData(const NewDataOptions& options)
        : m_db(m_schema.connection() + QStringLiteral(" application_name=%1-setup").arg(m_schema.name()))
    {
        initServer(m_schema.connection());
        // Seed data is made in a temporary file and copied to the server; the file is gone when
        // this block ends.
        if (options.demoStock || options.generatedItems > 0 || options.generatedBills > 0) {
            TempDataFile file(options);
            copyData(DataLocation::of(file.settings()), location());
        }
        m_db.ensureOpen();
    }
    bool onServer() const override { return true; }
    StoreSettings settings() const override
    {
        StoreSettings s;
        s.server = m_schema.connection();
        s.password = kTestPassword;  // as a till's settings carry one: a server shop's backups are keyed with it
        return s;
    }
    void exec(const QString& sql) override
    {
        m_db.ensureOpen();
        m_db.exec(sql.toUtf8());
    }
    QString query(const QString& sql) override
    {
        m_db.ensureOpen();
        const pq::Result r = m_db.exec(sql.toUtf8());
        // No row and a NULL first cell both give an empty string.
        return r.rows() > 0 && !r.isNull(0, 0) ? r.text(0, 0) : QString();
    }

private:
    // Declared before m_db: m_db's initializer reads the schema's connection, and members die in
    // reverse order, so the connection closes before the schema is dropped.
    TestSchema m_schema;
    pq::Connection m_db;  // closed before the schema is dropped
};

}  // namespace

std::unique_ptr<TestData> makeFileData(const NewDataOptions& options) { return std::make_unique<FileData>(options); }

std::unique_ptr<TestData> makeServerData(const NewDataOptions& options)
{
    return std::make_unique<ServerData>(options);
}

namespace {
// The process id plus this counter keeps names apart between threads and between test processes
// sharing one server.
std::atomic<int> g_schemasMade{0};
}  // namespace

TestSchema::TestSchema()
    : m_name(QStringLiteral("kvtest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_schemasMade)),
      m_connection(schemaConnection(m_name, m_name)), m_admin(testServerConnection())
{
    m_admin.ensureOpen();
    // The name holds only letters, digits and underscores, so it goes into the SQL unquoted.
    m_admin.exec("CREATE SCHEMA " + m_name.toLatin1());
}

TestSchema::~TestSchema()
{
    // A failed drop only warns: an exception escaping a destructor would end the run.
    try {
        m_admin.exec("DROP SCHEMA " + m_name.toLatin1() + " CASCADE");
    } catch (const StoreError& e) {
        qWarning("The test schema %s stays: %s", qPrintable(m_name), qPrintable(e.message()));
    }
}

namespace {
std::atomic<int> g_rolesMade{0};
constexpr const char* kRolePassword = "till-password";
}  // namespace

TestRole::TestRole()
    : m_name(QStringLiteral("kvrole_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_rolesMade)),
      m_admin(testServerConnection())
{
    m_admin.ensureOpen();
    // The name is the test's own (letters, digits and underscores): no quoting needed.
    m_admin.exec("CREATE ROLE " + m_name.toLatin1() + " LOGIN PASSWORD '" + kRolePassword + '\'');
}

TestRole::~TestRole()
{
    try {
        // The role's sessions are ended first; DROP OWNED BY then removes its objects and rights,
        // which PostgreSQL requires before DROP ROLE.
        m_admin.execOnce("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = $1", {m_name});
        m_admin.exec("DROP OWNED BY " + m_name.toLatin1());
        m_admin.exec("DROP ROLE " + m_name.toLatin1());
    } catch (const StoreError& e) {
        qWarning("The test role %s stays: %s", qPrintable(m_name), qPrintable(e.message()));
    }
}

QString TestRole::connection(const QString& schemaConnection) const
{
    return QStringLiteral("%1 user=%2 password=%3").arg(schemaConnection, m_name, QLatin1String(kRolePassword));
}

void TestRole::exec(const QString& sql) { m_admin.exec(sql.toUtf8()); }

bool sameRecords(const QList<QVariantList>& a, const QList<QVariantList>& b, QString* difference)
{
    // difference is written without a check, so callers must pass a valid pointer.
    if (a.size() != b.size()) {
        *difference = QStringLiteral("%1 records against %2").arg(a.size()).arg(b.size());
        return false;
    }
    // Only the fields of a's records are walked; the type check comes first because QVariant's ==
    // calls 7 and 7.0 equal.
    for (int r = 0; r < a.size(); ++r)
        for (int c = 0; c < a[r].size(); ++c)
            if (a[r][c].typeId() != b[r][c].typeId() || a[r][c] != b[r][c]) {
                *difference = QStringLiteral("record %1 field %2: %3 (%4) against %5 (%6)")
                                  .arg(r + 1)
                                  .arg(c + 1)
                                  .arg(a[r][c].toString(), QString::fromLatin1(a[r][c].typeName()), b[r][c].toString(),
                                       QString::fromLatin1(b[r][c].typeName()));
                return false;
            }
    return true;
}

int errorCodeOf(const std::function<void()>& operation)
{
    // Only StoreError is caught; any other exception reaches the caller.
    try {
        operation();
    } catch (const StoreError& e) {
        return e.code();
    }
    return 0;
}

QString errorMessageOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const StoreError& e) {
        return e.message();
    }
    return QString();
}

QString testServerConnection() { return qEnvironmentVariable("KAVOLAR_TEST_SERVER"); }

QString schemaConnection(const QString& schema, const QString& applicationName)
{
    // trimmed() drops the leading space when the environment variable is unset.
    return QStringLiteral("%1 options='-c search_path=%2' application_name=%3")
        .arg(testServerConnection(), schema, applicationName)
        .trimmed();
}

bool serverAvailable(QString* why)
{
    // Probed once per process; a server that comes up later in the run is not seen. An empty
    // reason means the server answered.
    static const QString reason = [] {
        try {
            pq::Connection db(testServerConnection());
            db.ensureOpen();
            db.exec("SELECT 1");
            return QString();
        } catch (const StoreError& e) {
            return QStringLiteral("No PostgreSQL server for the tests (%1); scripts/test.sh starts one, or set "
                                  "PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE")
                .arg(e.message());
        }
    }();
    if (why)
        *why = reason;
    return reason.isEmpty();
}

bool serverRequired() { return qEnvironmentVariable("KAVOLAR_TEST_SERVER_REQUIRED") == QLatin1String("1"); }

bool StoppedSessions::stop()
{
    bool all = !m_pids.isEmpty();
    for (const qint64 pid : m_pids)
        all = kill(pid_t(pid), SIGSTOP) == 0 && all;
    // Set even when some kill failed, so resume still sends SIGCONT to all.
    m_stopped = true;
    return all;
}

void StoppedSessions::resume()
{
    // exchange makes a second resume, such as the destructor's after an explicit one, do nothing.
    if (m_stopped.exchange(false))
        for (const qint64 pid : m_pids)
            kill(pid_t(pid), SIGCONT);
}

QList<qint64> sessionsNamed(TestData& data, const QString& applicationName)
{
    QList<qint64> pids;
    // string_agg gives one comma-separated row, or NULL when nothing matches, which query turns
    // into empty text and so into an empty list.
    const QString list = data.query(
        QStringLiteral("SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE application_name = '%1'")
            .arg(applicationName));
    for (const QString& pid : list.split(u',', Qt::SkipEmptyParts))
        pids.append(pid.toLongLong());
    return pids;
}

}  // namespace kv::test
