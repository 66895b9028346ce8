/*
 * Wraps SQLite with SQLCipher keying in small RAII types. Connection opens and keys a file,
 * Statement prepares, binds, steps and reads one statement, Transaction rolls back unless
 * committed, and Backup copies pages between two connections. Every SQLite failure goes through
 * Connection::fail, which maps the result code, or else the message text, to a StoreError code and
 * throws. Lock waits run through a busy handler that sleeps on a fixed schedule for about ten
 * seconds and reports the start of a wait through lockwait. Each exec and step then reports that
 * wait's end.
 */
#include "store/file/sqlcipher.h"

#include "store/file/keycache.h"
#include "store/lockwait.h"

#include <cmath>
#include <sqlite3.h>

namespace kv::sql {

namespace {

// The total sleep after which the busy handler gives up and the call fails as Locked.
constexpr int kBusyTimeoutMs = 10000;

// Matches the primary code first (the low byte of an extended code). After that it matches the
// message text, because missing tables and columns arrive only as SQLITE_ERROR.
StoreError::Code codeFor(int rc, const QString& message)
{
    switch (rc & 0xff) {
    case SQLITE_NOTADB: return StoreError::NotADatabase;
    case SQLITE_CORRUPT: return StoreError::Damaged;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY: return StoreError::CannotOpen;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreError::Locked;
    default: break;
    }
    if (message.contains(QLatin1String("no such table")))
        return StoreError::TableMissing;
    if (message.contains(QLatin1String("no such column")) || message.contains(QLatin1String("has no column named")))
        return StoreError::FieldMissing;
    return StoreError::Failure;
}

}  // namespace

Connection::Connection(const QString& path, const QByteArray& key, KeyKind kind, bool create)
{
    // A raw key is passed as the text x'HEX', so SQLCipher uses those bytes as the key and skips
    // its derivation. A passphrase is passed as it stands.
    openKeyed(path, create, [&] { return kind == KeyKind::Raw ? "x'" + key.toHex().toUpper() + "'" : key; });
}

Connection::Connection(const QString& path, const RawKeyFor& rawKeyFor)
{
    openKeyed(path, false, [&] {
        // The salt is the file's first bytes, read through the opened but not yet keyed handle. A
        // file shorter than the salt is refused as not a database.
        QByteArray salt(KeyCache::kSaltBytes, '\0');
        if (!readFileBytes(salt.data(), KeyCache::kSaltBytes, 0))
            throw StoreError(StoreError::NotADatabase, QStringLiteral("file is encrypted or is not a database"));
        return "x'" + rawKeyFor(salt).toHex().toUpper() + "'";
    });
}

void Connection::openKeyed(const QString& path, bool create, const std::function<QByteArray()>& keyText)
{
    // The destructor does not run when the constructor throws: close the handle here.
    try {
        // A connection is used by one thread at a time (each operation opens its own), so SQLite need not
        // take its mutex for every call.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        // sqlite3_open_v2 usually sets m_db even on failure, so fail can read its message and the
        // catch below can close it.
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, "open");
        // Set before keying, so the first read below waits on a locked file instead of failing at
        // once.
        sqlite3_busy_handler(m_db, &Connection::onBusy, this);
        // The key text is built only now, because the raw-key form must read the salt from the
        // open file. It is wiped as soon as SQLCipher has taken it.
        QByteArray key = keyText();
        const int keyRc = sqlite3_key(m_db, key.constData(), int(key.size()));
        key.fill('\0');
        if (keyRc != SQLITE_OK)
            fail(keyRc, "key");
        // A commit removes the journal; at SQLite's default (FULL) that removal is not synced to the folder, so
        // a power cut just after a confirmed save can bring the journal back and undo the save. EXTRA syncs
        // the folder after the removal.
        exec("PRAGMA synchronous = EXTRA");
        // SQLCipher reports a wrong key only at the first read.
        if (!create)
            exec("SELECT count(*) FROM sqlite_master");
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

Connection::~Connection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Connection::exec(const char* sqlText)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sqlText, nullptr, nullptr, &error);
    sqlite3_free(error);
    endOfWait();
    if (rc != SQLITE_OK)
        fail(rc);
}

