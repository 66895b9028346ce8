#pragma once
// A minimal writer of Access 97 (Jet 3) database files, for test fixtures: no tool available here writes
// that format. It follows the public description of the format (HACKING.md of Debian's mdbtools-dev) and
// writes what a reader needs: the header page with a database password (Jet 3 keeps it in the header and
// does not encrypt the records), the catalog MSysObjects, and for each table its definition, its records
// on data pages with their usage maps, and long memo values on long-value pages.
// It writes no indexes, no properties, no system tables beyond the catalog, no Boolean, OLE or binary
// values, and no file larger than its usage maps cover (1024 pages, 2 MB).

#include "legacy/jetfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kv::test::jet3 {

// The type codes of the format, as the reader names them. Written: Byte, Integer, Long, Currency, Single,
// Double, DateTime, Text, Memo; Ole as NULL only.
using Type = legacy::JetType;

struct Column {
    QByteArray name;
    Type type;
    int size = 0;  // Text: the most characters
};

// A value as stored: nothing, a number (for the number types), or the bytes of a text in the file's code
// page, Windows-1252 (for Text and Memo).
struct Value {
    enum class Kind { Null, Number, Bytes };
    Kind kind = Kind::Null;
    double number = 0;
    QByteArray bytes;

    static Value null() { return {}; }
    static Value of(double number) { return {Kind::Number, number, {}}; }
    static Value text(const QByteArray& bytes) { return {Kind::Bytes, 0, bytes}; }
};

struct Record {
    // Plain: stored where it was added. Deleted: stored, then marked deleted (a reader must skip it).
    // Moved: stored on a page of its own further on, its slot here pointing there, as Jet does with a
    // record that grew too big for its page.
    enum class Layout { Plain, Deleted, Moved };
    QList<Value> values;
    Layout layout = Layout::Plain;
};

struct Table {
    QByteArray name;
    QList<Column> columns;
    QList<Record> records;
    bool dropped = false;  // written, but its catalog entry is marked deleted (a table deleted in Access)
};

// The bytes of a Jet 3 file holding the tables, with the given database password (at most 20 bytes).
QByteArray jet3File(const QList<Table>& tables, const QByteArray& password);

// Writes those bytes to path; false when the file cannot be written.
bool writeJet3File(const QString& path, const QList<Table>& tables, const QByteArray& password);

// The database password in the header of a Jet 3 file (empty when it has none).
QByteArray jet3Password(const QByteArray& file);

}  // namespace kv::test::jet3
