#include "common/billrules.h"

#include "common/numbers.h"

#include <algorithm>
#include <cmath>

namespace kv {

int currentLineNumber(const QString& caption)
{
    const double n = leadingNumber(caption);
    return n == std::floor(n) && n >= 1 && n <= kBillLines ? int(n) : 0;
}

QString itemListEntry(const QString& serial, const QString& name)
{
    // One allocation per entry: the item list of a large shop makes a hundred thousand of them.
    QString entry;
    entry.reserve(serial.size() + kItemSeparator.size() + name.size());
    appendItemListEntry(entry, serial, name);
    return entry;
}

void appendItemListEntry(QString& out, QStringView serial, QStringView name)
{
    out.append(serial).append(kItemSeparator).append(name);
}

namespace {

bool beginsWithNumber(const QString& text)
{
    QString s;
    for (QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n')
            s.append(c);
    int i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    if (i < s.size() && s[i] == u'.')
        ++i;
    if (s.mid(i, 2).compare(QLatin1String("&H"), Qt::CaseInsensitive) == 0 ||
        s.mid(i, 2).compare(QLatin1String("&O"), Qt::CaseInsensitive) == 0)
        i += 2;
    return i < s.size() && s[i].unicode() < 128 && s[i].isDigit();
}

}  // namespace

bool holdsAnItem(const BillContent& bill)
{
    return std::any_of(bill.lines.begin(), bill.lines.end(),
                       [](const BillLine& line) { return !line.item.trimmed().isEmpty(); });
}

std::optional<double> itemSerial(const QString& itemText)
{
    const int separator = itemText.indexOf(kItemSeparator);
    const QString head = separator >= 0 ? itemText.left(separator) : itemText.left(5);
    if (!beginsWithNumber(head))
        return std::nullopt;
    return leadingNumber(head);
}

PrintedItem printedItem(const QString& itemText)
{
    const int separator = itemText.indexOf(kItemSeparator);
    if (separator >= 0)
        return {itemText.left(separator), itemText.mid(separator + kItemSeparator.size())};
    // A text that is no list entry is cut at the fixed places of the printed form.
    return {itemText.left(5), itemText.mid(16)};
}

double quantityValue(const QString& text, const QLocale& locale) { return amountValue(text, locale); }

double lineTotalValue(const QString& ttamountget, const QLocale& locale)
{
    // TTAMOUNTGET puts a "0" before the total so that an empty line reads as 0; the marker is not part
    // of the amount (it would hide the sign of a negative total).
    const QString total = ttamountget.startsWith(u'0') ? ttamountget.mid(1) : ttamountget;
    return roundToCents(amountValue(total, locale));
}

}  // namespace kv
