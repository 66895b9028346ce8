#pragma once
// How the program reads numbers out of texts and writes amounts back.

#include <QLocale>
#include <QString>
#include <optional>

namespace kv {

// The leading-number reading: blanks, tabs and line feeds are ignored wherever they stand; the longest
// leading part that forms a number is taken (sign, digits, one full stop, exponent with E or D, or a
// "&H"/"&O" hexadecimal/octal number). Anything else ends the number, a comma included. A text that
// does not begin with a number, the empty text and a number beyond the range of a double ("1e309") read
// as 0. Independent of the locale.
double leadingNumber(const QString& text);

// The one rule by which a typed text becomes a number where a number is required (number columns of
// the data file, "is this price a number?"). Surrounding blanks are ignored; the rest must be a whole
// number in the user's locale (its decimal symbol, optionally its grouping) or, failing that, in the
// plain form with a full stop ("12.5"). The empty text, words and trailing rubbish are refused.
std::optional<double> numberFromText(const QString& text, const QLocale& locale = QLocale());

// An amount as the amount pattern (or a user) wrote it: the number rule above, else the leading number.
// Every text written by amountText() reads back as the number it was made from. Always finite.
double amountValue(const QString& text, const QLocale& locale = QLocale());

// Rounds half away from zero to two decimals.
double roundToCents(double value);

// The amount pattern "0,00.00": two decimals, at least three integer digits, digits grouped (in
// thousands, or as the user's locale groups them).
// 0 -> 000.00, 5 -> 005.00, 1234.5 -> 1,234.50, -10 -> -010.00 (in an English locale).
// A value beyond the range of a double gives the empty text.
QString amountText(double value, const QLocale& locale = QLocale());

// The amount pattern applied to a text: a text that is a number (numberFromText) is formatted, any
// other text (the empty text included) is returned unchanged.
QString amountText(const QString& text, const QLocale& locale = QLocale());

// The pattern "0.00": two decimals, no grouping, at least one integer digit.
QString fixedTwo(double value, const QLocale& locale = QLocale());

// A stored number as plain text: no grouping, no trailing zeros (50 -> "50", 12.5 -> "12.5").
QString plainNumberText(double value, const QLocale& locale = QLocale());

// plainNumberText() for many numbers in a row (a list of a hundred thousand items): the locale is looked
// at once, and a whole number in a locale that writes Latin digits and a plain minus takes a short way.
class PlainNumberWriter {
public:
    explicit PlainNumberWriter(const QLocale& locale = QLocale());
    QString operator()(double value) const;

private:
    QLocale m_plain;
    bool m_latin;
};

// A stored number as text that numberFromText() reads back as exactly the same number: like
// plainNumberText, with as many digits as that takes (0.1 + 0.2 -> "0.30000000000000004").
QString exactNumberText(double value, const QLocale& locale = QLocale());

}  // namespace kv
