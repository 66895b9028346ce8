#pragma once
// The three tables of the data file and their fields. Field names are matched ignoring case.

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

constexpr int kBillLines = 12;

// The four fields of bill line n (1 to 12).
QByteArray lineItemField(int n);   // "1itemcodeanditemname"
QByteArray lineQtyField(int n);    // "1qty"
QByteArray linePriceField(int n);  // "1price"
QByteArray lineTotalField(int n);  // "1TPrice"

// qq, Stocks, bills, in that order.
const QList<Table>& tables();

// The look-up indexes the program relies on: bills by number, stock items by serial number.
struct Index {
    QByteArray name;
    QByteArray table;
    QByteArray field;
    QByteArray createSql() const;  // CREATE INDEX IF NOT EXISTS ...
};
const QList<Index>& indexes();

// Every field of bills, quoted and separated by commas, in the order of the table.
QByteArray billColumnList();

// A name quoted for SQL (several bill fields begin with a digit). Names hold no brackets.
QByteArray quoted(const QByteArray& name);

}  // namespace kv::schema
