/*
 * Builds the sales report from bills that arrive one at a time, and turns it into terminal text.
 * buildSalesReport opens the data store and passes SalesReportBuilder::wants as a date filter when
 * a range is set. It feeds each bill to add and ends with finish, which sorts the items and moves
 * the report out, so finish must come last. add reads dates and numbers through per-field
 * TextCaches, so each distinct stored text is parsed once, and it tallies item lines in ItemTally,
 * an open-addressing table over the raw item bytes. Bills whose date or total cannot be parsed go
 * to the unreadable list instead of the totals.
 */
#include "admin/salesreport.h"

#include "common/dates.h"
#include "common/numbers.h"
#include "store/datastore.h"
#include "store/schema.h"
#include "store/storerules.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kv::admin {

QDate readStoredDate(const QString& text, const QLocale& locale)
{
    // The locale's own rule is tried first, and the English fallbacks run only when it fails, so a
    // text that reads both ways keeps the locale's reading.
    const QDate asWritten = dateFromText(text, locale);
    if (asWritten.isValid())
        return asWritten;
    // Built once and shared by every call; the language makes the initialisation of a
    // function-local static thread-safe.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDate inEnglish = dateFromText(text, english);
    if (inEnglish.isValid())
        return inEnglish;
    // English month names between the locale's own separators.
    const QStringList parts = text.trimmed().split(dateSeparator(locale));
    // Only a text of exactly three parts is retried: with the separator "." the text "05.Jan.2007"
    // splits into 05, Jan and 2007 and is rejoined with the English separator for the English
    // reading; any other part count gives an invalid date.
    return parts.size() == 3 ? dateFromText(parts.join(dateSeparator(english)), english) : QDate();
}

QDate readGivenDate(const QString& text, const QLocale& locale)
{
    // ISO is tried first, so "2026-12-13" is read as year, month, day before any locale rule sees
    // it; anything else goes to the stored-date reading.
    const QDate iso = QDate::fromString(text.trimmed(), Qt::ISODate);
    return iso.isValid() ? iso : readStoredDate(text, locale);
}

// A date left invalid keeps that side of the range open; the locale is the one add uses for every
// date and number it reads.
SalesReportBuilder::SalesReportBuilder(QDate from, QDate to, const QLocale& locale) : m_locale(locale)
{
    m_report.from = from;
    m_report.to = to;
}

namespace {

// Decodes stored UTF-8 bytes, both for the parse callbacks and for the texts quoted in the
// unreadable list.
QString textOf(QByteArrayView utf8) { return QString::fromUtf8(utf8.data(), utf8.size()); }

}  // namespace

template <typename Value>
template <typename Read>
Value& SalesReportBuilder::TextCache<Value>::get(QByteArrayView text, const Read& read)
{
    // Fast path: consecutive bills mostly repeat the previous text, so one byte comparison saves
    // the hash lookup.
    if (m_last && text == QByteArrayView(m_last->first))
        return m_last->second;
    // Looked up without copying the text; map entries stay where they are, so m_last stays valid.
    auto found = m_read.find(QByteArray::fromRawData(text.data(), text.size()));
    // A miss parses once and stores the result even when it is an invalid date or an empty
    // optional, so an unreadable text is never parsed twice.
    if (found == m_read.end())
        found = m_read.emplace(text.toByteArray(), read(textOf(text))).first;
    m_last = &*found;
    return m_last->second;
}

// Used as a filter before a bill is read in full; it shares m_days with add, so a date parsed here
// is not parsed again there.
bool SalesReportBuilder::wants(QByteArrayView date)
{
    const QDate day = m_days.get(date, [&](const QString& text) { return readStoredDate(text, m_locale); });
    // An unreadable day is wanted so that add can list it; an open side (invalid from or to) lets
    // every day on that side through.
    return !day.isValid() ||
           ((!m_report.from.isValid() || day >= m_report.from) && (!m_report.to.isValid() || day <= m_report.to));
}

void SalesReportBuilder::listUnreadable(const BillView& bill, const QString& problem)
{
    m_report.unreadable.push_back({textOf(bill.number()), bill.position(), problem});
}

