// The old program's data file (Access 97, Jet 3): reading it through libmdb, the made fixture, and
// converting it into a data file of this program.
//
// Expected values come from two independent sides: Debian's mdb-tools command line (mdb-export,
// mdb-tables, mdb-schema) and values checked by hand. The sample files in data/jet3 come from a public
// test suite (see their README); the fixture with the program's three tables is made at test time by
// support/jet3writer.

#include "legacy/importer.h"
#include "legacy/jetfile.h"
#include "legacy/oldformat.h"
#include "oldfile.h"
#include "store/datastore.h"
#include "store/file/sqlcipher.h"
#include "store/settings.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <cstdio>
#include <ctime>

using namespace kv;
using namespace kv::legacy;
using kv::test::OldFileOptions;

namespace {

// The sample folder ends in a slash, so a file name can be appended by plain concatenation, as in
// kSamples + "testV1997.mdb".
const QString kSamples = QStringLiteral(KV_TEST_DATA "/jet3/");

// Runs the operation and turns a thrown StoreError into its code, storing the error's message when
// a place for it is given. It returns 0 when nothing was thrown. Any other exception passes
// through to the caller. Tests wrap calls in it so they can compare the code with QCOMPARE instead
// of losing the rest of the test to the exception.
int errorCodeOf(const std::function<void()>& operation, QString* message = nullptr)
{
    try {
        operation();
    } catch (const StoreError& e) {
        if (message)
            *message = e.message();
        return e.code();
    }
    return 0;
}

// ---- mdb-tools -----------------------------------------------------------------------------------

QByteArray runTool(const QString& tool, const QStringList& args, bool* ok)
{
    // ok is true only when the tool ends within 60 seconds, exits normally and returns exit code
    // 0. The standard output is returned in every case, so a caller must check ok before trusting
    // it. Standard error is never read.
    QProcess process;
    process.start(tool, args);
    *ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

// One field of mdb-export's output. quoted keeps a bare word such as NULL, or a bare number, apart
// from a text that only looks like one: a quoted "NULL" is a real text value.
struct Cell {
    bool quoted = false;
    QString text;
};

// mdb-export's CSV: quoted texts (quotes doubled inside), bare numbers and NULL, one record a line
// (a quoted text may hold line breaks).
QList<QList<Cell>> parseCsv(const QString& csv)
{
    QList<QList<Cell>> rows;
    QList<Cell> row;
    // i walks the input once. Each pass of the loop reads one cell, then either moves past the
    // comma or, at a line break or the end, closes the row. Example: "a""b",12 followed by a line
    // break gives one row with the quoted cell a"b and the bare cell 12.
    int i = 0;
    while (i < csv.size()) {
        Cell cell;
        if (csv[i] == QLatin1Char('"')) {
            cell.quoted = true;
            for (++i; i < csv.size(); ++i) {
                // A doubled quote stands for one quote: i skips the first, and the second is added
                // below. A single quote ends the text.
                if (csv[i] == QLatin1Char('"')) {
                    if (i + 1 < csv.size() && csv[i + 1] == QLatin1Char('"'))
                        ++i;
                    else
                        break;
                }
                cell.text += csv[i];
            }
            // Steps over the closing quote, so i lands on the comma or line break that follows it.
            ++i;
        } else {
            // A bare cell runs to the next comma or line break. Two commas in a row give an
            // unquoted empty text.
            while (i < csv.size() && csv[i] != QLatin1Char(',') && csv[i] != QLatin1Char('\n'))
                cell.text += csv[i++];
        }
        row.append(cell);
        // After a comma the same row goes on. Anything else ends the row, and the ++i below steps
        // over the line break. A final line break therefore ends the last row without adding an
        // empty one, and an empty input gives no rows.
        if (i < csv.size() && csv[i] == QLatin1Char(',')) {
            ++i;
            continue;
        }
        rows.append(row);
        row.clear();
        ++i;
    }
    return rows;
}

// The export of one table: NULL as "NULL", dates as 2006-02-03 08:00:00, binary values in hex.
QList<QList<Cell>> exportTable(const QString& file, const QString& table, bool* ok)
{
    // -0 NULL writes missing values as the bare word NULL, and -b hex prints binary values in
    // hexadecimal. Both date-format options get the pattern that differenceFromExport formats
    // dates with. The first row of the result is the header with the column names.
    const QByteArray csv =
        runTool(QStringLiteral("mdb-export"),
                {"-0", "NULL", "-b", "hex", "-T", "%Y-%m-%d %H:%M:%S", "-D", "%Y-%m-%d %H:%M:%S", file, table}, ok);
    // The output is read as UTF-8 whether or not the tool succeeded; ok tells the caller which.
    return parseCsv(QString::fromUtf8(csv));
}

// Why a value differs from what mdb-export shows for it; empty when it agrees. mdb-export prints
// Doubles with 16 digits and Singles with 8, so those agree when that close.
QString differenceFromExport(JetType type, const JetValue& value, const Cell& cell)
{
    // The cell as mdb-export printed it, in quotes when it was quoted, for use in the message.
    const QString shown = (cell.quoted ? QStringLiteral("\"%1\"") : QStringLiteral("%1")).arg(cell.text);
    const auto differs = [&](const QString& ours) {
        return QStringLiteral("%1 where mdb-export shows %2").arg(ours, shown);
    };
    // Only an unquoted NULL is the missing-value marker. A quoted "NULL" falls through and is
    // compared as a text.
    if (!cell.quoted && cell.text == QLatin1String("NULL")) {
        // mdb-tools 1.0 prints an empty text as NULL as well.
        const bool agrees = value.isNull() || (value.kind() == JetValue::Kind::Text && value.text().isEmpty());
        return agrees ? QString() : differs(QStringLiteral("a value"));
    }
    // A text must match exactly and must have been quoted. Bytes are compared as upper-case hex
    // against the -b hex output. Numbers fall through to the checks below.
    switch (value.kind()) {
    case JetValue::Kind::Null: return differs(QStringLiteral("NULL"));
    case JetValue::Kind::Text:
        return cell.quoted && cell.text == value.text() ? QString() : differs('"' + value.text() + '"');
    case JetValue::Kind::Bytes:
        return cell.text == QString::fromLatin1(value.bytes().toHex().toUpper())
                   ? QString()
                   : differs(QStringLiteral("other bytes"));
    case JetValue::Kind::Number: break;
    }
    // A date is compared as text after jetDateTime turns the day number into a date and time, in
    // the same format exportTable asked mdb-export for.
    if (type == JetType::DateTime) {
        const QString ours = jetDateTime(value.number()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return cell.text == ours ? QString() : differs(ours);
    }
    bool isNumber = false;
    const double theirs = cell.text.toDouble(&isNumber);
    // The tolerance is relative to our value: 1e-7 for a Single, 1e-15 for a Double, and 0 for
    // every other number type, which must therefore match exactly. For 444.555 as a Double,
    // mdb-export's figure may differ by at most about 4.4e-13. A value of 0 allows no difference
    // at all.
    const double tolerance = type == JetType::Single ? 1e-7 : type == JetType::Double ? 1e-15 : 0;
    const bool close = std::fabs(theirs - value.number()) <= tolerance * std::fabs(value.number());
    // A number agrees only when the cell parsed as a number, was not quoted and is close enough.
    // Otherwise the message shows our value with 17 significant digits, so two nearby doubles
    // print differently.
    return isNumber && !cell.quoted && close ? QString() : differs(QString::number(value.number(), 'g', 17));
}

// ---- the made fixture ----------------------------------------------------------------------------

QString decode1252(const QByteArray& bytes)
{
    // Fixture texts are stored as Windows-1252 bytes. This turns them into the text the reader
    // should give under the default code page.
    QStringDecoder decoder("windows-1252");
    return decoder(bytes);
}

// A fixture value as the reader should give it.
JetValue expectedValue(const test::jet3::Value& value)
{
    // A fixture's byte value is expected back as text decoded from Windows-1252, not as raw bytes.
    switch (value.kind) {
    case test::jet3::Value::Kind::Null: return JetValue();
    case test::jet3::Value::Kind::Number: return JetValue::number(value.number);
    case test::jet3::Value::Kind::Bytes: return JetValue::text(decode1252(value.bytes));
    }
    return JetValue();
}

// Finds a fixture table by its exact, case-sensitive name. The returned reference points into the
// given list, so that list must outlive it. A name that is not there ends the whole run with
// qFatal, since there is no empty reference to return.
const test::jet3::Table& fixtureTable(const QList<test::jet3::Table>& tables, const QString& name)
{
    for (const test::jet3::Table& table : tables)
        if (QString::fromLatin1(table.name) == name)
            return table;
    qFatal("no fixture table %s", qPrintable(name));
}

// The records a reader must return: all but the deleted ones, in the order written.
QList<QList<JetValue>> expectedRecords(const test::jet3::Table& table)
{
    QList<QList<JetValue>> records;
    for (const test::jet3::Record& record : table.records) {
        if (record.layout == test::jet3::Record::Layout::Deleted)
            continue;
        // Each value goes through expectedValue, so fixture texts are compared as decoded text.
        QList<JetValue> values;
        for (const test::jet3::Value& value : record.values)
            values.append(expectedValue(value));
        records.append(values);
    }
    return records;
}

// Collects the values of every record from the table's current position, calling next until it
// returns false. A table fresh from JetFile::table starts at its first record. The table is taken
// by value.
QList<QList<JetValue>> readAll(JetTable table)
{
    QList<QList<JetValue>> records;
    while (table.next())
        records.append(table.values());
    return records;
}

// Shows a value in firstDifference's message: numbers with 17 significant digits, texts in quotes,
// and bytes only by their count.
QString describe(const JetValue& value)
{
    switch (value.kind()) {
    case JetValue::Kind::Null: return QStringLiteral("NULL");
    case JetValue::Kind::Number: return QString::number(value.number(), 'g', 17);
    case JetValue::Kind::Text: return '"' + value.text() + '"';
    case JetValue::Kind::Bytes: return QStringLiteral("<%1 bytes>").arg(value.bytes().size());
    }
    return {};
}

// Returns an empty text when the records agree, else the first disagreement, counted from 1. The
// record counts are checked first. Within a record only the expected columns are walked, and a
// column missing from the actual record reads as a null JetValue through value(c), so it is
// reported instead of crashing. Extra actual columns are not checked.
QString firstDifference(const QList<QList<JetValue>>& actual, const QList<QList<JetValue>>& expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("%1 records where %2 were expected").arg(actual.size()).arg(expected.size());
    for (int r = 0; r < actual.size(); ++r)
        for (int c = 0; c < expected[r].size(); ++c)
            if (actual[r].value(c) != expected[r][c])
                return QStringLiteral("record %1, column %2: %3 where %4 was expected")
                    .arg(r + 1)
                    .arg(c + 1)
                    .arg(describe(actual[r].value(c)), describe(expected[r][c]));
    return {};
}

// ---- the new file --------------------------------------------------------------------------------

StoreSettings settingsFor(const QString& folder)
{
    // Settings whose data file lies in folder and is keyed with the test password. The conversion
    // target and openDataStore both take the path from dataFilePath, so they meet on the same
    // file.
    StoreSettings s;
    s.dataFolder = folder;
    s.password = test::kTestPassword;
    return s;
}

QString queryNew(const QString& path, const QString& sqlText)
{
    // Opens the new file with the test password as a passphrase, runs one statement and returns
    // the first column of its first row. <null> and <no row> keep a NULL and an empty result apart
    // from each other and from a real text.
    sql::Connection db(path, test::kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
    sql::Statement st(db, sqlText.toUtf8());
    return st.step() ? (st.isNull(0) ? QStringLiteral("<null>") : st.text(0)) : QStringLiteral("<no row>");
}

// Hidden files are listed too. A temporary or journal file left by a conversion would therefore
// show up in the checks that expect an empty folder or only dataq.kv7.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

// One expected bill line: item, quantity, price and total, each as text.
BillLine line(const char* item, const char* qty, const char* price, const char* total)
{
    return {QString::fromUtf8(item), QString::fromUtf8(qty), QString::fromUtf8(price), QString::fromUtf8(total)};
}

// An item name with two typographic quotes, characters the fixture stores in Windows-1252. Reading
// the file with another code page changes them, which textsFollowTheCodePage checks.
const QString kTea = QStringLiteral("Tea \u2019Gold\u2019 250 g");

}  // namespace

// Each test that needs the fixture gets its own copy in m_dir through madeFile, so a test that
// damages or edits one copy cannot affect another test.
class LegacyTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before every test function, so any formatting through the default QLocale gives the
    // same results on every machine.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void readsEveryTypeOfTheSampleFile_data();
    void readsEveryTypeOfTheSampleFile();
    void readsWhatMdbExportShows_data();
    void readsWhatMdbExportShows();
    void readsLongRowsMemosAndNulls();
    void numbersIgnoreTheCommaLocale();
    void datesKeepTheirDayAcrossClockChanges_data();
    void datesKeepTheirDayAcrossClockChanges();
    void textsFollowTheCodePage();
    void readingFailures();

    void madeFixtureCheckedByMdbTools();
    void madeFixtureKeepsNullApartFromEmpty();
    void readsRecordsAsStoredAfterEdits();

    void recognisesOldFormatFiles_data();
    void recognisesOldFormatFiles();

    void importShowsTheSameBillsAndStock();
    void importKeepsValuesAndKinds();
    void importMakesIndexesAndAPrivateFile();
    void importReportsProgress();
    void importNeverOverwrites();
    void importRefusesMissingTableOrField_data();
    void importRefusesMissingTableOrField();
    void importSkipsAndReportsUnknowns();
    void importConvertsOrRefusesTextsInNumberFields();
    void importWritesNumbersInTextFieldsPlainly();
    void importRefusesFilesOfOtherKinds();
    void importRefusesDamagedFiles_data();
    void importRefusesDamagedFiles();
    void importRefusesAnEmptyCounterTable();

private:
    QString madeFile(const OldFileOptions& options = {});
    // Holds every made file and scratch file of the run; it is removed together with the test
    // object.
    QTemporaryDir m_dir;
    // Counts the files made, so each call gets a new name: old1.mdb, old2.mdb and so on.
    int m_made = 0;
};

void LegacyTest::initTestCase()
{
    // A failure here stops the whole test case before any test runs, with a message on how to get
    // the tools, instead of many unclear mdb-export failures later.
    for (const char* tool : {"mdb-export", "mdb-tables", "mdb-schema"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 "the tests check against mdb-tools: install the package mdbtools (scripts/install-deps.sh)");
}

QString LegacyTest::madeFile(const OldFileOptions& options)
{
    const QString path = m_dir.filePath(QStringLiteral("old%1.mdb").arg(++m_made));
    // qFatal instead of QVERIFY, because QVERIFY returns from a function that returns void and
    // this one returns the path.
    if (!test::writeOldFile(path, options))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// ---- reading the sample files --------------------------------------------------------------------

void LegacyTest::readsEveryTypeOfTheSampleFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("no password") << QStringLiteral("testV1997.mdb");
    QTest::newRow("database password") << QStringLiteral("testV1997-pwd.mdb");
}

void LegacyTest::readsEveryTypeOfTheSampleFile()
{
    // Checked by hand against mdb-export and mdb-schema: Text, Text, Byte, Integer, Long, Double,
    // DateTime, Currency, Boolean.
    QFETCH(QString, file);
    // The files with and without a database password are opened the same way, with no password
    // from the caller, and must give the same tables and values.
    JetFile jet(kSamples + file);
    QCOMPARE(jet.tables(), QStringList({"Table1", "Table2", "Table3", "Table4"}));
    // The lookup ignores case: asking for table1 gives the table whose own name is Table1.
    JetTable table = jet.table(QStringLiteral("table1"));
    QCOMPARE(table.name(), QStringLiteral("Table1"));
    const QList<JetType> types{JetType::Text,   JetType::Text,     JetType::Byte,     JetType::Integer, JetType::Long,
                               JetType::Double, JetType::DateTime, JetType::Currency, JetType::Boolean};
    QCOMPARE(table.columns().size(), types.size());
    for (int c = 0; c < types.size(); ++c)
        QCOMPARE(table.columns()[c].type, types[c]);
    QCOMPARE(table.columns()[1].size, 100);
    // Column h is index 7, the Currency column in the type list above.
    QCOMPARE(table.columnIndex(QStringLiteral("h")), 7);
    // declaredCount gives 2, the same number as the records read below.
    QCOMPARE(table.declaredCount(), 2);

    QVERIFY(table.next());
    QCOMPARE(table.values()[0], JetValue::text(QStringLiteral("a")));
    // Double and Boolean come back as numbers, here 0 for the double and for false. The DateTime
    // comes back as a day number that jetDateTime turns into a date.
    QCOMPARE(table.values()[5], JetValue::number(0));
    QCOMPARE(jetDateTime(table.values()[6].number()), QDateTime(QDate(1981, 12, 12), QTime(0, 0)));
    QCOMPARE(table.values()[8], JetValue::number(0));
    QVERIFY(table.next());
    const QList<JetValue> second{JetValue::text(QStringLiteral("abcdefg")),
                                 JetValue::text(QStringLiteral("hijklmnop")),
                                 JetValue::number(2),
                                 JetValue::number(222),
                                 JetValue::number(333333333),
                                 JetValue::number(444.555),
                                 JetValue::number(27293),  // 21 Sep 1974
                                 JetValue::number(3.5),
                                 JetValue::number(1)};
    QCOMPARE(table.values(), second);
    QCOMPARE(jetDateTime(table.values()[6].number()), QDateTime(QDate(1974, 9, 21), QTime(0, 0)));
    // After the last record, next keeps returning false. rewind starts again at the first record.
    QVERIFY(!table.next());
    QVERIFY(!table.next());
    table.rewind();
    QVERIFY(table.next());
    QCOMPARE(table.values()[0].text(), QStringLiteral("a"));
}

void LegacyTest::readsWhatMdbExportShows_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    const QStringList four{"Table1", "Table2", "Table3", "Table4"};
    for (const QString& table : four)
        QTest::addRow("testV1997 %s", qPrintable(table)) << kSamples + "testV1997.mdb" << table;
    QTest::newRow("password") << kSamples + "testV1997-pwd.mdb"
                              << "Table1";
    QTest::newRow("74 columns, long row") << kSamples + "test2V1997.mdb"
                                          << "MSP_PROJECTS";
    QTest::newRow("NULLs") << kSamples + "overflowTestV1997.mdb"
                           << "Table1";
    // An empty file name tells the test function to make a fresh fixture and export these three
    // tables of it.
    for (const char* table : {"qq", "Stocks", "bills"})
        QTest::addRow("made %s", table) << QString() << QString::fromLatin1(table);
}

void LegacyTest::readsWhatMdbExportShows()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    if (file.isEmpty())
        file = madeFile();
    bool ok = false;
    const QList<QList<Cell>> exported = exportTable(file, table, &ok);
    QVERIFY2(ok, "mdb-export failed");
    JetTable jet = JetFile(file).table(table);
    // The first exported row is the header. value(0) gives an empty row if mdb-export printed
    // nothing, so the comparison fails instead of indexing past the end.
    QCOMPARE(exported.value(0).size(), jet.columns().size());
    for (int c = 0; c < jet.columns().size(); ++c)
        QCOMPARE(jet.columns()[c].name, exported[0][c].text);
    // Reader record n is compared with exported row n, because row 0 holds the column names.
    int record = 0;
    while (jet.next()) {
        ++record;
        // This is checked before exported[record] is used, so an extra record fails with a message
        // instead of reading past the list.
        QVERIFY2(record < exported.size(), "more records than mdb-export shows");
        for (int c = 0; c < jet.columns().size(); ++c) {
            const QString difference =
                differenceFromExport(jet.columns()[c].type, jet.values()[c], exported[record].value(c));
            QVERIFY2(
                difference.isEmpty(),
                qPrintable(QStringLiteral("record %1, %2: %3").arg(record).arg(jet.columns()[c].name, difference)));
        }
    }
    // Together with the check in the loop, this needs exactly as many records as mdb-export shows,
    // neither more nor fewer.
    QCOMPARE(record, exported.size() - 1);
}

void LegacyTest::readsLongRowsMemosAndNulls()
{
    // Checked by hand with mdb-json and mdb-export -b hex.
    JetFile wide(kSamples + "test2V1997.mdb");
    JetTable project = wide.table(QStringLiteral("MSP_PROJECTS"));
    QCOMPARE(project.columns().size(), 74);
    QVERIFY(project.next());
    // Looks a column up by name, since the table has 74 of them.
    const auto value = [&](const char* column) { return project.values()[project.columnIndex(QLatin1String(column))]; };
    QCOMPARE(project.columns()[project.columnIndex("PROJ_PROP_AUTHOR")].type, JetType::Memo);
    QCOMPARE(value("PROJ_PROP_AUTHOR").text().size(), 348);
    QVERIFY(value("PROJ_PROP_AUTHOR").text().startsWith(QLatin1String("Jon Iles this is a a vawesrasoih")));
    QVERIFY(value("PROJ_PROP_AUTHOR").text().endsWith(QLatin1String("lkfslkd jflksjadf as")));
    QCOMPARE(value("PROJ_OPT_CURRENCY_SYMBOL"), JetValue::text(QStringLiteral("\u00a3")));
    QCOMPARE(value("PROJ_DATA_SOURCE"), JetValue::text(QStringLiteral("Z:\\temp\\Project1.mpd")));
    QCOMPARE(value("PROJ_OPT_MINUTES_PER_WEEK"), JetValue::number(2400));
    QCOMPARE(jetDateTime(value("PROJ_INFO_CURRENT_DATE").number()), QDateTime(QDate(2006, 2, 3), QTime(8, 0)));
    QVERIFY(value("PROJ_PROP_KEYWORDS").isNull());
    // A binary column comes back as bytes, with the length and the start that mdb-export shows in
    // hex.
    QCOMPARE(value("RESERVED_BINARY_DATA").bytes().size(), 22970);
    QVERIFY(value("RESERVED_BINARY_DATA").bytes().startsWith(QByteArray::fromHex("151C2D0002000000")));
    QVERIFY(!project.next());

    const QList<QList<JetValue>> nulls = readAll(JetFile(kSamples + "overflowTestV1997.mdb").table("Table1"));
    QCOMPARE(nulls.size(), 7);
    const auto text = [](const char* t) { return JetValue::text(QLatin1String(t)); };
    // In the third record only the second and eighth columns are set; every other column reads as
    // null.
    QCOMPARE(nulls[2], (QList<JetValue>{JetValue(), text("row3col3"), JetValue(), JetValue(), JetValue(), JetValue(),
                                        JetValue(), text("row3col9"), JetValue()}));
    QCOMPARE(nulls[6][0], text("row7col1"));
    QCOMPARE(nulls[6][5], text("row7col7"));
    QVERIFY(nulls[6][1].isNull());
}

void LegacyTest::numbersIgnoreTheCommaLocale()
{
    // libmdb formats numbers with printf-style functions, which follow LC_NUMERIC; Qt programs set it
    // from the environment. The reader must not be moved by it.
    const QByteArray saved = std::setlocale(LC_NUMERIC, nullptr);
    // The current setting was copied into saved first, because the text setlocale returns may
    // change with the next call. If de_DE.UTF-8 is missing, the test stops here with nothing
    // changed.
    QVERIFY2(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"),
             "the locale de_DE.UTF-8 is missing: scripts/install-deps.sh makes it");
    char formatted[32];
    // Formatting a known number proves the switch took effect: under de_DE.UTF-8 the decimal point
    // becomes a comma, checked below as 444,555.
    std::snprintf(formatted, sizeof formatted, "%.3f", 444.555);
    const QString shown = QString::fromLatin1(formatted);
    QList<QList<JetValue>> sample;
    QString stockQuantity;
    const QString folder = m_dir.filePath(QStringLiteral("comma"));
    // Every call that could throw runs inside the try, so the locale is put back before an
    // exception leaves. The comparisons come after the restore, because a failing QCOMPARE returns
    // from the function and would otherwise leave the comma locale for the tests that follow.
    try {
        sample = readAll(JetFile(kSamples + "testV1997.mdb").table("Table1"));
        QDir().mkpath(folder);
        importOldFile(madeFile(), settingsFor(folder).dataFilePath(), test::kTestPassword);
        // printf in SQL shows the stored quantity with two decimals. 12.25 is the quantity of
        // serial 2 that importShowsTheSameBillsAndStock also expects.
        stockQuantity = queryNew(settingsFor(folder).dataFilePath(), "SELECT printf('%.2f', StockQTY) FROM Stocks "
                                                                     "WHERE serialno = 2");
    } catch (...) {
        std::setlocale(LC_NUMERIC, saved.constData());
        throw;
    }
    std::setlocale(LC_NUMERIC, saved.constData());
    // Checked only after the restore. The checks after it show that the reader's and the
    // conversion's numbers kept their decimal point.
    QCOMPARE(shown, QStringLiteral("444,555"));
    QCOMPARE(sample[1][5], JetValue::number(444.555));
    QCOMPARE(sample[1][7], JetValue::number(3.5));
    QCOMPARE(stockQuantity, QStringLiteral("12.25"));
    auto store = openDataStore(settingsFor(folder));
    // The store is opened after the restore. Index 1 is serial 2, whose price 1234.5 went through
    // the conversion under the comma locale.
    QCOMPARE(store->stockList().at(1).sellingPrice, QStringLiteral("1234.5"));
}

void LegacyTest::textsFollowTheCodePage()
{
    // The file's code page (Windows-1252) by default; MDB_JET3_CHARSET overrides it, as for libmdb.
    const QString path = madeFile();
    const QList<QList<JetValue>> stock = readAll(JetFile(path).table("Stocks"));
    // Under the default code page the name decodes to kTea with a pound sign after it.
    QCOMPARE(stock[2][1].text(), kTea + QStringLiteral(" \u00a3"));
    QCOMPARE(stock[1][1].text(), QStringLiteral("rh;f;fiu"));  // legacy 8-bit Tamil stays as stored

    // environment puts the variable back when the test ends, whatever happens in between.
    test::ScopedEnvironment environment;
    environment.set("MDB_JET3_CHARSET", QStringLiteral("CP437"));
    QList<QList<JetValue>> dos;
    QString error;
    // Another code page is not an error: the same bytes read as CP437 give other characters, as
    // checked below.
    const int code = errorCodeOf([&] { dos = readAll(JetFile(path).table("Stocks")); });
    environment.set("MDB_JET3_CHARSET", QStringLiteral("NO-SUCH-CODE-PAGE"));
    // An unknown code page is refused when the file is opened, as a Failure whose message names
    // the code page.
    const int unknown = errorCodeOf([&] { JetFile file(path); }, &error);
    QCOMPARE(code, 0);
    QCOMPARE(dos[2][1].text(), QStringLiteral("Tea \u00c6Gold\u00c6 250 g \u00fa"));
    QCOMPARE(unknown, int(StoreError::Failure));
    QVERIFY2(error.contains(QLatin1String("NO-SUCH-CODE-PAGE")), qPrintable(error));
}

void LegacyTest::readingFailures()
{
    QString message;
    // A missing file is FileMissing and the message names the file. The program's own data file is
    // NotADatabase.
    QCOMPARE(errorCodeOf([&] { JetFile(m_dir.filePath("missing.mdb")); }, &message), int(StoreError::FileMissing));
    QVERIFY(message.contains(QLatin1String("missing.mdb")));
    test::TempDataFile ours;
    QCOMPARE(errorCodeOf([&] { JetFile file(ours.path()); }), int(StoreError::NotADatabase));
    // A Jet file cut short after its header.
    QFile sample(kSamples + "testV1997.mdb");
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QFile cut(m_dir.filePath("cut.mdb"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // 2048 bytes, one page, keep the header and lose everything else, so the file counts as
    // Damaged rather than as not a database.
    cut.write(sample.read(2048));
    cut.close();
    QCOMPARE(errorCodeOf([&] { JetFile file(cut.fileName()); }), int(StoreError::Damaged));
    // Asking for a table the file does not have is TableMissing, and the message names the table.
    QCOMPARE(errorCodeOf([&] { JetFile(kSamples + "testV1997.mdb").table("Stocks"); }, &message),
             int(StoreError::TableMissing));
    QVERIFY(message.contains(QLatin1String("Stocks")));
}

// ---- the made fixture ----------------------------------------------------------------------------

void LegacyTest::madeFixtureCheckedByMdbTools()
{
    const QString path = madeFile();
    bool ok = false;
    // -1 lists one table per line. The list must be exactly the program's three tables.
    QCOMPARE(QString::fromUtf8(runTool("mdb-tables", {"-1", path}, &ok)).split('\n', Qt::SkipEmptyParts),
             QStringList({"qq", "Stocks", "bills"}));
    QVERIFY(ok);
    const QString schema = QString::fromUtf8(runTool("mdb-schema", {path}, &ok));
    QVERIFY(ok);
    // Each line is a column as mdb-schema writes it: the name in brackets, tabs, then the type.
    // This way the fixture's types are checked by a tool other than our reader.
    for (const char* line : {"[A]\t\t\tLong Integer", "[SerialNo]\t\t\tLong Integer", "[ItemName]\t\t\tText (50)",
                             "[StockQTY]\t\t\tDouble", "[SellingPrice]\t\t\tCurrency", "[coastprice]\t\t\tSingle",
                             "[billno]\t\t\tDouble", "[Buyer]\t\t\tMemo/Hyperlink (255)", "[1TPrice]\t\t\tText (15)",
                             "[12tprice]\t\t\tText (15)", "[Gtotoal]\t\t\tText (15)"})
        QVERIFY2(schema.contains(QLatin1String(line)), line);
    QCOMPARE(schema.count(QLatin1String("itemcodeanditemname]")), 12);

    // Every value as the fixture wrote it, seen through mdb-export; and read back by our reader.
    const QList<test::jet3::Table> tables = test::oldFileTables();
    for (const test::jet3::Table& table : tables) {
        const QList<QList<Cell>> exported = exportTable(path, QString::fromLatin1(table.name), &ok);
        QVERIFY(ok);
        const QList<QList<JetValue>> expected = expectedRecords(table);
        // mdb-export adds a header row, hence one row more than the records. A deleted record must
        // not appear in either.
        QCOMPARE(exported.size(), expected.size() + 1);
        for (int r = 0; r < expected.size(); ++r)
            for (int c = 0; c < table.columns.size(); ++c) {
                // The header is checked against the fixture's column names, in their order.
                QCOMPARE(exported[0][c].text, QString::fromLatin1(table.columns[c].name));
                const QString difference =
                    differenceFromExport(table.columns[c].type, expected[r][c], exported[r + 1].value(c));
                QVERIFY2(difference.isEmpty(),
                         qPrintable(QStringLiteral("%1 record %2, %3: %4")
                                        .arg(QString::fromLatin1(table.name))
                                        .arg(r + 1)
                                        .arg(QString::fromLatin1(table.columns[c].name), difference)));
            }
        // Our reader must then give the same values, compared record by record.
        const QString difference =
            firstDifference(readAll(JetFile(path).table(QString::fromLatin1(table.name))), expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The password read back from the made file must be the one the fixture was written with.
    QCOMPARE(test::jet3::jet3Password(file.readAll()), test::kOldFilePassword);
    // The password decoder checked on the sample file that Access wrote a password into.
    QFile sample(kSamples + "testV1997-pwd.mdb");
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QCOMPARE(test::jet3::jet3Password(sample.readAll()), QByteArray("Sh0p\xa3"
                                                                    "97"));
}

void LegacyTest::madeFixtureKeepsNullApartFromEmpty()
{
    // mdb-tools 1.0 show an empty text as NULL, so this is checked on the stored bytes, by hand: the
    // record of item 100235 ends with the end of its texts (43), the offsets of entereddate (43, so
    // empty) and ItemName (25), two variable fields, and the null mask 0x2f: every field present but
    // coastprice (bit 4).
    const QString path = madeFile();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(QByteArray("Tea \x92Gold\x92 250 g \xa3\x2b\x2b\x19\x02\x2f")));

    const QList<QList<JetValue>> stock = readAll(JetFile(path).table("Stocks"));
    // In the third stock record, column 5 is an empty text and column 4 is null. In the fourth
    // record, column 1 is empty and column 5 is null.
    QCOMPARE(stock[2][5], JetValue::text(QString()));
    QVERIFY(stock[2][4].isNull());
    QCOMPARE(stock[3][1], JetValue::text(QString()));
    QVERIFY(stock[3][5].isNull());
    const QList<QList<JetValue>> bills = readAll(JetFile(path).table("bills"));
    QCOMPARE(bills[1][2], JetValue::text(QString()));  // an empty memo
    // The twelfth column of the first bill is an empty text; that of the third bill is null.
    QCOMPARE(bills[0][11], JetValue::text(QString()));
    QVERIFY(bills[2][11].isNull());
}

void LegacyTest::readsRecordsAsStoredAfterEdits()
{
    // A deleted record is skipped, a record moved to another page is read in its own place, and a table
    // deleted from the catalog is not listed. (libmdb's own record walk reads the moved record at the
    // end of the table: mdb-export shows it there.)
    OldFileOptions edited;
    edited.edited = true;
    const QString path = madeFile(edited);
    JetFile jet(path);
    QCOMPARE(jet.tables(), QStringList({"qq", "Stocks", "bills"}));
    const QList<test::jet3::Table> tables = test::oldFileTables(edited);
    const QList<QList<JetValue>> expected = expectedRecords(fixtureTable(tables, "Stocks"));
    // expectedRecords keeps the fixture's written order and leaves out the deleted record. So four
    // records remain, and the moved record must be read third, not last.
    QCOMPARE(expected.size(), 4);
    QCOMPARE(expected[2][0], JetValue::number(100235));  // the moved one
    const QString difference = firstDifference(readAll(jet.table("Stocks")), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// ---- recognising an old file ---------------------------------------------------------------------

void LegacyTest::recognisesOldFormatFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("old");
    QTest::newRow("sample") << kSamples + "testV1997.mdb" << true;
    QTest::newRow("sample with password") << kSamples + "testV1997-pwd.mdb" << true;
    // Words in the file column are replaced by real paths in the test function. The last row
    // passes a folder.
    QTest::newRow("made") << QStringLiteral("made") << true;
    QTest::newRow("our data file") << QStringLiteral("ours") << false;
    QTest::newRow("missing") << QStringLiteral("missing") << false;
    QTest::newRow("empty") << QStringLiteral("empty") << false;
    QTest::newRow("only the start of the signature") << QStringLiteral("short") << false;
    QTest::newRow("a folder") << QString::fromLatin1(KV_TEST_DATA) << false;
}

void LegacyTest::recognisesOldFormatFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, old);
    // Made for every row, so the path of our own data file stays valid while the check runs.
    test::TempDataFile ours;
    if (file == QLatin1String("made"))
        file = madeFile();
    else if (file == QLatin1String("ours"))
        file = ours.path();
    else if (file == QLatin1String("missing"))
        file = m_dir.filePath("missing.kv7");
    else if (file == QLatin1String("empty") || file == QLatin1String("short")) {
        const QString name = file;
        file = m_dir.filePath(name + ".kv7");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // empty gets a file with no bytes, and short gets only 16 bytes.
        if (name == QLatin1String("short"))
            f.write(QByteArray("\x00\x01\x00\x00Standard Jet", 16));
    }
    // f is closed when its block ends, so the written bytes are on disk before the check reads the
    // file.
    QCOMPARE(isOldFormatFile(file), old);
}

// ---- importing -----------------------------------------------------------------------------------

void LegacyTest::importShowsTheSameBillsAndStock()
{
    QTemporaryDir folder;
    const ImportResult result =
        importOldFile(madeFile(), settingsFor(folder.path()).dataFilePath(), test::kTestPassword);
    // The result lists the three tables in order with their record counts, and nothing was skipped
    // or warned about.
    QCOMPARE(result.tables.size(), 3);
    QCOMPARE(result.tables[0].table, QStringLiteral("qq"));
    QCOMPARE(result.tables[0].records, 1);
    QCOMPARE(result.tables[1].table, QStringLiteral("Stocks"));
    QCOMPARE(result.tables[1].records, 4);
    QCOMPARE(result.tables[2].table, QStringLiteral("bills"));
    QCOMPARE(result.tables[2].records, 3);
    QVERIFY(result.skipped.isEmpty());
    QVERIFY(result.warnings.isEmpty());

    auto store = openDataStore(settingsFor(folder.path()));
    store->verify();
    // The next bill number 100004 is the old counter qq.A, which importKeepsValuesAndKinds also
    // reads.
    QCOMPARE(store->nextBillNumber(), 100004);
    QCOMPARE(store->nextStockSerial(), 100236);

    const std::vector<StockListRow> stock = store->stockList();
    const std::vector<std::array<QString, 4>> expectedStock{
        {"1", "Rice 1 kg", "120", "58.5"},
        {"2", "rh;f;fiu", "12.25", "1234.5"},
        {"100235", kTea + QStringLiteral(" \u00a3"), "-3", "0"},
        {"3", "", "", ""},
    };
    // Stock is listed in the stored order, so 100235 comes before 3. The fourth record's empty and
    // missing fields all show as empty texts.
    QCOMPARE(stock.size(), expectedStock.size());
    for (size_t i = 0; i < stock.size(); ++i) {
        QCOMPARE(stock[i].serial, expectedStock[i][0]);
        QCOMPARE(stock[i].name, expectedStock[i][1]);
        QCOMPARE(stock[i].quantity, expectedStock[i][2]);
        QCOMPARE(stock[i].sellingPrice, expectedStock[i][3]);
    }
    // The item list keeps that order too.
    QCOMPARE(store->itemList().at(2).serial, QStringLiteral("100235"));

    QCOMPARE(store->billCount(), 3);
    const std::optional<StoredBill> first = store->findBill(100001);
    QVERIFY(first);
    QCOMPARE(first->number, QStringLiteral("100001"));
    QCOMPARE(first->position, 1);
    QCOMPARE(first->content.date, QStringLiteral("05/Jan/2007"));
    QCOMPARE(first->content.buyer, QStringLiteral("Kannan\r\nMain Road"));
    // Bill texts are kept as stored, with their padding and thousands separators.
    QCOMPARE(first->content.lines[0], line("1            Rice 1 kg", "2", "058.50", "117.00"));
    QCOMPARE(first->content.lines[1], line("2            rh;f;fiu", "1", "1,234.50", "1,234.50"));
    QCOMPARE(first->content.lines[11], line("", "", "", ""));
    QCOMPARE(first->content.grandTotal, QStringLiteral("1,351.50"));

    const std::optional<StoredBill> full = store->findBill(100002);
    QVERIFY(full);
    QCOMPARE(full->position, 2);
    QVERIFY(full->content.buyer.isEmpty());
    for (int n = 1; n <= 12; ++n)
        QCOMPARE(full->content.lines[n - 1],
                 (BillLine{QStringLiteral("100235            ") + kTea, QString::number(n), "010.00",
                           QString::number(n * 10).rightJustified(3, '0') + ".00"}));
    QCOMPARE(full->content.grandTotal, QStringLiteral("780.00"));

    const std::optional<StoredBill> third = store->findBill(100003);
    QVERIFY(third);
    QCOMPARE(third->position, 3);
    // A missing date comes back as an empty text. The buyer, a memo of at least 600 characters,
    // comes back whole.
    QVERIFY(third->content.date.isEmpty());
    QVERIFY(third->content.buyer.startsWith(QLatin1String("Murugan Stores\r\n12 North Car Street, Madurai")));
    QVERIFY(third->content.buyer.size() >= 600);
    QCOMPARE(third->content.lines[1], line("3            ", "", "", ""));
}

void LegacyTest::importKeepsValuesAndKinds()
{
    QTemporaryDir folder;
    const QString path = settingsFor(folder.path()).dataFilePath();
    importOldFile(madeFile(), path, test::kTestPassword);
    // Gives the SQL type and the quoted value of one field, so an integer and a real of the same
    // value read differently. Field names go in brackets, as some begin with a digit.
    const auto kind = [&](const char* field, const char* table, const char* where) {
        return queryNew(path, QStringLiteral("SELECT typeof([%1]) || ':' || quote([%1]) FROM %2 WHERE %3")
                                  .arg(QLatin1String(field), QLatin1String(table), QLatin1String(where)));
    };
    // Whole numbers as integers, amounts exactly, a Single as the decimal it showed.
    QCOMPARE(kind("A", "qq", "1"), QStringLiteral("integer:100004"));
    QCOMPARE(kind("serialno", "Stocks", "rowid = 3"), QStringLiteral("integer:100235"));
    QCOMPARE(kind("billno", "bills", "rowid = 1"), QStringLiteral("integer:100001"));
    QCOMPARE(kind("stockqty", "Stocks", "rowid = 2"), QStringLiteral("real:12.25"));
    QCOMPARE(kind("sellingprice", "Stocks", "rowid = 2"), QStringLiteral("real:1234.5"));
    // A Single cannot hold 52.1 exactly. Comparing with the decimal 52.1 in SQL gives 1 only when
    // the conversion stored that decimal rather than the float's binary value.
    QCOMPARE(queryNew(path, "SELECT coastprice = 52.1 FROM Stocks WHERE rowid = 1"), QStringLiteral("1"));
    // An empty text stays empty, a missing value stays missing.
    QCOMPARE(kind("entereddate", "Stocks", "rowid = 3"), QStringLiteral("text:''"));
    QCOMPARE(kind("entereddate", "Stocks", "rowid = 4"), QStringLiteral("null:NULL"));
    QCOMPARE(kind("coastprice", "Stocks", "rowid = 3"), QStringLiteral("null:NULL"));
    // Column names in SQL ignore case, so ITEMNAME reaches the ItemName field.
    QCOMPARE(kind("ITEMNAME", "Stocks", "rowid = 4"), QStringLiteral("text:''"));
    QCOMPARE(kind("buyer", "bills", "rowid = 2"), QStringLiteral("text:''"));
    QCOMPARE(kind("3qty", "bills", "rowid = 1"), QStringLiteral("text:''"));
    QCOMPARE(kind("3qty", "bills", "rowid = 3"), QStringLiteral("null:NULL"));
    QCOMPARE(kind("Date", "bills", "rowid = 3"), QStringLiteral("null:NULL"));
    QCOMPARE(kind("Gtotoal", "bills", "rowid = 3"), QStringLiteral("null:NULL"));
}

void LegacyTest::importMakesIndexesAndAPrivateFile()
{
    QTemporaryDir folder;
    const QString old = madeFile();
    const QString path = settingsFor(folder.path()).dataFilePath();
    importOldFile(old, path, test::kTestPassword);
    // ReadUser and WriteUser, Qt's flags for the current user, are masked off. What is left must
    // be read and write for the owner, with nothing for group or others.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    // The subquery sorts the index names, so group_concat lists them in a fixed order.
    QCOMPARE(queryNew(path, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                            "ORDER BY name)"),
             QStringLiteral("Stocks_serialno,bills_billno"));
    QCOMPARE(queryNew(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(filesIn(folder.path()), QStringList({"dataq.kv7"}));  // no temporary file left
    // The old file is only read.
    QVERIFY(isOldFormatFile(old));
    QCOMPARE(readAll(JetFile(old).table("bills")).size(), 3);
}

void LegacyTest::importReportsProgress()
{
    QTemporaryDir folder;
    QList<std::pair<qint64, qint64>> calls;
    // The callback gets the records done and the records in all. The fixture has 8: 1 in qq, 4 in
    // Stocks and 3 in bills.
    importOldFile(madeFile(), settingsFor(folder.path()).dataFilePath(), test::kTestPassword,
                  [&](qint64 done, qint64 total) {
                      calls.append({done, total});
                  });
    // 8 records: once before the first, after each, once at the end.
    QCOMPARE(calls.size(), 10);
    QCOMPARE(calls.first(), std::make_pair(qint64(0), qint64(8)));
    for (int i = 1; i <= 8; ++i)
        QCOMPARE(calls[i], std::make_pair(qint64(i), qint64(8)));
    QCOMPARE(calls.last(), std::make_pair(qint64(8), qint64(8)));
}

void LegacyTest::importNeverOverwrites()
{
    test::TempDataFile existing;
    // This change makes the existing file differ from any freshly made one, so the hash comparison
    // would notice if a new conversion replaced it.
    existing.exec("UPDATE qq SET B = 77");
    QFile file(existing.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    file.close();
    QString message;
    // CannotOpen, with already exists in the message. Afterwards the file hashes the same and is
    // still the only file, so nothing was written beside it.
    QCOMPARE(errorCodeOf([&] { importOldFile(madeFile(), existing.path(), test::kTestPassword); }, &message),
             int(StoreError::CannotOpen));
    QVERIFY(message.contains(QLatin1String("already exists")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);
    QCOMPARE(filesIn(existing.folder()), QStringList({"dataq.kv7"}));
}

void LegacyTest::importRefusesMissingTableOrField_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("named");
    QTest::newRow("qq") << QByteArray("qq") << QByteArray() << int(StoreError::TableMissing) << "qq";
    QTest::newRow("Stocks") << QByteArray("Stocks") << QByteArray() << int(StoreError::TableMissing) << "Stocks";
    QTest::newRow("bills") << QByteArray("bills") << QByteArray() << int(StoreError::TableMissing) << "bills";
    // named is what the message must contain. QString::contains is case-sensitive here, so
    // serialno and 12TPrice fix the importer's own spelling of those fields, not the fixture's.
    QTest::newRow("counter B") << QByteArray() << QByteArray("qq.B") << int(StoreError::FieldMissing) << "B";
    QTest::newRow("serial number") << QByteArray() << QByteArray("Stocks.SerialNo") << int(StoreError::FieldMissing)
                                   << "serialno";
    QTest::newRow("last line total") << QByteArray() << QByteArray("bills.12tprice") << int(StoreError::FieldMissing)
                                     << "12TPrice";
    QTest::newRow("grand total") << QByteArray() << QByteArray("bills.Gtotoal") << int(StoreError::FieldMissing)
                                 << "Gtotoal";
}

void LegacyTest::importRefusesMissingTableOrField()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, field);
    QFETCH(int, code);
    QFETCH(QString, named);
    OldFileOptions options;
    // Each row leaves out either a table or a field of the fixture; the other option stays empty.
    options.withoutTable = table;
    options.withoutField = field;
    const QString old = madeFile(options);
    QTemporaryDir folder;
    QString message;
    QCOMPARE(errorCodeOf([&] { importOldFile(old, settingsFor(folder.path()).dataFilePath(), test::kTestPassword); },
                         &message),
             code);
    QVERIFY2(message.contains(named), qPrintable(message));
    // A refused conversion leaves the target folder empty.
    QVERIFY(filesIn(folder.path()).isEmpty());
}

void LegacyTest::importSkipsAndReportsUnknowns()
{
    OldFileOptions options;
    options.extras = true;
    options.edited = true;
    QTemporaryDir folder;
    const QString path = settingsFor(folder.path()).dataFilePath();
    const ImportResult result = importOldFile(madeFile(options), path, test::kTestPassword);
    // The extra field and table are reported in this order and are not carried into the new file.
    // edited also brings a deleted and a moved record, and Stocks still converts its 4 records.
    QCOMPARE(result.skipped, QStringList({"Stocks.Remarks", "Customers"}));
    QCOMPARE(result.tables[1].records, 4);
    QCOMPARE(queryNew(path, "SELECT count(*) FROM sqlite_master WHERE name = 'Customers'"), QStringLiteral("0"));
    QVERIFY(!queryNew(path, "SELECT sql FROM sqlite_master WHERE name = 'Stocks'").contains(QLatin1String("Remarks")));
    // The moved record keeps its place in the stock list.
    auto store = openDataStore(settingsFor(folder.path()));
    QStringList serials;
    for (const StockListRow& row : store->stockList())
        serials.append(row.serial);
    QCOMPARE(serials, QStringList({"1", "2", "100235", "3"}));
}

void LegacyTest::importConvertsOrRefusesTextsInNumberFields()
{
    // An old file whose stock quantity is a text field: a number in it is taken, anything else refused.
    QList<test::jet3::Table> tables = test::oldFileTables();
    // tables[1] is Stocks, since the fixture lists qq, Stocks and bills in that order. Column 2
    // becomes a text field of size 10.
    test::jet3::Table& stock = tables[1];
    stock.columns[2] = {"StockQTY", test::jet3::Type::Text, 10};
    for (test::jet3::Record& record : stock.records)
        record.values[2] = test::jet3::Value::text(" 12.5 ");
    const QString convertible = m_dir.filePath("textqty.mdb");
    QVERIFY(test::jet3::writeJet3File(convertible, tables, test::kOldFilePassword));
    QTemporaryDir folder;
    const QString path = settingsFor(folder.path()).dataFilePath();
    importOldFile(convertible, path, test::kTestPassword);
    QCOMPARE(queryNew(path, "SELECT group_concat(quote(stockqty)) FROM Stocks"), QStringLiteral("12.5,12.5,12.5,12.5"));

    // Only the fourth record gets a word. The message must name it as Record 4, counting from 1,
    // together with the field and the quoted value.
    stock.records[3].values[2] = test::jet3::Value::text("many");
    const QString refused = m_dir.filePath("wordqty.mdb");
    QVERIFY(test::jet3::writeJet3File(refused, tables, test::kOldFilePassword));
    // This uses a second folder, because the first already holds a converted file and would be
    // refused as existing.
    QTemporaryDir other;
    QString message;
    QCOMPARE(errorCodeOf([&] { importOldFile(refused, settingsFor(other.path()).dataFilePath(), test::kTestPassword); },
                         &message),
             int(StoreError::RefusedValue));
    QVERIFY2(message.contains(QLatin1String("Record 4")) && message.contains(QLatin1String("StockQTY")) &&
                 message.contains(QLatin1String("\"many\"")),
             qPrintable(message));
    QVERIFY(filesIn(other.path()).isEmpty());
}

void LegacyTest::datesKeepTheirDayAcrossClockChanges_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QTime>("time");
    // The days the clocks in London went forward and back in 2007, and an ordinary day.
    QTest::newRow("spring forward, late evening") << QDate(2007, 3, 25) << QTime(23, 30);
    QTest::newRow("autumn back, late evening") << QDate(2007, 10, 28) << QTime(23, 30);
    QTest::newRow("ordinary day") << QDate(2007, 1, 5) << QTime(18, 15);
}

// A stored date is a day number and a fraction of a day: its day and time, not a span of real time from
// midnight that a clock change would lengthen or shorten.
void LegacyTest::datesKeepTheirDayAcrossClockChanges()
{
    QFETCH(QDate, day);
    QFETCH(QTime, time);
    struct ZoneReset {
        ~ZoneReset() { tzset(); }
    } zoneReset;  // made first, so it runs after the variable is restored
    test::ScopedEnvironment environment;
    // TZ applies to this process, and tzset makes the C library read it, so local time follows
    // London's rules during the test.
    environment.set("TZ", QStringLiteral("Europe/London"));
    tzset();
    // Builds the stored form: the days since 30 Dec 1899 plus the time as a fraction of a day. The
    // ordinary day gives 39087 + 18.25 / 24, about 39087.7604. On 25 Mar 2007 London's day is 23
    // hours long, so adding 23.5 real hours to midnight would land at 00:30 the next day. On 28
    // Oct the day is 25 hours long, and the same sum would give 22:30.
    const double days = double(QDate(1899, 12, 30).daysTo(day)) + time.msecsSinceStartOfDay() / 86400000.0;
    const QDateTime read = jetDateTime(days);
    QCOMPARE(read.date(), day);
    QCOMPARE(read.time(), time);
}

void LegacyTest::importWritesNumbersInTextFieldsPlainly()
{
    // An old file whose grand total is a number field: the new file's text field holds the number as the
    // program writes one, every digit and no exponent.
    QList<test::jet3::Table> tables = test::oldFileTables();
    test::jet3::Table& bills = tables[2];
    QCOMPARE(bills.columns.last().name, QByteArray("Gtotoal"));
    // The last bills column becomes a Double. The size check makes sure each of the three records
    // gets one of the totals.
    bills.columns.last() = {"Gtotoal", test::jet3::Type::Double};
    const QList<double> totals{100000, 0.1, -2500000};
    QCOMPARE(bills.records.size(), totals.size());
    for (int i = 0; i < bills.records.size(); ++i)
        bills.records[i].values.last() = test::jet3::Value::of(totals[i]);
    const QString old = m_dir.filePath("numbertotal.mdb");
    QVERIFY(test::jet3::writeJet3File(old, tables, test::kOldFilePassword));
    QTemporaryDir folder;
    const QString path = settingsFor(folder.path()).dataFilePath();
    importOldFile(old, path, test::kTestPassword);
    // ORDER BY rowid in the subquery makes the list follow the records' order. quote shows each
    // value in quotes, as texts of the text field.
    QCOMPARE(queryNew(path, "SELECT group_concat(quote(Gtotoal)) FROM (SELECT Gtotoal FROM bills ORDER BY rowid)"),
             QStringLiteral("'100000','0.1','-2500000'"));
}

void LegacyTest::importRefusesFilesOfOtherKinds()
{
    QTemporaryDir folder;
    const QString target = settingsFor(folder.path()).dataFilePath();
    test::TempDataFile ours;
    // Our own data file is NotADatabase and a missing path is FileMissing. In both cases the
    // target folder stays empty.
    QCOMPARE(errorCodeOf([&] { importOldFile(ours.path(), target, test::kTestPassword); }),
             int(StoreError::NotADatabase));
    QCOMPARE(errorCodeOf([&] { importOldFile(m_dir.filePath("none.mdb"), target, test::kTestPassword); }),
             int(StoreError::FileMissing));
    QVERIFY(filesIn(folder.path()).isEmpty());
}

// Damaged copies of the made fixture, made here by overwriting bytes at an offset (a whole page of zeros
// when no bytes are given). The made file's pages: 0 header, 1 the usage maps of every table, 2 the
// catalog's definition, 3 and 4 qq (definition, records), 5 and 6 Stocks, 7 and 8 bills, 9 the bills'
// long values, 10 the catalog's records; with the extras, 10 and 11 are the table Customers and 12 the
// catalog's records. A conversion succeeds only when every table it needs was read whole: whatever the
// reader would have to skip is an error that names the table and the page, and nothing is written.
void LegacyTest::importRefusesDamagedFiles_data()
{
    QTest::addColumn<bool>("extras");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("table");  // empty: the conversion succeeds
    QTest::addColumn<int>("page");
    // Pages are 2048 bytes, so page n starts at n * 2048. The last column is the page the message
    // must name.
    const auto page = [](int n) { return qint64(n) * 2048; };
    QTest::newRow("usage maps lost") << false << page(1) << QByteArray() << "MSysObjects" << 1;
    QTest::newRow("catalog definition lost") << false << page(2) << QByteArray() << "MSysObjects" << 2;
    QTest::newRow("catalog records lost") << false << page(10) << QByteArray() << "MSysObjects" << 10;
    QTest::newRow("qq definition lost") << false << page(3) << QByteArray() << "qq" << 3;
    QTest::newRow("qq record lost") << false << page(4) << QByteArray() << "qq" << 4;
    QTest::newRow("Stocks definition lost") << false << page(5) << QByteArray() << "Stocks" << 5;
    QTest::newRow("Stocks records lost") << false << page(6) << QByteArray() << "Stocks" << 6;
    QTest::newRow("bills definition lost") << false << page(7) << QByteArray() << "bills" << 7;
    QTest::newRow("bills records lost") << false << page(8) << QByteArray() << "bills" << 8;
    QTest::newRow("bills long values lost") << false << page(9) << QByteArray() << "bills" << 9;
    // The third map row (Stocks' pages) starts at 0x671 on page 1; its bitmap follows a 5-byte head.
    QTest::newRow("Stocks page left out of its usage map")
        << false << page(1) + 0x671 + 5 << QByteArray(1, '\0') << "Stocks" << 6;
    QTest::newRow("Stocks usage map of an unknown kind")
        << false << page(1) + 0x671 << QByteArray(1, '\x07') << "Stocks" << 1;
    // Here the page in the message, 0x7f00, is the one the damaged map points to, beyond the end
    // of the file.
    QTest::newRow("Stocks usage map pointing outside the file")
        << false << page(5) + 35 << QByteArray("\x02\x00\x7f\x00", 4) << "Stocks" << 0x7f00;
    QTest::newRow("Stocks page stating more records than fit")
        << false << page(6) + 8 << QByteArray("\xff\xff", 2) << "Stocks" << 6;
    QTest::newRow("Stocks page made an index page") << false << page(6) << QByteArray(1, '\x03') << "Stocks" << 6;
    QTest::newRow("Stocks page of another table") << false << page(6) + 4 << QByteArray(1, '\x07') << "Stocks" << 6;
    // An empty table column means the conversion must succeed. These two rows damage only the
    // Customers pages, a table the conversion does not need.
    QTest::newRow("a table the program does not use, records lost") << true << page(11) << QByteArray() << "" << 0;
    QTest::newRow("a table the program does not use, definition lost") << true << page(10) << QByteArray() << "" << 0;
}

void LegacyTest::importRefusesDamagedFiles()
{
    QFETCH(bool, extras);
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, table);
    QFETCH(int, page);
    OldFileOptions options;
    options.extras = extras;
    const QString old = madeFile(options);
    QFile file(old);
    // The damage is written in place at offset. An empty bytes value stands for a page of zeros.
    QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(offset));
    QVERIFY(file.write(bytes.isEmpty() ? QByteArray(2048, '\0') : bytes) > 0);
    file.close();

    QTemporaryDir folder;
    const QString target = settingsFor(folder.path()).dataFilePath();
    // In the success case the three tables still give all their records, and the folder holds only
    // the new file.
    if (table.isEmpty()) {
        const ImportResult result = importOldFile(old, target, test::kTestPassword);
        QCOMPARE(result.tables.size(), 3);
        QCOMPARE(result.tables[0].records, 1);
        QCOMPARE(result.tables[1].records, 4);
        QCOMPARE(result.tables[2].records, 3);
        QCOMPARE(filesIn(folder.path()), QStringList({"dataq.kv7"}));
        return;
    }
    QString message;
    // The error must be Damaged, and its message must give the table, the page and nothing was
    // written. The folder must stay empty.
    QCOMPARE(errorCodeOf([&] { importOldFile(old, target, test::kTestPassword); }, &message), int(StoreError::Damaged));
    QVERIFY2(message.contains(QStringLiteral("table %1").arg(table)), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("page %1").arg(page)), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("nothing was written")), qPrintable(message));
    QVERIFY(filesIn(folder.path()).isEmpty());
}

void LegacyTest::importRefusesAnEmptyCounterTable()
{
    // Without its counter record the program cannot save a bill: no conversion.
    QList<test::jet3::Table> tables = test::oldFileTables();
    // tables[0] is qq. Clearing it leaves the counter table with no record.
    tables[0].records.clear();
    const QString old = m_dir.filePath("nocounters.mdb");
    QVERIFY(test::jet3::writeJet3File(old, tables, test::kOldFilePassword));
    QTemporaryDir folder;
    QString message;
    QCOMPARE(errorCodeOf([&] { importOldFile(old, settingsFor(folder.path()).dataFilePath(), test::kTestPassword); },
                         &message),
             int(StoreError::NoCurrentRecord));
    // The error names qq and says nothing was written, and the folder stays empty.
    QVERIFY2(message.contains(QLatin1String("qq")) && message.contains(QLatin1String("nothing was written")),
             qPrintable(message));
    QVERIFY(filesIn(folder.path()).isEmpty());
}

// The tests need no display: a QCoreApplication is enough for processes, files and settings.
QTEST_GUILESS_MAIN(LegacyTest)
#include "test_legacy.moc"
