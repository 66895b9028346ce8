// kavolar-admin export and import-stock: the CSV reader and writer, the stock's round trip, the bills one
// row per line, refusals, files readable by their owner only, and the guard against spreadsheet formulas.

#include "admin/csv.h"
#include "admin/exchange.h"
#include "admintool.h"
#include "common/numbers.h"
#include "store/records.h"
#include "storedata.h"
#include "testsupport.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;
using namespace kv::admintest;
using kv::test::SetClock;
using kv::test::TempDataFile;

namespace {

// Each stock item as texts, in the order of adding (numbers as the export writes them; a text the file
// holds in a number field is marked).
QStringList stockRows(const test::TestData& data)
{
    // Reads the records of schema::stocks() in adding order. Field 0 becomes an integer text,
    // fields 2 to 4 become exact number texts in the C locale, whatever default locale a test set,
    // and fields 1 and 5 stay as stored. For example, {1, Rice, 10.0, 58.0, 52.0, 01/Jan/2026}
    // becomes "1|Rice|10|58|52|01/Jan/2026".
    QStringList rows;
    for (const QVariantList& record : data.values(schema::stocks())) {
        QStringList fields{QString::number(record[0].toLongLong()), record[1].toString()};
        // Columns 2, 3 and 4 are the number fields. A string found there gets a "text:" prefix, so
        // a stored text never compares equal to a number of the same look.
        for (int c : {2, 3, 4})
            fields.append(record[c].typeId() == QMetaType::QString
                              ? QStringLiteral("text:") + record[c].toString()
                              : exactNumberText(record[c].toDouble(), QLocale::c()));
        fields.append(record[5].toString());
        rows.append(fields.join(u'|'));
    }
    return rows;
}

// Everything the data holds, to show that nothing was written: every table's records, and the file's
// bytes.
QStringList everythingIn(const test::TestData& data)
{
    // Collects every table's records plus, for a file, a hash of its bytes. This way a write that
    // left the records alone but touched the file still shows up. On a server only the records are
    // compared.
    QStringList all;
    for (const schema::Table& table : schema::tables())
        all += data.records(table);
    if (!data.onServer())
        all.append(QString::fromLatin1(test::fileHash(data.settings().dataFilePath()).toHex()));
    return all;
}

}  // namespace

// Tests the CSV reader and writer directly, then the export and import-stock commands run through
// Tool on a file and, where one is reachable, on a server.
class AdminCsvTest : public QObject {
    Q_OBJECT
private slots:
    // stockRoundTrip sets a German or Tamil default locale, so every test starts and ends from US
    // English.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void csvRecords_data();
    void csvRecords();
    void stockRoundTrip_data();
    void stockRoundTrip();
    void importAddsLikeTheStockEntryPanel_data();
    void importAddsLikeTheStockEntryPanel();
    void importRefusesUnreadableRows_data();
    void importRefusesUnreadableRows();
    void exportBillsOneRowPerLine_data();
    void exportBillsOneRowPerLine();
    void exportToAFileThatCannotBeWritten();
    void exportToAPipe();
    void exportsAreTheOwnersOnly_data();
    void exportsAreTheOwnersOnly();
    void exportSaysTheDevicesError_data();
    void exportSaysTheDevicesError();
    void formulaGuard_data();
    void formulaGuard();
    void csvOfStoredBytesIsTheCsvOfTheirText_data();
    void csvOfStoredBytesIsTheCsvOfTheirText();
    void exportBillsWritesWhatReadingEveryBillWrites_data();
    void exportBillsWritesWhatReadingEveryBillWrites();
    void exportGuardsFormulas_data();
    void exportGuardsFormulas();
    void importWithSerialNumbers_data();
    void importWithSerialNumbers();
};

void AdminCsvTest::csvRecords_data()
{
    // Each row gives the raw bytes and the records expected from them. An error row instead gives
    // a phrase of the error and the line it must be reported on.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("records");  // fields joined by '|', line number first
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("errorLine");
    // CRLF and a bare LF both end a record, and a last record without a line break is still read.
    QTest::newRow("plain, CRLF") << QByteArray("a,b\r\n1,2\r\n") << QStringList{"1|a|b", "2|1|2"} << "" << 0;
    QTest::newRow("LF, no final break") << QByteArray("a,b\n1,2") << QStringList{"1|a|b", "2|1|2"} << "" << 0;
    QTest::newRow("quotes, commas, breaks kept exactly")
        << QByteArray("\"x, \"\"y\"\"\",\"l1\r\nl2\nl3\"\r\nnext,\"\"\r\n")
        << QStringList{"1|x, \"y\"|l1\r\nl2\nl3", "4|next|"} << "" << 0;
    // Blanks around a field are kept, and the two commas give two empty fields after it: " a ",
    // "", "".
    QTest::newRow("empty fields and spaces") << QByteArray(" a ,,\r\n") << QStringList{"1| a ||"} << "" << 0;
    // A UTF-8 byte order mark before the first field is dropped, not read as part of it.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfname\r\n") << QStringList{"1|name"} << "" << 0;
    QTest::newRow("Tamil") << QByteArray("\xe0\xae\x95\xe0\xae\xbe,1\r\n") << QStringList{"1|கா|1"} << "" << 0;
    QTest::newRow("quote left open") << QByteArray("a\r\n\"b,\r\nc\r\n") << QStringList{} << "not closed" << 2;
    QTest::newRow("text after a closing quote")
        << QByteArray("a\r\n\"b\"x\r\n") << QStringList{} << "after the closing" << 2;
    QTest::newRow("quote inside a plain field") << QByteArray("a\r\nb\"c\r\n") << QStringList{} << "quote inside" << 2;
    QTest::newRow("not UTF-8") << QByteArray("a\r\nb\r\n\xff\xfe\r\n") << QStringList{} << "not UTF-8" << 3;
}

