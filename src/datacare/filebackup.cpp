#include "datacare/filebackup.h"

#include "datacare/backupcheck.h"
#include "datacare/stop.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace kv {

namespace {

[[noreturn]] void backupStopped(const QString& target)
{
    throw Stopped(QStringLiteral("The backup to %1 was stopped").arg(target));
}

std::unique_ptr<sql::Connection> openSource(const StoreSettings& settings, const QString& target)
{
    try {
        return DataFile(settings).open();
    } catch (const StoreError& e) {
        throw StoreError(e.code(), QStringLiteral("The backup to %1 was not made: %2").arg(target, e.message()));
    }
}

// The copy gets a salt of its own and the key the password derives from it; keyed with the data file's raw
// key it would open with that key only, never with the password.
std::unique_ptr<sql::Connection> openCopy(sql::Connection& from, const QString& path, const QString& password,
                                          const QString& target)
{
    try {
        auto to =
            std::make_unique<sql::Connection>(path, password.toUtf8(), sql::Connection::KeyKind::Passphrase, true);
        sql::Statement pageSize(from, "PRAGMA cipher_page_size");
        if (pageSize.step() && pageSize.int64(0) != 1024)
            to->exec(QByteArray("PRAGMA cipher_page_size = " + QByteArray::number(pageSize.int64(0))).constData());
        // A half-written copy is thrown away, never rolled back; the finished one is synced afterwards.
        to->exec("PRAGMA journal_mode = OFF");
        to->exec("PRAGMA synchronous = OFF");
        return to;
    } catch (const StoreError& e) {
        backupFailed(target, e.message(), e.code());
    }
}

// How the page copy ended: its last step, and why it did not finish when it did not.
struct CopyEnd {
    sql::Backup::Step step = sql::Backup::Step::More;
    QString reason;
    StoreError::Code code = StoreError::Failure;
};

// Copies the pages a few at a time, the data file held only during a step. Gives up after six rounds of
// waiting for the lock, after too many restarts, or when report says stop; flushes the part file now
// and then so that the final sync is short.
CopyEnd copyPages(sql::Connection& from, sql::Connection& to, const QString& partPath, const QString& target,
                  const BackupOptions& options, const ProgressFn& report, BackupResult& result)
{
    std::optional<sql::Backup> backup;
    try {
        backup.emplace(to, from);
    } catch (const StoreError& e) {
        backupFailed(target, e.message());
    }
    const int partFd = ::open(QFile::encodeName(partPath).constData(), O_RDONLY);
    CopyEnd end;
    int busyRounds = 0;
    int lastDone = 0;
    int lastFlushed = 0;
    while (end.step == sql::Backup::Step::More || end.step == sql::Backup::Step::Busy) {
        QElapsedTimer held;
        held.start();
        end.step = backup->step(options.pagesPerStep);
        if (options.stepTimes)
            options.stepTimes->push_back(held.nsecsElapsed() / 1e6);
        ++result.steps;
        if (end.step == sql::Backup::Step::Done) {
            const int total = backup->pageCount();
            report(total, total);
            break;
        }
        if (end.step == sql::Backup::Step::Busy) {
            // The connection has already waited its busy timeout (10 s) for the lock.
            if (++busyRounds >= 6)
                break;
            continue;
        }
        busyRounds = 0;
        if (end.step != sql::Backup::Step::More)
            break;
        const int total = backup->pageCount();
        const int done = total - backup->remaining();
        if (done <= lastDone && ++result.restarts > options.maxRestarts)
            break;
        lastDone = done;
        if (done < lastFlushed)
            lastFlushed = 0;  // started over
        if (partFd >= 0 && done - lastFlushed >= options.flushEveryPages) {
            ::fdatasync(partFd);
            lastFlushed = done;
        }
        if (!report(done, total))
            break;
    }
    if (partFd >= 0)
        ::close(partFd);
    backup->finish();
    end.reason = backup->failureReason();
    end.code = backup->failureCode();
    return end;
}

void requireFinishedCopy(const CopyEnd& end, const QString& target, const StopTracker& stop, const BackupResult& result,
                         const BackupOptions& options)
{
    if (stop.stopped())
        backupStopped(target);
    if (result.restarts > options.maxRestarts)
        backupFailed(target,
                     QStringLiteral("the data file kept changing (%1 saves during the copy); try again when the "
                                    "shop is quieter")
                         .arg(result.restarts),
                     StoreError::Locked);
    if (end.step != sql::Backup::Step::Done)
        backupFailed(target, end.reason, end.code);
}

// ---- the byte copy ----

// Writes all of data at offset; 0, or the errno of the failure.
int writeAt(int fd, const char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

[[noreturn]] void writeFailed(const QString& target, int error)
{
    backupFailed(target, error == ENOSPC ? QStringLiteral("the disk is full")
                                         : QStringLiteral("the copy could not be written (%1; is the disk full, or "
                                                          "was it removed?)")
                                               .arg(QString::fromLocal8Bit(strerror(error))));
}

constexpr qint64 kMaxStepBytes = 16 << 20;

qint64 fileSizeOf(sql::Connection& from, const QString& target)
{
    try {
        return from.fileSize();
    } catch (const StoreError& e) {
        backupFailed(target, e.message(), e.code());
    }
}

// False when the data file ends before (the rest of data is then zeros).
bool readSource(sql::Connection& from, char* data, qint64 size, qint64 offset, const QString& target)
{
    try {
        return from.readFileBytes(data, int(size), offset);
    } catch (const StoreError& e) {
        backupFailed(target, e.message(), e.code());
    }
}

// Copies the data file's bytes a step at a time while saves go on (nothing is held). A save meanwhile
// rewrites the first page (its change counter): that is how the changes are counted. False when report
// said stop.
bool copyWhileSaving(sql::Connection& from, int fd, qint64 pageSize, const QString& target,
                     const BackupOptions& options, const ProgressFn& report, Snapshot& snap, BackupResult& result)
{
    const qint64 size = fileSizeOf(from, target);
    QByteArray buffer(snap.chunk, Qt::Uninitialized);
    QByteArray firstPage(pageSize, '\0'), nowFirst(pageSize, '\0');
    readSource(from, firstPage.data(), pageSize, 0, target);
    const qint64 flushBytes = qint64(options.flushEveryPages) * pageSize;
    qint64 flushed = 0, sentBefore = 0;
    for (qint64 at = 0; at < size; at += snap.chunk) {
        const qint64 n = std::min(snap.chunk, size - at);
        // A file cut shorter meanwhile reads as zeros here; the held reading copies it again.
        readSource(from, buffer.data(), n, at, target);
        snap.digests.push_back(digestOf(buffer.constData(), n));
        if (const int error = writeAt(fd, buffer.constData(), n, at))
            writeFailed(target, error);
        ++result.steps;
        readSource(from, nowFirst.data(), pageSize, 0, target);
        if (nowFirst != firstPage) {
            ++result.restarts;
            std::swap(firstPage, nowFirst);
        }
        if (at + n - flushed >= flushBytes) {
            // Written back steadily: this part is sent to the disk, the one before it is waited for (by then
            // mostly written) and dropped from memory, out of the way of the program's own files.
            ::sync_file_range(fd, flushed, at + n - flushed, SYNC_FILE_RANGE_WRITE);
            if (flushed > 0) {
                ::sync_file_range(fd, sentBefore, flushed - sentBefore,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                ::posix_fadvise(fd, sentBefore, flushed - sentBefore, POSIX_FADV_DONTNEED);
            }
            sentBefore = flushed;
            flushed = at + n;
        }
        if (!report((at + n) / pageSize, size / pageSize))
            return false;
    }
    snap.size = size;
    return true;
}

// Holds a data file whose contents cannot all be read (damaged): the lock is taken by reading its schema
// only, so that the copy is still a snapshot, kept as damaged after its page check.
std::unique_ptr<sql::Transaction> holdDamaged(sql::Connection& from, const QString& target, Snapshot& snap,
                                              const QString& found)
{
    try {
        auto hold = std::make_unique<sql::Transaction>(from, "BEGIN");
        sql::Statement(from, "SELECT count(*) FROM sqlite_master").step();
        snap.damage = found;
        snap.contents.clear();
        return hold;
    } catch (const StoreError&) {
        backupFailed(target, QStringLiteral("the data file is damaged: %1 (kavolar-admin check)").arg(found),
                     StoreError::Damaged);
    }
}

// Holds the data file for reading: a save waits until the transaction returned ends, and none is
// half-written meanwhile. Notes what the copy must show when opened.
std::unique_ptr<sql::Transaction> holdForReading(sql::Connection& from, const QString& target, Snapshot& snap)
{
    for (int attempt = 1;; ++attempt) {
        try {
            auto hold = std::make_unique<sql::Transaction>(from, "BEGIN");
            // The first read takes the lock (and plays back a journal that a crashed save left).
            snap.contents = contentsSummary(from);
            return hold;
        } catch (const StoreError& e) {
            // The connection has already waited its busy timeout (10 s) for the lock.
            if (e.code() == StoreError::Locked && attempt < 6)
                continue;
            if (e.code() == StoreError::Locked)
                backupFailed(target, QStringLiteral("another program kept the data file locked"), e.code());
            if (e.code() == StoreError::Damaged)
                return holdDamaged(from, target, snap, e.message());
            backupFailed(target, e.message(), e.code());
        }
    }
}

// Reads the data file again while it is held and copies again every part that differs from what was
// copied, then lets it go.
void matchWhileHeld(sql::Connection& from, int fd, const QString& target, const BackupOptions& options, Snapshot& snap,
                    BackupResult& result)
{
    QElapsedTimer held;
    held.start();
    {
        const std::unique_ptr<sql::Transaction> hold = holdForReading(from, target, snap);
        const qint64 size = fileSizeOf(from, target);
        const size_t copied = snap.digests.size();
        QByteArray buffer(snap.chunk, Qt::Uninitialized);
        for (qint64 at = 0, i = 0; at < size; at += snap.chunk, ++i) {
            const qint64 n = std::min(snap.chunk, size - at);
            if (!readSource(from, buffer.data(), n, at, target))
                backupFailed(target, QStringLiteral("the data file ended while it was held"));
            const quint64 digest = digestOf(buffer.constData(), n);
            if (size_t(i) < copied && snap.digests[size_t(i)] == digest)
                continue;
            if (const int error = writeAt(fd, buffer.constData(), n, at))
                writeFailed(target, error);
            if (size_t(i) < copied)
                snap.digests[size_t(i)] = digest;
            else
                snap.digests.push_back(digest);
            result.recopied += n;
        }
        snap.digests.resize(size_t((size + snap.chunk - 1) / snap.chunk));
        if (::ftruncate(fd, size) != 0)
            writeFailed(target, errno);
        snap.size = size;
        if (options.whileHeld)
            options.whileHeld();
    }  // a read transaction's rollback only lets the lock go
    ++result.steps;
    if (options.stepTimes)
        options.stepTimes->push_back(held.nsecsElapsed() / 1e6);
}

// The data file's page size and whether it keeps its changes in a WAL file (then its bytes alone are no
// snapshot).
struct SourceLayout {
    qint64 pageSize = 1024;
    bool wal = false;
};

SourceLayout layoutOf(sql::Connection& from, const QString& target)
{
    SourceLayout layout;
    try {
        sql::Statement pageSize(from, "PRAGMA cipher_page_size");
        if (pageSize.step() && pageSize.int64(0) > 0)
            layout.pageSize = pageSize.int64(0);
        sql::Statement mode(from, "PRAGMA journal_mode");
        layout.wal = mode.step() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    } catch (const StoreError& e) {
        backupFailed(target, e.message(), e.code());
    }
    return layout;
}

BackupResult writeOnlineBackup(std::unique_ptr<sql::Connection> from, PartFile& part, const StoreSettings& settings,
                               const QString& target, const BackupOptions& options, StopTracker& stop,
                               BackupResult& result)
{
    const ProgressFn report = stop.callback();
    {
        std::unique_ptr<sql::Connection> to = openCopy(*from, part.path(), settings.password, target);
        const CopyEnd end = copyPages(*from, *to, part.path(), target, options, report, result);
        to.reset();
        from.reset();
        requireFinishedCopy(end, target, stop, result, options);
    }
    if (options.beforeCheck)
        options.beforeCheck(part.path());
    keepCheckedCopy(part, target, settings.password, report, result);
    return result;
}

BackupResult writeByteCopy(std::unique_ptr<sql::Connection> from, PartFile& part, qint64 pageSize,
                           const StoreSettings& settings, const QString& target, const BackupOptions& options,
                           StopTracker& stop, BackupResult& result)
{
    const ProgressFn report = stop.callback();
    Snapshot snap;
    // A step's buffer is never larger than the file, nor than 16 MB.
    const qint64 wholeFile = (fileSizeOf(*from, target) + pageSize - 1) / pageSize * pageSize;
    snap.chunk =
        std::clamp(pageSize * options.pagesPerStep, pageSize, std::max(pageSize, std::min(wholeFile, kMaxStepBytes)));
    if (!copyWhileSaving(*from, part.fd(), pageSize, target, options, report, snap, result))
        backupStopped(target);
    matchWhileHeld(*from, part.fd(), target, options, snap, result);
    from.reset();
    keepCheckedCopy(
        part, target,
        [&] {
            if (options.beforeCheck)
                options.beforeCheck(part.path());
            readBack(part.fd(), snap, report);
            checkCopy(part.path(), QStringLiteral("the new copy"), settings.password, [&](sql::Connection& copy) {
                if (snap.damage.isEmpty() && contentsSummary(copy) != snap.contents)
                    throw StoreError(StoreError::Failure,
                                     QStringLiteral("the new copy does not show what the data file held"));
                // The copy is the data file's bytes: a page that does not read sound is the data file's damage.
                result.damage = pageCheck(copy, options, report);
                if (result.damage.isEmpty())
                    result.damage = snap.damage;
                // The copy is not read again: its memory goes back to the program.
                ::posix_fadvise(part.fd(), 0, 0, POSIX_FADV_DONTNEED);
            });
        },
        result);
    return result;
}

}  // namespace

BackupResult writeFileBackup(const StoreSettings& settings, const QString& target, const BackupOptions& options,
                             const ProgressFn& progress)
{
    std::unique_ptr<sql::Connection> from = openSource(settings, target);
    const SourceLayout layout = layoutOf(*from, target);
    StopTracker stop(progress);
    BackupResult result;
    PartFile part = backupPartFile(target, result);
    result.path = target;
    if (layout.wal || options.method == BackupOptions::Method::OnlineBackup)
        return writeOnlineBackup(std::move(from), part, settings, target, options, stop, result);
    return writeByteCopy(std::move(from), part, layout.pageSize, settings, target, options, stop, result);
}

}  // namespace kv
