#pragma once
// A bill's texts and their rules: how many lines a bill has, how an item list entry is made and taken
// apart, and how a line's quantity and total are read as numbers. Qt Core only.

#include <QLocale>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace kv {

// Every bill has twelve lines: on the sales panel, in the viewer, on the printed page and in the data.
constexpr int kBillLines = 12;

// Serial number and name are joined by exactly twelve spaces.
inline const QString kItemSeparator(12, u' ');

// One line of a bill: its four texts.
struct BillLine {
    QString item;
    QString quantity;
    QString price;
    QString total;
    bool operator==(const BillLine& o) const
    {
        return item == o.item && quantity == o.quantity && price == o.price && total == o.total;
    }
};

// A bill's texts exactly as the sales panel shows them.
struct BillContent {
    QString date;
    QString buyer;
    std::array<BillLine, kBillLines> lines;
    QString grandTotal;
    bool operator==(const BillContent& o) const
    {
        return date == o.date && buyer == o.buyer && lines == o.lines && grandTotal == o.grandTotal;
    }
};

// True when some line of the bill holds an item (a text other than blanks in its item column): a bill
// without one is never saved or printed.
bool holdsAnItem(const BillContent& bill);

// The sales line a "CURSOR2" caption names: 1 to 12, or 0 when it names none (empty, a fraction, out of
// range).
int currentLineNumber(const QString& caption);

// The item list entry of a stock item: its serial number, twelve spaces, its name.
QString itemListEntry(const QString& serial, const QString& name);
// The same entry, written at the end of out.
void appendItemListEntry(QString& out, QStringView serial, QStringView name);

// The serial number a line's item text names: the digits before its twelve-space separator; for a text
// without the separator, the number its first five characters begin with. Nothing when the text does
// not begin with a number.
std::optional<double> itemSerial(const QString& itemText);

// The item text split for printing: the serial number column and the description.
struct PrintedItem {
    QString serial;
    QString description;
};
PrintedItem printedItem(const QString& itemText);

// A typed quantity as a number: the user's number format, else the number the text begins with.
double quantityValue(const QString& text, const QLocale& locale = QLocale());

// A line total as GTotalCalc reads it from TTAMOUNTGET ("0" followed by the total; "0" for an empty
// line), rounded to two decimals.
double lineTotalValue(const QString& ttamountget, const QLocale& locale = QLocale());

}  // namespace kv
