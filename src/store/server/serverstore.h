#pragma once
// The data store on a PostgreSQL server, shared by several tills: the same three tables, fields and
// meaning as the file. Every statement it sends is in ServerStore::Sql (serverstore.cpp).
//
// One connection is kept for the program's life and made again when it drops; statements are prepared
// once per connection. Counters are taken with their row locked (SELECT … FOR UPDATE), so two tills never
// get the same bill number or serial number; an operation that cannot finish leaves nothing behind.

#include "store/datastore.h"
#include "store/server/pq.h"

#include <QList>
#include <optional>

namespace kv {

class ServerStore : public DataStore {
public:
    explicit ServerStore(const QString& connection);
    ~ServerStore() override;

    void verify() override;
    QStringList ensureIndexes() override;
    qint64 nextStockSerial() override;
    qint64 nextBillNumber() override;
    void readItemList(const std::function<void(ItemListRow&&)>& take) override;
    void readStockList(const std::function<void(StockListRow&&)>& take) override;
    std::optional<StockListRow> stockItem(double serial) override;
    void readStockListAfter(qint64 key, const std::function<void(StockListRow&&)>& take) override;
    std::vector<StockListRow> stockRows(const std::vector<qint64>& keys) override;
    std::unique_ptr<ChangeWatcher> watchChanges() override;
    std::unique_ptr<BillDatesMaker> billDatesMaker() override;
    AddedStockItem addStockItem(const NewStockItem& item) override;
    StockChange changeStockItem(double serial, const StockListRow& shown, const StockItemTexts& typed) override;
    qint64 saveBill(const BillContent& bill, const std::vector<StockDeduction>& deductions) override;
    std::optional<StoredBill> findBill(double number) override;
    qint64 billCount() override;
    std::vector<QString> billTotalsDated(const QStringList& dates) override;
    qint64 forEachStockItem(const std::function<void(const StockItemRecord&)>& visit,
                            const ProgressFn& progress) override;
    qint64 forEachBill(const std::function<void(const StoredBill&)>& visit, const ProgressFn& progress) override;
    qint64 readBills(BillFields fields, const DateWanted& wanted, const std::function<void(const BillView&)>& visit,
                     const ProgressFn& progress) override;
    StockImportOutcome importStockItems(const std::vector<ImportedStockItem>& items, bool update) override;

    // The program's own table of the days the daily backup was made (server-init makes it with the tables).
    static QByteArray backupDaysStatement();
    // The rule that keeps bill numbers unique (server-init makes it with the tables).
    static QByteArray uniqueBillNumbersStatement();

    // The function and triggers that send a note (ServerChangeWatcher) for every item added or written,
    // bill saved and counter raised (server-init makes them with the tables).
    static QList<QByteArray> changeNoteStatements();

    // The session settings every connection to the data server gets (also the support tool's).
    static QList<QByteArray> sessionSetup();
    // Checks the tables and fields on an open connection (StoreError::TableMissing or FieldMissing).
    static void checkTables(pq::Connection& db);
    // Makes the whole look-up of bill dates (schema::kBillDatesTable) with its trigger, or makes it again, inside
    // the caller's transaction (bulk writes; the program makes it in steps, BillDatesMaker).
    static void fillBillDates(pq::Connection& db);

    // The round trips to the server so far (see pq::Connection::roundTrips), for tests and benchmarks.
    qint64 roundTrips() const { return m_db.roundTrips(); }

    struct Sql;

private:
    // Runs one operation on the connection, connecting first when needed. When a connection that was
    // already open turns out to have dropped (the server restarted while the till was idle), the operation
    // runs once more on a new connection: the server rolled back whatever the first run had begun.
    // A login that lacks a right gets StoreError::NoPermission saying which, in words, and how to give it.
    template <typename Operation>
    auto run(Operation&& operation) -> decltype(operation());

    // A write's transaction id (pq::markStatement), taken before its COMMIT, and what it returns when it
    // has been committed.
    template <typename T>
    struct Pending {
        qint64 transaction = 0;
        std::optional<T> outcome;
    };
    // What a write says when the answer to its COMMIT was lost: %1 the loss; for unknown, %2 why the outcome
    // cannot be found out.
    struct LostAnswerTexts {
        QString notStored;
        QString unknown;
    };
    // Runs a write as run() does. When the answer to its COMMIT is lost, the server is asked on a new
    // connection how the transaction ended: its outcome when it was committed, SaveNotStored when it was not,
    // SaveOutcomeUnknown when that cannot be found out. Never the same work twice, never "failed" for work
    // that was stored.
    template <typename T, typename Write>
    T write(const LostAnswerTexts& texts, Write&& work);
    // The marked transaction's id, asked for at once (one round trip).
    qint64 markTransaction();

    qint64 readCounter(const pq::Query& query, const char* field);
    qint64 saveBillOnce(const BillContent& bill, const std::vector<StockDeduction>& deductions,
                        Pending<qint64>& pending);
    // Adds the rule that keeps bill numbers unique when it is missing and the numbers allow it; else says
    // which numbers repeat.
    QStringList ensureUniqueBillNumbers();
    // Adds the change notes' function and triggers when any is missing.
    void ensureChangeNotes();
    // The look-up of bill dates is there, with its trigger, and holds every bill (none is left to fold in).
    bool billDatesReady();
    std::optional<pq::Result> firstByNumber(const pq::Query& query, double number);
    // Runs read(count) in a reading transaction that sees one state of the data; read counts the rows it hands
    // over, so that a dropped connection runs it again only while it has handed over none.
    template <typename Read>
    qint64 inSnapshot(const Read& read);
    // Hands every row of the table stored before the call to visit(result, row), in the order of adding.
    template <typename Visit>
    qint64 forEachRow(const QByteArray& table, const QByteArray& columns, const Visit& visit,
                      const ProgressFn& progress);

    pq::Connection m_db;
    const Sql& m_sql;
    bool m_answerWasLost = false;  // the last write() was committed, but the answer to its COMMIT was lost
};

}  // namespace kv
