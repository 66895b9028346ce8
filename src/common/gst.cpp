/*
 * Checks the codes a GST bill carries and works out one line's tax in integer paise. checkGstin()
 * tests a GSTIN field by field and ends with the character from gstinCheckCharacter().
 * buyerGstin() passes each candidate found in free text through checkGstin(), and stateOf()
 * accepts only a GSTIN that passes. readGstRate() and gstRateText() convert between typed rates
 * and hundredths of a per cent. lineTax() turns those hundredths into taxes with divideRounded(),
 * so that taxable value plus taxes equals what is paid.
 */
#include "common/gst.h"

#include "common/numbers.h"

#include <QStringList>
#include <cmath>
#include <cstdlib>

namespace kv {

namespace {

// gstState() searches this array linearly, and gstStates() returns this same array.
constexpr std::array<GstState, 39> kStates = {{
    {1, "Jammu and Kashmir"},
    {2, "Himachal Pradesh"},
    {3, "Punjab"},
    {4, "Chandigarh"},
    {5, "Uttarakhand"},
    {6, "Haryana"},
    {7, "Delhi"},
    {8, "Rajasthan"},
    {9, "Uttar Pradesh"},
    {10, "Bihar"},
    {11, "Sikkim"},
    {12, "Arunachal Pradesh"},
    {13, "Nagaland"},
    {14, "Manipur"},
    {15, "Mizoram"},
    {16, "Tripura"},
    {17, "Meghalaya"},
    {18, "Assam"},
    {19, "West Bengal"},
    {20, "Jharkhand"},
    {21, "Odisha"},
    {22, "Chhattisgarh"},
    {23, "Madhya Pradesh"},
    {24, "Gujarat"},
    {25, "Daman and Diu"},
    {26, "Dadra and Nagar Haveli and Daman and Diu"},
    {27, "Maharashtra"},
    {28, "Andhra Pradesh (before division)"},
    {29, "Karnataka"},
    {30, "Goa"},
    {31, "Lakshadweep"},
    {32, "Kerala"},
    {33, "Tamil Nadu"},
    {34, "Puducherry"},
    {35, "Andaman and Nicobar Islands"},
    {36, "Telangana"},
    {37, "Andhra Pradesh"},
    {38, "Ladakh"},
    {97, "Other Territory"},
}};

constexpr int kGstinLength = 15;

// These tests accept ASCII only, whereas QChar::isDigit and isLetter would also accept digits and
// letters of other scripts.
bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
bool isCapital(QChar c) { return c.unicode() >= u'A' && c.unicode() <= u'Z'; }
bool isSmall(QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; }
bool isAsciiLetter(QChar c) { return isCapital(c) || isSmall(c); }
bool isAsciiAlnum(QChar c) { return isAsciiDigit(c) || isAsciiLetter(c); }

// A character's value in the GSTIN alphabet 0-9A-Z, or -1.
int gstinValue(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - u'0';
    if (isCapital(c))
        return c.unicode() - u'A' + 10;
    return -1;
}

// The GSTIN layout, letters in either case: how a line of the buyer text shows it means a GSTIN.
bool hasGstinLayout(QStringView t)
{
    if (t.size() != kGstinLength)
        return false;
    for (int i = 0; i < kGstinLength; ++i) {
        const QChar c = t[i];
        // Counting from 1: positions 1-2 and 8-11 are digits, 3-7 and 12 are letters, 14 is a Z in
        // either case, and 13 and 15 are any letter or digit.
        const bool fits = i < 2 || (i >= 7 && i <= 10)    ? isAsciiDigit(c)
                          : (i >= 2 && i <= 6) || i == 11 ? isAsciiLetter(c)
                          : i == 13                       ? c.toUpper() == u'Z'
                                                          : isAsciiAlnum(c);
        if (!fits)
            return false;
    }
    return true;
}

Verdict refused(const QString& reason) { return {false, reason}; }

// n / d rounded to the nearest whole number, a half away from zero; d > 0. Exact in integers.
qint64 divideRounded(qint64 n, qint64 d)
{
    // Doubling keeps the half exact: n = -5, d = 2 gives (10 + 2) / 4 = 3, so -3; n = 5 gives 3.
    const qint64 magnitude = (2 * (n < 0 ? -n : n) + d) / (2 * d);
    return n < 0 ? -magnitude : magnitude;
}

}  // namespace

const std::array<GstState, 39>& gstStates() { return kStates; }

std::optional<GstState> gstState(int code)
{
    for (const GstState& s : kStates)
        if (s.code == code)
            return s;
    return std::nullopt;
}

QChar gstinCheckCharacter(QStringView first14)
{
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    if (first14.size() != kGstinLength - 1)
        return {};
    int sum = 0;
    for (int i = 0; i < first14.size(); ++i) {
        const int value = gstinValue(first14[i]);
        if (value < 0)
            return {};
        const int product = value * (i % 2 == 0 ? 1 : 2);
        // The product's two base-36 digits are added: 'Z' (35) at an odd index gives 70, which
        // counts as 1 + 34 = 35.
        sum += product / 36 + product % 36;
    }
    // The outer % 36 maps a sum already divisible by 36 to '0' instead of index 36.
    return alphabet.at((36 - sum % 36) % 36);
}

Verdict checkGstin(const QString& text)
{
    if (text.isEmpty())
        return refused(QStringLiteral("The GSTIN is empty."));
    if (text.size() != kGstinLength)
        return refused(QStringLiteral("A GSTIN has 15 characters; this one has %1.").arg(text.size()));
    // Small letters are tested before the alphabet, so lower-case input gets the capitals message
    // rather than the general one.
    for (QChar c : text)
        if (isSmall(c))
            return refused(QStringLiteral("Write the GSTIN in capitals."));
    for (QChar c : text)
        if (gstinValue(c) < 0)
            return refused(QStringLiteral("A GSTIN has only digits and capital letters."));
    if (!isAsciiDigit(text[0]) || !isAsciiDigit(text[1]))
        return refused(QStringLiteral("A GSTIN begins with the two digits of a state code."));
    for (int i = 2; i <= 6; ++i)
        if (!isCapital(text[i]))
            return refused(QStringLiteral("Characters 3 to 7 of a GSTIN are letters (the start of the PAN)."));
    for (int i = 7; i <= 10; ++i)
        if (!isAsciiDigit(text[i]))
            return refused(QStringLiteral("Characters 8 to 11 of a GSTIN are digits (the middle of the PAN)."));
    if (!isCapital(text[11]))
        return refused(QStringLiteral("Character 12 of a GSTIN is a letter (the end of the PAN)."));
    if (text[13] != u'Z')
        return refused(QStringLiteral("Character 14 of a GSTIN is Z."));
    // Both characters are known digits here, so toInt cannot fail.
    const int code = text.left(2).toInt();
    if (!gstState(code))
        return refused(QStringLiteral("%1 is not a state code of GST.").arg(text.left(2)));
    // Every character is already in the alphabet, so the computed check character is never null
    // here.
    if (gstinCheckCharacter(QStringView(text).left(kGstinLength - 1)) != text[kGstinLength - 1])
        return refused(QStringLiteral("The last character of the GSTIN does not match the others: "
                                      "a character is mistyped."));
    return {true, QString()};
}

std::optional<GstState> stateOf(const QString& gstin)
{
    if (!checkGstin(gstin).ok)
        return std::nullopt;
    // Once checkGstin() passes, the code is always in the list.
    return gstState(gstin.left(2).toInt());
}

BuyerGstin buyerGstin(const QString& buyerText)
{
    static const QString keyword = QStringLiteral("GSTIN");
    BuyerGstin result;
    // Lines are split on LF only; trimmed() then drops the CR of CRLF text.
    for (const QString& line : buyerText.split(u'\n')) {
        const QString t = line.trimmed();
        QString candidate;
        // "GSTINDIA TRADERS" is a name, not the word GSTIN.
        if (t.startsWith(keyword, Qt::CaseInsensitive) &&
            !(t.size() > keyword.size() && isAsciiLetter(t[keyword.size()]))) {
            QString rest = t.mid(keyword.size()).trimmed();
            if (rest.startsWith(u':'))
                rest = rest.mid(1).trimmed();
            int end = 0;
            // In "29AAGCB7383J1Z4, Bengaluru" the scan stops at the comma, leaving only the GSTIN.
            while (end < rest.size() && !rest[end].isSpace() && rest[end] != u',' && rest[end] != u';')
                ++end;
            candidate = rest.left(end);
        } else if (hasGstinLayout(t)) {
            candidate = t;
        }
        if (candidate.isEmpty())
            continue;
        const Verdict verdict = checkGstin(candidate);
        // The first failing candidate ends the search, even when a later line holds a valid GSTIN.
        if (!verdict.ok)
            return {BuyerGstin::Found::Invalid, candidate, verdict.reason};
        // The same GSTIN named on two lines is accepted once.
        if (result.found == BuyerGstin::Found::None)
            result = {BuyerGstin::Found::Valid, candidate, QString()};
        else if (result.gstin != candidate)
            return {BuyerGstin::Found::Invalid, candidate,
                    QStringLiteral("The buyer's details name two different GSTINs: %1 and %2.")
                        .arg(result.gstin, candidate)};
    }
    return result;
}

RateReading readGstRate(const QString& text)
{
    const QString usual = QStringLiteral("Write the rate as a number such as 18 or 0.25.");
    QString t = text.trimmed();
    if (t.endsWith(u'%'))
        t = t.chopped(1).trimmed();
    if (t.isEmpty())
        return {std::nullopt, QStringLiteral("The rate is empty.")};
    if (t.startsWith(u'-'))
        return {std::nullopt, QStringLiteral("A rate is from 0 to 100.")};
    int i = 0;
    // "0018" skips two zeros and reads 18. "0" leaves i at 1, so it still counts as a whole part
    // of 0.
    while (i < t.size() && t[i] == u'0')
        ++i;  // leading zeros do not make a rate large
    qint64 whole = 0;
    int wholeDigits = 0;
    for (; i < t.size() && isAsciiDigit(t[i]); ++i, ++wholeDigits)
        whole = wholeDigits < 4 ? whole * 10 + (t[i].unicode() - u'0') : whole;
    const bool anyWhole = i > 0;
    int hundredths = 0;
    int decimals = 0;
    bool extraDecimal = false;
    if (i < t.size() && t[i] == u'.') {
        for (++i; i < t.size() && isAsciiDigit(t[i]); ++i, ++decimals) {
            const int digit = t[i].unicode() - u'0';
            if (decimals < 2)
                hundredths += digit * (decimals == 0 ? 10 : 1);
            else if (digit != 0)
                extraDecimal = true;  // "3.000" is still exactly 3 %
        }
    }
    // Trailing text such as "18 x", or a second '.', stops the loops before the end; "." alone has
    // neither whole digits nor decimals.
    if (i != t.size() || (!anyWhole && decimals == 0))
        return {std::nullopt, usual};
    if (extraDecimal)
        return {std::nullopt, QStringLiteral("A rate has at most two decimals.")};
    // "12.5" arrives as whole 12 and hundredths 50, giving 1250; "100.01" gives 10001, which is
    // above kMaxGstRate.
    if (wholeDigits > 3 || whole * 100 + hundredths > kMaxGstRate)
        return {std::nullopt, QStringLiteral("A rate is from 0 to 100.")};
    return {int(whole * 100 + hundredths), QString()};
}

QString gstRateText(int hundredths)
{
    const int whole = hundredths / 100;
    const int part = hundredths % 100;
    // 1250 gives part 50 and "12.5"; 5 gives part 5 and "0.05" through the zero padding.
    if (part == 0)
        return QString::number(whole);
    if (part % 10 == 0)
        return QStringLiteral("%1.%2").arg(whole).arg(part / 10);
    return QStringLiteral("%1.%2").arg(whole).arg(part, 2, 10, QLatin1Char('0'));
}

Verdict checkHsn(const QString& text)
{
    // An empty text starts as false, so it is refused with the others.
    bool digits = !text.isEmpty();
    for (QChar c : text)
        digits = digits && isAsciiDigit(c);
    if (!digits || (text.size() != 4 && text.size() != 6 && text.size() != 8))
        return refused(QStringLiteral("An HSN code has 4, 6 or 8 digits and nothing else."));
    return {true, QString()};
}

std::optional<LineTax> lineTax(qint64 value, int rate, Prices prices, Supply supply)
{
    // These bounds keep value × rate, and its doubling in divideRounded, within 64 bits.
    if (value < -kMaxLinePaise || value > kMaxLinePaise || rate < 0 || rate > kMaxGstRate)
        return std::nullopt;
    const qint64 whole = kMaxGstRate;  // 100 % in hundredths of a per cent
    // The tax is value x rate / denominator: the rate of the taxable value, or carved out of a price that
    // includes it; within the state, half of it (worked out once, so CGST and SGST are equal).
    const qint64 base = prices == Prices::IncludeTax ? whole + rate : whole;
    // Worked example: 11800 paise at 1800, tax included, within the state gives denominator 23600
    // and 900 each for CGST and SGST, leaving taxable 10000. The same 10000 at 1800, tax excluded,
    // between states gives IGST 1800 and paid 11800.
    const qint64 denominator = supply == Supply::IntraState ? 2 * base : base;
    const qint64 tax = divideRounded(value * rate, denominator);
    LineTax line;
    if (supply == Supply::IntraState) {
        line.cgst = tax;
        line.sgst = tax;
    } else {
        line.igst = tax;
    }
    if (prices == Prices::IncludeTax) {
        line.paid = value;
        // Taxable and paid are derived from the rounded tax, so the sum rule of LineTax holds
        // exactly.
        line.taxable = value - line.tax();
    } else {
        line.taxable = value;
        line.paid = value + line.tax();
    }
    return line;
}

std::optional<qint64> paiseFromLineTotal(const QString& total, const QLocale& locale)
{
    // roundToCents is the grand total's own rounding; llround then only mends the binary fraction
    // (0.29 x 100 is 28.999999999999996).
    const double rupees = roundToCents(amountValue(total, locale));
    // The negated comparison also refuses NaN, since any comparison with NaN is false.
    if (!(std::fabs(rupees) <= double(kMaxLinePaise) / 100))
        return std::nullopt;
    return std::llround(rupees * 100.0);
}

}  // namespace kv
