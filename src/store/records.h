#pragma once
// Every record of the three tables as plain values, read and written in the order of adding, on either
// engine. The support tool copies data with it, and tests look at what an engine stored; the program
// itself works through DataStore only.

#include "store/schema.h"
#include "store/settings.h"

#include <QVariantList>
#include <functional>
#include <memory>

namespace kv {

// Where data lives, for the support tool: on a server (a connection string), else in a data file.
struct DataLocation {
    QString server;    // a libpq connection string; empty: the file
    QString filePath;  // the data file
    QString password;  // the data file's password

    bool isServer() const { return !server.isEmpty(); }
    // For messages: the file's path, or the server without the password.
    QString displayName() const;

    // Where the settings put the data.
    static DataLocation of(const StoreSettings& settings);
    // A command-line argument: "file" or "server" for the place the settings name, a connection string
    // (a postgresql:// address or key=value settings), or else the path of a data file, opened with the
    // settings' password.
    static DataLocation fromArgument(const QString& argument, const StoreSettings& settings);
};

// Values are qint64 (whole numbers), double (other numbers), QString (texts) or a null QVariant (no
// value), one for each field of the table in schema order.
class Records {
public:
    class Writer {
    public:
        virtual ~Writer() = default;
        // Adds a record at the end of the table.
        virtual void add(const QVariantList& values) = 0;
        // Completes the writing (before the transaction commits).
        virtual void finish() = 0;
    };

    static std::unique_ptr<Records> open(const DataLocation& location);
    virtual ~Records() = default;

    // The tables and fields are there (as DataStore::verify checks them).
    virtual void verify() = 0;
    // A transaction that sees one state of the data for every read until commit().
    virtual void beginRead() = 0;
    // A transaction that keeps other writers out until commit(); rolled back when the object goes first.
    virtual void beginWrite() = 0;
    virtual void commit() = 0;

    virtual qint64 count(const schema::Table& table) = 0;
    // Every record in the order of adding.
    virtual void read(const schema::Table& table, const std::function<void(const QVariantList&)>& recordFn) = 0;
    // Adds records at the end of a table (inside beginWrite).
    virtual std::unique_ptr<Writer> writer(const schema::Table& table) = 0;
    virtual void removeAll(const schema::Table& table) = 0;
    // Makes the indexes of schema::indexes() that are not there yet, and the look-up of bill dates where it is
    // missing or does not hold every bill.
    virtual void makeIndexes() = 0;

    // Every record of a table at once (small tables, tests).
    QList<QVariantList> all(const schema::Table& table);
    // Adds records in one transaction of their own (tests set up odd states with it).
    void append(const schema::Table& table, const QList<QVariantList>& records);
};

}  // namespace kv
