#include "common/instancelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

QString defaultInstanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("kavolar.lock"));
}

bool tryTakeInstanceLock(QLockFile& lock)
{
    lock.setStaleLockTime(0);  // only a lock whose process has died counts as stale
    return lock.tryLock(0);
}

namespace {

// Opens the lock file, making it when it is missing. Another account of the shop's group must be able to
// open it too, whatever the umask: it holds nothing but the lock. A file made by root (a helper restoring
// for the shop) is given to the owner of the data folder, or the shop's program could not open it.
int openLockFile(const QString& path, bool forWriting, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        if (fd >= 0) {
            ::fchmod(fd, 0660);
            struct stat folder {};
            if (::geteuid() == 0 && ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) == 0)
                (void)!::fchown(fd, folder.st_uid, folder.st_gid);
        } else if (errno == EEXIST) {
            fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);  // made by another process just now
        }
    }
    // A shared lock needs the file open for reading only.
    if (fd < 0 && errno == EACCES && !forWriting)
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return fd;
}

}  // namespace

DataLock::DataLock(const QString& dataFilePath) : m_dataPath(dataFilePath), m_path(lockFilePath(dataFilePath)) {}

DataLock::~DataLock() { release(); }

QString DataLock::lockFilePath(const QString& dataFilePath) { return dataFilePath + QStringLiteral(".lock"); }

DataLock::Result DataLock::takeShared() { return take(false); }

DataLock::Result DataLock::takeExclusive() { return take(true); }

DataLock::Result DataLock::take(bool exclusive)
{
    release();
    m_error.clear();
    m_failedFile.clear();
    Result result = takeOnLockFile(exclusive);
    if (result == Result::Taken)
        result = takeOnDataFile(exclusive);
    if (result != Result::Taken)
        release();
    return result;
}

namespace {

// A lock of the open file description: not shared with, nor dropped by, any other descriptor of this process
// on the same file. 0, or the errno of the failure.
int lockRange(int fd, short type, qint64 start, qint64 length)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(start);
    lock.l_len = off_t(length);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// A descriptor of the data file is never closed: closing any descriptor of a file ends every POSIX lock
// this process holds on it, those of SQLite's connections among them. Its lock is let go, and it stays open
// until the process ends.
void letGoOfDataFile(int fd) { lockRange(fd, F_UNLCK, DataLock::kDataFileLockByte, 1); }

QString reasonOf(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

DataLock::Result DataLock::takeOnLockFile(bool exclusive)
{
    QString why;
    const int fd = openLockFile(m_path, exclusive, &why);
    if (fd < 0) {
        m_failedFile = m_path;
        m_error = QStringLiteral("the lock file %1 cannot be opened (%2)").arg(m_path, why);
        return Result::CannotOpen;
    }
    if (const int error = lockRange(fd, exclusive ? F_WRLCK : F_RDLCK, 0, 0)) {
        ::close(fd);
        m_failedFile = m_path;
        if (error == EAGAIN || error == EACCES)
            return Result::Busy;
        m_error = QStringLiteral("the lock file %1 cannot be locked (%2)").arg(m_path, reasonOf(error));
        return Result::CannotOpen;
    }
    m_fd = fd;
    return Result::Taken;
}

DataLock::Result DataLock::takeOnDataFile(bool exclusive)
{
    const QByteArray name = QFile::encodeName(m_dataPath);
    // A restore may rename another file into place between the open and the lock: the lock must be on the
    // file that carries the name once it is taken.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == EACCES && !exclusive)
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);  // a shared lock needs reading only
        if (fd < 0 && errno == ENOENT)
            return Result::Taken;  // no data file: nothing of it to lock (the lock file still is)
        if (fd < 0) {
            m_failedFile = m_dataPath;
            m_error = QStringLiteral("the data file %1 cannot be opened (%2)").arg(m_dataPath, reasonOf(errno));
            return Result::CannotOpen;
        }
        if (const int error = lockRange(fd, exclusive ? F_WRLCK : F_RDLCK, kDataFileLockByte, 1)) {
            m_failedFile = m_dataPath;
            if (error == EAGAIN || error == EACCES)
                return Result::Busy;
            m_error = QStringLiteral("the data file %1 cannot be locked (%2)").arg(m_dataPath, reasonOf(error));
            return Result::CannotOpen;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            m_dataFd = fd;
            return Result::Taken;
        }
        letGoOfDataFile(fd);
    }
    m_failedFile = m_dataPath;
    return Result::Busy;  // replaced again and again: some other program is at work on it
}

void DataLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_dataFd >= 0)
        letGoOfDataFile(m_dataFd);
    m_dataFd = -1;
}

}  // namespace kv
