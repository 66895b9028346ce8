#include "store/file/filerecords.h"

#include "store/file/datafile.h"
#include "store/storeerror.h"

#include <optional>

namespace kv {

using schema::Engine;
using schema::Table;

namespace {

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

    // Bills come without the triggers of the look-up of bill dates, which would change it once for each
    // bill (twice the time of the writing); finish() makes it again, triggers and all, in the same transaction.
    // Where there is none, it is left to makeIndexes() and the program.
    class FileWriter : public Writer {
    public:
        FileWriter(sql::Connection& db, const Table& table)
            : m_db(db), m_bills(table.name == schema::bills().name && billDatesReady(db)),
              m_insert(db, schema::insertSql(table))
        {
            if (m_bills)
                for (const schema::Trigger& trigger : schema::billDatesTriggers(Engine::File))
                    db.exec(("DROP TRIGGER " + trigger.name).constData());
        }
        void add(const QVariantList& values) override
        {
            m_insert.reset();
            for (int i = 0; i < values.size(); ++i)
                m_insert.bind(i + 1, values[i]);
            m_insert.step();
        }
        void finish() override
        {
            if (m_bills)
                fillBillDates(m_db);
        }

    private:
        sql::Connection& m_db;
        const bool m_bills;  // bills, with the look-up of bill dates
        sql::Statement m_insert;
    };

    std::unique_ptr<Writer> writer(const Table& table) override { return std::make_unique<FileWriter>(db(), table); }
    void removeAll(const Table& table) override
    {
        // The look-up of bill dates would keep the removed bills' dates; the triggers fill it again as bills
        // come, and makeIndexes makes it whole.
        const bool lookUp = table.name == schema::bills().name && billDatesReady(db());
        db().exec(("DELETE FROM " + schema::quoted(table.name)).constData());
        if (lookUp)
            db().exec((QByteArray("DELETE FROM ") + schema::kBillDatesTable).constData());
    }
    void makeIndexes() override
    {
        for (const QByteArray& ddl : schema::createIndexStatements(Engine::File))
            db().exec(ddl.constData());
        if (!billDatesReady(db()))
            fillBillDates(db());
    }

private:
    DataFile m_file;
    std::unique_ptr<sql::Connection> m_db;
    std::optional<sql::Transaction> m_tx;
};

}  // namespace

std::unique_ptr<Records> openFileRecords(const DataLocation& location)
{
    return std::make_unique<FileRecords>(location);
}

}  // namespace kv
