/*
 * Tells code kinds apart by length once every character is an ASCII digit, works out the modulo-10
 * check digit with weights 3 and 1 alternating from the right, and screens texts before they are
 * stored. barcodeCheckDigitWrong joins the first two: only the three known kinds are checked.
 */
#include "common/barcode.h"

namespace kv {

namespace {

bool allDigits(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

}  // namespace

BarcodeKind barcodeKind(const QString& code)
{
    if (!allDigits(code))
        return BarcodeKind::Other;
    switch (code.size()) {
    case 13: return BarcodeKind::Ean13;
    case 12: return BarcodeKind::UpcA;
    case 8: return BarcodeKind::Ean8;
    default: return BarcodeKind::Other;
    }
}

QString barcodeKindName(BarcodeKind kind)
{
    switch (kind) {
    case BarcodeKind::Ean13: return QStringLiteral("EAN-13");
    case BarcodeKind::UpcA: return QStringLiteral("UPC-A");
    case BarcodeKind::Ean8: return QStringLiteral("EAN-8");
    case BarcodeKind::Other: break;
    }
    return QStringLiteral("other");
}

QChar barcodeCheckDigit(QStringView digitsBefore)
{
    if (digitsBefore.isEmpty() || !allDigits(digitsBefore))
        return {};
    int sum = 0;
    int weight = 3;  // the digit right before the check digit weighs 3
    for (qsizetype i = digitsBefore.size() - 1; i >= 0; --i) {
        sum += weight * (digitsBefore[i].unicode() - u'0');
        // Flips the weight between 3 and 1: 4 - 3 = 1, 4 - 1 = 3.
        weight = 4 - weight;
    }
    // For "12": 2 x 3 + 1 x 1 = 7, so (10 - 7) % 10 gives '3'; the outer % 10 turns a sum already
    // a multiple of 10 into 0 rather than 10.
    return QChar(u'0' + (10 - sum % 10) % 10);
}

bool barcodeCheckDigitWrong(const QString& code)
{
    if (barcodeKind(code) == BarcodeKind::Other)
        return false;
    // A known kind has at least 8 digits, so chopped(1) leaves a non-empty all-digit text and
    // never a null QChar.
    return barcodeCheckDigit(QStringView(code).chopped(1)) != code.back();
}

BarcodeVerdict checkBarcodeText(const QString& text)
{
    if (text.isEmpty())
        return {false, QStringLiteral("The barcode is empty.")};
    if (text.size() > kMaxBarcodeLength)
        return {false, QStringLiteral("A barcode has at most %1 characters.").arg(kMaxBarcodeLength)};
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return {false, QStringLiteral("A barcode has only digits, English letters and signs.")};
    if (text.front() == u' ' || text.back() == u' ')
        return {false, QStringLiteral("A barcode neither begins nor ends with a blank.")};
    if (text.contains(u'|'))
        return {false, QStringLiteral("A barcode cannot hold \"|\": it separates codes in the stock files.")};
    return {true, QString()};
}

}  // namespace kv
