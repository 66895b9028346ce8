#include "admin/csv.h"

#include "common/numbers.h"

#include <QStringDecoder>
#include <array>
#include <optional>

namespace kv::admin::csv {

QString field(const QString& text)
{
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

namespace {

// = + - @ and their full-width forms, which spreadsheets of East Asian locales take for them.
bool startsFormula(QChar c)
{
    switch (c.unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case 0xff1d:
    case 0xff0b:
    case 0xff0d:
    case 0xff20: return true;
    default: return false;
    }
}

// The apostrophes at the start of the text, when a formula character follows them. Spreadsheets strip
// blanks (tab, carriage return, line feed, space and the other spaces) before they look for a formula, so
// the formula character may follow such blanks.
qsizetype guardingApostrophes(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && text[n] == u'\'')
        ++n;
    qsizetype first = n;
    while (first < text.size() && text[first].isSpace())
        ++first;
    return first < text.size() && startsFormula(text[first]) ? n : -1;
}

}  // namespace

QString guarded(const QString& text, const QLocale& locale)
{
    if (guardingApostrophes(text) < 0)
        return text;
    // "-12.5" is a number to the spreadsheet as it is to the program: it stays as it is.
    if (text == text.trimmed() && numberFromText(text, locale))
        return text;
    return u'\'' + text;
}

QString unguarded(const QString& text) { return guardingApostrophes(text) > 0 ? text.mid(1) : text; }

QString shown(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            result += c;
            continue;
        }
        switch (c.unicode()) {
        case 0: result += QLatin1String("\\0"); break;
        case '\t': result += QLatin1String("\\t"); break;
        case '\n': result += QLatin1String("\\n"); break;
        case '\r': result += QLatin1String("\\r"); break;
        default: result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return result;
}

bool Writer::write(const QStringList& fields)
{
    m_line.clear();
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            m_line += u',';
        m_line += field(m_formulas == Formulas::Guarded ? guarded(fields[i], m_locale) : fields[i]);
    }
    m_line += QStringLiteral("\r\n");
    m_held += m_line.toUtf8();
    return flush();
}

namespace {

// What a byte asks of a field written from UTF-8: quotes around it, or the way through QString (any byte
// beyond ASCII: invalid sequences must come out as QString::fromUtf8 makes them).
enum ByteKind : unsigned char { Plain, Quoted, Decoded };

constexpr std::array<unsigned char, 256> kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0x80; c < 0x100; ++c)
        kinds[size_t(c)] = Decoded;
    for (const unsigned char c : {',', '"', '\n', '\r'})
        kinds[c] = Quoted;
    return kinds;
}();

constexpr qsizetype kHeldBytes = 1 << 16;

}  // namespace

void Writer::appendField(QByteArrayView utf8)
{
    bool quote = false, decode = false;
    for (const char c : utf8) {
        const unsigned char kind = kByteKinds[uchar(c)];
        quote |= kind == Quoted;
        decode |= kind == Decoded;
    }
    // A text with a formula's first character, after apostrophes and blanks, goes the way write() takes:
    // guarded() decides on it. Blanks beyond ASCII (and full-width signs) are decoded anyway.
    qsizetype start = 0;
    while (start < utf8.size() && utf8[start] == '\'')
        ++start;
    while (start < utf8.size() && (utf8[start] == ' ' || (utf8[start] >= '\t' && utf8[start] <= '\r')))
        ++start;
    const bool formula = m_formulas == Formulas::Guarded && start < utf8.size() &&
                         (utf8[start] == '=' || utf8[start] == '+' || utf8[start] == '-' || utf8[start] == '@');
    if (decode || formula) {
        const QString text = QString::fromUtf8(utf8.data(), utf8.size());
        m_held += field(m_formulas == Formulas::Guarded ? guarded(text, m_locale) : text).toUtf8();
        return;
    }
    if (!quote) {
        m_held.append(utf8.data(), utf8.size());
        return;
    }
    m_held += '"';
    for (const char c : utf8) {
        if (c == '"')
            m_held += '"';
        m_held += c;
    }
    m_held += '"';
}

