#include "datacare/safewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

const QString kJournal = QStringLiteral("-journal");

bool lockFirstByte(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The regular file of this user at path, not a link; false for anything else or nothing.
bool isOwnFile(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

// True when path names the file open at fd (not a file put in its place meanwhile).
bool namesFile(const QString& path, int fd)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A descriptor closed with its object.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Another run's removal of leftovers may take the file in the moment between its making and its locking: the
// lock must be on the file that still has the name, else another name is tried.
PartFile::PartFile(const QString& nameTemplate)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTemporaryFile part(nameTemplate);
        part.setAutoRemove(false);
        if (!part.open())
            throw PartFileError(part.errorString(), false);
        const QString path = part.fileName();
        const int fd = ::fcntl(part.handle(), F_DUPFD_CLOEXEC, 0);
        part.close();
        if (fd >= 0 && lockFirstByte(fd) && namesFile(path, fd)) {
            m_path = path;
            m_fd = fd;
            return;
        }
        if (fd >= 0)
            ::close(fd);
    }
    throw PartFileError(QStringLiteral("another run keeps taking its temporary file"), true);
}

PartFile::~PartFile()
{
    // While the lock is held: no other run takes the name meanwhile.
    if (!m_path.isEmpty()) {
        QFile::remove(m_path);
        QFile::remove(m_path + kJournal);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList removeLeftovers(const QString& folder, const QRegularExpression& partName)
{
    const QDir dir(folder);
    QStringList removed;
    // Every name, links and broken links included: each is looked at without following it.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!partName.match(entry).hasMatch())
            continue;
        const QString part = dir.absoluteFilePath(entry);
        if (!isOwnFile(part))
            continue;
        const Descriptor fd(::open(QFile::encodeName(part).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            !lockFirstByte(fd.get()) || !namesFile(part, fd.get()))
            continue;  // a run is writing it now, or it is not ours to remove
        // The journal first: while the part file is there and locked, no run can be making that journal.
        if (isOwnFile(part + kJournal) && QFile::remove(part + kJournal))
            removed.append(part + kJournal);
        if (::unlink(QFile::encodeName(part).constData()) == 0)
            removed.append(part);
    }
    // A journal whose part file is gone (a run killed between the two removals): no run writes it.
    for (const QString& entry : entries) {
        if (!entry.endsWith(kJournal) || !partName.match(entry.chopped(kJournal.size())).hasMatch())
            continue;
        const QString journal = dir.absoluteFilePath(entry);
        struct stat info {};
        const bool partGone =
            ::lstat(QFile::encodeName(journal.chopped(kJournal.size())).constData(), &info) != 0 && errno == ENOENT;
        if (partGone && isOwnFile(journal) && QFile::remove(journal))
            removed.append(journal);
    }
    if (!removed.isEmpty())
        syncFolder(dir.absolutePath());
    return removed;
}

bool renameOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void syncFolderOf(const QString& path) { syncFolder(QFileInfo(path).absolutePath()); }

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

}  // namespace kv
