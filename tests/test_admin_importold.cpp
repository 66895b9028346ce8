// kavolar-admin import-old: the conversion of the old program's data file, its warnings and refusals; and
// what killed runs of a maker of new data files leave.

#include "admintool.h"
#include "oldfile.h"
#include "storedata.h"
#include "testsupport.h"

#include <QScopeGuard>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

using namespace kv;
using namespace kv::admintest;

class AdminImportOldTest : public QObject {
    Q_OBJECT
private slots:
    // Messages are compared word for word and amounts are written with grouping separators, so
    // each test starts with US English as the default locale and cleanup restores it for the next
    // one.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void importOldCommand();
    void importOldPrintsWarnings();
    void importOldRefusals_data();
    void importOldRefusals();
    void importOldWarnsOfWhatTheOldProgramCouldNotWrite_data();
    void importOldWarnsOfWhatTheOldProgramCouldNotWrite();
    void newDataFileRemovesWhatKilledRunsLeft_data();
    void newDataFileRemovesWhatKilledRunsLeft();
};

void AdminImportOldTest::importOldCommand()
{
    QTemporaryDir work;
    // The old file gets the same name as the new data file but sits in its own folder, so the
    // folder check further down can tell the made file from any leftover beside it.
    const QString old = QDir(work.path()).filePath(QStringLiteral("old/dataq.kv7"));
    QVERIFY(QDir().mkpath(QFileInfo(old).path()));
    test::OldFileOptions options;
    options.extras = true;
    QVERIFY(test::writeOldFile(old, options));
    // The hash taken now is compared after the run to show that import-old only reads the old
    // file.
    const QByteArray oldHash = test::fileHash(old);

    // By default into the data file of the settings; its folder is made (an installed program before its
    // first start has none).
    const StoreSettings settings = settingsFor(QDir(work.path()).filePath(QStringLiteral("data")));
    // Only the data folder is given, and it does not exist yet; the run must make it.
    Tool tool(settings);
    // The fixture's third bill has no date, which the old program always wrote: converted, with a warning.
    QCOMPARE(tool.run({QStringLiteral("import-old"), old}), int(admin::ConvertedWithWarnings));
    const QString out = tool.out();
    QVERIFY2(out.startsWith(QStringLiteral("Converted %1 into %2:\n").arg(old, settings.dataFilePath())),
             qPrintable(out));
    // Each table's count is padded into a column after two spaces, and a single record is written
    // as "record", not "records".
    for (const char* counted : {"  qq       1 record\n", "  Stocks   4 records\n", "  bills    3 records\n"})
        QVERIFY2(out.contains(QLatin1String(counted)), counted);
    QVERIFY(out.contains(QLatin1String("no place for them: Stocks.Remarks, Customers\n")));
    QVERIFY(out.contains(QLatin1String("The program opens it at its next start.")));
    // Each warning line comes before the summary line on the error stream, and the summary gives
    // the number of warnings.
    QVERIFY2(tool.err().startsWith(QLatin1String("Warning: the table bills, record 3 (bill 100003): it has no date.\n"
                                                 "Converted with warnings (1): ")),
             qPrintable(tool.err()));
    QCOMPARE(test::fileHash(old), oldHash);
    // Only the finished file is in the folder: no part file or journal is left from the write.
    QCOMPARE(test::filesIn(settings.dataFolder), QStringList{QStringLiteral("dataq.kv7")});

    // The program opens the result and finds the old file's counters, stock and bills.
    auto store = openDataStore(settings);
    store->verify();
    // The stored bills are numbered 100001 to 100003, so the counter carried over gives 100004 as
    // the next bill number.
    QCOMPARE(store->nextBillNumber(), 100004);
    QCOMPARE(store->nextStockSerial(), 100236);
    QStringList serials;
    for (const StockListRow& row : store->stockList())
        serials.append(row.serial);
    // The list keeps the old file's record order: serial 100235 comes before 3, so it is not
    // sorted by number.
    QCOMPARE(serials, QStringList({"1", "2", "100235", "3"}));
    QCOMPARE(store->billCount(), 3);
    const std::optional<StoredBill> full = store->findBill(100002);
    QVERIFY(full);
    QCOMPARE(full->position, 2);
    // Index 11 is the twelfth line of bill 100002, so a bill with many lines converts completely.
    QCOMPARE(full->content.lines[11].quantity, QStringLiteral("12"));
    QCOMPARE(full->content.grandTotal, QStringLiteral("780.00"));

    // Settings that name a server: the new file must be named, and the program does not open it.
    StoreSettings onServer = settings;
    // Any non-empty server string makes the tool require a named target file, as the "server"
    // refusal row checks.
    onServer.server = QStringLiteral("host=shop-pc dbname=kavolar");
    Tool serverTool(onServer);
    const QString named = QDir(work.path()).filePath(QStringLiteral("for-the-server.kv7"));
    QCOMPARE(serverTool.run({QStringLiteral("import-old"), old, named}), int(admin::ConvertedWithWarnings));
    // The "opens it at its next start" sentence is left out because the program would use the
    // server, not this file.
    QVERIFY(!serverTool.out().contains(QLatin1String("next start")));
    StoreSettings namedFile = settingsFor(work.path());
    // The named file is moved to where settings for the work folder expect their data file, so it
    // can be opened like any other data file.
    QVERIFY(QFile::rename(named, namedFile.dataFilePath()));
    QCOMPARE(openDataStore(namedFile)->billCount(), 3);
}

