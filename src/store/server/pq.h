#pragma once
// A thin RAII layer over libpq, PostgreSQL's C client library: one connection (kept open and re-made
// when it drops), its prepared statements, results, batches of statements sent at once, a transaction
// that rolls back unless committed, and COPY for bulk writing. Failures become StoreError; statements
// always bind their values.
//
// The connection string is a secret when it holds a password: messages name the server through
// displayName(), never the string itself.

#include "store/storeerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kv::pq {

// The server a connection string names, for messages: "user@host:port/database", without the password
// or any other setting. A string libpq cannot read gives a fixed text, never a part of it.
QString displayName(const QString& connection);

// True for a connection string libpq reads as one (a postgresql:// address or key=value settings); any
// other text is taken as a database name.
bool isConnectionString(const QString& text);

// A statement the program sends, prepared once per connection under its name (unique in the program).
struct Query {
    QByteArray name;
    QByteArray sql;
};

// The values of a statement's parameters $1, $2, …, sent as texts; a null QVariant is SQL NULL.
class Params {
public:
    Params() = default;
    Params(std::initializer_list<QVariant> values);
    Params& add(const QVariant& value);
    int size() const { return int(m_texts.size()); }
    const char* const* values() const { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_texts;
    std::vector<const char*> m_pointers;
};

// A value as PostgreSQL's text form writes it: numbers exactly (the shortest text that reads back as
// the same double), texts as they are.
QByteArray valueText(const QVariant& value);

class Result {
public:
    explicit Result(pg_result* result = nullptr);
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    // True when the column holds numbers (whole or not).
    bool isNumber(int column) const;
    QString text(int row, int column) const;
    // The value's text as the server sent it (UTF-8), without a copy: valid while the result lives.
    QByteArrayView bytes(int row, int column) const;
    qint64 int64(int row, int column) const;
    double real(int row, int column) const;
    // The value in its own kind: qint64 for whole-number columns, double for other numbers, QString for
    // texts, a null QVariant for NULL.
    QVariant value(int row, int column) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    qint64 changed() const;
    // The command's tag ("COMMIT", "ROLLBACK", …) without the row count.
    QByteArray command() const;
    pg_result* handle() const { return m_result.get(); }

private:
    std::shared_ptr<pg_result> m_result;
};

// A connection setting the program gives unless the connection string (or the variable named, when one
// is) gives its own: the time limits that keep a till from waiting without end for a server that is gone.
struct TimeLimit {
    const char* key;
    const char* value;
    const char* variable;
};
const std::vector<TimeLimit>& timeLimits();

// The longest the program waits for any answer of the server: a statement's, a batch's, a COPY's, a new
// connection's (when the connection string sets no connect_timeout). A server that stops (paused by its
// host, a stuck disk) still has its network acknowledged by its kernel, so neither the keepalives nor
// tcp_user_timeout end such a wait; this limit does. Counted from the last data the server sent.
constexpr int kAnswerLimitSeconds = 15;
// For tests: another limit (zero puts kAnswerLimitSeconds back).
void setAnswerLimitForTests(std::chrono::milliseconds limit);

class ConnectionLost;

class Connection {
public:
    // Does not connect yet: open() does, and every operation through ensureOpen().
    explicit Connection(QString connection);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Statements run after every connect (session settings).
    void setSessionSetup(QList<QByteArray> statements) { m_setup = std::move(statements); }
    // Runs after those on every new connection; when it throws, the connection is dropped again and
    // ensureOpen() raises what it threw.
    void setAfterConnect(std::function<void(Connection&)> step) { m_afterConnect = std::move(step); }

    // Connects when there is no connection or it has dropped. StoreError::ServerUnreachable, naming the
    // server (never the password), when the server cannot be reached or refuses the login, or the
    // connection string cannot be read.
    void ensureOpen();
    bool isOpen() const;
    // Drops the connection (the server rolls back whatever was open).
    void close();
    QString serverName() const { return displayName(m_connection); }
    // The connection string (a secret when it holds a password: never shown).
    const QString& connectionString() const { return m_connection; }
    // A setting of the open connection as libpq uses it (empty when none, or not connected).
    QString setting(const char* key) const;

