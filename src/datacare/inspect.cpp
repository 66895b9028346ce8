#include "datacare/inspect.h"

#include "common/numbers.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

namespace kv {

using sql::Connection;
using sql::Statement;

namespace {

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

}  // namespace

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
