#pragma once
// The three tables of the data and their fields, and the indexes the look-ups need, for both engines: the
// encrypted file and a PostgreSQL server. Field names are matched ignoring case.

#include "common/billrules.h"

#include <QByteArray>
#include <QList>

namespace kv::schema {

enum class Kind { Whole, Number, Text };

struct Field {
    QByteArray name;
    Kind kind;
};

struct Table {
    QByteArray name;
    QList<Field> fields;
};

// Bills and items are looked up by number; these keep a look-up from reading the whole table.
struct Index {
    QByteArray name;
    QByteArray table;
    QByteArray field;
};

enum class Engine { File, Server };

constexpr int kBillLines = kv::kBillLines;
// The texts of a bill after its number: Date, buyer, the four fields of each line, Gtotoal.
constexpr int kBillTexts = 2 + 4 * kBillLines + 1;

// The counters of new data: the first bill gets 100001, the first stock item 1.
constexpr qint64 kFirstBillNumber = 100001;
constexpr qint64 kFirstStockSerial = 1;

// The column that keeps the order of adding on the server (1, 2, 3, … with no gaps), where the file has
// SQLite's own rowid. A server table has it besides the fields below.
constexpr const char* kOrderField = "rowid";

// The four fields of bill line n (1 to 12).
QByteArray lineItemField(int n);   // "1itemcodeanditemname"
QByteArray lineQtyField(int n);    // "1qty"
QByteArray linePriceField(int n);  // "1price"
QByteArray lineTotalField(int n);  // "1TPrice"

// qq, Stocks, bills, in that order.
const QList<Table>& tables();
const Table& counters();
const Table& stocks();
const Table& bills();
const QList<Index>& indexes();

// Every field of bills, quoted and separated by commas, in the order of the table (file engine).
QByteArray billColumnList();
// Every field of a table, quoted for the engine and separated by commas, in the order of the table.
QByteArray columnList(const Table& table, Engine engine);

// A name quoted for SQL (several bill fields begin with a digit). Names hold no brackets or quotes.
// The file keeps the names as written; the server keeps them in lower case, the way PostgreSQL stores a
// name written without quotes, so that plain SQL (SELECT * FROM Stocks) reaches them.
QByteArray quoted(const QByteArray& name, Engine engine = Engine::File);
// The name as the server stores it.
QByteArray serverName(const QByteArray& name);

// The file's statements that add a stock item (entereddate, serialno, ITEMNAME, stockqty, sellingprice,
// coastprice) and a bill (billno, then the kBillTexts texts), with their values bound by position.
QByteArray insertStockSql();
QByteArray insertBillSql();
// The file's statement that adds a record with every field of the table, bound by position in table order.
QByteArray insertSql(const Table& table);

// CREATE TABLE statements for the three tables, in the engine's column types.
QList<QByteArray> createTableStatements(Engine engine);
// CREATE INDEX IF NOT EXISTS statements for the indexes.
QByteArray createIndexStatement(const Index& index, Engine engine);
QList<QByteArray> createIndexStatements(Engine engine);

// The look-up of bill dates, the program's own table beside the three: for each date text the bills hold
// (exactly as stored; no value as the empty text) the first and the last record, in the order of adding,
// that holds it. Triggers on bills keep it inside the transaction of every bill added or changed, whatever
// program writes, so a report of a few days reads the records between those bounds and no others. It is
// keyed by the text rather than by the day: the program reads each text with its own rule in the user's
// locale, texts it cannot read included, so the look-up never has to know how dates are written.
constexpr const char* kBillDatesTable = "kavolar_bill_dates";
// Makes the table, and on the server the triggers' function, where missing.
QList<QByteArray> billDatesTableStatements(Engine engine);
// The triggers, by name, and the statement that makes each.
struct Trigger {
    QByteArray name;
    QByteArray statement;
};
QList<Trigger> billDatesTriggers(Engine engine);
// Fills the (empty) look-up from every bill stored.
QByteArray fillBillDatesStatement(Engine engine);
// Everything a new file or server needs for the look-up: the table, the triggers, nothing to fill.
QList<QByteArray> createBillDatesStatements(Engine engine);

// While the look-up is made in steps (see BillDatesMaker), the program's own table holds one record: the
// last bill (its record in the order of adding) folded in so far and the last one the steps must fold in;
// later bills come in through the triggers. The look-up is ready only when no such record is left.
constexpr const char* kBillDatesFillingTable = "kavolar_bill_dates_filling";
QByteArray createBillDatesFillingStatement(Engine engine);

}  // namespace kv::schema
