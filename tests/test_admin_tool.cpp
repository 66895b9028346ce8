// The tool as a whole: the dispatcher, every command's help, settings that stop every command, --verbose,
// the progress bar, and the program itself run as a process.

#include "admin/progressbar.h"
#include "admintool.h"
#include "store/lockwait.h"
#include "store/server/pq.h"
#include "storedata.h"
#include "testsupport.h"

#include <QCommandLineParser>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <stdexcept>

using namespace kv;
using namespace kv::admintest;
using kv::test::TempDataFile;

namespace {

// The commands a document lists, each with its synopsis ("export [-o|--out FILE] [--raw] stock|bills"), in
// the document's order: the manual page's entries under COMMANDS, or the rows of the README's table of
// kavolar-admin's commands.
QList<QPair<QString, QString>> documentedCommands(const QString& document)
{
    QFile file(QStringLiteral(KV_SOURCE_DIR "/") + document);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QList<QPair<QString, QString>> commands;
    const auto add = [&](QString synopsis) {
        synopsis = synopsis.simplified();
        commands.append({synopsis.section(u' ', 0, 0), synopsis});
    };
    bool inside = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (document.endsWith(QLatin1String(".1"))) {
            if (line.startsWith(QLatin1String(".SH")))
                inside = line == QLatin1String(".SH COMMANDS");
            else if (inside && line == QLatin1String(".TP") && i + 1 < lines.size())
                add(QString(lines[i + 1])
                        .remove(QRegularExpression(QStringLiteral("^\\.[A-Z]+ ")))
                        .remove(QRegularExpression(QStringLiteral("\\\\f[BIR]")))
                        .replace(QLatin1String("\\-"), QLatin1String("-"))
                        .remove(u'"'));
        } else {
            if (line.startsWith(QLatin1String("## ")))
                inside = line == QLatin1String("## kavolar-admin");
            else if (inside && line.startsWith(QLatin1String("| `")))
                add(line.section(u'`', 1, 1).replace(QLatin1String("\\|"), QLatin1String("|")));
        }
    }
    return commands;
}

}  // namespace

class AdminToolTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void dispatcher();
    void everyCommandHasHelp_data();
    void everyCommandHasHelp();
    void serverSettingsAreRefused();
    void settingsTypedWrongAreRefused_data();
    void settingsTypedWrongAreRefused();
    void progressBarOnATerminalOnly();
    void verboseShowsTheServersOwnText();
    void toolProgram();

    void verboseBeforeTheCommandStillDraws();
    void commandLineGivesOnlyDeclaredOptions();
    void documentsNameEveryCommand_data();
    void documentsNameEveryCommand();
};

void AdminToolTest::dispatcher()
{
    TempDataFile file;
    Tool tool(file.settings());
    QCOMPARE(tool.run({}), int(admin::Usage));
    QVERIFY(tool.err().contains(QLatin1String("Commands:")));
    QCOMPARE(tool.run({QStringLiteral("--help")}), int(admin::Ok));
    for (const admin::Command& c : admin::commands())
        QVERIFY2(tool.out().contains(QLatin1String(c.name)), c.name);
    QCOMPARE(tool.run({QStringLiteral("frobnicate")}), int(admin::Usage));
    QVERIFY(tool.err().contains(QLatin1String("no command \"frobnicate\"")));
    QCOMPARE(tool.run({QStringLiteral("check"), QStringLiteral("extra")}), int(admin::Usage));
    QCOMPARE(tool.run({QStringLiteral("backup")}), int(admin::Usage));
    QVERIFY(tool.err().contains(QLatin1String("missing")));
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("--bogus"), QStringLiteral("stock")}),
             int(admin::Usage));
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("customers")}), int(admin::Usage));
    // Only the PDF report needs the graphics part of Qt.
    QVERIFY(admin::needsGui({QStringLiteral("report"), QStringLiteral("--pdf"), QStringLiteral("r.pdf")}));
    QVERIFY(admin::needsGui({QStringLiteral("report"), QStringLiteral("--pdf=r.pdf")}));
    QVERIFY(!admin::needsGui({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-01-01")}));
    QVERIFY(admin::needsGui({QStringLiteral("report"), QStringLiteral("--today"), QStringLiteral("--open")}));
    QVERIFY(!admin::needsGui({QStringLiteral("report"), QStringLiteral("--month")}));
    QVERIFY(!admin::needsGui({QStringLiteral("export"), QStringLiteral("--pdf")}));
}

void AdminToolTest::everyCommandHasHelp_data()
{
    QTest::addColumn<QString>("command");
    for (const admin::Command& c : admin::commands())
        QTest::newRow(c.name) << QString::fromLatin1(c.name);
}

void AdminToolTest::everyCommandHasHelp()
{
    QFETCH(QString, command);
    TempDataFile file;
    Tool tool(file.settings());
    const QByteArray before = test::fileHash(file.path());
    QCOMPARE(tool.run({command, QStringLiteral("--help")}), int(admin::Ok));
    QVERIFY2(tool.out().startsWith(QStringLiteral("Usage: kavolar-admin %1").arg(command)), qPrintable(tool.out()));
    QVERIFY(tool.out().contains(QLatin1String("--help")));
    QCOMPARE(test::fileHash(file.path()), before);
}

void AdminToolTest::serverSettingsAreRefused()
{
    TempDataFile file;
    StoreSettings settings = file.settings();
    settings.server = QStringLiteral("host=till1 dbname=shop");
    Tool tool(settings);
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Failed));
    QVERIFY(tool.err().contains(QLatin1String("database server")));
    QCOMPARE(tool.run({QStringLiteral("password"), QStringLiteral("--help")}), int(admin::Ok));
}

