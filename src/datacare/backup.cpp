#include "datacare/backup.h"

#include "common/dates.h"
#include "datacare/copy.h"
#include "datacare/newfile.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"
#include "store/server/pq.h"
#include "store/server/rights.h"
#include "store/server/serverstore.h"
#include "store/server/tilllock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kv {

namespace {

QString dataBaseName() { return QFileInfo(QLatin1String(StoreSettings::kDataFileName)).completeBaseName(); }
QString dataSuffix() { return QFileInfo(QLatin1String(StoreSettings::kDataFileName)).suffix(); }

// "dataq-2026-12-13.kv7" and nothing else: the pruning must never take a file it did not make.
const QRegularExpression& datedBackupName()
{
    static const QRegularExpression re(
        QStringLiteral("^%1-\\d{4}-\\d{2}-\\d{2}\\.%2$")
            .arg(QRegularExpression::escape(dataBaseName()), QRegularExpression::escape(dataSuffix())));
    return re;
}

[[noreturn]] void backupFailed(const QString& target, const QString& why, StoreError::Code code = StoreError::Failure)
{
    throw StoreError(code, QStringLiteral("The backup could not be written to %1: %2").arg(target, why));
}

// Flushes a file (or a folder, for a rename in it) to the disk. False when the disk refused.
bool syncPath(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDWR);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok || folder;  // some file systems cannot sync a folder; the rename itself has been done
}

// Replaces to by from in one step: a reader sees the old file or the new one, never neither.
bool renameOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A file being written holds a lock on its first byte (SQLite locks other bytes of a file), so that a
// later run tells what a killed run left (no lock) from a file another run is writing now.
bool lockFirstByte(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A file that is removed unless released; locked while the object lives.
class PartFile {
public:
    explicit PartFile(std::pair<QString, int> made) : m_path(std::move(made.first)), m_fd(made.second) {}
    ~PartFile()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    const QString& path() const { return m_path; }
    // Open for reading and writing (-1 when it could not be locked).
    int fd() const { return m_fd; }
    void release() { m_path.clear(); }

private:
    QString m_path;
    int m_fd;
};

// Creates an empty file readable by its owner only beside target, named after it ("TARGET.XXXXXX.part"),
// and locks it. Returns its name and the descriptor holding the lock.
std::pair<QString, int> createPartFile(const QString& target, const QString& extension)
{
    QTemporaryFile part(target + QStringLiteral(".XXXXXX.") + extension);
    part.setAutoRemove(false);
    if (!part.open())
        backupFailed(target, QStringLiteral("the folder cannot be written (%1)").arg(part.errorString()),
                     StoreError::CannotOpen);
    const int fd = ::fcntl(part.handle(), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0)
        lockFirstByte(fd);
    part.close();
    return {part.fileName(), fd};
}

// Removes from folder what killed runs left: the files whose names match that no run is writing now.
QStringList removeLeftovers(const QString& folder, const QRegularExpression& name)
{
    QStringList removed;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!name.match(entry).hasMatch())
            continue;
        const QString path = dir.absoluteFilePath(entry);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (lockFirstByte(fd) && ::unlink(QFile::encodeName(path).constData()) == 0)
            removed.append(path);
        ::close(fd);
    }
    return removed;
}

// The part files of copies to target: "TARGET.XXXXXX.part"; for a dated backup, those of any date (a copy
// of another day into the same folder).
QRegularExpression partFilesOf(const QString& target)
{
    const QString name = QFileInfo(target).fileName();
    const QString dated =
        QStringLiteral("%1-\\d{4}-\\d{2}-\\d{2}\\.%2")
            .arg(QRegularExpression::escape(dataBaseName()), QRegularExpression::escape(dataSuffix()));
    const QString base = datedBackupName().match(name).hasMatch() ? dated : QRegularExpression::escape(name);
    return QRegularExpression(QStringLiteral("^%1\\.[A-Za-z0-9]{6}\\.part$").arg(base));
}

}  // namespace

QString backupFileName(const QDate& date)
{
    return QStringLiteral("%1-%2.%3").arg(dataBaseName(), date.toString(QStringLiteral("yyyy-MM-dd")), dataSuffix());
}

