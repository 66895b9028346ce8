#include "store/server/pq.h"

#include "store/lockwait.h"

#include <QHash>
#include <QLocale>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kv::pq {

namespace {

// Type numbers of PostgreSQL's built-in types (pg_type.oid), fixed since long.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

// libpq reads a string without "=" that is no URI as a database name.
QByteArray asConnectionString(const QString& connection)
{
    if (isConnectionString(connection))
        return connection.toUtf8();
    QString quoted = connection;
    quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    return "dbname='" + quoted.toUtf8() + '\'';
}

// The settings a connection string gives, or nothing when libpq cannot read it.
std::optional<QHash<QString, QString>> parse(const QString& connection)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(asConnectionString(connection).constData(), &error);
    if (!options) {
        // The message may quote the string, password and all: it is not passed on.
        PQfreemem(error);
        return std::nullopt;
    }
    QHash<QString, QString> values;
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val)
            values.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    PQconninfoFree(options);
    return values;
}

StoreError::Code codeFor(const char* sqlState)
{
    const QByteArray state(sqlState ? sqlState : "");
    if (state == "42P01")
        return StoreError::TableMissing;
    if (state == "42703")
        return StoreError::FieldMissing;
    if (state == "22P02" || state == "22003")
        return StoreError::RefusedValue;
    if (state == "42501")
        return StoreError::NoPermission;
    // Lock waits that ran out, deadlocks, serialization failures: another till holds the data.
    if (state == "55P03" || state == "40P01" || state == "40001" || state == "57014")
        return StoreError::Locked;
    return StoreError::Failure;
}

double parseDouble(const char* text)
{
    const QByteArray t(text);
    if (t == "NaN")
        return std::nan("");
    if (t == "Infinity")
        return HUGE_VAL;
    if (t == "-Infinity")
        return -HUGE_VAL;
    return t.toDouble();
}

void ignoreNotice(void*, const char*) {}

using Clock = std::chrono::steady_clock;

std::atomic<qint64> g_answerLimitMs{0};

std::chrono::milliseconds answerLimit()
{
    const qint64 set = g_answerLimitMs.load();
    return set > 0 ? std::chrono::milliseconds(set) : std::chrono::seconds(kAnswerLimitSeconds);
}

// One wait for the server, with a deadline. On the thread that reports waits (the window's), a wait longer
// than a moment is reported (the busy cursor) and the window's own events are let through every few
// hundredths of a second while it lasts (lockWaitTick), so the window repaints instead of freezing.
class Wait {
public:
    explicit Wait(std::chrono::milliseconds limit)
        : m_start(Clock::now()), m_limit(limit), m_deadline(m_start + limit), m_observed(lockWaitObserved())
    {}
    ~Wait()
    {
        if (m_reported)
            reportLockWait(false);
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // The server sent (or took) something: the limit counts from now.
    void moved() { m_deadline = Clock::now() + m_limit; }

    // Returns true once the socket is ready for the events, or has failed (libpq then says why); false when
    // the deadline passed first.
    bool until(int socket, short events)
    {
        if (socket < 0)
            return true;
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (now >= m_deadline)
                return false;
            auto slice = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now);
            if (m_observed)
                slice = std::min(slice, m_reported ? kTick : std::max(kMoment - elapsed(now), kTick));
            pollfd ready{socket, events, 0};
            const int n = poll(&ready, 1, int(slice.count()));
            if (n > 0 || (n < 0 && errno != EINTR))
                return true;
            if (n < 0 || !m_observed)
                continue;
            if (m_reported) {
                lockWaitTick();
            } else if (elapsed(Clock::now()) >= kMoment) {
                reportLockWait(true);
                m_reported = true;
            }
        }
    }

private:
    static constexpr std::chrono::milliseconds kMoment{100};
    static constexpr std::chrono::milliseconds kTick{40};
    std::chrono::milliseconds elapsed(Clock::time_point now) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
    }

    Clock::time_point m_start;
    std::chrono::milliseconds m_limit;
    Clock::time_point m_deadline;
    bool m_observed;
    bool m_reported = false;
};

// The settings every connection is made with, as libpq's lists of keys and values (ending in nullptr).
struct ConnectSettings {
    explicit ConnectSettings(const QString& connectionString);
    QByteArray connection;
    std::vector<const char*> keys, values;
};

ConnectSettings::ConnectSettings(const QString& connectionString) : connection(asConnectionString(connectionString))
{
    // Time limits first, so that the connection string (or a PG* variable) may set others. The texts go to
    // the server as UTF-8 whatever the string says; the program's name shows in the server's list of
    // sessions unless the string names another.
    for (const TimeLimit& limit : timeLimits())
        if (qEnvironmentVariableIsEmpty(limit.variable)) {
            keys.push_back(limit.key);
            values.push_back(limit.value);
        }
    keys.insert(keys.end(), {"dbname", "client_encoding", "fallback_application_name", nullptr});
    values.insert(values.end(), {connection.constData(), "UTF8", "kavolar", nullptr});
}

