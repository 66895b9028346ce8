#pragma once
// Reading an Access 97 (Jet 3) database file through Debian's libmdb: its tables, their columns, and
// their records in the order they are stored. A thin layer of our own over libmdb, for three reasons:
//  - values are decoded from the stored bytes, never through libmdb's printf-style formatting, which
//    follows LC_NUMERIC (a comma locale turns 1.5 into "1,5") and cuts doubles to 16 digits;
//  - a missing value (NULL) is kept apart from the empty text;
//  - records are walked slot by slot, with the record flags as the format defines them: libmdb 1.0
//    swaps the two, so it reads a record that grew and was moved to another page at its new place (after
//    the records that followed it) and would read a slot marked only deleted as a record. The table
//    list is read by the same walk.
//  - a table is read whole or not at all: its definition, its usage map and every page that map lists
//    are checked before libmdb reads them (libmdb follows what it finds as it is, and passes over a
//    page that is not the table's), and a page that cannot be read is an error naming the table and
//    the page, never a shorter table.
// A file with a database password is read without the password: Jet 3 does not encrypt the records.
// Every failure is a StoreError; a damaged file gives StoreError::Damaged.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace kv::legacy {

// The column types of a Jet 3 file (the type codes of the file format).
enum class JetType : int {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,   // 16 bits
    Long = 0x04,      // 32 bits
    Currency = 0x05,  // 64 bits, four decimals
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,  // days since 30 Dec 1899, as a double
    Binary = 0x09,
    Text = 0x0a,
    Ole = 0x0b,
    Memo = 0x0c,
    Guid = 0x0f,
    Numeric = 0x10,
};

struct JetColumn {
    QString name;
    JetType type;
    int size;  // bytes of a fixed-size column, most characters of a text, 0 for memo and OLE
};

// One stored value: a number, a text, raw bytes (OLE, binary, GUID), or nothing (NULL).
// Numbers are the stored values themselves: Byte, Integer, Long and Double exactly; Currency as the
// double nearest to its four-decimal value; Single as the shortest decimal that reads back as the stored
// Single (1.1 stays 1.1, as the old program showed it); DateTime as its day number (see jetDateTime);
// Boolean as 1 or 0. Texts are converted from the file's code page (see JetFile).
class JetValue {
public:
    enum class Kind { Null, Number, Text, Bytes };

    JetValue() = default;
    static JetValue number(double value);
    static JetValue text(const QString& text);
    static JetValue bytes(const QByteArray& bytes);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    double number() const { return m_number; }
    const QString& text() const { return m_text; }
    const QByteArray& bytes() const { return m_bytes; }
    bool operator==(const JetValue& o) const;
    bool operator!=(const JetValue& o) const { return !(*this == o); }

private:
    Kind m_kind = Kind::Null;
    double m_number = 0;
    QString m_text;
    QByteArray m_bytes;
};

// A DateTime value as a date and time (local time zone, as Jet keeps no zone).
QDateTime jetDateTime(double days);

class JetTable;

class JetFile {
public:
    // Opens the file for reading. Texts are read in the code page named by the environment variable
    // MDB_JET3_CHARSET (an iconv name, as libmdb honours it), else in the code page the file names in
    // its header, else in Windows-1252 (the code page of Jet 3 files made on Western Windows).
    // Throws StoreError::FileMissing when there is no such file and StoreError::NotADatabase when it is
    // not a Jet 3 file that can be read.
    explicit JetFile(const QString& path);
    ~JetFile();
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;

    QString path() const;

    // The user tables (no system tables), in the order of the file's catalog.
    QStringList tables() const;

    // The table of that name, matched ignoring case; positioned before its first record. Each table has
    // a reader of its own, so several can be read at the same time, and it stays readable after the
    // JetFile is gone. Throws StoreError::TableMissing when there is none, and StoreError::Damaged when
    // its definition or the list of its pages is damaged or a page it lists is not one of its pages.
    JetTable table(const QString& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class JetTable {
public:
    struct Impl;
    JetTable(JetTable&&) noexcept;
    JetTable& operator=(JetTable&&) noexcept;
    ~JetTable();

    QString name() const;
    const QList<JetColumn>& columns() const;
    // The index of the column of that name, matched ignoring case; -1 when there is none.
    int columnIndex(const QString& name) const;
    // The number of records the table's definition states.
    qint64 declaredCount() const;

    // Moves to the next record in stored order; false after the last one.
    bool next();
    // The current record's values, one for each column.
    const QList<JetValue>& values() const;
    // Back to before the first record.
    void rewind();

private:
    friend class JetFile;
    explicit JetTable(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace kv::legacy
