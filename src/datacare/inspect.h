#pragma once
// What a check of the data file looks at, for whoever looks after the shop's computer.

#include "store/progress.h"
#include "store/settings.h"

#include <QStringList>
#include <optional>

namespace kv {

// What a check of the data file finds beyond the start-up checks (DataStore::verify).
struct DataFileFacts {
    QStringList integrityProblems;            // PRAGMA integrity_check, empty when it says ok
    qint64 billRows = 0, stockRows = 0;       // records in bills and Stocks
    std::optional<double> highestBillNumber;  // the highest billno that is a number
    std::optional<double> highestSerial;      // the highest serialno that is a number
    qint64 billNumbersNotNumbers = 0;         // bills whose billno holds no number
    qint64 serialsNotNumbers = 0;             // items whose serialno holds no number
    bool billNumberIndexed = false;           // an index leads with bills.billno
    bool serialIndexed = false;               // an index leads with Stocks.serialno
    QStringList failures;                     // what could not be looked at, and why
};

// Throws StoreError only when the file cannot be opened; a look that fails is listed in failures.
DataFileFacts inspectDataFile(const StoreSettings& settings, const ProgressFn& progress = {});

}  // namespace kv
