#pragma once
// What both engines (the file and the server) must do alike: which texts a number field refuses, which
// error a missing counter or table gives, and how a bill's texts map onto the fields of bills.

#include "common/numbers.h"
#include "store/datastore.h"
#include "store/schema.h"

#include <QSet>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace kv::rules {

// The number a typed text gives a number field; StoreError::RefusedValue when it is none.
double numberFor(const char* field, const QString& text);

// A number as a whole number that a whole-number field can equal: none when it has a fraction or is
// beyond 64 bits (no stored whole number can equal it then).
std::optional<qint64> wholeNumber(double value);

// The counter as the counter table holds it: exactly one record (records counts up to two) with a whole
// number (value: the number it holds, none for no value or a text). Else StoreError: NoCurrentRecord for
// no record, TooManyRecords for more than one (the same number would be handed out twice), NullValue for
// no whole number.
qint64 counterValue(const char* field, int records, std::optional<double> value);

// The serial number an import gives the first of its items that come without one: beyond the counter and
// every serial number the items bring. RefusedValue when two items bring the same one.
qint64 firstFreeSerial(const std::vector<ImportedStockItem>& items, qint64 counter);

// A stock quantity a deduction would leave: RefusedValue unless it is a finite number.
void requireFiniteStock(double newQuantity, const StockDeduction& deduction);

// A stored row still holds what a list showed of it: the same texts in the four shown fields.
bool holdsWhatWasShown(const StockListRow& stored, const StockListRow& shown);

// Checks the tables and fields the program needs. fieldsOf gives the names (in lower case) of a table's
// fields, empty when the table is missing; extraField, when given, is needed in every table besides its
// own fields. Throws StoreError::TableMissing or FieldMissing for the first one missing.
void checkTables(const std::function<QSet<QString>(const schema::Table&)>& fieldsOf, const char* extraField = nullptr);

// The texts of the bill fields after billno, in the order of the table (Date, buyer, 48 line fields,
// Gtotoal), and back.
QStringList billTexts(const BillContent& bill);
BillContent billFromTexts(const QStringList& texts);

// The places (in schema::bills()) of the fields readBills reads, in the order of the table.
const QList<int>& billFieldsRead(BillFields fields);

// A BillView over a row of an engine's result selected as "rowid, " and the fields of billFieldsRead. The
// engine says how each column of the row is stored; a number is written as findBill writes it, once per row,
// so that a view handed out before stays valid.
class EngineBillView : public BillView {
public:
    EngineBillView(BillFields fields, const PlainNumberWriter& number);
    QByteArrayView field(int index) const final;

protected:
    enum class Stored { Null, Text, Number };
    // Column 0 is the rowid; text is set for a text, number for a number.
    virtual Stored stored(int column, QByteArrayView* text, double* number) const = 0;
    // Called by the engine when the view moves to the next row.
    void nextRow() { m_written = 0; }

private:
    static constexpr size_t kFields = 1 + schema::kBillTexts;
    static_assert(kFields <= 64);
    const PlainNumberWriter& m_number;
    std::array<int, kFields> m_column;
    mutable std::array<QByteArray, kFields> m_numbers;
    mutable quint64 m_written = 0;  // the fields of m_numbers written for this row, one bit each
};

// Records from first to last (the order of adding), both included.
struct RecordRange {
    qint64 first, last;
};
// The ranges in order, those that overlap or touch joined into one, each cut to 1 .. last (the records there
// are when a read begins), the empty ones left out.
std::vector<RecordRange> joinedRanges(std::vector<RecordRange> ranges, qint64 last);
// The records of the ranges, together.
qint64 recordsIn(const std::vector<RecordRange>& ranges);

// Hands over the bills of the ranges in chunks, in the order of adding: chunk(after, last) reads at most a
// chunk of the records after `after` up to `last` and returns the last record it read (0: none). Asks progress
// after each chunk and fails with "Stopped" when it says no.
void readRanges(const std::vector<RecordRange>& ranges, const std::function<qint64(qint64, qint64)>& chunk,
                const ProgressFn& progress);

}  // namespace kv::rules
