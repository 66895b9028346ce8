#pragma once
// Copying a server for a backup: the server's data as one transaction sees it, written into a new data file
// encrypted with the settings' password (the copy a file shop's backup would be).

#include "datacare/backupcopy.h"

namespace kv {

// writeBackup for the server the settings name; target is usable (its folder is there).
BackupResult writeServerBackup(const StoreSettings& settings, const QString& target, const ProgressFn& progress);

}  // namespace kv