int Connection::changes() const { return sqlite3_changes(m_db); }

bool Connection::isReadOnly() const { return sqlite3_db_readonly(m_db, "main") == 1; }

int Connection::onBusy(void* connection, int attempts)
{
    // The same waits SQLite's own busy timeout makes, up to about ten seconds in all.
    static const int kDelaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kSteps = int(sizeof kDelaysMs / sizeof kDelaysMs[0]);
    // attempts counts the earlier calls for this lock. waited sums the first min(attempts, 12)
    // delays plus 100 ms for each attempt past 12. The table sums to 328 ms, so at attempts 109
    // waited is 328 + 97×100 = 10028. That reaches the limit, and returning 0 makes the call fail
    // with SQLITE_BUSY.
    int waited = 0;
    for (int i = 0; i < std::min(attempts, kSteps); ++i)
        waited += kDelaysMs[i];
    if (attempts >= kSteps)
        waited += (attempts - kSteps) * kDelaysMs[kSteps - 1];
    if (waited >= kBusyTimeoutMs)
        return 0;
    auto* self = static_cast<Connection*>(connection);
    // Reported once per blocked call, and only while something observes lock waits. endOfWait
    // reports the end after the call returns.
    if (!self->m_waiting && lockWaitObserved()) {
        self->m_waiting = true;
        reportLockWait(true);
    }
    // Attempt 0 sleeps 1 ms, attempt 11 sleeps 100 ms, and each later attempt sleeps 100 ms.
    sqlite3_sleep(attempts < kSteps ? kDelaysMs[attempts] : kDelaysMs[kSteps - 1]);
    return 1;
}

void Connection::endOfWait()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    reportLockWait(false);
}

void Connection::fail(int rc, const char* context) const
{
    // Without a handle, the code's generic text stands in for the connection's message.
    QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (context)
        message = QStringLiteral("%1: %2").arg(QLatin1String(context), message);
    const StoreError::Code code = codeFor(rc, message);
    // A lock is reported with the program's own text instead of SQLite's.
    throw StoreError(code, code == StoreError::Locked ? StoreError::lockNotReleasedText() : message);
}

Statement::Statement(Connection& connection, const char* sqlText) : m_connection(connection)
{
    const int rc = sqlite3_prepare_v2(connection.handle(), sqlText, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        connection.fail(rc);
}

Statement::Statement(Connection& connection, const QByteArray& sqlText) : Statement(connection, sqlText.constData()) {}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

Statement& Statement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, since utf8 is destroyed when this returns.
    const int rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_connection.fail(rc);
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    // Infinities and NaN are refused with RefusedValue before they reach the file.
    if (!std::isfinite(value))
        throw StoreError(StoreError::RefusedValue, QStringLiteral("%1 is not a finite number").arg(value));
    const int rc = sqlite3_bind_double(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_connection.fail(rc);
    return *this;
}

Statement& Statement::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_connection.fail(rc);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        m_connection.fail(rc);
    return *this;
}

