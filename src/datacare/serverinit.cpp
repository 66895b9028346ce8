/*
 * Sets up a new server's tables and gives a till's role its rights on them. initServer checks that
 * every schema table is absent before it runs any statement, and it does all of its work inside
 * one transaction. grantTillRights first lets a ServerStore verify the server and add missing
 * indexes over its own connection. It then grants on a second connection in a separate transaction
 * and checks afterwards what the role really holds. Any NoPermission on that path is rethrown with
 * a hint to use the owner's login.
 */
#include "datacare/serverinit.h"

#include "store/schema.h"
#include "store/server/pq.h"
#include "store/server/rights.h"
#include "store/server/serverstore.h"
#include "store/storeerror.h"

namespace kv {

using schema::Engine;
using schema::Table;

void initServer(const QString& connection)
{
    pq::Connection db(connection);
    db.setSessionSetup(ServerStore::sessionSetup());
    db.ensureOpen();
    pq::Transaction tx(db);
    for (const Table& table : schema::tables()) {
        // to_regclass gives null for a name the server does not know, so the query is true only
        // for an existing table; the name is quoted the way the server engine quotes it.
        const pq::Result found = db.execOnce("SELECT to_regclass($1) IS NOT NULL",
                                             {QString::fromLatin1(schema::quoted(table.name, Engine::Server))});
        // "t" is the server's text form of a true boolean.
        if (found.text(0, 0) == QLatin1String("t"))
            throw StoreError(StoreError::CannotOpen,
                             QStringLiteral("The server %1 holds the table %2 already; nothing was changed")
                                 .arg(db.serverName(), QString::fromLatin1(table.name)));
    }
    // Statements run in list order: the tables first, then the indexes and the other statements
    // that refer to them.
    for (const QByteArray& ddl :
         schema::createTableStatements(Engine::Server) + schema::createIndexStatements(Engine::Server) +
             QList<QByteArray>{ServerStore::uniqueBillNumbersStatement(), ServerStore::backupDaysStatement()} +
             ServerStore::changeNoteStatements() + schema::createBillDatesStatements(Engine::Server))
        db.exec(ddl);
    // The single counter record, with rowid 1, starts at the schema's first bill number and first
    // stock serial.
    db.execOnce("INSERT INTO qq (rowid, a, b) VALUES (1, $1, $2)",
                {schema::kFirstBillNumber, schema::kFirstStockSerial});
    // Nothing is committed unless every check and statement above succeeded.
    tx.commit();
}

GrantOutcome grantTillRights(const QString& connection, const QString& role)
{
    GrantOutcome outcome;
    try {
        {
            // The store's connection ends with this scope, before the grants open their own.
            ServerStore store(connection);
            store.verify();
            outcome.notes = store.ensureIndexes();
        }
        pq::Connection db(connection);
        db.setSessionSetup(ServerStore::sessionSetup());
        db.ensureOpen();
        pq::Transaction tx(db);
        outcome.statements = grantStatements(db, role);
        for (const QByteArray& statement : outcome.statements)
            db.exec(statement);
        // A login that may not give a right is only warned by the server: what the role holds now is looked at.
        const QList<LackedRight> lacked = missingTillRights(db, true, role);
        if (!lacked.isEmpty()) {
            QStringList names;
            for (const LackedRight& right : lacked)
                names.append(right.name());
            throw StoreError(StoreError::NoPermission,
                             QStringLiteral("the rights %1 could not be given").arg(names.join(QLatin1String(", "))));
        }
        tx.commit();
    } catch (const StoreError& e) {
        // Other errors pass on unchanged. NoPermission from any step, including verify and the
        // check of lacked rights, gets the owner hint with the first message kept in parentheses.
        if (e.code() != StoreError::NoPermission)
            throw;
        throw StoreError(StoreError::NoPermission,
                         QStringLiteral("only the owner of the shop's tables (or a superuser) may give rights on them: "
                                        "name a connection with the owner's user; nothing was changed (%1)")
                             .arg(e.message()));
    }
    return outcome;
}

}  // namespace kv
