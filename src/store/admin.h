#pragma once
// What the support tool does with the data beyond the program's own operations: make the tables on a
// new server, and copy all data between a file and a server in either direction.

#include "store/records.h"

#include <functional>

namespace kv {

// Makes the three tables (the file's names and fields, numbers as bigint or double precision, texts as
// text, each with its order column), their indexes, and the counter record A = 100001, B = 1, in one
// transaction, in the first schema of the connection's search path. Refuses (StoreError::CannotOpen) when
// any of the three tables is there already; nothing is changed then.
void initServer(const QString& connection);

struct CopyProgress {
    QString table;
    qint64 done;   // records copied so far
    qint64 total;  // records of the table
};
using CopyProgressFn = std::function<void(const CopyProgress&)>;

struct CopyCounts {
    qint64 counters = 0;  // records of qq
    qint64 items = 0;     // records of Stocks
    qint64 bills = 0;     // records of bills
};

// Copies the counters, every stock item and every bill, in the order of adding, from one place to the
// other, and makes the indexes there. The target must hold the tables (made by kavolar-newdata or
// initServer) and no data: no items, no bills, and no counter record other than the first one
// (A = 100001, B = 1); otherwise StoreError::CannotOpen and nothing is changed. The target is written in
// one transaction that commits only when the counts of every table match the source's, so a failure
// leaves it as it was. progress, when given, hears of every thousand records and of each table's end.
CopyCounts copyData(const DataLocation& from, const DataLocation& to, const CopyProgressFn& progress = {});

}  // namespace kv