// Order: date, range, grand total; only then are the bill and its total counted and its lines
// read. A bill that fails the date or the total check adds nothing to any sum.
void SalesReportBuilder::add(const BillView& bill)
{
    const QDate day = m_days.get(bill.date(), [&](const QString& text) { return readStoredDate(text, m_locale); });
    if (!day.isValid()) {
        listUnreadable(bill,
                       QStringLiteral("its date \"%1\" cannot be read; the bill is left out").arg(textOf(bill.date())));
        return;
    }
    // Repeats the range test of wants, because the add(const StoredBill&) path reaches here
    // without that filter.
    if ((m_report.from.isValid() && day < m_report.from) || (m_report.to.isValid() && day > m_report.to))
        return;
    // amountValue() without its fallback to the leading number, which would be a guess.
    const auto number = [&](const QString& text) { return numberFromText(text, m_locale); };
    const std::optional<double> total = m_totals.get(bill.grandTotal(), number);
    if (!total) {
        listUnreadable(bill, QStringLiteral("its grand total \"%1\" cannot be read; the bill is left out")
                                 .arg(textOf(bill.grandTotal())));
        return;
    }
    // The map is searched only when the day changes; std::map keeps element addresses stable as
    // other days are inserted, so the cached pointer stays valid.
    if (!m_daySales || day != m_day) {
        m_day = day;
        m_daySales = &m_report.days[day];
    }
    ++m_daySales->bills;
    m_daySales->total += *total;
    ++m_report.bills;
    m_report.total += *total;
    // The items' places are asked for first, so that the lines' cache misses overlap.
    std::array<size_t, kBillLines> hashes{};
    // First pass: hash each non-empty item and prefetch its slot; the hash is kept so the second
    // pass does not compute it again.
    for (int n = 0; n < kBillLines; ++n) {
        const QByteArrayView itemText = bill.item(n);
        if (itemText.isEmpty())
            continue;  // the most common line: none
        hashes[size_t(n)] = ItemTally::hashOf(itemText);
        m_items.prefetch(hashes[size_t(n)]);
    }
    // The second pass skips the same empty items, so it reads only hashes the first pass wrote.
    for (int n = 0; n < kBillLines; ++n) {
        const QByteArrayView itemText = bill.item(n);
        if (itemText.isEmpty())
            continue;
        ItemTally::Sums& sold = m_items.of(itemText, hashes[size_t(n)]);
        // A whitespace-only item name is neither read nor listed: its quantity and amount are
        // skipped silently.
        if (sold.blank)
            continue;
        const std::optional<double> quantity = m_quantities.get(bill.quantity(n), number);
        if (!quantity) {
            listUnreadable(bill, QStringLiteral("the quantity \"%1\" of line %2 cannot be read; the bill is counted, "
                                                "this line's quantity and amount are not")
                                     .arg(textOf(bill.quantity(n)))
                                     .arg(n + 1));
            continue;
        }
        // Set before the amount is read, so an item with a readable quantity is in the report even
        // when its amount could not be read.
        sold.counted = true;
        sold.quantity += *quantity;
        const std::optional<double> amount = m_amounts.get(bill.lineTotal(n), number);
        if (!amount) {
            listUnreadable(bill, QStringLiteral("the amount \"%1\" of line %2 cannot be read; the bill and the line's "
                                                "quantity are counted, its amount is not")
                                     .arg(textOf(bill.lineTotal(n)))
                                     .arg(n + 1));
            continue;
        }
        sold.amount += *amount;
    }
}

// Starts with 1024 slots, a power of two, which the mask arithmetic in prefetch and slotOf needs.
SalesReportBuilder::ItemTally::ItemTally() : m_slots(1024) {}

size_t SalesReportBuilder::ItemTally::hashOf(QByteArrayView text)
{
    // Hashes the raw bytes. With a 64-bit size_t, the upper 32 bits become the slot's tag and the
    // low bits pick its start.
    return std::hash<std::string_view>()(std::string_view(text.data(), size_t(text.size())));
}

void SalesReportBuilder::ItemTally::prefetch(size_t hash) const
{
    // Only a hint: touches the first slot the probe in slotOf will look at, without changing
    // anything.
    __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
}

SalesReportBuilder::ItemTally::Slot& SalesReportBuilder::ItemTally::slotOf(QByteArrayView text, size_t hash)
{
    // Linear probing from hash & mask, wrapping through the mask. The loop ends because the table
    // is kept at most half full, so a free slot (sums < 0) is always reached; a match needs equal
    // tag, length and bytes.
    const size_t mask = m_slots.size() - 1;
    const auto tag = quint32(hash >> 32);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.sums < 0 || (slot.tag == tag && slot.size == size_t(text.size()) &&
                              std::memcmp(m_bytes.constData() + slot.offset, text.data(), slot.size) == 0))
            return slot;
    }
}