QString dailyBackupPath(const StoreSettings& settings, const QDate& date)
{
    return QDir(settings.backupFolderPath()).filePath(backupFileName(date));
}

bool todaysBackupExists(const StoreSettings& settings)
{
    const QString today = dailyBackupPath(settings, Clock::current().now().date());
    return QFileInfo(today).isFile() || QFileInfo(damagedCopyName(today)).isFile();
}

QString damagedCopyName(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.suffix().isEmpty()
                             ? info.fileName() + QStringLiteral(".damaged")
                             : QStringLiteral("%1.damaged.%2").arg(info.completeBaseName(), info.suffix());
    return info.dir().filePath(name);
}

namespace {

// The check of a copy; the messages call the file `name`. inspect looks into the opened copy further.
void checkCopy(const QString& path, const QString& name, const QString& password,
               const std::function<void(sql::Connection&)>& inspect)
{
    if (!QFileInfo(path).isFile())
        throw StoreError(StoreError::FileMissing, QStringLiteral("%1 is not there").arg(name));
    try {
        // Keyed with the passphrase, as the program will open it: this proves the password opens it.
        sql::Connection db(path, password.toUtf8(), sql::Connection::KeyKind::Passphrase);
        DataFileStore::checkTables(db);
        inspect(db);
    } catch (const StoreError& e) {
        if (e.message().contains(QLatin1String("interrupted")))
            throw StoreError(StoreError::Failure, QStringLiteral("The check of %1 was stopped").arg(name));
        if (e.code() == StoreError::NotADatabase)
            throw StoreError(
                e.code(),
                QStringLiteral("%1 is not a data file, or the password in the settings does not open it").arg(name));
        if (e.message().startsWith(name))
            throw;
        const char* pattern = e.code() == StoreError::Damaged ? "%1 is damaged: %2" : "%1 cannot be checked: %2";
        throw StoreError(e.code(), QString::fromLatin1(pattern).arg(name, e.message()));
    }
}

// The full check: PRAGMA integrity_check reads every page and every row.
void checkCopy(const QString& path, const QString& name, const QString& password, const ProgressFn& progress)
{
    checkCopy(path, name, password, [&](sql::Connection& db) {
        const QStringList problems = sql::integrityProblems(db, progress);
        if (!problems.isEmpty())
            throw StoreError(StoreError::Damaged, QStringLiteral("%1 is damaged: %2%3")
                                                      .arg(name, problems.mid(0, 3).join(QStringLiteral("; ")),
                                                           QLatin1String(problems.size() > 3 ? "; ..." : "")));
    });
}

}  // namespace

void checkBackupFile(const QString& path, const QString& password, const ProgressFn& progress)
{
    checkCopy(path, path, password, progress);
}

namespace {

// Makes folder and the folders above it that are missing, each readable by its owner only (as the program's
// other folders), whatever the umask. False when one cannot be made.
bool makePrivateFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !makePrivateFolder(parent))
        return false;
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(path).isDir();  // made by another program just now
    ::chmod(name.constData(), 0700);                        // a umask may have taken the owner's own rights
    return true;
}

