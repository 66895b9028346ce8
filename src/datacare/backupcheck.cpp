/*
 * Checks a backup copy before it is kept, and gives failures messages that name the file.
 * fullCheck and checkBackupFile go through checkCopy, which opens the copy with the password,
 * checks its tables, runs a given inspection and rewrites any error so it names the copy. readBack
 * compares the bytes on the disk with the snapshot's per-chunk digests, and pageCheck runs the
 * page check and can time it. keepCheckedCopy flushes the part file and runs a check; only after
 * that does it rename the file into place. A stop asked for through the progress callback is
 * thrown as Stopped, kept apart from StoreError.
 */
#include "datacare/backupcheck.h"

#include "datacare/stop.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace kv {

namespace {

// The first few of a check's findings, on one line.
QString findingsText(const QStringList& problems)
{
    // Five findings a to e give "a; b; c; ..."; two give "a; b" with no ellipsis.
    return problems.mid(0, 3).join(QStringLiteral("; ")) + QLatin1String(problems.size() > 3 ? "; ..." : "");
}

// The full check: PRAGMA integrity_check reads every page and every row.
void fullCheck(const QString& path, const QString& name, const QString& password, const ProgressFn& progress)
{
    // The name is passed apart from the path so that messages can say "the new copy" instead of a
    // part file's path.
    checkCopy(path, name, password, [&](sql::Connection& db) {
        StopTracker stop(progress);
        QStringList problems;
        try {
            problems = sql::integrityProblems(db, stop.callback());
        } catch (const StoreError&) {
            stop.throwIfStopped(QStringLiteral("Stopped"));
            throw;
        }
        if (!problems.isEmpty())
            throw StoreError(StoreError::Damaged,
                             QStringLiteral("%1 is damaged: %2").arg(name, findingsText(problems)));
    });
}

// Reads size bytes at offset; false when the file ends before or cannot be read.
bool readAt(int fd, char* data, qint64 size, qint64 offset)
{
    // Loops because pread may return fewer bytes than asked. EINTR is retried. A zero return means
    // the file ended early and gives false with errno untouched.
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

}  // namespace

void checkBackupFile(const QString& path, const QString& password, const ProgressFn& progress)
{
    fullCheck(path, path, password, progress);
}

QString damagedCopyName(const QString& path)
{
    const QFileInfo info(path);
    // "/b/data.db" becomes "/b/data.damaged.db", and "/b/data" becomes "/b/data.damaged".
    // "a.tar.gz" keeps only its last suffix at the end, giving "a.tar.damaged.gz".
    const QString name = info.suffix().isEmpty()
                             ? info.fileName() + QStringLiteral(".damaged")
                             : QStringLiteral("%1.damaged.%2").arg(info.completeBaseName(), info.suffix());
    return info.dir().filePath(name);
}

quint64 digestOf(const char* data, qint64 size) { return XXH3_64bits(data, size_t(size)); }

// Gives one line per row, with columns joined by '|' and NULL written out. It covers the schema,
// every row of qq, and the first and last rowid of each schema table. An empty table adds no line,
// so two copies summarise alike only when all of these agree.
QStringList contentsSummary(sql::Connection& db)
{
    QStringList summary;
    const auto addRows = [&](const QByteArray& query, int columns) {
        sql::Statement st(db, query);
        while (st.step()) {
            QStringList values;
            for (int c = 0; c < columns; ++c)
                values.append(st.isNull(c) ? QStringLiteral("NULL") : st.value(c).toString());
            summary.append(values.join(u'|'));
        }
    };
    addRows("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY rowid", 5);
    addRows("SELECT rowid, A, B FROM qq ORDER BY rowid", 3);
    for (const schema::Table& table : schema::tables()) {
        addRows("SELECT rowid FROM " + schema::quoted(table.name) + " ORDER BY rowid LIMIT 1", 1);
        addRows("SELECT rowid FROM " + schema::quoted(table.name) + " ORDER BY rowid DESC LIMIT 1", 1);
    }
    return summary;
}

void checkCopy(const QString& path, const QString& name, const QString& password,
               const std::function<void(sql::Connection&)>& inspect)
{
    // A missing file is reported as FileMissing before any open is tried.
    if (!QFileInfo(path).isFile())
        throw StoreError(StoreError::FileMissing, QStringLiteral("%1 is not there").arg(name));
    try {
        // Keyed with the passphrase, as the program will open it: this proves the password opens it.
        sql::Connection db(path, password.toUtf8(), sql::Connection::KeyKind::Passphrase);
        DataFileStore::checkTables(db);
        inspect(db);
    } catch (const Stopped&) {
        throw Stopped(QStringLiteral("The check of %1 was stopped").arg(name));
    } catch (const StoreError& e) {
        // A wrong key and a file that is not SQLite both end in NotADatabase, so the message names
        // both causes.
        if (e.code() == StoreError::NotADatabase)
            throw StoreError(
                e.code(),
                QStringLiteral("%1 is not a data file, or the password in the settings does not open it").arg(name));
        // A message that already starts with the name is rethrown as it is, so the name is not
        // doubled.
        if (e.message().startsWith(name))
            throw;
        const char* pattern = e.code() == StoreError::Damaged ? "%1 is damaged: %2" : "%1 cannot be checked: %2";
        throw StoreError(e.code(), QString::fromLatin1(pattern).arg(name, e.message()));
    }
}

QString pageCheck(sql::Connection& copy, const BackupOptions& options, const ProgressFn& report)
{
    QElapsedTimer timer;
    timer.start();
    StopTracker stop(report);
    QStringList problems;
    try {
        problems = sql::pageProblems(copy, stop.callback());
    } catch (const StoreError&) {
        stop.throwIfStopped(QStringLiteral("Stopped"));
        throw;
    }
    if (options.pageCheckMs)
        *options.pageCheckMs = double(timer.nsecsElapsed()) / 1e6;
    return problems.isEmpty() ? QString() : findingsText(problems);
}

void readBack(int fd, const Snapshot& snap, const ProgressFn& report)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    struct stat info {};
    // A size that differs from the snapshot fails at once, before any digest is compared.
    if (::fstat(fd, &info) != 0 || info.st_size != snap.size)
        throw StoreError(StoreError::Failure, QStringLiteral("the new copy holds %1 bytes, not the %2 it was given")
                                                  .arg(qint64(info.st_size))
                                                  .arg(snap.size));
    // Read in large blocks (a disk reads small ones far slower), compared a step's worth at a time.
    const qint64 block = snap.chunk * std::max<qint64>(1, (1 << 20) / snap.chunk);
    QByteArray buffer(block, Qt::Uninitialized);
    for (qint64 start = 0; start < snap.size; start += block) {
        const qint64 length = std::min(block, snap.size - start);
        if (!readAt(fd, buffer.data(), length, start))
            throw StoreError(StoreError::Failure, QStringLiteral("the new copy cannot be read back from the disk "
                                                                 "(%1)")
                                                      .arg(QString::fromLocal8Bit(strerror(errno))));
        for (qint64 at = start; at < start + length; at += snap.chunk) {
            // The last chunk may be short: a size of 10000 with a chunk of 4096 gives chunks of
            // 4096, 4096 and 1808.
            const qint64 n = std::min(snap.chunk, snap.size - at);
            if (digestOf(buffer.constData() + (at - start), n) != snap.digests[size_t(at / snap.chunk)])
                throw StoreError(StoreError::Failure,
                                 QStringLiteral("the new copy does not read back from the disk as it was written "
                                                "(bytes %1 to %2 differ; is the disk failing?)")
                                     .arg(at)
                                     .arg(at + n));
        }
        // The callback is asked once per block; a false return stops the read-back.
        if (!report(0, 0))
            throw Stopped(QStringLiteral("The check of the new copy was stopped"));
    }
    // Kept in memory for the page check, which reads every page again in the order of the tables.
}