void AdminImportOldTest::importOldPrintsWarnings()
{
    // Two counter records: converted as they are, and the user hears that the program uses one.
    QList<test::jet3::Table> tables = test::oldFileTables();
    // Table 0 is the counter table qq; copying its first record gives it two records, and both are
    // converted.
    tables[0].records.append(tables[0].records.first());
    QTemporaryDir work;
    const QString old = QDir(work.path()).filePath(QStringLiteral("old.mdb"));
    QVERIFY(test::jet3::writeJet3File(old, tables, test::kOldFilePassword));
    Tool tool(settingsFor(work.path()));
    QCOMPARE(tool.run({QStringLiteral("import-old"), old}), int(admin::ConvertedWithWarnings));
    QVERIFY2(tool.out().contains(QLatin1String("  qq       2 records\n")), qPrintable(tool.out()));
    QVERIFY2(tool.err().contains(QLatin1String("Warning: The counter table qq holds 2 records; the program uses one.")),
             qPrintable(tool.err()));
}

void AdminImportOldTest::importOldRefusals_data()
{
    // Each setup word is handled in importOldRefusals; "expected" lists pieces that must all
    // appear in the error text.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("the new file exists") << "existing" << QStringList{"already exists", "(error 3051)", "move"};
    QTest::newRow("a table missing") << "without table bills"
                                     << QStringList{"has no table bills; nothing was written", "(error 3078)"};
    QTest::newRow("a field missing") << "without field bills.Gtotoal"
                                     << QStringList{"table bills", "no field Gtotoal", "(error 3265)"};
    QTest::newRow("not an old file") << "ours" << QStringList{"(error 3031)"};
    // Pages of the made old file: 1 holds every table's usage map, 6 the records of Stocks.
    QTest::newRow("usage maps damaged") << "zero page 1"
                                        << QStringList{"damaged", "page 1", "nothing was written", "(error 3049)"};
    QTest::newRow("stock records damaged")
        << "zero page 6" << QStringList{"table Stocks", "page 6", "nothing was written", "(error 3049)"};
    QTest::newRow("no old file") << "missing" << QStringList{"(error 3024)"};
    QTest::newRow("stopped with Ctrl-C") << "stop" << QStringList{"stopped; nothing was written", "(error 3000)"};
    QTest::newRow("server settings, no new file named") << "server" << QStringList{"name a database server"};
}