void requireUsableTarget(const StoreSettings& settings, const QString& target)
{
    const QFileInfo targetInfo(target);
    const QFileInfo dataInfo(settings.dataFilePath());
    if (targetInfo.exists() && targetInfo.canonicalFilePath() == dataInfo.canonicalFilePath())
        backupFailed(target, QStringLiteral("that is the data file itself"), StoreError::CannotOpen);
    if (targetInfo.isDir())
        backupFailed(target, QStringLiteral("a folder of that name is in the way"), StoreError::CannotOpen);
    if (!makePrivateFolder(targetInfo.absolutePath()))
        backupFailed(target, QStringLiteral("the folder %1 cannot be made").arg(targetInfo.absolutePath()),
                     StoreError::CannotOpen);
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

void requireFinishedCopy(const CopyEnd& end, const QString& target, bool stopped, const BackupResult& result,
                         const BackupOptions& options)
{
    if (stopped)
        throw StoreError(StoreError::Failure, QStringLiteral("The backup to %1 was stopped").arg(target));
    if (result.restarts > options.maxRestarts)
        backupFailed(target,
                     QStringLiteral("the data file kept changing (%1 saves during the copy); try again when the "
                                    "shop is quieter")
                         .arg(result.restarts),
                     StoreError::Locked);
    if (end.step != sql::Backup::Step::Done)
        backupFailed(target, end.reason, end.code);
}

// Syncs and checks the finished copy, then renames it over the target: a target is never half written.
void checkAndRename(PartFile& part, const QString& target, const std::function<void()>& check, const bool& stopped,
                    BackupResult& result)
{
    if (!syncPath(part.path(), false))
        backupFailed(target, QStringLiteral("the copy could not be flushed to the disk (was it removed?)"));
    try {
        check();
    } catch (const StoreError& e) {
        if (stopped)
            throw StoreError(StoreError::Failure, QStringLiteral("The backup to %1 was stopped").arg(target));
        backupFailed(target,
                     e.code() == StoreError::Damaged
                         ? e.message() + QStringLiteral(" (the data file itself may be damaged: kavolar-admin check)")
                         : e.message(),
                     e.code());
    }
    QFile::setPermissions(part.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    result.bytes = QFileInfo(part.path()).size();
    // A copy whose pages are not all sound never takes a backup's name.
    result.path = result.damaged() ? damagedCopyName(target) : target;
    if (!renameOver(part.path(), result.path))
        backupFailed(target, QStringLiteral("the checked copy could not be renamed into place (%1)")
                                 .arg(QString::fromLocal8Bit(strerror(errno))));
    part.release();
    syncPath(QFileInfo(target).absolutePath(), true);
}

void checkAndRename(PartFile& part, const QString& target, const QString& password, const ProgressFn& report,
                    const bool& stopped, BackupResult& result)
{
    checkAndRename(
        part, target, [&] { checkCopy(part.path(), QStringLiteral("the new copy"), password, report); }, stopped,
        result);
}

// ---- the byte copy ----

// A 64-bit digest of a run of bytes, to tell whether a part of the copy still matches the data file: four
// lanes of multiply-rotate rounds, about as fast as the bytes can be read.
quint64 digestOf(const char* data, qint64 size)
{
    constexpr quint64 k1 = 0x9E3779B185EBCA87ULL, k2 = 0xC2B2AE3D27D4EB4FULL, k3 = 0x165667B19E3779F9ULL;
    const auto round = [](quint64 lane, quint64 word) {
        lane += word * k2;
        return ((lane << 31) | (lane >> 33)) * k1;
    };
    quint64 lanes[4] = {k1 + k2, k2, 0, quint64(0) - k1};
    qint64 at = 0;
    for (; at + 32 <= size; at += 32) {
        quint64 words[4];
        std::memcpy(words, data + at, sizeof words);
        for (int i = 0; i < 4; ++i)
            lanes[i] = round(lanes[i], words[i]);
    }
    quint64 h = quint64(size) * k3;
    for (const quint64 lane : lanes)
        h = (h ^ round(0, lane)) * k1 + k3;
    for (; at + 8 <= size; at += 8) {
        quint64 word;
        std::memcpy(&word, data + at, sizeof word);
        h = (h ^ round(0, word)) * k1 + k3;
    }
    for (; at < size; ++at)
        h = (h ^ (quint64(uchar(data[at])) * k3)) * k1;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k3;
    return h ^ (h >> 32);
}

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

// Reads size bytes at offset; false when the file ends before or cannot be read.
bool readAt(int fd, char* data, qint64 size, qint64 offset)
{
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

[[noreturn]] void writeFailed(const QString& target, int error)
{
    backupFailed(target, error == ENOSPC ? QStringLiteral("the disk is full")
                                         : QStringLiteral("the copy could not be written (%1; is the disk full, or "
                                                          "was it removed?)")
                                               .arg(QString::fromLocal8Bit(strerror(error))));
}

// What a data file shows of itself when opened: its schema, its counter table, and the first and last row
// of each of the three tables. Cheap: each row is the path from a table's root to one end of it.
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

// Reads every page of the opened copy (PRAGMA quick_check): what it found, empty when every page is sound.
QString pageCheck(sql::Connection& copy, const BackupOptions& options, const ProgressFn& report)
{
    QElapsedTimer timer;
    timer.start();
    const QStringList problems = sql::pageProblems(copy, report);
    if (options.pageCheckMs)
        *options.pageCheckMs = double(timer.nsecsElapsed()) / 1e6;
    if (problems.isEmpty())
        return QString();
    return problems.mid(0, 3).join(QStringLiteral("; ")) + QLatin1String(problems.size() > 3 ? "; ..." : "");
}

constexpr qint64 kMaxStepBytes = 16 << 20;

// The snapshot as the copy must hold it: its size, a digest of each step's worth of bytes, and what it
// shows when opened.
struct Snapshot {
    qint64 chunk = 0;
    qint64 size = 0;
    std::vector<quint64> digests;
    QStringList contents;
    QString damage;  // what reading the data file's contents found damaged (contents is then not known)
};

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

// Reads the flushed copy back from the disk (not from memory) and compares it with the snapshot.
void readBack(int fd, const Snapshot& snap, const ProgressFn& report)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    struct stat info {};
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
            const qint64 n = std::min(snap.chunk, snap.size - at);
            if (digestOf(buffer.constData() + (at - start), n) != snap.digests[size_t(at / snap.chunk)])
                throw StoreError(StoreError::Failure,
                                 QStringLiteral("the new copy does not read back from the disk as it was written "
                                                "(bytes %1 to %2 differ; is the disk failing?)")
                                     .arg(at)
                                     .arg(at + n));
        }
        if (!report(0, 0))
            throw StoreError(StoreError::Failure, QStringLiteral("interrupted"));
    }
    // Kept in memory for the page check, which reads every page again in the order of the tables.
}

