/*
 * Turns settings or a command-line argument into a DataLocation and opens the matching engine: a
 * server when a connection string is set, otherwise the data file. all() and append() build a
 * whole-table read and a single-transaction write on top of the engines' read, writer, beginWrite
 * and commit.
 */
#include "store/records.h"

#include "store/file/filerecords.h"
#include "store/server/pq.h"
#include "store/server/serverrecords.h"

namespace kv {

using schema::Table;

QString DataLocation::displayName() const { return isServer() ? pq::displayName(server) : filePath; }

DataLocation DataLocation::of(const StoreSettings& settings)
{
    return {settings.server, settings.dataFilePath(), settings.password};
}

DataLocation DataLocation::fromArgument(const QString& argument, const StoreSettings& settings)
{
    if (argument == QLatin1String("file"))
        return {QString(), settings.dataFilePath(), settings.password};
    if (argument == QLatin1String("server")) {
        if (settings.server.isEmpty())
            throw StoreError(StoreError::ServerUnreachable, QStringLiteral("No server is set ([data] server= or "
                                                                           "KAVOLAR_DB_SERVER)"));
        return {settings.server, QString(), QString()};
    }
    if (pq::isConnectionString(argument))
        return {argument, QString(), QString()};
    return {QString(), argument, settings.password};
}

QList<QVariantList> Records::all(const Table& table)
{
    QList<QVariantList> records;
    read(table, [&](const QVariantList& values) { records.append(values); });
    return records;
}

void Records::append(const Table& table, const QList<QVariantList>& records)
{
    beginWrite();
    const auto w = writer(table);
    for (const QVariantList& values : records)
        w->add(values);
    w->finish();
    commit();
}

std::unique_ptr<Records> Records::open(const DataLocation& location)
{
    if (location.isServer())
        return openServerRecords(location);
    return openFileRecords(location);
}

}  // namespace kv
