#pragma once
// Backup copies of the data file: a consistent snapshot, encrypted with the same password, written under
// a temporary name, checked, and only then renamed into place; the daily copies in the backup folder
// and their pruning; putting a backup back in place of the data file.
//
// The snapshot is the data file's bytes as they lie on the disk (still encrypted, with the data file's
// salt, so the password opens the copy as it opens the data file): copied first while the shop goes on
// saving, then read again while the data file is held for reading, and every part that no longer matches
// what was copied is copied again. A save meanwhile waits only for that second reading; the copy never
// starts over. A data file in WAL mode (which the program never makes) is copied with SQLite's online
// backup instead, as before.
//
// Every failure is a StoreError whose message names the file the work was about. A failed backup
// leaves the data file and every older backup as they were.
//
// A copy is kept as a backup only when every page of it has been read and found sound (SQLite's
// quick_check on the copy, once the data file has been let go). A copy that is not is the data file's own
// damage: it is kept under a name that says so ("dataq-2026-12-13.damaged.kv7"), which the pruning never
// counts nor removes, and no older backup is removed for it.

#include "store/progress.h"
#include "store/settings.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kv {

struct BackupOptions {
    // How the snapshot is taken. OnlineBackup is the earlier way (SQLite's online backup into a copy with a
    // salt of its own, which a save makes start over, then a full integrity check), kept for data files in
    // WAL mode and for measurements.
    enum class Method { ByteCopy, OnlineBackup };
    Method method = Method::ByteCopy;
    // Pages (of 1 KB) copied per step while saves go on (at most 16 MB, and no more than the file); the parts
    // compared and copied again while the data file is held are as large. OnlineBackup: pages copied while
    // the data file is held.
    int pagesPerStep = 64;
    // OnlineBackup: how often the copy may start over because the data file changed before it gives up.
    int maxRestarts = 50;
    // The copy is sent to the disk every this many pages, between two steps (the part sent before is waited
    // for): written back steadily, it never piles up so much unwritten data that a step (or the program's
    // own commit) has to wait.
    int flushEveryPages = 4096;
    // For measurements: when set, the milliseconds each step held the data file are appended.
    std::vector<double>* stepTimes = nullptr;
    // For tests: called while the data file is held for the second reading, and with the name of the
    // finished, flushed copy just before it is checked.
    std::function<void()> whileHeld;
    std::function<void(const QString& copy)> beforeCheck;
    // For measurements: when set, the milliseconds the page check of the copy took.
    double* pageCheckMs = nullptr;
};

struct BackupResult {
    QString path;         // where the checked copy now is
    qint64 bytes = 0;     // its size
    int steps = 0;        // backup steps taken (restarts included)
    int restarts = 0;     // times the data file was seen changed during the copy (OnlineBackup: started over)
    qint64 recopied = 0;  // bytes copied again while the data file was held, because they had changed
    QStringList removed;  // older backups removed by the pruning
    // Part files that backups killed before they finished had left beside the target (removed unless a run
    // is writing them now).
    QStringList leftoversRemoved;
    // The daily backup of a server: another till made today's already, or is making it now.
    bool madeElsewhere = false;
    // The daily backup of a server, made, but the day could not be noted there (the till's login lacks the
    // right, or the table is missing): what the shop should be told, once. Empty when it was noted.
    QString unnotedOnServer;
    // The copy did not pass the page check: the data file is damaged. path is then the copy, kept under a
    // name that says so; damage says what the check found. Nothing was removed.
    QString damage;
    bool damaged() const { return !damage.isEmpty(); }
};

// "dataq-2026-12-13.kv7": the data file's name with the date.
QString backupFileName(const QDate& date);

// The daily backup of that date in the settings' backup folder.
QString dailyBackupPath(const StoreSettings& settings, const QDate& date);

// True when the daily backup of today (by the program's clock) is already in the backup folder, or today's
// copy that was found damaged (the shop has been told once today).
bool todaysBackupExists(const StoreSettings& settings);

// Where a copy that did not pass the page check is kept: "dataq-2026-12-13.damaged.kv7" for
// "dataq-2026-12-13.kv7" (a name without a suffix gets ".damaged").
QString damagedCopyName(const QString& path);

// Writes a checked snapshot of the settings' data file to target (a file name; an existing file there
// is replaced only once the new copy has passed its check). The copy is readable by its owner only. A
// folder it makes for it is the owner's only.
// The check of a byte copy: flushed to the disk, the copy is read back from the disk and every part of it
// matches the snapshot (a 64-bit digest per step's worth of bytes); it opens with the password; the three
// tables are there with their fields; its schema, counter table and the first and last row of each of
// the three tables are those the data file held at the snapshot; and every page of it reads sound
// (PRAGMA quick_check). A copy that fails only the last is the data file's damage: it is kept as
// damagedCopyName(target) and the result says so (result.damaged()); target is left as it was.
// When the settings name a server, the snapshot is the server's data as one transaction sees it, written
// into a new data file encrypted with the settings' password: the copy a file shop's backup would be.
BackupResult writeBackup(const StoreSettings& settings, const QString& target, const BackupOptions& options = {},
                         const ProgressFn& progress = {});

// Today's backup into the backup folder (made when missing), then the pruning down to the newest
// settings.backupKeep copies (at least one: the new one). A copy found damaged prunes nothing. On a server
// one till a day makes it: the first to ask takes the server's lock for it and notes the day on the server;
// the others are told madeElsewhere.
BackupResult runDailyBackup(const StoreSettings& settings, const BackupOptions& options = {},
                            const ProgressFn& progress = {});

// Removes the oldest dated backups of the data file in folder so that keep of them stay (at least one);
// kept is never removed, whatever its date. Returns the files removed. Other files are left alone.
QStringList pruneBackups(const QString& folder, int keep, const QString& kept);

// Checks a copy of the data file: it opens with the password, PRAGMA integrity_check says ok, and the
// three tables are there. Throws StoreError naming the file otherwise.
void checkBackupFile(const QString& path, const QString& password, const ProgressFn& progress = {});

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