Statement& Statement::bind(int index, const QVariant& value)
{
    // Integers of every width bind as 64-bit and floats as doubles. An invalid QVariant binds as
    // NULL, and any other type binds by its toString() text.
    switch (value.typeId()) {
    case QMetaType::UnknownType: return bindNull(index);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return bind(index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return bind(index, value.toDouble());
    default: return bind(index, value.toString());
    }
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    // Any reported wait ends whether or not the step succeeded. Every result other than a row or
    // the end throws through fail.
    m_connection.endOfWait();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_connection.fail(rc);
}

void Statement::reset()
{
    // Bindings are cleared too, so a reused statement starts with every parameter NULL until bound
    // again.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

Statement::Kind Statement::kind(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL: return Kind::Null;
    case SQLITE_TEXT:
    // Blobs count as text here, as in isText and peek.
    case SQLITE_BLOB: return Kind::Text;
    default: return Kind::Number;
    }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

bool Statement::isText(int column) const
{
    const int type = sqlite3_column_type(m_stmt, column);
    return type == SQLITE_TEXT || type == SQLITE_BLOB;
}

qint64 Statement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

double Statement::real(int column) const { return sqlite3_column_double(m_stmt, column); }

QString Statement::text(int column) const
{
    // sqlite3_column_text is called before sqlite3_column_bytes so the count is of the UTF-8 form.
    // A NULL column gives a null QString.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
}

QByteArrayView Statement::bytes(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The view points into SQLite's buffer and holds only until the statement steps again, resets
    // or is finalized.
    return data ? QByteArrayView(data, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

Statement::Kind Statement::peek(int column, QByteArrayView* text) const
{
    sqlite3_value* value = sqlite3_column_value(m_stmt, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return Kind::Null;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // text is filled only for text and blob values and left untouched otherwise.
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
        *text = data ? QByteArrayView(data, sqlite3_value_bytes(value)) : QByteArrayView();
        return Kind::Text;
    }
    default: return Kind::Number;
    }
}

Transaction::Transaction(Connection& connection, const char* begin) : m_connection(connection)
{
    connection.exec(begin);
}

Transaction::~Transaction()
{
    // Calls SQLite directly and ignores the result, so a destructor running during an exception
    // does not throw.
    if (m_open)
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_connection.exec("COMMIT");
    // m_open stays true when COMMIT throws, so the destructor then rolls back.
    m_open = false;
}

QVariant Statement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL: return QVariant();
    // Integers come back as qint64, reals as double, and text and blobs as QString.
    case SQLITE_INTEGER: return QVariant(int64(column));
    case SQLITE_FLOAT: return QVariant(real(column));
    default: return QVariant(text(column));
    }
}

namespace {

sqlite3_file* mainFile(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    // Returns the VFS file object under the main database. A file without methods was never fully
    // opened and is refused.
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        throw StoreError(StoreError::CannotOpen, QStringLiteral("The data file is not open"));
    return file;
}

}  // namespace

qint64 Connection::fileSize() const
{
    sqlite3_file* file = mainFile(m_db);
    sqlite3_int64 size = 0;
    const int rc = file->pMethods->xFileSize(file, &size);
    if (rc != SQLITE_OK)
        throw StoreError(StoreError::Failure, QStringLiteral("The size of the data file could not be read (%1)")
                                                  .arg(QString::fromUtf8(sqlite3_errstr(rc))));
    return size;
}

bool Connection::readFileBytes(char* buffer, int bytes, qint64 offset) const
{
    sqlite3_file* file = mainFile(m_db);
    const int rc = file->pMethods->xRead(file, buffer, bytes, offset);
    // A short read means the file holds fewer bytes than asked for, as with a new or truncated
    // file. That gives false, not an error.
    if (rc == SQLITE_IOERR_SHORT_READ)
        return false;
    if (rc != SQLITE_OK)
        throw StoreError(
            StoreError::Failure,
            QStringLiteral("The data file could not be read (%1)").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    return true;
}

void Connection::rekey(const QByteArray& passphrase)
{
    // The new key is given as a passphrase for SQLCipher to derive from. Disk refusals inside the
    // rekey are caught by DiskErrorWatch, not by this result.
    const int rc = sqlite3_rekey(m_db, passphrase.constData(), int(passphrase.size()));
    if (rc != SQLITE_OK)
        fail(rc, "rekey");
}

// ---- integrity check -----------------------------------------------------------------------------

namespace {

int progressHandler(void* context)
{
    const auto* progress = static_cast<const ProgressFn*>(context);
    // SQLite calls this about every 20,000 steps of a statement. Returning nonzero interrupts the
    // statement, which step then throws as Failure.
    return (*progress)(0, 0) ? 0 : 1;
}

}  // namespace

namespace {

// The findings of one of SQLite's checks ("ok" when there are none).
QStringList checkFindings(Connection& db, const char* check, const ProgressFn& progress)
{
    // The handler keeps the address of progress, so it must outlive the check. It is removed on
    // both paths below.
    if (progress)
        sqlite3_progress_handler(db.handle(), 20000, progressHandler, const_cast<ProgressFn*>(&progress));
    QStringList problems;
    try {
        Statement st(db, check);
        // A row may hold several lines. "ok" and the lines naming the database are dropped, so an
        // undamaged file gives an empty list.
        while (st.step())
            for (const QString& line : st.text(0).split(u'\n', Qt::SkipEmptyParts))
                if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("*** in database")))
                    problems.append(line);
    } catch (const StoreError& e) {
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        // Damage bad enough stops the check itself: that is its finding. (The key was checked when the
        // connection opened: a page that does not decrypt now is a damaged page.)
        if (e.code() != StoreError::Damaged && e.code() != StoreError::NotADatabase)
            throw;
        // The error that stopped the check becomes its last finding.
        problems.append(e.message());
    }
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    return problems;
}

}  // namespace