    // Runs a prepared statement, preparing it first when this connection has not seen it yet.
    // Every statement (these and those of Batch) is refused with a StoreError, and not sent, while a COPY
    // (CopyIn), a batch or a streamed query holds the connection: their answers are not yet all in.
    Result exec(const Query& query, const Params& params = {});
    // Runs SQL without parameters (transaction control, table making, session settings).
    Result exec(const QByteArray& sql);
    // Runs a statement with parameters without keeping it prepared (rare statements).
    Result execOnce(const QByteArray& sql, const Params& params);
    // Runs a query and hands its rows one by one to rowFn (each Result holds one row), without holding
    // the whole result in memory.
    void stream(const QByteArray& sql, const std::function<void(const Result&)>& rowFn);

    pg_conn* handle() const { return m_conn; }
    // The connection's socket (-1 when there is none).
    int socket() const;
    // The times this connection has waited for the server's answer (round trips: a statement, a prepare,
    // a batch each count one), for tests and benchmarks. Making the connection itself is not counted.
    qint64 roundTrips() const { return m_roundTrips; }
    // Turns the outcome of a statement into a StoreError. A dropped connection gives ConnectionLost.
    [[noreturn]] void fail(const pg_result* result, const char* context = nullptr) const;
    // Takes the result of a libpq call: returns it when it succeeded, else fails.
    Result check(pg_result* result, const char* context = nullptr);
    Result check(const Result& result, const char* context = nullptr);
    // Removes the password and the rest of the connection string from a server's message.
    QString withoutSecrets(QString message) const;

private:
    friend class Batch;
    friend class Transaction;
    friend class CopyIn;
    friend class Focus;

    // A statement is about to be sent: refused (StoreError, nothing sent) while a COPY, a batch or a streamed
    // query holds the connection, whose answers would otherwise be mixed with its own.
    void checkFocus(const QByteArray& statement) const;
    // owner (named for messages: "a COPY") holds the connection until it lets go, or the connection closes.
    void takeFocus(const void* owner, const char* name);
    void releaseFocus(const void* owner);

    // The result of the statement just sent (PQexec's rules), reporting a long wait for it.
    Result awaitResult();
    // Returns once an answer can be read without blocking (or the connection failed), after sending what
    // is still queued. A wait longer than a moment is reported (the busy cursor); one longer than the answer
    // limit gives the server up (NoAnswer).
    void awaitAnswer();
    // Sends what libpq still holds for the server, within the answer limit.
    void sendQueued();
    // The server stopped answering: asks it to cancel the statement, drops the connection, raises NoAnswer.
    [[noreturn]] void giveUp();
    // The connection dropped: the program's own sentence; the server's text (detail) for the support tool.
    ConnectionLost lost(const QString& detail, const pg_result* result = nullptr) const;

    QString m_connection;
    QList<QByteArray> m_setup;
    std::function<void(Connection&)> m_afterConnect;
    pg_conn* m_conn = nullptr;
    QSet<QByteArray> m_prepared;  // statements prepared on this connection
    qint64 m_roundTrips = 0;
    bool m_connectedBefore = false;  // a failed connect is then a connection lost, not a setting to check
    const void* m_focus = nullptr;   // what holds the connection (see checkFocus), and its name
    const char* m_focusName = nullptr;
};

// Statements sent together and answered together (libpq's pipeline mode): one round trip for all,
// whatever their number, where one by one each costs its own (milliseconds on a shop's Wi-Fi). A statement
// that needs what an earlier one found takes it through SQL. The server stops at the first failure and
// skips the rest; the results are read in order, so the first failure is the one raised, as one by one.
class Batch {
public:
    explicit Batch(Connection& connection) : m_connection(connection) {}
    Connection& connection() const { return m_connection; }

    // Adds a statement; its number in the batch. A prepared one not yet prepared on this connection is
    // prepared in the same round trip.
    int add(const Query& query, Params params = {});
    // Adds SQL without parameters (transaction control).
    int add(const QByteArray& sql);
    int size() const { return int(m_items.size()); }

    // Sends every statement and waits for all the answers. Fails only when the batch cannot be sent or
    // the connection drops; a statement's own failure is raised by result().
    void run();
    // The answer to statement i: its result, or the StoreError Connection::exec would have raised.
    Result result(int i) const;
    // Raises the first failure among the statements, if any.
    void check() const;

private:
    struct Item {
        QByteArray name;  // a prepared statement's name; empty for SQL sent as it is
        QByteArray sql;
        Params params;
    };
    // Reads every answer up to the batch's end and leaves pipeline mode.
    void receive(const std::vector<std::pair<size_t, bool>>& answers);

