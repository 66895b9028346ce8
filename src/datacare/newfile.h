#pragma once
// Writing a new data file: the program's tables and indexes, built under a temporary name that becomes
// the file's name only once everything was written and checked.

#include <QString>
#include <QStringList>
#include <functional>

namespace kv {

namespace sql {
class Connection;
}

// Makes the three tables of schema.h and the indexes the program's look-ups use, in an empty database.
void createTables(sql::Connection& db);

// Removes what runs of writeNewDataFile for path that were killed left beside it: the part files
// "NAME.part-XXXXXX" that no run is writing now (a run holds a lock on its part file while it writes), and
// their journals ("NAME.part-XXXXXX-journal"), also a journal whose part file is gone (removeLeftovers of
// safewrite.h). Only this user's regular files of exactly those names; links are never followed. Returns the
// paths removed.
QStringList removeNewFileLeftovers(const QString& path);

// Writes a new data file at path, keyed with password. First the leftovers of killed runs for path are
// removed (removeNewFileLeftovers; their paths go to leftoversRemoved, when given, whatever follows). The
// file is made beside path under a temporary name, readable and writable by its owner only and locked while
// it is written; the tables are made, fill writes the records (and may check them, throwing when they are
// wrong), the look-up of bill dates is made, and the file is renamed to path; the rename is synced to the
// folder.
// Throws StoreError::CannotOpen when path exists: an existing file is never replaced. On any failure
// nothing is left behind.
void writeNewDataFile(const QString& path, const QString& password, const std::function<void(sql::Connection&)>& fill,
                      QStringList* leftoversRemoved = nullptr);

}  // namespace kv
