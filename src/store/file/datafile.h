#pragma once
// The data store over one SQLCipher file ("dataq.kv7").

#include "common/numbers.h"
#include "store/datastore.h"
#include "store/file/keycache.h"
#include "store/file/sqlcipher.h"
#include "store/settings.h"

#include <memory>

namespace kv {

// Opens the data file for one operation. The key derivation is paid once per file (see KeyCache); an
// open costs well under a millisecond after that.
class DataFile {
public:
    DataFile(QString path, QString password);
    // The data file the settings name, with their password.
    explicit DataFile(const StoreSettings& settings) : DataFile(settings.dataFilePath(), settings.password) {}
    std::unique_ptr<sql::Connection> open();
    const QString& path() const { return m_path; }

private:
    QString m_path;
    QString m_password;
    KeyCache m_keys;
};

// Reads a row selected as "rowid, " + schema::billColumnList() into bill, every value as the program
// shows it.
void readBillRow(const sql::Statement& st, StoredBill& bill, const PlainNumberWriter& number);

// The look-up of bill dates (schema::kBillDatesTable) is there, with its triggers, and holds every bill (none
// is left to fold in).
bool billDatesReady(sql::Connection& db);
// Makes the whole look-up again inside the caller's transaction, failing with StoreError (bulk writes: a new
// file, a copy). The program makes it in steps (BillDatesMaker).
void fillBillDates(sql::Connection& db);

class DataFileStore : public DataStore {
public:
    explicit DataFileStore(const StoreSettings& settings) : DataFileStore(settings.dataFilePath(), settings.password) {}
    DataFileStore(const QString& path, const QString& password) : m_file(std::make_shared<DataFile>(path, password)) {}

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

    // Checks the tables and fields of an open file (StoreError::TableMissing or FieldMissing).
    static void checkTables(sql::Connection& db);

private:
    void requireWritable(sql::Connection& db) const;

    // Shared with the change watcher, which keeps a connection of its own open with the same key.
    std::shared_ptr<DataFile> m_file;
};

}  // namespace kv