// The server's data as one transaction sees it, copied into a new data file beside target.
BackupResult writeServerBackup(const StoreSettings& settings, const QString& target, const ProgressFn& progress)
{
    bool stopped = false;
    const ProgressFn report = [&](qint64 done, qint64 total) {
        stopped = progress && !progress(done, total);
        return !stopped;
    };
    if (settings.password.isEmpty())
        backupFailed(target, QStringLiteral("the settings give no password to encrypt the copy with"),
                     StoreError::RefusedValue);
    BackupResult result;
    result.leftoversRemoved = removeLeftovers(QFileInfo(target).absolutePath(), partFilesOf(target));
    PartFile part(createPartFile(target, QStringLiteral("part")));
    result.path = target;
    try {
        {
            sql::Connection db(part.path(), settings.password.toUtf8(), sql::Connection::KeyKind::Passphrase, true);
            // A half-written copy is thrown away, never rolled back; the finished one is synced afterwards.
            db.exec("PRAGMA journal_mode = OFF");
            createTables(db);
        }
        copyData(DataLocation::of(settings), DataLocation{QString(), part.path(), settings.password},
                 [&](const CopyProgress& p) {
                     if (!report(p.done, p.total))
                         throw StoreError(StoreError::Failure, QStringLiteral("Stopped"));
                 });
    } catch (const StoreError& e) {
        if (stopped)
            throw StoreError(StoreError::Failure, QStringLiteral("The backup to %1 was stopped").arg(target));
        backupFailed(target, e.message(), e.code());
    }
    checkAndRename(part, target, settings.password, report, stopped, result);
    return result;
}

}  // namespace

namespace {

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
                               const QString& target, const BackupOptions& options, const ProgressFn& report,
                               const bool& stopped, BackupResult& result)
{
    {
        std::unique_ptr<sql::Connection> to = openCopy(*from, part.path(), settings.password, target);
        const CopyEnd end = copyPages(*from, *to, part.path(), target, options, report, result);
        to.reset();
        from.reset();
        requireFinishedCopy(end, target, stopped, result, options);
    }
    if (options.beforeCheck)
        options.beforeCheck(part.path());
    checkAndRename(part, target, settings.password, report, stopped, result);
    return result;
}

