#pragma once
// Work on the data file for whoever looks after the shop's computer: what a check looks at, and changing
// the password.

#include "store/backup.h"
#include "store/datastore.h"
#include "store/settings.h"

#include <QStringList>
#include <functional>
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

// Changes the data file's password (SQLCipher's rekey; every page is written again, in one transaction).
// Throws StoreError::NotADatabase when the old password does not open the file. The key a running
// program derived from the old password no longer opens the file.
void changePassword(const StoreSettings& settings, const QString& oldPassword, const QString& newPassword);

}  // namespace kv
