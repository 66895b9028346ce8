#pragma once
// Writing a new data file: the program's tables and indexes, built under a temporary name that becomes
// the file's name only once everything was written and checked.

#include <QString>
#include <functional>

namespace kv {

namespace sql {
class Connection;
}

// Syncs the folder that holds path, so that a file made, renamed or removed there stays so across a power
// cut. Best effort: some file systems cannot sync a folder.
void syncFolderOf(const QString& path);

// Makes the three tables of schema.h and the indexes the program's look-ups use, in an empty database.
void createTables(sql::Connection& db);

// Writes a new data file at path, keyed with password. The file is made beside path under a temporary
// name, readable and writable by its owner only; the tables are made, fill writes the records (and may
// check them, throwing when they are wrong), the look-up of bill dates is made, and the file is renamed to
// path; the rename is synced to the folder.
// Throws StoreError::CannotOpen when path exists: an existing file is never replaced. On any failure
// nothing is left behind.
void writeNewDataFile(const QString& path, const QString& password, const std::function<void(sql::Connection&)>& fill);

}  // namespace kv
