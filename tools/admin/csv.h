#pragma once
// CSV as RFC 4180 has it: records end with CRLF, fields are separated by commas, and a field holding a
// comma, a double quote or a line break is enclosed in double quotes, its quotes doubled. UTF-8.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <vector>

namespace kv::admin::csv {

// One field as written: quoted only where needed.
QString field(const QString& text);

// Writes records one by one to a device (nothing is held back but the device's own buffer).
class Writer {
public:
    explicit Writer(QIODevice* device) : m_device(device) {}
    // False when the device refused the write (disk full, closed pipe).
    bool write(const QStringList& fields);

private:
    QIODevice* m_device;
    QString m_line;
};

struct Record {
    int line = 0;  // the line of the file the record begins on (from 1)
    QStringList fields;
};

struct Parsed {
    std::vector<Record> records;
    QString error;  // empty when the whole text was read
    int errorLine = 0;
};

// Reads CSV text. Line breaks inside quoted fields are kept exactly (CRLF stays CRLF); records may end
// with CRLF or LF. A byte order mark at the start is skipped. Text that is not valid UTF-8 is refused.
Parsed parse(const QByteArray& utf8);

}  // namespace kv::admin::csv
