// kavolar-admin, run in-process: the dispatcher, each subcommand's main path and errors on small data
// files, the CSV round trip of the stock, the report's reading of stored texts, the password change, the
// conversion of an old-format file, and the move to a server and back (on the test server, see storedata.h).

#include "admin/admin.h"
#include "admin/csv.h"
#include "admin/exchange.h"
#include "admin/progressbar.h"
#include "admin/salesreport.h"
#include "app/instanceguard.h"
#include "app/mainwindow.h"
#include "common/instancelock.h"
#include "common/numbers.h"
#include "common/settingsfile.h"
#include "datacare/backup.h"
#include "datacare/password.h"
#include "oldfile.h"
#include "store/changewatcher.h"
#include "store/file/datafile.h"
#include "store/file/keycache.h"
#include "store/file/sqlcipher.h"
#include "store/lockwait.h"
#include "store/records.h"
#include "store/server/pq.h"
#include "store/server/tilllock.h"
#include "storedata.h"
#include "testsupport.h"

#include <QBuffer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;
using kv::test::sameRecords;
using kv::test::SetClock;
using kv::test::TempDataFile;

namespace {

// The moment every SetClock in these tests is set to. Backup names, before-restore names and the
// report shortcuts --today and --month take their days from it, so the file names the tests expect
// follow from it.
const QDateTime kToday(QDate(2026, 12, 13), QTime(9, 30));

// The tool with its output caught, on a data file's settings, with its own lock file.
class Tool {
public:
    // programFolder is the data folder, so a password change writes its settings file there and
    // not beside the test binary. Output and errors go to in-memory buffers that out() and err()
    // read.
    explicit Tool(const StoreSettings& settings)
    {
        context.settings = settings;
        context.programFolder = settings.dataFolder;
        context.out = &m_out;
        context.err = &m_err;
        // Hands out the queued secrets first to last. Once the list is empty it returns nullopt,
        // which the tool treats as input that has ended; passwordRefusals uses that for its "input
        // ends" rows.
        context.readSecret = [this](const QString&) -> std::optional<QString> {
            if (secrets.isEmpty())
                return std::nullopt;
            return secrets.takeFirst();
        };
    }
    int run(const QStringList& args)
    {
        // Each run starts from empty buffers: each is closed, cleared and reopened write-only, so
        // out() and err() show only the last run's text.
        for (QBuffer* b : {&m_out, &m_err}) {
            b->close();
            b->setData(QByteArray());
            b->open(QIODevice::WriteOnly);
        }
        return admin::run(context, args);
    }
    QString out() const { return QString::fromUtf8(m_out.data()); }
    QString err() const { return QString::fromUtf8(m_err.data()); }

    // Public so that tests can set context fields such as errIsTerminal, secretsFromTerminal and
    // openFile before a run.
    admin::Context context;
    QStringList secrets;

private:
    QBuffer m_out, m_err;
};

// A test's data on the engine of its row (file or server).
std::unique_ptr<test::TestData> dataOn(bool server, const NewDataOptions& options = {})
{
    // Both factories return the same TestData interface, so a test body runs unchanged on either
    // engine. Only a server row needs KV_REQUIRE_SERVER first.
    return server ? test::makeServerData(options) : test::makeFileData(options);
}

// A row of a test that runs on both engines: its first column, "server", says which. The test begins with
// KV_REQUIRE_SERVER() on a server row.
QTestData& engineRow(bool server, const char* name)
{
    // The row is named with the engine in front, for example "file: English", and its first value
    // is the server flag. The caller appends the remaining columns in the order its _data function
    // declared them.
    return QTest::addRow("%s: %s", server ? "server" : "file", name) << server;
}

// The two rows of a test that has no other column.
void onBothEngines()
{
    // Declares only the server column and adds one file row and one server row, for tests whose
    // _data function needs nothing else.
    QTest::addColumn<bool>("server");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

// Each stock item as texts, in the order of adding (numbers as the export writes them; a text the file
// holds in a number field is marked).
QStringList stockRows(const test::TestData& data)
{
    QStringList rows;
    // Fields 0 to 5 of a stock record are the serial number, the name, three numbers and the date.
    // The rows come in the order values() returns them, which is the order of adding.
    for (const QVariantList& record : data.values(schema::stocks())) {
        QStringList fields{QString::number(record[0].toLongLong()), record[1].toString()};
        // exactNumberText in the C locale gives text that stands for the double exactly, so rows
        // compare equal only when the numbers are equal to the last bit. A value stored as text is
        // marked with "text:", so a change of storage kind shows up even when the digits match.
        for (int c : {2, 3, 4})
            fields.append(record[c].typeId() == QMetaType::QString
                              ? QStringLiteral("text:") + record[c].toString()
                              : exactNumberText(record[c].toDouble(), QLocale::c()));
        // The date is taken as text, whatever kind it is stored as.
        fields.append(record[5].toString());
        rows.append(fields.join(u'|'));
    }
    return rows;
}

// Everything the data holds, to show that nothing was written: every table's records, and the file's
// bytes.
QStringList everythingIn(const test::TestData& data)
{
    QStringList all;
    // Every table's records, as TestData::records renders them, go in first. For a file the hex
    // SHA-256 of its bytes is added, so a write that leaves the records the same still shows.
    for (const schema::Table& table : schema::tables())
        all += data.records(table);
    // A server has no file to hash, so for it only the records count.
    if (!data.onServer())
        all.append(QString::fromLatin1(test::fileHash(data.settings().dataFilePath()).toHex()));
    return all;
}

BillContent bill(const QString& date, const QString& total, std::initializer_list<BillLine> lines,
                 const QString& buyer = QStringLiteral("Kannan"))
{
    BillContent b;
    b.date = date;
    b.buyer = buyer;
    b.grandTotal = total;
    // Lines fill slots from 0 in the order given. Slots after them keep BillContent's defaults.
    int i = 0;
    for (const BillLine& line : lines)
        b.lines[i++] = line;
    return b;
}

// Settings for a data folder that holds no data file yet.
StoreSettings settingsFor(const QString& dataFolder)
{
    StoreSettings settings;
    settings.dataFolder = dataFolder;
    settings.password = test::kTestPassword;
    return settings;
}

// Texts the copy must carry exactly, in every kind of value a table holds.
void addAwkwardRecords(const StoreSettings& settings)
{
    // Tamil text, a backslash, a tab, LF, CRLF and a trailing \N, which PostgreSQL's COPY text
    // format reads as NULL. A copy that escapes or unescapes any of these wrongly shows a
    // difference.
    const QString awkward = QStringLiteral("தமிழ் back\\slash\ttab\nline\r\nend \\N");
    const auto records = Records::open(DataLocation::of(settings));
    // The first record has a serial number beyond 32 bits, very small and 17-digit doubles, and an
    // empty text. The second record is all NULLs, so the copy must keep NULL apart from empty text
    // and from zero.
    records->append(schema::stocks(),
                    {{qint64(123456789012345), awkward, 0.1, -2.5e-300, 1234.5678901234567, QString()},
                     {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}});
    QVariantList bill{qint64(900001), QString(), awkward};
    // From field 3 on, every fifth index is NULL and the rest hold the index followed by a tab and
    // a backslash. For example index 4 gets "4", a tab and a backslash, while index 5 gets NULL.
    for (int i = 3; i < schema::bills().fields.size(); ++i)
        bill.append(i % 5 == 0 ? QVariant() : QVariant(QString::number(i) + QStringLiteral("\t\\")));
    records->append(schema::bills(), {bill});
}

// Every table of two places holds the same values of the same kinds.
void compareAllTables(const DataLocation& expected, const DataLocation& actual)
{
    const auto a = Records::open(expected);
    const auto b = Records::open(actual);
    // Each table is read whole from both places. sameRecords compares values and their kinds, and
    // fills difference with the first one it finds.
    for (const schema::Table& table : schema::tables()) {
        QString difference;
        // The message names the table, the place compared against the expected one, and the
        // difference. QVERIFY2 returns from this helper only, and the checks after it in the
        // calling test still run.
        QVERIFY2(
            sameRecords(a->all(table), b->all(table), &difference),
            qPrintable(
                QStringLiteral("%1 in %2: %3").arg(QString::fromLatin1(table.name), actual.displayName(), difference)));
    }
}

// Nothing listens on port 1: the connection is refused at once.
const QString kUnreachable = QStringLiteral("host=127.0.0.1 port=1 user=till password=s3cret-pw dbname=kavolar");

// Writes bytes to a new file.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // QVERIFY2 returns only from this helper. The QFile closes at the end of the scope, which
    // flushes the bytes before the caller uses the file.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// The words of a PDF as pdftotext lays them out (poppler-utils, which the build's set-up installs).
QString pdfWords(const QString& pdf)
{
    QProcess text;
    // -layout keeps a row's columns on one line, so a test can look for texts that sit side by
    // side; "-" sends the text to standard output. A timeout of one minute stops a hung converter
    // from holding up the test.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // On failure a marker text is returned instead of throwing, so the caller's contains() check
    // fails and shows that text.
    if (!text.waitForFinished(60000) || text.exitCode() != 0)
        return QStringLiteral("(pdftotext failed: %1)").arg(text.errorString());
    return QString::fromUtf8(text.readAllStandardOutput());
}

// A folder's or file's permission bits.
int modeOf(const QString& path)
{
    struct stat info {};
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type. -1 means stat failed, which never equals a mode a test expects.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Bills around the test's today (13/Dec/2026): the month before, this month, today, tomorrow.
void saveBillsAroundToday(DataStore& store)
{
    // Each line is item, quantity, price and line total. Rice is 2 at 40 for 80, and Dhal 1.5 at
    // 90 for 135.
    const BillLine rice{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                        QStringLiteral("080.00")};
    const BillLine dhal{QStringLiteral("2            Dhal"), QStringLiteral("1.5"), QStringLiteral("090.00"),
                        QStringLiteral("135.00")};
    const BillLine oddDhal{QStringLiteral("2            Dhal"), QStringLiteral("1"), QStringLiteral("090.00"),
                           QStringLiteral("ninety")};
    // One bill the day before the month starts, one on its first day, two today and one tomorrow.
    // Today's bills total 80 + 305 = 385 and the month up to today 215 + 385 = 600. Rice today is
    // 2 + 2 = 4 for 160; Dhal today is 1.5 + 1 = 2.5, but only 135, because the third line's total
    // "ninety" cannot be read.
    store.saveBill(bill(QStringLiteral("30/Nov/2026"), QStringLiteral("080.00"), {rice}), {});
    store.saveBill(bill(QStringLiteral("01/Dec/2026"), QStringLiteral("215.00"), {rice, dhal}), {});
    store.saveBill(bill(QStringLiteral("13/Dec/2026"), QStringLiteral("080.00"), {rice}), {});
    store.saveBill(bill(QStringLiteral("13/Dec/2026"), QStringLiteral("305.00"), {rice, dhal, oddDhal}), {});
    store.saveBill(bill(QStringLiteral("14/Dec/2026"), QStringLiteral("080.00"), {rice}), {});
}

// Records what the tool asks the desktop to open.
struct RecordingOpener {
    QStringList opened;
    bool works = true;
    // The returned function keeps a pointer to this object, so the RecordingOpener must outlive
    // the Tool it is given to.
    std::function<bool(const QString&, QString*)> function()
    {
        return [this](const QString& path, QString* error) {
            // The path is recorded even when works is false, so a test can check what was asked as
            // well as the error message passed on.
            opened.append(path);
            if (!works)
                *error = QStringLiteral("no viewer here");
            return works;
        };
    }
};

// The tool's program copied into a folder of its own: a password change writes the settings file beside
// the program, which must not be the build folder.
QString toolIn(const QString& folder)
{
    // The copy is made once per folder; a later call for the same folder reuses the file there. It
    // is copied from the path the KV_ADMIN macro gives.
    const QString copy = QDir(folder).filePath(QStringLiteral("kavolar-admin"));
    if (!QFile::exists(copy))
        QFile::copy(QStringLiteral(KV_ADMIN), copy);
    return copy;
}

}  // namespace

// Each private slot is a QtTest case, and a slot with a _data twin runs once per row of that
// function. Several cases change the default locale, and dates and amounts are read in the default
// locale.
class AdminTest : public QObject {
    Q_OBJECT
private slots:
    // init and cleanup both reset the default locale to English (United States), so a row that
    // sets another locale cannot change the next case's reading of numbers and dates.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void dispatcher();
    void everyCommandHasHelp_data();
    void everyCommandHasHelp();
    void serverSettingsAreRefused();
    void settingsTypedWrongAreRefused_data();
    void settingsTypedWrongAreRefused();
    void progressBarOnATerminalOnly();

    void checkOfAGoodFile();
    void checkFindsProblems_data();
    void checkFindsProblems();
    void checkOfAGoodServer();
    void checkFindsProblemsOnAServer_data();
    void checkFindsProblemsOnAServer();
    void verboseShowsTheServersOwnText();

    void backupCommand();
    void backupMakesItsFolderTheOwnersOnly_data();
    void backupMakesItsFolderTheOwnersOnly();
    void backupOfADamagedDataFile();
    void backupOfAServer();
    void restoreCommand();
    void restoreOntoAServer();
    void restoreAndPasswordRefuseWhileTheProgramRuns_data();
    void restoreAndPasswordRefuseWhileTheProgramRuns();
    void dataLockOutlivesItsLockFile_data();
    void dataLockOutlivesItsLockFile();
    void dataLockLeavesSQLiteAlone();
    void leftoversOfStoppedRunsAreRemoved_data();
    void leftoversOfStoppedRunsAreRemoved();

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

    void storedDates_data();
    void storedDates();
    void reportFigures_data();
    void reportFigures();
    void reportOfSomeDaysIsTheReportOfEveryBill_data();
    void reportOfSomeDaysIsTheReportOfEveryBill();
    void reportCommand_data();
    void reportCommand();
    void reportPdf();
    void reportOfNoBills_data();
    void reportOfNoBills();
    void reportRangeShortcuts_data();
    void reportRangeShortcuts();
    void reportRangeRefusals_data();
    void reportRangeRefusals();
    void reportOpened();
    void reportOpenedFolder_data();
    void reportOpenedFolder();
    void reportChartLabels();
    void reportOpensWithTheDesktopsViewer();

    void passwordChange();
    void passwordRefusals_data();
    void passwordRefusals();
    void passwordRoundOnAnInstalledProgram();
    void passwordOnAFullDisk_data();
    void passwordOnAFullDisk();
    void formerPasswordInTheSettingsOpensTheFile_data();
    void formerPasswordInTheSettingsOpensTheFile();
    void passwordChangeKeepsTheFormerOneOnlyWhileItWorks();

    void importOldCommand();
    void importOldPrintsWarnings();
    void importOldRefusals_data();
    void importOldRefusals();
    void importOldWarnsOfWhatTheOldProgramCouldNotWrite_data();
    void importOldWarnsOfWhatTheOldProgramCouldNotWrite();
    void newDataFileRemovesWhatKilledRunsLeft_data();
    void newDataFileRemovesWhatKilledRunsLeft();

    void copyBetweenFiles();
    void serverCommandErrors_data();
    void serverCommandErrors();
    void serverInitAndCopyRoundTrip();
    void serverGrantGivesATillWhatItNeeds();

    void toolProgram();
};

void AdminTest::dispatcher()
{
    TempDataFile file;
    Tool tool(file.settings());
    // No command at all is a usage error, and the list of commands goes to standard error.
    QCOMPARE(tool.run({}), int(admin::Usage));
    QVERIFY(tool.err().contains(QLatin1String("Commands:")));
    // --help succeeds, and its text on standard output must name every command the dispatcher
    // knows, so a command added to admin::commands() cannot be left out of the help.
    QCOMPARE(tool.run({QStringLiteral("--help")}), int(admin::Ok));
    for (const admin::Command& c : admin::commands())
        QVERIFY2(tool.out().contains(QLatin1String(c.name)), c.name);
    // An unknown command is a usage error and is named in quotes in the message.
    QCOMPARE(tool.run({QStringLiteral("frobnicate")}), int(admin::Usage));
    QVERIFY(tool.err().contains(QLatin1String("no command \"frobnicate\"")));
    // Extra arguments, a missing argument, an unknown option and an unknown export kind are all
    // usage errors, not failures: each is told apart from work that went wrong.
    QCOMPARE(tool.run({QStringLiteral("check"), QStringLiteral("extra")}), int(admin::Usage));
    QCOMPARE(tool.run({QStringLiteral("backup")}), int(admin::Usage));
    QVERIFY(tool.err().contains(QLatin1String("missing")));
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("--bogus"), QStringLiteral("stock")}),
             int(admin::Usage));
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("customers")}), int(admin::Usage));
    // Only the PDF report needs the graphics part of Qt.
    QVERIFY(admin::needsGui({QStringLiteral("report"), QStringLiteral("--pdf"), QStringLiteral("r.pdf")}));
    // needsGui looks only at the words. Both spellings of --pdf count, and so does --open, which
    // has the report written as a PDF before it is opened.
    QVERIFY(admin::needsGui({QStringLiteral("report"), QStringLiteral("--pdf=r.pdf")}));
    QVERIFY(!admin::needsGui({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-01-01")}));
    QVERIFY(admin::needsGui({QStringLiteral("report"), QStringLiteral("--today"), QStringLiteral("--open")}));
    QVERIFY(!admin::needsGui({QStringLiteral("report"), QStringLiteral("--month")}));
    // --pdf after export does not count: only the report command makes PDFs.
    QVERIFY(!admin::needsGui({QStringLiteral("export"), QStringLiteral("--pdf")}));
}

void AdminTest::everyCommandHasHelp_data()
{
    QTest::addColumn<QString>("command");
    // One row per command, named after it, so a new command gets its help test with no change
    // here.
    for (const admin::Command& c : admin::commands())
        QTest::newRow(c.name) << QString::fromLatin1(c.name);
}

void AdminTest::everyCommandHasHelp()
{
    QFETCH(QString, command);
    TempDataFile file;
    Tool tool(file.settings());
    // The file's hash before and after shows that --help leaves the data file's bytes as they
    // were.
    const QByteArray before = test::fileHash(file.path());
    QCOMPARE(tool.run({command, QStringLiteral("--help")}), int(admin::Ok));
    // The help text starts with the usage line, which names the command.
    QVERIFY2(tool.out().startsWith(QStringLiteral("Usage: kavolar-admin %1").arg(command)), qPrintable(tool.out()));
    QVERIFY(tool.out().contains(QLatin1String("--help")));
    QCOMPARE(test::fileHash(file.path()), before);
}

void AdminTest::serverSettingsAreRefused()
{
    TempDataFile file;
    StoreSettings settings = file.settings();
    // Any server text turns the settings into a server shop's.
    settings.server = QStringLiteral("host=till1 dbname=shop");
    Tool tool(settings);
    // password works only on a data file. With a server in the settings it fails, and no secret is
    // queued, so it stops before asking for anything.
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Failed));
    QVERIFY(tool.err().contains(QLatin1String("database server")));
    // Help is still given on a server shop.
    QCOMPARE(tool.run({QStringLiteral("password"), QStringLiteral("--help")}), int(admin::Ok));
}

void AdminTest::settingsTypedWrongAreRefused_data()
{
    QTest::addColumn<QStringList>("args");  // %1: a path in the data folder
    QTest::newRow("check") << QStringList{"check"};
    QTest::newRow("report") << QStringList{"report"};
    QTest::newRow("export") << QStringList{"export", "stock", "--out", "%1"};
    QTest::newRow("backup") << QStringList{"backup", "%1"};
    QTest::newRow("password") << QStringList{"password"};
    QTest::newRow("import-old") << QStringList{"import-old", "%1"};
}

// The tool reads the program's settings: a value that is not allowed stops every command before it does
// anything, naming the setting, its value and what is allowed; its help still shows.
void AdminTest::settingsTypedWrongAreRefused()
{
    QFETCH(QStringList, args);
    TempDataFile file;
    test::ScopedEnvironment environment;
    // The data folder comes from the environment, and the receipt variable is unset so that the
    // bad value is the one read from the settings file.
    environment.set("KAVOLAR_DATA_FOLDER", file.folder());
    environment.set("KAVOLAR_PRINT_RECEIPT", QString());
    QTemporaryDir program;
    const QString conf = QDir(program.path()).filePath(QStringLiteral("kavolar.conf"));
    {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A receipt width of 100, which the message says must be 58 or 80.
        f.write("[print]\nreceipt=100\n");
    }
    const QByteArray before = test::fileHash(file.path());
    // The settings are loaded from the program folder that holds the bad settings file, as the
    // program would load them.
    Tool tool(StoreSettings::load(program.path()));
    // Two new passwords are queued, so the password command could get as far as it would if the
    // bad setting did not stop it first.
    tool.secrets = QStringList{QStringLiteral("new-password"), QStringLiteral("new-password")};
    // Rows with %1 get a path in the data folder that does not exist yet, so no command fails
    // first for lack of its file.
    args.replaceInStrings(QStringLiteral("%1"), QDir(file.folder()).filePath(QStringLiteral("somewhere")));
    QCOMPARE(tool.run(args), int(admin::Failed));
    const QString said = tool.err();
    // The message names the setting, the settings file, the value, what is allowed, and that
    // nothing was done.
    QVERIFY2(said.contains(QStringLiteral("The setting [print] receipt in %1 is \"100\"").arg(conf)) &&
                 said.contains(QLatin1String("58 or 80")) && said.contains(QLatin1String("nothing was done")),
             qPrintable(said));
    QCOMPARE(tool.out(), QString());
    QCOMPARE(test::fileHash(file.path()), before);
    // Nothing beside the data file: no backup, export, converted file or settings file was made.
    QCOMPARE(test::filesIn(file.folder()), QStringList{QStringLiteral("dataq.kv7")});
    // Help still works for the same command with the same bad settings.
    QCOMPARE(tool.run({args.first(), QStringLiteral("--help")}), int(admin::Ok));
}

void AdminTest::progressBarOnATerminalOnly()
{
    // line(label, done, total, seconds, width): 25 of 100 fills 10 * 25 / 100 = 2 of 10 cells, and
    // 3.2 seconds shows as "3 s".
    QCOMPARE(admin::ProgressBar::line(QStringLiteral("Copying"), 25, 100, 3.2, 10),
             QStringLiteral("Copying [##........]  25% 3 s"));
    QCOMPARE(admin::ProgressBar::line(QStringLiteral("Copying"), 100, 100, 12, 10),
             QStringLiteral("Copying [##########] 100% 12 s"));
    // A total of 0 gives no fraction to fill; the line then holds an asterisk.
    QVERIFY(admin::ProgressBar::line(QStringLiteral("Checking"), 0, 0, 1.0, 10).contains(u'*'));

    TempDataFile file;
    Tool tool(file.settings());
    {
        // As Tool makes the context, standard error is not a terminal. update still returns true
        // and the bar writes nothing, not even when it is destroyed.
        admin::ProgressBar bar(tool.context, QStringLiteral("Work"));
        QVERIFY(bar.update(1, 2));
    }
    QCOMPARE(tool.err(), QString());  // not a terminal: nothing, ever
    // From here on standard error counts as a terminal.
    tool.context.errIsTerminal = true;
    tool.run({QStringLiteral("--help")});  // fresh buffers
    {
        admin::ProgressBar bar(tool.context, QStringLiteral("Work"));
        // The first update within the first second draws nothing.
        bar.update(1, 2);
        QCOMPARE(tool.err(), QString());  // nothing in the first second
        // QTRY_VERIFY repeats update until it has drawn and text has appeared, which takes about a
        // second.
        QTRY_VERIFY(bar.update(1, 2) && !tool.err().isEmpty());
        QVERIFY(tool.err().contains(QLatin1String("Work [")));
    }
    QVERIFY(tool.err().endsWith(QLatin1String("\r\x1b[K")));  // the line is cleared at the end
}

void AdminTest::checkOfAGoodFile()
{
    // Twelve bills, so the check reports 12 saved.
    TempDataFile file(NewDataOptions{true, 0, 12});
    Tool tool(file.settings());
    // A sound file passes with Ok, and the report goes to standard output.
    QCOMPARE(tool.run({QStringLiteral("check")}), int(admin::Ok));
    const QString out = tool.out();
    QVERIFY2(out.contains(QLatin1String("Everything is in order.")), qPrintable(out));
    QVERIFY(out.contains(QLatin1String("12 saved")));
    // Bills are numbered from 100001, so twelve bills end at 100012 and counter A at 100013 is
    // just above the highest. The same rule holds for counter B at 27 over serial 26.
    QVERIFY(out.contains(QLatin1String("the next bill gets number 100013 (counter A), above the highest stored number "
                                       "100012")));
    QVERIFY(
        out.contains(QLatin1String("the next stock item gets serial number 27 (counter B), above the highest stored "
                                   "serial number 26")));
    // No line of the report is marked as a problem.
    QVERIFY(!out.contains(QLatin1String("PROBLEM")));
}

