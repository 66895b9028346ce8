#pragma once
// The rules of the codes on items (what a barcode scanner types): the kind of a code, its check digit,
// and which texts may be stored as codes. Qt Core only.

#include <QChar>
#include <QString>
#include <QStringView>

namespace kv {

// The kinds whose check digit the program knows, told apart by length alone: 13 digits EAN-13, 12 digits
// UPC-A, 8 digits EAN-8. Anything else (Code 128 labels a shop prints, letters, other lengths) is Other.
// An 8-digit UPC-E code counts as EAN-8 here: its check digit belongs to its 12-digit form, so it may
// be reported as wrong.
enum class BarcodeKind { Ean13, UpcA, Ean8, Other };

// The kind of a code as stored (no blanks trimmed).
BarcodeKind barcodeKind(const QString& code);

// The name of a kind for messages and reports: "EAN-13", "UPC-A", "EAN-8", "other".
QString barcodeKindName(BarcodeKind kind);

// The check digit that belongs after the given digits (the code without its last digit: 12 digits of an
// EAN-13, 11 of a UPC-A, 7 of an EAN-8): the digits weighted 3, 1, 3, ... from the right, and the digit
// that brings the sum up to a multiple of 10. A null QChar when the text is empty or not all digits.
// (Counted from the right the weights hold for every length; "1, 3 from the left" only for EAN-13.)
QChar barcodeCheckDigit(QStringView digitsBefore);

// Whether a code of a kind with a check digit (EAN-13, UPC-A, EAN-8) ends with the wrong one. False for
// a right one and for kind Other, which has none that the program knows: codes are kept either way (shops
// print codes of their own); this only lets a check report them.
bool barcodeCheckDigitWrong(const QString& code);

// The longest code the program stores.
constexpr int kMaxBarcodeLength = 48;

// Whether a text (typed or scanned into a barcode box, or read from a CSV file) can be stored as a code:
// 1 to kMaxBarcodeLength characters of printable ASCII (blanks inside allowed), no blank at either end,
// and no "|", which separates several codes in one CSV cell. The reason when not.
struct BarcodeVerdict {
    bool ok = false;
    QString reason;
};
BarcodeVerdict checkBarcodeText(const QString& text);

}  // namespace kv
