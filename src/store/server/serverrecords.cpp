/*
 * Implements Records over one PostgreSQL connection, opened through db() with the store's session
 * settings. A read runs in a read-only repeatable-read transaction. A write runs in a plain
 * transaction that first locks every table. Its tables are filled by COPY through ServerWriter,
 * and its commit reads a transaction number first so that a lost COMMIT can be settled by asking
 * the server afterwards. beginRead() or beginWrite() must come before commit(): m_tx holds the
 * transaction between them, and m_writing tells commit() which path to take.
 */
#include "store/server/serverrecords.h"

#include "store/server/commitcheck.h"
#include "store/server/pq.h"
#include "store/server/serverstore.h"
#include "store/storeerror.h"

#include <optional>

namespace kv {

using schema::Engine;
using schema::Table;

namespace {

class ServerRecords : public Records {
public:
    explicit ServerRecords(const DataLocation& location) : m_db(location.server)
    {
        m_db.setSessionSetup(ServerStore::sessionSetup());
    }

    // ensureOpen() reconnects only when the connection has dropped; the LOCK in beginWrite and the
    // number read in commit use m_db directly, on the connection the transaction already holds.
    pq::Connection& db()
    {
        m_db.ensureOpen();
        return m_db;
    }
    void verify() override { ServerStore::checkTables(db()); }
    void beginRead() override
    {
        m_writing = false;
        // One snapshot for the whole read, so counts and rows read one after another agree with
        // each other.
        m_tx.emplace(db(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    void beginWrite() override
    {
        m_writing = true;
        m_tx.emplace(db());
        // Tills may read while the data is written, but not write.
        QByteArray tables;
        for (const Table& table : schema::tables())
            tables += (tables.isEmpty() ? "" : ", ") + schema::quoted(table.name, Engine::Server);
        // EXCLUSIVE mode still lets plain SELECTs of other sessions through but blocks their
        // inserts, updates and deletes until this transaction ends.
        m_db.exec("LOCK TABLE " + tables + " IN EXCLUSIVE MODE");
    }
    void commit() override
    {
        if (!m_writing) {
            m_tx->commit();
            m_tx.reset();
            return;
        }
        // A copy whose COMMIT answer is lost may have been stored: the server is asked, never "failed" for
        // data that is there.
        const qint64 transaction = m_db.exec(pq::markStatement()).int64(0, 0);
        try {
            m_tx->commit();
            m_tx.reset();
            return;
        } catch (const pq::CommitUnknown& lost) {
            // The transaction object is dropped and the connection closed, so the server is asked
            // on a new connection.
            m_tx.reset();
            m_db.close();
            pq::CommitFinding finding;
            try {
                m_db.ensureOpen();
                finding = pq::findCommitEnd(m_db, transaction);
            } catch (const StoreError& e) {
                finding.why = e.message();
            }
            if (finding.end == pq::CommitEnd::Committed)
                return;
            if (finding.end == pq::CommitEnd::RolledBack)
                throw SaveNotStored(
                    QStringLiteral("%1; the server did not store the data, so nothing was written there")
                        .arg(lost.message()));
            throw SaveOutcomeUnknown(QStringLiteral("%1, and whether the data was stored on the server cannot be "
                                                    "found out now: %2. \"kavolar-admin check\" shows what the "
                                                    "server holds")
                                         .arg(lost.message(), finding.why));
        }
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
        // Read before the COPY starts, since the COPY refuses every other statement; an empty
        // table gives max 0, so numbering starts at 1.
        ServerWriter(pq::Connection& db, const Table& table)
            : m_next(1 + db.exec("SELECT coalesce(max(" + QByteArray(schema::kOrderField) + "), 0) FROM " +
                                 schema::quoted(table.name, Engine::Server))
                             .int64(0, 0)),
              m_copy(db, "COPY " + schema::quoted(table.name, Engine::Server) + " (" + schema::kOrderField + ", " +
                             schema::columnList(table, Engine::Server) + ") FROM STDIN")
        {}
        // The order number goes first, matching the column list of the COPY statement.
        void add(const QVariantList& values) override { m_copy.row(QVariantList{m_next++} + values); }
        void finish() override { m_copy.finish(); }

    private:
        // Declared before m_copy so it is initialised first, while the connection still takes
        // statements.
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
        // Made again whole, whatever the removals and additions before left in it.
        ServerStore::fillBillDates(db());
    }

private:
    pq::Connection m_db;
    std::optional<pq::Transaction> m_tx;
    bool m_writing = false;
};

}  // namespace

std::unique_ptr<Records> openServerRecords(const DataLocation& location)
{
    return std::make_unique<ServerRecords>(location);
}

}  // namespace kv
