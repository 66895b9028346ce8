#include "datacare/serverinit.h"

#include "store/schema.h"
#include "store/server/pq.h"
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
        const pq::Result found = db.execOnce("SELECT to_regclass($1) IS NOT NULL",
                                             {QString::fromLatin1(schema::quoted(table.name, Engine::Server))});
        if (found.text(0, 0) == QLatin1String("t"))
            throw StoreError(StoreError::CannotOpen,
                             QStringLiteral("The server %1 holds the table %2 already; nothing was changed")
                                 .arg(db.serverName(), QString::fromLatin1(table.name)));
    }
    for (const QByteArray& ddl :
         schema::createTableStatements(Engine::Server) + schema::createIndexStatements(Engine::Server) +
             QList<QByteArray>{ServerStore::uniqueBillNumbersStatement(), ServerStore::saveTokensStatement()} +
             ServerStore::changeNoteStatements() + schema::createBillDatesStatements(Engine::Server))
        db.exec(ddl);
    db.execOnce("INSERT INTO qq (rowid, a, b) VALUES (1, $1, $2)",
                {schema::kFirstBillNumber, schema::kFirstStockSerial});
    tx.commit();
}

}  // namespace kv
