/*
 * The rules both storage engines share: turning typed text into numbers, checking the counter
 * record and the tables, flattening a bill into its field texts and back, serving bill fields over
 * an engine's result row, and walking record ranges in chunks with progress. Each failure is
 * raised as a StoreError carrying its fixed code. EngineBillView takes its column mapping from
 * billFieldsRead. readRanges counts its progress total with recordsIn, so that total is exact only
 * for ranges without overlaps, such as those joinedRanges returns.
 */
#include "store/storerules.h"

#include "common/numbers.h"
#include "store/storeerror.h"

#include <algorithm>
#include <cmath>

namespace kv::rules {

double numberFor(const char* field, const QString& text)
{
    const auto value = numberFromText(text);
    if (!value)
        throw StoreError(StoreError::RefusedValue,
                         QStringLiteral("\"%1\" is not a number for the field %2").arg(text, QLatin1String(field)));
    return *value;
}

// NaN fails the first test, because NaN never equals its floor, and an infinity fails the second.
// For example, 2.5 has floor 2, so it gives none.
std::optional<qint64> wholeNumber(double value)
{
    // 2^63 is exactly representable; every double below it in magnitude that has no fraction fits.
    if (value != std::floor(value) || !(std::fabs(value) < 9223372036854775808.0))
        return std::nullopt;
    return qint64(value);
}

qint64 counterValue(const char* field, int records, std::optional<double> value)
{
    // The record count is checked before the value, so an empty table reports NoCurrentRecord even
    // when no value was read.
    if (records == 0)
        throw StoreError(StoreError::NoCurrentRecord, QStringLiteral("The counter table qq holds no record"));
    if (records > 1)
        throw StoreError(StoreError::TooManyRecords, QStringLiteral("The counter table qq holds more than one record"));
    // A missing value and a value with a fraction both end in NullValue.
    const std::optional<qint64> whole = value ? wholeNumber(*value) : std::nullopt;
    if (!whole)
        throw StoreError(StoreError::NullValue,
                         QStringLiteral("The counter %1 holds no whole number").arg(QLatin1String(field)));
    return *whole;
}

// For example, with counter 10 and items bringing serials 4 and 12, the result is 13. Items
// without a serial are skipped and do not count as duplicates.
qint64 firstFreeSerial(const std::vector<ImportedStockItem>& items, qint64 counter)
{
    qint64 next = counter;
    QSet<qint64> given;
    for (const ImportedStockItem& item : items) {
        if (!item.serial)
            continue;
        if (given.contains(*item.serial))
            throw StoreError(StoreError::RefusedValue,
                             QStringLiteral("Serial number %1 is given to two items").arg(*item.serial));
        given.insert(*item.serial);
        next = std::max(next, *item.serial + 1);
    }
    return next;
}

void requireFiniteStock(double newQuantity, const StockDeduction& deduction)
{
    // Catches the NaN or infinity that the caller's subtraction produced, before it is stored.
    if (!std::isfinite(newQuantity))
        throw StoreError(StoreError::RefusedValue,
                         QStringLiteral("Selling %1 would leave no finite stock for item %2")
                             .arg(plainNumberText(deduction.quantity), plainNumberText(deduction.serial)));
}

void checkTables(const std::function<QSet<QString>(const schema::Table&)>& fieldsOf, const char* extraField)
{
    for (const schema::Table& table : schema::tables()) {
        const QSet<QString> present = fieldsOf(table);
        const QString tableName = QString::fromLatin1(table.name);
        // An empty field set is the sign that the table is missing, so fieldsOf must return at
        // least one name for a present table.
        if (present.isEmpty())
            throw StoreError(StoreError::TableMissing, QStringLiteral("The table %1 is missing").arg(tableName));
        QStringList needed;
        for (const schema::Field& field : table.fields)
            needed.append(QString::fromLatin1(field.name));
        if (extraField)
            needed.append(QLatin1String(extraField));
        for (const QString& field : needed)
            if (!present.contains(field.toLower()))
                throw StoreError(StoreError::FieldMissing,
                                 QStringLiteral("The field %1 of table %2 is missing").arg(field, tableName));
    }
}

QStringList billTexts(const BillContent& bill)
{
    // The order here must match billFromTexts exactly: date, buyer, then item, quantity, price and
    // total for each line, then the grand total.
    QStringList texts{bill.date, bill.buyer};
    for (const BillLine& line : bill.lines)
        texts << line.item << line.quantity << line.price << line.total;
    texts << bill.grandTotal;
    return texts;
}

BillContent billFromTexts(const QStringList& texts)
{
    // The size is asserted only in debug builds, and the reads below index past a short list.
    Q_ASSERT(texts.size() == schema::kBillTexts);
    BillContent bill;
    int c = 0;
    bill.date = texts[c++];
    bill.buyer = texts[c++];
    for (BillLine& line : bill.lines) {
        line.item = texts[c++];
        line.quantity = texts[c++];
        line.price = texts[c++];
        line.total = texts[c++];
    }
    bill.grandTotal = texts[c++];
    return bill;
}

const QList<int>& billFieldsRead(BillFields fields)
{
    static const QList<int> all = [] {
        QList<int> places;
        for (int i = 0; i < schema::bills().fields.size(); ++i)
            places.append(i);
        return places;
    }();
    static const QList<int> sales = [] {
        QList<int> places{0, 1};
        for (int n = 0; n < schema::kBillLines; ++n)
            places << 3 + 4 * n << 4 + 4 * n << 6 + 4 * n;
        places.append(3 + 4 * schema::kBillLines);
        return places;
    }();
    return fields == BillFields::All ? all : sales;
}

EngineBillView::EngineBillView(BillFields fields, const PlainNumberWriter& number) : m_number(number)
{
    m_column.fill(-1);
    const QList<int>& read = billFieldsRead(fields);
    // Result column 0 is the rowid, so the i-th field read sits in column i + 1. Places that are
    // not read keep -1.
    for (int i = 0; i < read.size(); ++i)
        m_column[size_t(read[i])] = i + 1;
}

QByteArrayView EngineBillView::field(int index) const
{
    const int column = m_column[size_t(index)];
    if (column < 0)
        return {};
    QByteArrayView text;
    double number = 0;
    switch (stored(column, &text, &number)) {
    case Stored::Null: return {};
    case Stored::Text: return text;
    case Stored::Number: break;
    }
    // The text of each number is made once per row and cached in m_numbers. For example, index 5
    // uses bit 32. nextRow clears the bits, so a view handed out earlier in the same row stays
    // valid.
    const quint64 bit = quint64(1) << index;
    if (!(m_written & bit)) {
        m_numbers[size_t(index)] = m_number(number).toUtf8();
        m_written |= bit;
    }
    return m_numbers[size_t(index)];
}

std::vector<RecordRange> joinedRanges(std::vector<RecordRange> ranges, qint64 last)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const RecordRange& a, const RecordRange& b) { return a.first < b.first; });
    std::vector<RecordRange> joined;
    // For example, with last 100, the ranges {50,60}, {1,10}, {11,20} and {90,150} become {1,20},
    // {50,60} and {90,100}.
    for (RecordRange range : ranges) {
        range.first = std::max<qint64>(range.first, 1);
        range.last = std::min(range.last, last);
        if (range.first > range.last)
            continue;
        if (!joined.empty() && range.first <= joined.back().last + 1)
            joined.back().last = std::max(joined.back().last, range.last);
        else
            joined.push_back(range);
    }
    return joined;
}

