#pragma once
// Copying a data file for a backup. The snapshot is the data file's bytes as they lie on the disk (still
// encrypted, with the data file's salt, so the password opens the copy as it opens the data file): copied
// first while the shop goes on saving, then read again while the data file is held for reading, and every
// part that no longer matches what was copied is copied again. A save meanwhile waits only for that second
// reading; the copy never starts over. A data file in WAL mode (which the program never makes) is copied with
// SQLite's online backup instead, as before.

#include "datacare/backupcopy.h"

namespace kv {

// writeBackup for a data file (the settings name no server); target is usable (its folder is there).
BackupResult writeFileBackup(const StoreSettings& settings, const QString& target, const BackupOptions& options,
                             const ProgressFn& progress);

}  // namespace kv