BackupResult writeByteCopy(std::unique_ptr<sql::Connection> from, PartFile& part, qint64 pageSize,
                           const StoreSettings& settings, const QString& target, const BackupOptions& options,
                           const ProgressFn& report, const bool& stopped, BackupResult& result)
{
    if (part.fd() < 0)
        backupFailed(target, QStringLiteral("the copy %1 cannot be written").arg(part.path()), StoreError::CannotOpen);
    Snapshot snap;
    // A step's buffer is never larger than the file, nor than 16 MB.
    const qint64 wholeFile = (fileSizeOf(*from, target) + pageSize - 1) / pageSize * pageSize;
    snap.chunk =
        std::clamp(pageSize * options.pagesPerStep, pageSize, std::max(pageSize, std::min(wholeFile, kMaxStepBytes)));
    if (!copyWhileSaving(*from, part.fd(), pageSize, target, options, report, snap, result))
        throw StoreError(StoreError::Failure, QStringLiteral("The backup to %1 was stopped").arg(target));
    matchWhileHeld(*from, part.fd(), target, options, snap, result);
    from.reset();
    checkAndRename(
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
        stopped, result);
    return result;
}

}  // namespace

BackupResult writeBackup(const StoreSettings& settings, const QString& target, const BackupOptions& options,
                         const ProgressFn& progress)
{
    requireUsableTarget(settings, target);
    if (!settings.server.isEmpty())
        return writeServerBackup(settings, target, progress);
    std::unique_ptr<sql::Connection> from = openSource(settings, target);
    const SourceLayout layout = layoutOf(*from, target);

    bool stopped = false;
    const ProgressFn report = [&](qint64 done, qint64 total) {
        stopped = progress && !progress(done, total);
        return !stopped;
    };

    BackupResult result;
    result.leftoversRemoved = removeLeftovers(QFileInfo(target).absolutePath(), partFilesOf(target));
    PartFile part(createPartFile(target, QStringLiteral("part")));
    result.path = target;
    if (layout.wal || options.method == BackupOptions::Method::OnlineBackup)
        return writeOnlineBackup(std::move(from), part, settings, target, options, report, stopped, result);
    return writeByteCopy(std::move(from), part, layout.pageSize, settings, target, options, report, stopped, result);
}

QStringList pruneBackups(const QString& folder, int keep, const QString& kept)
{
    const QDir dir(folder);
    const QString keptName = QFileInfo(kept).absoluteFilePath();
    QStringList dated;
    int room = std::max(keep, 1);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name | QDir::Reversed)) {
        if (!datedBackupName().match(name).hasMatch())
            continue;
        if (dir.absoluteFilePath(name) == keptName)
            --room;
        else
            dated.append(name);
    }
    QStringList removed;
    // Newest first: the date in the name sorts as text.
    for (int i = std::max(room, 0); i < dated.size(); ++i)
        if (QFile::remove(dir.absoluteFilePath(dated[i])))
            removed.append(dir.absoluteFilePath(dated[i]));

    // Copies a stopped or crashed backup left behind; a day old, so none still being written.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& info : dir.entryInfoList({dataBaseName() + QStringLiteral("-*.part")}, QDir::Files))
        if (info.lastModified() < dayAgo)
            QFile::remove(info.absoluteFilePath());
    return removed;
}