void AdminTest::checkFindsProblems_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    // setup is SQL run on the file, except for the words "password" and "missing", which the test
    // handles itself. The table and counter names are those the data file uses.
    QTest::newRow("counter A not above the bills") << "UPDATE qq SET A = 100003"
                                                   << "counter A must be raised above it";
    QTest::newRow("counter B not above the items") << "UPDATE qq SET B = 26"
                                                   << "counter B must be raised above it";
    // Each dropped index is reported by name without failing the start-up checks.
    QTest::newRow("index on bill numbers gone") << "DROP INDEX bills_billno"
                                                << "index on bill numbers is missing";
    QTest::newRow("index on serial numbers gone") << "DROP INDEX Stocks_serialno"
                                                  << "index on stock serial numbers is missing";
    // A missing table fails the program's start-up checks; the row expects the message and code
    // that check prints.
    QTest::newRow("a table gone") << "DROP TABLE bills"
                                  << "start-up checks fail: The table bills is missing (error 3078)";
    // Renaming Stocks and making a new one with a single field leaves the start-up checks without
    // the fields they look for.
    QTest::newRow("a field gone") << "ALTER TABLE Stocks RENAME TO old; CREATE TABLE Stocks (serialno INTEGER)"
                                  << "(error 3265)";
    QTest::newRow("no counter record") << "DELETE FROM qq"
                                       << "counter A cannot be read";
    // One bill's number is set to NULL, so the count of bills without a number is 1.
    QTest::newRow("a bill without number") << "UPDATE bills SET billno = NULL WHERE billno = 100002"
                                           << "1 bill(s) have no number";
    // writable_schema lets the schema row for bills point at a page that does not hold it, so only
    // the integrity check finds the damage.
    QTest::newRow("damaged") << "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = 9999 WHERE name = "
                                "'bills'"
                             << "integrity check finds damage";
    // With a password that does not open the file, the check still reports on standard output,
    // with the code shown in the expected text.
    QTest::newRow("wrong password") << "password"
                                    << "(error 3031)";
    QTest::newRow("no file") << "missing"
                             << "the file is not there";
}

void AdminTest::checkFindsProblems()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    // Five bills, numbered 100001 to 100005, so counter A set to 100003 is at or below stored
    // numbers.
    TempDataFile file(NewDataOptions{true, 0, 5});
    StoreSettings settings = file.settings();
    // The two special setups change the settings or remove the file. Every other row's setup is
    // SQL run on the file through its own connection, before the tool opens it.
    if (setup == QLatin1String("password"))
        settings.password = QStringLiteral("not the password");
    else if (setup == QLatin1String("missing"))
        QFile::remove(file.path());
    else
        file.exec(setup);
    Tool tool(settings);
    // Every problem ends in Failed. Its text appears on standard output, not standard error, and
    // is marked PROBLEM.
    QCOMPARE(tool.run({QStringLiteral("check")}), int(admin::Failed));
    QVERIFY2(tool.out().contains(expected), qPrintable(tool.out()));
    QVERIFY(tool.out().contains(QLatin1String("PROBLEM")));
}

void AdminTest::checkOfAGoodServer()
{
    KV_REQUIRE_SERVER();
    // Twelve bills on the server, counted and numbered as in checkOfAGoodFile.
    const auto data = test::makeServerData(NewDataOptions{true, 0, 12});
    Tool tool(data->settings());
    QCOMPARE(tool.run({QStringLiteral("check")}), int(admin::Ok));
    const QString out = tool.out();
    QVERIFY2(out.contains(QLatin1String("Everything is in order.")), qPrintable(out));
    // A server's report begins by naming the data server.
    QVERIFY(out.startsWith(QLatin1String("Data server ")));
    QVERIFY(out.contains(QLatin1String("it answers, and passes the program's start-up checks")));
    QVERIFY(out.contains(QLatin1String("12 saved")));
    QVERIFY(out.contains(QLatin1String("the next bill gets number 100013 (counter A), above the highest stored number "
                                       "100012")));
    QVERIFY(out.contains(QLatin1String("the next stock item gets serial number 27 (counter B)")));
    // On a server the rule keeping bill numbers unique is a constraint, and it is reported as such
    // instead of an index.
    QVERIFY(out.contains(QLatin1String("the rule that keeps bill numbers unique is there")));
    QVERIFY(out.contains(QLatin1String("the index on stock serial numbers is there")));
    QVERIFY(!out.contains(QLatin1String("PROBLEM")));
    // Nothing in a server's report mentions integrity: the check a file gets is not made on a
    // server.
    QVERIFY(!out.contains(QLatin1String("integrity")));
}

void AdminTest::checkFindsProblemsOnAServer_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    // The server's table and column names are in lower case.
    QTest::newRow("counter A not above the bills") << "UPDATE qq SET a = 100003"
                                                   << "counter A must be raised above it";
    QTest::newRow("counter B not above the items") << "UPDATE qq SET b = 26"
                                                   << "counter B must be raised above it";
    // A second counter row means counter A cannot be read.
    QTest::newRow("two counter records") << "INSERT INTO qq (rowid, a, b) VALUES (2, 200000, 100)"
                                         << "counter A cannot be read";
    // A NULL counter B cannot be read either.
    QTest::newRow("a counter without a value") << "UPDATE qq SET b = NULL"
                                               << "counter B cannot be read";
    // The unique constraint has to go before a duplicate number can be stored. The check then
    // names the number stored twice.
    QTest::newRow("a bill number twice")
        << "ALTER TABLE bills DROP CONSTRAINT bills_billno_unique; UPDATE bills SET billno = 100001 WHERE billno = "
           "100004"
        << "bill number(s) 100001 are stored more than once";
    // Without the constraint the check says the rule is missing.
    QTest::newRow("the rule on bill numbers gone") << "ALTER TABLE bills DROP CONSTRAINT bills_billno_unique"
                                                   << "the rule that keeps bill numbers unique is missing";
    QTest::newRow("index on serial numbers gone") << "DROP INDEX stocks_serialno"
                                                  << "index on stock serial numbers is missing";
    QTest::newRow("a bill without number") << "UPDATE bills SET billno = NULL WHERE billno = 100002"
                                           << "1 bill(s) have no number";
    QTest::newRow("a table gone") << "DROP TABLE bills"
                                  << "start-up checks fail: The table bills is missing (error 3078)";
    // Handled in the test: the settings point at port 9 with a 2-second connect timeout, so the
    // test does not wait long.
    QTest::newRow("no server there") << "unreachable"
                                     << "(error 3151)";
}

// What a server can hold wrong: the same counters and numbers as a file, and the rule on bill numbers.
void AdminTest::verboseShowsTheServersOwnText()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    StoreSettings settings = data->settings();
    // application_name tags the tool's session, so the administrator's query below ends that
    // session and no other.
    settings.server += QStringLiteral(" application_name=tool_verbose");
    // The server's administrator ends the tool's session while it waits to read the bills.
    data->exec("BEGIN; LOCK TABLE bills IN ACCESS EXCLUSIVE MODE");
    // A separate connection with the test server's own connection string plays the server's
    // administrator.
    pq::Connection administrator(test::testServerConnection());
    administrator.ensureOpen();
    // The lock-wait observer is called when the tool starts waiting for the lock. At that moment
    // the administrator ends the tool's backend, so the tool sees its connection ended rather than
    // a wait.
    setLockWaitObserver([&](bool waiting) {
        if (waiting)
            administrator.exec(
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'tool_verbose'");
    });
    // The guard clears the observer and rolls back the locking transaction whatever the checks
    // did, so later tests neither wait on the lock nor call this observer.
    const auto cleanup = qScopeGuard([&] {
        setLockWaitObserver({});
        data->exec("ROLLBACK");
    });
    // The server is shown by pq::displayName, as the tool's own message shows it.
    const QString said = QStringLiteral("kavolar-admin export: the server %1 ended the connection (error 3000)")
                             .arg(pq::displayName(settings.server));
    Tool tool(settings);
    // Without --verbose only the tool's own line shows, and it must be exactly that line.
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("bills")}), int(admin::Failed));
    QCOMPARE(tool.err().trimmed(), said);
    // With --verbose the same line comes first, then the server's own message on an indented line.
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("--verbose"), QStringLiteral("bills")}),
             int(admin::Failed));
    QVERIFY2(tool.err().startsWith(said + QStringLiteral("\n  the server said: ")), qPrintable(tool.err()));
    QVERIFY2(tool.err().contains(QLatin1String("terminating connection due to administrator command")),
             qPrintable(tool.err()));
}

void AdminTest::checkFindsProblemsOnAServer()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData(NewDataOptions{true, 0, 5});
    StoreSettings settings = data->settings();
    // The port-9 address stands in the settings, so nothing answers there and the check reports
    // the connection error.
    if (setup == QLatin1String("unreachable"))
        settings.server = QStringLiteral("host=127.0.0.1 port=9 dbname=shop connect_timeout=2");
    else
        data->exec(setup);
    Tool tool(settings);
    QCOMPARE(tool.run({QStringLiteral("check")}), int(admin::Failed));
    QVERIFY2(tool.out().contains(expected), qPrintable(tool.out()));
    QVERIFY(tool.out().contains(QLatin1String("PROBLEM")));
}

void AdminTest::backupCommand()
{
    // The clock fixes the date in the backup's name and the time in a before-restore name.
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 8});
    Tool tool(file.settings());
    // A folder inside the data folder plays a removable disk.
    const QString usb = QDir(file.folder()).filePath(QStringLiteral("usb"));
    QDir().mkpath(usb);

    // To a folder: named with the date, like the daily copies.
    QCOMPARE(tool.run({QStringLiteral("backup"), usb}), int(admin::Ok));
    // Given a folder, the backup is named after the data file with the clock's day, as the daily
    // copies are.
    const QString dated = QDir(usb).filePath(QStringLiteral("dataq-2026-12-13.kv7"));
    QVERIFY2(tool.out().contains(dated), qPrintable(tool.out()));
    // checkBackupFile opens the copy with the password and checks it.
    checkBackupFile(dated, test::kTestPassword);
    // To a new file name.
    const QString named = QDir(usb).filePath(QStringLiteral("before-the-move.kv7"));
    // Given a file name that does not exist yet, the backup is written under that name.
    QCOMPARE(tool.run({QStringLiteral("backup"), named}), int(admin::Ok));
    checkBackupFile(named, test::kTestPassword);
    // An existing file is not overwritten.
    const QByteArray kept = test::fileHash(named);
    // Backing up onto an existing name fails, and the file keeps its bytes.
    QCOMPARE(tool.run({QStringLiteral("backup"), named}), int(admin::Failed));
    QVERIFY(tool.err().contains(QLatin1String("is there already")));
    QCOMPARE(test::fileHash(named), kept);
    // A place that cannot be written: the message names it.
    const QString blocked = QDir(file.folder()).filePath(QStringLiteral("dataq.kv7/copy.kv7"));
    // The path lies under the data file itself, so its parent is a file and nothing can be written
    // there; the message must name that path.
    QCOMPARE(tool.run({QStringLiteral("backup"), blocked}), int(admin::Failed));
    QVERIFY2(tool.err().contains(blocked), qPrintable(tool.err()));
    QVERIFY(tool.err().contains(QLatin1String("(error 3051)")));
    // The data file still passes the backup check after the failed attempt.
    checkBackupFile(file.path(), test::kTestPassword);
}

void AdminTest::backupMakesItsFolderTheOwnersOnly_data()
{
    // The umask in force while the tool runs: none, the usual one, and one that closes the group
    // and others out already.
    QTest::addColumn<int>("umask");
    QTest::newRow("umask 000") << 0;
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 077") << 077;
}

// "backup DEST/" makes the folders it needs readable by their owner only, whatever the umask; a folder that was
// there is left as it was.
void AdminTest::backupMakesItsFolderTheOwnersOnly()
{
    QFETCH(int, umask);
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 3});
    Tool tool(file.settings());
    const QString usb = QDir(file.folder()).filePath(QStringLiteral("usb"));
    QVERIFY(QDir().mkpath(usb));
    // 0x7755 in Qt's permission flags (one hex digit each for owner, user, group and other) is
    // mode 0755, a folder others may read.
    QVERIFY(QFile::setPermissions(usb, QFile::Permissions(0x7755)));
    const QString dest = QDir(usb).filePath(QStringLiteral("shop/december"));
    // The umask is set only around the run and put back at once, so it affects just the folders
    // the tool makes.
    const mode_t before = ::umask(mode_t(umask));
    // The trailing slash makes DEST a folder, made with its parents when missing.
    const int status = tool.run({QStringLiteral("backup"), dest + u'/'});
    ::umask(before);
    QCOMPARE(status, int(admin::Ok));
    QVERIFY(QFileInfo::exists(QDir(dest).filePath(QStringLiteral("dataq-2026-12-13.kv7"))));
    const QFile::Permissions all(0x7777);
    // In Qt's flags Owner and User are both the file owner's bits. Both must be set, with no group
    // or other bit.
    const QFile::Permissions owner =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    // The leaf folder and the intermediate one the tool made are both owner-only.
    QCOMPARE(QFile::permissions(dest) & all, owner);
    QCOMPARE(QFile::permissions(QDir(usb).filePath(QStringLiteral("shop"))) & all, owner);
    // The folder that was there before keeps its 0755.
    QCOMPARE(QFile::permissions(usb) & all, QFile::Permissions(0x7755));
}

// A data file with a damaged page: the tool keeps no copy as checked, names the newest sound backup and says
// what to do, with exit status 1.
void AdminTest::backupOfADamagedDataFile()
{
    SetClock clock(kToday);
    // 3000 bills make the file large enough that its middle is well inside the data.
    TempDataFile file(NewDataOptions{true, 0, 3000});
    StoreSettings settings = file.settings();
    // The backup folder the settings name is where the newest sound backup is looked for.
    settings.backupFolder = QDir(file.folder()).filePath(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(settings.backupFolder));
    // A copy named with the day before plays the last good daily backup.
    const QString sound = QDir(settings.backupFolder).filePath(QStringLiteral("dataq-2026-12-12.kv7"));
    QVERIFY(QFile::copy(file.path(), sound));
    {
        QFile data(file.path());
        QVERIFY(data.open(QIODevice::ReadWrite));
        // The offset is the middle of the file rounded down to a 1024-byte boundary, plus 300. For
        // a 1,000,000-byte file that is 500000 / 1024 * 1024 = 499712, plus 300 = 500012.
        QVERIFY(data.seek(data.size() / 2 / 1024 * 1024 + 300));
        QCOMPARE(data.write(QByteArray(16, '\x5a')), qint64(16));
    }
    const QString usb = QDir(file.folder()).filePath(QStringLiteral("usb"));
    Tool tool(settings);
    // The trailing slash makes the usb folder a destination to be made.
    QCOMPARE(tool.run({QStringLiteral("backup"), usb + u'/'}), int(admin::Failed));
    const QString said = tool.err();
    QVERIFY2(said.contains(QLatin1String("no sound backup was made")), qPrintable(said));
    QVERIFY(said.contains(file.path() + QStringLiteral(" is damaged")));
    QVERIFY(said.contains(QStringLiteral("The newest sound backup is %1.").arg(sound)));
    QVERIFY(said.contains(QStringLiteral("\n    kavolar-admin restore \"%1\"\n").arg(sound)));
    QVERIFY(!tool.out().contains(QLatin1String("checked")));
    // What was copied is kept under a .damaged name, so it is never taken for a sound dated
    // backup, and the message names it.
    QCOMPARE(test::filesIn(usb), QStringList{QStringLiteral("dataq-2026-12-13.damaged.kv7")});
    QVERIFY(said.contains(QDir(usb).filePath(QStringLiteral("dataq-2026-12-13.damaged.kv7"))));
    // The backup folder gains nothing: it holds only the copy made before the damage.
    QCOMPARE(test::filesIn(settings.backupFolder), QStringList{QStringLiteral("dataq-2026-12-12.kv7")});
}

// A server's backup is a data file holding what the server holds, keyed with the settings' password: a
// file shop's data, which the program opens as it is.
void AdminTest::backupOfAServer()
{
    KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto data = test::makeServerData(NewDataOptions{true, 0, 9});
    QTemporaryDir folder;
    StoreSettings settings = data->settings();
    // A temporary folder is the data folder: the backup goes there, and later the file shop's copy
    // opens from it.
    settings.dataFolder = folder.path();
    Tool tool(settings);
    // The backup of a server is written with the same dated name a file's backup gets.
    QCOMPARE(tool.run({QStringLiteral("backup"), folder.path()}), int(admin::Ok));
    const QString dated = QDir(folder.path()).filePath(QStringLiteral("dataq-2026-12-13.kv7"));
    QVERIFY2(tool.out().contains(QStringLiteral("Backup written to %1").arg(dated)), qPrintable(tool.out()));
    // compareAllTables shows that the file holds every value the server holds, of the same kind,
    // and opens with the settings' password.
    compareAllTables(data->location(), DataLocation{QString(), dated, settings.password});

    // Renamed to the name the settings give a data file and opened with the server cleared, the
    // backup is a file shop's data.
    QVERIFY(QFile::rename(dated, settings.dataFilePath()));
    StoreSettings fileShop = settings;
    // Clearing the server makes the same settings those of a file shop.
    fileShop.server.clear();
    const auto copy = openDataStore(fileShop);
    copy->verify();
    QCOMPARE(copy->findBill(100009)->content, openDataStore(settings)->findBill(100009)->content);
    // Nine bills make 100010 the next number, so counter A came across with the bills.
    QCOMPARE(copy->nextBillNumber(), 100010);
}

void AdminTest::restoreCommand()
{
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 8});
    Tool tool(file.settings());
    const QString backup = QDir(file.folder()).filePath(QStringLiteral("copy.kv7"));
    QCOMPARE(tool.run({QStringLiteral("backup"), backup}), int(admin::Ok));
    // Deleting the bills makes the restore visible: afterwards the count is back to 8.
    file.exec("DELETE FROM bills");

    // The restore checks the backup, keeps the current file and puts the backup in its place.
    QCOMPARE(tool.run({QStringLiteral("restore"), backup}), int(admin::Ok));
    // What is replaced is kept under a before-restore name carrying the clock's date and time.
    QVERIFY2(tool.out().contains(QLatin1String("dataq-before-restore-2026-12-13-093000.kv7")), qPrintable(tool.out()));
    QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM bills")), QStringLiteral("8"));
    // The lock was only held while restoring.
    DataLock lock(file.path());
    // Taking the exclusive data lock succeeds only because the tool gave it up when it finished.
    QCOMPARE(lock.takeExclusive(), DataLock::Result::Taken);
    // While the tool works, the program does not start.
    {
        test::RecordingMessages messages;
        QTemporaryDir runtime;
        // The program is given its settings, its folder and a lock file of its own. With the data
        // lock held by this test, load fails, and the one message box names the tool and the data
        // file.
        MainWindow program(
            {file.settings(), file.folder(), QDir(runtime.path()).filePath(QStringLiteral("kavolar.lock"))});
        QVERIFY(!program.load());
        QCOMPARE(messages.boxes.size(), 1);
        QVERIFY2(messages.boxes[0].text.contains(QLatin1String("kavolar-admin")), qPrintable(messages.boxes[0].text));
        QVERIFY(messages.boxes[0].text.contains(file.path()));
    }
    // Released before the next part, so the restore of the bad file is not stopped by this lock.
    lock.release();

    // A backup that does not pass its check is refused before anything is touched.
    QFile bad(QDir(file.folder()).filePath(QStringLiteral("bad.kv7")));
    // 8192 bytes of one repeated value are no data file, so restore's check refuses it before the
    // data file is touched.
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(8192, '\x17'));
    bad.close();
    const QByteArray before = test::fileHash(file.path());
    // The failure names the backup file, and the data file keeps its bytes.
    QCOMPARE(tool.run({QStringLiteral("restore"), bad.fileName()}), int(admin::Failed));
    QVERIFY2(tool.err().contains(bad.fileName()), qPrintable(tool.err()));
    QCOMPARE(test::fileHash(file.path()), before);
}

// A server shop's restore: refused while a till is connected; else the server's data is kept as a file
// and replaced by the backup's, in one transaction.
void AdminTest::restoreOntoAServer()
{
    KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto data = test::makeServerData(NewDataOptions{true, 0, 6});
    QTemporaryDir folder;
    StoreSettings settings = data->settings();
    settings.dataFolder = folder.path();
    // The backup is a data file of its own with three bills, copied into the shop's data folder
    // under another name.
    TempDataFile backup(NewDataOptions{false, 0, 3});
    const QString backupPath = QDir(folder.path()).filePath(QStringLiteral("monday.kv7"));
    QVERIFY(QFile::copy(backup.path(), backupPath));
    // The server's bills before, as texts and as values, for comparing with the server after the
    // refusals and with the kept file at the end.
    const QStringList before = data->records(schema::bills());
    const QList<QVariantList> beforeValues = data->values(schema::bills());
    Tool tool(settings);
    {
        // A till whose connection string gives it a name of its own is a till all the same, counted once
        // however many connections it has (its listener's too).
        StoreSettings tillSettings = settings;
        // A till's own application_name must not hide it from the count of tills.
        tillSettings.server += QStringLiteral(" application_name=till2");
        auto till = openDataStore(tillSettings);
        // Asking for the next number makes sure the till's connection is open.
        QCOMPARE(till->nextBillNumber(), 100007);  // connected
        // The change listener opens a second connection for the same till, yet the message counts
        // one till.
        const auto listener = till->watchChanges();
        // Restore fails while the till is connected and leaves the server's bills as they were.
        QCOMPARE(tool.run({QStringLiteral("restore"), backupPath}), int(admin::Failed));
        QVERIFY2(tool.err().contains(QLatin1String("the program is running on 1 till connected to the server")) &&
                     tool.err().contains(QLatin1String("close it on every till first")),
                 qPrintable(tool.err()));
        QVERIFY(tool.err().contains(QLatin1String("(error 3260)")));
        QCOMPARE(data->records(schema::bills()), before);
    }
    // The till's session ends on the server a moment after it closes.
    QTRY_VERIFY(test::errorMessageOf([&] { SoleServerAccess alone(settings.server); }).isEmpty());
    {
        // While a restore works on the server, the program does not start, and says why.
        test::RecordingMessages messages;
        // SoleServerAccess is held here as a restore holds it, so the program's start sees a
        // restore at work.
        QTemporaryDir runtime;
        // With sole access held, the program refuses to start and its one message box says the
        // data on the server is being replaced.
        SoleServerAccess restoring(settings.server);
        MainWindow program({settings, folder.path(), QDir(runtime.path()).filePath(QStringLiteral("kavolar.lock"))});
        QVERIFY(!program.load());
        QCOMPARE(messages.boxes.size(), 1);
        QVERIFY2(
            messages.boxes[0].text.startsWith(
                QStringLiteral("The data on the server %1 is being replaced").arg(pq::displayName(settings.server))),
            qPrintable(messages.boxes[0].text));
    }
    // A backup that is not there fails, and the server's bills stay as they were.
    QCOMPARE(tool.run({QStringLiteral("restore"), QDir(folder.path()).filePath(QStringLiteral("missing.kv7"))}),
             int(admin::Failed));
    QCOMPARE(data->records(schema::bills()), before);

    // Another program of the shop may keep running: only this shop's sessions count (here: the schema's).
    QCOMPARE(tool.run({QStringLiteral("restore"), backupPath}), int(admin::Ok));
    // The kept file is named from the clock, as on a file shop.
    const QString kept = QDir(folder.path()).filePath(QStringLiteral("dataq-before-restore-2026-12-13-093000.kv7"));
    QVERIFY2(tool.out().contains(kept), qPrintable(tool.out()));
    // The server now holds exactly the backup's records. With three bills the next number is
    // 100004.
    compareAllTables(DataLocation{QString(), backupPath, settings.password}, data->location());
    compareAllTables(DataLocation::of(backup.settings()), data->location());
    QCOMPARE(openDataStore(settings)->nextBillNumber(), 100004);
    // What the server held is in the kept file.
    StoreSettings keptFile;
    keptFile.dataFolder = folder.path();
    keptFile.password = settings.password;
    // Renamed to the data file's name so that Records can open it through settings; its bills
    // equal what the server held before the restore.
    QVERIFY(QFile::rename(kept, keptFile.dataFilePath()));
    QString difference;
    QVERIFY2(
        test::sameRecords(Records::open(DataLocation::of(keptFile))->all(schema::bills()), beforeValues, &difference),
        qPrintable(difference));
}

void AdminTest::restoreAndPasswordRefuseWhileTheProgramRuns_data()
{
    QTest::addColumn<QString>("command");
    // When false, XDG_RUNTIME_DIR is removed from the helper's environment.
    QTest::addColumn<bool>("runtimeFolder");  // the helper's environment names a runtime folder (of its own)
    QTest::newRow("restore") << "restore" << true;
    QTest::newRow("restore, no runtime folder") << "restore" << false;
    QTest::newRow("password") << "password" << true;
    QTest::newRow("password, no runtime folder") << "password" << false;
}