qint64 recordsIn(const std::vector<RecordRange>& ranges)
{
    qint64 records = 0;
    for (const RecordRange& range : ranges)
        records += range.last - range.first + 1;
    return records;
}

void readRanges(const std::vector<RecordRange>& ranges, const std::function<qint64(qint64, qint64)>& chunk,
                const ProgressFn& progress)
{
    const qint64 total = recordsIn(ranges);
    qint64 before = 0;  // the records of the ranges done
    for (const RecordRange& range : ranges) {
        for (qint64 after = range.first - 1; after < range.last;) {
            const qint64 read = chunk(after, range.last);
            // A chunk that reads nothing new ends this range, so the loop cannot spin forever.
            if (read <= after)
                break;
            after = read;
            // The reported count is the records of earlier ranges plus those done in this one. For
            // example, with before 10 and range {11,20}, a chunk ending at 15 reports 15.
            if (progress && !progress(before + after - range.first + 1, total))
                throw StoreError(StoreError::Failure, QStringLiteral("Stopped"));
        }
        before += range.last - range.first + 1;
    }
}

bool holdsWhatWasShown(const StockListRow& stored, const StockListRow& shown)
{
    // Only these four fields are compared; a change to any other field does not count.
    return stored.serial == shown.serial && stored.name == shown.name && stored.quantity == shown.quantity &&
           stored.sellingPrice == shown.sellingPrice;
}

}  // namespace kv::rules