namespace {

// On a server, the day's backup is made by one till: the lock says who makes it now, the table which
// days are done (server-init makes it; a server made before it gets it here from a login that may make it).
class ServerBackupTurn {
public:
    explicit ServerBackupTurn(const StoreSettings& settings) : m_db(settings.server)
    {
        m_db.setSessionSetup(ServerStore::sessionSetup());
        m_db.ensureOpen();
    }
    // True when this till makes the day's backup: no other holds the lock, and none made it yet, or this
    // till cannot tell (it may not read or note the days: then unnoted() says so).
    bool take(const QString& day)
    {
        if (m_db.exec("SELECT pg_try_advisory_lock(hashtext(current_schema() || '.kavolar daily backup'))")
                .text(0, 0) != QLatin1String("t"))
            return false;
        const QByteArray table(kBackupDaysTable);
        if (m_db.execOnce("SELECT to_regclass($1) IS NULL", {QString::fromLatin1(table)}).text(0, 0) ==
            QLatin1String("t")) {
            try {
                m_db.exec(ServerStore::backupDaysStatement());
            } catch (const pq::ConnectionLost&) {
                throw;
            } catch (const StoreError&) {
                // Only a login that may make tables makes it.
                m_unnoted = QStringLiteral("The server %1 has no table %2 to note them in, and this till's login "
                                           "may not make it.")
                                .arg(m_db.serverName(), QString::fromLatin1(table));
                return true;
            }
        }
        QList<LackedRight> lacked;
        for (const LackedRight& right : missingTillRights(m_db, true))
            if (right.object == QLatin1String(kBackupDaysTable))
                lacked.append(right);
        if (!lacked.isEmpty()) {
            m_unnoted = missingRightsText(m_db, lacked) + u'.';
            m_unnoted[0] = m_unnoted[0].toUpper();
            return true;
        }
        return m_db.execOnce("SELECT 1 FROM " + table + " WHERE day = $1", {day}).rows() == 0;
    }
    void done(const QString& day)
    {
        if (m_unnoted.isEmpty())
            m_db.execOnce("INSERT INTO " + QByteArray(kBackupDaysTable) + " (day) VALUES ($1)", {day});
    }
    // Why the day cannot be noted on the server; empty when it is.
    QString unnoted() const { return m_unnoted; }

private:
    pq::Connection m_db;  // the lock lasts as long as the connection
    QString m_unnoted;
};

}  // namespace

BackupResult runDailyBackup(const StoreSettings& settings, const BackupOptions& options, const ProgressFn& progress)
{
    const QDate today = Clock::current().now().date();
    const QString target = dailyBackupPath(settings, today);
    std::optional<ServerBackupTurn> turn;
    if (!settings.server.isEmpty()) {
        turn.emplace(settings);
        if (!turn->take(today.toString(Qt::ISODate))) {
            BackupResult elsewhere;
            elsewhere.madeElsewhere = true;
            return elsewhere;
        }
    }
    BackupResult result = writeBackup(settings, target, options, progress);
    if (result.damaged())
        return result;  // the older copies may be all the sound ones left
    result.removed = pruneBackups(settings.backupFolderPath(), settings.backupKeep, target);
    if (turn) {
        turn->done(today.toString(Qt::ISODate));
        if (!turn->unnoted().isEmpty())
            result.unnotedOnServer =
                QStringLiteral("Today's backup is made: %1. But this till cannot note on the server that today's "
                               "backup is done, so every till makes one of its own each day (in its own backup "
                               "folder). That does no harm; to have only the first till of the day make it:\n\n%2\n\n"
                               "(This is said once.)")
                    .arg(QDir::toNativeSeparators(result.path), turn->unnoted());
    }
    return result;
}

