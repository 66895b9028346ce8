/*
 * Gathers facts about the shop's data, from either a data file or the server: how many bill and
 * stock rows there are, the highest bill number and serial, how many values are not numbers or are
 * missing, and whether an index leads with each of those fields. The data file also gets an
 * integrity check, and the server a check for a unique index on bill numbers and a list of
 * repeated ones. Each fact is gathered by one look run through lookInto. A look that fails adds a
 * line to facts.failures and the other looks still run.
 */
#include "datacare/inspect.h"

#include "common/numbers.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"
#include "store/server/pq.h"
#include "store/server/serverstore.h"

namespace kv {

using sql::Connection;
using sql::Statement;

namespace {

qint64 scalar(Connection& db, const char* query)
{
    Statement st(db, query);
    // With no row, or with NULL, the result is 0.
    return st.step() && !st.isNull(0) ? st.int64(0) : 0;
}

std::optional<double> highestNumber(Connection& db, const QByteArray& table, const QByteArray& field)
{
    // Only integer and real values count, so text or blob values are skipped. A table with none
    // gives NULL, which becomes nullopt.
    Statement st(db, "SELECT max(" + field + ") FROM " + table + " WHERE typeof(" + field + ") IN ('integer', 'real')");
    if (st.step() && !st.isNull(0))
        return st.real(0);
    return std::nullopt;
}

qint64 notNumbers(Connection& db, const QByteArray& table, const QByteArray& field)
{
    // NULL values count here too, since their typeof is 'null'.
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
        // The row with seqno 0 holds the index's first column, and column 2 of that row is its
        // name. The name is compared without regard to case.
        if (info.step() && info.int64(0) == 0 && info.text(2).compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Runs one look; a look that fails is listed among the failures and the others go on.
std::function<void(const char*, const std::function<void()>&)> lookInto(DataFacts& facts)
{
    // facts is held by reference, so the returned function must not outlive it. Both callers use
    // it only within their own scope.
    return [&facts](const char* what, const std::function<void()>& query) {
        try {
            query();
        } catch (const pq::ConnectionLost&) {
            throw;
        } catch (const StoreError& e) {
            facts.failures.append(QStringLiteral("%1: %2").arg(QLatin1String(what), e.message()));
        }
    };
}

// The server's numbers: how many rows, the highest number, and how many rows have none (its number
// fields hold numbers only).
void serverNumbers(pq::Connection& db, const QByteArray& table, const QByteArray& field, qint64& rows,
                   std::optional<double>& highest, qint64& missing)
{
    // count(*) - count(field) gives the rows whose field is NULL. For example, 10 rows with 8 bill
    // numbers gives 2.
    const pq::Result r = db.exec("SELECT count(*), max(" + field + "), count(*) - count(" + field + ") FROM " + table);
    rows = r.int64(0, 0);
    // max is NULL when the table has no rows, and then highest is nullopt.
    highest = r.isNull(0, 1) ? std::nullopt : std::optional<double>(r.real(0, 1));
    missing = r.int64(0, 2);
}

bool serverLeadingIndex(pq::Connection& db, const char* table, const char* field)
{
    // indkey[0] is the index's first column. For a missing table to_regclass gives NULL, so no row
    // matches and the result is false.
    return db.execOnce("SELECT 1 FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = "
                       "i.indkey[0] WHERE i.indrelid = to_regclass($1) AND a.attname = $2",
                       {QString::fromLatin1(table), QString::fromLatin1(field)})
               .rows() > 0;
}

}  // namespace

DataFacts inspectServer(const QString& connection)
{
    pq::Connection db(connection);
    db.setSessionSetup(ServerStore::sessionSetup());
    db.ensureOpen();
    DataFacts facts;
    const auto look = lookInto(facts);
    look("the bills", [&] {
        serverNumbers(db, "bills", "billno", facts.billRows, facts.highestBillNumber, facts.billNumbersNotNumbers);
    });
    look("the stock", [&] {
        serverNumbers(db, "stocks", "serialno", facts.stockRows, facts.highestSerial, facts.serialsNotNumbers);
    });
    look("the indexes", [&] {
        facts.billNumberIndexed = serverLeadingIndex(db, "bills", "billno");
        facts.serialIndexed = serverLeadingIndex(db, "stocks", "serialno");
    });
    look("the bill numbers", [&] {
        // Bill numbers count as unique only when a unique index has billno as its one column.
        facts.billNumbersUnique = db.exec("SELECT 1 FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                                          "AND a.attnum = i.indkey[0] WHERE i.indrelid = to_regclass('bills') AND "
                                          "i.indisunique AND i.indnatts = 1 AND a.attname = 'billno'")
                                      .rows() > 0;
        // Lists at most ten repeated numbers, smallest first.
        const pq::Result repeated = db.exec("SELECT billno FROM bills WHERE billno IS NOT NULL GROUP BY billno "
                                            "HAVING count(*) > 1 ORDER BY billno LIMIT 10");
        for (int i = 0; i < repeated.rows(); ++i)
            facts.repeatedBillNumbers.append(plainNumberText(repeated.real(i, 0)));
    });
    return facts;
}

DataFacts inspectDataFile(const StoreSettings& settings, const ProgressFn& progress)
{
    return inspectDataFile(settings.dataFilePath(), settings.password, progress);
}

DataFacts inspectDataFile(const QString& path, const QString& password, const ProgressFn& progress)
{
    DataFile file(path, password);
    auto db = file.open();
    DataFacts facts;
    const auto look = lookInto(facts);
    // The integrity check reports progress. The looks after it still run when it fails.
    look("the integrity check", [&] { facts.integrityProblems = sql::integrityProblems(*db, progress); });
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

}  // namespace kv