void AdminTest::restoreAndPasswordRefuseWhileTheProgramRuns()
{
    QFETCH(QString, command);
    QFETCH(bool, runtimeFolder);
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 3});
    Tool tool(file.settings());
    const QString backup = QDir(file.folder()).filePath(QStringLiteral("copy.kv7"));
    QCOMPARE(tool.run({QStringLiteral("backup"), backup}), int(admin::Ok));
    // The look-up of bill dates goes with the bills, or the program's start would make it again.
    file.exec("DELETE FROM bills");
    // Emptying bills and the look-up of bill dates makes any later change show in the hash.
    file.exec("DELETE FROM kavolar_bill_dates");
    // The hash taken after the deletes is the state the refusals must leave.
    const QByteArray before = test::fileHash(file.path());
    // password takes no argument; restore takes the backup's path.
    const QStringList args = command == QLatin1String("restore") ? QStringList{command, backup} : QStringList{command};

    // The program runs with a home and a runtime folder of its own; the helper runs the tool as with
    // "su shopuser -c", with another home and another runtime folder, or none.
    QTemporaryDir programHome, helperHome;
    // The program's lock file lies in a run folder inside the program's own home, out of the
    // helper's sight.
    QVERIFY(QDir(programHome.path()).mkpath(QStringLiteral("run")));
    const StartupEnvironment environment{file.settings(), file.folder(),
                                         QDir(programHome.path()).filePath(QStringLiteral("run/kavolar.lock"))};
    // The helper's HOME and runtime folder differ from the program's, so only a lock that lives
    // with the data file can tell it the program is running.
    QProcessEnvironment helper = QProcessEnvironment::systemEnvironment();
    helper.insert(QStringLiteral("HOME"), helperHome.path());
    if (runtimeFolder)
        helper.insert(QStringLiteral("XDG_RUNTIME_DIR"), helperHome.path());
    else
        helper.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The helper reads the data folder and password from the environment, as the installed tool
    // would.
    helper.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), file.folder());
    helper.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), test::kTestPassword);
    QProcess helperTool;
    helperTool.setProcessEnvironment(helper);
    // The helper runs its own copy of the tool, so a password change writes settings beside that
    // copy and not in the build folder.
    const QString helpersTool = toolIn(helperHome.path());
    // Starts the helper's tool with the given standard input and waits up to a minute. A run that
    // does not end or does not end normally gives -1; otherwise its exit code.
    const auto runHelperTool = [&](const QByteArray& input) {
        helperTool.start(helpersTool, args);
        helperTool.write(input);
        helperTool.closeWriteChannel();
        return helperTool.waitForFinished(60000) && helperTool.exitStatus() == QProcess::NormalExit
                   ? helperTool.exitCode()
                   : -1;
    };
    {
        test::RecordingMessages messages;
        MainWindow program(environment);
        // The program has loaded and holds its lock while this block runs.
        QVERIFY(program.load());
        // With the program running, the helper's tool fails, says why and changes nothing. For
        // password, "new one" is the new password read from standard input.
        QCOMPARE(runHelperTool("new one\n"), int(admin::Failed));
        const QString said = QString::fromUtf8(helperTool.readAllStandardError());
        QVERIFY2(said.contains(QLatin1String("running")), qPrintable(said));
        QVERIFY(said.contains(QLatin1String("Nothing was changed")));
        QCOMPARE(test::fileHash(file.path()), before);
        // In the program's own environment too.
        tool.secrets = {test::kTestPassword, QStringLiteral("new one")};
        // The in-process tool, in the program's own environment, is refused too. Its secrets are
        // queued in case the current password is asked for as well as the new one.
        QCOMPARE(tool.run(args), int(admin::Failed));
        QVERIFY2(tool.err().contains(QLatin1String("running")), qPrintable(tool.err()));
        QCOMPARE(test::fileHash(file.path()), before);
        // No before-restore copy was made: the refusal came before any work.
        QVERIFY(!test::filesIn(file.folder()).join(u',').contains(QLatin1String("before-restore")));
        // The program shows no message box while the tool is refused.
        QVERIFY(messages.boxes.isEmpty());
    }
    // The program has closed.
    QCOMPARE(runHelperTool("new one\n"), int(admin::Ok));
    // The program was closed at the end of the block; the same helper run now succeeds and changes
    // the file.
    QVERIFY(test::fileHash(file.path()) != before);
}

void AdminTest::dataLockOutlivesItsLockFile_data()
{
    QTest::addColumn<QString>("command");
    // The holder column picks the case: the program's lock file deleted, deleted and made again,
    // or an older program that locks only the lock file.
    QTest::addColumn<QString>("holder");  // who uses the data, and what became of the lock file
    QTest::newRow("restore, the lock file deleted") << "restore"
                                                    << "deleted";
    QTest::newRow("password, the lock file deleted") << "password"
                                                     << "deleted";
    QTest::newRow("restore, the lock file made again") << "restore"
                                                       << "made again";
    QTest::newRow("restore, an older program holding the lock file only") << "restore"
                                                                          << "older program";
    QTest::newRow("password, an older program holding the lock file only") << "password"
                                                                           << "older program";
}

// The lock lives with the data file: whatever happens to dataq.kv7.lock while the program runs, restore and
// password refuse; an older program, which knows only the lock file, is still seen.
void AdminTest::dataLockOutlivesItsLockFile()
{
    QFETCH(QString, command);
    QFETCH(QString, holder);
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 3});
    Tool tool(file.settings());
    const QString backup = QDir(file.folder()).filePath(QStringLiteral("copy.kv7"));
    QCOMPARE(tool.run({QStringLiteral("backup"), backup}), int(admin::Ok));
    file.exec("DELETE FROM bills");
    file.exec("DELETE FROM kavolar_bill_dates");
    const QByteArray before = test::fileHash(file.path());
    const QStringList args = command == QLatin1String("restore") ? QStringList{command, backup} : QStringList{command};
    // The lock file's path beside the data file, as DataLock names it.
    const QString lockFile = DataLock::lockFilePath(file.path());

    QTemporaryDir programHome;
    // Held in a unique_ptr so the program can be closed part-way through the test.
    std::unique_ptr<MainWindow> program;
    int olderProgram = -1;
    test::RecordingMessages messages;
    if (holder == QLatin1String("older program")) {
        // What a copy of the program made before the data file's own lock holds: a shared lock on the whole
        // lock file, nothing on the data file.
        olderProgram = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        QVERIFY(olderProgram >= 0);
        // A read lock from offset 0 with length 0 covers the whole lock file, to its end.
        struct flock shared {};
        shared.l_type = F_RDLCK;
        shared.l_whence = SEEK_SET;
        // F_OFD_SETLK locks belong to the open file description, so they conflict even with locks
        // this same process takes through another descriptor, as the in-process tool's are; a
        // plain POSIX record lock would not.
        QCOMPARE(::fcntl(olderProgram, F_OFD_SETLK, &shared), 0);
    } else {
        // The program runs in this process, with its lock file in a home folder of its own.
        program = std::make_unique<MainWindow>(StartupEnvironment{
            file.settings(), file.folder(), QDir(programHome.path()).filePath(QStringLiteral("kavolar.lock"))});
        QVERIFY(program->load());
        // The lock file is deleted while the program runs; the "made again" row then creates an
        // empty file in its place, which holds no lock.
        QVERIFY(QFile::remove(lockFile));
        if (holder == QLatin1String("made again")) {
            QFile again(lockFile);
            QVERIFY(again.open(QIODevice::WriteOnly));
        }
    }
    // The current password and the new one, in case the tool asks for both.
    tool.secrets = {test::kTestPassword, QStringLiteral("new one")};
    QCOMPARE(tool.run(args), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("running")), qPrintable(tool.err()));
    QVERIFY(tool.err().contains(QLatin1String("Nothing was changed")));
    // Refused without a change to the data file, with no before-restore copy and no message box.
    QCOMPARE(test::fileHash(file.path()), before);
    QVERIFY(!test::filesIn(file.folder()).join(u',').contains(QLatin1String("before-restore")));
    QVERIFY(messages.boxes.isEmpty());

    // Once the program has ended, the tool goes ahead.
    program.reset();
    // reset() closes the program and gives up its locks; closing the descriptor ends the older
    // program's lock.
    if (olderProgram >= 0)
        ::close(olderProgram);
    // The settings' password opens the file, so only the new one is asked for now.
    tool.secrets = {QStringLiteral("new one")};
    QCOMPARE(tool.run(args), int(admin::Ok));
    QVERIFY(test::fileHash(file.path()) != before);
}

// The data file's own lock is on a byte SQLite never locks: held alone by a tool, it lets another program
// save (SQLite's locks come and go as usual), and a lock SQLite holds does not stop it being taken.
void AdminTest::dataLockLeavesSQLiteAlone()
{
    // Three bills, so the count after the other program's saves is 3 + 20.
    TempDataFile file(NewDataOptions{false, 0, 3});
    file.exec("INSERT INTO Stocks VALUES (1, 'Soap', 1000, 1, 1, '')");
    DataLock lock(file.path());
    // The tool's exclusive data lock is held for the whole of the other program's run.
    QCOMPARE(lock.takeExclusive(), DataLock::Result::Taken);
    QProcess till;
    // A separate process saves bills in the data folder while the lock is held. Its exit code 0
    // and the count 3 + 20 = 23 show that the data lock does not get in the way of SQLite's own
    // locks.
    till.start(QStringLiteral(KV_SAVEBILLS),
               {file.folder(), test::kTestPassword, QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("0")});
    QVERIFY(till.waitForFinished(60000));
    QVERIFY2(till.exitCode() == 0, till.readAllStandardError().constData());
    QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM bills")), QStringLiteral("23"));
    lock.release();

    // SQLite holding the file locked for writing (another connection's open transaction).
    sql::Connection writer(file.path(), test::kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
    // BEGIN EXCLUSIVE makes this connection hold SQLite's write lock on the file until the
    // transaction object ends.
    sql::Transaction open(writer, "BEGIN EXCLUSIVE");
    DataLock program(file.path());
    // The program's shared data lock is still taken while SQLite holds its lock.
    QCOMPARE(program.takeShared(), DataLock::Result::Taken);
    QVERIFY(QFile::remove(DataLock::lockFilePath(file.path())));  // so that the data file's own lock is asked
    DataLock tool(file.path());
    // The exclusive lock is busy because of the program's shared lock, not SQLite's, and
    // failedFile names the data file whose lock refused it.
    QCOMPARE(tool.takeExclusive(), DataLock::Result::Busy);
    QCOMPARE(tool.failedFile(), file.path());
}

void AdminTest::leftoversOfStoppedRunsAreRemoved_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dest");            // the backup's DEST in the other folder; empty: restore
    QTest::addColumn<QStringList>("leftovers");   // what runs that were killed left there
    QTest::addColumn<QStringList>("othersKept");  // files of someone else there, left alone
    // Leftovers carry the name the run would write, a six-character suffix and .part; the others
    // differ in base name, suffix or shape and must stay.
    QTest::newRow("backup into a folder")
        << "backup"
        << "" << QStringList{"dataq-2026-12-12.kv7.Ab12Cd.part", "dataq-2026-12-13.kv7.zZ09yY.part"}
        << QStringList{"film.mkv.part", "notes.Ab12Cd.part", "shop.kv7.Ab12Cd.part"};
    // Backing up to a named file clears only that name's part files; the folder's dated part files
    // belong to another target.
    QTest::newRow("backup to a file") << "backup"
                                      << "shop.kv7" << QStringList{"shop.kv7.Qw34Er.part"}
                                      << QStringList{"dataq-2026-12-13.kv7.zZ09yY.part", "other.kv7.Qw34Er.part"};
    // Restore's leftovers carry the data file's name and .restoring; the same shape followed by
    // .txt, or another base name, is not theirs.
    QTest::newRow("restore") << "restore"
                             << "" << QStringList{"dataq.kv7.Rs12Tu.restoring"}
                             << QStringList{"dataq.kv7.Rs12Tu.restoring.txt", "dataq-old.kv7.Rs12Tu.restoring"};
}

void AdminTest::leftoversOfStoppedRunsAreRemoved()
{
    QFETCH(QString, command);
    QFETCH(QString, dest);
    QFETCH(QStringList, leftovers);
    QFETCH(QStringList, othersKept);
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 3});
    QTemporaryDir usb;
    Tool tool(file.settings());
    const QString backup = QDir(usb.path()).filePath(QStringLiteral("copy.kv7"));
    QCOMPARE(tool.run({QStringLiteral("backup"), backup}), int(admin::Ok));
    // Restore's leftovers lie beside the data file, a backup's in its destination folder.
    const QString folder = command == QLatin1String("restore") ? file.folder() : usb.path();
    for (const QString& name : leftovers + othersKept)
        writeBytes(QDir(folder).filePath(name), QByteArray(20000, 'k'));
    // A copy another run is writing at this moment holds the lock of its part file, and stays.
    const QString live = command == QLatin1String("restore") ? QStringLiteral("dataq.kv7.Live01.restoring")
                                                             : QStringLiteral("dataq-2026-12-13.kv7.Live01.part");
    // A part file of the current day's shape that a run is writing now.
    writeBytes(QDir(folder).filePath(live), QByteArray(20000, 'k'));
    const int liveFd = ::open(QFile::encodeName(QDir(folder).filePath(live)).constData(), O_RDWR);
    QVERIFY(liveFd >= 0);
    const auto closeLive = qScopeGuard([&] { ::close(liveFd); });
    struct flock writing {};
    // A one-byte OFD write lock at offset 0 marks a run still writing; the tool must see the file
    // as live and leave it.
    writing.l_type = F_WRLCK;
    writing.l_whence = SEEK_SET;
    writing.l_start = 0;
    writing.l_len = 1;
    QCOMPARE(::fcntl(liveFd, F_OFD_SETLK, &writing), 0);

    // The backup rows pass the folder or a file in it; the restore row passes the backup made
    // above.
    const QStringList args = command == QLatin1String("restore")
                                 ? QStringList{command, backup}
                                 : QStringList{command, dest.isEmpty() ? usb.path() : QDir(usb.path()).filePath(dest)};
    QCOMPARE(tool.run(args), int(admin::Ok));
    const QStringList left = test::filesIn(folder);
    // Each removed leftover is named on standard output with its full path.
    for (const QString& name : leftovers) {
        QVERIFY2(!left.contains(name), qPrintable(name));
        QVERIFY2(tool.out().contains(QDir(folder).filePath(name)), qPrintable(tool.out()));
    }
    // Other files and the live one are never named or removed.
    for (const QString& name : othersKept + QStringList{live}) {
        QVERIFY2(left.contains(name), qPrintable(name));
        QVERIFY(!tool.out().contains(name));
    }
}

void AdminTest::csvRecords_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("records");  // fields joined by '|', line number first
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("errorLine");
    QTest::newRow("plain, CRLF") << QByteArray("a,b\r\n1,2\r\n") << QStringList{"1|a|b", "2|1|2"} << "" << 0;
    QTest::newRow("LF, no final break") << QByteArray("a,b\n1,2") << QStringList{"1|a|b", "2|1|2"} << "" << 0;
    QTest::newRow("quotes, commas, breaks kept exactly")
        << QByteArray("\"x, \"\"y\"\"\",\"l1\r\nl2\nl3\"\r\nnext,\"\"\r\n")
        << QStringList{"1|x, \"y\"|l1\r\nl2\nl3", "4|next|"} << "" << 0;
    // Blanks around a field are kept, and empty fields count, so " a ,," gives three fields.
    QTest::newRow("empty fields and spaces") << QByteArray(" a ,,\r\n") << QStringList{"1| a ||"} << "" << 0;
    // A UTF-8 byte order mark at the start is dropped.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfname\r\n") << QStringList{"1|name"} << "" << 0;
    // UTF-8 Tamil is read as text.
    QTest::newRow("Tamil") << QByteArray("\xe0\xae\x95\xe0\xae\xbe,1\r\n") << QStringList{"1|கா|1"} << "" << 0;
    QTest::newRow("quote left open") << QByteArray("a\r\n\"b,\r\nc\r\n") << QStringList{} << "not closed" << 2;
    QTest::newRow("text after a closing quote")
        << QByteArray("a\r\n\"b\"x\r\n") << QStringList{} << "after the closing" << 2;
    QTest::newRow("quote inside a plain field") << QByteArray("a\r\nb\"c\r\n") << QStringList{} << "quote inside" << 2;
    // The bytes that are not UTF-8 are on the third line.
    QTest::newRow("not UTF-8") << QByteArray("a\r\nb\r\n\xff\xfe\r\n") << QStringList{} << "not UTF-8" << 3;
}

void AdminTest::csvRecords()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, records);
    QFETCH(QString, error);
    QFETCH(int, errorLine);
    const admin::csv::Parsed parsed = admin::csv::parse(text);
    // An error row checks the message and line and stops; no records are compared.
    if (!error.isEmpty()) {
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        QCOMPARE(parsed.errorLine, errorLine);
        return;
    }
    // A good row has no error text at all.
    QCOMPARE(parsed.error, QString());
    QStringList got;
    // Each record is rendered as its line number followed by its fields, joined with |.
    for (const admin::csv::Record& r : parsed.records)
        got.append(QString::number(r.line) + u'|' + r.fields.join(u'|'));
    QCOMPARE(got, records);
    // Written back field by field, the records read the same.
    QBuffer buffer;
    // Writing the parsed fields and parsing them again gives the same fields: the writer quotes
    // whatever the parser would otherwise split or change.
    buffer.open(QIODevice::WriteOnly);
    admin::csv::Writer writer(&buffer);
    for (const admin::csv::Record& r : parsed.records)
        QVERIFY(writer.write(r.fields));
    const admin::csv::Parsed again = admin::csv::parse(buffer.data());
    QCOMPARE(again.records.size(), parsed.records.size());
    for (size_t i = 0; i < again.records.size(); ++i)
        QCOMPARE(again.records[i].fields, parsed.records[i].fields);
}

void AdminTest::stockRoundTrip_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("locale");
    // Three locales on each engine: English, German with its decimal comma, and Tamil.
    for (const bool server : {false, true}) {
        engineRow(server, "English") << "en_US";
        engineRow(server, "German (decimal comma)") << "de_DE";
        engineRow(server, "Tamil") << "ta_IN";
    }
}

void AdminTest::stockRoundTrip()
{
    QFETCH(bool, server);
    QFETCH(QString, locale);
    if (server)
        KV_REQUIRE_SERVER();
    // The default locale is set per row and put back by cleanup; the stored doubles must come back
    // exactly whatever the locale's decimal sign.
    QLocale::setDefault(QLocale(locale));
    SetClock clock(kToday);
    const auto from = dataOn(server);
    // Names a CSV or a spreadsheet could misread: quotes, line breaks, Tamil, blanks, an empty
    // name, commas, and texts starting with =, -, @, + or an apostrophe.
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
    // 0.1 + 0.2 and 9.700000000000001 need 17 significant digits to survive text, so any rounding
    // in the export shows as a difference.
    const double numbers[] = {0.1 + 0.2, 1234.5, -3,   1e-7, 100000, 9.700000000000001, 12345678.25, 0, 7.5,
                              -0.5,      42,     3.25, 1e10, 0.07};
    // Stored as numbers, so the data holds exactly these doubles.
    QList<QVariantList> items;
    // Item i gets numbers i, i + 1 and i + 2 (modulo 14) in its three number fields, so every
    // number appears in every column.
    for (int i = 0; i < names.size(); ++i)
        items.append({qint64(i + 1), names[i], numbers[i], numbers[(i + 1) % names.size()],
                      numbers[(i + 2) % names.size()], QStringLiteral("01/Jan/2020")});
    // Inserted straight into the table, so the data holds these exact doubles and kinds.
    from->insert(schema::stocks(), items);
    from->exec("UPDATE qq SET B = 10");

    const QTemporaryDir work;
    const QString csvPath = QDir(work.path()).filePath(QStringLiteral("stock.csv"));
    Tool exporter(from->settings());
    QCOMPARE(exporter.run({QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out"), csvPath}),
             int(admin::Ok));
    // The count goes to standard error, as the CSV goes to the file.
    QVERIFY(exporter.err().contains(QLatin1String("Exported 14 stock items")));

    const auto to = dataOn(server);
    // The target's counter B is already at 501, above 14, so the imported serial numbers 1 to 14
    // are kept and B stays 501.
    to->exec("UPDATE qq SET B = 501");
    Tool importer(to->settings());
    QCOMPARE(importer.run({QStringLiteral("import-stock"), csvPath}), int(admin::Ok));
    // Both ends of the range of serial numbers given are named.
    QVERIFY2(importer.out().contains(QLatin1String("Added 14 stock items, serial numbers 1 to 14")),
             qPrintable(importer.out()));

    // Serial numbers, names, quantities and prices exactly; today's date. Counter B was ahead already.
    const QStringList original = stockRows(*from);
    // Rows in adding order on both sides, so row i of one is row i of the other.
    const QStringList imported = stockRows(*to);
    QCOMPARE(imported.size(), original.size());
    // Import gives every item today's date, so only the date is set aside; every other field must
    // match exactly.
    for (int i = 0; i < original.size(); ++i) {
        QStringList a = original[i].split(u'|'), b = imported[i].split(u'|');
        // The imported date is the clock's day, written as the program writes dates.
        QCOMPARE(b.takeLast(), dateText(kToday.date()));
        a.removeLast();
        QCOMPARE(b, a);
    }
    // Counter B was ahead of the imported numbers and is left at 501.
    QCOMPARE(to->query(QStringLiteral("SELECT B FROM qq")), QStringLiteral("501"));
}

void AdminTest::importAddsLikeTheStockEntryPanel_data() { onBothEngines(); }

void AdminTest::importAddsLikeTheStockEntryPanel()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto panel = dataOn(server);
    const auto tool = dataOn(server);
    // Both places start with counter B at 40.
    for (test::TestData* data : {panel.get(), tool.get()})
        data->exec("UPDATE qq SET B = 40");
    // Entered in the stock entry panel's form: name, a quantity with blanks, the selling price,
    // and a cost price with a grouping comma.
    const NewStockItem typed{QStringLiteral("Tea Powder 250 g"), QStringLiteral(" 12.50 "), QStringLiteral("125"),
                             QStringLiteral("1,112.5"), dateText(kToday.date())};
    // The item goes into one place as the panel adds it.
    openDataStore(panel->settings())->addStockItem(typed);

    const QTemporaryDir work;
    const QString csv = QDir(work.path()).filePath(QStringLiteral("new.csv"));
    // The same values in a CSV whose columns are in another order, spelt with other case and an
    // underscore, with an extra notes column and the cost price quoted because of its comma.
    writeBytes(
        csv, "Cost Price,Name,Quantity,selling_price,notes\r\n\"1,112.5\",Tea Powder 250 g, 12.50 ,125,from Ravi\r\n");
    Tool admin(tool->settings());
    QCOMPARE(admin.run({QStringLiteral("import-stock"), csv}), int(admin::Ok));
    // The import must store exactly what the panel stored.
    QCOMPARE(stockRows(*tool), stockRows(*panel));
    // One item was added, taking the serial number counter B gave; counter B goes from 40 to 41.
    QCOMPARE(tool->query(QStringLiteral("SELECT B FROM qq")), QStringLiteral("41"));
}

void AdminTest::importRefusesUnreadableRows_data()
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
        engineRow(server, "a column missing") << QByteArray("name,quantity,price\r\nRice,1,2\r\n")
                                              << QStringList{"line 1: the header row names no column \"selling price\"",
                                                             "line 1: the header row names no column \"cost price\""};
        engineRow(server, "quote left open") << header + "Rice,10,58,52\r\n\"Salt,5,20,16\r\n"
                                             << QStringList{"line 3: a quoted field is not closed"};
        // A Latin-1 byte in a name makes the file no UTF-8 text.
        engineRow(server, "not UTF-8") << header + "Rice,10,58,52\r\nCaf\xe9,1,2,3\r\n"
                                       << QStringList{"line 3: the file is not UTF-8 text"};
        // An empty file is refused as empty, with no line number.
        engineRow(server, "empty") << QByteArray() << QStringList{"the file is empty"};
        engineRow(server, "control characters shown as escapes")
            << header + QByteArrayLiteral("Rice,10\0,58,52\r\nSalt,\"1\t0\",5\x1b,16\r\n")
            << QStringList{"line 2: the quantity \"10\\0\" is not a number",
                           "line 3: the quantity \"1\\t0\" is not a number",
                           "line 3: the selling price \"5\\u001b\" is not a number"};
        // Header names are matched without regard to case, so Quantity and quantity are the same
        // column.
        engineRow(server, "a column named twice")
            << QByteArray("name,Quantity,selling price,cost price,quantity\r\nRice,10,58,52,12\r\n")
            << QStringList{"line 1: the header row names the column \"quantity\" twice (columns 2 and 5)"};
        // Spaces and underscores in a header are matched alike, so Serial_Number repeats "serial
        // number".
        engineRow(server, "a column named twice in two spellings")
            << QByteArray("serial number,name,quantity,selling price,cost price,Serial_Number\r\n1,Rice,10,58,52,2\r\n")
            << QStringList{"line 1: the header row names the column \"serial number\" twice (columns 1 and 6)"};
        // Serial numbers must be whole numbers of at least 1; each bad one is named with its line.
        engineRow(server, "serial numbers that are not whole numbers from 1 up")
            << QByteArray("serial number,") + header + "2.5,Rice,1,2,3\r\n0,Salt,1,2,3\r\nx,Oil,1,2,3\r\n"
            << QStringList{"line 2: the serial number \"2.5\" is not a whole number from 1 up",
                           "line 3: the serial number \"0\" is not a whole number from 1 up",
                           "line 4: the serial number \"x\" is not a whole number from 1 up"};
        // A serial number given twice in the file is named with both lines.
        engineRow(server, "a serial number twice in the file")
            << QByteArray("serial number,") + header + "7,Rice,1,2,3\r\n8,Salt,1,2,3\r\n7,Oil,1,2,3\r\n"
            << QStringList{"line 4: serial number 7 is on line 2 as well"};
    }
}

