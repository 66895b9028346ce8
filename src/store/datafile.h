#pragma once
// The data store over one SQLCipher file ("dataq.kv7").

#include "common/numbers.h"
#include "store/datastore.h"
#include "store/keycache.h"
#include "store/settings.h"
#include "store/sqlcipher.h"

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
    QByteArray readSalt(const QString& path) const;
    QString m_path;
    QString m_password;
    KeyCache m_keys;
};

// Reads a row selected as "rowid, " + schema::billColumnList() into bill, every value as the program
// shows it.
void readBillRow(const sql::Statement& st, StoredBill& bill, const PlainNumberWriter& number);

// A stock item read from a file, with the serial number it was stored under elsewhere (none: it gets one
// from counter B).
struct ImportedStockItem {
    std::optional<qint64> serial;
    NewStockItem item;
};

struct StockImportOutcome {
    std::vector<qint64> added;    // the serial numbers of the new items, in the order of the file
    std::vector<qint64> changed;  // the serial numbers of the items changed
    std::vector<qint64> stored;   // serial numbers stored already (without update): nothing was written
};

class DataFileStore : public DataStore {
public:
    explicit DataFileStore(const StoreSettings& settings) : m_file(settings.dataFilePath(), settings.password) {}

    void verify() override;
    QStringList ensureIndexes() override;
    qint64 nextStockSerial() override;
    qint64 nextBillNumber() override;
    void readItemList(const std::function<void(ItemListRow&&)>& take) override;
    void readStockList(const std::function<void(StockListRow&&)>& take) override;
    std::optional<StockListRow> stockItem(double serial) override;
    AddedStockItem addStockItem(const NewStockItem& item) override;
    StockChange changeStockItem(double serial, const StockListRow& shown, const StockItemTexts& typed) override;
    qint64 saveBill(const BillContent& bill, const std::vector<StockDeduction>& deductions) override;
    std::optional<StoredBill> findBill(double number) override;
    qint64 billCount() override;

    // Checks the tables and fields of an open file (StoreError::TableMissing or FieldMissing).
    static void checkTables(sql::Connection& db);

    // Adds the items one after the other under serial numbers from counter B, exactly as addStockItem
    // does, but all in one transaction: either every item is stored or none. Returns the first serial
    // number given (the others follow it).
    qint64 addStockItems(const std::vector<NewStockItem>& items);

    // Stores the items in one transaction. An item with a serial number that no stored item has is added
    // under it; one without gets the next from counter B, counting on from beyond every serial number
    // of the items. An item whose serial number is stored already changes that item's name, quantity and
    // prices when update is true; otherwise nothing at all is written and the outcome lists those serial
    // numbers. Counter B ends above every serial number stored.
    StockImportOutcome importStockItems(const std::vector<ImportedStockItem>& items, bool update);

private:
    void requireWritable(sql::Connection& db) const;

    DataFile m_file;
};

}  // namespace kv
