/*
 * Wraps SQLite's current default file system in one that passes every call through unchanged,
 * except that a failed open, write, truncation or sync records an error number. DiskErrorWatch's
 * constructor copies the default VFS, swaps in its own xOpen and registers the copy as the new
 * default. Each file opened through the copy gets Watch's method table, whose functions reach the
 * real file object stored right after the wrapper's header. The recorded number is one static
 * shared by every watched file and is cleared only when a watch is made. The destructor makes the
 * earlier VFS the default again.
 */
#include "store/file/diskerrorwatch.h"

#include <cerrno>
#include <sqlite3.h>

namespace kv::sql {

namespace {

// SQLite's file system with every write, sync and truncation watched.
struct Watch {
    // The file object SQLite allocates for this VFS. The wrapper's header comes first, and the
    // real VFS's file object follows in the same allocation, which szOsFile is enlarged to hold.
    struct Watched {
        sqlite3_file base;
        sqlite3_file* real;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<Watched*>(f)->real; }
    // Keeps only the first failure: once s_errno is set, later failures leave it alone. errno is
    // cleared before each watched call, so a nonzero errno came from that call. Otherwise a full
    // disk becomes ENOSPC and any other failure EIO. Masking with 0xff reduces extended codes to
    // their primary code.
    static int noted(int rc)
    {
        if (rc != SQLITE_OK && s_errno == 0)
            s_errno = errno != 0 ? errno : (rc & 0xff) == SQLITE_FULL ? ENOSPC : EIO;
        return rc;
    }
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* watched = reinterpret_cast<Watched*>(file);
        // The real file object sits directly after the Watched header, in the space the
        // constructor adds to szOsFile.
        watched->real = reinterpret_cast<sqlite3_file*>(watched + 1);
        errno = 0;
        // A refused open is noted like a refused write.
        const int rc = noted(s_real->xOpen(s_real, name, watched->real, flags, outFlags));
        // With pMethods null after a failed open, SQLite does not close the file. The wrapper's
        // table is set only when the real open succeeded and gave methods, so every forwarded call
        // has a real(f)->pMethods to use.
        watched->base.pMethods = rc == SQLITE_OK && watched->real->pMethods ? &s_methods : nullptr;
        return rc;
    }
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
    // The wrapper's table claims version 3, so SQLite may call fetch even when the real file's
    // methods are older. Handing back a null page then makes SQLite read the page normally
    // instead.
    static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
    {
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

    // The VFS that was the default when the watch was made; every call goes on to it.
    static inline sqlite3_vfs* s_real = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline int s_errno = 0;
    // Every entry forwards to the real file; only write, truncate and sync pass their result
    // through noted.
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

DiskErrorWatch::DiskErrorWatch()
{
    // sqlite3_vfs_find(nullptr) returns the current default VFS.
    Watch::s_real = sqlite3_vfs_find(nullptr);
    Watch::s_errno = 0;
    // The copy keeps all other functions of the real VFS (delete, access, time and so on); only
    // its link, name, per-file size and xOpen change.
    Watch::s_vfs = *Watch::s_real;
    Watch::s_vfs.pNext = nullptr;
    Watch::s_vfs.zName = "kavolar-disk-watch";
    Watch::s_vfs.szOsFile = int(sizeof(Watch::Watched)) + Watch::s_real->szOsFile;
    Watch::s_vfs.xOpen = Watch::open;
    // Registering with 1 makes it the default, so connections opened afterwards without a VFS name
    // go through it.
    sqlite3_vfs_register(&Watch::s_vfs, 1);
}

DiskErrorWatch::~DiskErrorWatch()
{
    sqlite3_vfs_unregister(&Watch::s_vfs);
    // s_real stayed registered, so this only moves it back to the front as the default.
    sqlite3_vfs_register(Watch::s_real, 1);
}

// Reads the shared static, so it reports the first refusal on any connection opened through the
// watch since the watch was made.
int DiskErrorWatch::error() const { return Watch::s_errno; }

}  // namespace kv::sql
