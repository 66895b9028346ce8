/*
 * Reads numbers out of typed text in two ways, and writes amounts and stored numbers back as text.
 * numberFromText tries the locale's reading and then the plain C reading. leadingNumber is the
 * locale-free fallback that takes whatever number a text begins with, and amountValue uses the
 * first and then the second. The amount writers round through roundToCents, so amountText and
 * fixedTwo format the cent value, while PlainNumberWriter and exactNumberText drop grouping and
 * write only as many digits as they need.
 */
#include "common/numbers.h"

#include <cmath>

namespace kv {

namespace {

bool isIgnoredBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }

// Gives the value of a hexadecimal digit, and 99 for any other character. 99 is above every radix,
// so readRadix stops there.
int radixDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return 99;
}

// Reads digits of the radix from start up to the first character that is not one: "&O19" gives 1,
// since 9 ends the octal digits. With no digits the result is 0.
double readRadix(const QString& s, int start, int radix)
{
    double value = 0;
    for (int i = start; i < s.size(); ++i) {
        const int digit = radixDigit(s.at(i));
        if (digit >= radix)
            break;
        value = value * radix + digit;
    }
    return value;
}

// Only ASCII digits count. QChar::isDigit also accepts the digits of other scripts, which
// QLocale::c() would not read.
int digitsFrom(const QString& s, int i)
{
    while (i < s.size() && s.at(i).unicode() < 128 && s.at(i).isDigit())
        ++i;
    return i;
}

}  // namespace

double leadingNumber(const QString& text)
{
    // Blanks are dropped first, wherever they stand, so " 1 2.5x" reads as 12.5.
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!isIgnoredBlank(c))
            s.append(c);

    // The &H and &O forms: "&h1F" gives 31, and any other letter after & gives 0.
    if (s.size() >= 2 && s.at(0) == u'&') {
        const QChar kind = s.at(1).toUpper();
        const double value = kind == u'H' ? readRadix(s, 2, 16) : kind == u'O' ? readRadix(s, 2, 8) : 0;
        return std::isfinite(value) ? value : 0;
    }

    int i = 0;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        ++i;
    const int intStart = i;
    i = digitsFrom(s, i);
    // A sign or a full stop alone has no digits and gives 0; "-.5" has one digit and gives -0.5.
    int mantissaDigits = i - intStart;
    if (i < s.size() && s.at(i) == u'.') {
        const int fracStart = i + 1;
        const int fracEnd = digitsFrom(s, fracStart);
        mantissaDigits += fracEnd - fracStart;
        i = fracEnd;
    }
    if (mantissaDigits == 0)
        return 0;
    int end = i;
    // An exponent counts only with at least one digit: "2e" and "2e+" end before the letter and
    // read as 2.
    if (i < s.size() && QStringLiteral("eEdD").contains(s.at(i))) {
        int j = i + 1;
        if (j < s.size() && (s.at(j) == u'+' || s.at(j) == u'-'))
            ++j;
        const int expEnd = digitsFrom(s, j);
        if (expEnd > j)
            end = expEnd;
    }
    // QLocale reads only E as the exponent letter, so D becomes e: "3d2" is read as "3e2", which
    // is 300.
    QString number = s.left(end);
    for (QChar& c : number)
        if (c == u'd' || c == u'D')
            c = u'e';
    // A number beyond the range of a double ("1e309") counts as no number, like a word.
    const double value = QLocale::c().toDouble(number);
    return std::isfinite(value) ? value : 0;
}

namespace {

// Direction marks that some locales put into their numbers (before the minus sign in Arabic and Hebrew)
// and that Qt's own reading does not accept.
QString withoutDirectionMarks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool mark =
            u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (!mark)
            out.append(u == 0x2212 ? QChar(u'-') : c);
    }
    return out;
}

}  // namespace

