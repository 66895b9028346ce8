#include "admin/csv.h"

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

bool Writer::write(const QStringList& fields)
{
    m_line.clear();
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            m_line += u',';
        m_line += field(fields[i]);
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