void AdminCsvTest::csvRecords()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, records);
    QFETCH(QString, error);
    QFETCH(int, errorLine);
    const admin::csv::Parsed parsed = admin::csv::parse(text);
    // Error rows stop after the message and line are checked; no records are compared for them.
    if (!error.isEmpty()) {
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        QCOMPARE(parsed.errorLine, errorLine);
        return;
    }
    QCOMPARE(parsed.error, QString());
    QStringList got;
    for (const admin::csv::Record& r : parsed.records)
        got.append(QString::number(r.line) + u'|' + r.fields.join(u'|'));
    QCOMPARE(got, records);
    // Written back field by field, the records read the same.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    admin::csv::Writer writer(&buffer);
    for (const admin::csv::Record& r : parsed.records)
        QVERIFY(writer.write(r.fields));
    const admin::csv::Parsed again = admin::csv::parse(buffer.data());
    QCOMPARE(again.records.size(), parsed.records.size());
    for (size_t i = 0; i < again.records.size(); ++i)
        QCOMPARE(again.records[i].fields, parsed.records[i].fields);
}

void AdminCsvTest::stockRoundTrip_data()
{
    // Each locale runs once on a file and once on a server, per the server column.
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("locale");
    for (const bool server : {false, true}) {
        engineRow(server, "English") << "en_US";
        engineRow(server, "German (decimal comma)") << "de_DE";
        engineRow(server, "Tamil") << "ta_IN";
    }
}

void AdminCsvTest::stockRoundTrip()
{
    QFETCH(bool, server);
    QFETCH(QString, locale);
    if (server)
        KV_REQUIRE_SERVER();
    // The export and import must give back exactly the same doubles, even under a decimal-comma
    // locale and Tamil.
    QLocale::setDefault(QLocale(locale));
    // The clock is fixed so that the date the import gives each item is known in advance.
    SetClock clock(kToday);
    const auto from = dataOn(server);
    // The names cover quotes, commas, embedded LF and CRLF, Tamil, blanks at the edges and an
    // empty name. They also cover texts that start like spreadsheet formulas, and one that already
    // starts with an apostrophe.
    const QStringList names{QStringLiteral("He said \"fresh\", twice"),
                            QStringLiteral("two\nlines"),
                            QStringLiteral("crlf\r\ninside"),
                            QStringLiteral("கத்தரிக்காய் 1 கிலோ"),
                            QStringLiteral("  spaces around  "),
                            QString(),
                            QStringLiteral("a,b,,c"),
                            QStringLiteral("\""),
                            QStringLiteral("=1+2"),
                            QStringLiteral("-"),
                            QStringLiteral("@SUM(A1)"),
                            QStringLiteral("+91 98765 43210"),
                            QStringLiteral("'=written with an apostrophe"),
                            QStringLiteral("-5")};
    // These values need all their digits to be written exactly. For instance, 0.1 + 0.2 is not the
    // double nearest 0.3. Item i takes numbers i, i+1 and i+2 modulo 14, so item 14 takes 0.07,
    // 0.1 + 0.2 and 1234.5.
    const double numbers[] = {0.1 + 0.2, 1234.5, -3,   1e-7, 100000, 9.700000000000001, 12345678.25, 0, 7.5,
                              -0.5,      42,     3.25, 1e10, 0.07};
    // Stored as numbers, so the data holds exactly these doubles.
    QList<QVariantList> items;
    for (int i = 0; i < names.size(); ++i)
        items.append({qint64(i + 1), names[i], numbers[i], numbers[(i + 1) % names.size()],
                      numbers[(i + 2) % names.size()], QStringLiteral("01/Jan/2020")});
    from->insert(schema::stocks(), items);
    from->exec("UPDATE qq SET B = 10");

    const QTemporaryDir work;
    const QString csvPath = QDir(work.path()).filePath(QStringLiteral("stock.csv"));
    Tool exporter(from->settings());
    // The summary goes to the error stream; the CSV itself goes to the --out file.
    QCOMPARE(exporter.run({QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out"), csvPath}),
             int(admin::Ok));
    QVERIFY(exporter.err().contains(QLatin1String("Exported 14 stock items")));

    const auto to = dataOn(server);
    // The target's counter B is set well beyond the file's serial numbers 1 to 14. The import
    // keeps those numbers and leaves the counter where it is, as the final comparison checks.
    to->exec("UPDATE qq SET B = 501");
    Tool importer(to->settings());
    QCOMPARE(importer.run({QStringLiteral("import-stock"), csvPath}), int(admin::Ok));
    QVERIFY2(importer.out().contains(QLatin1String("Added 14 stock items, serial numbers 1 to 14")),
             qPrintable(importer.out()));

    // Serial numbers, names, quantities and prices exactly; today's date. Counter B was ahead already.
    const QStringList original = stockRows(*from);
    const QStringList imported = stockRows(*to);
    QCOMPARE(imported.size(), original.size());
    for (int i = 0; i < original.size(); ++i) {
        // Each imported row must end with today's date rather than the exported 01/Jan/2020.
        // Without the date, the row must equal the original exactly.
        QStringList a = original[i].split(u'|'), b = imported[i].split(u'|');
        QCOMPARE(b.takeLast(), dateText(kToday.date()));
        a.removeLast();
        QCOMPARE(b, a);
    }
    QCOMPARE(to->query(QStringLiteral("SELECT B FROM qq")), QStringLiteral("501"));
}

void AdminCsvTest::importAddsLikeTheStockEntryPanel_data() { onBothEngines(); }

void AdminCsvTest::importAddsLikeTheStockEntryPanel()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    // Two separate data sets: one gets the item through the store, the way the panel adds it, and
    // the other through import-stock. The two must end up with identical rows.
    const auto panel = dataOn(server);
    const auto tool = dataOn(server);
    // Both counters start at 40, so the next serial number is the same in both.
    for (test::TestData* data : {panel.get(), tool.get()})
        data->exec("UPDATE qq SET B = 40");
    // These are the panel's raw texts: a quantity with blanks around it, and a cost price with a
    // grouping comma.
    const NewStockItem typed{QStringLiteral("Tea Powder 250 g"), QStringLiteral(" 12.50 "), QStringLiteral("125"),
                             QStringLiteral("1,112.5"), dateText(kToday.date())};
    openDataStore(panel->settings())->addStockItem(typed);

    const QTemporaryDir work;
    const QString csv = QDir(work.path()).filePath(QStringLiteral("new.csv"));
    // The header lists columns in another order, with mixed case, an underscore in place of a
    // space, and an extra notes column that the import does not store. The cost price is quoted
    // because of its comma.
    writeBytes(
        csv, "Cost Price,Name,Quantity,selling_price,notes\r\n\"1,112.5\",Tea Powder 250 g, 12.50 ,125,from Ravi\r\n");
    Tool admin(tool->settings());
    QCOMPARE(admin.run({QStringLiteral("import-stock"), csv}), int(admin::Ok));
    QCOMPARE(stockRows(*tool), stockRows(*panel));
    // One item was added, so counter B moves from 40 to 41.
    QCOMPARE(tool->query(QStringLiteral("SELECT B FROM qq")), QStringLiteral("41"));
}

void AdminCsvTest::importRefusesUnreadableRows_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    const QByteArray header = "name,quantity,selling price,cost price\r\n";
    for (const bool server : {false, true}) {
        engineRow(server, "numbers that are not numbers")
            << header + "Rice,10,58,52\r\n\"Two\nline name\",ten,58,52\r\nSalt,5,,16\r\n"
            << QStringList{"line 3: the quantity \"ten\" is not a number",
                           "line 5: the selling price \"\" is not a number"};
        // A row with fewer fields than the header names is refused with both counts.
        engineRow(server, "wrong number of fields")
            << header + "Rice,10,58\r\n"
            << QStringList{"line 2: 3 fields, but the header row names 4 columns"};
        // The column "price" matches neither price column, so both missing names are reported
        // against the header line.
        engineRow(server, "a column missing") << QByteArray("name,quantity,price\r\nRice,1,2\r\n")
                                              << QStringList{"line 1: the header row names no column \"selling price\"",
                                                             "line 1: the header row names no column \"cost price\""};
        engineRow(server, "quote left open") << header + "Rice,10,58,52\r\n\"Salt,5,20,16\r\n"
                                             << QStringList{"line 3: a quoted field is not closed"};
        // A single byte that is not valid UTF-8 rejects the whole file, reported on its line.
        engineRow(server, "not UTF-8") << header + "Rice,10,58,52\r\nCaf\xe9,1,2,3\r\n"
                                       << QStringList{"line 3: the file is not UTF-8 text"};
        engineRow(server, "empty") << QByteArray() << QStringList{"the file is empty"};
        engineRow(server, "control characters shown as escapes")
            << header + QByteArrayLiteral("Rice,10\0,58,52\r\nSalt,\"1\t0\",5\x1b,16\r\n")
            << QStringList{"line 2: the quantity \"10\\0\" is not a number",
                           "line 3: the quantity \"1\\t0\" is not a number",
                           "line 3: the selling price \"5\\u001b\" is not a number"};
        // Column names are matched without regard to case, so Quantity and quantity clash. The
        // message gives both column positions, 2 and 5.
        engineRow(server, "a column named twice")
            << QByteArray("name,Quantity,selling price,cost price,quantity\r\nRice,10,58,52,12\r\n")
            << QStringList{"line 1: the header row names the column \"quantity\" twice (columns 2 and 5)"};
        // Serial_Number and serial number are read as the same column, with the underscore treated
        // like a blank.
        engineRow(server, "a column named twice in two spellings")
            << QByteArray("serial number,name,quantity,selling price,cost price,Serial_Number\r\n1,Rice,10,58,52,2\r\n")
            << QStringList{"line 1: the header row names the column \"serial number\" twice (columns 1 and 6)"};
        // A fraction, zero and a word are each refused as serial numbers on their own line.
        engineRow(server, "serial numbers that are not whole numbers from 1 up")
            << QByteArray("serial number,") + header + "2.5,Rice,1,2,3\r\n0,Salt,1,2,3\r\nx,Oil,1,2,3\r\n"
            << QStringList{"line 2: the serial number \"2.5\" is not a whole number from 1 up",
                           "line 3: the serial number \"0\" is not a whole number from 1 up",
                           "line 4: the serial number \"x\" is not a whole number from 1 up"};
        // A repeated serial number is reported on its later line, naming the line where it first
        // appeared.
        engineRow(server, "a serial number twice in the file")
            << QByteArray("serial number,") + header + "7,Rice,1,2,3\r\n8,Salt,1,2,3\r\n7,Oil,1,2,3\r\n"
            << QStringList{"line 4: serial number 7 is on line 2 as well"};
    }
}

