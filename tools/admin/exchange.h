#pragma once
// The stock and the bills in and out as CSV (the logic behind export and import-stock).

#include "store/backup.h"
#include "store/datastore.h"
#include "store/settings.h"

#include <QIODevice>
#include <QLocale>
#include <QStringList>
#include <vector>

namespace kv::admin {

// The header of the stock CSV; import-stock reads the same names.
extern const QStringList kStockColumns;

// Write the CSV to the device; return the number of stock items or bills. StoreError when the device
// refuses a write.
qint64 exportStock(const StoreSettings& settings, QIODevice* device, const ProgressFn& progress = {});
qint64 exportBills(const StoreSettings& settings, QIODevice* device, const ProgressFn& progress = {});

struct StockImport {
    std::vector<NewStockItem> items;
    QStringList errors;  // "line 4: the quantity "ten" is not a number"; nothing may be stored when any
};

// Reads a stock CSV: a header row naming at least the columns name, quantity, selling price and cost
// price (in any order, case ignored; other columns are ignored), then one item per row. Numbers must
// pass the rule the stock entry panel's numbers pass (numberFromText in the locale). Blank lines are
// skipped. Each item is dated enteredDate.
StockImport readStockCsv(const QByteArray& content, const QString& enteredDate, const QLocale& locale = QLocale());

}  // namespace kv::admin