    Connection& m_connection;
    std::vector<Item> m_items;
    std::vector<Result> m_results;
};

// The connection dropped while an operation ran (the server has rolled back whatever was open). It is a
// StoreError::Failure like an I/O error on the file; the store may reconnect and run the operation again.
class ConnectionLost : public ConnectionDropped {
public:
    explicit ConnectionLost(const QString& message, const QString& detail = QString())
        : ConnectionDropped(StoreError::Failure, message, detail)
    {}
};

// The server sent no answer within the answer limit: the statement was cancelled and the connection
// dropped. Never run again on a new connection: the stuck session may still hold the rows it locked, and
// the till has waited long enough.
class NoAnswer : public ConnectionLost {
public:
    using ConnectionLost::ConnectionLost;
};

// The connection dropped while COMMIT was on its way or its answer was: the transaction may or may not
// have been committed. Never run again blindly; look for what the transaction left instead.
class CommitUnknown : public StoreError {
public:
    explicit CommitUnknown(const QString& message, const QString& detail = QString())
        : StoreError(StoreError::Failure, message, detail)
    {}
};

// How a transaction's COMMIT goes to the server and its answer comes back: the connection's exec("COMMIT"),
// unless another sender is put in place on the committing thread (the tests put one there that loses the
// connection around the COMMIT: tests/support/commitfault.h). A ConnectionLost it raises is a lost COMMIT
// (CommitUnknown).
class CommitSender {
public:
    virtual ~CommitSender() = default;
    virtual Result commit(Connection& connection) = 0;
};
// Sends the commits of this thread through sender (kept alive by the caller); nullptr puts exec back.
void setCommitSender(CommitSender* sender);

// A statement would have stored a second row under a value that must be unique.
class UniqueViolation : public StoreError {
public:
    explicit UniqueViolation(const QString& message) : StoreError(StoreError::Failure, message) {}
};

// BEGIN on construction (or the given statement, e.g. "BEGIN ISOLATION LEVEL REPEATABLE READ"); rolls
// back unless commit() ran. A commit that fails raises StoreError::Failure; one that loses the connection
// raises CommitUnknown (not ConnectionLost: whether a lost commit took effect is not known, so it is never
// run again).
class Transaction {
public:
    explicit Transaction(Connection& connection, const char* begin = "BEGIN");
    // BEGIN goes first in the batch, costing no round trip of its own (the batch's results check it).
    explicit Transaction(Batch& batch, const char* begin = "BEGIN");
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_connection;
    bool m_open = true;
};

// COPY … FROM STDIN in PostgreSQL's text format: rows are sent in large chunks. From the start of the COPY
// until finish() (or the end of the object), the connection refuses every other statement.
class CopyIn {
public:
    CopyIn(Connection& connection, const QByteArray& copySql);
    ~CopyIn();
    CopyIn(const CopyIn&) = delete;
    CopyIn& operator=(const CopyIn&) = delete;
    void row(const QVariantList& values);
    // Sends the end of the data; the rows are stored when the transaction commits.
    void finish();

    // One row in COPY's text format, with its line end.
    static QByteArray encodeRow(const QVariantList& values);

private:
    void flush();
    // Queues the end of the data (an error text abandons the COPY).
    void end(const char* error);
    Connection& m_connection;
    QByteArray m_buffer;
    bool m_open = true;
};

// A connection of its own that listens for the server's notes on a channel (LISTEN), kept on a thread of its
// own: making it, LISTEN and every wait for the server happen there, never on the owner's thread, so that a
// server that stopped or cannot be reached holds nothing else up. A connection that drops is made again after
// a pause that grows to 10 s while the server stays away. What it hears waits until the owner takes it;
// bell() becomes readable whenever there is something to take (a QSocketNotifier watches it).
class Listener {
public:
    struct Heard {
        bool listening = false;   // listening now
        bool began = false;       // listening began (again) since the last take: earlier notes went unheard
        QByteArray schema;        // the listening connection's current schema
        QList<QByteArray> notes;  // the notes' texts, in the order they came
    };

    Listener(QString connection, QByteArray channel);
    // Returns at once: the thread's waits are woken, and a thread held by a name lookup ends by itself.
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int bell() const;
    // What was heard since the last take; the bell is quiet again until more comes.
    Heard take();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

}  // namespace kv::pq
