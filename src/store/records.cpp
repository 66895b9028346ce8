#include "store/records.h"

#include "store/datafile.h"
#include "store/pq.h"
#include "store/serverstore.h"
#include "store/storeerror.h"

#include <optional>

namespace kv {

using schema::Engine;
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

namespace {

// ---- the file ------------------------------------------------------------------------------------

class FileRecords : public Records {
public:
    explicit FileRecords(const DataLocation& location) : m_file(location.filePath, location.password) {}

    sql::Connection& db()
    {
        if (!m_db)
            m_db = m_file.open();
        return *m_db;
    }
    void verify() override { DataFileStore::checkTables(db()); }
    void beginRead() override { m_tx.emplace(db(), "BEGIN"); }
    void beginWrite() override { m_tx.emplace(db(), "BEGIN IMMEDIATE"); }
    void commit() override
    {
        m_tx->commit();
        m_tx.reset();
    }
    qint64 count(const Table& table) override
    {
        sql::Statement st(db(), "SELECT count(*) FROM " + schema::quoted(table.name));
        st.step();
        return st.int64(0);
    }
    void read(const Table& table, const std::function<void(const QVariantList&)>& recordFn) override
    {
        sql::Statement st(db(), "SELECT " + schema::columnList(table, Engine::File) + " FROM " +
                                    schema::quoted(table.name) + " ORDER BY rowid");
        const int n = int(table.fields.size());
        QVariantList values;
        while (st.step()) {
            values.clear();
            for (int c = 0; c < n; ++c)
                values.append(st.value(c));
            recordFn(values);
        }
    }

    class FileWriter : public Writer {
    public:
        FileWriter(sql::Connection& db, const Table& table) : m_insert(db, schema::insertSql(table)) {}
        void add(const QVariantList& values) override
        {
            m_insert.reset();
            for (int i = 0; i < values.size(); ++i)
                m_insert.bind(i + 1, values[i]);
            m_insert.step();
        }
        void finish() override {}

    private:
        sql::Statement m_insert;
    };

    std::unique_ptr<Writer> writer(const Table& table) override { return std::make_unique<FileWriter>(db(), table); }
    void removeAll(const Table& table) override
    {
        db().exec(("DELETE FROM " + schema::quoted(table.name)).constData());
    }
    void makeIndexes() override
    {
        for (const QByteArray& ddl : schema::createIndexStatements(Engine::File))
            db().exec(ddl.constData());
    }

private:
    DataFile m_file;
    std::unique_ptr<sql::Connection> m_db;
    std::optional<sql::Transaction> m_tx;
};

// ---- the server ----------------------------------------------------------------------------------

class ServerRecords : public Records {
public:
    explicit ServerRecords(const DataLocation& location) : m_db(location.server)
    {
        m_db.setSessionSetup(ServerStore::sessionSetup());
    }

    pq::Connection& db()
    {
        m_db.ensureOpen();
        return m_db;
    }
    void verify() override { ServerStore::checkTables(db()); }
    void beginRead() override { m_tx.emplace(db(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    void beginWrite() override
    {
        m_tx.emplace(db());
        // Tills may read while the data is written, but not write.
        QByteArray tables;
        for (const Table& table : schema::tables())
            tables += (tables.isEmpty() ? "" : ", ") + schema::quoted(table.name, Engine::Server);
        m_db.exec("LOCK TABLE " + tables + " IN EXCLUSIVE MODE");
    }
    void commit() override
    {
        m_tx->commit();
        m_tx.reset();
    }
    qint64 count(const Table& table) override
    {
        return db().exec("SELECT count(*) FROM " + schema::quoted(table.name, Engine::Server)).int64(0, 0);
    }
    void read(const Table& table, const std::function<void(const QVariantList&)>& recordFn) override
    {
        const int n = int(table.fields.size());
        QVariantList values;
        db().stream("SELECT " + schema::columnList(table, Engine::Server) + " FROM " +
                        schema::quoted(table.name, Engine::Server) + " ORDER BY " + schema::kOrderField,
                    [&](const pq::Result& row) {
                        values.clear();
                        for (int c = 0; c < n; ++c)
                            values.append(row.value(0, c));
                        recordFn(values);
                    });
    }

    // COPY in PostgreSQL's text format; each record gets the next order number.
    class ServerWriter : public Writer {
    public:
        ServerWriter(pq::Connection& db, const Table& table)
            : m_next(1 + db.exec("SELECT coalesce(max(" + QByteArray(schema::kOrderField) + "), 0) FROM " +
                                 schema::quoted(table.name, Engine::Server))
                             .int64(0, 0)),
              m_copy(db, "COPY " + schema::quoted(table.name, Engine::Server) + " (" + schema::kOrderField + ", " +
                             schema::columnList(table, Engine::Server) + ") FROM STDIN")
        {}
        void add(const QVariantList& values) override { m_copy.row(QVariantList{m_next++} + values); }
        void finish() override { m_copy.finish(); }

    private:
        qint64 m_next;
        pq::CopyIn m_copy;
    };

    std::unique_ptr<Writer> writer(const Table& table) override { return std::make_unique<ServerWriter>(db(), table); }
    void removeAll(const Table& table) override
    {
        db().exec("DELETE FROM " + schema::quoted(table.name, Engine::Server));
    }
    void makeIndexes() override
    {
        for (const QByteArray& ddl : schema::createIndexStatements(Engine::Server))
            db().exec(ddl);
    }

private:
    pq::Connection m_db;
    std::optional<pq::Transaction> m_tx;
};

}  // namespace

std::unique_ptr<Records> Records::open(const DataLocation& location)
{
    if (location.isServer())
        return std::make_unique<ServerRecords>(location);
    return std::make_unique<FileRecords>(location);
}

}  // namespace kv
