#pragma once
// Copying all data between a file and a server, in either direction (a shop's move to a server and back).

#include "store/records.h"

#include <functional>

namespace kv {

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
// With replace, the target's records are removed first, in the same transaction (a restore onto a server,
// which holds SoleServerAccess itself). Without, a server target is written only while no till works on it
// (StoreError::Locked otherwise).
CopyCounts copyData(const DataLocation& from, const DataLocation& to, const CopyProgressFn& progress = {},
                    bool replace = false);

}  // namespace kv