namespace {

// A restore's failure after the backup was found sound.
StoreError restoreFailed(const QString& backupPath, const QString& dataPath, const QString& why)
{
    return StoreError(StoreError::Failure,
                      QStringLiteral("%1 could not be put in place of %2: %3").arg(backupPath, dataPath, why));
}

// Copies the backup beside the data file, so that the final step is a rename within one folder.
void copyBeside(const QString& backupPath, const QString& dataPath, const PartFile& part, const ProgressFn& progress)
{
    QFile in(backupPath);
    if (!in.open(QIODevice::ReadOnly))
        throw restoreFailed(backupPath, dataPath, in.errorString());
    QFile out(part.path());
    if (!out.open(QIODevice::WriteOnly))
        throw restoreFailed(backupPath, dataPath, out.errorString());
    const qint64 total = in.size();
    qint64 done = 0;
    QByteArray buffer;
    while (!(buffer = in.read(1 << 20)).isEmpty()) {
        if (out.write(buffer) != buffer.size())
            throw restoreFailed(backupPath, dataPath, out.errorString());
        done += buffer.size();
        if (progress && !progress(done, total))
            throw StoreError(StoreError::Failure, QStringLiteral("The restore of %1 was stopped").arg(backupPath));
    }
    if (in.error() != QFileDevice::NoError)
        throw restoreFailed(backupPath, dataPath, in.errorString());
    if (!out.flush() || ::fsync(out.handle()) != 0 || done != total)
        throw restoreFailed(backupPath, dataPath, QStringLiteral("the copy could not be written completely"));
}

// The name the data being replaced is kept under in the data folder.
QString beforeRestoreName(const StoreSettings& settings)
{
    const QString stamp = Clock::current().now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    return QDir(settings.dataFolder)
        .filePath(QStringLiteral("%1-before-restore-%2.%3").arg(dataBaseName(), stamp, dataSuffix()));
}

// Keeps the current data file under a dated name, without a moment in which there is no data file, and
// moves a journal left by a crash aside with it. Returns the name it is kept under.
QString keepCurrent(const StoreSettings& settings, const QString& backupPath)
{
    const QString dataPath = settings.dataFilePath();
    QString keptAs = beforeRestoreName(settings);
    if (QFileInfo::exists(keptAs))
        throw restoreFailed(backupPath, dataPath, QStringLiteral("%1 is already there").arg(keptAs));
    if (::link(QFile::encodeName(dataPath).constData(), QFile::encodeName(keptAs).constData()) != 0 &&
        !QFile::copy(dataPath, keptAs))
        throw restoreFailed(backupPath, dataPath,
                            QStringLiteral("the current data file could not be kept as %1").arg(keptAs));
    // The journal belongs to the old file: played back onto the restored one it would damage it.
    const QString journal = dataPath + QStringLiteral("-journal");
    if (QFileInfo::exists(journal) && !renameOver(journal, keptAs + QStringLiteral("-journal")))
        throw restoreFailed(backupPath, dataPath,
                            QStringLiteral("its journal %1 could not be moved aside").arg(journal));
    return keptAs;
}

}  // namespace

namespace {

RestoreResult restoreOntoServer(const StoreSettings& settings, const QString& backupPath, const ProgressFn& progress)
{
    checkBackupFile(backupPath, settings.password, progress);
    // Held until the data is replaced: no till works on the server meanwhile, and none starts.
    const SoleServerAccess alone(settings.server);
    RestoreResult result;
    result.keptAs = beforeRestoreName(settings);
    if (QFileInfo::exists(result.keptAs))
        throw StoreError(StoreError::Failure,
                         QStringLiteral("%1 is already there; nothing was changed").arg(result.keptAs));
    writeBackup(settings, result.keptAs, {}, progress);
    try {
        copyData(
            DataLocation{QString(), backupPath, settings.password}, DataLocation::of(settings),
            [&](const CopyProgress& p) {
                if (progress && !progress(p.done, p.total))
                    throw StoreError(StoreError::Failure, QStringLiteral("Stopped"));
            },
            true);
    } catch (const StoreError& e) {
        throw StoreError(e.code(),
                         QStringLiteral("%1 could not be put on the server %2: %3; the server holds what "
                                        "it held (kept also as %4)")
                             .arg(backupPath, DataLocation::of(settings).displayName(), e.message(), result.keptAs));
    }
    return result;
}

}  // namespace

