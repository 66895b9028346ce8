#include "store/maintenance.h"

#include "common/numbers.h"
#include "store/datafile.h"
#include "store/schema.h"
#include "store/sqlcipher.h"

#include <sqlite3.h>

namespace kv {

using sql::Connection;
using sql::Statement;

namespace {

constexpr int kChunkRows = 2000;

int progressHandler(void* context)
{
    const auto* progress = static_cast<const ProgressFn*>(context);
    return (*progress)(0, 0) ? 0 : 1;
}

QString recordText(const Statement& st, int column)
{
    if (st.isNull(column))
        return QString();
    if (st.isText(column))
        return st.text(column);
    return exactNumberText(st.real(column));
}

qint64 scalar(Connection& db, const char* query)
{
    Statement st(db, query);
    return st.step() && !st.isNull(0) ? st.int64(0) : 0;
}

std::optional<double> highestNumber(Connection& db, const QByteArray& table, const QByteArray& field)
{
    Statement st(db, "SELECT max(" + field + ") FROM " + table + " WHERE typeof(" + field + ") IN ('integer', 'real')");
    if (st.step() && !st.isNull(0))
        return st.real(0);
    return std::nullopt;
}

qint64 notNumbers(Connection& db, const QByteArray& table, const QByteArray& field)
{
    Statement st(db, "SELECT count(*) FROM " + table + " WHERE typeof(" + field + ") NOT IN ('integer', 'real')");
    return st.step() ? st.int64(0) : 0;
}

// True when an index of the table has the field as its first column, whatever the index is called.
bool leadingIndex(Connection& db, const QByteArray& table, const QByteArray& field)
{
    Statement list(db, "PRAGMA index_list(" + schema::quoted(table) + ")");
    QList<QByteArray> names;
    while (list.step())
        names.append(list.text(1).toUtf8());
    for (const QByteArray& name : names) {
        Statement info(db, "PRAGMA index_info(" + schema::quoted(name) + ")");
        if (info.step() && info.int64(0) == 0 && info.text(2).compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Reads a table in chunks of rows by rowid up to the highest rowid at the start; each chunk is a read
// of its own, so writers get the file in between.
template <typename Visit>
qint64 forEachRow(const StoreSettings& settings, const QByteArray& table, const QByteArray& columns, const Visit& visit,
                  const ProgressFn& progress)
{
    DataFile file(settings);
    auto db = file.open();
    const qint64 last = scalar(*db, ("SELECT max(rowid) FROM " + table).constData());
    Statement st(*db, "SELECT rowid, " + columns + " FROM " + table +
                          " WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT " + QByteArray::number(kChunkRows));
    qint64 after = 0, count = 0;
    while (after < last) {
        st.reset();
        st.bind(1, after).bind(2, last);
        bool any = false;
        while (st.step()) {
            any = true;
            after = st.int64(0);
            visit(st);
            ++count;
        }
        st.reset();
        if (!any)
            break;
        if (progress && !progress(after, last))
            throw StoreError(StoreError::Failure, QStringLiteral("Stopped"));
    }
    return count;
}

}  // namespace

QStringList integrityProblems(Connection& db, const ProgressFn& progress)
{
    if (progress)
        sqlite3_progress_handler(db.handle(), 20000, progressHandler, const_cast<ProgressFn*>(&progress));
    QStringList problems;
    try {
        Statement st(db, "PRAGMA integrity_check(10)");
        while (st.step())
            for (const QString& line : st.text(0).split(u'\n', Qt::SkipEmptyParts))
                if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("*** in database")))
                    problems.append(line);
    } catch (const StoreError& e) {
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        // Damage bad enough stops the check itself: that is its finding.
        if (e.code() != StoreError::Damaged)
            throw;
        problems.append(e.message());
    }
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    return problems;
}

DataFileFacts inspectDataFile(const StoreSettings& settings, const ProgressFn& progress)
{
    DataFile file(settings);
    auto db = file.open();
    DataFileFacts facts;
    auto look = [&](const char* what, const std::function<void()>& query) {
        try {
            query();
        } catch (const StoreError& e) {
            facts.failures.append(QStringLiteral("%1: %2").arg(QLatin1String(what), e.message()));
        }
    };
    look("the integrity check", [&] { facts.integrityProblems = integrityProblems(*db, progress); });
    look("the bills", [&] {
        facts.billRows = scalar(*db, "SELECT count(*) FROM bills");
        facts.highestBillNumber = highestNumber(*db, "bills", "billno");
        facts.billNumbersNotNumbers = notNumbers(*db, "bills", "billno");
    });
    look("the stock", [&] {
        facts.stockRows = scalar(*db, "SELECT count(*) FROM Stocks");
        facts.highestSerial = highestNumber(*db, "Stocks", "serialno");
        facts.serialsNotNumbers = notNumbers(*db, "Stocks", "serialno");
    });
    look("the indexes", [&] {
        facts.billNumberIndexed = leadingIndex(*db, "bills", "billno");
        facts.serialIndexed = leadingIndex(*db, "Stocks", "serialno");
    });
    return facts;
}

qint64 forEachStockItem(const StoreSettings& settings, const std::function<void(const StockItemRecord&)>& visit,
                        const ProgressFn& progress)
{
    return forEachRow(
        settings, "Stocks", "serialno, ITEMNAME, stockqty, sellingprice, coastprice, entereddate",
        [&](const Statement& st) {
            visit({recordText(st, 1), recordText(st, 2), recordText(st, 3), recordText(st, 4), recordText(st, 5),
                   recordText(st, 6)});
        },
        progress);
}

qint64 forEachBill(const StoreSettings& settings, const std::function<void(const StoredBill&)>& visit,
                   const ProgressFn& progress)
{
    StoredBill bill;
    const PlainNumberWriter number;
    return forEachRow(
        settings, "bills", schema::billColumnList(),
        [&](const Statement& st) {
            readBillRow(st, bill, number);
            visit(bill);
        },
        progress);
}

void changePassword(const StoreSettings& settings, const QString& oldPassword, const QString& newPassword)
{
    if (newPassword.isEmpty())
        throw StoreError(StoreError::RefusedValue, QStringLiteral("The new password is empty"));
    const QString path = settings.dataFilePath();
    StoreSettings old = settings;
    old.password = oldPassword;
    DataFile file(old);
    auto db = file.open();
    const QByteArray key = newPassword.toUtf8();
    const int rc = sqlite3_rekey(db->handle(), key.constData(), int(key.size()));
    if (rc != SQLITE_OK)
        db->fail(rc, "rekey");
    db.reset();
    // The file must open with the new password before the user is told to change the setting.
    Connection check(path, key, Connection::KeyKind::Passphrase);
}

}  // namespace kv
