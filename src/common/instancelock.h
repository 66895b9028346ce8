#pragma once
// The two locks of a running program.
//
// The instance lock lives in the user's runtime folder: it tells a second copy started by the same user
// that one is running already. The data lock tells the tools that replace or re-key the data (restoring a
// backup, changing the password) that a program uses it: every running copy holds it shared, and those
// tools must hold it alone. It is two locks, taken and let go together:
//  - a lock on a byte of the data file itself, far from the bytes SQLite locks: it lives with the file, so
//    removing or replacing any other file cannot lose it;
//  - a lock on the file "dataq.kv7.lock" beside the data file, which copies of the program made before the
//    first lock existed take and look at.
// Both are locks on open files, which the system drops when the process ends, however it ends; neither
// depends on who runs the program or the tool, nor on their environment.

#include <QLockFile>
#include <QString>

namespace kv {

// A file in the user's runtime folder (the temporary folder when there is none).
QString defaultInstanceLockPath();

// Takes the lock unless a running process holds it; a lock left by a process that has died is taken over.
bool tryTakeInstanceLock(QLockFile& lock);

class DataLock {
public:
    // The byte of the data file that carries the lock. SQLite locks the bytes from 0x40000000 to 0x400001FF
    // (and no others); a lock is advisory, so that the byte may also hold data of a file that large.
    static constexpr qint64 kDataFileLockByte = 0x7FFF0000;

    // The lock of the data file at dataFilePath (the file itself need not exist).
    explicit DataLock(const QString& dataFilePath);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    enum class Result {
        Taken,       // held from now on, until release() or the end of the object
        Busy,        // another process (or another DataLock) holds it in a way that excludes this one
        CannotOpen,  // a file the lock lives on cannot be opened (or the lock file made); error() says why
    };
    // A running program: any number of them may hold it together.
    Result takeShared();
    // Work that must have the data to itself.
    Result takeExclusive();
    void release();

    // "dataq.kv7.lock" beside the data file.
    static QString lockFilePath(const QString& dataFilePath);
    const QString& path() const { return m_path; }
    // After Busy or CannotOpen: the file whose lock could not be had.
    const QString& failedFile() const { return m_failedFile; }
    // After CannotOpen: the file and the reason, in words ("the lock file X cannot be opened (Permission denied)").
    const QString& error() const { return m_error; }

private:
    Result take(bool exclusive);
    Result takeOnLockFile(bool exclusive);
    Result takeOnDataFile(bool exclusive);

    QString m_dataPath;
    QString m_path;
    QString m_failedFile;
    QString m_error;
    int m_fd = -1;      // the lock file
    int m_dataFd = -1;  // the data file
};

}  // namespace kv
