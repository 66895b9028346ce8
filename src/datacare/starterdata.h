#pragma once
// The first start of an installed program: the package ships a starter data file (empty stock, counters
// 100001 and 1, keyed with the default password) that is copied into the user's data folder when that
// folder holds no data file yet. The program makes no data file in any other case.

#include "store/settings.h"

#include <QString>
#include <optional>

namespace kv {

// The starter file an installed program finds in its shared folder ("<prefix>/share/kavolar/dataq.kv7").
QString starterDataFilePath(const QString& programFolder);

// Copies the starter file to the data file's place (readable by the user only) when the settings use the
// user's data folder, the data lives in a file, that file is missing and a starter file is there. Returns
// the one-time message that says where the shop's data now lives, or nothing when nothing was copied
// (a missing data file then meets the usual start-up failure).
std::optional<QString> provideStarterDataFile(const StoreSettings& settings, const QString& programFolder);

// The one-time message for a data file copied into dataFolder.
QString starterDataMessage(const QString& dataFolder);

}  // namespace kv
