#pragma once
// The rights a till's login needs on the server, and nothing more: the program's work on the three tables,
// the program's own tables beside them, and the functions its triggers run (LISTEN and NOTIFY need no
// right; the program uses no sequences: order numbers come from the tables themselves, with the counter
// locked). kavolar-admin server-grant gives them; a till that lacks one says which, in words, with that
// command.

#include <QList>
#include <QString>
#include <QStringList>

namespace kv::pq {
class Connection;
}  // namespace kv::pq

namespace kv {

struct TillRight {
    enum class On { Schema, Table, Function };
    On on;
    const char* object;  // a table's or function's name as the statements use it; unused for the schema
    const char* right;   // SELECT, INSERT, UPDATE, EXECUTE, USAGE
};

// Every right a till needs, the schema of the tables first.
const QList<TillRight>& tillRights();

// The table of the daily backups' days (its rights are told once, by the backup, not at every start).
constexpr const char* kBackupDaysTable = "kavolar_backups";

// A right the connection's login lacks: the kind of object ("schema", "table", "function"), its name as
// the server shows it, and the right.
struct LackedRight {
    QString kind, object, right;
    // "INSERT on kavolar_bill_dates".
    QString name() const;
};

// The rights among tillRights() that the connection's login (or the role named) lacks on objects that are
// there, in their order; the backup days' table left out unless asked for.
QList<LackedRight> missingTillRights(pq::Connection& db, bool backupDays = false, const QString& role = QString());

// What a till says when its login lacks rights: which, in words, and the command that gives them, as a part
// of a sentence ("the server … does not let this till's login …", no full stop). With no rights named (the
// server refused something else), the server's own text is added.
QString missingRightsText(pq::Connection& db, const QList<LackedRight>& missing, const QString& serverText = QString());

// The GRANT statements that give the role every right of tillRights() on the objects that are there, with
// the names quoted by the server. StoreError::CannotOpen when the server has no such role.
QList<QByteArray> grantStatements(pq::Connection& db, const QString& role);

}  // namespace kv
