#include "admin/salesreport.h"

#include "common/dates.h"
#include "common/numbers.h"
#include "store/datastore.h"

#include <algorithm>

namespace kv::admin {

QDate readStoredDate(const QString& text, const QLocale& locale)
{
    const QDate asWritten = dateFromText(text, locale);
    if (asWritten.isValid())
        return asWritten;
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDate inEnglish = dateFromText(text, english);
    if (inEnglish.isValid())
        return inEnglish;
    // English month names between the locale's own separators.
    const QStringList parts = text.trimmed().split(dateSeparator(locale));
    return parts.size() == 3 ? dateFromText(parts.join(dateSeparator(english)), english) : QDate();
}

QDate readGivenDate(const QString& text, const QLocale& locale)
{
    const QDate iso = QDate::fromString(text.trimmed(), Qt::ISODate);
    return iso.isValid() ? iso : readStoredDate(text, locale);
}

SalesReportBuilder::SalesReportBuilder(QDate from, QDate to, const QLocale& locale) : m_locale(locale)
{
    m_report.from = from;
    m_report.to = to;
}

void SalesReportBuilder::add(const StoredBill& bill)
{
    const BillContent& c = bill.content;
    const QDate day = readStoredDate(c.date, m_locale);
    if (!day.isValid()) {
        m_report.unreadable.push_back(
            {bill.number, bill.position,
             QStringLiteral("its date \"%1\" cannot be read; the bill is left out").arg(c.date)});
        return;
    }
    if ((m_report.from.isValid() && day < m_report.from) || (m_report.to.isValid() && day > m_report.to))
        return;
    // amountValue() without its fallback to the leading number, which would be a guess.
    const auto total = numberFromText(c.grandTotal, m_locale);
    if (!total) {
        m_report.unreadable.push_back(
            {bill.number, bill.position,
             QStringLiteral("its grand total \"%1\" cannot be read; the bill is left out").arg(c.grandTotal)});
        return;
    }
    DaySales& sales = m_report.days[day];
    ++sales.bills;
    sales.total += *total;
    ++m_report.bills;
    m_report.total += *total;
    for (int n = 0; n < int(c.lines.size()); ++n) {
        const BillLine& line = c.lines[n];
        if (line.item.trimmed().isEmpty())
            continue;
        const auto quantity = numberFromText(line.quantity, m_locale);
        if (!quantity) {
            m_report.unreadable.push_back({bill.number, bill.position,
                                           QStringLiteral("the quantity \"%1\" of line %2 cannot be read; the bill is "
                                                          "counted, this line's quantity and amount are not")
                                               .arg(line.quantity)
                                               .arg(n + 1)});
            continue;
        }
        ItemSales& sold = m_items[line.item];
        sold.quantity += *quantity;
        const auto amount = numberFromText(line.total, m_locale);
        if (!amount) {
            m_report.unreadable.push_back(
                {bill.number, bill.position,
                 QStringLiteral("the amount \"%1\" of line %2 cannot be read; the bill and the line's quantity are "
                                "counted, its amount is not")
                     .arg(line.total)
                     .arg(n + 1)});
            continue;
        }
        sold.amount += *amount;
    }
}

SalesReport SalesReportBuilder::finish()
{
    for (auto& [item, sold] : m_items) {
        sold.item = item;
        m_report.items.push_back(sold);
    }
    std::stable_sort(m_report.items.begin(), m_report.items.end(),
                     [](const ItemSales& a, const ItemSales& b) { return a.quantity > b.quantity; });
    return std::move(m_report);
}

SalesReport buildSalesReport(const StoreSettings& settings, QDate from, QDate to, const ProgressFn& progress)
{
    SalesReportBuilder builder(from, to);
    openDataStore(settings)->forEachBill([&](const StoredBill& bill) { builder.add(bill); }, progress);
    return builder.finish();
}

namespace {

QString padded(const QString& text, int width) { return text.leftJustified(width, u' '); }
QString right(const QString& text, int width) { return text.rightJustified(width, u' '); }

}  // namespace

QString unreadableText(const UnreadableBill& bill)
{
    return QStringLiteral("bill %1 (record %2): %3").arg(bill.number).arg(bill.position).arg(bill.problem);
}

QString rangeText(const SalesReport& report, const QLocale& locale)
{
    if (report.from.isValid() && report.from == report.to)
        return QStringLiteral("Sales on %1").arg(dateText(report.from, locale));
    const QString from = report.from.isValid() ? dateText(report.from, locale) : QStringLiteral("the first bill");
    const QString to = report.to.isValid() ? dateText(report.to, locale) : QStringLiteral("the last bill");
    return QStringLiteral("Sales from %1 to %2").arg(from, to);
}

QString reportText(const SalesReport& report, const QString& shopName, const QLocale& locale)
{
    QString text = shopName.isEmpty() ? QString() : shopName + u'\n';
    text += rangeText(report, locale) + QStringLiteral("\n\n");

    text += padded(QStringLiteral("Day"), 14) + right(QStringLiteral("Bills"), 10) +
            right(QStringLiteral("Total"), 18) + u'\n';
    for (const auto& [day, sales] : report.days)
        text += padded(dateText(day, locale), 14) + right(locale.toString(sales.bills), 10) +
                right(amountText(sales.total, locale), 18) + u'\n';
    text += padded(QStringLiteral("All days"), 14) + right(locale.toString(report.bills), 10) +
            right(amountText(report.total, locale), 18) + QStringLiteral("\n\n");

    text += QStringLiteral("Sold per item") + QString(28, u' ') + right(QStringLiteral("Quantity"), 12) +
            right(QStringLiteral("Amount"), 18) + u'\n';
    if (report.items.empty())
        text += QStringLiteral("  (none)\n");
    for (const ItemSales& item : report.items)
        text += padded(item.item.simplified(), 40) + u' ' + right(plainNumberText(item.quantity, locale), 12) +
                right(amountText(item.amount, locale), 18) + u'\n';

    if (!report.unreadable.empty()) {
        text += QStringLiteral("\nCould not be read (%1):\n").arg(report.unreadable.size());
        for (const UnreadableBill& bill : report.unreadable)
            text += QStringLiteral("  %1\n").arg(unreadableText(bill));
    }
    return text;
}

}  // namespace kv::admin