void AdminCsvTest::importRefusesUnreadableRows()
{
    QFETCH(bool, server);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    if (server)
        KV_REQUIRE_SERVER();
    const auto data = dataOn(server, NewDataOptions{true, 0, 0});
    // Everything is captured before the import, so the comparison at the end proves the refused
    // import wrote nothing.
    const QStringList before = everythingIn(*data);
    const QTemporaryDir work;
    const QString csv = QDir(work.path()).filePath(QStringLiteral("items.csv"));
    writeBytes(csv, content);
    Tool tool(data->settings());
    QCOMPARE(tool.run({QStringLiteral("import-stock"), csv}), int(admin::Failed));
    for (const QString& message : expected)
        QVERIFY2(tool.err().contains(csv + QStringLiteral(": ") + message), qPrintable(tool.err()));
    QVERIFY(tool.err().contains(QLatin1String("Nothing was stored.")));
    QCOMPARE(everythingIn(*data), before);

    // The same Tool runs again on a path that does not exist.
    QCOMPARE(tool.run({QStringLiteral("import-stock"), csv + QStringLiteral(".gone")}), int(admin::Failed));
    QVERIFY(tool.err().contains(QLatin1String("cannot be read")));
}

void AdminCsvTest::exportBillsOneRowPerLine_data() { onBothEngines(); }

