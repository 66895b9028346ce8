/*
 * Converts legacy 8-bit Tamil bytes to Unicode in two passes. A code table, read once from a
 * compiled-in resource and shared read-only afterwards, maps byte sequences to Unicode text.
 * tokenize splits the input by greedy longest match, with two context vetoes. legacyTamilToUnicode
 * then walks the tokens, moving prefix vowel signs after the consonant that follows them and
 * folding extension signs into what came before.
 */
#include "common/tamil.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <vector>

// The code table is compiled into this static library; its resource must be registered by hand.
static void registerTamilResource() { Q_INIT_RESOURCE(tamil); }

namespace kv {

namespace {

struct CodeTable {
    QHash<QByteArray, QString> entries;
    // Length of the longest key, which bounds the match window; it starts at 1 so that even an
    // empty table advances one byte per step.
    int longest = 1;
};

// Decodes the escapes \\, \t and \xHH in a table key, so keys can hold backslashes, tabs and
// arbitrary bytes; for example "\x41" becomes the single byte 0x41. A backslash too near the end
// is copied literally, and hex digits that do not parse give byte 0.
QByteArray unescape(const QString& field)
{
    QByteArray out;
    const QByteArray raw = field.toUtf8();
    for (int i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == '\\') {
                out += '\\';
                ++i;
                continue;
            }
            if (next == 't') {
                out += '\t';
                ++i;
                continue;
            }
            if (next == 'x' && i + 3 < raw.size()) {
                out += static_cast<char>(raw.mid(i + 2, 2).toInt(nullptr, 16));
                i += 3;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

const CodeTable& codeTable()
{
    // A function-local static, so the file is parsed exactly once, on first use; a missing
    // resource aborts the program through qFatal.
    static const CodeTable table = [] {
        registerTamilResource();
        CodeTable t;
        QFile file(QStringLiteral(":/tamil/legacy-to-unicode.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("Tamil code table missing from the program's resources");
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (int i = 1; i < lines.size(); ++i) {  // the first line is the header
            const QStringList cols = lines[i].split(u'\t');
            if (cols.size() < 2 || cols[0].isEmpty())
                continue;
            const QByteArray legacy = unescape(cols[0]);
            // A duplicate key replaces the earlier row, so the last row in the file wins.
            t.entries.insert(legacy, cols[1]);
            t.longest = std::max(t.longest, int(legacy.size()));
        }
        return t;
    }();
    return table;
}

struct Token {
    QByteArray source;
    QString text;
};

std::vector<Token> tokenize(const QByteArray& in, const CodeTable& table)
{
    std::vector<Token> tokens;
    int i = 0;
    while (i < in.size()) {
        bool matched = false;
        // Tries the longest window first and shrinks it, so a longer sequence beats any shorter
        // key it starts with; near the end, len starts at the bytes left.
        for (int len = std::min(table.longest, int(in.size()) - i); len >= 1 && !matched; --len) {
            const QByteArray candidate = in.mid(i, len);
            const auto it = table.entries.constFind(candidate);
            if (it == table.entries.constEnd())
                continue;
            // At the end of the input the next byte is '\0', which no veto tests for, so a final
            // match always stands.
            const char next = i + len < in.size() ? in[i + len] : '\0';
            // Kaal veto: an 'h' followed by p, P or ; starts ரி, ரீ or ர் instead.
            if (len > 1 && candidate.endsWith('h') && (next == 'p' || next == 'P' || next == ';'))
                continue;
            // Au veto: "xs" followed by ; h p P is ஒ and the letter ள.
            if (candidate == "xs" && (next == ';' || next == 'h' || next == 'p' || next == 'P'))
                continue;
            tokens.push_back({candidate, it.value()});
            i += len;
            matched = true;
        }
        if (!matched) {
            // A byte that matches nothing is emitted as the Latin-1 character of the same value.
            tokens.push_back({in.mid(i, 1), QString(QChar(uchar(in[i])))});
            ++i;
        }
    }
    return tokens;
}

bool isBareConsonant(const Token& t)
{
    static const QByteArray consonants = "fqr[Qlzjedgkauystow`\\]";
    return t.source.size() == 1 && consonants.contains(t.source[0]);
}

bool isPrefixSign(const Token& t)
{
    return t.source == "n" || t.source == "N" || t.source == "i" || t.source == "\xBF";
}

bool isDependentSign(const Token& t)
{
    static const QString signs = QStringLiteral("\u0BBE\u0BBF\u0BC0\u0BC1\u0BC2\u0BCD");
    return t.text.size() == 1 && signs.contains(t.text[0]);
}

bool endsWithConsonantLetter(const QString& out)
{
    if (out.isEmpty())
        return false;
    const char16_t c = out.back().unicode();
    return c >= 0x0B95 && c <= 0x0BB9;
}

}  // namespace

QString legacyTamilToUnicode(const QByteArray& legacy, TamilIVowel iVowel)
{
    QByteArray input = legacy;
    // Swaps ',' and '>' so that the table is always looked up in the Angle convention.
    if (iVowel == TamilIVowel::Comma) {
        for (char& c : input) {
            if (c == ',')
                c = '>';
            else if (c == '>')
                c = ',';
        }
    }
    const std::vector<Token> tokens = tokenize(input, codeTable());

    const QChar uSign(0x0BC1), uuSign(0x0BC2);
    QString out;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        const Token* next = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
        const Token* after = k + 2 < tokens.size() ? &tokens[k + 2] : nullptr;
        const Token* third = k + 3 < tokens.size() ? &tokens[k + 3] : nullptr;

        if (isPrefixSign(t)) {
            // A prefix sign with no bare consonant after it is emitted where it stands.
            if (!next || !isBareConsonant(*next)) {
                out += t.text;
                continue;
            }
            const bool e = t.source == "n", ee = t.source == "N";
            // Prefix, consonant and 'h' form one syllable: consonant plus a single two-part vowel
            // sign, consuming three tokens.
            if ((e || ee) && after && after->source == "h") {
                out += next->text + QChar(e ? 0x0BCA : 0x0BCB);
                k += 2;
            } else if (e && after && after->source == "s" && !(third && isDependentSign(*third))) {
                out += next->text + QChar(0x0BCC);
                k += 2;
            } else {
                out += next->text + t.text;
                k += 1;
            }
            continue;
        }

        const bool extension = t.source == "}" || t.source == "+" || t.source == "_" || t.source == "h";
        if (extension) {
            // An extension right after the u sign turns it into the uu sign instead of adding a
            // character.
            if (!out.isEmpty() && out.back() == uSign) {
                out.back() = uuSign;
            } else if (t.source == "h" && !endsWithConsonantLetter(out)) {
                out += QChar(0x0BB0);  // a kaal with nothing before it is drawn like ர
            } else {
                out += t.text;
            }
            continue;
        }

        // p P ; { and everything else: appended as they come.
        out += t.text;
    }
    return out;
}

}  // namespace kv