// How long a new connection may take: its connect_timeout as libpq reads it (at least 2 s, as libpq has it),
// else the answer limit.
std::chrono::milliseconds connectLimit(pg_conn* conn)
{
    int seconds = 0;
    if (PQconninfoOption* options = PQconninfo(conn)) {
        for (const PQconninfoOption* o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "connect_timeout") == 0 && o->val)
                seconds = QByteArray(o->val).trimmed().toInt();
        PQconninfoFree(options);
    }
    if (seconds <= 0)
        return answerLimit();
    return std::chrono::seconds(std::max(seconds, 2));
}

// PQconnectdbParams' work, driven step by step so that the wait has a deadline and lets the window's
// events through. nullptr only when libpq has no memory; timedOut tells when the server did not answer in
// time (PQstatus then is not CONNECTION_OK either).
pg_conn* connectWithin(const ConnectSettings& settings, bool* timedOut)
{
    *timedOut = false;
    pg_conn* conn = PQconnectStartParams(settings.keys.data(), settings.values.data(), 1);
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return conn;
    Wait wait(connectLimit(conn));
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        if (!wait.until(PQsocket(conn), state == PGRES_POLLING_READING ? POLLIN : POLLOUT)) {
            *timedOut = true;  // left half made: PQstatus is not CONNECTION_OK, and the caller finishes it
            return conn;
        }
        state = PQconnectPoll(conn);
    }
    return conn;
}

// The server's own text for why a connection was not made: what libpq says, or that it did not answer.
QString refusalOf(pg_conn* conn, bool timedOut, const Connection& owner)
{
    if (timedOut)
        return QStringLiteral("it did not answer within %1 seconds").arg(connectLimit(conn).count() / 1000.0);
    return owner.withoutSecrets(QString::fromUtf8(conn ? PQerrorMessage(conn) : "out of memory").trimmed());
}

// SQLSTATEs of a server that ended the session itself: shut down, crashed, starting or stopping, an idle
// session or transaction limit, an administrator's pg_terminate_backend.
bool endedByServer(const pg_result* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state && (qstrncmp(state, "57", 2) == 0 || qstrcmp(state, "25P03") == 0);
}

}  // namespace

void setAnswerLimitForTests(std::chrono::milliseconds limit) { g_answerLimitMs = qint64(limit.count()); }

bool isConnectionString(const QString& text)
{
    return text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://")) ||
           text.contains(u'=');
}

QString displayName(const QString& connection)
{
    const auto values = parse(connection);
    if (!values)
        return QStringLiteral("(a server setting that cannot be read)");
    // What the string leaves out, libpq takes from the PG* variables or its own defaults.
    QHash<QString, QString> defaults;
    if (PQconninfoOption* options = PQconndefaults()) {
        for (const PQconninfoOption* o = options; o->keyword; ++o)
            if (o->val && *o->val)
                defaults.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
        PQconninfoFree(options);
    }
    auto get = [&](const char* key) {
        const QString k = QLatin1String(key);
        return values->value(k, defaults.value(k));
    };
    QString host = get("host");
    if (host.isEmpty())
        host = get("hostaddr");
    if (host.isEmpty())
        host = QStringLiteral("local socket");
    const QString user = get("user");
    QString database = get("dbname");
    if (database.isEmpty())
        database = user;
    QString name = user.isEmpty() ? host : user + u'@' + host;
    const QString port = get("port");
    if (!port.isEmpty())
        name += u':' + port;
    return name + u'/' + database;
}

// ---- values --------------------------------------------------------------------------------------

QByteArray valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return "NaN";
        if (std::isinf(d))
            return d > 0 ? "Infinity" : "-Infinity";
        return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QByteArray::number(value.toLongLong());
    default: return value.toString().toUtf8();
    }
}

Params::Params(std::initializer_list<QVariant> values)
{
    for (const QVariant& v : values)
        add(v);
}

Params& Params::add(const QVariant& value)
{
    // As in the file: the server would keep an infinity or NaN for good.
    if ((value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) && !std::isfinite(value.toDouble()))
        throw StoreError(StoreError::RefusedValue, QStringLiteral("%1 is not a finite number").arg(value.toDouble()));
    // The pointers reach into the texts' own buffers, which stay where they are when the vector grows.
    m_texts.push_back(value.isNull() ? QByteArray() : valueText(value));
    m_pointers.push_back(value.isNull() ? nullptr : m_texts.back().constData());
    return *this;
}