void AdminCsvTest::exportBillsOneRowPerLine()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    const auto data = dataOn(server);
    auto store = openDataStore(data->settings());
    // The buyer holds a comma, quotes and a line break, and an item holds quotes, so the CSV must
    // quote both.
    store->saveBill(bill(QStringLiteral("05/Jan/2026"), QStringLiteral("1,234.50"),
                         {{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                           QStringLiteral("080.00")},
                          {QStringLiteral("7            Soap, \"Lux\""), QStringLiteral("1"), QStringLiteral("038.00"),
                           QStringLiteral("038.00")}},
                         QStringLiteral("Kannan, \"Main\" Road\nMadurai")),
                    {});
    // A bill with no lines still gets one row in the export.
    store->saveBill(bill(QStringLiteral("06/Jan/2026"), QStringLiteral("000.00"), {}), {});
    BillContent gap = bill(QStringLiteral("06/Jan/2026"), QStringLiteral("010.00"), {});
    // Only line index 4 is filled, so the exported line number is 5, counted from 1.
    gap.lines[4] = {QStringLiteral("9            Salt"), QStringLiteral("1"), QStringLiteral("010.00"),
                    QStringLiteral("010.00")};
    store->saveBill(gap, {});

    Tool tool(data->settings());
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("bills")}), int(admin::Ok));
    const admin::csv::Parsed parsed = admin::csv::parse(tool.out().toUtf8());
    QCOMPARE(parsed.error, QString());
    QStringList rows;
    for (const admin::csv::Record& r : parsed.records)
        rows.append(r.fields.join(u'|'));
    // The export writes one row per filled line and repeats the bill's fields on each. A bill with
    // no lines gets a single row with its line fields empty. The bills made without a buyer carry
    // the one bill() gives by default.
    QCOMPARE(rows, (QStringList{
                       "bill number|date|buyer|line|item|quantity|price|line total|grand total",
                       "100001|05/Jan/2026|Kannan, \"Main\" Road\nMadurai|1|1            Rice|2|040.00|080.00|1,234.50",
                       "100001|05/Jan/2026|Kannan, \"Main\" Road\nMadurai|2|7            Soap, \"Lux\"|1|038.00|038.00|"
                       "1,234.50",
                       "100002|06/Jan/2026|Kannan||||||000.00",
                       "100003|06/Jan/2026|Kannan|5|9            Salt|1|010.00|010.00|010.00",
                   }));
    // The raw text shows the quoting: doubled quotes and a bare LF inside the quoted buyer, with
    // CRLF ending each record.
    QVERIFY(
        tool.out().startsWith(QLatin1String("bill number,date,buyer,line,item,quantity,price,line total,grand "
                                            "total\r\n100001,05/Jan/2026,\"Kannan, \"\"Main\"\" Road\nMadurai\",1,")));
}

void AdminCsvTest::exportToAFileThatCannotBeWritten()
{
    TempDataFile file(NewDataOptions{true, 0, 3});
    Tool tool(file.settings());
    const QString target = QDir(file.folder()).filePath(QStringLiteral("dataq.kv7/stock.csv"));
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out"), target}),
             int(admin::Failed));
    // The error names the target path, and nothing is written to standard output.
    QVERIFY2(tool.err().contains(target), qPrintable(tool.err()));
    QCOMPARE(tool.out(), QString());

    // A device that fills up while the rows are read: the reason is said, not that the work stopped.
    struct FullDevice : QIODevice {
        // The device takes up to 20000 bytes. After that, a write fails whole with the device's
        // error string, and nothing of it is written.
        qint64 room = 20000;
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char*, qint64 size) override
        {
            if (size > room) {
                setErrorString(QStringLiteral("No space left on device"));
                return -1;
            }
            room -= size;
            return size;
        }
    } full;
    full.open(QIODevice::WriteOnly);
    // This data holds enough stock rows to run past the device's 20000 bytes.
    TempDataFile large(NewDataOptions{true, 3000, 0});
    QString message;
    try {
        // exportStock is called directly and reports a failure by throwing StoreError. The message
        // must include the device's own error string.
        admin::exportStock(large.settings(), &full, {});
    } catch (const StoreError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(QLatin1String("the CSV could not be written: No space left on device")),
             qPrintable(message));
}

