#pragma once
// Writing a file safely: it is written beside its place under a temporary name (a part file), and takes its
// place in one rename once it is whole; the renames are synced to the folder. What a killed run left is
// found by its name and removed, unless a run is writing it now.

#include "store/storeerror.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kv {

// No part file could be made: the message says why (the system's words, or that other runs kept taking it).
class PartFileError : public StoreError {
public:
    PartFileError(const QString& why, bool takenByOtherRuns)
        : StoreError(StoreError::CannotOpen, why), m_taken(takenByOtherRuns)
    {}
    // Other runs' removal of leftovers took each file made before it could be locked.
    bool takenByOtherRuns() const { return m_taken; }

private:
    bool m_taken;
};

// A file being written beside the file it is to become: readable and writable by its owner only, and its first
// byte locked while the object lives (SQLite locks other bytes of a file), so that removeLeftovers tells what a
// killed run left (no lock) from a file a run is writing now. An OFD lock belongs to the descriptor, so
// SQLite's own opening and closing of the file leaves it alone. Removed, with its journal, unless released.
class PartFile {
public:
    // nameTemplate: the file's name with six X where letters that make it unique go ("TARGET.XXXXXX.part").
    // Throws PartFileError.
    explicit PartFile(const QString& nameTemplate);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const QString& path() const { return m_path; }
    // Open for reading and writing; it holds the lock. Closing a descriptor of a file drops every POSIX lock
    // the process holds on it, SQLite's included: the object must outlive any connection to the file.
    int fd() const { return m_fd; }
    // The file has taken its place (renamed): it is no longer removed.
    void release() { m_path.clear(); }

private:
    QString m_path;
    int m_fd = -1;
};

// Removes from folder what killed runs left: the files whose names match partName that no run is writing now
// (a PartFile holds a lock on its file while it lives), each with its journal ("NAME-journal"), and a journal
// whose part file is gone. Only this user's regular files: links are never followed, and a file of another
// user or another kind is left alone. Returns the paths removed (a journal before its part file); the folder
// is synced when any was.
QStringList removeLeftovers(const QString& folder, const QRegularExpression& partName);

// Replaces to by from in one step: a reader sees the old file or the new one, never neither.
bool renameOver(const QString& from, const QString& to);

// Flushes the file at path to the disk. False when it cannot be opened (was it removed?) or the disk refused.
bool syncFile(const QString& path);

// Syncs the folder that holds path, so that a file made, renamed or removed there stays so across a power
// cut. Best effort: some file systems cannot sync a folder.
void syncFolderOf(const QString& path);

// Makes folder and the folders above it that are missing, each readable by its owner only (as the program's
// other folders), whatever the umask. False when one cannot be made.
bool makePrivateFolder(const QString& folder);

}  // namespace kv