// ---- results -------------------------------------------------------------------------------------

Result::Result(pg_result* result) : m_result(result, [](pg_result* r) { PQclear(r); }) {}

int Result::rows() const { return PQntuples(m_result.get()); }
int Result::columns() const { return PQnfields(m_result.get()); }
bool Result::isNull(int row, int column) const { return PQgetisnull(m_result.get(), row, column); }

bool Result::isNumber(int column) const
{
    switch (PQftype(m_result.get(), column)) {
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid:
    case kFloat4:
    case kFloat8:
    case kNumeric: return true;
    default: return false;
    }
}

QString Result::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

QByteArrayView Result::bytes(int row, int column) const
{
    return QByteArrayView(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

qint64 Result::int64(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column)).toLongLong();
}

double Result::real(int row, int column) const { return parseDouble(PQgetvalue(m_result.get(), row, column)); }

QVariant Result::value(int row, int column) const
{
    if (isNull(row, column))
        return QVariant();
    switch (PQftype(m_result.get(), column)) {
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid: return QVariant(int64(row, column));
    case kFloat4:
    case kFloat8:
    case kNumeric: return QVariant(real(row, column));
    default: return QVariant(text(row, column));
    }
}

qint64 Result::changed() const { return QByteArray(PQcmdTuples(m_result.get())).toLongLong(); }

QByteArray Result::command() const { return QByteArray(PQcmdStatus(m_result.get())).split(' ').first(); }

// ---- connection ----------------------------------------------------------------------------------

Connection::Connection(QString connection) : m_connection(std::move(connection)) {}

Connection::~Connection() { close(); }

const std::vector<TimeLimit>& timeLimits()
{
    // A server that does not answer the connection within 10 s is reported. On an open connection an idle
    // network is probed after 5 s, every 2 s, and given up after 3 probes unanswered; data the server does
    // not acknowledge within 10 s ends the connection too. A till so learns within about 15 s that the
    // server or the network is gone, instead of waiting for the system's TCP limits (minutes).
    static const std::vector<TimeLimit> limits{
        {"connect_timeout", "10", "PGCONNECT_TIMEOUT"},
        {"keepalives", "1", ""},
        {"keepalives_idle", "5", ""},
        {"keepalives_interval", "2", ""},
        {"keepalives_count", "3", ""},
        {"tcp_user_timeout", "10000", ""},
    };
    return limits;
}

QString Connection::setting(const char* key) const
{
    QString value;
    if (PQconninfoOption* options = m_conn ? PQconninfo(m_conn) : nullptr) {
        for (const PQconninfoOption* o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, key) == 0 && o->val)
                value = QString::fromUtf8(o->val);
        PQconninfoFree(options);
    }
    return value;
}

int Connection::socket() const { return m_conn ? PQsocket(m_conn) : -1; }

bool Connection::isOpen() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

void Connection::close()
{
    // Without blocking: the goodbye to a server that stopped reading must not wait for it.
    if (m_conn) {
        PQsetnonblocking(m_conn, 1);
        PQfinish(m_conn);
    }
    m_conn = nullptr;
    m_prepared.clear();
    // Whatever held the connection went with it.
    m_focus = nullptr;
    m_focusName = nullptr;
}

void Connection::ensureOpen()
{
    if (isOpen())
        return;
    close();
    // libpq's own message about a string it cannot read quotes the string, password and all.
    if (!parse(m_connection))
        throw StoreError(StoreError::ServerUnreachable,
                         QStringLiteral("The server setting is not a connection string libpq can read"));
    const ConnectSettings settings(m_connection);
    bool timedOut = false;
    m_conn = connectWithin(settings, &timedOut);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString reason = refusalOf(m_conn, timedOut, *this);
        close();
        // Setting a till up, the server's reason (a password, a database name) is what to look at; a
        // connection that worked and cannot be made again is said in the program's words.
        if (!m_connectedBefore)
            throw StoreError(StoreError::ServerUnreachable,
                             QStringLiteral("The server %1 cannot be reached: %2").arg(serverName(), reason));
        throw StoreError(StoreError::ServerUnreachable,
                         QStringLiteral("the server %1 cannot be reached").arg(serverName()), reason);
    }
    m_connectedBefore = true;
    // Nothing the program sends may block: sendQueued() waits for the server to read, within the limit.
    PQsetnonblocking(m_conn, 1);
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    for (const QByteArray& statement : m_setup)
        exec(statement);
    if (m_afterConnect) {
        try {
            m_afterConnect(*this);
        } catch (...) {
            close();
            throw;
        }
    }
}