void keepCheckedCopy(PartFile& part, const QString& target, const std::function<void()>& check, BackupResult& result)
{
    // Flushed before the check and the rename, so the name is never given to bytes that are not on
    // the disk.
    if (!syncFile(part.path()))
        backupFailed(target, QStringLiteral("the copy could not be flushed to the disk (was it removed?)"));
    try {
        check();
    } catch (const Stopped&) {
        throw Stopped(QStringLiteral("The backup to %1 was stopped").arg(target));
    } catch (const StoreError& e) {
        // Only a Damaged error gets the hint to check the data file, since the copy's damage may
        // have come from there.
        backupFailed(target,
                     e.code() == StoreError::Damaged
                         ? e.message() + QStringLiteral(" (the data file itself may be damaged: kavolar-admin check)")
                         : e.message(),
                     e.code());
    }
    // Owner-only permissions are set while the file still has its part name. The call's result is
    // not checked.
    QFile::setPermissions(part.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    result.bytes = QFileInfo(part.path()).size();
    // A copy whose pages are not all sound never takes a backup's name.
    result.path = result.damaged() ? damagedCopyName(target) : target;
    if (!renameOver(part.path(), result.path))
        backupFailed(target, QStringLiteral("the checked copy could not be renamed into place (%1)")
                                 .arg(QString::fromLocal8Bit(strerror(errno))));
    // After the rename the part name no longer exists, so the part file is released.
    part.release();
    // Syncing the folder makes the rename itself last through a crash.
    syncFolderOf(target);
}

void keepCheckedCopy(PartFile& part, const QString& target, const QString& password, const ProgressFn& report,
                     BackupResult& result)
{
    // Uses the full integrity check, with "the new copy" as the name in its messages.
    keepCheckedCopy(
        part, target, [&] { fullCheck(part.path(), QStringLiteral("the new copy"), password, report); }, result);
}

}  // namespace kv