QStringList integrityProblems(Connection& db, const ProgressFn& progress)
{
    // Reports at most 10 findings; integrity_check also compares each index with its table.
    return checkFindings(db, "PRAGMA integrity_check(10)", progress);
}

QStringList pageProblems(Connection& db, const ProgressFn& progress)
{
    // quick_check skips the index-against-table comparison, so it finishes sooner than
    // integrity_check.
    return checkFindings(db, "PRAGMA quick_check(10)", progress);
}

// ---- backup --------------------------------------------------------------------------------------

Backup::Backup(Connection& to, Connection& from)
    : m_to(to), m_backup(sqlite3_backup_init(to.handle(), "main", from.handle(), "main"))
{
    // sqlite3_backup_init leaves its error on the destination handle.
    if (!m_backup)
        throw StoreError(StoreError::Failure, QString::fromUtf8(sqlite3_errmsg(to.handle())));
}

Backup::~Backup() { finish(); }

Backup::Step Backup::step(int pages)
{
    // A negative pages count copies every remaining page in one step.
    m_rc = sqlite3_backup_step(m_backup, pages);
    switch (m_rc) {
    case SQLITE_OK: return Step::More;
    case SQLITE_DONE: return Step::Done;
    // Busy and locked leave the backup usable, so the caller may step again.
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Step::Busy;
    default: return Step::Failed;
    }
}

int Backup::pageCount() const { return sqlite3_backup_pagecount(m_backup); }
int Backup::remaining() const { return sqlite3_backup_remaining(m_backup); }

void Backup::finish()
{
    if (!m_backup)
        return;
    sqlite3_backup_finish(m_backup);
    m_backup = nullptr;
    // Taken after sqlite3_backup_finish, which sets the destination's error state. Until finish
    // runs, m_detail is empty.
    m_detail = QString::fromUtf8(sqlite3_errmsg(m_to.handle()));
}

QString Backup::failureReason() const
{
    // Built from the last step's code, with m_detail appended where it helps.
    switch (m_rc & 0xff) {
    case SQLITE_FULL: return QStringLiteral("the disk is full");
    case SQLITE_IOERR:
        return QStringLiteral("the disk could not be written (is it full, or was it removed?) [%1]").arg(m_detail);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY: return QStringLiteral("the folder cannot be written [%1]").arg(m_detail);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("the data file is damaged [%1]").arg(m_detail);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("another program kept the data file locked");
    default: return m_detail;
    }
}

StoreError::Code Backup::failureCode() const
{
    switch (m_rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return StoreError::Damaged;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY: return StoreError::CannotOpen;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreError::Locked;
    default: return StoreError::Failure;
    }
}

}  // namespace kv::sql
