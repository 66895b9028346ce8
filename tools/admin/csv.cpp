#include "admin/csv.h"

#include "common/numbers.h"

#include <QStringDecoder>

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

bool startsFormula(QChar c) { return c == u'=' || c == u'+' || c == u'-' || c == u'@'; }

// The apostrophes at the start of the text, when a formula character follows them.
qsizetype guardingApostrophes(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && text[n] == u'\'')
        ++n;
    return n < text.size() && startsFormula(text[n]) ? n : -1;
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
    const QByteArray bytes = m_line.toUtf8();
    return m_device->write(bytes) == bytes.size();
}

Parsed parse(const QByteArray& utf8)
{
    Parsed result;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(utf8);
    if (decoder.hasError()) {
        result.error = QStringLiteral("the file is not UTF-8 text");
        // The first line holding a replacement character is where it went wrong.
        const int at = text.indexOf(QChar(QChar::ReplacementCharacter));
        result.errorLine = int(text.left(std::max(at, 0)).count(u'\n')) + 1;
        return result;
    }
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);

    int line = 1;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        Record record;
        record.line = line;
        for (;;) {  // one field per round
            QString value;
            if (i < n && text[i] == u'"') {
                const int openedOn = line;
                ++i;
                for (;;) {
                    if (i >= n) {
                        result.error = QStringLiteral("a quoted field is not closed");
                        result.errorLine = openedOn;
                        return result;
                    }
                    const QChar c = text[i++];
                    if (c == u'"') {
                        if (i < n && text[i] == u'"') {
                            value += u'"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == u'\n')
                        ++line;
                    value += c;
                }
                if (i < n && text[i] != u',' && text[i] != u'\n' && text[i] != u'\r') {
                    result.error = QStringLiteral("text after the closing quote of a field");
                    result.errorLine = line;
                    return result;
                }
            } else {
                while (i < n && text[i] != u',' && text[i] != u'\n' && text[i] != u'\r') {
                    if (text[i] == u'"') {
                        result.error = QStringLiteral("a quote inside a field that is not quoted");
                        result.errorLine = line;
                        return result;
                    }
                    value += text[i++];
                }
            }
            record.fields.append(value);
            if (i < n && text[i] == u',') {
                ++i;
                continue;
            }
            break;
        }
        // End of the record: CRLF, LF, or the end of the text.
        if (i < n && text[i] == u'\r')
            ++i;
        if (i < n && text[i] == u'\n')
            ++i;
        ++line;
        result.records.push_back(std::move(record));
    }
    return result;
}

}  // namespace kv::admin::csv