std::optional<double> numberFromText(const QString& text, const QLocale& locale)
{
    // Marks are removed before trimming, so a mark at either end cannot keep the blanks next to it
    // from being trimmed.
    const QString trimmed = withoutDirectionMarks(text).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    double value = locale.toDouble(trimmed, &ok);
    // The fallback rejects group separators, so it reads only the plain form such as "12.5", and
    // "1,234" is not taken as 1234 there.
    if (!ok) {
        QLocale plain = QLocale::c();
        plain.setNumberOptions(QLocale::RejectGroupSeparator);
        value = plain.toDouble(trimmed, &ok);
    }
    // Infinite and NaN results are refused as well, so any value returned is finite.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double amountValue(const QString& text, const QLocale& locale)
{
    if (const auto value = numberFromText(text, locale))
        return *value;
    return leadingNumber(text);  // finite, or 0
}

double roundToCents(double value)
{
    // From 1e15 up, adjacent doubles are already an eighth apart, so there are no cents to round
    // and the value is left as it is. Infinities and NaN also pass through unchanged.
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return value;
    return std::round(value * 100.0) / 100.0;
}

QString amountText(double value, const QLocale& locale)
{
    // The padding below uses the rounded value: 9.999 becomes 10.00 and gets one leading zero
    // (010.00), not two.
    const double rounded = roundToCents(value);
    if (!std::isfinite(rounded))
        return QString();
    // The locale's own grouping (thousands, or lakhs in Indian locales), always shown.
    QLocale grouped = locale;
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    const double magnitude = std::fabs(rounded);
    // -0.0 compares equal to 0.0 and is written as 0.0, so a tiny negative amount never shows as
    // "-000.00".
    QString text = grouped.toString(rounded == 0.0 ? 0.0 : rounded, 'f', 2);
    // Leading zeros go right before the first digit, after whatever sign the locale writes.
    const int missingDigits = magnitude < 10 ? 2 : magnitude < 100 ? 1 : 0;
    int firstDigit = 0;
    while (firstDigit < text.size() && !text.at(firstDigit).isDigit())
        ++firstDigit;
    // Every zero goes in at the same place, before the first digit, so -10 gives "-10.00" and then
    // "-010.00". The zero is the locale's own digit.
    for (int i = 0; i < missingDigits; ++i)
        text.insert(firstDigit, grouped.zeroDigit());
    return text;
}

QString amountText(const QString& text, const QLocale& locale)
{
    if (const auto value = numberFromText(text, locale))
        return amountText(*value, locale);
    return text;
}

QString fixedTwo(double value, const QLocale& locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    double rounded = roundToCents(value);
    // -0.0 equals 0.0, so this replaces a negative zero, such as -0.004 after rounding, with a
    // positive one.
    if (rounded == 0.0)
        rounded = 0.0;  // no "-0.00"
    return plain.toString(rounded, 'f', 2);
}

QString plainNumberText(double value, const QLocale& locale) { return PlainNumberWriter(locale)(value); }

PlainNumberWriter::PlainNumberWriter(const QLocale& locale)
    : m_plain(locale), m_latin(locale.zeroDigit() == QLatin1String("0") && locale.negativeSign() == QLatin1String("-"))
{
    m_plain.setNumberOptions(QLocale::OmitGroupSeparator);
}

QString PlainNumberWriter::operator()(double value) const
{
    // Whole numbers below 1e15 fit a qlonglong exactly and are written without a decimal part.
    // Other numbers get up to 15 significant digits, so 0.1 + 0.2 gives "0.3".
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        // Without grouping, a whole number in Latin digits reads the same in every such locale.
        if (m_latin)
            return QString::number(static_cast<qlonglong>(value));
        return m_plain.toString(static_cast<qlonglong>(value));
    }
    return m_plain.toString(value, 'g', 15);
}

QString exactNumberText(double value, const QLocale& locale)
{
    // Whole numbers are already exact in the plain form. FloatingPointShortest gives the fewest
    // digits that read back as the same double.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return plainNumberText(value, locale);
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace kv