void AdminToolTest::settingsTypedWrongAreRefused_data()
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
void AdminToolTest::settingsTypedWrongAreRefused()
{
    QFETCH(QStringList, args);
    TempDataFile file;
    test::ScopedEnvironment environment;
    environment.set("KAVOLAR_DATA_FOLDER", file.folder());
    environment.set("KAVOLAR_PRINT_RECEIPT", QString());
    QTemporaryDir program;
    const QString conf = QDir(program.path()).filePath(QStringLiteral("kavolar.conf"));
    {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[print]\nreceipt=100\n");
    }
    const QByteArray before = test::fileHash(file.path());
    Tool tool(StoreSettings::load(program.path()));
    tool.secrets = QStringList{QStringLiteral("new-password"), QStringLiteral("new-password")};
    args.replaceInStrings(QStringLiteral("%1"), QDir(file.folder()).filePath(QStringLiteral("somewhere")));
    QCOMPARE(tool.run(args), int(admin::Failed));
    const QString said = tool.err();
    QVERIFY2(said.contains(QStringLiteral("The setting [print] receipt in %1 is \"100\"").arg(conf)) &&
                 said.contains(QLatin1String("58 or 80")) && said.contains(QLatin1String("nothing was done")),
             qPrintable(said));
    QCOMPARE(tool.out(), QString());
    QCOMPARE(test::fileHash(file.path()), before);
    QCOMPARE(test::filesIn(file.folder()), QStringList{QStringLiteral("dataq.kv7")});
    QCOMPARE(tool.run({args.first(), QStringLiteral("--help")}), int(admin::Ok));
}

void AdminToolTest::progressBarOnATerminalOnly()
{
    QCOMPARE(admin::ProgressBar::line(QStringLiteral("Copying"), 25, 100, 3.2, 10),
             QStringLiteral("Copying [##........]  25% 3 s"));
    QCOMPARE(admin::ProgressBar::line(QStringLiteral("Copying"), 100, 100, 12, 10),
             QStringLiteral("Copying [##########] 100% 12 s"));
    QVERIFY(admin::ProgressBar::line(QStringLiteral("Checking"), 0, 0, 1.0, 10).contains(u'*'));

    TempDataFile file;
    Tool tool(file.settings());
    {
        admin::ProgressBar bar(tool.context, QStringLiteral("Work"));
        QVERIFY(bar.update(1, 2));
    }
    QCOMPARE(tool.err(), QString());  // not a terminal: nothing, ever
    tool.context.errIsTerminal = true;
    tool.run({QStringLiteral("--help")});  // fresh buffers
    {
        admin::ProgressBar bar(tool.context, QStringLiteral("Work"));
        bar.update(1, 2);
        QCOMPARE(tool.err(), QString());  // nothing in the first second
        QTRY_VERIFY(bar.update(1, 2) && !tool.err().isEmpty());
        QVERIFY(tool.err().contains(QLatin1String("Work [")));
    }
    QVERIFY(tool.err().endsWith(QLatin1String("\r\x1b[K")));  // the line is cleared at the end
}