void AdminImportOldTest::importOldRefusals()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, expected);
    QTemporaryDir work;
    StoreSettings settings = settingsFor(QDir(work.path()).filePath(QStringLiteral("data")));
    QString old = QDir(work.path()).filePath(QStringLiteral("old.mdb"));
    test::OldFileOptions options;
    // section(u' ', 2) takes the third word, so "without table bills" gives "bills" and "without
    // field bills.Gtotoal" gives "bills.Gtotoal".
    if (setup.startsWith(QLatin1String("without table ")))
        options.withoutTable = setup.section(u' ', 2).toLatin1();
    if (setup.startsWith(QLatin1String("without field ")))
        options.withoutField = setup.section(u' ', 2).toLatin1();
    QVERIFY(test::writeOldFile(old, options));
    if (setup.startsWith(QLatin1String("zero page "))) {
        QFile damaged(old);
        // Pages are 2048 bytes here, so "zero page 6" seeks to 6 × 2048 = 12288 and overwrites
        // that whole page with zero bytes.
        QVERIFY(damaged.open(QIODevice::ReadWrite) && damaged.seek(setup.section(u' ', 2).toInt() * 2048));
        QCOMPARE(damaged.write(QByteArray(2048, '\0')), 2048);
    }
    QByteArray existing;
    if (setup == QLatin1String("existing")) {
        QVERIFY(QDir().mkpath(settings.dataFolder));
        // A data file made before the run, whose hash must be unchanged afterwards.
        createDataFile(settings.dataFilePath(), settings.password);
        existing = test::fileHash(settings.dataFilePath());
    } else if (setup == QLatin1String("ours")) {
        old = QDir(work.path()).filePath(QStringLiteral("ours.kv7"));
        createDataFile(old, settings.password);
    } else if (setup == QLatin1String("missing")) {
        old = QDir(work.path()).filePath(QStringLiteral("nowhere/dataq.kv7"));
    } else if (setup == QLatin1String("server")) {
        settings.server = QStringLiteral("host=shop-pc dbname=kavolar");
    } else if (setup == QLatin1String("stop")) {
        // The stop is requested before the run starts, so the conversion sees it and gives up
        // before writing anything.
        admin::requestStop();
    }
    // Made for every row, so a stop request from the "stop" row cannot carry over into later rows
    // or tests, even when a check fails early.
    const auto forgetStop = qScopeGuard([] { admin::clearStopRequest(); });

    Tool tool(settings);
    // Every refusal exits with Failed and writes nothing to standard output.
    QCOMPARE(tool.run({QStringLiteral("import-old"), old}), int(admin::Failed));
    for (const QString& part : expected)
        QVERIFY2(tool.err().contains(part), qPrintable(tool.err()));
    QCOMPARE(tool.out(), QString());
    // An empty hash means this row made no data file, so the data folder must be empty or missing:
    // no new file and no part file.
    if (existing.isEmpty())
        QCOMPARE(test::filesIn(settings.dataFolder), QStringList());  // no new file, no temporary one
    else
        QCOMPARE(test::fileHash(settings.dataFilePath()), existing);  // never replaced
}

namespace {

// The old file's tables as the old program writes them: the fixture of the test support, with the date its
// third bill lacks.
QList<test::jet3::Table> soundOldTables()
{
    QList<test::jet3::Table> tables = test::oldFileTables();
    // Table 2 is bills; record 2 is the third bill and value 1 its date, which the fixture leaves
    // empty.
    tables[2].records[2].values[1] = test::jet3::Value::text("07/Jan/2007");
    return tables;
}

// One damage of a record, as a Jet 3 page without checksums lets it through.
void damageOldTables(QList<test::jet3::Table>& tables, const QString& damage)
{
    using test::jet3::Value;
    // Table 1 is Stocks and table 2 is bills; each damage below changes exactly one of their
    // values, except the last, which changes two.
    QList<test::jet3::Record>& stock = tables[1].records;
    QList<test::jet3::Record>& bills = tables[2].records;
    const int firstLine = 3;  // a bill's fields: number, date, buyer, then four a line
    if (damage == "control character in a name")
        stock[0].values[1] = Value::text("Rice\x01 1 kg");
    else if (damage == "byte the code page leaves undefined")
        stock[0].values[1] = Value::text("Rice \x81kg");
    else if (damage == "line break in a bill's item")
        bills[0].values[firstLine] = Value::text("1            Rice\r\n1 kg");
    else if (damage == "bill number at counter A")
        bills[2].values[0] = Value::of(100004);
    else if (damage == "bill number above counter A")
        bills[2].values[0] = Value::of(110498);
    else if (damage == "bill number that is not whole")
        bills[1].values[0] = Value::of(100002.5);
    else if (damage == "bill without a number")
        bills[1].values[0] = Value::null();
    else if (damage == "serial number at counter B")
        stock[3].values[0] = Value::of(100236);
    else if (damage == "bill without a date")
        bills[2].values[1] = Value::null();
    else if (damage == "empty date")
        bills[2].values[1] = Value::text("");
    else if (damage == "date that cannot be read")
        bills[2].values[1] = Value::text("07/Jqn/2007");
    else if (damage == "price beyond paise") {
        // The column is made a double so that a price with more than two decimals can be stored at
        // all.
        tables[1].columns[3].type = test::jet3::Type::Double;
        stock[1].values[3] = Value::of(1234.50000080466);
    } else if (damage == "amount text that cannot be read")
        bills[0].values[firstLine + 4 + 3] = Value::text("1,282\xae"
                                                         "25");
    else if (damage == "grand total beyond paise")
        bills[0].values.last() = Value::text("1,351.505");
    else if (damage == "number and date of one bill") {
        // Both values of the third bill are damaged, and the expected warning joins both faults
        // into one line.
        bills[2].values[0] = Value::of(110498);
        bills[2].values[1] = Value::null();
    } else if (damage != "none")
        qFatal("no such damage: %s", qPrintable(damage));
}

}  // namespace

