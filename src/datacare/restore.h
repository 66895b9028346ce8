#pragma once
// Putting a backup back in place of the data file, or onto the server.

#include "store/progress.h"
#include "store/settings.h"

#include <QString>
#include <QStringList>

namespace kv {

struct RestoreResult {
    QString keptAs;                // where the data file that was replaced now is (empty when there was none)
    QStringList leftoversRemoved;  // copies that restores killed before they finished had left beside the data file
};

// Puts a backup in place of the settings' data file: checks it, copies it beside the data file, keeps
// the current data file under a dated name ("dataq-before-restore-2026-12-13-143005.kv7"), then renames
// the copy into place. The program must not be running (the caller holds its lock).
// When the settings name a server: checks the backup, refuses (StoreError::Locked) while any till works on
// the server (SoleServerAccess: each till holds the tills' lock, whatever its connection calls itself) and
// holds the lock until done, so that no till starts meanwhile; keeps the server's data as a backup file in
// the data folder ("dataq-before-restore-2026-12-13-143005.kv7"), then empties the tables and fills them
// from the backup in one transaction.
RestoreResult restoreBackup(const StoreSettings& settings, const QString& backupPath, const ProgressFn& progress = {});

}  // namespace kv
