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

DataLock::DataLock(const QString& dataFilePath) : m_path(lockFilePath(dataFilePath)) {}

DataLock::~DataLock() { release(); }

QString DataLock::lockFilePath(const QString& dataFilePath) { return dataFilePath + QStringLiteral(".lock"); }

DataLock::Result DataLock::takeShared() { return take(false); }

DataLock::Result DataLock::takeExclusive() { return take(true); }

DataLock::Result DataLock::take(bool exclusive)
{
    release();
    m_error.clear();
    const int fd = openLockFile(m_path, exclusive, &m_error);
    if (fd < 0)
        return Result::CannotOpen;
    // A lock of the open file description: not shared with, nor dropped by, any other descriptor of this
    // process on the same file (SQLite's own locks are on the data file, not on this one).
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EAGAIN || why == EACCES)
            return Result::Busy;
        m_error = QString::fromLocal8Bit(std::strerror(why));
        return Result::CannotOpen;
    }
    m_fd = fd;
    return Result::Taken;
}

void DataLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

}  // namespace kv
