/*
 * Copies the three tables of an old Jet file into a new encrypted SQLite file in three stages.
 * First, planCopies looks up every table and field and throws before anything is written. Next,
 * inside writeNewDataFile's callback, copyRecords inserts all records in one transaction and keeps
 * the numbers bound to qq. After that, verifyCopy reads back the counts, those numbers and
 * SQLite's integrity check. Finally, summarize turns the counts into the result, and importOldFile
 * adds a closing clause to the Damaged errors raised while reading.
 */
#include "legacy/importer.h"

#include "common/dates.h"
#include "common/numbers.h"
#include "datacare/newfile.h"
#include "legacy/jetfile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <optional>
#include <vector>

namespace kv::legacy {

namespace {

// One of the three tables: where each of its fields comes from in the old file.
struct TableCopy {
    // A reference into schema::tables(); copyRecords finds qq by comparing this address with the
    // first table's.
    const schema::Table& target;
    JetTable source;
    QList<int> sourceColumns;  // for each field of target, its column in source
    // Records inserted so far; copied + 1 is also the record number that refusal messages name.
    qint64 copied = 0;
};

QString tableName(const schema::Table& table) { return QString::fromLatin1(table.name); }

// Binds one old value to a field of the new file. Returns the number bound to a number field.
std::optional<double> bindValue(sql::Statement& st, int index, const JetValue& value, const JetColumn& column,
                                const schema::Field& field, const TableCopy& copy)
{
    // A null is bound as SQL NULL whatever the field's kind, and yields nullopt, which verifyCopy
    // expects to read back as NULL.
    if (value.isNull()) {
        st.bindNull(index);
        return std::nullopt;
    }
    // refuse always throws, so nothing after one of its calls runs for that value.
    const auto refuse = [&](const QString& what) {
        throw StoreError(StoreError::RefusedValue,
                         QStringLiteral("Record %1 of the table %2 of the old data file: its field %3 holds %4; "
                                        "nothing was written")
                             .arg(copy.copied + 1)
                             .arg(tableName(copy.target), column.name, what));
    };
    // A text field takes a text as it is, the date part only of a date, and any other number
    // written out in the C locale, so the separator does not follow the user's locale.
    if (field.kind == schema::Kind::Text) {
        if (value.kind() == JetValue::Kind::Text)
            st.bind(index, value.text());
        else if (value.kind() == JetValue::Kind::Bytes)
            refuse(QStringLiteral("binary data, not a text"));
        else if (column.type == JetType::DateTime)
            st.bind(index, dateText(jetDateTime(value.number()).date()));
        else
            st.bind(index, exactNumberText(value.number(), QLocale::c()));
        return std::nullopt;
    }
    double number = 0;
    if (value.kind() == JetValue::Kind::Number) {
        number = value.number();
    } else if (value.kind() == JetValue::Kind::Text) {
        // A number field accepts a text only when it parses as a number in the C locale; otherwise
        // the import stops.
        const auto read = numberFromText(value.text(), QLocale::c());
        if (!read)
            refuse(QStringLiteral("\"%1\", which is not a number").arg(value.text()));
        number = *read;
    } else {
        refuse(QStringLiteral("binary data, not a number"));
    }
    // A whole number is stored as an integer, as the program's own writes store it.
    if (field.kind == schema::Kind::Whole && number == std::floor(number) && std::fabs(number) < 9e15)
        st.bind(index, qint64(number));
    else
        st.bind(index, number);
    // The double is returned even when an integer was bound; verifyCopy compares the value read
    // back with it.
    return number;
}

void check(bool ok, const QString& what)
{
    if (!ok)
        throw StoreError(
            StoreError::Failure,
            QStringLiteral("The new data file did not pass its checks (%1); nothing was written").arg(what));
}

}  // namespace

namespace {

// The numbers bound to the fields A and B of qq, record by record.
using Counters = QList<QList<std::optional<double>>>;

// One table of the new file: where each of its fields is in the old file. What the new table has no place
// for goes to skipped.
TableCopy planCopy(const JetFile& old, const schema::Table& target, QStringList& skipped)
{
    // old.table throws TableMissing itself if the name is not in the old catalog.
    TableCopy copy{target, old.table(tableName(target)), {}};
    for (const schema::Field& field : target.fields) {
        // Matched ignoring case, so a field "a" of the schema finds an old column "A".
        const int column = copy.source.columnIndex(QString::fromLatin1(field.name));
        if (column < 0)
            throw StoreError(StoreError::FieldMissing,
                             QStringLiteral("The table %1 of the old data file has no field %2; nothing was written")
                                 .arg(tableName(target), QString::fromLatin1(field.name)));
        copy.sourceColumns.append(column);
    }
    // Old columns that no field of the target uses are reported as "table.column", with the old
    // file's spelling.
    for (int c = 0; c < copy.source.columns().size(); ++c)
        if (!copy.sourceColumns.contains(c))
            skipped.append(copy.source.name() + QLatin1Char('.') + copy.source.columns()[c].name);
    return copy;
}

// Every table and field is looked up before anything is written.
std::vector<TableCopy> planCopies(const JetFile& old, QStringList& skipped)
{
    const QStringList oldTables = old.tables();
    std::vector<TableCopy> copies;
    for (const schema::Table& target : schema::tables()) {
        // Every schema table must exist, ignoring case; a missing one stops the import before any
        // copy is planned.
        if (!oldTables.contains(tableName(target), Qt::CaseInsensitive))
            throw StoreError(
                StoreError::TableMissing,
                QStringLiteral("The old data file has no table %1; nothing was written").arg(tableName(target)));
        copies.push_back(planCopy(old, target, skipped));
    }
    // Old tables that match no schema table are listed in skipped, in the old catalog's order.
    for (const QString& name : oldTables) {
        bool known = false;
        for (const schema::Table& target : schema::tables())
            known = known || name.compare(tableName(target), Qt::CaseInsensitive) == 0;
        if (!known)
            skipped.append(name);
    }
    return copies;
}

// Inserts the old table's current record. Returns the numbers bound, field by field.
QList<std::optional<double>> copyRecord(sql::Statement& insert, const TableCopy& copy)
{
    // One prepared statement serves every record of the table; reset clears the previous step
    // before new values are bound.
    insert.reset();
    QList<std::optional<double>> bound;
    for (int f = 0; f < copy.target.fields.size(); ++f) {
        const int column = copy.sourceColumns[f];
        // SQL parameters count from 1, hence f + 1.
        bound.append(bindValue(insert, f + 1, copy.source.values()[column], copy.source.columns()[column],
                               copy.target.fields[f], copy));
    }
    insert.step();
    return bound;
}

// Copies every record in one transaction. Returns the counters copied, for the check after.
Counters copyRecords(sql::Connection& db, std::vector<TableCopy>& copies, qint64 total, const ImportProgress& progress)
{
    Counters counters;
    qint64 done = 0;
    // The first call, with done = 0, comes before the transaction starts.
    if (progress)
        progress(done, total);
    // All three tables go into one transaction, so a throw before COMMIT leaves none of their
    // records committed.
    db.exec("BEGIN");
    for (TableCopy& copy : copies) {
        sql::Statement insert(db, schema::insertSql(copy.target));
        // Only qq's bound numbers are kept. verifyCopy reads the first two of each record as A and
        // B, so those must be qq's first two fields.
        const bool isCounters = &copy.target == &schema::tables().at(0);
        while (copy.source.next()) {
            const QList<std::optional<double>> bound = copyRecord(insert, copy);
            if (isCounters)
                counters.append(bound);
            ++copy.copied;
            // If the file states 10 records but holds 12, total follows done to 11 and then to 12,
            // so done never exceeds total.
            total = qMax(total, ++done);
            if (progress)
                progress(done, total);
        }
    }
    // The program cannot save a bill without its counters.
    if (copies.front().copied == 0)
        throw StoreError(StoreError::NoCurrentRecord,
                         QStringLiteral("The table qq of the old data file holds no counter record; nothing was "
                                        "written"));
    db.exec("COMMIT");
    // The last call reports the count actually copied as both values: for example (10, 10) when 12
    // were stated but 10 found.
    if (progress)
        progress(done, done);
    return counters;
}

// The new file holds what was read: the records of each table, the counters, and it passes SQLite's check.
void verifyCopy(sql::Connection& db, const std::vector<TableCopy>& copies, const Counters& counters)
{
    for (const TableCopy& copy : copies) {
        sql::Statement count(db, "SELECT count(*) FROM " + schema::quoted(copy.target.name));
        count.step();
        check(count.int64(0) == copy.copied, QStringLiteral("the table %1 holds %2 records where %3 were read")
                                                 .arg(tableName(copy.target))
                                                 .arg(count.int64(0))
                                                 .arg(copy.copied));
    }
    // Rows come back in rowid order, which is insertion order, so the nth row pairs with the nth
    // counters entry; extra rows are caught by the count check above.
    sql::Statement qq(db, "SELECT A, B FROM qq ORDER BY rowid");
    for (const QList<std::optional<double>>& expected : counters) {
        check(qq.step(), QStringLiteral("a counter record is missing"));
        for (int c = 0; c < 2; ++c)
            check(expected[c] ? !qq.isNull(c) && qq.real(c) == *expected[c] : qq.isNull(c),
                  QStringLiteral("the counter %1 differs").arg(QLatin1Char(c ? 'B' : 'A')));
    }
    sql::Statement integrity(db, "PRAGMA integrity_check");
    check(integrity.step() && integrity.text(0) == QLatin1String("ok"), QStringLiteral("integrity check"));
}

void summarize(const std::vector<TableCopy>& copies, ImportResult& result)
{
    for (const TableCopy& copy : copies) {
        result.tables.append({tableName(copy.target), copy.copied});
        // A count that differs from the stated one is only a warning; the records found were all
        // copied.
        if (copy.copied != copy.source.declaredCount())
            result.warnings.append(QStringLiteral("The old data file states %1 records for the table %2, but %3 "
                                                  "were found and copied.")
                                       .arg(copy.source.declaredCount())
                                       .arg(tableName(copy.target))
                                       .arg(copy.copied));
    }
    // Zero records already threw in copyRecords, so this warns only when qq holds more than one.
    if (copies.front().copied != 1)
        result.warnings.append(
            QStringLiteral("The counter table qq holds %1 records; the program uses one.").arg(copies.front().copied));
}

ImportResult importChecked(const QString& oldPath, const QString& newPath, const QString& password,
                           const ImportProgress& progress)
{
    // An existing newPath is refused before the old file is even opened, so it is never touched.
    if (QFileInfo::exists(newPath))
        throw StoreError(StoreError::CannotOpen, QStringLiteral("%1 already exists; it is left as it is").arg(newPath));
    const JetFile old(oldPath);
    ImportResult result;
    std::vector<TableCopy> copies = planCopies(old, result.skipped);
    // total starts from the counts the old file states and can differ from the records actually
    // found.
    qint64 total = 0;
    for (const TableCopy& copy : copies)
        total += copy.source.declaredCount();

    writeNewDataFile(
        newPath, password,
        [&](sql::Connection& db) {
            const Counters counters = copyRecords(db, copies, total, progress);
            verifyCopy(db, copies, counters);
        },
        &result.leftoversRemoved);
    // Runs only after writeNewDataFile returned, so warnings are reported only for a file that was
    // written.
    summarize(copies, result);
    return result;
}

}  // namespace

ImportResult importOldFile(const QString& oldPath, const QString& newPath, const QString& password,
                           const ImportProgress& progress)
{
    try {
        return importChecked(oldPath, newPath, password, progress);
    } catch (const StoreError& e) {
        // Errors of every other code are rethrown unchanged; only Damaged errors from the reader
        // get the closing clause.
        if (e.code() != StoreError::Damaged)
            throw;
        throw StoreError(StoreError::Damaged, e.message() + QStringLiteral("; nothing was written"));
    }
}

}  // namespace kv::legacy