RestoreResult restoreBackup(const StoreSettings& settings, const QString& backupPath, const ProgressFn& progress)
{
    if (!settings.server.isEmpty())
        return restoreOntoServer(settings, backupPath, progress);
    const QString dataPath = settings.dataFilePath();
    const QFileInfo dataInfo(dataPath);
    if (dataInfo.exists() && QFileInfo(backupPath).canonicalFilePath() == dataInfo.canonicalFilePath())
        throw StoreError(StoreError::CannotOpen, QStringLiteral("%1 is the data file itself").arg(backupPath));
    checkBackupFile(backupPath, settings.password, progress);

    RestoreResult result;
    result.leftoversRemoved = removeLeftovers(
        dataInfo.absolutePath(),
        QRegularExpression(
            QStringLiteral("^%1\\.[A-Za-z0-9]{6}\\.restoring$").arg(QRegularExpression::escape(dataInfo.fileName()))));
    std::pair<QString, int> made;
    try {
        made = createPartFile(dataPath, QStringLiteral("restoring"));
    } catch (const StoreError&) {
        throw restoreFailed(backupPath, dataPath, QStringLiteral("the data folder cannot be written"));
    }
    PartFile part(std::move(made));
    copyBeside(backupPath, dataPath, part, progress);
    QFile::setPermissions(part.path(), dataInfo.exists() ? QFile::permissions(dataPath)
                                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    try {
        sql::Connection copy(part.path(), settings.password.toUtf8(), sql::Connection::KeyKind::Passphrase);
        DataFileStore::checkTables(copy);
    } catch (const StoreError& e) {
        throw restoreFailed(backupPath, dataPath,
                            QStringLiteral("the copy beside the data file does not open: %1").arg(e.message()));
    }
    if (dataInfo.exists())
        result.keptAs = keepCurrent(settings, backupPath);
    if (!renameOver(part.path(), dataPath))
        throw restoreFailed(backupPath, dataPath, QString::fromLocal8Bit(strerror(errno)));
    part.release();
    syncPath(settings.dataFolder, true);
    return result;
}

// ---- damage found by a backup ----

namespace {

// The page check of an older backup: true when sound, false when damaged; nothing when the password does not
// open it (made before a password change) or the check was stopped.
std::optional<bool> olderCopyIsSound(const QString& path, const QString& password, const ProgressFn& progress)
{
    try {
        sql::Connection copy(path, password.toUtf8(), sql::Connection::KeyKind::Passphrase);
        return sql::pageProblems(copy, progress).isEmpty();
    } catch (const StoreError& e) {
        if (e.code() == StoreError::Damaged)
            return false;
        return std::nullopt;
    }
}

}  // namespace

DamageReport reportDamage(const StoreSettings& settings, const QString& keptAs, const QString& found,
                          const ProgressFn& progress)
{
    DamageReport report{settings.dataFilePath(), keptAs, found, settings.backupFolderPath(), QString()};
    bool stopped = false;
    const ProgressFn check = [&](qint64 done, qint64 total) {
        stopped = stopped || (progress && !progress(done, total));
        return !stopped;
    };
    const QDir dir(report.backupFolder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name | QDir::Reversed)) {
        if (!datedBackupName().match(name).hasMatch())
            continue;
        const QString path = dir.absoluteFilePath(name);
        const std::optional<bool> sound = olderCopyIsSound(path, settings.password, check);
        if (stopped)
            break;
        if (sound == true) {
            report.newestSound = path;
            break;
        }
        // Damaged too (made before its pages were all read): named so, it no longer counts as a backup.
        if (sound == false && !QFileInfo::exists(damagedCopyName(path)))
            renameOver(path, damagedCopyName(path));
    }
    return report;
}

QString DamageReport::text() const
{
    QString text = QStringLiteral("The shop's data file %1 is damaged: part of it can no longer be read. ")
                       .arg(QDir::toNativeSeparators(dataFile));
    text += keptAs.isEmpty() ? QStringLiteral("The backup found this while copying it, and made no copy.")
                             : QStringLiteral("The backup found this when it read every page of its copy; that copy "
                                              "is kept as %1 and is not counted as a backup.")
                                   .arg(QDir::toNativeSeparators(keptAs));
    text += QStringLiteral(" No older backup was removed.\n\n");
    if (newestSound.isEmpty()) {
        text += QStringLiteral("No sound backup was found in %1.\n\nWhat to do now: close the program on every "
                               "computer, then run\n    kavolar-admin check\nto see what is damaged. Do not remove "
                               "the data file or any backup; ask whoever looks after this computer for help.")
                    .arg(QDir::toNativeSeparators(backupFolder));
    } else {
        text += QStringLiteral("The newest sound backup is %1.\n\nWhat to do now:\n"
                               "1. Close the program on every computer.\n"
                               "2. See what is damaged:\n    kavolar-admin check\n"
                               "3. Put the sound backup back (bills saved after it was made must then be entered "
                               "again; the damaged data file is kept beside it):\n    kavolar-admin restore \"%1\"\n"
                               "Ask whoever looks after this computer for help if you are unsure.")
                    .arg(QDir::toNativeSeparators(newestSound));
    }
    if (!found.isEmpty())
        text += QStringLiteral("\n\n(For whoever looks after this computer, what the check found: %1)").arg(found);
    return text;
}

}  // namespace kv