bool Writer::writeUtf8(std::initializer_list<QByteArrayView> fields)
{
    bool first = true;
    for (const QByteArrayView f : fields) {
        if (!first)
            m_held += ',';
        first = false;
        appendField(f);
    }
    m_held += "\r\n";
    return m_held.size() < kHeldBytes ? ok() : flush();
}

bool Writer::flush()
{
    if (!m_held.isEmpty()) {
        if (!m_failed && m_device->write(m_held) != m_held.size())
            m_failed = true;
        m_held.truncate(0);  // the room stays for the next records
    }
    return ok();
}

namespace {

// The text without its byte order mark; nothing when it is not UTF-8, with result's error saying where.
std::optional<QString> decodeUtf8(const QByteArray& utf8, Parsed& result)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(utf8);
    if (decoder.hasError()) {
        result.error = QStringLiteral("the file is not UTF-8 text");
        // The first line holding a replacement character is where it went wrong.
        const int at = text.indexOf(QChar(QChar::ReplacementCharacter));
        result.errorLine = int(text.left(std::max(at, 0)).count(u'\n')) + 1;
        return std::nullopt;
    }
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

// Where the reading is: the character and the line of the file it is on.
struct Cursor {
    explicit Cursor(const QString& source) : text(source), n(int(source.size())) {}
    const QString& text;
    const int n;
    int i = 0;
    int line = 1;

    bool at(QChar c) const { return i < n && text[i] == c; }
    bool atFieldEnd() const { return i >= n || text[i] == u',' || text[i] == u'\n' || text[i] == u'\r'; }
};

bool fail(Parsed& result, const QString& error, int line)
{
    result.error = error;
    result.errorLine = line;
    return false;
}

// A field in quotes: two quotes stand for one, and a line break belongs to the field.
bool readQuotedField(Cursor& cursor, QString& value, Parsed& result)
{
    const int openedOn = cursor.line;
    ++cursor.i;
    for (;;) {
        if (cursor.i >= cursor.n)
            return fail(result, QStringLiteral("a quoted field is not closed"), openedOn);
        const QChar c = cursor.text[cursor.i++];
        if (c == u'"') {
            if (cursor.at(u'"')) {
                value += u'"';
                ++cursor.i;
                continue;
            }
            break;
        }
        if (c == u'\n')
            ++cursor.line;
        value += c;
    }
    if (!cursor.atFieldEnd())
        return fail(result, QStringLiteral("text after the closing quote of a field"), cursor.line);
    return true;
}

bool readPlainField(Cursor& cursor, QString& value, Parsed& result)
{
    while (!cursor.atFieldEnd()) {
        if (cursor.text[cursor.i] == u'"')
            return fail(result, QStringLiteral("a quote inside a field that is not quoted"), cursor.line);
        value += cursor.text[cursor.i++];
    }
    return true;
}

bool readFields(Cursor& cursor, Record& record, Parsed& result)
{
    for (;;) {
        QString value;
        if (!(cursor.at(u'"') ? readQuotedField(cursor, value, result) : readPlainField(cursor, value, result)))
            return false;
        record.fields.append(value);
        if (!cursor.at(u','))
            return true;
        ++cursor.i;
    }
}

// End of the record: CRLF, LF, or the end of the text.
void endRecord(Cursor& cursor)
{
    if (cursor.at(u'\r'))
        ++cursor.i;
    if (cursor.at(u'\n'))
        ++cursor.i;
    ++cursor.line;
}

}  // namespace

Parsed parse(const QByteArray& utf8)
{
    Parsed result;
    const std::optional<QString> text = decodeUtf8(utf8, result);
    if (!text)
        return result;
    Cursor cursor(*text);
    while (cursor.i < cursor.n) {
        Record record;
        record.line = cursor.line;
        if (!readFields(cursor, record, result))
            return result;
        endRecord(cursor);
        result.records.push_back(std::move(record));
    }
    return result;
}

}  // namespace kv::admin::csv
