#include "store/server/commitcheck.h"

#include <libpq-fe.h>

namespace kv::pq {

namespace {

// The lock's key: a number of the program's own and the low 32 bits of the transaction id (two transactions
// alive at once never share them), as a signed 32-bit number.
constexpr const char* kMarkClass = "1263946827";
constexpr const char* kMarkKey = "(t % 4294967296 - 2147483648)::int4";

}  // namespace

const Query& markStatement()
{
    static const Query mark{"kv_mark_commit", QByteArray("SELECT t, pg_advisory_xact_lock(") + kMarkClass + ", " +
                                                  kMarkKey + ") FROM (SELECT txid_current() AS t) AS mark"};
    return mark;
}

CommitFinding findCommitEnd(Connection& db, qint64 transaction)
{
    if (transaction <= 0)
        return {CommitEnd::Unknown, QStringLiteral("the transaction was not marked")};
    if (PQserverVersion(db.handle()) < 100000)
        return {CommitEnd::Unknown, QStringLiteral("this server (a PostgreSQL older than 10) cannot tell")};
    try {
        Transaction tx(db);
        // Granted once the lost transaction has ended, committed or rolled back.
        db.execOnce(QByteArray("SELECT pg_advisory_xact_lock_shared(") + kMarkClass + ", " + kMarkKey +
                        ") FROM (SELECT $1::bigint AS t) AS lost",
                    {transaction});
        const Result status = db.execOnce("SELECT txid_status($1)", {transaction});
        const QString end = status.isNull(0, 0) ? QString() : status.text(0, 0);
        if (end == QLatin1String("committed"))
            return {CommitEnd::Committed, QString()};
        if (end == QLatin1String("aborted"))
            return {CommitEnd::RolledBack, QString()};
        return {CommitEnd::Unknown, QStringLiteral("the server no longer knows the transaction")};
    } catch (const StoreError& e) {
        if (e.code() == StoreError::Locked)
            return {CommitEnd::Unknown, QStringLiteral("the session of the lost connection has not ended yet")};
        return {CommitEnd::Unknown, e.message()};
    }
}

}  // namespace kv::pq
