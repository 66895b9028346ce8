#include "store/schema.h"

namespace kv::schema {

QByteArray lineItemField(int n) { return QByteArray::number(n) + "itemcodeanditemname"; }
QByteArray lineQtyField(int n) { return QByteArray::number(n) + "qty"; }
QByteArray linePriceField(int n) { return QByteArray::number(n) + "price"; }
QByteArray lineTotalField(int n) { return QByteArray::number(n) + "TPrice"; }

const QList<Table>& tables()
{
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

const QList<Index>& indexes()
{
    static const QList<Index> all{{"bills_billno", "bills", "billno"}, {"Stocks_serialno", "Stocks", "serialno"}};
    return all;
}

QByteArray Index::createSql() const
{
    return "CREATE INDEX IF NOT EXISTS " + quoted(name) + " ON " + quoted(table) + " (" + quoted(field) + ")";
}

QByteArray billColumnList()
{
    QByteArray list;
    for (const Field& field : tables().at(2).fields)
        list += (list.isEmpty() ? "" : ", ") + quoted(field.name);
    return list;
}

QByteArray quoted(const QByteArray& name)
{
    // Brackets, not double quotes: SQLite reads a double-quoted name that matches no field as a text,
    // which would hide a missing field.
    return '[' + name + ']';
}

}  // namespace kv::schema