void AdminImportOldTest::importOldWarnsOfWhatTheOldProgramCouldNotWrite_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("warnings");  // each warning line, after "Warning: "
    // %1 is the stored number that reaches or passes counter A, so a single template serves
    // several rows.
    const QString counterA = QStringLiteral("kavolar-admin check finds in the new file: the next bill gets number "
                                            "100004 (counter A), but a bill with number %1 is stored already: "
                                            "counter A must be raised above it.");
    QTest::newRow("a sound old file") << "none" << QStringList{};
    QTest::newRow("a control character in a name")
        << "control character in a name"
        << QStringList{"the table Stocks, record 1 (item 1): its name \"Rice\\u0001 1 kg\" holds the control "
                       "character U+0001."};
    QTest::newRow("a byte the code page leaves undefined")
        << "byte the code page leaves undefined"
        << QStringList{"the table Stocks, record 1 (item 1): its name \"Rice \\u0081kg\" holds the control "
                       "character U+0081."};
    QTest::newRow("a line break in a bill's item")
        << "line break in a bill's item"
        << QStringList{"the table bills, record 1 (bill 100001): its line 1's item \"1            Rice\\r\\n1 kg\" "
                       "holds the control character U+000D."};
    // Counter A is 100004, and a stored bill with exactly that number counts as a clash because
    // the check is "at or above".
    QTest::newRow("a bill number at counter A")
        << "bill number at counter A"
        << QStringList{counterA.arg(100004),
                       "the table bills, record 3 (bill 100004): its bill number 100004 is at or above counter A "
                       "(100004), which gives the next one."};
    QTest::newRow("a bill number far above counter A")
        << "bill number above counter A"
        << QStringList{counterA.arg(110498),
                       "the table bills, record 3 (bill 110498): its bill number 110498 is at or above counter A "
                       "(100004), which gives the next one."};
    QTest::newRow("a bill number that is not whole")
        << "bill number that is not whole"
        << QStringList{"the table bills, record 2 (bill 100002.5): its bill number 100002.5 is not a whole number."};
    // A missing bill number gives two warnings: one from the check of the new file and one naming
    // the record.
    QTest::newRow("a bill without a number")
        << "bill without a number"
        << QStringList{"kavolar-admin check finds in the new file: 1 bill(s) have no number.",
                       "the table bills, record 2: it has no bill number."};
    QTest::newRow("a serial number at counter B")
        << "serial number at counter B"
        << QStringList{"kavolar-admin check finds in the new file: the next stock item gets serial number 100236 "
                       "(counter B), but a stock item with serial number 100236 is stored already: counter B must be "
                       "raised above it.",
                       "the table Stocks, record 4 (item 100236): its serial number 100236 is at or above counter B "
                       "(100236), which gives the next one."};
    QTest::newRow("a bill without a date")
        << "bill without a date" << QStringList{"the table bills, record 3 (bill 100003): it has no date."};
    QTest::newRow("an empty date") << "empty date"
                                   << QStringList{"the table bills, record 3 (bill 100003): it has no date."};
    QTest::newRow("a date that cannot be read")
        << "date that cannot be read"
        << QStringList{"the table bills, record 3 (bill 100003): its date \"07/Jqn/2007\" cannot be read."};
    QTest::newRow("a price beyond paise")
        << "price beyond paise"
        << QStringList{"the table Stocks, record 2 (item 2): its selling price 1234.50000080466 is not a whole "
                       "number of paise."};
    QTest::newRow("an amount text that cannot be read")
        << "amount text that cannot be read"
        << QStringList{"the table bills, record 1 (bill 100001): its line 2's total \"1,282\u00ae25\" cannot be "
                       "read as an amount."};
    QTest::newRow("a grand total beyond paise")
        << "grand total beyond paise"
        << QStringList{"the table bills, record 1 (bill 100001): its grand total \"1,351.505\" is not a whole number "
                       "of paise."};
    QTest::newRow("a number and a date wrong in one bill")
        << "number and date of one bill"
        << QStringList{counterA.arg(110498),
                       "the table bills, record 3 (bill 110498): its bill number 110498 is at or above counter A "
                       "(100004), which gives the next one; it has no date."};
}