// A pipe or a device named with --out is written as it is, never replaced by a file of the same name.
void AdminCsvTest::exportToAPipe()
{
    TempDataFile file(NewDataOptions{true, 0, 3});
    const QString pipe = QDir(file.folder()).filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The reading end is open before the tool opens the writing end; the few rows fit the pipe's buffer.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([&] { ::close(reader); });
    Tool tool(file.settings());
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out"), pipe}),
             int(admin::Ok));
    char buffer[4096];
    // The read does not block, so it returns what the tool left in the pipe's buffer, or nothing.
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    QVERIFY(got > 0);
    QVERIFY(QByteArray(buffer, int(got)).startsWith("serial number,name,quantity"));
    struct stat info {};
    // The path is still a FIFO after the export, so the tool wrote into it rather than replacing
    // it.
    QCOMPARE(::stat(QFile::encodeName(pipe).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

// Exports and reports hold every bill in clear text: only the shop's account may read them, whatever the
// umask, and a file they replace does not lend them its mode.
void AdminCsvTest::exportsAreTheOwnersOnly_data()
{
    QTest::addColumn<QStringList>("args");  // the target's name follows them
    QTest::addColumn<bool>("replacing");
    const QStringList stock{QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out")};
    const QStringList bills{QStringLiteral("export"), QStringLiteral("bills"), QStringLiteral("--out")};
    const QStringList report{QStringLiteral("report"), QStringLiteral("--pdf")};
    QTest::newRow("stock") << stock << false;
    QTest::newRow("bills") << bills << false;
    // In the replacing rows, a 0644 file already stands at the target before the tool writes.
    QTest::newRow("bills over a file readable by all") << bills << true;
    QTest::newRow("report") << report << false;
    QTest::newRow("report over a file readable by all") << report << true;
}

void AdminCsvTest::exportsAreTheOwnersOnly()
{
    QFETCH(QStringList, args);
    QFETCH(bool, replacing);
    TempDataFile file(NewDataOptions{true, 2, 3});
    const QString target = QDir(file.folder()).filePath(QStringLiteral("out.file"));
    if (replacing) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    }
    // A umask of 002 would leave a new file readable by others. The result must still be 0600, and
    // the old umask is restored on leaving.
    const mode_t saved = ::umask(002);
    const auto restore = qScopeGuard([&] { ::umask(saved); });
    Tool tool(file.settings());
    QCOMPARE(tool.run(args << target), int(admin::Ok));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    // The mask keeps every permission bit, including setuid, setgid and sticky, so only owner read
    // and write may remain.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    // The new file is larger than the four bytes "old\n", so it really replaced the old content.
    QVERIFY(info.st_size > 4);
}

// A write the disk refuses names the reason, whichever way the file is written: a device as it is, a file
// under a temporary name (its size limited here, as a full disk would), a PDF either way.
void AdminCsvTest::exportSaysTheDevicesError_data()
{
    QTest::addColumn<QStringList>("args");  // the target's name follows them
    QTest::addColumn<QString>("target");    // empty: a file of the data folder, at most 4 KiB long
    QTest::addColumn<QString>("reason");
    const QStringList stock{QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out")};
    const QStringList bills{QStringLiteral("export"), QStringLiteral("bills"), QStringLiteral("--out")};
    const QStringList report{QStringLiteral("report"), QStringLiteral("--pdf")};
    // /dev/full is the Linux device on which every write fails with no space left.
    const QString full = QStringLiteral("/dev/full");
    QTest::newRow("stock to a full device") << stock << full << "No space left on device";
    QTest::newRow("bills to a full device") << bills << full << "No space left on device";
    QTest::newRow("report to a full device") << report << full << "No space left on device";
    QTest::newRow("stock to a file too large") << stock << QString() << "File too large";
    QTest::newRow("bills to a file too large") << bills << QString() << "File too large";
    QTest::newRow("report to a file too large") << report << QString() << "File too large";
}

void AdminCsvTest::exportSaysTheDevicesError()
{
    QFETCH(QStringList, args);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    // This data is large enough for any of the three outputs to pass 4 KiB.
    TempDataFile file(NewDataOptions{true, 300, 300});
    const bool limited = target.isEmpty();
    if (limited)
        target = QDir(file.folder()).filePath(QStringLiteral("out.file"));
    Tool tool(file.settings());
    int status = -1;
    {
        // A file may grow to 4 KiB; beyond that a write fails with EFBIG (its signal ignored).
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ would end the process once a write passes the limit. With the signal
        // ignored, the write fails with EFBIG instead, which the tool can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (limited) {
            // Only the soft limit is lowered; the hard limit stays, so the saved limits can be put
            // back.
            const rlimit small{4096, saved.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        // On leaving the block, the limit and the signal handler are restored before any assertion
        // runs. The test's own output and later files are then not held to 4 KiB.
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        });
        status = tool.run(args << target);
    }
    QCOMPARE(status, int(admin::Failed));
    QVERIFY2(tool.err().contains(reason), qPrintable(tool.err()));
    // The message must carry the system's reason for the failed write, not a generic one.
    QVERIFY2(!tool.err().contains(QLatin1String("Unknown error")), qPrintable(tool.err()));
    if (limited)
        QCOMPARE(test::filesIn(file.folder()).filter(QStringLiteral("out.file")), QStringList());
}

void AdminCsvTest::formulaGuard_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("locale");
    const QString en = QStringLiteral("en_US");
    // Text starting with =, +, - or @ gets an apostrophe in front, so a spreadsheet reads it as
    // text.
    QTest::newRow("a link") << "=HYPERLINK(\"http://x.example\",\"Rice\")"
                            << "'=HYPERLINK(\"http://x.example\",\"Rice\")" << en;
    QTest::newRow("a command") << "=cmd|' /C calc'!A0"
                               << "'=cmd|' /C calc'!A0" << en;
    QTest::newRow("plus") << "+91 98765 43210"
                          << "'+91 98765 43210" << en;
    QTest::newRow("minus alone") << "-"
                                 << "'-" << en;
    // -2+3 is not a single number, so it is guarded even though it starts with a minus sign.
    QTest::newRow("a sum of numbers") << "-2+3"
                                      << "'-2+3" << en;
    QTest::newRow("at") << "@SUM(A1:A9)"
                        << "'@SUM(A1:A9)" << en;
    // Apostrophes already in front of a formula sign get one more, so that removing one apostrophe
    // gives back the stored text.
    QTest::newRow("apostrophes before an equals sign") << "''=1"
                                                       << "'''=1" << en;
    // A text the locale reads as a whole number is left alone, signs and grouping included.
    QTest::newRow("a negative number") << "-3"
                                       << "-3" << en;
    QTest::newRow("a signed number with grouping") << "-1,234.5"
                                                   << "-1,234.5" << en;
    QTest::newRow("a plus sign before a number") << "+12"
                                                 << "+12" << en;
    // Under de_DE the comma is the decimal sign, so -1234,5 is a number and is left alone.
    QTest::newRow("a German negative number") << "-1234,5"
                                              << "-1234,5"
                                              << "de_DE";
    // A trailing blank stops the text from reading as a number, so it is guarded.
    QTest::newRow("a number with a blank after it") << "-3 "
                                                    << "'-3 " << en;
    // A leading apostrophe before a plain word is not doubled; unguarded leaves it, because no
    // formula sign follows.
    QTest::newRow("an apostrophe before a word") << "'Rice"
                                                 << "'Rice" << en;
    QTest::newRow("a formula sign later on") << "Rice = 5"
                                             << "Rice = 5" << en;
    QTest::newRow("empty") << ""
                           << "" << en;
    // Spreadsheets strip these before they look for a formula.
    QTest::newRow("a tab before an equals sign") << "\t=1+1"
                                                 << "'\t=1+1" << en;
    QTest::newRow("a carriage return before a formula") << "\r=HYPERLINK(\"http://x.example\")"
                                                        << "'\r=HYPERLINK(\"http://x.example\")" << en;
    QTest::newRow("a line feed before a formula") << "\n@SUM(A1)"
                                                  << "'\n@SUM(A1)" << en;
    QTest::newRow("blanks before a plus") << " \t +1+1"
                                          << "' \t +1+1" << en;
    // A no-break space counts among the blanks skipped before a formula sign.
    QTest::newRow("a no-break space before a minus") << "\u00a0-1+1"
                                                     << "'\u00a0-1+1" << en;
    // Full-width equals and at signs count as formula signs too.
    QTest::newRow("a full-width equals sign") << "\uff1d1+1"
                                              << "'\uff1d1+1" << en;
    QTest::newRow("a full-width at after a tab") << "\t\uff20SUM(A1)"
                                                 << "'\t\uff20SUM(A1)" << en;
    QTest::newRow("a tab before a number") << "\t-3"
                                           << "'\t-3" << en;
    QTest::newRow("apostrophes before a tab and a formula") << "'\t=1"
                                                            << "''\t=1" << en;
    // Blanks followed by no formula sign leave the text unchanged.
    QTest::newRow("a tab before a word") << "\tRice"
                                         << "\tRice" << en;
    QTest::newRow("blanks alone") << " \t\r\n"
                                  << " \t\r\n"
                                  << en;
}

void AdminCsvTest::formulaGuard()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QFETCH(QString, locale);
    // guarded uses the locale to decide what is a number, and unguarded must undo it without a
    // locale. This row's written text must map back to the original.
    QCOMPARE(admin::csv::guarded(text, QLocale(locale)), written);
    QCOMPARE(admin::csv::unguarded(written), text);
}

