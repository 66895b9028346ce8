#include "store/server/rights.h"

#include "store/schema.h"
#include "store/server/pq.h"
#include "store/storeerror.h"

#include <QRegularExpression>

namespace kv {

namespace {

using On = TillRight::On;

// The schema the connection string means for the tables: the first of its search path that is there, whether
// or not this login may reach it (the server's current_schema() passes over one it may not).
constexpr const char* kTablesSchema =
    "(SELECT n.nspname FROM unnest(string_to_array(current_setting('search_path'), ',')) WITH ORDINALITY AS "
    "s(name, i) JOIN pg_namespace n ON n.nspname = CASE WHEN trim(s.name) IN ('\"$user\"', '$user') THEN "
    "current_user ELSE trim(BOTH '\"' FROM trim(s.name)) END ORDER BY s.i LIMIT 1)";

// "a", "a and b", "a, b and c".
QString listed(QStringList items)
{
    const QString last = items.isEmpty() ? QString() : items.takeLast();
    return items.isEmpty() ? last : items.join(QLatin1String(", ")) + QStringLiteral(" and ") + last;
}

const char* kindName(On on)
{
    switch (on) {
    case On::Schema: return "schema";
    case On::Table: return "table";
    case On::Function: return "function";
    }
    return "";
}

// What rights on one object let a till do, in words: "read, add rows to and change rows of the table bills".
QString inWords(const QString& kind, const QString& object, const QStringList& rights)
{
    if (kind == QLatin1String("schema"))
        return QStringLiteral("reach the schema %1 that holds the tables").arg(object);
    if (kind == QLatin1String("function"))
        return QStringLiteral("run the function %1 (the tables' triggers run it)").arg(object);
    QStringList verbs;
    for (const QString& right : rights)
        verbs.append(right == QLatin1String("SELECT")   ? QStringLiteral("read")
                     : right == QLatin1String("INSERT") ? QStringLiteral("add rows to")
                     : right == QLatin1String("UPDATE") ? QStringLiteral("change rows of")
                                                        : QStringLiteral("use"));
    return QStringLiteral("%1 the table %2").arg(listed(verbs), object);
}

// A role's name as a shell takes it, for the command shown.
QString shellWord(const QString& word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.@-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    return u'\'' + QString(word).replace(u'\'', QLatin1String("'\\''")) + u'\'';
}

}  // namespace

const QList<TillRight>& tillRights()
{
    // Counters are read and raised (a row locked for a change needs UPDATE); items are added, changed and
    // sold from; bills are only added; the look-up of bill dates is kept by the bills' trigger in the saving
    // transaction; the backups' days are read and noted by the daily backup.
    static const QList<TillRight> rights{
        {On::Schema, "", "USAGE"},
        {On::Table, "qq", "SELECT"},
        {On::Table, "qq", "UPDATE"},
        {On::Table, "stocks", "SELECT"},
        {On::Table, "stocks", "INSERT"},
        {On::Table, "stocks", "UPDATE"},
        {On::Table, "bills", "SELECT"},
        {On::Table, "bills", "INSERT"},
        {On::Table, schema::kBillDatesTable, "SELECT"},
        {On::Table, schema::kBillDatesTable, "INSERT"},
        {On::Table, schema::kBillDatesTable, "UPDATE"},
        {On::Table, kBackupDaysTable, "SELECT"},
        {On::Table, kBackupDaysTable, "INSERT"},
        {On::Function, "kavolar_note_change()", "EXECUTE"},
        {On::Function, "kavolar_keep_bill_dates()", "EXECUTE"},
    };
    return rights;
}

QString LackedRight::name() const { return QStringLiteral("%1 on %2").arg(right, object); }

QList<LackedRight> missingTillRights(pq::Connection& db, bool backupDays, const QString& role)
{
    QStringList kinds, objects, rights;
    for (const TillRight& r : tillRights()) {
        if (!backupDays && qstrcmp(r.object, kBackupDaysTable) == 0)
            continue;
        kinds.append(QLatin1String(kindName(r.on)));
        objects.append(QLatin1String(r.object));
        rights.append(QLatin1String(r.right));
    }
    // One round trip; an object that is not there lacks nothing (the program does without it, or says what
    // is missing elsewhere).
    const auto array = [](const QStringList& texts) {
        QStringList quoted;
        for (const QString& t : texts)
            quoted.append(u'"' + t + u'"');
        return u'{' + quoted.join(u',') + u'}';
    };
    // The role: the login's own unless one is named ($4).
    const pq::Result r = db.execOnce(
        QByteArray("SELECT k, CASE k WHEN 'schema' THEN ") + kTablesSchema +
            " ELSE regexp_replace(o, '\\(\\)$', '') END, p FROM unnest($1::text[], $2::text[], $3::text[]) WITH "
            "ORDINALITY AS needed(k, o, p, i), (SELECT coalesce($4, current_user) AS who) AS asked WHERE CASE k WHEN "
            "'schema' THEN NOT has_schema_privilege(who, " +
            kTablesSchema +
            ", p) WHEN 'table' THEN to_regclass(o) IS NOT NULL AND NOT has_table_privilege(who, to_regclass(o), p) "
            "ELSE to_regprocedure(o) IS NOT NULL AND NOT has_function_privilege(who, to_regprocedure(o)::oid, p) END "
            "ORDER BY i",
        {array(kinds), array(objects), array(rights), role.isEmpty() ? QVariant() : QVariant(role)});
    QList<LackedRight> missing;
    for (int i = 0; i < r.rows(); ++i)
        missing.append({r.text(i, 0), r.text(i, 1), r.text(i, 2)});
    return missing;
}

QString missingRightsText(pq::Connection& db, const QList<LackedRight>& missing, const QString& serverText)
{
    const QString login = db.exec("SELECT current_user").text(0, 0);
    // One phrase for each object, its rights in the order of tillRights().
    QStringList words, names;
    for (int i = 0; i < missing.size();) {
        QStringList rights;
        int next = i;
        for (; next < missing.size() && missing[next].kind == missing[i].kind &&
               missing[next].object == missing[i].object;
             ++next)
            rights.append(missing[next].right);
        words.append(inWords(missing[i].kind, missing[i].object, rights));
        names.append(QStringLiteral("%1 on %2").arg(listed(rights), missing[i].object));
        i = next;
    }
    const QString refused =
        words.isEmpty()
            ? QStringLiteral("the server %1 refused this till's login \"%2\" a right the program needs (%3).")
                  .arg(db.serverName(), login, serverText)
            : QStringLiteral("the server %1 does not let this till's login \"%2\" %3 (it lacks the %4 %5).")
                  .arg(db.serverName(), login, words.join(QLatin1String("; ")),
                       missing.size() == 1 ? QStringLiteral("right") : QStringLiteral("rights"),
                       names.join(QLatin1String("; ")));
    return refused + QStringLiteral(" The owner of the shop's tables gives a till's login every right the program "
                                    "needs with\n    kavolar-admin server-grant %1 \"CONNECTION\"\n(CONNECTION: the "
                                    "server's connection string with the owner's user, as for server-init)")
                         .arg(shellWord(login));
}

QList<QByteArray> grantStatements(pq::Connection& db, const QString& role)
{
    if (db.execOnce("SELECT 1 FROM pg_roles WHERE rolname = $1", {role}).rows() == 0)
        throw StoreError(StoreError::CannotOpen,
                         QStringLiteral("the server %1 has no login (role) \"%2\"; make it first, for example with "
                                        "\"sudo -u postgres createuser --pwprompt %2\"; nothing was changed")
                             .arg(db.serverName(), role));
    // Names are quoted by the server: a role's name is never pasted into a statement as it was typed.
    const pq::Result names = db.execOnce("SELECT quote_ident($1), quote_ident(current_schema())", {role});
    const QByteArray grantee = names.bytes(0, 0).toByteArray();
    QList<QByteArray> statements{"GRANT USAGE ON SCHEMA " + names.bytes(0, 1).toByteArray() + " TO " + grantee};
    // The rights of each table (or function) in one statement, for those that are there.
    QList<QPair<QByteArray, QByteArray>> grouped;
    for (const TillRight& r : tillRights()) {
        if (r.on == On::Schema)
            continue;
        const QByteArray object = (r.on == On::Table ? "TABLE " : "FUNCTION ") + QByteArray(r.object);
        if (!grouped.isEmpty() && grouped.last().first == object)
            grouped.last().second += ", " + QByteArray(r.right);
        else
            grouped.append({object, QByteArray(r.right)});
    }
    for (const auto& [object, rights] : grouped) {
        const QByteArray name = object.mid(object.indexOf(' ') + 1);
        const bool there = db.execOnce(object.startsWith("TABLE") ? "SELECT to_regclass($1) IS NOT NULL"
                                                                  : "SELECT to_regprocedure($1) IS NOT NULL",
                                       {QString::fromLatin1(name)})
                               .text(0, 0) == QLatin1String("t");
        if (there)
            statements.append("GRANT " + rights + " ON " + object + " TO " + grantee);
    }
    return statements;
}

}  // namespace kv
