#pragma once
// What a check of the data (a file or a server) looks at, for whoever looks after the shop's computer.

#include "store/progress.h"
#include "store/settings.h"

#include <QStringList>
#include <optional>

namespace kv {

// What a check of the data finds beyond the start-up checks (DataStore::verify).
struct DataFacts {
    QStringList integrityProblems;            // the file: PRAGMA integrity_check, empty when it says ok
    qint64 billRows = 0, stockRows = 0;       // records in bills and Stocks
    std::optional<double> highestBillNumber;  // the highest billno that is a number
    std::optional<double> highestSerial;      // the highest serialno that is a number
    qint64 billNumbersNotNumbers = 0;         // bills whose billno holds no number
    qint64 serialsNotNumbers = 0;             // items whose serialno holds no number
    bool billNumberIndexed = false;           // an index leads with bills.billno
    bool serialIndexed = false;               // an index leads with Stocks.serialno
    QStringList failures;                     // what could not be looked at, and why
    // The server: whether the rule that keeps bill numbers unique is there, and the numbers stored more
    // than once (the first ten). The file has no such rule.
    bool billNumbersUnique = true;
    QStringList repeatedBillNumbers;
};

// Throws StoreError only when the file cannot be opened; a look that fails is listed in failures.
DataFacts inspectDataFile(const StoreSettings& settings, const ProgressFn& progress = {});
// The same for the data file at path, opened with password.
DataFacts inspectDataFile(const QString& path, const QString& password, const ProgressFn& progress = {});

// The same for the data server the connection string names: the stored numbers, the indexes and the rule
// on bill numbers (a server keeps its own pages sound, so there is no integrity check). Throws StoreError
// only when the server cannot be reached.
DataFacts inspectServer(const QString& connection);

}  // namespace kv