void AdminCsvTest::csvOfStoredBytesIsTheCsvOfTheirText_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("raw");
    // The zero-byte text is built with an explicit length of 3, since a plain literal would stop
    // at the zero byte.
    const QList<std::pair<const char*, QByteArray>> texts{
        {"plain", "1            Rice"},
        {"empty", ""},
        {"comma", "Soap, Lux"},
        {"quotes", "\"Lux\" \"\""},
        {"line breaks", "Kannan\r\nMain Road\nMadurai\r"},
        {"a formula", "=cmd|' /C calc'!A0"},
        {"a negative number", "-12.5"},
        {"a number with a blank after it", "-3 "},
        {"apostrophes before a formula", "''@SUM(A1)"},
        {"Tamil", "சர்க்கரை, 1 kg"},
        {"bytes that are no UTF-8", "Ka\xffnan \xe0\xae"},
        {"a formula in bytes that are no UTF-8", "+\xfe,\""},
        {"a zero byte", QByteArray("a\0b", 3)},
        {"a tab before a formula", "\t=1+1"},
        {"a carriage return and blanks before a formula", "\r  @SUM(A1)"},
        {"a full-width equals sign", "\xef\xbc\x9d"
                                     "1+1"},
        {"a tab before a word", "\tRice"},
    };
    for (const auto& [name, text] : texts) {
        // Every text is tried both guarded and raw.
        QTest::addRow("%s", name) << text << false;
        QTest::addRow("%s, raw", name) << text << true;
    }
}

// The export writes the stored bytes straight to the CSV; they come out as the text QString::fromUtf8 makes of
// them would.
void AdminCsvTest::csvOfStoredBytesIsTheCsvOfTheirText()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, raw);
    const admin::csv::Formulas formulas = raw ? admin::csv::Formulas::Raw : admin::csv::Formulas::Guarded;
    QBuffer asBytes, asText;
    asBytes.open(QIODevice::WriteOnly);
    asText.open(QIODevice::WriteOnly);
    admin::csv::Writer bytesWriter(&asBytes, formulas), textWriter(&asText, formulas);
    // writeUtf8 takes the stored bytes, while write takes QStrings. The same three fields go
    // through each writer.
    QVERIFY(bytesWriter.writeUtf8({stored, "x", stored}));
    // The byte writer is flushed so everything it holds reaches its buffer before the comparison.
    QVERIFY(bytesWriter.flush());
    // QString::fromUtf8 replaces bytes that are not valid UTF-8, so the byte writer must produce
    // exactly that replaced text.
    const QString text = QString::fromUtf8(stored);
    QVERIFY(textWriter.write({text, QStringLiteral("x"), text}));
    QCOMPARE(asBytes.data(), asText.data());
}

void AdminCsvTest::exportBillsWritesWhatReadingEveryBillWrites_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("raw");
    for (const bool server : {false, true}) {
        engineRow(server, "formulas guarded") << false;
        engineRow(server, "raw") << true;
    }
}