// Jet 3 pages carry no checksums: damage inside a record converts as another value. The conversion checks the
// new file as "check" does and names every record holding what the old program could not have written, and
// exits with 3; the file is made all the same, with the values as read.
void AdminImportOldTest::importOldWarnsOfWhatTheOldProgramCouldNotWrite()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, warnings);
    // The sound tables convert without warnings; any damage is applied to a copy of them.
    QList<test::jet3::Table> tables = soundOldTables();
    damageOldTables(tables, damage);
    QTemporaryDir work;
    const QString old = QDir(work.path()).filePath(QStringLiteral("old.mdb"));
    QVERIFY(test::jet3::writeJet3File(old, tables, test::kOldFilePassword));
    const StoreSettings settings = settingsFor(QDir(work.path()).filePath(QStringLiteral("data")));
    Tool tool(settings);
    const int status = tool.run({QStringLiteral("import-old"), old});
    // Empty parts are dropped, so the final newline adds no empty entry and the summary is the
    // last element.
    QStringList said = tool.err().split(u'\n', Qt::SkipEmptyParts);
    if (warnings.isEmpty()) {
        QCOMPARE(status, int(admin::Ok));
        // A file with nothing wrong exits with Ok and writes nothing to standard error.
        QCOMPARE(tool.err(), QString());
    } else {
        QCOMPARE(status, int(admin::ConvertedWithWarnings));
        // The summary's count must match the number of warning lines; for the combined row it is
        // 2.
        QVERIFY2(said.last().startsWith(QStringLiteral("Converted with warnings (%1)").arg(warnings.size())),
                 qPrintable(tool.err()));
        said.removeLast();
        for (QString& warning : warnings)
            warning.prepend(QStringLiteral("Warning: "));
        // The comparison checks that warning lines come in order and that no other lines appear.
        QCOMPARE(said, warnings);
    }
    // Every row still converts all three bills: damage never stops the file from being made.
    QVERIFY2(tool.out().contains(QLatin1String("  bills    3 records\n")), qPrintable(tool.out()));
    QCOMPARE(openDataStore(settings)->billCount(), 3);
}

void AdminImportOldTest::newDataFileRemovesWhatKilledRunsLeft_data()
{
    // A name starting with '@' is made as a symbolic link to a file outside the folder, under the
    // name without the '@'.
    QTest::addColumn<QStringList>("files");    // made beside dataq.kv7 before the run ("@NAME": a link)
    QTest::addColumn<QString>("writing");      // a part file another run holds now
    QTest::addColumn<QStringList>("removed");  // what the run removes and says
    QTest::newRow("nothing left") << QStringList{} << QString() << QStringList{};
    QTest::newRow("a part file") << QStringList{"dataq.kv7.part-Ab12Cd"} << QString()
                                 << QStringList{"dataq.kv7.part-Ab12Cd"};
    QTest::newRow("a part file and its journal")
        << QStringList{"dataq.kv7.part-Ab12Cd", "dataq.kv7.part-Ab12Cd-journal"} << QString()
        << QStringList{"dataq.kv7.part-Ab12Cd-journal", "dataq.kv7.part-Ab12Cd"};
    QTest::newRow("a journal whose part file is gone")
        << QStringList{"dataq.kv7.part-Xy34Zw-journal"} << QString() << QStringList{"dataq.kv7.part-Xy34Zw-journal"};
    // Ab12Cd is locked, so it and its journal stay; only the unlocked Xy34Zw is removed.
    QTest::newRow("a part file another run is writing")
        << QStringList{"dataq.kv7.part-Ab12Cd", "dataq.kv7.part-Ab12Cd-journal", "dataq.kv7.part-Xy34Zw"}
        << "dataq.kv7.part-Ab12Cd" << QStringList{"dataq.kv7.part-Xy34Zw"};
    QTest::newRow("another file's part files")
        << QStringList{"other.kv7.part-Ab12Cd", "dataq.kv7.bak.part-Ab12Cd", "dataq.kv7.XYZ123.part"} << QString()
        << QStringList{};
    // These names differ from the part-file pattern by one character too few, one too many, or
    // another suffix, and every row expects them all to be kept.
    QTest::newRow("names of another shape")
        << QStringList{"dataq.kv7.part-Ab12C", "dataq.kv7.part-Ab12Cd7", "dataq.kv7.part-Ab12Cd-wal"} << QString()
        << QStringList{};
    // A link with a part file's name must be neither removed nor followed.
    QTest::newRow("a link named like a part file")
        << QStringList{"@dataq.kv7.part-Ab12Cd"} << QString() << QStringList{};
}

