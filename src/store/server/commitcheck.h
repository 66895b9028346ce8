#pragma once
// How a transaction ended, found out after the answer to its COMMIT was lost (pq::CommitUnknown).
//
// Each writing transaction of the program takes its transaction id from the server before COMMIT, with a lock
// of the program's own that it holds until it ends (markStatement(), sent with its last writes: no round
// trip of its own). After a lost answer, a new connection waits for that lock (the lost session may still be
// ending) and asks the server how the transaction ended (txid_status, PostgreSQL 10 and later). Nothing is
// stored for it, so nothing grows with the saves, and a restore or copy carries nothing along.

#include "store/server/pq.h"

#include <QString>

namespace kv::pq {

// The statement that marks the transaction; its result's one value is the transaction id.
const Query& markStatement();

enum class CommitEnd {
    Committed,
    RolledBack,
    Unknown,  // the server could not be asked, or cannot tell: `why` says which
};

struct CommitFinding {
    CommitEnd end = CommitEnd::Unknown;
    QString why;
};

// Asks on db (connected anew by the caller) how the marked transaction ended. Waits for the lost session to
// end at most as long as the session's lock limit. Raises nothing: a failure makes the finding Unknown.
CommitFinding findCommitEnd(Connection& db, qint64 transaction);

}  // namespace kv::pq
