#pragma once
// A thin RAII layer over SQLCipher's C API: one connection, one statement, one transaction.
// Failures become StoreError; statements always bind their values.

#include "store/progress.h"
#include "store/storeerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_backup;

namespace kv::sql {

class Connection {
public:
    // Opens an existing file for reading and writing (never creates one) and keys it with a raw key
    // (32 bytes) or a passphrase. The key is checked at once: a wrong key or a file that is not a
    // database raises StoreError::NotADatabase. Every commit is lasting once it returns, also across a
    // power cut (synchronous=EXTRA: the folder is synced after the journal's removal).
    enum class KeyKind { Raw, Passphrase };
    Connection(const QString& path, const QByteArray& key, KeyKind kind, bool create = false);
    // Opens an existing file and keys it with the raw key that rawKeyFor gives for the file's salt (its
    // first 16 bytes), read through SQLite's own handle of the file: a descriptor of our own would, once
    // closed, end every lock this process holds on the file, those of its other connections too.
    using RawKeyFor = std::function<QByteArray(const QByteArray& salt)>;
    Connection(const QString& path, const RawKeyFor& rawKeyFor);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql);
    // Writes every page again under a key derived from the passphrase, in one transaction.
    void rekey(const QByteArray& passphrase);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // True when SQLite opened the file for reading only (a file or medium that cannot be written).
    bool isReadOnly() const;
    sqlite3* handle() const { return m_db; }
    [[noreturn]] void fail(int rc, const char* context = nullptr) const;

    // The end of an operation that may have waited for a lock.
    void endOfWait();

    // The main file's bytes as they lie on the disk (encrypted), read through SQLite's own handle of it: a
    // descriptor of our own would, once closed, drop every lock this process holds on the file.
    qint64 fileSize() const;
    // False when the file ends before offset + bytes (the rest of buffer is then zeros).
    bool readFileBytes(char* buffer, int bytes, qint64 offset) const;

private:
    void openKeyed(const QString& path, bool create, const std::function<QByteArray()>& keyText);
    static int onBusy(void* connection, int attempts);

    sqlite3* m_db = nullptr;
    bool m_waiting = false;
};

class Statement {
public:
    Statement(Connection& connection, const char* sql);
    Statement(Connection& connection, const QByteArray& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1. A number that is not finite is refused (RefusedValue): the file
    // would keep an infinity for good, and NaN would become an empty value.
    Statement& bind(int index, const QString& text);
    Statement& bind(int index, double value);
    Statement& bind(int index, qint64 value);
    Statement& bindNull(int index);
    // qint64, double or text by the value's kind; a null QVariant binds NULL.
    Statement& bind(int index, const QVariant& value);

    // Runs the statement one step: true while it yields a row.
    bool step();
    void reset();

    // Columns are numbered from 0.
    bool isNull(int column) const;
    bool isText(int column) const;
    enum class Kind { Null, Number, Text };
    Kind kind(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The value as SQLite's text of it, without a copy: valid until the next step or reset.
    QByteArrayView bytes(int column) const;
    // The value's kind and, for a text, its bytes as bytes() gives them, in one look at the column (bulk reads).
    Kind peek(int column, QByteArrayView* text) const;
    // The value in its stored kind: qint64, double, QString, or a null QVariant.
    QVariant value(int column) const;

private:
    Connection& m_connection;
    sqlite3_stmt* m_stmt = nullptr;
};

// BEGIN IMMEDIATE on construction: the write lock is taken before anything is read, so that a counter
// read inside the transaction cannot be read by another program before this one raises it. A reading
// transaction (plain BEGIN) sees one state of the file from its first read to its end.
// Rolls back unless commit() ran.
class Transaction {
public:
    explicit Transaction(Connection& connection, const char* begin = "BEGIN IMMEDIATE");
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_connection;
    bool m_open = true;
};

// The findings of PRAGMA integrity_check on an open file (about ten at most), empty when it says ok. progress
// is asked now and then (with 0, 0) and stops the check when it says so.
QStringList integrityProblems(Connection& db, const ProgressFn& progress = {});
// The same for PRAGMA quick_check: every page of every table and index is read (and, the file being
// encrypted, its authentication code checked) and its structure checked, without the slower comparison of
// each index with its table.
QStringList pageProblems(Connection& db, const ProgressFn& progress = {});

// SQLite's online backup of one connection's database into another's, a few pages per step; the source
// is held only during a step. A change to the source by another connection starts the copy over.
class Backup {
public:
    // StoreError (Failure, SQLite's reason) when the copy cannot begin.
    Backup(Connection& to, Connection& from);
    ~Backup();
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    enum class Step { More, Done, Busy, Failed };
    Step step(int pages);
    int pageCount() const;
    int remaining() const;
    // Ends the copy (the destructor does when this was not called). After a step that did not finish
    // the copy: why, in words for whoever looks after the computer, and its code.
    void finish();
    QString failureReason() const;
    StoreError::Code failureCode() const;

private:
    Connection& m_to;
    sqlite3_backup* m_backup = nullptr;
    int m_rc = 0;
    QString m_detail;
};

}  // namespace kv::sql
