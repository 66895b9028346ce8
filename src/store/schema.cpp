/*
 * Defines the three tables and two indexes once and derives SQL texts for both engines from them:
 * column lists, inserts, CREATE TABLE and CREATE INDEX, and the bill-dates look-up with its
 * triggers. Names pass through quoted(), with brackets and the name as written for the file, and
 * lower case in double quotes for the server. The look-up's statements are ordered so that what
 * the triggers need exists before them.
 */
#include "store/schema.h"

namespace kv::schema {

QByteArray lineItemField(int n) { return QByteArray::number(n) + "itemcodeanditemname"; }
QByteArray lineQtyField(int n) { return QByteArray::number(n) + "qty"; }
QByteArray linePriceField(int n) { return QByteArray::number(n) + "price"; }
QByteArray lineTotalField(int n) { return QByteArray::number(n) + "TPrice"; }

const QList<Table>& tables()
{
    // Built on the first call only. Bills gets 3 leading fields, 4 per line and Gtotoal: with 12
    // lines that is 3 + 48 + 1 = 52 fields, which is billno plus kBillTexts.
    static const QList<Table> all = [] {
        QList<Field> bill{{"billno", Kind::Whole}, {"Date", Kind::Text}, {"buyer", Kind::Text}};
        for (int n = 1; n <= kBillLines; ++n) {
            bill.append({lineItemField(n), Kind::Text});
            bill.append({lineQtyField(n), Kind::Text});
            bill.append({linePriceField(n), Kind::Text});
            bill.append({lineTotalField(n), Kind::Text});
        }
        bill.append({"Gtotoal", Kind::Text});
        return QList<Table>{
            {"qq", {{"A", Kind::Whole}, {"B", Kind::Whole}}},
            {"Stocks",
             {{"serialno", Kind::Whole},
              {"ITEMNAME", Kind::Text},
              {"stockqty", Kind::Number},
              {"sellingprice", Kind::Number},
              {"coastprice", Kind::Number},
              {"entereddate", Kind::Text}}},
            {"bills", bill},
        };
    }();
    return all;
}

// These rely on the order of tables(): counters at 0, Stocks at 1, bills at 2. Reordering that
// list changes what each of them returns.
const Table& counters() { return tables().at(0); }
const Table& stocks() { return tables().at(1); }
const Table& bills() { return tables().at(2); }

const QList<Index>& indexes()
{
    static const QList<Index> all{{"bills_billno", "bills", "billno"}, {"Stocks_serialno", "Stocks", "serialno"}};
    return all;
}

QByteArray insertStockSql()
{
    // The fields are listed in an order unlike the table's, with entereddate first, so callers
    // bind values in this order and not in schema order.
    return "INSERT INTO Stocks (entereddate, serialno, ITEMNAME, stockqty, sellingprice, coastprice) "
           "VALUES (?, ?, ?, ?, ?, ?)";
}

QByteArray insertBillSql() { return insertSql(bills()); }

QByteArray insertSql(const Table& table)
{
    // One "?" plus one ", ?" for each further field. For bills with 52 fields that gives 1 + 51 =
    // 52 placeholders, bound in table order, with file quoting always.
    return "INSERT INTO " + quoted(table.name) + " (" + columnList(table, Engine::File) + ") VALUES (?" +
           QByteArray(", ?").repeated(table.fields.size() - 1) + ")";
}

QByteArray billColumnList() { return columnList(bills(), Engine::File); }

QByteArray columnList(const Table& table, Engine engine)
{
    QByteArray list;
    for (const Field& field : table.fields)
        list += (list.isEmpty() ? "" : ", ") + quoted(field.name, engine);
    return list;
}

QByteArray serverName(const QByteArray& name) { return name.toLower(); }

QByteArray quoted(const QByteArray& name, Engine engine)
{
    // Brackets in the file, not double quotes: SQLite reads a double-quoted name that matches no field as
    // a text, which would hide a missing field. PostgreSQL has no such fallback.
    if (engine == Engine::Server)
        return '"' + serverName(name) + '"';
    return '[' + name + ']';
}

namespace {

const char* typeOf(Kind kind, Engine engine)
{
    const bool server = engine == Engine::Server;
    switch (kind) {
    case Kind::Whole: return server ? "bigint" : "INTEGER";
    case Kind::Number: return server ? "double precision" : "REAL";
    case Kind::Text: return server ? "text" : "TEXT";
    }
    return "TEXT";
}

}  // namespace

QList<QByteArray> createTableStatements(Engine engine)
{
    QList<QByteArray> statements;
    for (const Table& table : tables()) {
        QByteArray ddl = "CREATE TABLE " + quoted(table.name, engine) + " (";
        // Only the server gets an explicit order column as primary key. The file keeps SQLite's
        // implicit rowid, so its column list is the fields alone.
        if (engine == Engine::Server)
            ddl += quoted(kOrderField, engine) + " bigint PRIMARY KEY, ";
        for (int i = 0; i < table.fields.size(); ++i)
            ddl += (i ? ", " : "") + quoted(table.fields[i].name, engine) + ' ' + typeOf(table.fields[i].kind, engine);
        statements.append(ddl + ')');
    }
    return statements;
}

QByteArray createIndexStatement(const Index& index, Engine engine)
{
    // SQLite's index holds the rowid after the field, so equal numbers come in the order of adding; the
    // server's index holds its order column for the same reason.
    const QByteArray fields = engine == Engine::Server
                                  ? quoted(index.field, engine) + ", " + quoted(kOrderField, engine)
                                  : quoted(index.field, engine);
    return "CREATE INDEX IF NOT EXISTS " + quoted(index.name, engine) + " ON " + quoted(index.table, engine) + " (" +
           fields + ')';
}

QList<QByteArray> createIndexStatements(Engine engine)
{
    QList<QByteArray> statements;
    for (const Index& index : indexes())
        statements.append(createIndexStatement(index, engine));
    return statements;
}

namespace {

// The key of a bill's date in the look-up; the file's trigger and its filling use the same expression.
constexpr const char* kFileDateKey = "coalesce(NEW.[Date], '')";

// The bounds are kept in two steps. The INSERT adds the date with this bill as both first and last
// only when the date is absent. The UPDATE then widens the bounds with min and max. For example,
// bounds 5..9 and a new bill at rowid 12 give 5..12.
QByteArray fileTriggerBody()
{
    // No conflict clause: a bill written with INSERT OR REPLACE would lend it its own and lose the bounds.
    return QByteArray("BEGIN INSERT INTO ") + kBillDatesTable + " (bill_date, first_bill, last_bill) SELECT " +
           kFileDateKey + ", NEW.rowid, NEW.rowid WHERE NOT EXISTS (SELECT 1 FROM " + kBillDatesTable +
           " WHERE bill_date = " + kFileDateKey + "); UPDATE " + kBillDatesTable +
           " SET first_bill = min(first_bill, NEW.rowid), last_bill = max(last_bill, NEW.rowid) WHERE bill_date = " +
           kFileDateKey + "; END";
}

// The server's triggers run once per statement over the rows it added or changed: a COPY of a million bills makes
// one change of the look-up, not a million changes of one row (each a new version the transaction keeps).
constexpr const char* kServerDatesFunction = "kavolar_keep_bill_dates";

QByteArray serverTrigger(const char* name, const char* event)
{
    // The function reads the transition table by the name kept_bills, so this clause and the
    // function's SELECT must use the same name.
    return QByteArray("CREATE TRIGGER ") + name + " AFTER " + event +
           " ON bills REFERENCING NEW TABLE AS kept_bills FOR EACH STATEMENT EXECUTE FUNCTION " + kServerDatesFunction +
           "()";
}

}  // namespace

QList<QByteArray> billDatesTableStatements(Engine engine)
{
    if (engine == Engine::File)
        return {QByteArray("CREATE TABLE IF NOT EXISTS ") + kBillDatesTable +
                " (bill_date TEXT NOT NULL PRIMARY KEY, first_bill INTEGER NOT NULL, last_bill INTEGER NOT NULL) "
                "WITHOUT ROWID"};
    // The function groups the statement's rows by date text and merges each group into the stored
    // bounds with least and greatest on conflict. It returns NULL because the result of an AFTER
    // statement trigger is not used.
    return {QByteArray("CREATE TABLE IF NOT EXISTS ") + kBillDatesTable +
                " (bill_date text PRIMARY KEY, first_bill bigint NOT NULL, last_bill bigint NOT NULL)",
            QByteArray("CREATE OR REPLACE FUNCTION ") + kServerDatesFunction +
                "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + kBillDatesTable +
                " AS d (bill_date, first_bill, last_bill) SELECT coalesce(date, ''), min(rowid), max(rowid) FROM "
                "kept_bills GROUP BY 1 ON CONFLICT (bill_date) DO UPDATE SET first_bill = least(d.first_bill, "
                "EXCLUDED.first_bill), last_bill = greatest(d.last_bill, EXCLUDED.last_bill); RETURN NULL; END $$"};
}

QList<Trigger> billDatesTriggers(Engine engine)
{
    if (engine == Engine::File)
        return {{"kavolar_bill_dates_added",
                 "CREATE TRIGGER kavolar_bill_dates_added AFTER INSERT ON [bills] " + fileTriggerBody()},
                {"kavolar_bill_dates_changed",
                 "CREATE TRIGGER kavolar_bill_dates_changed AFTER UPDATE ON [bills] " + fileTriggerBody()}};
    return {{"kavolar_bill_dates_added", serverTrigger("kavolar_bill_dates_added", "INSERT")},
            {"kavolar_bill_dates_changed", serverTrigger("kavolar_bill_dates_changed", "UPDATE")}};
}

QByteArray fillBillDatesStatement(Engine engine)
{
    // The file brackets Date while the server names its lower-case column bare. Both turn no value
    // into the empty text, the same key the triggers use.
    const QByteArray date = engine == Engine::File ? "coalesce([Date], '')" : "coalesce(date, '')";
    // Each date group's smallest and largest rowid become its bounds. There is no conflict
    // handling, so the look-up must be empty before this runs.
    return QByteArray("INSERT INTO ") + kBillDatesTable + " (bill_date, first_bill, last_bill) SELECT " + date +
           ", min(rowid), max(rowid) FROM bills GROUP BY " + date;
}

QByteArray createBillDatesFillingStatement(Engine engine)
{
    const char* type = engine == Engine::File ? "INTEGER" : "bigint";
    return QByteArray("CREATE TABLE IF NOT EXISTS ") + kBillDatesFillingTable + " (folded " + type +
           " NOT NULL, fold_to " + type + " NOT NULL)";
}

QList<QByteArray> createBillDatesStatements(Engine engine)
{
    // The table statements come first: the server's triggers call the function made there, and the
    // file's triggers write into the table.
    QList<QByteArray> statements = billDatesTableStatements(engine);
    for (const Trigger& trigger : billDatesTriggers(engine))
        statements.append(trigger.statement);
    return statements;
}

}  // namespace kv::schema