SalesReportBuilder::ItemTally::Sums& SalesReportBuilder::ItemTally::of(QByteArrayView text, size_t hash)
{
    Slot* slot = &slotOf(text, hash);
    if (slot->sums >= 0)
        return m_sums[size_t(slot->sums)];
    // Grows before filling: 1024 slots take 512 texts (2 × 512 = 1024), and the 513th doubles the
    // table to 2048. grow moves the slots, so the free slot has to be found again.
    if (2 * (m_used + 1) > m_slots.size()) {
        grow();
        slot = &slotOf(text, hash);
    }
    ++m_used;
    const QString name = QString::fromUtf8(text.data(), text.size());
    // Sums are keyed by the decoded text, so two byte texts that decode alike get the same index;
    // a new Sums, name and blank flag are made only for a new decoded text.
    const auto [named, isNew] = m_byName.emplace(name.toStdU16String(), int(m_sums.size()));
    if (isNew) {
        Sums sums;
        sums.blank = name.trimmed().isEmpty();
        m_sums.push_back(sums);
        m_names.push_back(name);
    }
    *slot = {quint32(hash >> 32), quint32(text.size()), quint32(m_bytes.size()), named->second};
    m_bytes.append(text.data(), text.size());
    return m_sums[size_t(slot->sums)];
}

void SalesReportBuilder::ItemTally::grow()
{
    // The swap leaves m_slots as the doubled, empty table and old as the filled one; each filled
    // slot is placed again by its rehashed bytes, keeping its tag, offset and sums index.
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    for (const Slot& slot : old)
        if (slot.sums >= 0) {
            const QByteArrayView text(m_bytes.constData() + slot.offset, slot.size);
            slotOf(text, hashOf(text)) = slot;
        }
}

std::map<QString, ItemSales> SalesReportBuilder::ItemTally::counted() const
{
    std::map<QString, ItemSales> items;
    // Items with no counted quantity, blank ones included, are left out; the map orders the rest
    // by name.
    for (size_t i = 0; i < m_sums.size(); ++i)
        if (m_sums[i].counted)
            items.emplace(m_names[i], ItemSales{m_names[i], m_sums[i].quantity, m_sums[i].amount});
    return items;
}

namespace {

// A bill read whole, as the view a bulk read gives.
class StoredBillView : public BillView {
public:
    // Index 0 holds the bill number and index i the (i−1)th bill text, each encoded as UTF-8, so
    // the byte-view code in add serves both kinds of bill.
    explicit StoredBillView(const StoredBill& bill) : m_position(bill.position)
    {
        QStringList texts = rules::billTexts(bill.content);
        texts.prepend(bill.number);
        for (int i = 0; i < texts.size(); ++i)
            m_fields[size_t(i)] = texts[i].toUtf8();
    }
    qint64 position() const override { return m_position; }
    QByteArrayView field(int index) const override { return m_fields[size_t(index)]; }

private:
    qint64 m_position;
    std::array<QByteArray, 1 + schema::kBillTexts> m_fields;
};

}  // namespace

void SalesReportBuilder::add(const StoredBill& bill) { add(StoredBillView(bill)); }

SalesReport SalesReportBuilder::finish()
{
    for (const auto& [name, sold] : m_items.counted())
        m_report.items.push_back(sold);
    // counted() gives items in name order, and the stable sort by descending quantity keeps that
    // order among ties: Rice 5, Oil 5 and Bread 8 come out as Bread, Oil, Rice.
    std::stable_sort(m_report.items.begin(), m_report.items.end(),
                     [](const ItemSales& a, const ItemSales& b) { return a.quantity > b.quantity; });
    // Moves the report out, so the builder's copy is left moved-from.
    return std::move(m_report);
}

SalesReport buildSalesReport(const StoreSettings& settings, QDate from, QDate to, const ProgressFn& progress)
{
    // The builder reads stored texts in the default locale.
    SalesReportBuilder builder(from, to);
    // A range reads only the bills its days (and the unreadable dates) can be found in.
    DateWanted wanted;
    // With both sides open, wanted stays empty instead of being a filter that would accept every
    // date.
    if (from.isValid() || to.isValid())
        wanted = [&](QByteArrayView date) { return builder.wants(date); };
    openDataStore(settings)->readBills(
        BillFields::Sales, wanted, [&](const BillView& bill) { builder.add(bill); }, progress);
    return builder.finish();
}

