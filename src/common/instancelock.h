#pragma once
// The two locks of a running program.
//
// The instance lock lives in the user's runtime folder: it tells a second copy started by the same user
// that one is running already. The data lock lives beside the data file: every running copy holds it
// shared, and tools that replace or re-key the data (restoring a backup, changing the password) must hold
// it alone. Being a lock on a file beside the data, it does not depend on who runs the program or the
// tool, nor on their environment; the system drops it when the process ends, however it ends.

#include <QLockFile>
#include <QString>

namespace kv {

// A file in the user's runtime folder (the temporary folder when there is none).
QString defaultInstanceLockPath();

// Takes the lock unless a running process holds it; a lock left by a process that has died is taken over.
bool tryTakeInstanceLock(QLockFile& lock);

class DataLock {
public:
    // The lock of the data file at dataFilePath (the file itself need not exist).
    explicit DataLock(const QString& dataFilePath);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    enum class Result {
        Taken,       // held from now on, until release() or the end of the object
        Busy,        // another process (or another DataLock) holds it in a way that excludes this one
        CannotOpen,  // the lock file can be neither opened nor made; error() says why
    };
    // A running program: any number of them may hold it together.
    Result takeShared();
    // Work that must have the data to itself.
    Result takeExclusive();
    void release();

    // "dataq.kv7.lock" beside the data file.
    static QString lockFilePath(const QString& dataFilePath);
    const QString& path() const { return m_path; }
    const QString& error() const { return m_error; }

private:
    Result take(bool exclusive);

    QString m_path;
    QString m_error;
    int m_fd = -1;
};

}  // namespace kv