// --verbose, anywhere on the line, adds the server's own words to the tool's message about a failure.
void AdminToolTest::verboseShowsTheServersOwnText()
{
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    StoreSettings settings = data->settings();
    settings.server += QStringLiteral(" application_name=tool_verbose");
    // The server's administrator ends the tool's session while it waits to read the bills.
    data->exec("BEGIN; LOCK TABLE bills IN ACCESS EXCLUSIVE MODE");
    pq::Connection administrator(test::testServerConnection());
    administrator.ensureOpen();
    // Any answer slower than a moment is told as a wait (a busy machine's start-up statements too): only the
    // session that waits for the lock on bills is ended, so that the end comes where the server says why.
    setLockWaitObserver([&](bool waiting) {
        if (!waiting)
            return;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const pq::Result session = administrator.exec(
                    "SELECT state = 'active', wait_event_type IS NOT DISTINCT FROM 'Lock' FROM pg_stat_activity "
                    "WHERE application_name = 'tool_verbose'");
                if (session.rows() == 0 || session.text(0, 0) != QLatin1String("t"))
                    return true;  // not at work on a statement: this wait is not the one on bills
                if (session.text(0, 1) != QLatin1String("t"))
                    return false;
                administrator.exec(
                    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'tool_verbose'");
                return true;
            },
            60000));
    });
    const auto cleanup = qScopeGuard([&] {
        setLockWaitObserver({});
        data->exec("ROLLBACK");
    });
    const QString said = QStringLiteral("kavolar-admin export: the server %1 ended the connection (error 3000)")
                             .arg(pq::displayName(settings.server));
    Tool tool(settings);
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("bills")}), int(admin::Failed));
    QCOMPARE(tool.err().trimmed(), said);
    QCOMPARE(tool.run({QStringLiteral("export"), QStringLiteral("--verbose"), QStringLiteral("bills")}),
             int(admin::Failed));
    QVERIFY2(tool.err().startsWith(said + QStringLiteral("\n  the server said: ")), qPrintable(tool.err()));
    QVERIFY2(tool.err().contains(QLatin1String("terminating connection due to administrator command")),
             qPrintable(tool.err()));
}

void AdminToolTest::toolProgram()
{
    // The program itself: settings from the environment, exit status, password from standard input.
    TempDataFile file(NewDataOptions{true, 0, 3});
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), file.folder());
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), test::kTestPassword);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), file.folder());
    tool.setProcessEnvironment(env);
    QTemporaryDir programFolder;
    const QString program = toolIn(programFolder.path());
    tool.start(program, {QStringLiteral("check")});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(tool.readAllStandardOutput().contains("Everything is in order."));

    // Output that cannot be written is a failure, not a success with nothing in the file.
    tool.setStandardOutputFile(QStringLiteral("/dev/full"));
    tool.start(program, {QStringLiteral("export"), QStringLiteral("stock")});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), int(admin::Failed));
    QVERIFY(tool.readAllStandardError().contains("standard output could not be written"));
    tool.setStandardOutputFile(QString());

    tool.start(program, {QStringLiteral("password")});
    QVERIFY(tool.waitForStarted());
    tool.write("new-password\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QByteArray said = tool.readAllStandardOutput() + tool.readAllStandardError();
    QVERIFY(!said.contains("new-password"));
    StoreSettings fresh = file.settings();
    fresh.password = QStringLiteral("new-password");
    QCOMPARE(openDataStore(fresh)->billCount(), 3);

    QVERIFY(said.contains("KAVOLAR_DB_PASSWORD is set"));

    tool.start(program, {QStringLiteral("check")});  // the variable still holds the old one
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY(tool.readAllStandardOutput().contains("(error 3031)"));
    env.remove(QStringLiteral("KAVOLAR_DB_PASSWORD"));  // the settings file beside the tool holds the new one
    tool.setProcessEnvironment(env);
    tool.start(program, {QStringLiteral("check")});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
}