namespace {

// leftJustified does not cut longer texts, so an overlong cell widens its row.
QString padded(const QString& text, int width) { return text.leftJustified(width, u' '); }

void appendUnreadable(QString& text, const SalesReport& report)
{
    if (report.unreadable.empty())
        return;
    text += QStringLiteral("\nCould not be read (%1):\n").arg(report.unreadable.size());
    for (const UnreadableBill& bill : report.unreadable)
        text += QStringLiteral("  %1\n").arg(unreadableText(bill));
}
QString right(const QString& text, int width) { return text.rightJustified(width, u' '); }

}  // namespace

QString unreadableText(const UnreadableBill& bill)
{
    return QStringLiteral("bill %1 (record %2): %3").arg(bill.number).arg(bill.position).arg(bill.problem);
}

QString rangeText(const SalesReport& report, const QLocale& locale)
{
    // A single day is named once; otherwise each open side is named by the first or the last bill.
    if (report.from.isValid() && report.from == report.to)
        return QStringLiteral("Sales on %1").arg(dateText(report.from, locale));
    const QString from = report.from.isValid() ? dateText(report.from, locale) : QStringLiteral("the first bill");
    const QString to = report.to.isValid() ? dateText(report.to, locale) : QStringLiteral("the last bill");
    return QStringLiteral("Sales from %1 to %2").arg(from, to);
}

QString noBillsText(const SalesReport& report, const QLocale& locale)
{
    QString range;
    // Each mix of open and closed sides gets its own sentence, from both sides open down to a
    // single day.
    if (report.from.isValid() && report.from == report.to)
        range = QStringLiteral("There are no bills of %1").arg(dateText(report.from, locale));
    else if (report.from.isValid() && report.to.isValid())
        range = QStringLiteral("There are no bills from %1 to %2")
                    .arg(dateText(report.from, locale), dateText(report.to, locale));
    else if (report.from.isValid())
        range = QStringLiteral("There are no bills from %1 on").arg(dateText(report.from, locale));
    else if (report.to.isValid())
        range = QStringLiteral("There are no bills up to %1").arg(dateText(report.to, locale));
    else
        range = QStringLiteral("There are no bills");
    // Bills whose date cannot be read are listed apart: they may or may not be of the range.
    return range + (report.unreadable.empty() ? QStringLiteral(".")
                                              : QStringLiteral(" that can be read (those that cannot are listed "
                                                               "below)."));
}

QString reportText(const SalesReport& report, const QString& shopName, const QLocale& locale)
{
    // An empty shop name adds no blank first line.
    QString text = shopName.isEmpty() ? QString() : shopName + u'\n';
    text += rangeText(report, locale) + QStringLiteral("\n\n");
    if (report.bills == 0) {
        // Nothing to add up: a table of noughts would read as a day's takings of nothing.
        text += noBillsText(report, locale) + u'\n';
        appendUnreadable(text, report);
        return text;
    }

    // The day columns are 14 + 10 + 18 = 42 characters wide.
    text += padded(QStringLiteral("Day"), 14) + right(QStringLiteral("Bills"), 10) +
            right(QStringLiteral("Total"), 18) + u'\n';
    // days is a std::map, so the rows come in date order.
    for (const auto& [day, sales] : report.days)
        text += padded(dateText(day, locale), 14) + right(locale.toString(sales.bills), 10) +
                right(amountText(sales.total, locale), 18) + u'\n';
    text += padded(QStringLiteral("All days"), 14) + right(locale.toString(report.bills), 10) +
            right(amountText(report.total, locale), 18) + QStringLiteral("\n\n");

    // The header's 13 characters plus 28 spaces make 41, the same as each row's name padded to 40
    // plus one space, so the Quantity and Amount columns line up.
    text += QStringLiteral("Sold per item") + QString(28, u' ') + right(QStringLiteral("Quantity"), 12) +
            right(QStringLiteral("Amount"), 18) + u'\n';
    if (report.items.empty())
        text += QStringLiteral("  (none)\n");
    // simplified() collapses runs of blanks, so "12            Rice" is shown as "12 Rice".
    for (const ItemSales& item : report.items)
        text += padded(item.item.simplified(), 40) + u' ' + right(plainNumberText(item.quantity, locale), 12) +
                right(amountText(item.amount, locale), 18) + u'\n';

    // Unreadable bills are listed after the tables when bills were counted too.
    appendUnreadable(text, report);
    return text;
}

}  // namespace kv::admin