QString Connection::withoutSecrets(QString message) const
{
    QStringList secrets{qEnvironmentVariable("PGPASSWORD")};
    if (const auto values = parse(m_connection))
        secrets.append(values->value(QStringLiteral("password")));
    for (const QString& secret : secrets)
        if (!secret.isEmpty())
            message.replace(secret, QLatin1String("*****"));
    return message;
}

ConnectionLost Connection::lost(const QString& detail, const pg_result* result) const
{
    return ConnectionLost(endedByServer(result)
                              ? QStringLiteral("the server %1 ended the connection").arg(serverName())
                              : QStringLiteral("the connection to the server %1 was lost").arg(serverName()),
                          detail);
}

void Connection::giveUp()
{
    // The cancel goes out on a connection of its own, from a thread of its own: the request may wait as
    // long as the server does. The stuck session ends the statement and rolls back once it runs again.
    if (PGcancel* cancel = PQgetCancel(m_conn))
        std::thread([cancel] {
            char error[256];
            PQcancel(cancel, error, int(sizeof error));
            PQfreeCancel(cancel);
        }).detach();
    close();
    throw NoAnswer(
        QStringLiteral("the server %1 stopped answering, so the connection to it was ended").arg(serverName()),
        QStringLiteral("no answer within %1 seconds").arg(answerLimit().count() / 1000.0));
}

void Connection::fail(const pg_result* result, const char* context) const
{
    QString message = withoutSecrets(QString::fromUtf8(result   ? PQresultErrorMessage(result)
                                                       : m_conn ? PQerrorMessage(m_conn)
                                                                : "no connection")
                                         .trimmed());
    if (context)
        message = QStringLiteral("%1: %2").arg(QLatin1String(context), message);
    if (!isOpen())
        throw lost(message, result);
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && qstrcmp(state, "23505") == 0)
        throw UniqueViolation(message);
    const StoreError::Code code = codeFor(state);
    // The server's text names rows and tables of its own ("tuple (0,17) in relation qq"): the shop gets ours.
    throw StoreError(code, code == StoreError::Locked ? StoreError::lockNotReleasedText() : message);
}

Result Connection::check(pg_result* result, const char* context) { return check(Result(result), context); }

Result Connection::check(const Result& result, const char* context)
{
    pg_result* handle = result.handle();
    switch (handle ? PQresultStatus(handle) : PGRES_FATAL_ERROR) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_SINGLE_TUPLE:
    case PGRES_COPY_IN: return result;
    default: fail(handle, context);
    }
}

void Connection::checkFocus(const QByteArray& statement) const
{
    if (!m_focus)
        return;
    // A mistake of the program's own, said plainly: the statement would have been taken into the COPY or
    // batch (or refused by libpq with a message that names neither), and the work would have gone wrong.
    throw StoreError(StoreError::Failure,
                     QStringLiteral("a statement (%1) was not sent to the server %2: %3 holds the connection until "
                                    "it ends")
                         .arg(QString::fromUtf8(statement.left(60)), serverName(), QLatin1String(m_focusName)));
}

void Connection::takeFocus(const void* owner, const char* name)
{
    m_focus = owner;
    m_focusName = name;
}

void Connection::releaseFocus(const void* owner)
{
    if (m_focus != owner)
        return;
    m_focus = nullptr;
    m_focusName = nullptr;
}

// Holds the connection for one batch or streamed query, as long as the object lives.
class Focus {
public:
    Focus(Connection& connection, const char* name) : m_connection(connection) { m_connection.takeFocus(this, name); }
    ~Focus() { m_connection.releaseFocus(this); }
    Focus(const Focus&) = delete;
    Focus& operator=(const Focus&) = delete;

private:
    Connection& m_connection;
};

Result Connection::exec(const Query& query, const Params& params)
{
    checkFocus(query.name);
    if (!m_conn)
        throw lost(QStringLiteral("no connection"));
    if (!m_prepared.contains(query.name)) {
        if (!PQsendPrepare(m_conn, query.name.constData(), query.sql.constData(), 0, nullptr))
            fail(nullptr, query.name.constData());
        check(awaitResult(), query.name.constData());
        m_prepared.insert(query.name);
    }
    if (!PQsendQueryPrepared(m_conn, query.name.constData(), params.size(), params.values(), nullptr, nullptr, 0))
        fail(nullptr, query.name.constData());
    return check(awaitResult(), query.name.constData());
}

Result Connection::exec(const QByteArray& sql)
{
    checkFocus(sql);
    if (!m_conn)
        throw lost(QStringLiteral("no connection"));
    if (!PQsendQuery(m_conn, sql.constData()))
        fail(nullptr);
    return check(awaitResult());
}

