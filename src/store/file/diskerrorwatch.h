#pragma once
// Every write, sync or truncation the disk refuses while the object lives is remembered with the system's
// reason: SQLCipher's rekey reports success even when its transaction failed (on a full disk, say), so
// the reason would be lost. Installed as SQLite's default file system for the object's life, in front of
// the one before; the tool changing a password is the only user, on one thread.

namespace kv::sql {

class DiskErrorWatch {
public:
    DiskErrorWatch();
    ~DiskErrorWatch();
    DiskErrorWatch(const DiskErrorWatch&) = delete;
    DiskErrorWatch& operator=(const DiskErrorWatch&) = delete;

    // The system's error number of the first refusal; 0 when there was none.
    int error() const;
};

}  // namespace kv::sql
