#pragma once
// The tables of a new data server.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kv {

// Makes the three tables (the file's names and fields, numbers as bigint or double precision, texts as
// text, each with its order column), their indexes, and the counter record A = 100001, B = 1, in one
// transaction, in the first schema of the connection's search path. Refuses (StoreError::CannotOpen) when
// any of the three tables is there already; nothing is changed then.
void initServer(const QString& connection);

// Gives the role (a till's login) every right a till needs on the server's tables (kv::tillRights(): the three
// tables, the program's own tables, the functions their triggers run, the schema), in one transaction, and
// nothing more. A server made by an older program first gets the program's own tables, triggers and indexes
// that it lacks, as the owner's till would make them at start. Run as the owner of the tables (or a
// superuser): another login gets StoreError::NoPermission. StoreError::CannotOpen when the server has no such
// role. Returns the GRANT statements run, then anything the shop should be told about the tables.
struct GrantOutcome {
    QList<QByteArray> statements;
    QStringList notes;
};
GrantOutcome grantTillRights(const QString& connection, const QString& role);

}  // namespace kv