Result Connection::execOnce(const QByteArray& sql, const Params& params)
{
    checkFocus(sql);
    if (!m_conn)
        throw lost(QStringLiteral("no connection"));
    if (!PQsendQueryParams(m_conn, sql.constData(), params.size(), nullptr, params.values(), nullptr, nullptr, 0))
        fail(nullptr);
    return check(awaitResult());
}

void Connection::sendQueued()
{
    // As libpq asks of a connection that does not block: flush until nothing is left, reading what comes
    // meanwhile so that the server is never stuck writing to us.
    Wait wait(answerLimit());
    for (;;) {
        const int left = PQflush(m_conn);
        if (left <= 0)
            return;  // all sent, or failed: the results carry the connection's error
        if (!wait.until(PQsocket(m_conn), POLLIN | POLLOUT))
            giveUp();
        if (!PQconsumeInput(m_conn))
            return;
        wait.moved();
    }
}

void Connection::awaitAnswer()
{
    // A server that keeps the answer longer than a moment (a row another till holds, a slow network) is
    // reported as a wait, as the file reports its locks, so that the window shows it is busy; one that
    // keeps it past the answer limit is given up.
    sendQueued();
    Wait wait(answerLimit());
    while (PQisBusy(m_conn)) {
        if (!wait.until(PQsocket(m_conn), POLLIN))
            giveUp();
        if (!PQconsumeInput(m_conn))
            return;  // the results carry the connection's error
        wait.moved();
    }
}

Result Connection::awaitResult()
{
    ++m_roundTrips;
    // As PQexec: the last result, unless an earlier one failed; a COPY hands the connection to its data.
    Result kept;
    for (;;) {
        awaitAnswer();
        pg_result* next = PQgetResult(m_conn);
        if (!next)
            break;
        const ExecStatusType status = PQresultStatus(next);
        const bool keptFailed = kept.handle() && PQresultStatus(kept.handle()) == PGRES_FATAL_ERROR;
        if (keptFailed)
            PQclear(next);
        else
            kept = Result(next);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
            break;
        if (PQstatus(m_conn) == CONNECTION_BAD)
            break;
    }
    return kept;
}

