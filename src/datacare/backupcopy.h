#pragma once
// One backup copy: how it is taken (BackupOptions), what came of it (BackupResult), and writing one
// (writeBackup), which copies a data file (filebackup.h) or a server (serverbackup.h) into a part file beside
// the target, has it checked (backupcheck.h) and renames it into place.

#include "datacare/safewrite.h"
#include "store/progress.h"
#include "store/settings.h"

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

// ---- for the backup's own parts ----

// The failure of a backup to target: "The backup could not be written to TARGET: WHY".
[[noreturn]] void backupFailed(const QString& target, const QString& why, StoreError::Code code = StoreError::Failure);

// The part file a backup to target is written into ("TARGET.XXXXXX.part"), made once the part files that
// killed backups left there are removed (their paths go to result.leftoversRemoved).
PartFile backupPartFile(const QString& target, BackupResult& result);

}  // namespace kv