// The export reads the stored texts without turning them into QStrings; its CSV is the one that reading every bill
// whole and writing each record as a list of texts gives.
void AdminCsvTest::exportBillsWritesWhatReadingEveryBillWrites()
{
    QFETCH(bool, server);
    QFETCH(bool, raw);
    if (server)
        KV_REQUIRE_SERVER();
    // 2500 bills are made first, then three more are added below. That gives the 2503 the export
    // must report, and the rowids 2502 and 2503 used by the file's updates.
    const auto data = dataOn(server, NewDataOptions{false, 40, 2500});
    auto store = openDataStore(data->settings());
    // This bill has a formula as its grand total, a Tamil item with quotes, a negative quantity,
    // an empty price and a total with a plus sign. Its buyer holds a CRLF and starts its second
    // line with an apostrophe and an at sign.
    BillContent odd = bill(QStringLiteral("05/Jan/2026"), QStringLiteral("=1+2"),
                           {{QStringLiteral("7            சர்க்கரை, \"Lux\""), QStringLiteral("-1.5"), QString(),
                             QStringLiteral("+011.00")}},
                           QStringLiteral("Kannan,\r\n'@Main Road"));
    // Line index 11 holds only a blank price. It is not entirely empty, so it gets its own row.
    odd.lines[11] = {QString(), QString(), QStringLiteral(" "), QString()};
    store->saveBill(odd, {});
    store->saveBill(bill(QString(), QString(), {}, QString()), {});
    // noValues is a record of null QVariants, one for each bills field, inserted directly rather
    // than through the store.
    QVariantList noValues(schema::bills().fields.size());
    data->insert(schema::bills(), {noValues});
    if (!server) {
        // The file takes what the server refuses: bytes that are no UTF-8, a bill number with a fraction or text.
        data->exec("UPDATE bills SET buyer = CAST(X'4b61ff6e6e616e2c' AS TEXT), [1qty] = CAST(X'2dfe' AS TEXT), "
                   "billno = 100001.5 WHERE rowid = 2502");
        data->exec("UPDATE bills SET billno = 'x7' WHERE rowid = 2503");
    }
    const admin::csv::Formulas formulas = raw ? admin::csv::Formulas::Raw : admin::csv::Formulas::Guarded;
    QBuffer exported, expected;
    exported.open(QIODevice::WriteOnly);
    expected.open(QIODevice::WriteOnly);
    // The export returns the number of bills it wrote, 2500 plus the three added here.
    QCOMPARE(admin::exportBills(data->settings(), &exported, {}, formulas), 2503);
    admin::csv::Writer writer(&expected, formulas);
    writer.write({QStringLiteral("bill number"), QStringLiteral("date"), QStringLiteral("buyer"),
                  QStringLiteral("line"), QStringLiteral("item"), QStringLiteral("quantity"), QStringLiteral("price"),
                  QStringLiteral("line total"), QStringLiteral("grand total")});
    store->forEachBill([&](const StoredBill& b) {
        const BillContent& c = b.content;
        bool any = false;
        for (int n = 0; n < kBillLines; ++n) {
            const BillLine& line = c.lines[n];
            // The expected CSV is built the slow way: a line with all four texts empty is skipped,
            // and a bill with no other line gets one row with empty line fields.
            if (line.item.isEmpty() && line.quantity.isEmpty() && line.price.isEmpty() && line.total.isEmpty())
                continue;
            any = true;
            writer.write({b.number, c.date, c.buyer, QString::number(n + 1), line.item, line.quantity, line.price,
                          line.total, c.grandTotal});
        }
        if (!any)
            writer.write(
                {b.number, c.date, c.buyer, QString(), QString(), QString(), QString(), QString(), c.grandTotal});
    });
    // The sizes are compared first, for a short failure message, before the full byte comparison.
    QCOMPARE(exported.data().size(), expected.data().size());
    QVERIFY(exported.data() == expected.data());
    // In guarded mode only the grand total =1+2 gains an apostrophe. -1.5 and +011.00 read as
    // numbers, and the buyer and item start with a letter and a digit. The failure message shows
    // the last 400 bytes.
    QVERIFY2(exported.data().contains(raw ? "\"Kannan,\r\n'@Main Road\",1,\"7            சர்க்கரை, \"\"Lux\"\"\",-1.5,,"
                                            "+011.00,=1+2\r\n"
                                          : "\"Kannan,\r\n'@Main Road\",1,\"7            சர்க்கரை, \"\"Lux\"\"\",-1.5,,"
                                            "+011.00,'=1+2\r\n"),
             exported.data().right(400).constData());
}

void AdminCsvTest::exportGuardsFormulas_data() { onBothEngines(); }

// An item or buyer named like a formula reaches a spreadsheet as text; --raw writes it as stored, and
// import-stock reads either back as stored.

void AdminCsvTest::exportGuardsFormulas()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto data = dataOn(server);
    const QString link = QStringLiteral("=HYPERLINK(\"http://x.example\",\"Rice\")");
    const QString command = QStringLiteral("=cmd|' /C calc'!A0");
    // Four names start with a formula sign; Salt is the plain control.
    const QStringList names{link, command, QStringLiteral("@Tea"), QStringLiteral("-"), QStringLiteral("Salt")};
    auto store = openDataStore(data->settings());
    for (const QString& name : names)
        store->addStockItem(
            {name, QStringLiteral("-2"), QStringLiteral("10"), QStringLiteral("8"), dateText(kToday.date())});
    store->saveBill(
        bill(QStringLiteral("05/Jan/2026"), QStringLiteral("010.00"),
             {{QStringLiteral("+1 Tea"), QStringLiteral("-1"), QStringLiteral("010.00"), QStringLiteral("-010.00")}},
             command),
        {});

    Tool tool(data->settings());
    // Runs the tool, parses its standard output as CSV, and returns the given column for every row
    // after the header. If the run fails, it returns the error text instead, so the comparison
    // shows why.
    const auto fields = [&](const QStringList& args, int column) {
        QStringList got;
        if (tool.run(args) != admin::Ok)
            return QStringList{tool.err()};
        const admin::csv::Parsed parsed = admin::csv::parse(tool.out().toUtf8());
        for (size_t r = 1; r < parsed.records.size(); ++r)
            got.append(parsed.records[r].fields.value(column));
        return got;
    };
    const QStringList stock{QStringLiteral("export"), QStringLiteral("stock")};
    const QStringList bills{QStringLiteral("export"), QStringLiteral("bills")};
    QStringList guardedNames;
    for (const QString& name : names)
        guardedNames.append(name == QLatin1String("Salt") ? name : u'\'' + name);
    QCOMPARE(fields(stock, 1), guardedNames);
    QCOMPARE(fields(stock, 2), QStringList(names.size(), QStringLiteral("-2")));  // numbers stay numbers
    QCOMPARE(fields(stock + QStringList{QStringLiteral("--raw")}, 1), names);
    QCOMPARE(fields(bills, 2), QStringList{u'\'' + command});
    // "+1 Tea" is not a number and is guarded, while -1 and -010.00 are numbers and stay as
    // written.
    QCOMPARE(fields(bills, 4), QStringList{QStringLiteral("'+1 Tea")});
    QCOMPARE(fields(bills, 5), QStringList{QStringLiteral("-1")});
    QCOMPARE(fields(bills, 7), QStringList{QStringLiteral("-010.00")});
    QCOMPARE(fields(bills + QStringList{QStringLiteral("--raw")}, 2), QStringList{command});

    // Both forms read back as stored: the guarded one as it is, the raw one with --raw.
    const QTemporaryDir work;
    // Each pass exports to the same path, overwriting the last export, and imports into fresh
    // data. A guarded CSV imports without --raw and a raw CSV with it, and both give the stored
    // names. The fixed clock makes the import's date match the original's.
    for (const bool raw : {false, true}) {
        const QString csvPath = QDir(work.path()).filePath(QStringLiteral("stock.csv"));
        QStringList args{QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out"), csvPath};
        if (raw)
            args.append(QStringLiteral("--raw"));
        QCOMPARE(tool.run(args), int(admin::Ok));
        const auto to = dataOn(server);
        Tool importer(to->settings());
        QStringList importArgs{QStringLiteral("import-stock"), csvPath};
        if (raw)
            importArgs.append(QStringLiteral("--raw"));
        QCOMPARE(importer.run(importArgs), int(admin::Ok));
        QCOMPARE(stockRows(*to), stockRows(*data));
    }
}

