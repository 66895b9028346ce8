/*
 * Gathers facts about the data file and changes its password. inspectDataFile opens the file once
 * and runs several independent looks, each catching its own StoreError so one failing look does
 * not stop the rest. integrityProblems runs SQLite's integrity check, with the caller's progress
 * function able to stop it. changePassword installs DiskErrorWatch before opening the file so that
 * every file SQLCipher's rekey opens passes through it. It then reopens the file with the new
 * password and, if that fails, tries the old one to say what state the file is in.
 */
#include "store/maintenance.h"

#include "common/numbers.h"
#include "store/datafile.h"
#include "store/schema.h"
#include "store/sqlcipher.h"

#include <cerrno>
#include <cstring>
#include <sqlite3.h>

namespace kv {

using sql::Connection;
using sql::Statement;

namespace {

// SQLite calls this every so many instructions with context pointing at the ProgressFn; a nonzero
// return interrupts the statement, so progress answering false stops the check.
int progressHandler(void* context)
{
    const auto* progress = static_cast<const ProgressFn*>(context);
    return (*progress)(0, 0) ? 0 : 1;
}

// The first column of the first row as an integer; 0 both when there is no row and when the value
// is NULL.
qint64 scalar(Connection& db, const char* query)
{
    Statement st(db, query);
    return st.step() && !st.isNull(0) ? st.int64(0) : 0;
}

// Only integer and real values take part, so text serials are ignored; max over no such rows is
// NULL, which becomes nullopt.
std::optional<double> highestNumber(Connection& db, const QByteArray& table, const QByteArray& field)
{
    Statement st(db, "SELECT max(" + field + ") FROM " + table + " WHERE typeof(" + field + ") IN ('integer', 'real')");
    if (st.step() && !st.isNull(0))
        return st.real(0);
    return std::nullopt;
}

// Counts rows whose field is text, blob or NULL.
qint64 notNumbers(Connection& db, const QByteArray& table, const QByteArray& field)
{
    Statement st(db, "SELECT count(*) FROM " + table + " WHERE typeof(" + field + ") NOT IN ('integer', 'real')");
    return st.step() ? st.int64(0) : 0;
}

// True when an index of the table has the field as its first column, whatever the index is called.
bool leadingIndex(Connection& db, const QByteArray& table, const QByteArray& field)
{
    // Column 1 of index_list is the index's name; all names are collected before any index_info
    // runs.
    Statement list(db, "PRAGMA index_list(" + schema::quoted(table) + ")");
    QList<QByteArray> names;
    while (list.step())
        names.append(list.text(1).toUtf8());
    for (const QByteArray& name : names) {
        Statement info(db, "PRAGMA index_info(" + schema::quoted(name) + ")");
        // index_info's column 0 is the column's place in the index (0 = leading) and column 2 its
        // name, compared without case because SQL names ignore case.
        if (info.step() && info.int64(0) == 0 && info.text(2).compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Every write, sync or truncation the disk refuses while the object lives is remembered with the system's
// reason: SQLCipher's rekey reports success even when its transaction failed (on a full disk, say), so
// the reason would be lost. Installed as SQLite's default file system for the object's life, in front of
// the one before; the tool changing a password is the only user, on one thread.
class DiskErrorWatch {
public:
    // Copies the current default file system, swaps only its name and xOpen, and registers the
    // copy as the new default. szOsFile grows so that each file object SQLite allocates holds a
    // Watched followed by the real file object.
    DiskErrorWatch()
    {
        s_real = sqlite3_vfs_find(nullptr);
        s_errno = 0;
        s_vfs = *s_real;
        s_vfs.pNext = nullptr;
        s_vfs.zName = "kavolar-disk-watch";
        s_vfs.szOsFile = int(sizeof(Watched)) + s_real->szOsFile;
        s_vfs.xOpen = open;
        sqlite3_vfs_register(&s_vfs, 1);
    }
    // Removes the watcher and makes the saved file system the default again.
    ~DiskErrorWatch()
    {
        sqlite3_vfs_unregister(&s_vfs);
        sqlite3_vfs_register(s_real, 1);
    }
    DiskErrorWatch(const DiskErrorWatch&) = delete;
    DiskErrorWatch& operator=(const DiskErrorWatch&) = delete;

    // The system's error number of the first refusal; 0 when there was none.
    int error() const { return s_errno; }

private:
    // base must come first: SQLite hands back the same pointer as a sqlite3_file*, which is cast
    // to Watched.
    struct Watched {
        sqlite3_file base;
        sqlite3_file* real;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<Watched*>(f)->real; }
    // Keeps only the first failure. errno is used when the call set it; otherwise the primary code
    // in the low byte decides: SQLITE_IOERR_WRITE (778) has low byte 10, SQLITE_IOERR, so it
    // becomes EIO, while SQLITE_FULL gives ENOSPC.
    static int noted(int rc)
    {
        if (rc != SQLITE_OK && s_errno == 0)
            s_errno = errno != 0 ? errno : (rc & 0xff) == SQLITE_FULL ? ENOSPC : EIO;
        return rc;
    }
    // errno is cleared first so that a stale value is not taken as this call's reason. A null
    // pMethods after a failed open tells SQLite not to call xClose on the file.
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* watched = reinterpret_cast<Watched*>(file);
        watched->real = reinterpret_cast<sqlite3_file*>(watched + 1);
        errno = 0;
        const int rc = noted(s_real->xOpen(s_real, name, watched->real, flags, outFlags));
        watched->base.pMethods = rc == SQLITE_OK && watched->real->pMethods ? &s_methods : nullptr;
        return rc;
    }
    // Reads, sizes, locks and shared-memory calls pass straight through; only write, truncate and
    // sync are watched.
    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
    {
        return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
    }
    static int write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
    {
        errno = 0;
        return noted(real(f)->pMethods->xWrite(real(f), buffer, amount, offset));
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size)
    {
        errno = 0;
        return noted(real(f)->pMethods->xTruncate(real(f), size));
    }
    static int sync(sqlite3_file* f, int flags)
    {
        errno = 0;
        return noted(real(f)->pMethods->xSync(real(f), flags));
    }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out)
    {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int fileControl(sqlite3_file* f, int op, void* arg)
    {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int deviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int shmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
    {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags)
    {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
    static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
    {
        // A real file below version 3 has no xFetch; a null page makes SQLite fall back to reading
        // the page.
        if (real(f)->pMethods->iVersion < 3) {
            *out = nullptr;
            return SQLITE_OK;
        }
        return real(f)->pMethods->xFetch(real(f), offset, amount, out);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
    {
        return real(f)->pMethods->iVersion < 3 ? SQLITE_OK : real(f)->pMethods->xUnfetch(real(f), offset, page);
    }

    static inline sqlite3_vfs* s_real = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline int s_errno = 0;
    // Version 3, so SQLite may call the shared-memory and fetch methods; each forwards to the real
    // file.
    static inline const sqlite3_io_methods s_methods = {3,
                                                        close,
                                                        read,
                                                        write,
                                                        truncate,
                                                        sync,
                                                        fileSize,
                                                        lock,
                                                        unlock,
                                                        checkReservedLock,
                                                        fileControl,
                                                        sectorSize,
                                                        deviceCharacteristics,
                                                        shmMap,
                                                        shmLock,
                                                        shmBarrier,
                                                        shmUnmap,
                                                        fetch,
                                                        unfetch};
};

}  // namespace

QStringList integrityProblems(Connection& db, const ProgressFn& progress)
{
    // Installed only when a progress function is given, every 20000 instructions; the same handler
    // is removed on both the normal and the error path.
    if (progress)
        sqlite3_progress_handler(db.handle(), 20000, progressHandler, const_cast<ProgressFn*>(&progress));
    QStringList problems;
    try {
        // The argument caps the findings at 10. A row may hold several lines; the line "ok" and
        // the per-database header lines are dropped.
        Statement st(db, "PRAGMA integrity_check(10)");
        while (st.step())
            for (const QString& line : st.text(0).split(u'\n', Qt::SkipEmptyParts))
                if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("*** in database")))
                    problems.append(line);
    } catch (const StoreError& e) {
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        // Damage bad enough stops the check itself: that is its finding.
        if (e.code() != StoreError::Damaged)
            throw;
        problems.append(e.message());
    }
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    return problems;
}

// Only the open can throw out of here; a failed look is added to failures as "what: message". A
// failure partway through a look leaves that look's later fields at their defaults, e.g. billRows
// set while highestBillNumber stays empty.
DataFileFacts inspectDataFile(const StoreSettings& settings, const ProgressFn& progress)
{
    DataFile file(settings);
    auto db = file.open();
    DataFileFacts facts;
    auto look = [&](const char* what, const std::function<void()>& query) {
        try {
            query();
        } catch (const StoreError& e) {
            facts.failures.append(QStringLiteral("%1: %2").arg(QLatin1String(what), e.message()));
        }
    };
    look("the integrity check", [&] { facts.integrityProblems = integrityProblems(*db, progress); });
    look("the bills", [&] {
        facts.billRows = scalar(*db, "SELECT count(*) FROM bills");
        facts.highestBillNumber = highestNumber(*db, "bills", "billno");
        facts.billNumbersNotNumbers = notNumbers(*db, "bills", "billno");
    });
    look("the stock", [&] {
        facts.stockRows = scalar(*db, "SELECT count(*) FROM Stocks");
        facts.highestSerial = highestNumber(*db, "Stocks", "serialno");
        facts.serialsNotNumbers = notNumbers(*db, "Stocks", "serialno");
    });
    look("the indexes", [&] {
        facts.billNumberIndexed = leadingIndex(*db, "bills", "billno");
        facts.serialIndexed = leadingIndex(*db, "Stocks", "serialno");
    });
    return facts;
}

void changePassword(const StoreSettings& settings, const QString& oldPassword, const QString& newPassword)
{
    // Refused before the file is touched.
    if (newPassword.isEmpty())
        throw StoreError(StoreError::RefusedValue, QStringLiteral("The new password is empty"));
    const QString path = settings.dataFilePath();
    // A copy of the settings with the old password, so DataFile opens the file under it.
    StoreSettings old = settings;
    old.password = oldPassword;
    const QByteArray key = newPassword.toUtf8();
    // Must exist before the connection below opens its files, since the file system is chosen when
    // a file is opened.
    DiskErrorWatch disk;
    {
        DataFile file(old);
        auto db = file.open();
        // The connection closes at the end of this block, before the new password is tried.
        const int rc = sqlite3_rekey(db->handle(), key.constData(), int(key.size()));
        if (rc != SQLITE_OK)
            db->fail(rc, "rekey");
    }
    // The file must open with the new password before the user is told to change the setting. When it does
    // not, the rewrite was rolled back: say why, and what the file is now.
    try {
        // Opens and closes at once; only whether the open succeeds matters.
        Connection check(path, key, Connection::KeyKind::Passphrase);
    } catch (const StoreError& e) {
        // A disk refusal seen by the watch is named first, since the rekey itself may have
        // reported success.
        const QString why =
            disk.error() != 0
                ? QStringLiteral("the disk refused to write (%1)")
                      .arg(QString::fromLocal8Bit(std::strerror(disk.error())))
                : QStringLiteral("the new password does not open the file afterwards (%1)").arg(e.message());
        bool unchanged = false;
        try {
            // If the old password still opens the file, the rekey was rolled back and the file is
            // as it was.
            const Connection stillOld(path, oldPassword.toUtf8(), Connection::KeyKind::Passphrase);
            unchanged = true;
        } catch (const StoreError&) {
        }
        if (unchanged)
            throw StoreError(StoreError::Failure,
                             QStringLiteral("The password of %1 was not changed: %2. The data file is unchanged: it "
                                            "still opens with its current password.")
                                 .arg(path, why));
        throw StoreError(StoreError::Failure,
                         QStringLiteral("The password of %1 could not be changed: %2, and now the file opens with "
                                        "neither password. Once the disk has room, restore the newest backup "
                                        "(kavolar-admin restore).")
                             .arg(path, why));
    }
}

}  // namespace kv
