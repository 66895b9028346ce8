#pragma once
// CSV as RFC 4180 has it: records end with CRLF, fields are separated by commas, and a field holding a
// comma, a double quote or a line break is enclosed in double quotes, its quotes doubled. UTF-8.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

namespace kv::admin::csv {

// One field as written: quoted only where needed.
QString field(const QString& text);

// A spreadsheet runs a field that begins with = + - or @ as a formula (an item named
// =HYPERLINK(...) becomes a link, worse ones start programs), also after blanks it strips first (a tab, a
// carriage return, a line feed, spaces) and in their full-width forms (U+FF1D, U+FF0B, U+FF0D, U+FF20). Such a text,
// unless it is a plain number in the locale, is written with an apostrophe before it, which spreadsheets take as
// "text". A text that begins with apostrophes before one of those gets one more, so that unguarded() gives back every
// text exactly.
QString guarded(const QString& text, const QLocale& locale = QLocale());
// The text guarded() was given: one leading apostrophe fewer when apostrophes precede (blanks and) a formula
// character.
QString unguarded(const QString& text);

enum class Formulas {
    Guarded,  // every field through guarded()
    Raw,      // every field as it is
};

// Writes records to a device: write() one by one, writeUtf8() gathered into large writes.
class Writer {
public:
    explicit Writer(QIODevice* device, Formulas formulas = Formulas::Guarded) : m_device(device), m_formulas(formulas)
    {}
    // False when the device refused this or an earlier write (disk full, closed pipe).
    bool write(const QStringList& fields);
    // The same record for fields given as stored texts in UTF-8, byte for byte as write() writes
    // QString::fromUtf8 of each. It may be held back until flush().
    bool writeUtf8(std::initializer_list<QByteArrayView> fields);
    // Writes what is held back; false as write().
    bool flush();
    bool ok() const { return !m_failed; }

private:
    void appendField(QByteArrayView utf8);

    QIODevice* m_device;
    Formulas m_formulas;
    QLocale m_locale;
    QString m_line;
    QByteArray m_held;
    bool m_failed = false;
};

// A text for a message: control characters (a NUL byte, a tab, a line break) as escapes such as \0, \t,
// \n or \u001b, so that what the file holds is seen.
QString shown(const QString& text);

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