void Connection::stream(const QByteArray& sql, const std::function<void(const Result&)>& rowFn)
{
    checkFocus(sql);
    if (!m_conn || !PQsendQuery(m_conn, sql.constData()))
        fail(nullptr);
    ++m_roundTrips;
    PQsetSingleRowMode(m_conn);
    // rowFn may not send a statement until the last row is in.
    const Focus streaming(*this, "a streamed query");
    // Every result must be fetched before the connection takes the next statement, even after a failure.
    std::exception_ptr error;
    for (;;) {
        awaitAnswer();
        pg_result* raw = PQgetResult(m_conn);
        if (!raw)
            break;
        const Result row(raw);
        if (error)
            continue;
        try {
            if (PQresultStatus(raw) == PGRES_SINGLE_TUPLE)
                rowFn(row);
            else if (PQresultStatus(raw) != PGRES_TUPLES_OK)
                fail(raw);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// ---- batch ---------------------------------------------------------------------------------------

int Batch::add(const Query& query, Params params)
{
    m_items.push_back({query.name, query.sql, std::move(params)});
    return size() - 1;
}

int Batch::add(const QByteArray& sql)
{
    m_items.push_back({QByteArray(), sql, Params()});
    return size() - 1;
}

void Batch::run()
{
    m_connection.checkFocus(m_items.empty() ? QByteArray("a batch") : m_items.front().sql);
    pg_conn* conn = m_connection.m_conn;
    if (!conn)
        throw ConnectionLost(QStringLiteral("No connection to the server %1").arg(m_connection.serverName()));
    // In pipeline mode libpq would take another statement into the batch: none goes out until it is read.
    const Focus pipeline(m_connection, "a batch of statements");
    m_results.assign(m_items.size(), Result());
    if (!PQenterPipelineMode(conn))
        m_connection.fail(nullptr);
    // The answers in the order they come: (statement, true) for the preparing of one, (statement, false)
    // for the statement itself.
    std::vector<std::pair<size_t, bool>> answers;
    QSet<QByteArray> preparing;
    bool sent = true;
    for (size_t i = 0; i < m_items.size() && sent; ++i) {
        const Item& item = m_items[i];
        if (item.name.isEmpty()) {
            sent = PQsendQueryParams(conn, item.sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        } else {
            if (!m_connection.m_prepared.contains(item.name) && !preparing.contains(item.name)) {
                sent = PQsendPrepare(conn, item.name.constData(), item.sql.constData(), 0, nullptr);
                if (!sent)
                    break;
                preparing.insert(item.name);
                answers.emplace_back(i, true);
            }
            sent = PQsendQueryPrepared(conn, item.name.constData(), item.params.size(), item.params.values(), nullptr,
                                       nullptr, 0);
        }
        if (sent)
            answers.emplace_back(i, false);
    }
    if (sent && PQpipelineSync(conn)) {
        receive(answers);
        return;
    }
    // Not sent whole (the connection failed): what went out is read before the error is raised.
    const QString error = m_connection.withoutSecrets(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    if (sent || !PQpipelineSync(conn))
        m_connection.close();
    else
        receive(answers);
    if (!m_connection.isOpen())
        throw m_connection.lost(error);
    throw StoreError(StoreError::Failure, error);
}

void Batch::receive(const std::vector<std::pair<size_t, bool>>& answers)
{
    pg_conn* conn = m_connection.m_conn;
    ++m_connection.m_roundTrips;
    // Each statement's answers end with a null result; the batch's end is its sync.
    size_t next = 0;
    for (;;) {
        m_connection.awaitAnswer();
        pg_result* raw = PQgetResult(conn);
        if (!raw) {
            // A null beyond the last statement's would mean the sync never comes: not waited for.
            if (PQstatus(conn) == CONNECTION_BAD || ++next > answers.size())
                break;
            continue;
        }
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(raw);
            break;
        }
        if (next < answers.size()) {
            const auto [item, preparing] = answers[next];
            Result& kept = m_results[item];
            const ExecStatusType keptStatus = kept.handle() ? PQresultStatus(kept.handle()) : PGRES_COMMAND_OK;
            const bool keptFailed = keptStatus != PGRES_COMMAND_OK && keptStatus != PGRES_TUPLES_OK;
            if (preparing && status == PGRES_COMMAND_OK)
                m_connection.m_prepared.insert(m_items[item].name);
            // As PQexec: the first failure (a failed preparing included), else the last result.
            if (preparing ? status != PGRES_COMMAND_OK : !keptFailed)
                kept = Result(raw);
            else
                PQclear(raw);
        } else {
            PQclear(raw);
        }
        if (PQstatus(conn) == CONNECTION_BAD)
            break;
    }
    // A dropped connection is left as it is: its statements' results carry the error, and the caller
    // closes it. One that cannot leave pipeline mode would refuse every later statement: it is closed.
    if (PQstatus(conn) != CONNECTION_BAD && !PQexitPipelineMode(conn))
        m_connection.close();
}

Result Batch::result(int i) const
{
    const Item& item = m_items.at(size_t(i));
    return m_connection.check(m_results.at(size_t(i)), item.name.isEmpty() ? nullptr : item.name.constData());
}

void Batch::check() const
{
    for (int i = 0; i < size(); ++i)
        result(i);
}

// ---- transaction ---------------------------------------------------------------------------------

Transaction::Transaction(Connection& connection, const char* begin) : m_connection(connection)
{
    connection.exec(QByteArray(begin));
}

Transaction::~Transaction()
{
    if (!m_open || !m_connection.isOpen())
        return;
    try {
        m_connection.exec(QByteArrayLiteral("ROLLBACK"));
    } catch (const StoreError&) {
        // The server rolls back whatever a connection that drops had open.
        m_connection.close();
    }
}

Transaction::Transaction(Batch& batch, const char* begin) : m_connection(batch.connection())
{
    batch.add(QByteArray(begin));
}

namespace {
thread_local CommitSender* t_commitSender = nullptr;
}  // namespace

void setCommitSender(CommitSender* sender) { t_commitSender = sender; }

void Transaction::commit()
{
    m_open = false;
    Result result;
    try {
        result = t_commitSender ? t_commitSender->commit(m_connection) : m_connection.exec(QByteArrayLiteral("COMMIT"));
    } catch (const ConnectionLost& lost) {
        throw CommitUnknown(lost.message(), lost.detail());
    }
    // A transaction that failed earlier answers COMMIT with ROLLBACK.
    if (result.command() != "COMMIT")
        throw StoreError(StoreError::Failure,
                         QStringLiteral("The server %1 rolled the transaction back").arg(m_connection.serverName()));
}

// ---- COPY ----------------------------------------------------------------------------------------

CopyIn::CopyIn(Connection& connection, const QByteArray& copySql) : m_connection(connection)
{
    connection.exec(copySql);
    connection.takeFocus(this, "a COPY");
}

CopyIn::~CopyIn()
{
    m_connection.releaseFocus(this);
    if (!m_open || !m_connection.isOpen())
        return;
    // Given up (an exception): end the COPY with an error so the connection can take statements again.
    try {
        end("abandoned");
        for (;;) {
            m_connection.awaitAnswer();
            pg_result* r = PQgetResult(m_connection.handle());
            if (!r)
                break;
            PQclear(r);
        }
    } catch (const StoreError&) {
        m_connection.close();
    }
}

void CopyIn::end(const char* error)
{
    // A connection that does not block may have no room for the end yet: the queued data goes first.
    for (;;) {
        const int queued = PQputCopyEnd(m_connection.handle(), error);
        if (queued == 1)
            return;
        if (queued < 0)
            m_connection.fail(nullptr, "COPY");
        m_connection.sendQueued();
    }
}

QByteArray CopyIn::encodeRow(const QVariantList& values)
{
    QByteArray line;
    for (int i = 0; i < values.size(); ++i) {
        if (i)
            line += '\t';
        if (values[i].isNull()) {
            line += "\\N";
            continue;
        }
        for (const char c : valueText(values[i])) {
            switch (c) {
            case '\\': line += "\\\\"; break;
            case '\t': line += "\\t"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            default: line += c;
            }
        }
    }
    return line + '\n';
}

void CopyIn::row(const QVariantList& values)
{
    m_buffer += encodeRow(values);
    if (m_buffer.size() >= 256 * 1024)
        flush();
}

void CopyIn::flush()
{
    // A connection that does not block takes the chunk only when it has room: what it holds goes first,
    // within the answer limit.
    while (!m_buffer.isEmpty()) {
        const int queued = PQputCopyData(m_connection.handle(), m_buffer.constData(), int(m_buffer.size()));
        if (queued == 1)
            break;
        if (queued < 0)
            m_connection.fail(nullptr, "COPY");
        m_connection.sendQueued();
    }
    m_buffer.clear();
}

void CopyIn::finish()
{
    flush();
    end(nullptr);
    m_open = false;
    ++m_connection.m_roundTrips;
    std::optional<Result> failed;
    for (;;) {
        m_connection.awaitAnswer();
        pg_result* r = PQgetResult(m_connection.handle());
        if (!r)
            break;
        Result result(r);
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed)
            failed = result;
    }
    m_connection.releaseFocus(this);
    if (failed)
        m_connection.fail(failed->handle(), "COPY");
}

// ---- listening -----------------------------------------------------------------------------------

// The listener's thread and its owner share this; the thread keeps it alive when the owner leaves first.
struct Listener::Shared {
    Shared(QString connectionString, QByteArray channelName)
        : connection(std::move(connectionString)), channel(std::move(channelName)),
          stopBell(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), bell(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {}
    ~Shared()
    {
        ::close(stopBell);
        ::close(bell);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    enum class Woken { Ready, TimedOut, Stopped };
    // Waits until the socket is ready for the events (or failed), the deadline passes, or the owner leaves.
    Woken wait(int socket, short events, std::optional<Clock::time_point> deadline) const;
    // A libpq call that may wait for a name lookup, which no wait of ours can cut short: the owner does not
    // wait for the thread meanwhile. Not made once the owner has left (gives instead).
    template <typename Call, typename T>
    T unwakeable(Call&& call, T instead)
    {
        inLookup = true;
        const T result = stopping ? instead : call();
        inLookup = false;
        return result;
    }

    void run();
    // The connection made and listening, or nullptr (the owner left, or the server could not be reached).
    pg_conn* connectListening();
    // One statement within the answer limit: true when it succeeded (its one value into *value, if given).
    bool exec(pg_conn* conn, const char* sql, QByteArray* value = nullptr);
    // Hands the notes on until the connection drops or the owner leaves.
    void hear(pg_conn* conn);
    // Changes what the owner will take, and rings the owner's bell.
    void tell(const std::function<void(Heard&)>& change);
    void ring(int fd) const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }

    const QString connection;
    const QByteArray channel;
    const int stopBell;  // readable once the owner has left
    const int bell;      // readable while there is something to take
    std::atomic<bool> stopping{false};
    std::atomic<bool> inLookup{false};
    std::mutex mutex;
    Heard heard;  // under mutex
};

Listener::Shared::Woken Listener::Shared::wait(int socket, short events,
                                               std::optional<Clock::time_point> deadline) const
{
    pollfd fds[2] = {{stopBell, POLLIN, 0}, {socket, events, 0}};
    for (;;) {
        if (stopping)
            return Woken::Stopped;
        int timeout = -1;
        if (deadline) {
            const Clock::time_point now = Clock::now();
            if (now >= *deadline)
                return Woken::TimedOut;
            timeout = int(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
        }
        const int n = poll(fds, socket >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (fds[0].revents || stopping)
            return Woken::Stopped;
        if (n != 0)
            return Woken::Ready;  // ready, or failed: libpq says which
    }
}

pg_conn* Listener::Shared::connectListening()
{
    if (!parse(connection))
        return nullptr;
    const ConnectSettings settings(connection);
    pg_conn* conn = unwakeable([&] { return PQconnectStartParams(settings.keys.data(), settings.values.data(), 1); },
                               static_cast<pg_conn*>(nullptr));
    bool made = conn && PQstatus(conn) != CONNECTION_BAD;
    if (made) {
        const Clock::time_point deadline = Clock::now() + connectLimit(conn);
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (made && state != PGRES_POLLING_OK) {
            made = state != PGRES_POLLING_FAILED &&
                   wait(PQsocket(conn), state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline) == Woken::Ready;
            if (made)
                state = unwakeable([&] { return PQconnectPoll(conn); }, PGRES_POLLING_FAILED);
        }
    }
    QByteArray schema;
    // Nothing the server sends may block this thread's waits for the owner; the server's notices (its
    // goodbye when it shuts down) are no one's to read.
    if (made)
        PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    made = made && PQsetnonblocking(conn, 1) == 0 && exec(conn, ("LISTEN " + channel).constData()) &&
           exec(conn, "SELECT current_schema()", &schema);
    if (!made) {
        if (conn) {
            PQsetnonblocking(conn, 1);  // a server that stopped reading is not waited for
            PQfinish(conn);
        }
        return nullptr;
    }
    tell([&](Heard& heard) {
        heard.listening = true;
        heard.began = true;
        heard.schema = schema;
    });
    return conn;
}

bool Listener::Shared::exec(pg_conn* conn, const char* sql, QByteArray* value)
{
    if (!PQsendQuery(conn, sql))
        return false;
    Clock::time_point deadline = Clock::now() + answerLimit();
    for (int left = PQflush(conn); left > 0; left = PQflush(conn)) {
        if (wait(PQsocket(conn), POLLOUT, deadline) != Woken::Ready || !PQconsumeInput(conn))
            return false;
    }
    bool succeeded = false;
    for (;;) {
        while (PQisBusy(conn)) {
            if (wait(PQsocket(conn), POLLIN, deadline) != Woken::Ready || !PQconsumeInput(conn))
                return false;
            deadline = Clock::now() + answerLimit();
        }
        pg_result* result = PQgetResult(conn);
        if (!result)
            return succeeded && PQstatus(conn) == CONNECTION_OK;
        const ExecStatusType status = PQresultStatus(result);
        succeeded = status == PGRES_COMMAND_OK || (status == PGRES_TUPLES_OK && PQntuples(result) == 1);
        if (succeeded && value)
            *value = QByteArray(PQgetvalue(result, 0, 0));
        PQclear(result);
    }
}

void Listener::Shared::hear(pg_conn* conn)
{
    for (;;) {
        if (wait(PQsocket(conn), POLLIN, std::nullopt) != Woken::Ready || !PQconsumeInput(conn))
            return;
        QList<QByteArray> notes;
        while (PGnotify* note = PQnotifies(conn)) {
            notes.append(QByteArray(note->extra));
            PQfreemem(note);
        }
        if (!notes.isEmpty())
            tell([&](Heard& heard) { heard.notes += notes; });
        if (PQstatus(conn) != CONNECTION_OK)
            return;
    }
}

void Listener::Shared::tell(const std::function<void(Heard&)>& change)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        change(heard);
    }
    ring(bell);
}

void Listener::Shared::run()
{
    // Soon at first, then less often while the server stays away.
    constexpr std::chrono::milliseconds kFirstPause{500}, kLongestPause{10000};
    std::chrono::milliseconds pause = kFirstPause;
    while (!stopping) {
        if (pg_conn* conn = connectListening()) {
            pause = kFirstPause;
            hear(conn);
            PQfinish(conn);  // without blocking: the connection is in non-blocking mode
            tell([](Heard& heard) { heard.listening = false; });
        }
        if (wait(-1, 0, Clock::now() + pause) == Woken::Stopped)
            return;
        pause = std::min(pause * 2, kLongestPause);
    }
}

Listener::Listener(QString connection, QByteArray channel)
    : m_shared(std::make_shared<Shared>(std::move(connection), std::move(channel))),
      m_thread([shared = m_shared] { shared->run(); })
{}

Listener::~Listener()
{
    // Every wait of the thread is woken at once, and it ends. One in a name lookup (libpq's, which nothing
    // cuts short) is left to end by itself; the shared part stays until it has.
    m_shared->stopping = true;
    m_shared->ring(m_shared->stopBell);
    if (m_shared->inLookup)
        m_thread.detach();
    else
        m_thread.join();
}

int Listener::bell() const { return m_shared->bell; }

Listener::Heard Listener::take()
{
    uint64_t rung = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_shared->bell, &rung, sizeof rung);
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    Heard heard = std::move(m_shared->heard);
    m_shared->heard = Heard();
    m_shared->heard.listening = heard.listening;
    m_shared->heard.schema = heard.schema;
    return heard;
}

}  // namespace kv::pq