void AdminTest::importRefusesUnreadableRows()
{
    QFETCH(bool, server);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    if (server)
        KV_REQUIRE_SERVER();
    // A data file or server holding no bills.
    const auto data = dataOn(server, NewDataOptions{true, 0, 0});
    // Everything the data holds before, compared after the refusal to show nothing was written.
    const QStringList before = everythingIn(*data);
    const QTemporaryDir work;
    const QString csv = QDir(work.path()).filePath(QStringLiteral("items.csv"));
    writeBytes(csv, content);
    Tool tool(data->settings());
    QCOMPARE(tool.run({QStringLiteral("import-stock"), csv}), int(admin::Failed));
    // Each message is prefixed by the CSV's path and a colon.
    for (const QString& message : expected)
        QVERIFY2(tool.err().contains(csv + QStringLiteral(": ") + message), qPrintable(tool.err()));
    // The refusal ends with the note that nothing was stored.
    QVERIFY(tool.err().contains(QLatin1String("Nothing was stored.")));
    QCOMPARE(everythingIn(*data), before);

    // A file that is not there is refused with a message that it cannot be read.
    QCOMPARE(tool.run({QStringLiteral("import-stock"), csv + QStringLiteral(".gone")}), int(admin::Failed));
    QVERIFY(tool.err().contains(QLatin1String("cannot be read")));
}

void AdminTest::exportBillsOneRowPerLine_data() { onBothEngines(); }

void AdminTest::exportBillsOneRowPerLine()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    const auto data = dataOn(server);
    // Bills are saved through the store, as the program saves them.
    auto store = openDataStore(data->settings());
    // The buyer and an item hold commas, quotes and a line break, which the CSV must quote.
    store->saveBill(bill(QStringLiteral("05/Jan/2026"), QStringLiteral("1,234.50"),
                         {{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                           QStringLiteral("080.00")},
                          {QStringLiteral("7            Soap, \"Lux\""), QStringLiteral("1"), QStringLiteral("038.00"),
                           QStringLiteral("038.00")}},
                         QStringLiteral("Kannan, \"Main\" Road\nMadurai")),
                    {});
    // A bill with no lines gives one row with the line fields empty.
    store->saveBill(bill(QStringLiteral("06/Jan/2026"), QStringLiteral("000.00"), {}), {});
    // Only slot 4 is filled. Its row carries line number 5, the slot plus one, and the empty slots
    // before it give no rows.
    BillContent gap = bill(QStringLiteral("06/Jan/2026"), QStringLiteral("010.00"), {});
    gap.lines[4] = {QStringLiteral("9            Salt"), QStringLiteral("1"), QStringLiteral("010.00"),
                    QStringLiteral("010.00")};
    store->saveBill(gap, {});

    Tool tool(data->settings());
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("bills")}), int(admin::Ok));
    // The CSV on standard output is read back with the tool's own parser.
    const admin::csv::Parsed parsed = admin::csv::parse(tool.out().toUtf8());
    QCOMPARE(parsed.error, QString());
    QStringList rows;
    for (const admin::csv::Record& r : parsed.records)
        rows.append(r.fields.join(u'|'));
    // A header row, then one row per filled line, each carrying the bill's number, date, buyer and
    // grand total.
    QCOMPARE(rows, (QStringList{
                       "bill number|date|buyer|line|item|quantity|price|line total|grand total",
                       "100001|05/Jan/2026|Kannan, \"Main\" Road\nMadurai|1|1            Rice|2|040.00|080.00|1,234.50",
                       "100001|05/Jan/2026|Kannan, \"Main\" Road\nMadurai|2|7            Soap, \"Lux\"|1|038.00|038.00|"
                       "1,234.50",
                       "100002|06/Jan/2026|Kannan||||||000.00",
                       "100003|06/Jan/2026|Kannan|5|9            Salt|1|010.00|010.00|010.00",
                   }));
    // The raw text shows the quoting: the buyer in quotes with its inner quotes doubled, the line
    // break kept, and rows ending in CRLF.
    QVERIFY(
        tool.out().startsWith(QLatin1String("bill number,date,buyer,line,item,quantity,price,line total,grand "
                                            "total\r\n100001,05/Jan/2026,\"Kannan, \"\"Main\"\" Road\nMadurai\",1,")));
}

void AdminTest::exportToAFileThatCannotBeWritten()
{
    TempDataFile file(NewDataOptions{true, 0, 3});
    Tool tool(file.settings());
    // A path under the data file, so the target's parent is a file.
    const QString target = QDir(file.folder()).filePath(QStringLiteral("dataq.kv7/stock.csv"));
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out"), target}),
             int(admin::Failed));
    QVERIFY2(tool.err().contains(target), qPrintable(tool.err()));
    // Nothing reaches standard output when --out cannot be written.
    QCOMPARE(tool.out(), QString());

    // A device that fills up while the rows are read: the reason is said, not that the work stopped.
    struct FullDevice : QIODevice {
        // The device takes 20000 bytes in all. A write larger than what is left fails with the
        // error text a full disk gives.
        qint64 room = 20000;
        qint64 readData(char*, qint64) override { return -1; }
        // A write that fits takes all its bytes and shrinks the room left.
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
    // Opened write-only, as the export expects of its device.
    full.open(QIODevice::WriteOnly);
    // 3000 stock items make the CSV outgrow the device's room while the rows are read.
    TempDataFile large(NewDataOptions{true, 3000, 0});
    QString message;
    // exportStock is called directly with the device; a failed write is thrown as a StoreError.
    try {
        admin::exportStock(large.settings(), &full, {});
    } catch (const StoreError& e) {
        message = e.message();
    }
    // The message carries the device's error string, not just that the export stopped.
    QVERIFY2(message.contains(QLatin1String("the CSV could not be written: No space left on device")),
             qPrintable(message));
}

// A pipe or a device named with --out is written as it is, never replaced by a file of the same name.
void AdminTest::exportToAPipe()
{
    TempDataFile file(NewDataOptions{true, 0, 3});
    const QString pipe = QDir(file.folder()).filePath(QStringLiteral("pipe"));
    // mkfifo makes a named pipe that only this user may use.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The reading end is open before the tool opens the writing end; the few rows fit the pipe's buffer.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets this open return without a writer; when the tool opens the writing end it
    // finds a reader and does not block.
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([&] { ::close(reader); });
    Tool tool(file.settings());
    // The tool runs to the end before this test reads, which works because the few rows fit the
    // pipe's buffer.
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out"), pipe}),
             int(admin::Ok));
    char buffer[4096];
    // One non-blocking read takes what the export wrote.
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    QVERIFY(got > 0);
    QVERIFY(QByteArray(buffer, int(got)).startsWith("serial number,name,quantity"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(pipe).constData(), &info), 0);
    // The path is still a FIFO, so the tool wrote into it instead of putting a new file of that
    // name in its place.
    QVERIFY(S_ISFIFO(info.st_mode));
}

// Exports and reports hold every bill in clear text: only the shop's account may read them, whatever the
// umask, and a file they replace does not lend them its mode.
void AdminTest::exportsAreTheOwnersOnly_data()
{
    QTest::addColumn<QStringList>("args");  // the target's name follows them
    QTest::addColumn<bool>("replacing");
    const QStringList stock{QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out")};
    const QStringList bills{QStringLiteral("export"), QStringLiteral("bills"), QStringLiteral("--out")};
    const QStringList report{QStringLiteral("report"), QStringLiteral("--pdf")};
    // Each row's arguments get the target path appended in the test.
    QTest::newRow("stock") << stock << false;
    QTest::newRow("bills") << bills << false;
    // The target exists beforehand, readable by all.
    QTest::newRow("bills over a file readable by all") << bills << true;
    // --pdf makes the report write a file, so it is held to the same rule.
    QTest::newRow("report") << report << false;
    QTest::newRow("report over a file readable by all") << report << true;
}

void AdminTest::exportsAreTheOwnersOnly()
{
    QFETCH(QStringList, args);
    QFETCH(bool, replacing);
    TempDataFile file(NewDataOptions{true, 2, 3});
    const QString target = QDir(file.folder()).filePath(QStringLiteral("out.file"));
    // The old file is made readable by all with mode 0644.
    if (replacing) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    }
    // A umask of 002 alone would leave a new file at 0664; the tool must still give 0600.
    const mode_t saved = ::umask(002);
    // The umask is put back whatever the checks do.
    const auto restore = qScopeGuard([&] { ::umask(saved); });
    Tool tool(file.settings());
    // The fetched arguments with the target appended.
    QCOMPARE(tool.run(args << target), int(admin::Ok));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    // Owner read and write only, also when an open file was in the target's place.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    // More than the four bytes of the old text, so the export really replaced it.
    QVERIFY(info.st_size > 4);
}

// A write the disk refuses names the reason, whichever way the file is written: a device as it is, a file
// under a temporary name (its size limited here, as a full disk would), a PDF either way.
void AdminTest::exportSaysTheDevicesError_data()
{
    QTest::addColumn<QStringList>("args");  // the target's name follows them
    QTest::addColumn<QString>("target");    // empty: a file of the data folder, at most 4 KiB long
    QTest::addColumn<QString>("reason");
    const QStringList stock{QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out")};
    const QStringList bills{QStringLiteral("export"), QStringLiteral("bills"), QStringLiteral("--out")};
    const QStringList report{QStringLiteral("report"), QStringLiteral("--pdf")};
    // /dev/full accepts the open but refuses every write with ENOSPC.
    const QString full = QStringLiteral("/dev/full");
    QTest::newRow("stock to a full device") << stock << full << "No space left on device";
    QTest::newRow("bills to a full device") << bills << full << "No space left on device";
    QTest::newRow("report to a full device") << report << full << "No space left on device";
    // An empty target means a file in the data folder written under a 4096-byte file size limit.
    QTest::newRow("stock to a file too large") << stock << QString() << "File too large";
    QTest::newRow("bills to a file too large") << bills << QString() << "File too large";
    QTest::newRow("report to a file too large") << report << QString() << "File too large";
}

void AdminTest::exportSaysTheDevicesError()
{
    QFETCH(QStringList, args);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    TempDataFile file(NewDataOptions{true, 300, 300});
    // With no device named, the target is a file in the data folder.
    const bool limited = target.isEmpty();
    if (limited)
        target = QDir(file.folder()).filePath(QStringLiteral("out.file"));
    Tool tool(file.settings());
    int status = -1;
    {
        // A file may grow to 4 KiB; beyond that a write fails with EFBIG (its signal ignored).
        rlimit saved{};
        // The current limits are saved so that they can be put back.
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With SIGXFSZ ignored, going past the limit makes the write fail with EFBIG instead of
        // ending the test process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (limited) {
            // Only the soft limit drops to 4096 bytes; the hard limit stays so that the old soft
            // limit can be set again.
            const rlimit small{4096, saved.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        // Put back right after the run and before any check, so that a failing check cannot leave
        // the process limited.
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        });
        // The limit applies to this process, and so to the in-process tool.
        status = tool.run(args << target);
    }
    QCOMPARE(status, int(admin::Failed));
    QVERIFY2(tool.err().contains(reason), qPrintable(tool.err()));
    // The message must carry the system's reason, not an "Unknown error" text.
    QVERIFY2(!tool.err().contains(QLatin1String("Unknown error")), qPrintable(tool.err()));
    // filter matches any name holding "out.file", so the temporary file the write went to must be
    // gone too.
    if (limited)
        QCOMPARE(test::filesIn(file.folder()).filter(QStringLiteral("out.file")), QStringList());
}

void AdminTest::formulaGuard_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("locale");
    const QString en = QStringLiteral("en_US");
    // A text starting with =, +, - or @ gets an apostrophe in front, unless it reads as a number
    // in the row's locale.
    QTest::newRow("a link") << "=HYPERLINK(\"http://x.example\",\"Rice\")"
                            << "'=HYPERLINK(\"http://x.example\",\"Rice\")" << en;
    QTest::newRow("a command") << "=cmd|' /C calc'!A0"
                               << "'=cmd|' /C calc'!A0" << en;
    QTest::newRow("plus") << "+91 98765 43210"
                          << "'+91 98765 43210" << en;
    QTest::newRow("minus alone") << "-"
                                 << "'-" << en;
    QTest::newRow("a sum of numbers") << "-2+3"
                                      << "'-2+3" << en;
    QTest::newRow("at") << "@SUM(A1:A9)"
                        << "'@SUM(A1:A9)" << en;
    // Text already starting with apostrophes before a formula sign gets one more, so unguarded
    // takes exactly one away and gives the stored text back.
    QTest::newRow("apostrophes before an equals sign") << "''=1"
                                                       << "'''=1" << en;
    // -3, -1,234.5 and +12 read as numbers in English and stay as they are.
    QTest::newRow("a negative number") << "-3"
                                       << "-3" << en;
    QTest::newRow("a signed number with grouping") << "-1,234.5"
                                                   << "-1,234.5" << en;
    QTest::newRow("a plus sign before a number") << "+12"
                                                 << "+12" << en;
    // -1234,5 reads as a number only in German, hence its locale.
    QTest::newRow("a German negative number") << "-1234,5"
                                              << "-1234,5"
                                              << "de_DE";
    // A blank after the digits makes the text no number, so it is guarded.
    QTest::newRow("a number with a blank after it") << "-3 "
                                                    << "'-3 " << en;
    // An apostrophe before a plain word gets no second one, and unguarded leaves it, since what
    // follows would not be guarded.
    QTest::newRow("an apostrophe before a word") << "'Rice"
                                                 << "'Rice" << en;
    // Only the first sign that is not a blank counts; a formula sign later on is left alone.
    QTest::newRow("a formula sign later on") << "Rice = 5"
                                             << "Rice = 5" << en;
    // Empty text stays empty both ways.
    QTest::newRow("empty") << ""
                           << "" << en;
    // Spreadsheets strip these before they look for a formula.
    QTest::newRow("a tab before an equals sign") << "\t=1+1"
                                                 << "'\t=1+1" << en;
    // Carriage returns and line feeds before a formula count as blanks as well.
    QTest::newRow("a carriage return before a formula") << "\r=HYPERLINK(\"http://x.example\")"
                                                        << "'\r=HYPERLINK(\"http://x.example\")" << en;
    QTest::newRow("a line feed before a formula") << "\n@SUM(A1)"
                                                  << "'\n@SUM(A1)" << en;
    QTest::newRow("blanks before a plus") << " \t +1+1"
                                          << "' \t +1+1" << en;
    // A no-break space counts as a blank.
    QTest::newRow("a no-break space before a minus") << "\u00a0-1+1"
                                                     << "'\u00a0-1+1" << en;
    // Full-width = and @ count as formula signs.
    QTest::newRow("a full-width equals sign") << "\uff1d1+1"
                                              << "'\uff1d1+1" << en;
    QTest::newRow("a full-width at after a tab") << "\t\uff20SUM(A1)"
                                                 << "'\t\uff20SUM(A1)" << en;
    // A number after a tab is guarded, because the stripped text would read as a formula-like
    // negative.
    QTest::newRow("a tab before a number") << "\t-3"
                                           << "'\t-3" << en;
    // "'\t=1" starts with an apostrophe before a guarded text, so one more apostrophe goes in
    // front.
    QTest::newRow("apostrophes before a tab and a formula") << "'\t=1"
                                                            << "''\t=1" << en;
    // Blanks followed by a plain word are left alone.
    QTest::newRow("a tab before a word") << "\tRice"
                                         << "\tRice" << en;
    // Blanks alone are left alone.
    QTest::newRow("blanks alone") << " \t\r\n"
                                  << " \t\r\n"
                                  << en;
}

void AdminTest::formulaGuard()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QFETCH(QString, locale);
    // guarded uses the locale to tell numbers from formulas.
    QCOMPARE(admin::csv::guarded(text, QLocale(locale)), written);
    // unguarded needs no locale and must undo guarded on every row.
    QCOMPARE(admin::csv::unguarded(written), text);
}

void AdminTest::csvOfStoredBytesIsTheCsvOfTheirText_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("raw");
    // Stored byte strings, each tried with formulas guarded and raw.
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
        // Row names get ", raw" for the rows written without the guard.
        QTest::addRow("%s", name) << text << false;
        QTest::addRow("%s, raw", name) << text << true;
    }
}

// The export writes the stored bytes straight to the CSV; they come out as the text QString::fromUtf8 makes of
// them would.
void AdminTest::csvOfStoredBytesIsTheCsvOfTheirText()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, raw);
    // The same formula mode for both writers.
    const admin::csv::Formulas formulas = raw ? admin::csv::Formulas::Raw : admin::csv::Formulas::Guarded;
    QBuffer asBytes, asText;
    asBytes.open(QIODevice::WriteOnly);
    asText.open(QIODevice::WriteOnly);
    // One writer takes the stored bytes, the other the QString made from them.
    admin::csv::Writer bytesWriter(&asBytes, formulas), textWriter(&asText, formulas);
    // Each record puts the stored bytes first and last, around a plain field, so quoting and
    // guarding are tried at both ends.
    QVERIFY(bytesWriter.writeUtf8({stored, "x", stored}));
    // Only the bytes writer is flushed before the comparison.
    QVERIFY(bytesWriter.flush());
    // fromUtf8 replaces bytes that are no UTF-8; the bytes writer must give the same CSV for them.
    const QString text = QString::fromUtf8(stored);
    QVERIFY(textWriter.write({text, QStringLiteral("x"), text}));
    // The two CSVs must be the same bytes.
    QCOMPARE(asBytes.data(), asText.data());
}

void AdminTest::exportBillsWritesWhatReadingEveryBillWrites_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("raw");
    // Each engine, with formulas guarded and raw.
    for (const bool server : {false, true}) {
        engineRow(server, "formulas guarded") << false;
        engineRow(server, "raw") << true;
    }
}

// The export reads the stored texts without turning them into QStrings; its CSV is the one that reading every bill
// whole and writing each record as a list of texts gives.
void AdminTest::exportBillsWritesWhatReadingEveryBillWrites()
{
    QFETCH(bool, server);
    QFETCH(bool, raw);
    if (server)
        KV_REQUIRE_SERVER();
    // Made with 2500 bills; with the two saved and the one inserted below that is 2503 records.
    const auto data = dataOn(server, NewDataOptions{false, 40, 2500});
    auto store = openDataStore(data->settings());
    // A bill whose grand total is a formula, whose buyer holds a comma, CRLF and an apostrophe
    // before @, and whose line holds Tamil, quotes and signed numbers.
    BillContent odd = bill(QStringLiteral("05/Jan/2026"), QStringLiteral("=1+2"),
                           {{QStringLiteral("7            சர்க்கரை, \"Lux\""), QStringLiteral("-1.5"), QString(),
                             QStringLiteral("+011.00")}},
                           QStringLiteral("Kannan,\r\n'@Main Road"));
    odd.lines[11] = {QString(), QString(), QStringLiteral(" "), QString()};
    store->saveBill(odd, {});
    // A bill with every text empty still gives one row.
    store->saveBill(bill(QString(), QString(), {}, QString()), {});
    // A record of all NULLs, inserted around the store.
    QVariantList noValues(schema::bills().fields.size());
    data->insert(schema::bills(), {noValues});
    // Only the file takes these. Rowids 2502 and 2503 are the bill with empty texts and the NULL
    // record saved just above.
    if (!server) {
        // The file takes what the server refuses: bytes that are no UTF-8, a bill number with a fraction or text.
        data->exec("UPDATE bills SET buyer = CAST(X'4b61ff6e6e616e2c' AS TEXT), [1qty] = CAST(X'2dfe' AS TEXT), "
                   "billno = 100001.5 WHERE rowid = 2502");
        // A text bill number, which only the file stores.
        data->exec("UPDATE bills SET billno = 'x7' WHERE rowid = 2503");
    }
    const admin::csv::Formulas formulas = raw ? admin::csv::Formulas::Raw : admin::csv::Formulas::Guarded;
    QBuffer exported, expected;
    exported.open(QIODevice::WriteOnly);
    expected.open(QIODevice::WriteOnly);
    // exportBills returns the number of bills read: 2500 + 3 = 2503.
    QCOMPARE(admin::exportBills(data->settings(), &exported, {}, formulas), 2503);
    // The expected CSV is built by the same writer, in the same formula mode.
    admin::csv::Writer writer(&expected, formulas);
    writer.write({QStringLiteral("bill number"), QStringLiteral("date"), QStringLiteral("buyer"),
                  QStringLiteral("line"), QStringLiteral("item"), QStringLiteral("quantity"), QStringLiteral("price"),
                  QStringLiteral("line total"), QStringLiteral("grand total")});
    // Each bill read whole by the store. Every line with any field filled gives a row numbered n +
    // 1, and a bill with none gives one row with the line fields empty.
    store->forEachBill([&](const StoredBill& b) {
        const BillContent& c = b.content;
        bool any = false;
        for (int n = 0; n < kBillLines; ++n) {
            const BillLine& line = c.lines[n];
            // A line counts as empty only when all four of its fields are empty.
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
    // Sizes first, so that a failure shows a short message; then the bytes.
    QCOMPARE(exported.data().size(), expected.data().size());
    QVERIFY(exported.data() == expected.data());
    // Only the grand total "=1+2" is guarded: -1.5 and +011.00 read as numbers, and the buyer
    // starts with neither a blank nor a formula sign. The message shows the last 400 bytes on
    // failure.
    QVERIFY2(exported.data().contains(raw ? "\"Kannan,\r\n'@Main Road\",1,\"7            சர்க்கரை, \"\"Lux\"\"\",-1.5,,"
                                            "+011.00,=1+2\r\n"
                                          : "\"Kannan,\r\n'@Main Road\",1,\"7            சர்க்கரை, \"\"Lux\"\"\",-1.5,,"
                                            "+011.00,'=1+2\r\n"),
             exported.data().right(400).constData());
}

void AdminTest::exportGuardsFormulas_data() { onBothEngines(); }

// An item or buyer named like a formula reaches a spreadsheet as text; --raw writes it as stored, and
// import-stock reads either back as stored.

void AdminTest::exportGuardsFormulas()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto data = dataOn(server);
    // A text that would make a spreadsheet link and one that would run a command.
    const QString link = QStringLiteral("=HYPERLINK(\"http://x.example\",\"Rice\")");
    const QString command = QStringLiteral("=cmd|' /C calc'!A0");
    // Five names: four that spreadsheets read as formulas and one plain name.
    const QStringList names{link, command, QStringLiteral("@Tea"), QStringLiteral("-"), QStringLiteral("Salt")};
    auto store = openDataStore(data->settings());
    // Each item is added as the panel adds it, with quantity -2.
    for (const QString& name : names)
        store->addStockItem(
            {name, QStringLiteral("-2"), QStringLiteral("10"), QStringLiteral("8"), dateText(kToday.date())});
    // A bill whose buyer is the command text and whose item starts with +.
    store->saveBill(
        bill(QStringLiteral("05/Jan/2026"), QStringLiteral("010.00"),
             {{QStringLiteral("+1 Tea"), QStringLiteral("-1"), QStringLiteral("010.00"), QStringLiteral("-010.00")}},
             command),
        {});

    Tool tool(data->settings());
    // Runs the tool and returns one column of every row after the header. On failure it returns
    // the tool's error text, so the comparison shows it.
    const auto fields = [&](const QStringList& args, int column) {
        QStringList got;
        if (tool.run(args) != admin::Ok)
            return QStringList{tool.err()};
        const admin::csv::Parsed parsed = admin::csv::parse(tool.out().toUtf8());
        // Row 0 is the header, so rows start at 1.
        for (size_t r = 1; r < parsed.records.size(); ++r)
            got.append(parsed.records[r].fields.value(column));
        return got;
    };
    const QStringList stock{QStringLiteral("export"), QStringLiteral("stock")};
    const QStringList bills{QStringLiteral("export"), QStringLiteral("bills")};
    QStringList guardedNames;
    // Every name but the plain one gets an apostrophe in front.
    for (const QString& name : names)
        guardedNames.append(name == QLatin1String("Salt") ? name : u'\'' + name);
    QCOMPARE(fields(stock, 1), guardedNames);
    QCOMPARE(fields(stock, 2), QStringList(names.size(), QStringLiteral("-2")));  // numbers stay numbers
    // --raw writes the names as stored.
    QCOMPARE(fields(stock + QStringList{QStringLiteral("--raw")}, 1), names);
    // The buyer is guarded in the bills export.
    QCOMPARE(fields(bills, 2), QStringList{u'\'' + command});
    // "+1 Tea" is no number, so it is guarded.
    QCOMPARE(fields(bills, 4), QStringList{QStringLiteral("'+1 Tea")});
    // -1 and -010.00 are numbers and stay as they are.
    QCOMPARE(fields(bills, 5), QStringList{QStringLiteral("-1")});
    QCOMPARE(fields(bills, 7), QStringList{QStringLiteral("-010.00")});
    QCOMPARE(fields(bills + QStringList{QStringLiteral("--raw")}, 2), QStringList{command});

    // Both forms read back as stored: the guarded one as it is, the raw one with --raw.
    const QTemporaryDir work;
    // The guarded CSV imported without --raw and the raw one with it must both give the stored
    // rows back.
    for (const bool raw : {false, true}) {
        const QString csvPath = QDir(work.path()).filePath(QStringLiteral("stock.csv"));
        QStringList args{QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("--out"), csvPath};
        if (raw)
            args.append(QStringLiteral("--raw"));
        QCOMPARE(tool.run(args), int(admin::Ok));
        // A fresh place for each round, so the rows compared are only those imported.
        const auto to = dataOn(server);
        Tool importer(to->settings());
        QStringList importArgs{QStringLiteral("import-stock"), csvPath};
        if (raw)
            importArgs.append(QStringLiteral("--raw"));
        QCOMPARE(importer.run(importArgs), int(admin::Ok));
        // The rows equal the source's, dates included, since both were added with the same clock.
        QCOMPARE(stockRows(*to), stockRows(*data));
    }
}

void AdminTest::importWithSerialNumbers_data()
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
    // Serial numbers 1 and 2 with a date before the clock's day, and counter B at 3.
    const QStringList before{"1|Rice|10|58|52|01/Jan/2026", "2|Salt|5|20|16|01/Jan/2026"};
    // Six columns, serial numbers first; the date column of the CSV is not used, as the rows show
    // today's date.
    const QByteArray header = "serial number,name,quantity,selling price,cost price,date entered\r\n";
    for (const bool server : {false, true}) {
        // Given serial numbers are kept in file order; counter B moves one past the highest, 9 + 1
        // = 10. The message says not every number between was used.
        engineRow(server, "new serial numbers are kept, counter B goes beyond them")
            << header + "9,Tea,3,100,80,x\r\n5,Oil,1,2,3,x\r\n"
            << false << int(admin::Ok)
            << QStringList{"Added 2 stock items, serial numbers from 5 to 9 (not every number between)."}
            << before + QStringList{"9|Tea|3|100|80|" + today, "5|Oil|1|2|3|" + today} << "10";
        // Blank serial numbers get numbers above the file's: 7 is taken, so Sugar gets 8 and Dal
        // 9, and B ends at 10.
        engineRow(server, "an empty serial number gets the next beyond the file's")
            << header + ",Sugar,4,45,40,\r\n7,Tea,3,100,80,\r\n,Dal,2,90,85,\r\n"
            << false << int(admin::Ok) << QStringList{"Added 3 stock items, serial numbers 7 to 9."}
            << before + QStringList{"8|Sugar|4|45|40|" + today, "7|Tea|3|100|80|" + today, "9|Dal|2|90|85|" + today}
            << "10";
        engineRow(server, "serial numbers stored already are refused, by line")
            << header + "2,Salt fine,6,22,17,\r\n3,Tea,3,100,80,\r\n1,Rice,11,58,52,\r\n"
            << false << int(admin::Failed)
            << QStringList{"line 2: serial number 2 is stored already", "line 4: serial number 1 is stored already",
                           "Nothing was stored. To change the stored items of those serial numbers, run the import "
                           "again with --update."}
            << before << "3";
        // With --update, serial 2 is changed in place and keeps its date; 3 is added with today's
        // date, and B goes to 4.
        engineRow(server, "with --update they are changed, their dates kept")
            << header + "2,Salt fine,6,22,17,\r\n3,Tea,3,100,80,\r\n"
            << true << int(admin::Ok)
            << QStringList{"Added 1 stock item, serial number 3.", "Changed 1 stock item, serial number 2."}
            << QStringList{"1|Rice|10|58|52|01/Jan/2026", "2|Salt fine|6|22|17|01/Jan/2026", "3|Tea|3|100|80|" + today}
            << "4";
        // Without serial numbers --update has nothing to match, so the item is added at counter B,
        // 3.
        engineRow(server, "--update changes nothing new without serial numbers")
            << QByteArray("name,quantity,selling price,cost price\r\nTea,3,100,80\r\n") << true << int(admin::Ok)
            << QStringList{"Added 1 stock item, serial number 3."} << before + QStringList{"3|Tea|3|100|80|" + today}
            << "4";
    }
}

void AdminTest::importWithSerialNumbers()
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
    // Inserted straight into the table, with a date before the clock's day.
    data->insert(schema::stocks(),
                 {{qint64(1), QStringLiteral("Rice"), 10.0, 58.0, 52.0, QStringLiteral("01/Jan/2026")},
                  {qint64(2), QStringLiteral("Salt"), 5.0, 20.0, 16.0, QStringLiteral("01/Jan/2026")}});
    // Counter B is one past the stored serial numbers.
    data->exec("UPDATE qq SET B = 3");
    const QTemporaryDir work;
    const QString csv = QDir(work.path()).filePath(QStringLiteral("items.csv"));
    writeBytes(csv, content);
    Tool tool(data->settings());
    QStringList args{QStringLiteral("import-stock"), csv};
    if (update)
        args.append(QStringLiteral("--update"));
    // status holds an admin exit code as an int.
    QCOMPARE(tool.run(args), status);
    // Standard output and error are joined and split into lines, output first.
    QStringList lines = (tool.out() + tool.err()).split(u'\n', Qt::SkipEmptyParts);
    // The CSV path prefix of error lines is removed, so the rows compare plain messages.
    for (QString& line : lines)
        line.remove(csv + QStringLiteral(": "));
    QCOMPARE(lines, said);
    QCOMPARE(stockRows(*data), rows);
    // Counter B afterwards, as text.
    QCOMPARE(data->query(QStringLiteral("SELECT B FROM qq")), counter);
}

