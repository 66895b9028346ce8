#include "store/server/tilllock.h"

#include "store/server/pq.h"
#include "store/storeerror.h"

#include <QStringList>

namespace kv {

namespace {

// The lock's key: a number of the program's own and the schema the tables are in (two keys of 32 bits, a
// kind of key no other lock of the program uses).
constexpr qint64 kTillLockClass = 1263946826;
constexpr const char* kTillLockSchemaKey = "hashtext(coalesce(current_schema(), ''))";

// "SELECT function(class, schema key)".
QByteArray lockStatement(const char* function)
{
    return QByteArray("SELECT ") + function + '(' + QByteArray::number(kTillLockClass) + ", " + kTillLockSchemaKey +
           ')';
}

QString replacedText(const pq::Connection& db)
{
    return QStringLiteral("The data on the server %1 is being replaced from a backup or a copy (kavolar-admin "
                          "restore or copy). Start the program again when that has finished.")
        .arg(db.serverName());
}

}  // namespace

void holdTillLock(pq::Connection& db)
{
    // Taken without waiting: a restore may take minutes, and a till says so at once instead.
    if (db.exec(lockStatement("pg_try_advisory_lock_shared")).text(0, 0) != QLatin1String("t"))
        throw DataBeingReplaced(replacedText(db));
}

SoleServerAccess::SoleServerAccess(const QString& connection) : m_db(std::make_unique<pq::Connection>(connection))
{
    m_db->ensureOpen();
    if (m_db->exec(lockStatement("pg_try_advisory_lock")).text(0, 0) == QLatin1String("t"))
        return;
    // Who holds it: tills share it, one session each; another restore or copy holds it alone. A till is
    // counted once by its client address and server process, and named by its address where the server
    // shows it to this login (local connections come from the server's own computer).
    const pq::Result r = m_db->execOnce(
        "SELECT count(DISTINCT coalesce(host(a.client_addr), '') || '/' || l.pid) FILTER (WHERE l.mode = "
        "'ShareLock'), count(*) FILTER (WHERE l.mode = 'ExclusiveLock'), string_agg(DISTINCT CASE WHEN "
        "a.client_port = -1 OR a.client_addr <<= '127.0.0.0/8' OR a.client_addr = '::1' THEN '' ELSE "
        "host(a.client_addr) END, ', ') FROM pg_locks l LEFT JOIN pg_stat_activity a ON a.pid = l.pid WHERE "
        "l.locktype = 'advisory' AND l.granted AND l.pid <> pg_backend_pid() AND l.database = (SELECT oid FROM "
        "pg_database WHERE datname = current_database()) AND l.classid = $1::bigint::oid AND l.objsubid = 2 AND "
        "l.objid = " +
            QByteArray(kTillLockSchemaKey) + "::oid",
        {kTillLockClass});
    const qint64 tills = r.int64(0, 0);
    if (tills == 0 && r.int64(0, 1) > 0)
        throw StoreError(StoreError::Locked,
                         QStringLiteral("another kavolar-admin restore or copy is working on the server %1: wait "
                                        "until it has finished; nothing was changed")
                             .arg(m_db->serverName()));
    QStringList places;
    for (const QString& address : r.text(0, 2).split(QLatin1String(", "))) {
        if (address.isEmpty() && !r.isNull(0, 2))
            places.append(QStringLiteral("the server's own computer"));
        else if (!address.isEmpty())
            places.append(address);
    }
    places.removeDuplicates();
    throw StoreError(
        StoreError::Locked,
        QStringLiteral("the program is running on %1 connected to the server %2%3: close it on every "
                       "till first; nothing was changed")
            .arg(tills == 1 ? QStringLiteral("1 till") : QStringLiteral("%1 tills").arg(tills), m_db->serverName(),
                 places.isEmpty() ? QString() : QStringLiteral(" (from %1)").arg(places.join(QLatin1String(", ")))));
}

SoleServerAccess::~SoleServerAccess() = default;

}  // namespace kv