void AdminCsvTest::importWithSerialNumbers_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("update");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("said");  // lines the tool writes, in order
    QTest::addColumn<QStringList>("rows");  // every stock row afterwards (stockRows)
    QTest::addColumn<QString>("counter");   // counter B afterwards
    // Stored before each case: serial numbers 1 and 2, counter B at 3.
    const QString today = dateText(kToday.date());
    const QStringList before{"1|Rice|10|58|52|01/Jan/2026", "2|Salt|5|20|16|01/Jan/2026"};
    const QByteArray header = "serial number,name,quantity,selling price,cost price,date entered\r\n";
    for (const bool server : {false, true}) {
        // The file's serial numbers 9 and 5 are kept as given, in file order, and counter B moves
        // to 10, one beyond the highest. The message notes the gaps.
        engineRow(server, "new serial numbers are kept, counter B goes beyond them")
            << header + "9,Tea,3,100,80,x\r\n5,Oil,1,2,3,x\r\n"
            << false << int(admin::Ok)
            << QStringList{"Added 2 stock items, serial numbers from 5 to 9 (not every number between)."}
            << before + QStringList{"9|Tea|3|100|80|" + today, "5|Oil|1|2|3|" + today} << "10";
        // Empty serial numbers are numbered past the file's highest, 7. Sugar gets 8 and Dal gets
        // 9, even though Sugar comes first, and counter B ends at 10.
        engineRow(server, "an empty serial number gets the next beyond the file's")
            << header + ",Sugar,4,45,40,\r\n7,Tea,3,100,80,\r\n,Dal,2,90,85,\r\n"
            << false << int(admin::Ok) << QStringList{"Added 3 stock items, serial numbers 7 to 9."}
            << before + QStringList{"8|Sugar|4|45|40|" + today, "7|Tea|3|100|80|" + today, "9|Dal|2|90|85|" + today}
            << "10";
        // Serial numbers 2 and 1 are stored already, and each is refused by its line. The new
        // serial number 3 is not stored either, so the rows and counter B stay as before.
        engineRow(server, "serial numbers stored already are refused, by line")
            << header + "2,Salt fine,6,22,17,\r\n3,Tea,3,100,80,\r\n1,Rice,11,58,52,\r\n"
            << false << int(admin::Failed)
            << QStringList{"line 2: serial number 2 is stored already", "line 4: serial number 1 is stored already",
                           "Nothing was stored. To change the stored items of those serial numbers, run the import "
                           "again with --update."}
            << before << "3";
        // With --update, serial number 2 is changed but keeps its date of 01/Jan/2026, and serial
        // number 3 is added with today's date. Counter B moves to 4.
        engineRow(server, "with --update they are changed, their dates kept")
            << header + "2,Salt fine,6,22,17,\r\n3,Tea,3,100,80,\r\n"
            << true << int(admin::Ok)
            << QStringList{"Added 1 stock item, serial number 3.", "Changed 1 stock item, serial number 2."}
            << QStringList{"1|Rice|10|58|52|01/Jan/2026", "2|Salt fine|6|22|17|01/Jan/2026", "3|Tea|3|100|80|" + today}
            << "4";
        // Without a serial number column, --update only adds items, taking serial number 3 from
        // counter B.
        engineRow(server, "--update changes nothing new without serial numbers")
            << QByteArray("name,quantity,selling price,cost price\r\nTea,3,100,80\r\n") << true << int(admin::Ok)
            << QStringList{"Added 1 stock item, serial number 3."} << before + QStringList{"3|Tea|3|100|80|" + today}
            << "4";
    }
}

void AdminCsvTest::importWithSerialNumbers()
{
    QFETCH(bool, server);
    QFETCH(QByteArray, content);
    QFETCH(bool, update);
    QFETCH(int, status);
    QFETCH(QStringList, said);
    QFETCH(QStringList, rows);
    QFETCH(QString, counter);
    if (server)
        KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto data = dataOn(server);
    data->insert(schema::stocks(),
                 {{qint64(1), QStringLiteral("Rice"), 10.0, 58.0, 52.0, QStringLiteral("01/Jan/2026")},
                  {qint64(2), QStringLiteral("Salt"), 5.0, 20.0, 16.0, QStringLiteral("01/Jan/2026")}});
    // Counter B is set to 3, one above the two stored serial numbers.
    data->exec("UPDATE qq SET B = 3");
    const QTemporaryDir work;
    const QString csv = QDir(work.path()).filePath(QStringLiteral("items.csv"));
    writeBytes(csv, content);
    Tool tool(data->settings());
    QStringList args{QStringLiteral("import-stock"), csv};
    if (update)
        args.append(QStringLiteral("--update"));
    QCOMPARE(tool.run(args), status);
    // Standard output comes before the error stream, split into lines, with the CSV's path prefix
    // removed so the messages can be compared as written.
    QStringList lines = (tool.out() + tool.err()).split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line.remove(csv + QStringLiteral(": "));
    QCOMPARE(lines, said);
    QCOMPARE(stockRows(*data), rows);
    QCOMPARE(data->query(QStringLiteral("SELECT B FROM qq")), counter);
}

// QTEST_MAIN makes the main function that runs each private slot, with init and cleanup around
// every test.
QTEST_MAIN(AdminCsvTest)
#include "test_admin_csv.moc"
