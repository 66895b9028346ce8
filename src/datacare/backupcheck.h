#pragma once
// Checking a copy of the data file: that it opens with the password and holds the program's tables; for a
// backup's byte copy also that it reads back from the disk as it was written (a digest per part) and shows
// what the data file held; and that every page of it reads sound. A backup is kept only once checked.

#include "datacare/backupcopy.h"
#include "store/progress.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kv {

namespace sql {
class Connection;
}

// Checks a copy of the data file: it opens with the password, PRAGMA integrity_check says ok, and the
// three tables are there. Throws StoreError naming the file otherwise (Stopped when progress said stop).
void checkBackupFile(const QString& path, const QString& password, const ProgressFn& progress = {});

// Where a copy that did not pass the page check is kept: "dataq-2026-12-13.damaged.kv7" for
// "dataq-2026-12-13.kv7" (a name without a suffix gets ".damaged").
QString damagedCopyName(const QString& path);

// ---- for the backup's own parts ----

// A 64-bit digest of a run of bytes (XXH3), to tell whether a part of the copy still matches the data file.
// Held in memory only, for one backup: never stored.
quint64 digestOf(const char* data, qint64 size);

// The snapshot as the byte copy must hold it: its size, a digest of each step's worth (chunk) of bytes, and
// what it shows when opened.
struct Snapshot {
    qint64 chunk = 0;
    qint64 size = 0;
    std::vector<quint64> digests;
    QStringList contents;
    QString damage;  // what reading the data file's contents found damaged (contents is then not known)
};

// What a data file shows of itself when opened: its schema, its counter table, and the first and last row
// of each of the three tables. Cheap: each row is the path from a table's root to one end of it.
QStringList contentsSummary(sql::Connection& db);

// The check of a copy; the messages call the file name. inspect looks into the opened copy further. A stop
// of the work inspect does is Stopped("The check of NAME was stopped").
void checkCopy(const QString& path, const QString& name, const QString& password,
               const std::function<void(sql::Connection&)>& inspect);

// Reads every page of the opened copy (PRAGMA quick_check): what it found, empty when every page is sound.
// Notes its time in options.pageCheckMs. Throws Stopped when report said stop.
QString pageCheck(sql::Connection& copy, const BackupOptions& options, const ProgressFn& report);

// Reads the flushed copy at fd back from the disk (not from memory) and compares it with the snapshot.
// Throws Stopped when report said stop.
void readBack(int fd, const Snapshot& snap, const ProgressFn& report);

// Syncs the finished part file, runs check, then renames it over target: a target is never half written. A
// copy whose pages are not all sound (result.damaged()) is renamed to damagedCopyName(target) instead. Sets
// result.path and result.bytes. A stop during the check is Stopped("The backup to TARGET was stopped").
void keepCheckedCopy(PartFile& part, const QString& target, const std::function<void()>& check, BackupResult& result);

// keepCheckedCopy with the full check (PRAGMA integrity_check).
void keepCheckedCopy(PartFile& part, const QString& target, const QString& password, const ProgressFn& report,
                     BackupResult& result);

}  // namespace kv