void AdminTest::storedDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("expected");
    // The one day every readable row gives.
    const QDate day(2026, 12, 5);
    // The program's form is the day, the English month name shortened and the year, with slashes.
    QTest::newRow("the program's own, English") << "05/Dec/2026"
                                                << "en_US" << day;
    // The locale's own month name and separator.
    QTest::newRow("the locale's own, German") << "05.Dez.2026"
                                              << "de_DE" << day;
    // The English month with the locale's separator also reads.
    QTest::newRow("English month with the German separator") << "05.Dec.2026"
                                                             << "de_DE" << day;
    QTest::newRow("English text under a German locale") << "05/Dec/2026"
                                                        << "de_DE" << day;
    QTest::newRow("English under Tamil") << "05/Dec/2026"
                                         << "ta_IN" << day;
    // Tamil's own form is taken from dateText, so the row does not hard-code it.
    QTest::newRow("Tamil's own") << dateText(day, QLocale("ta_IN")) << "ta_IN" << day;
    // Month names are matched without regard to case.
    QTest::newRow("case ignored") << "05/DEC/2026"
                                  << "en_US" << day;
    // An impossible day gives an invalid date.
    QTest::newRow("no such day") << "31/Feb/2026"
                                 << "en_US" << QDate();
    QTest::newRow("no such month") << "05/Foo/2026"
                                   << "en_US" << QDate();
    // A German month reads only under a German locale.
    QTest::newRow("German month under English") << "05.Dez.2026"
                                                << "en_US" << QDate();
    // The ISO form is not a stored date.
    QTest::newRow("another pattern") << "2026-12-05"
                                     << "en_US" << QDate();
    QTest::newRow("empty") << ""
                           << "en_US" << QDate();
}

void AdminTest::storedDates()
{
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(QDate, expected);
    // readStoredDate reads with the given locale and gives an invalid QDate for what it cannot
    // read.
    QCOMPARE(admin::readStoredDate(text, QLocale(locale)), expected);
}

void AdminTest::reportFigures_data() { onBothEngines(); }

void AdminTest::reportFigures()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    // Saved through the store, as the program saves bills.
    const auto data = dataOn(server);
    auto store = openDataStore(data->settings());
    // Saved as bills 100001 to 100008, records 1 to 8.
    auto add = [&](const BillContent& content) { store->saveBill(content, {}); };
    // Rice: 2 at 40 for 80.
    const BillLine rice{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                        QStringLiteral("080.00")};
    // Soap: 1.5 at 38 for 57.
    const BillLine soap{QStringLiteral("7            Soap"), QStringLiteral("1.5"), QStringLiteral("038.00"),
                        QStringLiteral("057.00")};
    // The first day's two bills: 1,234.50 + 80 = 1,314.50.
    add(bill(QStringLiteral("05/Jan/2026"), QStringLiteral("1,234.50"), {rice, soap}));
    add(bill(QStringLiteral("05/Jan/2026"), QStringLiteral("080.00"), {rice}));
    add(bill(QStringLiteral("07/Jan/2026"), QStringLiteral("057.00"), {soap}));
    add(bill(QStringLiteral("31/Dec/2025"), QStringLiteral("999.00"), {rice}));    // before the range
    add(bill(QStringLiteral("01/Feb/2026"), QStringLiteral("abc"), {rice}));       // after it: not looked at
    add(bill(QStringLiteral("31/Feb/2026"), QStringLiteral("010.00"), {rice}));    // unreadable date
    add(bill(QStringLiteral("08/Jan/2026"), QStringLiteral("1.234,50"), {rice}));  // total in another locale
    // The quantity "two" cannot be read: the bill's total counts, but this line's quantity and
    // amount do not.
    add(bill(QStringLiteral("09/Jan/2026"), QStringLiteral("020.00"),
             {{QStringLiteral("1            Rice"), QStringLiteral("two"), QString(), QString()}}));
    // Read as the report command reads them, in the locale of init().
    const admin::SalesReport report = admin::buildSalesReport(data->settings(), QDate(2026, 1, 1), QDate(2026, 1, 31));

    // Three days hold bills that count: days 5, 7 and 9 of the range.
    QCOMPARE(report.days.size(), size_t(3));
    QCOMPARE(report.days.at(QDate(2026, 1, 5)).bills, 2);
    // 1234.5 + 80 = 1314.5.
    QCOMPARE(report.days.at(QDate(2026, 1, 5)).total, 1314.5);
    QCOMPARE(report.days.at(QDate(2026, 1, 7)).total, 57.0);
    QCOMPARE(report.days.at(QDate(2026, 1, 9)).total, 20.0);
    // Four bills count: two on day 5, one on day 7 and one on day 9; 1314.5 + 57 + 20 = 1391.5.
    QCOMPARE(report.bills, 4);
    QCOMPARE(report.total, 1391.5);
    // Items sorted by quantity sold, most first.
    QCOMPARE(report.items.size(), size_t(2));
    QCOMPARE(report.items[0].item, QStringLiteral("1            Rice"));
    // Rice: 2 + 2 from the first two bills, nothing from the last; 80 + 80 = 160.
    QCOMPARE(report.items[0].quantity, 4.0);
    QCOMPARE(report.items[0].amount, 160.0);
    // Soap: 1.5 + 1.5 = 3 and 57 + 57 = 114.
    QCOMPARE(report.items[1].quantity, 3.0);
    QCOMPARE(report.items[1].amount, 114.0);
    QStringList unreadable;
    for (const admin::UnreadableBill& b : report.unreadable)
        unreadable.append(admin::unreadableText(b));
    // The bill after the range has a total that cannot be read, but is not listed: only bills in
    // range have their totals read. The bill whose date cannot be read is listed whatever the
    // range.
    QCOMPARE(unreadable,
             (QStringList{"bill 100006 (record 6): its date \"31/Feb/2026\" cannot be read; the bill is left out",
                          "bill 100007 (record 7): its grand total \"1.234,50\" cannot be read; the bill is left out",
                          "bill 100008 (record 8): the quantity \"two\" of line 1 cannot be read; the bill is counted, "
                          "this line's quantity and amount are not"}));
}

namespace {

// The report the plain way, as it was made before the look-up of bill dates: every bill read whole, each of its
// texts read with the program's rules as it comes.
admin::SalesReport reportOfEveryBill(DataStore& store, QDate from, QDate to, const QLocale& locale)
{
    // The same structure the fast report fills, so reportLines can compare them.
    admin::SalesReport report;
    report.from = from;
    report.to = to;
    // A map keyed by item text, so items come out in name order before the sort.
    std::map<QString, admin::ItemSales> items;
    // Every bill is read whole, in storage order.
    store.forEachBill([&](const StoredBill& bill) {
        const BillContent& c = bill.content;
        // The date decides first: a date that cannot be read is listed whatever the range.
        const QDate day = admin::readStoredDate(c.date, locale);
        if (!day.isValid()) {
            report.unreadable.push_back(
                {bill.number, bill.position,
                 QStringLiteral("its date \"%1\" cannot be read; the bill is left out").arg(c.date)});
            return;
        }
        // An invalid from or to leaves that end of the range open.
        if ((from.isValid() && day < from) || (to.isValid() && day > to))
            return;
        // Only bills in range have their total read, so an unreadable total outside the range is
        // never listed.
        const auto total = numberFromText(c.grandTotal, locale);
        if (!total) {
            report.unreadable.push_back(
                {bill.number, bill.position,
                 QStringLiteral("its grand total \"%1\" cannot be read; the bill is left out").arg(c.grandTotal)});
            return;
        }
        // The bill counts from here on, even if some of its lines cannot be read.
        report.days[day].bills += 1;
        report.days[day].total += *total;
        ++report.bills;
        report.total += *total;
        for (int n = 0; n < kBillLines; ++n) {
            const BillLine& line = c.lines[n];
            // A line whose item is blank is skipped whole, even when its numbers read.
            if (line.item.trimmed().isEmpty())
                continue;
            const auto quantity = numberFromText(line.quantity, locale);
            // A quantity that cannot be read drops the whole line.
            if (!quantity) {
                report.unreadable.push_back({bill.number, bill.position,
                                             QStringLiteral("the quantity \"%1\" of line %2 cannot be read; the bill "
                                                            "is counted, this line's quantity and amount are not")
                                                 .arg(line.quantity)
                                                 .arg(n + 1)});
                continue;
            }
            // The item's entry is made before its amount is read, so its quantity counts even when
            // its amount does not.
            admin::ItemSales& sold = items[line.item];
            sold.item = line.item;
            sold.quantity += *quantity;
            const auto amount = numberFromText(line.total, locale);
            // An amount that cannot be read leaves the quantity counted and the amount out.
            if (!amount) {
                report.unreadable.push_back({bill.number, bill.position,
                                             QStringLiteral("the amount \"%1\" of line %2 cannot be read; the bill and "
                                                            "the line's quantity are counted, its amount is not")
                                                 .arg(line.total)
                                                 .arg(n + 1)});
                continue;
            }
            sold.amount += *amount;
        }
    });
    for (const auto& [name, sold] : items)
        report.items.push_back(sold);
    // stable_sort by quantity, largest first, keeps name order among equal quantities.
    std::stable_sort(report.items.begin(), report.items.end(),
                     [](const admin::ItemSales& a, const admin::ItemSales& b) { return a.quantity > b.quantity; });
    return report;
}

// Every figure of a report, numbers to the last bit.
QStringList reportLines(const admin::SalesReport& report)
{
    // 17 significant digits print a double exactly, so reports equal as text are equal to the last
    // bit.
    const auto exact = [](double value) { return QString::number(value, 'g', 17); };
    // The first line holds the bill count and grand total, then one line per day, item and
    // unreadable bill.
    QStringList lines{QStringLiteral("%1 bills, %2").arg(report.bills).arg(exact(report.total))};
    for (const auto& [day, sales] : report.days)
        lines << QStringLiteral("%1: %2 bills, %3")
                     .arg(day.toString(Qt::ISODate))
                     .arg(sales.bills)
                     .arg(exact(sales.total));
    for (const admin::ItemSales& item : report.items)
        lines << QStringLiteral("%1: %2, %3").arg(item.item, exact(item.quantity), exact(item.amount));
    for (const admin::UnreadableBill& bill : report.unreadable)
        lines << admin::unreadableText(bill);
    return lines;
}

}  // namespace

void AdminTest::reportOfSomeDaysIsTheReportOfEveryBill_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("lookUp");
    QTest::addColumn<QString>("locale");
    // Each engine and locale, with the look-up kept, dropped or blocked.
    for (const bool server : {false, true})
        for (const char* locale : {"en_US", "de_DE"}) {
            engineRow(server, qPrintable(QStringLiteral("look-up kept, %1").arg(QLatin1String(locale))))
                << "kept" << locale;
            engineRow(server, qPrintable(QStringLiteral("data made before the look-up, %1").arg(QLatin1String(locale))))
                << "missing" << locale;
            engineRow(server, qPrintable(QStringLiteral("look-up that cannot be made, %1").arg(QLatin1String(locale))))
                << "blocked" << locale;
        }
}

// A report of some days reads only the bills the look-up of bill dates finds for them, and its figures are those of
// reading every bill: dates and amounts the locale reads or not, a clock put back, the first and last day of the
// range, bills saved after the look-up was made; also where the look-up is missing or cannot be made.
void AdminTest::reportOfSomeDaysIsTheReportOfEveryBill()
{
    QFETCH(bool, server);
    QFETCH(QString, lookUp);
    QFETCH(QString, locale);
    if (server)
        KV_REQUIRE_SERVER();
    // The default locale is set per row; buildSalesReport and the plain report both read in it.
    QLocale::setDefault(QLocale(locale));
    const auto data = dataOn(server);
    if (lookUp != QLatin1String("kept")) {
        // The second text is the server's form of the same statement. The look-up and its triggers
        // are dropped, as in data made before the look-up.
        data->exec("DROP TRIGGER kavolar_bill_dates_added", "DROP TRIGGER kavolar_bill_dates_added ON bills");
        data->exec("DROP TRIGGER kavolar_bill_dates_changed", "DROP TRIGGER kavolar_bill_dates_changed ON bills");
        data->exec("DROP TABLE kavolar_bill_dates");
        // A view under the look-up's name leaves no place to make the table.
        if (lookUp == QLatin1String("blocked"))
            data->exec("CREATE VIEW kavolar_bill_dates AS SELECT 'x' AS bill_date",
                       "CREATE VIEW kavolar_bill_dates AS SELECT 'x'::text AS bill_date");
    }
    auto store = openDataStore(data->settings());
    const BillLine rice{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                        QStringLiteral("080.00")};
    // Soap's quantity "1,5" reads differently in each locale.
    const BillLine soap{QStringLiteral("7            Soap"), QStringLiteral("1,5"), QStringLiteral("038.00"),
                        QStringLiteral("057.00")};
    const BillLine sugar{QStringLiteral("3            சர்க்கரை"), QStringLiteral("0.5"), QStringLiteral("044.00"),
                         QStringLiteral("022.00")};
    // A line with a blank item, skipped though its numbers read.
    const BillLine blank{QStringLiteral("   "), QStringLiteral("9"), QString(), QStringLiteral("9")};
    const BillLine oddQuantity{QStringLiteral("1            Rice"), QStringLiteral("two"), QString(), QString()};
    const BillLine oddAmount{QStringLiteral("7            Soap"), QStringLiteral("1"), QString(), QStringLiteral("x")};
    // Bills are saved from UTF-8 texts, so the Tamil item goes in as written.
    const auto save = [&](const char* date, const char* total, std::initializer_list<BillLine> lines) {
        store->saveBill(bill(QString::fromUtf8(date), QString::fromUtf8(total), lines), {});
    };
    // Dates in the program's form, in German, in lower case, with a leading blank, impossible,
    // without a year, empty, in ISO form, and clocks put back: the fast report must treat each as
    // reading every bill does.
    save("30/Dec/2025", "080.00", {rice});
    save("31/Dec/2025", "137.00", {rice, soap});
    save("31.Dez.2025", "022.00", {sugar});  // German, as a German till writes it
    save("01/Jan/2026", "1,234.50", {rice, sugar, blank});
    save("01/Jan/2026", "1.234,50", {soap});
    save("02/jan/2026", "080.00", {rice, oddQuantity});
    save(" 02/Jan/2026", "057.00", {oddAmount, sugar});
    save("01/Jan/2026", "022.00", {sugar});  // the clock put back
    save("31/Feb/2026", "010.00", {rice});
    save("6 Jan", "010.00", {rice});
    save("", "010.00", {soap});
    save("02.Jan.2026", "abc", {rice});
    save("2026-01-02", "010.00", {rice});
    save("31/Dec/2025", "010.00", {rice});  // put back across the year
    // A record with only a bill number; its date and every other field are NULL.
    QVariantList noDate(schema::bills().fields.size());
    noDate[0] = qint64(100099);
    data->insert(schema::bills(), {noDate});

    // Open and closed ends, a single day, ranges across the year's end, a day without bills and a
    // range long before all bills.
    const QList<std::pair<QDate, QDate>> ranges{
        {QDate(), QDate()},
        {QDate(2026, 1, 1), QDate(2026, 1, 1)},
        {QDate(2025, 12, 31), QDate(2026, 1, 1)},
        {QDate(2026, 1, 2), QDate()},
        {QDate(), QDate(2025, 12, 31)},
        {QDate(2025, 1, 1), QDate(2025, 12, 31)},
        {QDate(2026, 1, 3), QDate(2026, 1, 3)},
        {QDate(2020, 1, 1), QDate(2020, 1, 31)},
    };
    // The ranges whose report is not that of every bill, with both.
    const auto differences = [&] {
        // Collects, for each range whose two reports differ, both reports in full.
        QString found;
        for (const auto& [from, to] : ranges) {
            // The report command's way, through the look-up where there is one.
            const QStringList fast = reportLines(admin::buildSalesReport(data->settings(), from, to));
            // Reading every bill, in the same default locale.
            const QStringList plain = reportLines(reportOfEveryBill(*store, from, to, QLocale()));
            if (fast != plain)
                found +=
                    QStringLiteral("%1 to %2:\n%3\nagainst\n%4\n")
                        .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate), fast.join(u'\n'), plain.join(u'\n'));
        }
        return found;
    };
    // The first reports also make a missing look-up, so the next check can see it.
    QString found = differences();
    QVERIFY2(found.isEmpty(), qPrintable(found));
    // A missing look-up is made at the first report of some days; one that cannot be made stays away.
    const QString made = data->query(server ? "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() "
                                              "AND tablename = 'kavolar_bill_dates'"
                                            : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                              "'kavolar_bill_dates'");
    // The table exists (1) in the kept and missing rows, and not (0) where the view blocks it.
    QCOMPARE(made, lookUp == QLatin1String("blocked") ? QStringLiteral("0") : QStringLiteral("1"));
    // Bills saved after the look-up was made.
    save("01/Jan/2026", "080.00", {rice});
    // Bills saved after the look-up was made must be found by it too.
    save("03/Jan/2026", "057.00", {soap});
    save("30/Dec/2025", "022.00", {sugar});
    // The same ranges again, with the new bills.
    found = differences();
    QVERIFY2(found.isEmpty(), qPrintable(found));
    // The figures themselves, in one case: each locale reads its own way of grouping the thousands.
    const admin::SalesReport report = admin::buildSalesReport(data->settings(), QDate(2026, 1, 1), QDate(2026, 1, 1));
    // In either locale the first of the month has three bills that read.
    QCOMPARE(report.days.size(), size_t(1));
    QCOMPARE(report.days.at(QDate(2026, 1, 1)).bills, 3);
    // In English "1,234.50" reads and "1.234,50" does not; in German the other way round. Either
    // way 1234.5 + 22 + 80 = 1336.5.
    QCOMPARE(report.days.at(QDate(2026, 1, 1)).total, 1336.5);
}

void AdminTest::reportCommand_data() { onBothEngines(); }

void AdminTest::reportCommand()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    // Run once on each engine.
    const auto data = dataOn(server);
    auto store = openDataStore(data->settings());
    const BillLine rice{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                        QStringLiteral("080.00")};
    // A bill on the day before the range.
    store->saveBill(bill(QStringLiteral("05/Jan/2026"), QStringLiteral("080.00"), {rice}), {});
    // Two Rice lines on one bill: 2 + 2 = 4 for 80 + 80 = 160.
    store->saveBill(bill(QStringLiteral("06/Jan/2026"), QStringLiteral("160.00"), {rice, rice}), {});
    // A date without a year, which cannot be read.
    store->saveBill(bill(QStringLiteral("6 Jan"), QStringLiteral("010.00"), {}), {});
    Tool tool(data->settings());
    // --from takes the ISO form and --to the program's stored form.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-01-06"),
                       QStringLiteral("--to"), QStringLiteral("31/Jan/2026")}),
             int(admin::Ok));
    const QString out = tool.out();
    // The heading names the range in the program's date form.
    QVERIFY2(out.contains(QLatin1String("Sales from 06/Jan/2026 to 31/Jan/2026")), qPrintable(out));
    // The range's one day, with one bill of 160.00.
    QVERIFY(out.contains(QRegularExpression(QStringLiteral("\\n06/Jan/2026 +1 +160.00\\n"))));
    // The day before the range is not shown.
    QVERIFY(!out.contains(QLatin1String("05/Jan/2026")));
    QVERIFY(out.contains(QRegularExpression(QStringLiteral("\\nAll days +1 +160.00\\n"))));
    // The item line shows the item's text with its blanks, the quantity and the amount.
    QVERIFY(out.contains(QRegularExpression(QStringLiteral("\\n1 Rice +4 +160.00\\n"))));
    // The unreadable bill is named by number and record.
    QVERIFY(out.contains(QLatin1String("bill 100003 (record 3): its date \"6 Jan\" cannot be read")));

    // A word that is no date is a usage error.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("yesterday")}),
             int(admin::Usage));
    QVERIFY(tool.err().contains(QLatin1String("\"yesterday\" is not a date")));
    // A range whose end comes before its start is a usage error too.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-02-01"),
                       QStringLiteral("--to"), QStringLiteral("2026-01-01")}),
             int(admin::Usage));
}

