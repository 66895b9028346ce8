#include "datacare/newfile.h"

#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

const QString kJournal = QStringLiteral("-journal");

void removeWithJournal(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + kJournal);
}

// A part file being written holds a lock on its first byte (SQLite locks other bytes of a file), so that a
// later run tells what a killed run left (no lock) from a file another run is writing now. An OFD lock
// belongs to the descriptor, so SQLite's own opening and closing of the file leaves it alone.
bool lockFirstByte(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A descriptor closed with its object. Closing a descriptor of a file drops every POSIX lock the process
// holds on it, SQLite's included: it must outlive the connection to the file.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The regular file of this user at path, not a link; false for anything else or nothing.
bool isOwnFile(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

// Makes the part file beside path and locks it before anything is written to it. Another run's removal of
// leftovers may take the file in the moment between its making and its locking: the lock must be on the file
// that still has the name, else another name is tried.
QString makeLockedPartFile(const QString& path, Descriptor& lock)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTemporaryFile part(path + QStringLiteral(".part-XXXXXX"));
        part.setAutoRemove(false);
        if (!part.open())
            throw StoreError(StoreError::CannotOpen, QStringLiteral("%1 cannot be written").arg(path));
        QString partPath = part.fileName();
        lock.reset(::fcntl(part.handle(), F_DUPFD_CLOEXEC, 0));
        part.close();
        struct stat held {};
        struct stat named {};
        if (lock.get() >= 0 && lockFirstByte(lock.get()) && ::fstat(lock.get(), &held) == 0 &&
            ::lstat(QFile::encodeName(partPath).constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return partPath;
        lock.reset(-1);
    }
    throw StoreError(StoreError::CannotOpen,
                     QStringLiteral("%1 cannot be written: another run keeps taking its temporary file").arg(path));
}

}  // namespace

QStringList removeNewFileLeftovers(const QString& path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QRegularExpression partName(
        QStringLiteral("^%1\\.part-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(target.fileName())));
    QStringList removed;
    // Every name, links and broken links included: each is looked at without following it.
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!partName.match(entry).hasMatch())
            continue;
        const QString part = folder.absoluteFilePath(entry);
        if (!isOwnFile(part))
            continue;
        Descriptor fd(::open(QFile::encodeName(part).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            !lockFirstByte(fd.get()))
            continue;  // another run is writing it now, or it is not ours to remove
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
        const QString journal = folder.absoluteFilePath(entry);
        struct stat info {};
        const bool partGone =
            ::lstat(QFile::encodeName(journal.chopped(kJournal.size())).constData(), &info) != 0 && errno == ENOENT;
        if (partGone && isOwnFile(journal) && QFile::remove(journal))
            removed.append(journal);
    }
    if (!removed.isEmpty())
        syncFolderOf(path);
    return removed;
}

void syncFolderOf(const QString& path)
{
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    ::fsync(folder);
    ::close(folder);
}

void createTables(sql::Connection& db)
{
    for (const QByteArray& ddl : schema::createTableStatements(schema::Engine::File))
        db.exec(ddl.constData());
    // Bills and items are looked up by number; these keep a look-up from reading the whole table.
    for (const QByteArray& ddl : schema::createIndexStatements(schema::Engine::File))
        db.exec(ddl.constData());
}

void writeNewDataFile(const QString& path, const QString& password, const std::function<void(sql::Connection&)>& fill,
                      QStringList* leftoversRemoved)
{
    const QStringList removed = removeNewFileLeftovers(path);
    if (leftoversRemoved)
        *leftoversRemoved = removed;
    if (QFileInfo::exists(path))
        throw StoreError(StoreError::CannotOpen, QStringLiteral("%1 already exists; it is left as it is").arg(path));
    // A temporary file is made with owner-only permissions, so the records are never readable by others,
    // not even while they are being written; SQLite gives its journal the same permissions. The lock on it
    // is held until the file has its name (or is removed).
    Descriptor lock;
    const QString partPath = makeLockedPartFile(path, lock);
    try {
        {
            sql::Connection db(partPath, password.toUtf8(), sql::Connection::KeyKind::Passphrase, true);
            db.exec("BEGIN");
            createTables(db);
            db.exec("COMMIT");
            fill(db);
            // The look-up of bill dates once the records are in (its triggers would cost each bill added by
            // fill a change of it); from here on its triggers keep it.
            sql::Transaction tx(db);
            fillBillDates(db);
            tx.commit();
        }
        // Never replaces a file that appeared meanwhile: QFile::rename refuses an existing target.
        if (!QFile::rename(partPath, path))
            throw StoreError(StoreError::CannotOpen,
                             QFileInfo::exists(path)
                                 ? QStringLiteral("%1 already exists; it is left as it is").arg(path)
                                 : QStringLiteral("%1 cannot be written").arg(path));
        // The file's records were synced by their commits; the name it now has must last as well.
        syncFolderOf(path);
    } catch (...) {
        removeWithJournal(partPath);
        throw;
    }
}

}  // namespace kv
