/*
 * Builds the fixture's tables as plain jet3 values and passes them to the writer. oldFileTables
 * starts from qq, Stocks and bills, then applies the options in a fixed order: edited inserts a
 * dropped table and changes Stocks layouts, extras adds a field and a table, and last the named
 * table or field is removed from whatever the earlier steps produced. writeOldFile hands the
 * result, with the fixture's password, to writeJet3File.
 */
#include "oldfile.h"

namespace kv::test {

using jet3::Column;
using jet3::Record;
using jet3::Table;
using jet3::Type;
using jet3::Value;

namespace {

Value t(const char* bytes) { return Value::text(QByteArray(bytes)); }
Value n(double number) { return Value::of(number); }
const Value kNull = Value::null();

Table counters() { return {"qq", {{"A", Type::Long}, {"B", Type::Long}}, {{{n(100004), n(100236)}}}}; }

Table stocks(const OldFileOptions& options)
{
    Table table{"Stocks",
                {{"SerialNo", Type::Long},
                 {"ItemName", Type::Text, 50},
                 {"StockQTY", Type::Double},
                 {"SellingPrice", Type::Currency},
                 {"coastprice", Type::Single},
                 {"entereddate", Type::Text, 11}},
                {}};
    // Each record lists one value per column in column order; the writer has nothing else to match
    // values to fields by.
    table.records = {
        {{n(1), t("Rice 1 kg"), n(120), n(58.5), n(52.1), t("05/Jan/2007")}},
        {{n(2), t("rh;f;fiu"), n(12.25), n(1234.5), n(1100), t("05/Jan/2007")}},
        {{n(100235), t("Tea \x92Gold\x92 250 g \xa3"), n(-3), n(0), kNull, t("")}},
        {{n(3), t(""), kNull, kNull, kNull, kNull}},
    };
    if (options.edited) {
        // The insert shifts the later records: [1, 2, 100235, 3] becomes [1, 99, 2, 100235, 3], so
        // index 3 below is the record with serial 100235, which becomes the moved one.
        table.records.insert(
            1, {{n(99), t("Sold out and deleted"), n(0), n(1), n(1), t("01/Jan/2007")}, Record::Layout::Deleted});
        table.records[3].layout = Record::Layout::Moved;
    }
    // Runs after the edited step, so the inserted deleted record also gets a Remarks value and
    // every record keeps one value per column.
    if (options.extras) {
        table.columns.append({"Remarks", Type::Text, 50});
        for (Record& record : table.records)
            record.values.append(t("fresh stock"));
    }
    return table;
}

Table bills()
{
    // 3 leading columns, 12 lines of 4 and Gtotoal make 52 columns; each record below builds
    // exactly 52 values.
    Table table{"bills", {{"billno", Type::Double}, {"Date", Type::Text, 11}, {"Buyer", Type::Memo}}, {}};
    for (int line = 1; line <= 12; ++line) {
        table.columns.append({QByteArray::number(line) + "itemcodeanditemname", Type::Text, 50});
        table.columns.append({QByteArray::number(line) + "qty", Type::Text, 10});
        table.columns.append({QByteArray::number(line) + "price", Type::Text, 15});
        // The old program writes line 1 as 1TPrice and the others in lower case.
        table.columns.append({QByteArray::number(line) + (line == 1 ? "TPrice" : "tprice"), Type::Text, 15});
    }
    table.columns.append({"Gtotoal", Type::Text, 15});

    // Appends four copies of value for each line from `from` through 12: from 3 adds 40 values.
    const auto emptyLines = [](QList<Value>& values, int from, const Value& value) {
        for (int line = from; line <= 12; ++line)
            values << value << value << value << value;
    };
    QList<Value> first{n(100001), t("05/Jan/2007"), t("Kannan\r\nMain Road")};
    first << t("1            Rice 1 kg") << t("2") << t("058.50") << t("117.00");
    first << t("2            rh;f;fiu") << t("1") << t("1,234.50") << t("1,234.50");
    emptyLines(first, 3, t(""));
    first << t("1,351.50");

    QList<Value> full{n(100002), t("06/Jan/2007"), t("")};
    for (int line = 1; line <= 12; ++line) {
        full << Value::text("100235            Tea \x92Gold\x92 250 g") << Value::text(QByteArray::number(line));
        full << t("010.00") << Value::text(QByteArray::number(line * 10).rightJustified(3, '0') + ".00");
    }
    full << t("780.00");

    QByteArray address = "Murugan Stores\r\n";
    // Adds 29 bytes a turn until the text reaches 600 bytes: 16 + 21 × 29 = 625.
    while (address.size() < 600)
        address += "12 North Car Street, Madurai ";
    QList<Value> third{n(100003), kNull, Value::text(address)};
    third << kNull << kNull << kNull << kNull;
    third << t("3            ") << t("") << t("") << t("");
    emptyLines(third, 3, kNull);
    third << kNull;

    table.records = {{first}, {full}, {third}};
    return table;
}

}  // namespace

QList<Table> oldFileTables(const OldFileOptions& options)
{
    QList<Table> tables{counters(), stocks(options), bills()};
    if (options.extras)
        tables.append({"Customers", {{"Name", Type::Text, 50}}, {{{t("Kannan")}}}});
    if (options.edited)
        tables.insert(1, {"Temp1", {{"x", Type::Long}}, {{{n(1)}}}, true});
    for (int i = 0; i < tables.size(); ++i) {
        Table& table = tables[i];
        if (table.name == options.withoutTable) {
            // Stepping i back keeps the loop on the table that moved into the removed one's place.
            tables.removeAt(i--);
            continue;
        }
        for (int c = 0; c < table.columns.size(); ++c) {
            if (table.name + '.' + table.columns[c].name != options.withoutField)
                continue;
            // The value at the same index goes from every record so values stay aligned with
            // columns.
            table.columns.removeAt(c);
            for (Record& record : table.records)
                record.values.removeAt(c);
        }
    }
    return tables;
}

bool writeOldFile(const QString& path, const OldFileOptions& options)
{
    return jet3::writeJet3File(path, oldFileTables(options), kOldFilePassword);
}

}  // namespace kv::test
