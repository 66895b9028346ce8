#pragma once
// The stock and the bills in and out as CSV (the logic behind export and import-stock).

#include "admin/csv.h"
#include "store/datastore.h"
#include "store/progress.h"
#include "store/settings.h"

#include <QIODevice>
#include <QLocale>
#include <QStringList>
#include <vector>

namespace kv::admin {

// The header of the stock CSV; import-stock reads the same names.
extern const QStringList kStockColumns;

// Write the CSV to the device; return the number of stock items or bills. StoreError when the device
// refuses a write. Texts a spreadsheet would run as formulas are guarded (csv::guarded) unless raw.
qint64 exportStock(const StoreSettings& settings, QIODevice* device, const ProgressFn& progress = {},
                   csv::Formulas formulas = csv::Formulas::Guarded);
qint64 exportBills(const StoreSettings& settings, QIODevice* device, const ProgressFn& progress = {},
                   csv::Formulas formulas = csv::Formulas::Guarded);

struct StockImport {
    std::vector<ImportedStockItem> items;
    std::vector<int> lines;  // the line of the file each item begins on
    bool serials = false;    // the file has a serial number column
    QStringList errors;      // "line 4: the quantity "ten" is not a number"; nothing may be stored when any
};

// Reads a stock CSV: a header row naming at least the columns name, quantity, selling price and cost
// price (in any order, case ignored; other columns are ignored, but none of these may be named twice),
// then one item per row. Numbers must pass the rule the stock entry panel's numbers pass (numberFromText
// in the locale). A serial number column, when there is one, gives each item its number (a whole number
// from 1 up, each at most once; an empty one: none). Blank lines are skipped. Each item is dated
// enteredDate. Every field is read through csv::unguarded unless raw, so that an export reads back as
// it was stored.
StockImport readStockCsv(const QByteArray& content, const QString& enteredDate, const QLocale& locale = QLocale(),
                         csv::Formulas formulas = csv::Formulas::Guarded);

}  // namespace kv::admin