// A run of kavolar-newdata (or another maker of a new data file) that was killed leaves its part file and
// journal; the next run for the same file removes them and says so, but never a file another run is
// writing now, nor anything of another name, nor what a link points to.
void AdminImportOldTest::newDataFileRemovesWhatKilledRunsLeft()
{
    QFETCH(QStringList, files);
    QFETCH(QString, writing);
    QFETCH(QStringList, removed);
    QTemporaryDir folder;
    const QDir dir(folder.path());
    QTemporaryDir elsewhere;
    const QString pointedTo = QDir(elsewhere.path()).filePath(QStringLiteral("precious"));
    // The link target lives in another temporary folder; its content is checked at the end to show
    // nothing wrote through the link.
    writeBytes(pointedTo, "kept");
    for (const QString& name : files) {
        if (name.startsWith(u'@'))
            QVERIFY(QFile::link(pointedTo, dir.filePath(name.mid(1))));
        else
            writeBytes(dir.filePath(name), "left by a killed run");
    }
    // Another run holds the lock on its part file while it writes.
    int held = -1;
    if (!writing.isEmpty()) {
        // Only an existing file can be opened because O_CREAT is not given, so the name must be in
        // "files".
        held = ::open(QFile::encodeName(dir.filePath(writing)).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(held >= 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        // An open-file-description lock belongs to this descriptor, not to the process, so it
        // still conflicts with a lock the run in this same process tries to take; the zeroed
        // l_start plus l_len 1 locks byte 0.
        QVERIFY(::fcntl(held, F_OFD_SETLK, &lock) == 0);
    }
    // Closing the descriptor releases the lock; the guard also does this when a QVERIFY returns
    // early.
    const auto release = qScopeGuard([held] {
        if (held >= 0)
            ::close(held);
    });

    const QString path = dir.filePath(QStringLiteral("dataq.kv7"));
    QStringList said;
    // "said" collects the full path of each leftover removed, in the order of removal.
    createDataFile(path, test::kTestPassword, {}, &said);
    QStringList expected;
    for (const QString& name : removed)
        expected.append(dir.filePath(name));
    QCOMPARE(said, expected);
    // What should remain is the new file plus every made name not removed, with links under their
    // names without the '@'.
    QStringList left{QStringLiteral("dataq.kv7")};
    for (const QString& name : files)
        if (!removed.contains(name))
            left.append(name.startsWith(u'@') ? name.mid(1) : name);
    left.sort();
    // Hidden and System are included so that no leftover, dot-file or link escapes the comparison.
    QStringList there = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    there.sort();
    QCOMPARE(there, left);
    // A fresh file's next bill is 100001, so the file was made in full beside whatever was left.
    QCOMPARE(test::summarizeDataFile(path, test::kTestPassword).nextBill, 100001);
    QFile precious(pointedTo);
    QVERIFY(precious.open(QIODevice::ReadOnly));
    // The link's target still holds its bytes, so the run did not follow the link.
    QCOMPARE(precious.readAll(), QByteArray("kept"));
}

// QTEST_MAIN runs the slots in declaration order, with init and cleanup around each one.
QTEST_MAIN(AdminImportOldTest)
#include "test_admin_importold.moc"