void AdminTest::reportPdf()
{
    TempDataFile file;
    // One bill a day over twenty days.
    auto store = openDataStore(file.settings());
    // Bill n totals 10n and sells n Tea: totals 10 + 20 + ... + 200 = 2100, quantity 1 + ... + 20
    // = 210, and the last day's 200.00.
    for (int day = 1; day <= 20; ++day)
        store->saveBill(bill(dateText(QDate(2026, 3, day)), amountText(day * 10.0),
                             {{QStringLiteral("3            Tea"), QString::number(day), QStringLiteral("010.00"),
                               amountText(day * 10.0)}}),
                        {});
    StoreSettings settings = file.settings();
    // The shop's name goes at the top of the report.
    settings.shopName = QStringLiteral("Kavitha Stores");
    Tool tool(settings);
    const QString pdf = QDir(file.folder()).filePath(QStringLiteral("march.pdf"));
    // The PDF file is written, and its path is reported on standard error.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--pdf"), pdf}), int(admin::Ok));
    QVERIFY2(tool.err().contains(QLatin1String("Report written to")), qPrintable(tool.err()));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Every PDF starts with the bytes %PDF-.
    QVERIFY(f.read(5) == "%PDF-");
    // The words are checked only where pdftotext is installed; the header check above always runs.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished());
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        for (const char* expected : {"Kavitha Stores", "bill to the last bill", "20 bills, 2,100.00 in all",
                                     "01/Mar/2026", "200.00", "3 Tea", "210"})
            QVERIFY2(words.contains(QLatin1String(expected)), expected);
    }
    // A path under the data file cannot be written, and the error names it.
    const QString nowhere = QDir(file.folder()).filePath(QStringLiteral("dataq.kv7/report.pdf"));
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--pdf"), nowhere}), int(admin::Failed));
    QVERIFY2(tool.err().contains(nowhere), qPrintable(tool.err()));
}

void AdminTest::reportOfNoBills_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("unreadable");  // a bill whose date cannot be read is stored too
    QTest::newRow("text") << false << false;
    QTest::newRow("PDF") << true << false;
    QTest::newRow("text, a date that cannot be read") << false << true;
    QTest::newRow("PDF, a date that cannot be read") << true << true;
}

// A range that holds no bills says so, in the text and in the PDF; a bill whose date cannot be read is
// listed all the same, and the sentence says that only the bills that can be read were looked at.
void AdminTest::reportOfNoBills()
{
    QFETCH(bool, pdf);
    QFETCH(bool, unreadable);
    TempDataFile file;
    // Bills the day before the month, on its first day, today and tomorrow.
    saveBillsAroundToday(*openDataStore(file.settings()));
    // A date without a year, which cannot be read.
    if (unreadable)
        openDataStore(file.settings())->saveBill(bill(QStringLiteral("5 Dec"), QStringLiteral("010.00"), {}), {});
    StoreSettings settings = file.settings();
    settings.shopName = QStringLiteral("Kavitha Stores");
    Tool tool(settings);
    // The PDF's path, used only in the PDF rows.
    const QString path = QDir(file.folder()).filePath(QStringLiteral("empty.pdf"));
    // The range lies between the month's first bill and today's, so it holds none.
    QStringList args{QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-12-02"),
                     QStringLiteral("--to"), QStringLiteral("2026-12-12")};
    if (pdf) {
        // Without pdftotext a PDF row cannot be read, so it is skipped.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed (poppler-utils)");
        args << QStringLiteral("--pdf") << path;
    }
    QCOMPARE(tool.run(args), int(admin::Ok));
    // The PDF's words or the text report, checked the same way.
    const QString shown = pdf ? pdfWords(path) : tool.out();
    // With an unreadable bill, the sentence ends with "that can be read" instead of a full stop.
    const QString sentence = QStringLiteral("There are no bills from 02/Dec/2026 to 12/Dec/2026") +
                             (unreadable ? QStringLiteral(" that can be read") : QStringLiteral("."));
    QVERIFY2(shown.contains(QLatin1String("Kavitha Stores")) && shown.contains(sentence), qPrintable(shown));
    // No totals table and no zero amounts in place of the sentence.
    for (const char* absent : {"All days", "000.00", "0 bills"})
        QVERIFY2(!shown.contains(QLatin1String(absent)), qPrintable(shown));
    // The unreadable bill is listed only in the rows that store it.
    QCOMPARE(shown.contains(QLatin1String("its date \"5 Dec\" cannot be read")), unreadable);
    // For a PDF, standard error also says the range has no bills.
    if (pdf)
        QVERIFY2(tool.err().contains(QLatin1String("no bills in the range")), qPrintable(tool.err()));
}

void AdminTest::reportRangeShortcuts_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("shown");   // lines of the text report, as regular expressions
    QTest::addColumn<QStringList>("absent");  // texts it must not hold
    for (const bool server : {false, true}) {
        // --today: today's two bills, 80 + 305 = 385. Rice 2 + 2 = 4 for 160. Dhal 1.5 + 1 = 2.5,
        // but only 135, since "ninety" has no amount; that line is listed.
        engineRow(server, "today") << QStringList{"--today"}
                                   << QStringList{"^Kavitha Stores$",
                                                  "^Sales on 13/Dec/2026$",
                                                  "^13/Dec/2026 +2 +385.00$",
                                                  "^All days +2 +385.00$",
                                                  "^1 Rice +4 +160.00$",
                                                  "^2 Dhal +2.5 +135.00$",
                                                  "the amount \"ninety\" of line 3 cannot be read"}
                                   << QStringList{"30/Nov/2026", "01/Dec/2026", "14/Dec/2026"};
        // --month, from the first of the month to today: 215 + 385 = 600. Rice 2 + 4 = 6 for 240,
        // Dhal 1.5 + 2.5 = 4 for 135 + 135 = 270.
        engineRow(server, "this month to today") << QStringList{"--month"}
                                                 << QStringList{"^Sales from 01/Dec/2026 to 13/Dec/2026$",
                                                                "^01/Dec/2026 +1 +215.00$",
                                                                "^13/Dec/2026 +2 +385.00$",
                                                                "^All days +3 +600.00$",
                                                                "^1 Rice +6 +240.00$",
                                                                "^2 Dhal +4 +270.00$"}
                                                 << QStringList{"30/Nov/2026", "14/Dec/2026"};
        // --from and --to as before: 80 + 215 = 295.
        engineRow(server, "a range as before")
            << QStringList{"--from", "2026-11-30", "--to", "01/Dec/2026"}
            << QStringList{"^Sales from 30/Nov/2026 to 01/Dec/2026$", "^All days +2 +295.00$"}
            << QStringList{"13/Dec/2026"};
        // A range without bills says so, instead of a table of noughts.
        engineRow(server, "a day without bills")
            << QStringList{"--from", "2026-12-02", "--to", "2026-12-02"}
            << QStringList{"^Sales on 02/Dec/2026$", "^There are no bills of 02/Dec/2026\\.$"}
            << QStringList{"All days", "000.00", "Sold per item", "(none)"};
        // Several days without bills: one sentence, no tables.
        engineRow(server, "days without bills")
            << QStringList{"--from", "2026-12-02", "--to", "2026-12-12"}
            << QStringList{"^There are no bills from 02/Dec/2026 to 12/Dec/2026\\.$"}
            << QStringList{"All days", "000.00", "Sold per item"};
        // A range open at its end, without bills, says "on".
        engineRow(server, "from a day on, without bills")
            << QStringList{"--from", "2026-12-15"} << QStringList{"^There are no bills from 15/Dec/2026 on\\.$"}
            << QStringList{"All days", "000.00"};
    }
}

// --today and --month take the day from the clock; the report names the shop and what each item sold.
void AdminTest::reportRangeShortcuts()
{
    QFETCH(bool, server);
    QFETCH(QStringList, args);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    if (server)
        KV_REQUIRE_SERVER();
    const auto data = dataOn(server);
    // The bills' dates are the texts given, not the clock's.
    saveBillsAroundToday(*openDataStore(data->settings()));
    // The clock is set before the run, since --today and --month read it.
    SetClock clock(kToday);
    StoreSettings settings = data->settings();
    settings.shopName = QStringLiteral("Kavitha Stores");
    Tool tool(settings);
    // The shortcuts come after the report command.
    QCOMPARE(tool.run(QStringList{QStringLiteral("report")} + args), int(admin::Ok));
    const QString out = tool.out();
    // MultilineOption makes ^ and $ anchor at each line break, so each pattern must match a whole
    // line.
    for (const QString& line : shown)
        QVERIFY2(out.contains(QRegularExpression(line, QRegularExpression::MultilineOption)),
                 qPrintable(line + QStringLiteral(" in:\n") + out));
    // Plain text that must not appear anywhere in the output.
    for (const QString& text : absent)
        QVERIFY2(!out.contains(text), qPrintable(text + QStringLiteral(" in:\n") + out));
}

void AdminTest::reportRangeRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("today and month") << QStringList{"--today", "--month"};
    QTest::newRow("today and a first day") << QStringList{"--today", "--from", "2026-12-01"};
    QTest::newRow("month and a last day") << QStringList{"--month", "--to", "2026-12-31"};
}

void AdminTest::reportRangeRefusals()
{
    QFETCH(QStringList, args);
    TempDataFile file;
    RecordingOpener opener;
    Tool tool(file.settings());
    // The opener records every call; it must stay empty.
    tool.context.openFile = opener.function();
    // --open is added so that a usage check made after opening would show up.
    QCOMPARE(tool.run(QStringList{QStringLiteral("report")} + args + QStringList{QStringLiteral("--open")}),
             int(admin::Usage));
    // Two ways of giving a range are a usage error, said before anything is written or opened.
    QVERIFY2(tool.err().contains(QLatin1String("give the range one way only")), qPrintable(tool.err()));
    QVERIFY(opener.opened.isEmpty());
}

// --open writes the PDF into a folder of the user's own and hands it to the desktop's viewer; with --pdf
// it opens that file. The same range's next report takes the place of the last.
void AdminTest::reportOpened()
{
    TempDataFile file;
    saveBillsAroundToday(*openDataStore(file.settings()));
    // The clock names the report file after the day.
    SetClock clock(kToday);
    QTemporaryDir runtime;
    // The runtime folder is made owner-only, so the tool accepts it.
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    test::ScopedEnvironment env;
    // The tool takes the runtime folder from the environment.
    env.set("XDG_RUNTIME_DIR", runtime.path());
    RecordingOpener opener;
    StoreSettings settings = file.settings();
    settings.shopName = QStringLiteral("Kavitha Stores");
    Tool tool(settings);
    tool.context.openFile = opener.function();

    // Reports go into a kavolar folder inside the runtime folder.
    const QString folder = QDir(runtime.path()).filePath(QStringLiteral("kavolar"));
    const QString today = QDir(folder).filePath(QStringLiteral("sales-2026-12-13.pdf"));
    // Run twice: the second report takes the place of the first under the same name, so one file
    // remains and the opener got that path twice.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--today"), QStringLiteral("--open")}),
                 int(admin::Ok));
        // QStringList(n, path) is n copies of the path.
        QCOMPARE(opener.opened, QStringList(round + 1, today));
    }
    // One file only, after two runs.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("sales-2026-12-13.pdf")});
    // The folder is 0700 and the report 0600.
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(today), 0600);
    // Opening writes nothing to standard output.
    QCOMPARE(tool.out(), QString());
    const QString words = pdfWords(today);
    for (const char* expected :
         {"Kavitha Stores", "Sales on 13/Dec/2026", "2 bills, 385.00 in all", "1 Rice", "160.00", "2 Dhal", "135.00"})
        QVERIFY2(words.contains(QLatin1String(expected)), qPrintable(QLatin1String(expected) + u'\n' + words));
    // Only today's bills are in the report.
    QVERIFY2(!words.contains(QLatin1String("01/Dec/2026")), qPrintable(words));

    opener.opened.clear();
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("--open")}), int(admin::Ok));
    // A month's report is named after its first and last day.
    QCOMPARE(opener.opened, QStringList{QDir(folder).filePath(QStringLiteral("sales-2026-12-01-to-2026-12-13.pdf"))});
    // The month's three bills, 215 + 385 = 600.
    QVERIFY(pdfWords(opener.opened[0]).contains(QLatin1String("3 bills, 600.00 in all")));

    // A file named on the command line is the one opened.
    opener.opened.clear();
    // A named file outside the runtime folder.
    const QString named = QDir(file.folder()).filePath(QStringLiteral("december.pdf"));
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("--pdf"), named,
                       QStringLiteral("--open")}),
             int(admin::Ok));
    // The named file is the one handed to the viewer.
    QCOMPARE(opener.opened, QStringList{named});

    // A viewer that cannot be started is a failure; the report stays written.
    opener.works = false;
    // The file is removed first, so that its presence afterwards shows this run wrote it.
    QVERIFY(QFile::remove(today));
    // A viewer that fails makes the run fail, and its message is passed on.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--today"), QStringLiteral("--open")}),
             int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("the report cannot be opened: no viewer here")), qPrintable(tool.err()));
    // The report is written before the viewer is asked, so it stays.
    QVERIFY(QFile::exists(today));
}

void AdminTest::reportOpenedFolder_data()
{
    QTest::addColumn<QString>("runtime");  // how XDG_RUNTIME_DIR is set
    QTest::addColumn<bool>("inRuntime");   // the report goes there, else to the cache folder
    // An owner-only runtime folder is used.
    QTest::newRow("the session's own folder") << "private" << true;
    QTest::newRow("no session folder") << "unset" << false;
    // A runtime folder others may enter is not used.
    QTest::newRow("a folder others may enter") << "open" << false;
    // A relative path is not used either.
    QTest::newRow("a relative path") << "relative" << false;
}

// The session's runtime folder only when it is the user's alone; else the cache folder. Either way the
// report's own folder is closed to others, even when it was made open before.
void AdminTest::reportOpenedFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, inRuntime);
    TempDataFile file;
    QTemporaryDir work;
    // The runtime and cache folders are under one temporary folder.
    const QString runtimeDir = QDir(work.path()).filePath(QStringLiteral("run"));
    const QString cacheDir = QDir(work.path()).filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkpath(runtimeDir));
    // 0x7777 is every Qt permission flag: mode 0777, open to all.
    QVERIFY(QFile::setPermissions(runtimeDir, runtime == QLatin1String("open")
                                                  ? QFile::Permissions(0x7777)
                                                  : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Both variables are set only for this test.
    test::ScopedEnvironment env;
    env.set("XDG_CACHE_HOME", cacheDir);
    // An empty value unsets the variable; "relative" sets a path that is not absolute.
    env.set("XDG_RUNTIME_DIR", runtime == QLatin1String("unset")      ? QString()
                               : runtime == QLatin1String("relative") ? QStringLiteral("run")
                                                                      : runtimeDir);
    const QString expected = QDir(inRuntime ? runtimeDir : cacheDir).filePath(QStringLiteral("kavolar"));
    // The report folder is made beforehand and opened to all, so the tool must close it.
    QVERIFY(QDir().mkpath(expected));
    QVERIFY(QFile::setPermissions(expected, QFile::Permissions(0x7777)));
    SetClock clock(kToday);
    RecordingOpener opener;
    Tool tool(file.settings());
    tool.context.openFile = opener.function();
    // The clock picks today's name.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--today"), QStringLiteral("--open")}), int(admin::Ok));
    QCOMPARE(opener.opened, QStringList{QDir(expected).filePath(QStringLiteral("sales-2026-12-13.pdf"))});
    // Made 0700 whatever its mode was.
    QCOMPARE(modeOf(expected), 0700);
}

// The chart's axes: one day is one labelled bar under a round amount scale; a month labels all its days.
void AdminTest::reportChartLabels()
{
    TempDataFile file;
    auto store = openDataStore(file.settings());
    // Bill d totals 10d.
    for (int day = 1; day <= 31; ++day)
        store->saveBill(bill(dateText(QDate(2026, 12, day)), amountText(day * 10.0), {}), {});
    // A second bill on day 13 adds 1,184.50, so that day totals 130 + 1184.50 = 1314.50.
    store->saveBill(bill(QStringLiteral("13/Dec/2026"), QStringLiteral("1,184.50"), {}), {});
    Tool tool(file.settings());
    const QString day = QDir(file.folder()).filePath(QStringLiteral("day.pdf"));
    // A one-day range.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-12-13"),
                       QStringLiteral("--to"), QStringLiteral("2026-12-13"), QStringLiteral("--pdf"), day}),
             int(admin::Ok));
    const QString dayWords = pdfWords(day);
    // The scale runs in round steps up to 2,000.00 (the day took 1,314.50), and the bar carries its amount.
    for (const char* expected : {"2,000.00", "1,500.00", "1,000.00", "500.00", "000.00", "1,314.50"})
        QVERIFY2(dayWords.contains(QLatin1String(expected)), qPrintable(QLatin1String(expected) + u'\n' + dayWords));
    // A one-day chart has no month heading.
    QVERIFY2(!dayWords.contains(QLatin1String("Dec 2026")) && !dayWords.contains(QLatin1String("December")),
             qPrintable(dayWords));

    const QString month = QDir(file.folder()).filePath(QStringLiteral("month.pdf"));
    // The whole month.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-12-01"),
                       QStringLiteral("--to"), QStringLiteral("2026-12-31"), QStringLiteral("--pdf"), month}),
             int(admin::Ok));
    const QString monthWords = pdfWords(month);
    QStringList days;
    // The day numbers 1 to 31.
    for (int d = 1; d <= 31; ++d)
        days.append(QString::number(d));
    // The month's day numbers appear in order, on one line, with blanks between them.
    QVERIFY2(monthWords.contains(QRegularExpression(days.join(QStringLiteral(" +")))), qPrintable(monthWords));
    // The month's chart carries the month's name and year.
    QVERIFY2(monthWords.contains(QLatin1String("December 2026")), qPrintable(monthWords));
}

// The installed tool opens the report with xdg-open, the file's path as one argument, whatever it holds.
void AdminTest::reportOpensWithTheDesktopsViewer()
{
    TempDataFile file;
    saveBillsAroundToday(*openDataStore(file.settings()));
    QTemporaryDir work;
    // A folder put first on PATH, so its xdg-open is the one found.
    const QString bin = QDir(work.path()).filePath(QStringLiteral("bin"));
    const QString log = QDir(work.path()).filePath(QStringLiteral("opened.log"));
    QVERIFY(QDir().mkpath(bin));
    // The script writes each argument on a line of its own to a part file and then renames it to
    // the log, so the log appears whole.
    writeBytes(QDir(bin).filePath(QStringLiteral("xdg-open")),
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\" && mv \"$0.part\" \"" +
                   QFile::encodeName(log) + "\"\n");
    // Owner may read, write and run the script.
    QVERIFY(QFile::setPermissions(QDir(bin).filePath(QStringLiteral("xdg-open")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A shop's name and a file name that a shell would read as commands.
    const QString named = QDir(work.path()).filePath(QStringLiteral("it's $(touch hacked); a report.pdf"));
    // The installed tool runs as its own process.
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), file.folder());
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), test::kTestPassword);
    // A shop name with backticks.
    env.insert(QStringLiteral("KAVOLAR_SHOP_NAME"), QStringLiteral("Kavitha `touch hacked` Stores"));
    // The script's folder goes before the rest of PATH.
    env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
    tool.setProcessEnvironment(env);
    // The working directory is where a file made by a shell command in these names would appear.
    tool.setWorkingDirectory(work.path());
    QTemporaryDir programFolder;
    // --pdf names the file and --open hands it to the viewer.
    tool.start(toolIn(programFolder.path()), {QStringLiteral("report"), QStringLiteral("--month"),
                                              QStringLiteral("--pdf"), named, QStringLiteral("--open")});
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    // The viewer may still be running after the tool exits, so the test waits up to 10 seconds for
    // the log.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
    QFile opened(log);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    // Exactly one argument, the path as it is.
    QCOMPARE(QString::fromUtf8(opened.readAll()), named + u'\n');
    // The shop name reaches the PDF as text.
    QVERIFY(pdfWords(named).contains(QLatin1String("Kavitha `touch hacked` Stores")));
    // No file named "hacked" was made: neither name was run as a command.
    QVERIFY(!QFile::exists(QDir(work.path()).filePath(QStringLiteral("hacked"))));
}

void AdminTest::passwordChange()
{
    TempDataFile file(NewDataOptions{true, 0, 4});
    const StoreSettings old = file.settings();
    // The running program's store has derived and cached the old key.
    DataFileStore program(old);
    // Reading the bills makes the store derive the key.
    QCOMPARE(program.billCount(), 4);
    QFile data(file.path());
    QVERIFY(data.open(QIODevice::ReadOnly));
    // The first kSaltBytes bytes of the file are its salt.
    const QByteArray salt = data.read(KeyCache::kSaltBytes);
    data.close();

    // The tool runs in the same process as the open store.
    Tool tool(old);
    tool.secrets = {QStringLiteral("ஒரு புதிய சொல் 2026")};  // the settings' password opens it: not asked
    // Only the new password is asked for, since the settings' password opens the file.
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Ok));
    // The settings file beside this (not installed) program is written, and the variable that comes before
    // it is named.
    const QString settingsFile = QDir(file.folder()).filePath(QStringLiteral("kavolar.conf"));
    // The output names the settings file it wrote.
    QVERIFY2(tool.out().contains(settingsFile), qPrintable(tool.out()));
    // It says the environment variable, read before the settings file, is set.
    QVERIFY2(tool.out().contains(QLatin1String("KAVOLAR_DB_PASSWORD is set")), qPrintable(tool.out()));
    // The new password is stored under the data section's password key.
    QCOMPARE(settingsfile::read(settingsFile).value(QStringLiteral("data/password")),
             QStringLiteral("ஒரு புதிய சொல் 2026"));
    QVERIFY(!tool.out().contains(QStringLiteral("புதிய")));  // the password itself is never shown
    QVERIFY(!tool.err().contains(QStringLiteral("புதிய")));
    // The one queued secret was used.
    QVERIFY(tool.secrets.isEmpty());

    // The key cached from the old password no longer opens the file: the store says so, it does not read
    // with a stale key.
    try {
        // The store still holds the key of the old password.
        program.billCount();
        QFAIL("the old key still opens the file");
    } catch (const StoreError& e) {
        // The store reports the file as no database rather than reading with a stale key.
        QCOMPARE(e.code(), StoreError::NotADatabase);
    }
    StoreSettings fresh = old;
    fresh.password = QStringLiteral("ஒரு புதிய சொல் 2026");
    // A fresh store with the new password reads the four bills.
    QCOMPARE(openDataStore(fresh)->billCount(), 4);
    // The key the cache derives for the new password opens it as a raw key; the old one does not.
    QVERIFY(data.open(QIODevice::ReadOnly));
    // The salt as it is after the change.
    const QByteArray saltAfter = data.read(KeyCache::kSaltBytes);
    KeyCache cache;
    // The raw key derived from the new password and the current salt opens the file.
    sql::Connection raw(file.path(), cache.rawKey(fresh.password.toUtf8(), saltAfter), sql::Connection::KeyKind::Raw);
    // The old password with the old salt does not.
    QVERIFY_THROWS_EXCEPTION(StoreError, sql::Connection(file.path(), cache.rawKey(old.password.toUtf8(), salt),
                                                         sql::Connection::KeyKind::Raw));
}

void AdminTest::passwordRefusals_data()
{
    QTest::addColumn<bool>("settingsOpen");  // the settings' password opens the file (else it is asked for)
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("expected");
    // With a wrong password in the settings, the current one is asked for; "guess" does not open
    // the file.
    QTest::newRow("wrong current password") << false << QStringList{"guess", "new"} << false << "does not open";
    // Input that ends before the current password: both are needed.
    QTest::newRow("input ends before the current password") << false << QStringList{} << false << "are needed";
    // An empty new password is refused.
    QTest::newRow("empty new password") << true << QStringList{""} << false << "is empty";
    // Input that ends before the new password.
    QTest::newRow("input ends") << true << QStringList{} << false << "is needed";
    // The new password equals the settings' password.
    QTest::newRow("same as before") << true << QStringList{"test-password"} << false << "is the current one";
    // The new password equals the current one just typed.
    QTest::newRow("same as the one given")
        << false << QStringList{"test-password", "test-password"} << false << "is the current one";
    // Asking on a terminal takes the new password twice, and the two differ.
    QTest::newRow("typed twice, differently") << true << QStringList{"new", "nwe"} << true << "differ";
}

void AdminTest::passwordRefusals()
{
    QFETCH(bool, settingsOpen);
    QFETCH(QStringList, secrets);
    QFETCH(bool, terminal);
    QFETCH(QString, expected);
    TempDataFile file(NewDataOptions{true, 0, 2});
    const QByteArray before = test::fileHash(file.path());
    StoreSettings settings = file.settings();
    // A password that does not open the file.
    if (!settingsOpen)
        settings.password = QStringLiteral("not this one");
    Tool tool(settings);
    // Whether the tool believes it asks on a terminal.
    tool.context.secretsFromTerminal = terminal;
    tool.secrets = secrets;
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Failed));
    QVERIFY2(tool.err().contains(expected), qPrintable(tool.err()));
    // Every refusal says nothing was changed.
    QVERIFY(tool.err().contains(QLatin1String("Nothing was changed")));
    // The data file keeps its bytes.
    QCOMPARE(test::fileHash(file.path()), before);
    // No settings file is written.
    QVERIFY(!QFileInfo::exists(QDir(file.folder()).filePath(QStringLiteral("kavolar.conf"))));
    // No secret of four or more characters shows in the message; a shorter one could match
    // ordinary words of it.
    for (const QString& secret : secrets)
        QVERIFY(secret.size() < 4 || !tool.err().contains(secret));
}