// --verbose may stand anywhere on the line, before the command too: a PDF report is still drawn.
void AdminToolTest::verboseBeforeTheCommandStillDraws()
{
    QVERIFY(admin::needsGui(
        {QStringLiteral("--verbose"), QStringLiteral("report"), QStringLiteral("--pdf"), QStringLiteral("r.pdf")}));
    QVERIFY(admin::needsGui({QStringLiteral("report"), QStringLiteral("--verbose"), QStringLiteral("--open")}));
    QVERIFY(!admin::needsGui({QStringLiteral("--verbose"), QStringLiteral("report"), QStringLiteral("--month")}));

    TempDataFile file(NewDataOptions{true, 0, 3});
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), file.folder());
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), test::kTestPassword);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), file.folder());
    tool.setProcessEnvironment(env);
    QTemporaryDir programFolder;
    const QString pdf = QDir(file.folder()).filePath(QStringLiteral("sales.pdf"));
    tool.start(toolIn(programFolder.path()),
               {QStringLiteral("--verbose"), QStringLiteral("report"), QStringLiteral("--pdf"), pdf});
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    QVERIFY(QFileInfo(pdf).size() > 0);
}

// A run function reads only what its command declares: an option it asks for by a name not declared is the
// program's mistake, and stops it rather than reading as not given.
void AdminToolTest::commandLineGivesOnlyDeclaredOptions()
{
    admin::Command command;
    command.name = "sample";
    command.options = {{{QStringLiteral("o"), QStringLiteral("out")}, QStringLiteral("Where."), QStringLiteral("FILE")},
                       {{QStringLiteral("raw")}, QStringLiteral("As it is.")}};
    QCommandLineParser parser;
    for (const admin::Option& option : command.options)
        parser.addOption(QCommandLineOption(option.names, option.description, option.valueName));
    QVERIFY(parser.parse({QStringLiteral("sample"), QStringLiteral("-o"), QStringLiteral("x.csv")}));
    const admin::CommandLine line(command, parser);
    QVERIFY(line.isSet("out"));
    QCOMPARE(line.value("out"), QStringLiteral("x.csv"));
    QVERIFY(!line.isSet("raw"));
    QCOMPARE(line.argument(0), QString());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, line.isSet("update"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, line.value("update"));
}

void AdminToolTest::documentsNameEveryCommand_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("shortNames");  // it shows an option's short name too (-o|--out)
    QTest::newRow("manual page") << "packaging/man/kavolar-admin.1" << true;
    QTest::newRow("README") << "README.md" << false;
}

// The manual page and the README list the commands as they are declared: every command, in the same order,
// each with every option and argument it takes, and none it does not.
void AdminToolTest::documentsNameEveryCommand()
{
    QFETCH(QString, document);
    QFETCH(bool, shortNames);
    const QList<QPair<QString, QString>> documented = documentedCommands(document);
    QStringList names, declared;
    for (const auto& [name, synopsis] : documented)
        names.append(name);
    for (const admin::Command& c : admin::commands())
        declared.append(QLatin1String(c.name));
    QCOMPARE(names, declared);

    const QRegularExpression optionWritten(QStringLiteral("(?<![\\w-])--?[A-Za-z][\\w-]*"));
    for (int i = 0; i < documented.size(); ++i) {
        const admin::Command& command = admin::commands()[size_t(i)];
        const QString& synopsis = documented[i].second;
        QStringList expected;
        for (const admin::Option& option : command.options)
            for (const QString& name : option.names)
                if (name.size() > 1 || shortNames)
                    expected.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        QStringList written;
        for (auto match = optionWritten.globalMatch(synopsis); match.hasNext();)
            written.append(match.next().captured());
        expected.sort();
        written.sort();
        QVERIFY2(written == expected,
                 qPrintable(QStringLiteral("%1 in %2: the options %3, not %4")
                                .arg(synopsis, document, written.join(u' '), expected.join(u' '))));
        for (const admin::Argument& argument : command.arguments) {
            const QString shown =
                argument.need == admin::Argument::Optional ? u'[' + argument.name + u']' : argument.name;
            QVERIFY2(synopsis.contains(QRegularExpression(
                         QStringLiteral("(^|[ \\]])%1($| )").arg(QRegularExpression::escape(shown)))),
                     qPrintable(QStringLiteral("%1 in %2: no %3").arg(synopsis, document, shown)));
        }
    }
}

QTEST_MAIN(AdminToolTest)
#include "test_admin_tool.moc"
