#pragma once
// The daily backup: today's copy in the backup folder ("dataq-2026-12-13.kv7"), made once a day (on a server
// by one till, under the server's lock), and the rotation that keeps the newest settings.backupKeep of them.
//
// A copy is kept as a backup only when every page of it has been read and found sound. A copy that is not is
// the data file's own damage: it is kept under a name that says so ("dataq-2026-12-13.damaged.kv7"), which
// the pruning never counts nor removes, and no older backup is removed for it; the report of the damage names
// the newest sound backup.

#include "datacare/backupcopy.h"
#include "store/progress.h"
#include "store/settings.h"

#include <QDate>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kv {

// "dataq-2026-12-13.kv7": the data file's name with the date.
QString backupFileName(const QDate& date);

// The daily backup of that date in the settings' backup folder.
QString dailyBackupPath(const StoreSettings& settings, const QDate& date);

// True when the daily backup of today (by the program's clock) is already in the backup folder, or today's
// copy that was found damaged (the shop has been told once today).
bool todaysBackupExists(const StoreSettings& settings);

// Today's backup into the backup folder (made when missing), then the pruning down to the newest
// settings.backupKeep copies (at least one: the new one). A copy found damaged prunes nothing. On a server
// one till a day makes it: the first to ask takes the server's lock for it and notes the day on the server;
// the others are told madeElsewhere.
BackupResult runDailyBackup(const StoreSettings& settings, const BackupOptions& options = {},
                            const ProgressFn& progress = {});

// Removes the oldest dated backups of the data file in folder so that keep of them stay (at least one);
// kept is never removed, whatever its date. Returns the files removed. Other files are left alone (part
// files that killed backups left are removed by the backup itself: writeBackup).
QStringList pruneBackups(const QString& folder, int keep, const QString& kept);

// A data file found damaged by a backup, and what the shop can do about it.
struct DamageReport {
    QString dataFile;
    QString keptAs;        // the damaged copy, kept under a name that says so (empty: none was made)
    QString found;         // what the check found, for whoever looks after the computer
    QString backupFolder;  // where the backups were looked at
    QString newestSound;   // the newest backup there that passed the page check (empty: none)
    // For the shop, in plain words: that the data file is damaged, the newest sound backup, what to do.
    QString text() const;
};

// The report of damage a backup found (keptAs: its copy, when it kept one): the dated backups in the
// settings' backup folder are read, newest first, until one passes the page check; each one that does not
// is renamed as damaged (damagedCopyName), so that it stops counting as a backup. A backup the password
// does not open (made before a password change) is passed over. progress may stop the search (the report
// then names no backup).
DamageReport reportDamage(const StoreSettings& settings, const QString& keptAs, const QString& found,
                          const ProgressFn& progress = {});

// ---- for the backup's own parts ----

// The name of a dated backup, "dataq-2026-12-13.kv7" and nothing else, as a pattern without anchors.
QString datedBackupPattern();
// The same, anchored: the pruning must never take a file it did not make.
const QRegularExpression& datedBackupName();

}  // namespace kv