void AdminTest::passwordRoundOnAnInstalledProgram()
{
    // A fresh desktop account and an installed tree: the first start brings the starter file, the tool
    // gives it a new password, and the next start opens it with that.
    QTemporaryDir root;
    // Builds a path inside the temporary root.
    const auto at = [&](const char* relative) { return QDir(root.path()).filePath(QLatin1String(relative)); };
    test::ScopedEnvironment env;
    // Home, configuration and runtime folders of a fresh account, all inside the root.
    env.set("XDG_DATA_HOME", at("home/.local/share"));
    env.set("XDG_CONFIG_HOME", at("home/.config"));
    env.set("XDG_RUNTIME_DIR", at("run"));
    // An empty value unsets each variable, so nothing from the test's environment decides the data
    // folder, password or server.
    for (const char* name : {"KAVOLAR_DATA_FOLDER", "KAVOLAR_DB_PASSWORD", "KAVOLAR_DB_SERVER"})
        env.set(name, QString());
    const QString bin = at("usr/bin");
    // An installed tree: programs, shared data and a runtime folder.
    for (const char* folder : {"usr/bin", "usr/share/kavolar", "run"})
        QVERIFY(QDir().mkpath(at(folder)));
    // The runtime folder is owner-only.
    QFile::setPermissions(at("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The starter file in the installed share folder, keyed with the default password.
    createDataFile(at("usr/share/kavolar/dataq.kv7"), StoreSettings::defaultPassword());
    // The user's settings file, which the tool must write.
    const QString userSettings = at("home/.config/kavolar/kavolar.conf");
    const QString fresh = QStringLiteral("புதிய சொல், 2027");

    test::RecordingMessages messages;
    {
        // forProgramIn(bin) builds the start-up environment of a program installed in that bin
        // folder.
        MainWindow first(StartupEnvironment::forProgramIn(bin));
        QVERIFY(first.load());
    }
    QCOMPARE(messages.boxes.size(), 1);  // where the shop's new data file is
    // The message names the password command.
    QVERIFY(messages.boxes[0].text.contains(QLatin1String("kavolar-admin password")));
    messages.boxes.clear();
    QString error;
    // A shop name already in the user's settings, which the tool's write must keep.
    QVERIFY(settingsfile::setValue(userSettings, QStringLiteral("shop"), QStringLiteral("name"),
                                   QStringLiteral("Murugan Stores, Madurai"), &error));

    // The settings as the installed program loads them.
    Tool tool(StoreSettings::load(bin));
    // The program folder is the installed bin, so the settings go to the user's configuration
    // folder.
    tool.context.programFolder = bin;
    tool.secrets = {fresh};  // the settings' password opens the file: only the new one is asked for
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Ok));
    // Only the one queued secret was used.
    QVERIFY(tool.secrets.isEmpty());
    // The output names the user's settings file and never the program folder.
    QVERIFY2(tool.out().contains(userSettings), qPrintable(tool.out()));
    QVERIFY(!tool.out().contains(bin));
    QVERIFY(!tool.out().contains(fresh));
    // Nothing is written beside the installed program.
    QVERIFY(!QFileInfo::exists(QDir(bin).filePath(QStringLiteral("kavolar.conf"))));
    // 0x7077 masks Qt's owner, group and other flags without the user digit: only owner read and
    // write, mode 0600.
    QCOMPARE(QFile::permissions(userSettings) & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
    const QHash<QString, QString> written = settingsfile::read(userSettings);
    // The new password and the kept shop name, side by side in one file.
    QCOMPARE(written.value(QStringLiteral("data/password")), fresh);
    QCOMPARE(written.value(QStringLiteral("shop/name")), QStringLiteral("Murugan Stores, Madurai"));

    {
        MainWindow next(StartupEnvironment::forProgramIn(bin));
        // The next start opens the file with the new password and shows no message.
        QVERIFY(next.load());
    }
    QVERIFY2(messages.boxes.isEmpty(), qPrintable(messages.boxes.value(0).text));
    // The default password the starter file came with.
    StoreSettings delivered = StoreSettings::load(bin);
    delivered.password = StoreSettings::defaultPassword();
    // It no longer opens the shop's data file.
    QVERIFY_THROWS_EXCEPTION(StoreError, openDataStore(delivered)->billCount());
}

void AdminTest::passwordOnAFullDisk_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("reason");
    // A file size limit on the tool's process.
    QTest::newRow("file size limit") << "rlimit"
                                     << "File too large";
    // A small disk of its own.
    QTest::newRow("full disk") << "tmpfs"
                               << "No space left on device";
}

void AdminTest::passwordOnAFullDisk()
{
    QFETCH(QString, limit);
    QFETCH(QString, reason);
    // The rewrite of every page needs a journal as large as the file: a disk without that room refuses it.
    TempDataFile file(NewDataOptions{true, 0, 3000});
    // The file's size decides the limit and the disk's size.
    const qint64 size = QFileInfo(file.path()).size();
    // A large file, so half of it is well below what the rewrite needs.
    QVERIFY(size > 200000);
    QTemporaryDir work;
    const QString before = QDir(work.path()).filePath(QStringLiteral("before.kv7"));
    // The after folder gets the file back from the small disk.
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("after")));
    const QString after = QDir(work.path()).filePath(QStringLiteral("after/dataq.kv7"));
    // A copy of the file before, to compare with afterwards.
    QVERIFY(QFile::copy(file.path(), before));
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), test::kTestPassword);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.path());
    // The tool's copy in the work folder, which is writable.
    const QString program = toolIn(work.path());
    if (limit == QLatin1String("rlimit")) {
        env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), file.folder());
        // Runs in the child before the tool starts: the limit and ignoring SIGXFSZ apply only
        // there.
        tool.setChildProcessModifier([size] {
            // Half the file's size for both the soft and the hard limit.
            const rlimit half{rlim_t(size / 2), rlim_t(size / 2)};
            ::setrlimit(RLIMIT_FSIZE, &half);
            std::signal(SIGXFSZ, SIG_IGN);
        });
        tool.setProcessEnvironment(env);
        tool.start(program, {QStringLiteral("password")});
    } else {
        // A small disk of its own, mounted where only the tool sees it (a namespace of its own); the file is
        // copied out again before the disk goes.
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("unshare is not installed");
        // The mount point for the small disk.
        const QString disk = QDir(work.path()).filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        // The tool's data folder is the small disk.
        env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), disk);
        tool.setProcessEnvironment(env);
        // Mounts a tmpfs 40 KiB larger than the file, copies the file in, runs the tool, copies
        // the result out to after and exits with the tool's status. 77 means the mount failed.
        const QString script =
            QStringLiteral("mount -t tmpfs -o size=%1 tmpfs \"$1\" || exit 77; cp \"$2\" \"$1/\" || exit 78; "
                           "\"$3\" password; status=$?; cp \"$1/dataq.kv7\" \"$4\"; exit $status");
        // --map-root-user --mount run the shell as root in new user and mount namespaces, so it
        // may mount without privileges outside them.
        tool.start(QStringLiteral("unshare"), {QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                               QStringLiteral("sh"), QStringLiteral("-c"), script.arg(size + 40960),
                                               QStringLiteral("sh"), disk, file.path(), program, after});
    }
    // The new password goes to standard input once the tool has started.
    QVERIFY(tool.waitForStarted());
    tool.write("new-password\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    // Both streams, for the checks on what was said.
    const QString said = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    // 77 from the script means no tmpfs could be mounted here: the test is skipped, not failed.
    if (tool.exitCode() == 77)
        QSKIP(qPrintable(QStringLiteral("no small disk can be mounted here: ") + said));
    // The file the tool worked on: in the data folder, or copied out from the small disk.
    const QString result = limit == QLatin1String("rlimit") ? file.path() : after;
    // Failed, with the system's reason.
    QCOMPARE(tool.exitCode(), int(admin::Failed));
    QVERIFY2(said.contains(reason), qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("unchanged")), qPrintable(said));
    // The failure is not reported as a password that does not open the file.
    QVERIFY2(!said.contains(QLatin1String("does not open")), qPrintable(said));
    // The new password is never shown.
    QVERIFY(!said.contains(QLatin1String("new-password")));
    // Byte for byte as before.
    QCOMPARE(test::fileHash(result), test::fileHash(before));
    // It still opens with the old password and holds its 3000 bills.
    QCOMPARE(test::summarizeDataFile(result, test::kTestPassword).savedBills, 3000);
}

void AdminTest::formerPasswordInTheSettingsOpensTheFile_data()
{
    QTest::addColumn<bool>("rekeyed");     // the data file is on the new password
    QTest::addColumn<bool>("formerKept");  // the settings file keeps the former password
    QTest::newRow("the file still on the former password") << false << true;
    QTest::newRow("the file on the new password") << true << true;
    QTest::newRow("the file on the former password, which the settings do not keep") << false << false;
}

// A password change cut short between its steps leaves the settings file with the new password and the former
// one: the program and the tool open the file with whichever opens it.
void AdminTest::formerPasswordInTheSettingsOpensTheFile()
{
    QFETCH(bool, rekeyed);
    QFETCH(bool, formerKept);
    // The new password, written into the settings file.
    const QString fresh = QStringLiteral("a new one, 2027");
    TempDataFile file(NewDataOptions{true, 0, 5});
    // When rekeyed, the data file is put on the new password before the settings are written.
    if (rekeyed)
        changePassword(file.settings(), test::kTestPassword, fresh);
    // The settings file in the data folder.
    const QString settingsFile = QDir(file.folder()).filePath(QStringLiteral("kavolar.conf"));
    QString error;
    // The settings always hold the new password.
    QVERIFY(settingsfile::setValue(settingsFile, QStringLiteral("data"), QStringLiteral("password"), fresh, &error));
    // previous_password keeps the former one.
    if (formerKept)
        QVERIFY(settingsfile::setValue(settingsFile, QStringLiteral("data"), QStringLiteral("previous_password"),
                                       test::kTestPassword, &error));
    test::ScopedEnvironment environment;
    // The environment variable is unset, so the settings file supplies the password.
    environment.set("KAVOLAR_DB_PASSWORD", QString());
    // Loaded from the folder that holds the settings file and the data file.
    const StoreSettings loaded = StoreSettings::load(file.folder());
    QCOMPARE(loaded.dataFilePath(), file.path());
    // The file opens when it is on the new password or the former one is kept.
    const bool opens = rekeyed || formerKept;

    QTemporaryDir runtime;
    test::RecordingMessages messages;
    {
        // The program starts with the loaded settings and a lock file of its own.
        MainWindow program({loaded, file.folder(), QDir(runtime.path()).filePath(QStringLiteral("kavolar.lock"))});
        // It loads exactly when the file opens.
        QCOMPARE(program.load(), opens);
        // The program ends up with the password that opened the file.
        if (opens)
            QCOMPARE(program.storeSettings().password, rekeyed ? fresh : test::kTestPassword);
    }
    // A failed start shows one message box; a good start shows none.
    QCOMPARE(messages.boxes.size(), opens ? 0 : 1);

    Tool tool(loaded);
    // The tool's check opens with the same rule.
    QCOMPARE(tool.run({QStringLiteral("check")}), int(opens ? admin::Ok : admin::Failed));
    QCOMPARE(tool.out().contains(QLatin1String("Everything is in order.")), opens);
}

// The former password stays in the settings file only while the data file may still be on it.
void AdminTest::passwordChangeKeepsTheFormerOneOnlyWhileItWorks()
{
    TempDataFile file(NewDataOptions{true, 0, 3});
    const QString settingsFile = QDir(file.folder()).filePath(QStringLiteral("kavolar.conf"));
    Tool tool(file.settings());
    // The settings' password opens the file, so only the new one is asked.
    tool.secrets = {QStringLiteral("second")};
    // A change that finishes.
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Ok));
    const QHash<QString, QString> written = settingsfile::read(settingsFile);
    QCOMPARE(written.value(QStringLiteral("data/password")), QStringLiteral("second"));
    // No former password is kept once the change is done.
    QVERIFY(!written.contains(QStringLiteral("data/previous_password")));

    // A settings file that cannot be written stops the change before the data file is touched.
    const QByteArray before = test::fileHash(file.path());
    // The settings file written above is removed.
    QVERIFY(QFile::remove(settingsFile));
    QVERIFY(QDir().mkpath(settingsFile));  // a folder in its place: no file can be renamed over it
    // The settings now hold the password just set.
    StoreSettings now = file.settings();
    now.password = QStringLiteral("second");
    Tool blocked(now);
    blocked.secrets = {QStringLiteral("third")};
    // The tool fails because the settings file cannot be written.
    QCOMPARE(blocked.run({QStringLiteral("password")}), int(admin::Failed));
    QVERIFY2(blocked.err().contains(settingsFile), qPrintable(blocked.err()));
    QVERIFY(blocked.err().contains(QLatin1String("Nothing was changed")));
    // The data file keeps its bytes: the settings are written before the data file is touched.
    QCOMPARE(test::fileHash(file.path()), before);
}

void AdminTest::importOldCommand()
{
    QTemporaryDir work;
    const QString old = QDir(work.path()).filePath(QStringLiteral("old/dataq.kv7"));
    QVERIFY(QDir().mkpath(QFileInfo(old).path()));
    // Options for the old-format fixture.
    test::OldFileOptions options;
    options.extras = true;
    // extras adds content the new format has no place for, Stocks.Remarks and Customers, as the
    // output shows.
    QVERIFY(test::writeOldFile(old, options));
    // The old file's hash, to show it is only read.
    const QByteArray oldHash = test::fileHash(old);

    // By default into the data file of the settings; its folder is made (an installed program before its
    // first start has none).
    const StoreSettings settings = settingsFor(QDir(work.path()).filePath(QStringLiteral("data")));
    // A data folder that does not exist yet.
    Tool tool(settings);
    // The fixture's third bill has no date, which the old program always wrote: converted, with a warning.
    QCOMPARE(tool.run({QStringLiteral("import-old"), old}), int(admin::ConvertedWithWarnings));
    // The output starts with the converted file and its target.
    const QString out = tool.out();
    QVERIFY2(out.startsWith(QStringLiteral("Converted %1 into %2:\n").arg(old, settings.dataFilePath())),
             qPrintable(out));
    // Record counts per table, with the names aligned.
    for (const char* counted : {"  qq       1 record\n", "  Stocks   4 records\n", "  bills    3 records\n"})
        QVERIFY2(out.contains(QLatin1String(counted)), counted);
    // The fields and tables with no place are named.
    QVERIFY(out.contains(QLatin1String("no place for them: Stocks.Remarks, Customers\n")));
    // The program opens the new file at its next start.
    QVERIFY(out.contains(QLatin1String("The program opens it at its next start.")));
    // The warning and the summary go to standard error.
    QVERIFY2(tool.err().startsWith(QLatin1String("Warning: the table bills, record 3 (bill 100003): it has no date.\n"
                                                 "Converted with warnings (1): ")),
             qPrintable(tool.err()));
    // The old file is unchanged.
    QCOMPARE(test::fileHash(old), oldHash);
    // Only the data file is in the data folder.
    QCOMPARE(test::filesIn(settings.dataFolder), QStringList{QStringLiteral("dataq.kv7")});

    // The program opens the result and finds the old file's counters, stock and bills.
    auto store = openDataStore(settings);
    // The converted file passes the program's start-up checks.
    store->verify();
    // The counters come across: the next bill is 100004 and the next serial 100236.
    QCOMPARE(store->nextBillNumber(), 100004);
    QCOMPARE(store->nextStockSerial(), 100236);
    QStringList serials;
    for (const StockListRow& row : store->stockList())
        serials.append(row.serial);
    // The stock list keeps the old file's record order, with serial 100235 third.
    QCOMPARE(serials, QStringList({"1", "2", "100235", "3"}));
    QCOMPARE(store->billCount(), 3);
    // The second bill is found by its number.
    const std::optional<StoredBill> full = store->findBill(100002);
    QVERIFY(full);
    // The second bill is the second record.
    QCOMPARE(full->position, 2);
    QCOMPARE(full->content.lines[11].quantity, QStringLiteral("12"));
    // Its grand total as text.
    QCOMPARE(full->content.grandTotal, QStringLiteral("780.00"));

    // Settings that name a server: the new file must be named, and the program does not open it.
    StoreSettings onServer = settings;
    // A server in the settings.
    onServer.server = QStringLiteral("host=shop-pc dbname=kavolar");
    Tool serverTool(onServer);
    // The new file must be named when the settings name a server.
    const QString named = QDir(work.path()).filePath(QStringLiteral("for-the-server.kv7"));
    // With server settings the program does not open the result, so there is no "next start" line.
    QCOMPARE(serverTool.run({QStringLiteral("import-old"), old, named}), int(admin::ConvertedWithWarnings));
    QVERIFY(!serverTool.out().contains(QLatin1String("next start")));
    StoreSettings namedFile = settingsFor(work.path());
    // Renamed to the data file's name, so it opens through settings.
    QVERIFY(QFile::rename(named, namedFile.dataFilePath()));
    QCOMPARE(openDataStore(namedFile)->billCount(), 3);
}

void AdminTest::importOldPrintsWarnings()
{
    // Two counter records: converted as they are, and the user hears that the program uses one.
    QList<test::jet3::Table> tables = test::oldFileTables();
    // The first record of table 0, the counter table as the warning shows, is added again.
    tables[0].records.append(tables[0].records.first());
    QTemporaryDir work;
    const QString old = QDir(work.path()).filePath(QStringLiteral("old.mdb"));
    // The fixture's tables written as an old file with its password.
    QVERIFY(test::jet3::writeJet3File(old, tables, test::kOldFilePassword));
    Tool tool(settingsFor(work.path()));
    // Converted, with warnings.
    QCOMPARE(tool.run({QStringLiteral("import-old"), old}), int(admin::ConvertedWithWarnings));
    // Both counter records are counted.
    QVERIFY2(tool.out().contains(QLatin1String("  qq       2 records\n")), qPrintable(tool.out()));
    // The warning says the program uses one.
    QVERIFY2(tool.err().contains(QLatin1String("Warning: The counter table qq holds 2 records; the program uses one.")),
             qPrintable(tool.err()));
}

void AdminTest::importOldRefusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("expected");
    // A data file already at the target is refused and never replaced.
    QTest::newRow("the new file exists") << "existing" << QStringList{"already exists", "(error 3051)", "move"};
    // A missing table is refused before anything is written.
    QTest::newRow("a table missing") << "without table bills"
                                     << QStringList{"has no table bills; nothing was written", "(error 3078)"};
    // A missing field is named with its table.
    QTest::newRow("a field missing") << "without field bills.Gtotoal"
                                     << QStringList{"table bills", "no field Gtotoal", "(error 3265)"};
    // A data file of the new format is not an old file.
    QTest::newRow("not an old file") << "ours" << QStringList{"(error 3031)"};
    // Pages of the made old file: 1 holds every table's usage map, 6 the records of Stocks.
    QTest::newRow("usage maps damaged") << "zero page 1"
                                        << QStringList{"damaged", "page 1", "nothing was written", "(error 3049)"};
    // Damage in Stocks is named with its table and page.
    QTest::newRow("stock records damaged")
        << "zero page 6" << QStringList{"table Stocks", "page 6", "nothing was written", "(error 3049)"};
    // An old file that is not there.
    QTest::newRow("no old file") << "missing" << QStringList{"(error 3024)"};
    // A stop requested before the run.
    QTest::newRow("stopped with Ctrl-C") << "stop" << QStringList{"stopped; nothing was written", "(error 3000)"};
    // Server settings with no new file named.
    QTest::newRow("server settings, no new file named") << "server" << QStringList{"name a database server"};
}

void AdminTest::importOldRefusals()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, expected);
    QTemporaryDir work;
    StoreSettings settings = settingsFor(QDir(work.path()).filePath(QStringLiteral("data")));
    QString old = QDir(work.path()).filePath(QStringLiteral("old.mdb"));
    test::OldFileOptions options;
    // The table to leave out is the third word of the setup.
    if (setup.startsWith(QLatin1String("without table ")))
        options.withoutTable = setup.section(u' ', 2).toLatin1();
    // The field to leave out is the third word.
    if (setup.startsWith(QLatin1String("without field ")))
        options.withoutField = setup.section(u' ', 2).toLatin1();
    QVERIFY(test::writeOldFile(old, options));
    // The page to zero is the third word.
    if (setup.startsWith(QLatin1String("zero page "))) {
        QFile damaged(old);
        // Pages are 2048 bytes, so page n starts at n * 2048; page 6 starts at 12288.
        QVERIFY(damaged.open(QIODevice::ReadWrite) && damaged.seek(setup.section(u' ', 2).toInt() * 2048));
        QCOMPARE(damaged.write(QByteArray(2048, '\0')), 2048);
    }
    QByteArray existing;
    // A data file already at the target, with its hash kept.
    if (setup == QLatin1String("existing")) {
        QVERIFY(QDir().mkpath(settings.dataFolder));
        // Made with the settings' password in a folder made for it.
        createDataFile(settings.dataFilePath(), settings.password);
        existing = test::fileHash(settings.dataFilePath());
    } else if (setup == QLatin1String("ours")) {
        // A data file of the new format given as the old one.
        old = QDir(work.path()).filePath(QStringLiteral("ours.kv7"));
        // Made with the settings' password.
        createDataFile(old, settings.password);
    } else if (setup == QLatin1String("missing")) {
        // An old file in a folder that does not exist.
        old = QDir(work.path()).filePath(QStringLiteral("nowhere/dataq.kv7"));
    } else if (setup == QLatin1String("server")) {
        // A server in the settings, so a target file must be named.
        settings.server = QStringLiteral("host=shop-pc dbname=kavolar");
    } else if (setup == QLatin1String("stop")) {
        // requestStop sets the stop flag before the run, as Ctrl-C would.
        admin::requestStop();
    }
    // The guard clears the flag whatever the checks did, so later tests are not stopped.
    const auto forgetStop = qScopeGuard([] { admin::clearStopRequest(); });

    Tool tool(settings);
    // Every refusal fails with nothing on standard output.
    QCOMPARE(tool.run({QStringLiteral("import-old"), old}), int(admin::Failed));
    for (const QString& part : expected)
        QVERIFY2(tool.err().contains(part), qPrintable(tool.err()));
    QCOMPARE(tool.out(), QString());
    // With no file beforehand, the data folder must hold nothing, not even a temporary file.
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
    // The test support's old-file tables.
    QList<test::jet3::Table> tables = test::oldFileTables();
    // Table 2 is bills. The third record's field 1, its date, is filled, so a sound file converts
    // without warnings.
    tables[2].records[2].values[1] = test::jet3::Value::text("07/Jan/2007");
    return tables;
}

// One damage of a record, as a Jet 3 page without checksums lets it through.
void damageOldTables(QList<test::jet3::Table>& tables, const QString& damage)
{
    using test::jet3::Value;
    QList<test::jet3::Record>& stock = tables[1].records;
    QList<test::jet3::Record>& bills = tables[2].records;
    const int firstLine = 3;  // a bill's fields: number, date, buyer, then four a line
    // Each damage name changes one or two values of one record; "none" changes nothing, and any
    // other name stops the run with qFatal, so a mistyped row fails at once.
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
        // The selling price column is made a double, so that a value beyond paise can be stored.
        tables[1].columns[3].type = test::jet3::Type::Double;
        // The second stock record's selling price.
        stock[1].values[3] = Value::of(1234.50000080466);
    } else if (damage == "amount text that cannot be read")
        bills[0].values[firstLine + 4 + 3] = Value::text("1,282\xae"
                                                         "25");
    else if (damage == "grand total beyond paise")
        bills[0].values.last() = Value::text("1,351.505");
    else if (damage == "number and date of one bill") {
        // Bill number 110498 is above counter A.
        bills[2].values[0] = Value::of(110498);
        // The same bill without a date, so its warning names both.
        bills[2].values[1] = Value::null();
    } else if (damage != "none")
        qFatal("no such damage: %s", qPrintable(damage));
}

}  // namespace

