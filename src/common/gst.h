#pragma once
// The rules of GST (India's goods and services tax) that a bill needs, without storage or screens: the
// GSTIN and its state, a buyer's GSTIN in the buyer box, tax rates and HSN codes as typed, and the tax of
// one bill line in paise. Qt Core only; no floating point in the tax arithmetic.

#include <QLocale>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <optional>

namespace kv {

// Whether a typed code passes a rule; when it does not, the reason as one English sentence that a message
// box can show after naming the field ("The buyer's GSTIN: ...").
struct Verdict {
    bool ok = false;
    QString reason;
};

// ---- GSTIN ----

// A state or union territory of the GST list of state codes, the code a GSTIN begins with.
struct GstState {
    int code;
    const char* name;
};

// Every state code a GSTIN may carry today: 01 to 38 and 97 "Other Territory" (Tamil Nadu is 33). Codes 25
// and 28 stay although their territories were merged or divided: older registrations still carry them.
const std::array<GstState, 39>& gstStates();

// The state of a code (33 -> Tamil Nadu), for the shop's state setting; nothing for a code not in the list.
std::optional<GstState> gstState(int code);

// Whether text is a GSTIN: 15 characters; a state code of the list; a PAN (five capital letters, four
// digits, a capital letter); the entity character (digit or capital letter); "Z"; and the check
// character. Lower-case letters are refused ("write it in capitals") rather than made capital, so that the
// GSTIN on the printed bill is the one filed with the returns. Blanks are not trimmed: the caller decides.
Verdict checkGstin(const QString& text);

// The check character of the first 14 characters of a GSTIN: each character's value in
// "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" times 1, 2, 1, 2, ... from the left; the products' p / 36 + p % 36
// are added up; the character at (36 - sum % 36) % 36. A null QChar when first14 is not 14 characters of
// that alphabet.
QChar gstinCheckCharacter(QStringView first14);

// The state whose code a GSTIN begins with; nothing when gstin does not pass checkGstin(), so that a
// mistyped GSTIN never decides between inter- and intra-state tax.
std::optional<GstState> stateOf(const QString& gstin);

// A buyer's GSTIN found in the buyer text of a bill (the free text box, several lines).
struct BuyerGstin {
    enum class Found {
        None,     // no line names a GSTIN: a buyer without registration
        Valid,    // gstin holds it
        Invalid,  // gstin holds what was written, reason says what is wrong: the save must refuse
    };
    Found found = Found::None;
    QString gstin;
    QString reason;
};

// Looks at each line of the buyer text (blanks around a line ignored) for either
//  - the word GSTIN in any case at the start of the line, an optional colon, and the text that follows up
//    to a blank, comma or semicolon: "GSTIN: 29AAGCB7383J1Z4, Bengaluru"; or
//  - a line that is nothing but a GSTIN in its layout (case-blind, so that a GSTIN written in small letters
//    is reported rather than taken for an address line).
// A found text that fails checkGstin() is Invalid with its reason, never skipped: the bill would otherwise
// be taxed as a sale to an unregistered buyer. Two lines naming different GSTINs are Invalid too. The word
// GSTIN with nothing after it names none.
BuyerGstin buyerGstin(const QString& buyerText);

// ---- Rates and HSN codes ----

// A GST rate in hundredths of a per cent: 18 % is 1800, 0.25 % is 25. Rates change by notification, so
// they are data: any rate from 0 to 100 with at most two decimals.
constexpr int kMaxGstRate = 10000;

// A typed rate: blanks around it and one "%" at the end are allowed; digits with an optional full stop and
// one or two decimals ("18", "5", "0.25", "3.00", "12.5", ".5"). Signs, commas, a third decimal and rates
// above 100 are refused with a reason.
struct RateReading {
    std::optional<int> hundredths;
    QString reason;
};
RateReading readGstRate(const QString& text);

// A rate written back for the screen and the CSV files, as short as exact: 1800 -> "18", 25 -> "0.25",
// 1250 -> "12.5", 0 -> "0". Reads back through readGstRate() as the same rate.
QString gstRateText(int hundredths);

// Whether text is an HSN code: 4, 6 or 8 digits (0-9) and nothing else (blanks are not trimmed).
Verdict checkHsn(const QString& text);

// ---- The tax of a bill line ----

// Whether shelf prices (and so a bill's line totals) already include the tax.
enum class Prices { IncludeTax, ExcludeTax };
// Within the shop's state (central and state tax, half each) or to another state (integrated tax).
enum class Supply { IntraState, InterState };

// A line's tax in paise. Always taxable + cgst + sgst + igst == paid, cgst == sgst, and igst == 0 within
// the state, cgst == sgst == 0 between states.
struct LineTax {
    qint64 taxable = 0;
    qint64 cgst = 0;
    qint64 sgst = 0;
    qint64 igst = 0;
    qint64 paid = 0;  // what the customer pays for the line
    qint64 tax() const { return cgst + sgst + igst; }
    bool operator==(const LineTax& o) const
    {
        return taxable == o.taxable && cgst == o.cgst && sgst == o.sgst && igst == o.igst && paid == o.paid;
    }
};

// The largest line value lineTax() takes, in paise (a lakh crore rupees): keeps every product of the
// arithmetic inside 64 bits.
constexpr qint64 kMaxLinePaise = 100'000'000'000'000;

// The tax of one bill line. value is the line total in paise (negative for a return line); rate in
// hundredths of a per cent (0 to kMaxGstRate).
//  - Prices include tax: the customer pays the line total; the tax is carved out of it
//    (value x rate / (100 % + rate)) and the taxable value is what remains.
//  - Prices exclude tax: the line total is the taxable value; the customer pays it plus the tax.
//  - Within the state the half-rate tax is worked out once and is both the CGST and the SGST (so they are
//    always equal); between states the whole rate is the IGST.
// Each tax is rounded to the paisa, half away from zero: our reading of "half up" that keeps a return
// line's tax the exact negative of the same sale's. Nothing when value or rate is out of range.
std::optional<LineTax> lineTax(qint64 value, int rate, Prices prices, Supply supply);

// A bill line's total text (as the sales line shows it and the bill stores it: "1,234.50", "-010.00", or
// empty for an empty line) in paise: the same number the grand total counts for the line (the amount
// reading of numbers.h, rounded to two decimals half away from zero), so the lines' paise add up to the
// grand total. Like the grand total it rounds the number as a double: "0.125" gives 13 paise, but "1.005"
// (1.00499... in binary) gives 100; the entry row writes two decimals, so only edited texts have more.
// Nothing when the amount is beyond kMaxLinePaise.
std::optional<qint64> paiseFromLineTotal(const QString& total, const QLocale& locale = QLocale());

}  // namespace kv
