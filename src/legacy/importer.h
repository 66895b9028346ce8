#pragma once
// Converting the old program's data file (Access 97 / Jet 3, the same three tables) into a new encrypted
// data file of this program holding the same records.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv::legacy {

// Called while records are copied, for a progress bar: done of total records so far. It is called with
// done = 0 before the first record, after every record, and a last time with done == total once all
// were copied (the checks that follow take a moment more). total is the number of records the old file
// states for the three tables; it is raised along with done should the file hold more, and in the last
// call it is the number copied. Never called again after the last call; not called when the old file
// is refused before copying.
using ImportProgress = std::function<void(qint64 done, qint64 total)>;

struct ImportedTable {
    QString table;  // "qq", "Stocks", "bills"
    qint64 records;
};

struct ImportResult {
    QList<ImportedTable> tables;  // the records copied, per table, in the order above
    // What the new format has no place for and was left out: fields as "table.field", other tables as
    // their names, in the order of the old file.
    QStringList skipped;
    // Things the user should know that did not stop the import (a table holding another number of
    // records than it states).
    QStringList warnings;
    // What killed conversions into the same file had left beside it, removed first (see writeNewDataFile).
    QStringList leftoversRemoved;
};

// Writes newPath, keyed with password, holding every record of the tables qq, Stocks and bills of the
// old file oldPath, in the old file's record order, every field (names matched ignoring case): numbers
// as stored, texts converted to Unicode, an empty text kept apart from a missing value. The file gets
// the indexes the program uses and is readable by its owner only. It is written under a temporary name
// and renamed to newPath only after the checks passed: as many records in each table as were read, the
// counters of qq equal, SQLite's integrity check ok.
// Throws StoreError, and nothing is written, when:
//   newPath exists (CannotOpen; it is never replaced), oldPath is missing (FileMissing) or is not an
//   Access 97 file (NotADatabase), a table or field the program needs is missing from the old file
//   (TableMissing, FieldMissing; the message names it), qq holds no counter record (NoCurrentRecord), a
//   number field of the old file holds a text that is no number or a value of a kind the field cannot
//   take (RefusedValue), the old file is damaged so that a table it needs cannot be read whole (Damaged;
//   the message names the table and the page) or a check fails (Failure).
ImportResult importOldFile(const QString& oldPath, const QString& newPath, const QString& password,
                           const ImportProgress& progress = {});

}  // namespace kv::legacy