void AdminTest::importOldWarnsOfWhatTheOldProgramCouldNotWrite_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("warnings");  // each warning line, after "Warning: "
    // The first checks line, filled in with the stored bill number.
    const QString counterA = QStringLiteral("kavolar-admin check finds in the new file: the next bill gets number "
                                            "100004 (counter A), but a bill with number %1 is stored already: "
                                            "counter A must be raised above it.");
    // A sound file gives no warnings.
    QTest::newRow("a sound old file") << "none" << QStringList{};
    // The control character is shown as an escape in the name and as its code point.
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
    // A bill number equal to counter A gives both the check's line and the record's line.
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
    // A bill number with a fraction is named as it reads.
    QTest::newRow("a bill number that is not whole")
        << "bill number that is not whole"
        << QStringList{"the table bills, record 2 (bill 100002.5): its bill number 100002.5 is not a whole number."};
    // A bill without a number gives the check's count and the record's line.
    QTest::newRow("a bill without a number")
        << "bill without a number"
        << QStringList{"kavolar-admin check finds in the new file: 1 bill(s) have no number.",
                       "the table bills, record 2: it has no bill number."};
    // A serial number equal to counter B gives both lines.
    QTest::newRow("a serial number at counter B")
        << "serial number at counter B"
        << QStringList{"kavolar-admin check finds in the new file: the next stock item gets serial number 100236 "
                       "(counter B), but a stock item with serial number 100236 is stored already: counter B must be "
                       "raised above it.",
                       "the table Stocks, record 4 (item 100236): its serial number 100236 is at or above counter B "
                       "(100236), which gives the next one."};
    QTest::newRow("a bill without a date")
        << "bill without a date" << QStringList{"the table bills, record 3 (bill 100003): it has no date."};
    // An empty date is reported like a missing one.
    QTest::newRow("an empty date") << "empty date"
                                   << QStringList{"the table bills, record 3 (bill 100003): it has no date."};
    QTest::newRow("a date that cannot be read")
        << "date that cannot be read"
        << QStringList{"the table bills, record 3 (bill 100003): its date \"07/Jqn/2007\" cannot be read."};
    // A price with more than two decimals is named as read.
    QTest::newRow("a price beyond paise")
        << "price beyond paise"
        << QStringList{"the table Stocks, record 2 (item 2): its selling price 1234.50000080466 is not a whole "
                       "number of paise."};
    // The amount with the unreadable byte, shown as the character it converts to.
    QTest::newRow("an amount text that cannot be read")
        << "amount text that cannot be read"
        << QStringList{"the table bills, record 1 (bill 100001): its line 2's total \"1,282\u00ae25\" cannot be "
                       "read as an amount."};
    QTest::newRow("a grand total beyond paise")
        << "grand total beyond paise"
        << QStringList{"the table bills, record 1 (bill 100001): its grand total \"1,351.505\" is not a whole number "
                       "of paise."};
    // Both faults of one bill are in one warning, joined by a semicolon.
    QTest::newRow("a number and a date wrong in one bill")
        << "number and date of one bill"
        << QStringList{counterA.arg(110498),
                       "the table bills, record 3 (bill 110498): its bill number 110498 is at or above counter A "
                       "(100004), which gives the next one; it has no date."};
}

// Jet 3 pages carry no checksums: damage inside a record converts as another value. The conversion checks the
// new file as "check" does and names every record holding what the old program could not have written, and
// exits with 3; the file is made all the same, with the values as read.
void AdminTest::importOldWarnsOfWhatTheOldProgramCouldNotWrite()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, warnings);
    // A sound old file, then one damage.
    QList<test::jet3::Table> tables = soundOldTables();
    damageOldTables(tables, damage);
    QTemporaryDir work;
    const QString old = QDir(work.path()).filePath(QStringLiteral("old.mdb"));
    // Written with the old file's password.
    QVERIFY(test::jet3::writeJet3File(old, tables, test::kOldFilePassword));
    const StoreSettings settings = settingsFor(QDir(work.path()).filePath(QStringLiteral("data")));
    Tool tool(settings);
    // The conversion runs whatever the damage.
    const int status = tool.run({QStringLiteral("import-old"), old});
    // Standard error as lines.
    QStringList said = tool.err().split(u'\n', Qt::SkipEmptyParts);
    // No warnings: Ok, and nothing on standard error.
    if (warnings.isEmpty()) {
        QCOMPARE(status, int(admin::Ok));
        QCOMPARE(tool.err(), QString());
    } else {
        // Warnings: ConvertedWithWarnings and a summary line with their count.
        QCOMPARE(status, int(admin::ConvertedWithWarnings));
        QVERIFY2(said.last().startsWith(QStringLiteral("Converted with warnings (%1)").arg(warnings.size())),
                 qPrintable(tool.err()));
        // The summary line is set aside; the rest are the warnings, in order.
        said.removeLast();
        // Each expected warning gets the "Warning: " prefix.
        for (QString& warning : warnings)
            warning.prepend(QStringLiteral("Warning: "));
        QCOMPARE(said, warnings);
    }
    // The bills table is counted whatever the damage.
    QVERIFY2(tool.out().contains(QLatin1String("  bills    3 records\n")), qPrintable(tool.out()));
    // The file is made in every case, holding all three bills.
    QCOMPARE(openDataStore(settings)->billCount(), 3);
}

void AdminTest::newDataFileRemovesWhatKilledRunsLeft_data()
{
    QTest::addColumn<QStringList>("files");    // made beside dataq.kv7 before the run ("@NAME": a link)
    QTest::addColumn<QString>("writing");      // a part file another run holds now
    QTest::addColumn<QStringList>("removed");  // what the run removes and says
    // Nothing left: nothing said.
    QTest::newRow("nothing left") << QStringList{} << QString() << QStringList{};
    // A part file with a six-character suffix is removed.
    QTest::newRow("a part file") << QStringList{"dataq.kv7.part-Ab12Cd"} << QString()
                                 << QStringList{"dataq.kv7.part-Ab12Cd"};
    // The journal is removed before its part file, as the said list shows.
    QTest::newRow("a part file and its journal")
        << QStringList{"dataq.kv7.part-Ab12Cd", "dataq.kv7.part-Ab12Cd-journal"} << QString()
        << QStringList{"dataq.kv7.part-Ab12Cd-journal", "dataq.kv7.part-Ab12Cd"};
    // A journal alone is removed too.
    QTest::newRow("a journal whose part file is gone")
        << QStringList{"dataq.kv7.part-Xy34Zw-journal"} << QString() << QStringList{"dataq.kv7.part-Xy34Zw-journal"};
    // The part file being written stays, and so does its journal; only the other one goes.
    QTest::newRow("a part file another run is writing")
        << QStringList{"dataq.kv7.part-Ab12Cd", "dataq.kv7.part-Ab12Cd-journal", "dataq.kv7.part-Xy34Zw"}
        << "dataq.kv7.part-Ab12Cd" << QStringList{"dataq.kv7.part-Xy34Zw"};
    // Part files of other names are left.
    QTest::newRow("another file's part files")
        << QStringList{"other.kv7.part-Ab12Cd", "dataq.kv7.bak.part-Ab12Cd", "dataq.kv7.XYZ123.part"} << QString()
        << QStringList{};
    // A five-character suffix, a seven-character one and a -wal ending do not match the shape.
    QTest::newRow("names of another shape")
        << QStringList{"dataq.kv7.part-Ab12C", "dataq.kv7.part-Ab12Cd7", "dataq.kv7.part-Ab12Cd-wal"} << QString()
        << QStringList{};
    // A link with the part file's name is left, and so is what it points to.
    QTest::newRow("a link named like a part file")
        << QStringList{"@dataq.kv7.part-Ab12Cd"} << QString() << QStringList{};
}

// A run of kavolar-newdata (or another maker of a new data file) that was killed leaves its part file and
// journal; the next run for the same file removes them and says so, but never a file another run is
// writing now, nor anything of another name, nor what a link points to.
void AdminTest::newDataFileRemovesWhatKilledRunsLeft()
{
    QFETCH(QStringList, files);
    QFETCH(QString, writing);
    QFETCH(QStringList, removed);
    QTemporaryDir folder;
    const QDir dir(folder.path());
    QTemporaryDir elsewhere;
    // The file a link points to, which must stay untouched.
    const QString pointedTo = QDir(elsewhere.path()).filePath(QStringLiteral("precious"));
    writeBytes(pointedTo, "kept");
    for (const QString& name : files) {
        // A name starting with @ becomes a symbolic link to the file elsewhere.
        if (name.startsWith(u'@'))
            QVERIFY(QFile::link(pointedTo, dir.filePath(name.mid(1))));
        else
            writeBytes(dir.filePath(name), "left by a killed run");
    }
    // Another run holds the lock on its part file while it writes.
    int held = -1;
    if (!writing.isEmpty()) {
        // A one-byte OFD write lock stands for a run writing that part file now.
        held = ::open(QFile::encodeName(dir.filePath(writing)).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(held >= 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        QVERIFY(::fcntl(held, F_OFD_SETLK, &lock) == 0);
    }
    const auto release = qScopeGuard([held] {
        if (held >= 0)
            ::close(held);
    });

    // The new data file's path.
    const QString path = dir.filePath(QStringLiteral("dataq.kv7"));
    QStringList said;
    // createDataFile lists each path it removes in said, in the order removed.
    createDataFile(path, test::kTestPassword, {}, &said);
    QStringList expected;
    for (const QString& name : removed)
        expected.append(dir.filePath(name));
    // The said paths are full paths.
    QCOMPARE(said, expected);
    // What should remain: the new file and every file not removed.
    QStringList left{QStringLiteral("dataq.kv7")};
    for (const QString& name : files)
        if (!removed.contains(name))
            left.append(name.startsWith(u'@') ? name.mid(1) : name);
    left.sort();
    // Every entry, links and hidden ones included, must be exactly what should remain.
    QStringList there = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    there.sort();
    QCOMPARE(there, left);
    // The new file is sound, and its next bill is 100001.
    QCOMPARE(test::summarizeDataFile(path, test::kTestPassword).nextBill, 100001);
    QFile precious(pointedTo);
    QVERIFY(precious.open(QIODevice::ReadOnly));
    // The file behind the link is untouched.
    QCOMPARE(precious.readAll(), QByteArray("kept"));
}

void AdminTest::copyBetweenFiles()
{
    // Twenty added items and fifteen bills.
    TempDataFile original(NewDataOptions{true, 20, 15});
    // Two stock records and one bill with awkward values.
    addAwkwardRecords(original.settings());
    Tool tool(original.settings());
    QTemporaryDir elsewhere;
    // A target outside the data folder.
    const QString copy = QDir(elsewhere.path()).filePath(QStringLiteral("copy.kv7"));

    // A file that is not there yet is made for the copy, keyed with the settings' password.
    QCOMPARE(tool.run({QStringLiteral("copy"), QStringLiteral("file"), copy}), int(admin::Ok));
    // The target is made, keyed with the settings' password.
    QVERIFY2(tool.out().contains(QStringLiteral("Made the new data file %1").arg(copy)), qPrintable(tool.out()));
    // 20 added items, 26 the new file starts with (checkOfAGoodFile's highest serial) and 2
    // awkward ones make 48; 15 + 1 = 16 bills.
    QVERIFY2(
        tool.out().contains(
            QStringLiteral("Copied %1 to %2: 1 counter record, 48 stock items, 16 bills").arg(original.path(), copy)),
        qPrintable(tool.out()));
    // Every table is equal in values and kinds.
    compareAllTables(DataLocation::of(original.settings()), DataLocation{QString(), copy, test::kTestPassword});

    // A target holding data is refused and left as it was (a file that was there is not removed).
    const QByteArray before = test::fileHash(copy);
    // The target now holds data, so a second copy fails and keeps its bytes.
    QCOMPARE(tool.run({QStringLiteral("copy"), original.path(), copy}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QStringLiteral("%1 holds data already; nothing was copied (error 3051)").arg(copy)),
             qPrintable(tool.err()));
    QCOMPARE(test::fileHash(copy), before);
    // The same file by another name (a link to it) is the same file.
    const QString link = QDir(elsewhere.path()).filePath(QStringLiteral("link.kv7"));
    // A symbolic link to the source.
    QVERIFY(QFile::link(original.path(), link));
    // It counts as the same file and is refused.
    QCOMPARE(tool.run({QStringLiteral("copy"), QStringLiteral("file"), link}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("cannot be copied onto itself")), qPrintable(tool.err()));
    QVERIFY(QFile::remove(link));
    // A stopped copy leaves no new file behind.
    const QString stopped = QDir(elsewhere.path()).filePath(QStringLiteral("stopped.kv7"));
    // The stop is requested before the run.
    admin::requestStop();
    const auto forgetStop = qScopeGuard([] { admin::clearStopRequest(); });
    // The stopped copy fails.
    QCOMPARE(tool.run({QStringLiteral("copy"), QStringLiteral("file"), stopped}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("stopped; nothing was copied (error 3000)")), qPrintable(tool.err()));
    // The file it had made is removed again, and says so.
    QVERIFY(tool.err().contains(QLatin1String("removed again")));
    // Only the first copy remains.
    QCOMPARE(test::filesIn(elsewhere.path()), QStringList{QStringLiteral("copy.kv7")});
}

void AdminTest::serverCommandErrors_data()
{
    QTest::addColumn<QStringList>("args");  // NEW stands for a file that is not there yet
    QTest::addColumn<QString>("server");    // the settings' server
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected");
    // The tool shows the server as user@host:port/dbname, without the password.
    const QStringList unreachable{"till@127.0.0.1:1/kavolar", "(error 3151)"};
    // The settings' server, not reachable.
    QTest::newRow("server-init, the settings' server unreachable")
        << QStringList{"server-init"} << kUnreachable << int(admin::Failed) << unreachable;
    // A server named on the command line, not reachable.
    QTest::newRow("server-init, a named server unreachable")
        << QStringList{"server-init", kUnreachable} << "" << int(admin::Failed) << unreachable;
    // A copy to the settings' server.
    QTest::newRow("copy to the settings' server, unreachable")
        << QStringList{"copy", "file", "server"} << kUnreachable << int(admin::Failed) << unreachable;
    // A copy from an unreachable server to a new file makes that file first, then removes it
    // again.
    QTest::newRow("copy from a named server, unreachable")
        << QStringList{"copy", kUnreachable, "NEW"} << "" << int(admin::Failed)
        << (unreachable + QStringList{"removed"});
    // server-init with no server in the settings or the arguments is a usage error.
    QTest::newRow("server-init, no server named")
        << QStringList{"server-init"} << "" << int(admin::Usage) << QStringList{"no server is named"};
    QTest::newRow("server-grant, no server named")
        << QStringList{"server-grant", "till"} << "" << int(admin::Usage) << QStringList{"no server is named"};
    // server-grant to an unreachable server.
    QTest::newRow("server-grant, a named server unreachable")
        << QStringList{"server-grant", "till", kUnreachable} << "" << int(admin::Failed) << unreachable;
    // "server" as a copy target with no server set is a failure, not a usage error.
    QTest::newRow("copy to \"server\", none set")
        << QStringList{"copy", "file", "server"} << "" << int(admin::Failed) << QStringList{"No server is set"};
}

void AdminTest::serverCommandErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, server);
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    TempDataFile file;
    StoreSettings settings = file.settings();
    // An empty text means no server.
    settings.server = server;
    Tool tool(settings);
    // NEW is replaced only where it is a whole argument.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^NEW$")),
                          QDir(file.folder()).filePath(QStringLiteral("new.kv7")));
    // The row's expected status.
    QCOMPARE(tool.run(args), status);
    for (const QString& part : expected)
        QVERIFY2(tool.err().contains(part), qPrintable(tool.err()));
    QVERIFY(!(tool.out() + tool.err()).contains(QLatin1String("s3cret")));  // the password never shows
    // Nothing is left in the data folder but the data file.
    QCOMPARE(test::filesIn(file.folder()), QStringList{QStringLiteral("dataq.kv7")});
}

void AdminTest::serverInitAndCopyRoundTrip()
{
    KV_REQUIRE_SERVER();
    // Forty added items and twenty-five bills.
    TempDataFile original(NewDataOptions{true, 40, 25});
    // Two items and a bill with awkward values.
    addAwkwardRecords(original.settings());
    // Counters far from the server's starting values show that they are copied.
    original.exec("UPDATE qq SET A = 900002, B = 7777");
    // A schema of its own on the test server.
    const test::TestSchema schema;
    // The password, when the test server has one, goes into the connection string: it must never show.
    QString connection = schema.connection();
    // The test server's password, if it has one, from libpq's usual variable.
    const QString password = qEnvironmentVariable("PGPASSWORD");
    // Backslashes and single quotes are escaped so that the value stays one quoted libpq
    // parameter.
    if (!password.isEmpty())
        connection +=
            QStringLiteral(" password='%1'")
                .arg(QString(password).replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'")));
    // The file settings with the server added.
    StoreSettings settings = original.settings();
    settings.server = connection;
    Tool tool(settings);
    QString said;
    // Runs the tool and collects all its output in said, so the end can check the password never
    // appeared.
    const auto run = [&](const QStringList& args) {
        const int status = tool.run(args);
        said += tool.out() + tool.err();
        return status;
    };

    // A server without the tables: the copy says how they are made.
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("file"), QStringLiteral("server")}), int(admin::Failed));
    // The copy fails and points to server-init.
    QVERIFY2(tool.err().contains(QLatin1String("server-init")), qPrintable(tool.err()));

    // server-init makes the tables.
    QCOMPARE(run({QStringLiteral("server-init")}), int(admin::Ok));
    // The counters start at A = 100001 and B = 1.
    QVERIFY2(tool.out().contains(QStringLiteral("on the server %1; the counters start at A = 100001, B = 1")
                                     .arg(pq::displayName(connection))),
             qPrintable(tool.out()));
    {
        // A till already working on the new server: the copy would write under it.
        StoreSettings tillSettings = settings;
        // A till whose connection has its own name.
        tillSettings.server += QStringLiteral(" application_name=till2");
        // The till connects to the new server.
        auto till = openDataStore(tillSettings);
        // Its first serial would be 1.
        QCOMPARE(till->nextStockSerial(), 1);
        // The copy would write under the till, so it is refused.
        QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("file"), QStringLiteral("server")}), int(admin::Failed));
        QVERIFY2(tool.err().contains(QLatin1String("running on 1 till connected to the server")) &&
                     tool.err().contains(QLatin1String("nothing was changed (error 3260)")),
                 qPrintable(tool.err()));
    }
    // Waits until the till's sessions are gone.
    QTRY_VERIFY(test::errorMessageOf([&] { SoleServerAccess alone(connection); }).isEmpty());
    // The copy to the server now succeeds.
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("file"), QStringLiteral("server")}), int(admin::Ok));
    // 40 + 26 + 2 = 68 items and 25 + 1 = 26 bills.
    QVERIFY2(tool.out().contains(QStringLiteral("Copied %1 to %2: 1 counter record, 68 stock items, 26 bills")
                                     .arg(original.path(), pq::displayName(connection))),
             qPrintable(tool.out()));

    // Back into a new file: every value equal, of the same kind, and the program goes on from there.
    QTemporaryDir back;
    // A new file in a temporary folder.
    const StoreSettings backSettings = settingsFor(back.path());
    // Copied back from the server into a file that is made for it.
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("server"), backSettings.dataFilePath()}), int(admin::Ok));
    QVERIFY2(tool.out().contains(QLatin1String("Made the new data file")), qPrintable(tool.out()));
    // The original file is the standard both are compared with.
    const DataLocation start = DataLocation::of(original.settings());
    // The server holds what the file held.
    compareAllTables(start, DataLocation::fromArgument(connection, settings));
    // The new file holds it too.
    compareAllTables(start, DataLocation::of(backSettings));
    // Counter A comes back at 900002.
    QCOMPARE(openDataStore(backSettings)->nextBillNumber(), 900002);
    // Bill 100025 is the 25th record.
    QCOMPARE(openDataStore(backSettings)->findBill(100025)->position, 25);

    // Neither a server nor a file holding data is written again; server-init refuses made tables.
    const QByteArray backBefore = test::fileHash(backSettings.dataFilePath());
    // A server holding data is refused.
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("file"), QStringLiteral("server")}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("holds data already; nothing was copied (error 3051)")),
             qPrintable(tool.err()));
    // A file holding data is refused.
    QCOMPARE(run({QStringLiteral("copy"), QStringLiteral("server"), backSettings.dataFilePath()}), int(admin::Failed));
    // The file keeps its bytes.
    QCOMPARE(test::fileHash(backSettings.dataFilePath()), backBefore);
    // server-init refuses a server where the tables exist.
    QCOMPARE(run({QStringLiteral("server-init")}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("holds the table qq already")), qPrintable(tool.err()));
    // The server is unchanged by the refusals.
    compareAllTables(start, DataLocation::fromArgument(connection, settings));
    // The password, when there is one, never showed.
    if (!password.isEmpty())
        QVERIFY(!said.contains(password));
}

// server-init --grant and server-grant give a till's login every right it needs, and only the tables' owner
// can; a server made before the program's own tables gets them first.
void AdminTest::serverGrantGivesATillWhatItNeeds()
{
    KV_REQUIRE_SERVER();
    // A schema on the test server.
    const test::TestSchema schema;
    // Two logins of the test server.
    test::TestRole role, other;
    TempDataFile file;
    StoreSettings settings = file.settings();
    settings.server = schema.connection();
    Tool tool(settings);
    // server-init --grant makes the tables and gives the login its rights in one run.
    QCOMPARE(tool.run({QStringLiteral("server-init"), QStringLiteral("--grant"), role.name()}), int(admin::Ok));
    // The output names the login and the server, and lists the grants.
    QVERIFY2(tool.out().contains(QStringLiteral("Gave the login \"%1\" on the server %2 the rights a till needs:")
                                     .arg(role.name(), pq::displayName(settings.server))) &&
                 tool.out().contains(QStringLiteral("GRANT SELECT, INSERT ON TABLE bills TO %1").arg(role.name())),
             qPrintable(tool.out()));

    StoreSettings till = settings;
    // The till's connection uses the role's login.
    till.server = role.connection(schema.connection());
    {
        // The till's login opens the data.
        auto store = openDataStore(till);
        // It passes the start-up checks.
        store->verify();
        // There are no indexes left to make.
        QCOMPARE(store->ensureIndexes(), QStringList());
        // It can save a bill, which gets the first number.
        QCOMPARE(store->saveBill(BillContent{}, {}), 100001);
    }

    // A login that may not give rights is refused, and a login the server does not have.
    Tool asTill(till);
    // The till's login may not give rights.
    QCOMPARE(asTill.run({QStringLiteral("server-grant"), other.name()}), int(admin::Failed));
    QVERIFY2(
        asTill.err().contains(QLatin1String("only the owner of the shop's tables (or a superuser) may give rights")),
        qPrintable(asTill.err()));
    // A login the server does not have.
    QCOMPARE(tool.run({QStringLiteral("server-grant"), QStringLiteral("no such login")}), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("has no login (role) \"no such login\"")), qPrintable(tool.err()));

    // A server made before the daily backups' days were kept gets their table, and the login its rights.
    pq::Connection owner(schema.connection());
    // A connection as the tables' owner.
    owner.ensureOpen();
    // Dropping the backups table, as on a server made before it.
    owner.exec("DROP TABLE kavolar_backups");
    // server-grant makes the table first and then gives the rights.
    QCOMPARE(tool.run({QStringLiteral("server-grant"), other.name()}), int(admin::Ok));
    // has_table_privilege gives t when the login may insert.
    QCOMPARE(owner.execOnce("SELECT has_table_privilege($1, 'kavolar_backups', 'INSERT')", {other.name()}).text(0, 0),
             QStringLiteral("t"));
}

void AdminTest::toolProgram()
{
    // The program itself: settings from the environment, exit status, password from standard input.
    TempDataFile file(NewDataOptions{true, 0, 3});
    // The installed tool as its own process.
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), file.folder());
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), test::kTestPassword);
    // The runtime folder is the data folder.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), file.folder());
    tool.setProcessEnvironment(env);
    QTemporaryDir programFolder;
    // A copy of the tool in a folder of its own.
    const QString program = toolIn(programFolder.path());
    // A check on a sound file.
    tool.start(program, {QStringLiteral("check")});
    QVERIFY(tool.waitForFinished(60000));
    // It exits with 0.
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(tool.readAllStandardOutput().contains("Everything is in order."));

    // Output that cannot be written is a failure, not a success with nothing in the file.
    tool.setStandardOutputFile(QStringLiteral("/dev/full"));
    // /dev/full refuses every write.
    tool.start(program, {QStringLiteral("export"), QStringLiteral("stock")});
    QVERIFY(tool.waitForFinished(60000));
    // Output that cannot be written is a failure.
    QCOMPARE(tool.exitCode(), int(admin::Failed));
    // The tool says so on standard error.
    QVERIFY(tool.readAllStandardError().contains("standard output could not be written"));
    // An empty name puts standard output back on the pipe.
    tool.setStandardOutputFile(QString());

    // A password change.
    tool.start(program, {QStringLiteral("password")});
    QVERIFY(tool.waitForStarted());
    // Not a terminal: the new password is read once, from standard input.
    tool.write("new-password\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QByteArray said = tool.readAllStandardOutput() + tool.readAllStandardError();
    // It is never shown.
    QVERIFY(!said.contains("new-password"));
    StoreSettings fresh = file.settings();
    fresh.password = QStringLiteral("new-password");
    // The new password opens the file.
    QCOMPARE(openDataStore(fresh)->billCount(), 3);

    // The tool says the variable is set.
    QVERIFY(said.contains("KAVOLAR_DB_PASSWORD is set"));

    tool.start(program, {QStringLiteral("check")});  // the variable still holds the old one
    QVERIFY(tool.waitForFinished(60000));
    // check fails while the variable holds the former password.
    QCOMPARE(tool.exitCode(), 1);
    // The error code of a password that does not open the file.
    QVERIFY(tool.readAllStandardOutput().contains("(error 3031)"));
    env.remove(QStringLiteral("KAVOLAR_DB_PASSWORD"));  // the settings file beside the tool holds the new one
    tool.setProcessEnvironment(env);
    // Without the variable, the settings file beside the copied tool supplies the new password.
    tool.start(program, {QStringLiteral("check")});
    QVERIFY(tool.waitForFinished(60000));
    // check succeeds.
    QCOMPARE(tool.exitCode(), 0);
}

QTEST_MAIN(AdminTest)
#include "test_admin.moc"
