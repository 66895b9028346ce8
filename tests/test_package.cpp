// The Debian package: built with CPack from this build, unpacked into a temporary root (never installed),
// then checked as the desktop and a first-time user meet it.

#include "common/dates.h"
#include "common/numbers.h"
#include "newdata/datafilemaker.h"
#include "store/datastore.h"
#include "store/settings.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace kv;
using namespace kv::test;

namespace {

// Builds the Debian package with CPack into a temporary folder, unpacks it with dpkg-deb into a
// root that is never installed, and checks it as the desktop, the packaging tools and a first-time
// user would meet it. initTestCase must run first: it sets m_package and m_root, and every later
// test reads the unpacked tree through usr(). The run helper starts each outside tool and each
// unpacked program and hands back its exit code with merged output, which the checks print when
// they fail. userEnvironment gives a started program a home and runtime folder inside m_work, so
// it meets no setting of the machine running the tests.
const QString kAppId = QStringLiteral("org.kavolar.Kavolar");

// One finished or abandoned child process; exitCode stays -1 when it timed out or did not exit
// normally, so any check for 0 fails then.
struct Run {
    int exitCode = -1;
    QString output;  // standard output and error together
};

// The default limit of 300000 ms is five minutes; callers that start the unpacked programs pass
// two minutes.
Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {},
        int timeoutMs = 300000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With an empty environment the call is skipped and the child keeps the test's own
    // environment.
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    // On timeout the child is killed and waited for, so it cannot outlive the test; the result
    // then carries the program's name and Qt's error text instead of its output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    // A crash gives -1 even though QProcess still holds some exit code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// The keys of one group of a desktop entry (its main group unless named).
QHash<QString, QString> desktopEntry(const QString& path, const QString& group = QStringLiteral("Desktop Entry"))
{
    // Reads line by line: a "[...]" line switches the group, and in the wanted group each line
    // holding '=' is split at its first '=', so "Exec=a b=c" gives key Exec, value "a b=c". A
    // repeated key keeps its last value; a file that cannot be opened gives an empty hash, so
    // later checks see empty values.
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool mainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Any other group header turns collection off again, so keys of the "Desktop Action"
        // groups never mix into the main group.
        if (line.startsWith(u'['))
            mainGroup = line == u'[' + group + u']';
        else if (mainGroup && line.contains(u'='))
            keys.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return keys;
}

}  // namespace

// Each slot checks one side of the unpacked package; QtTest runs them in the declared order after
// initTestCase. Tests that start the program share the home and runtime folders userEnvironment
// makes in m_work.
class PackageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void controlFields();
    void layout_data();
    void layout();
    void noHeaderPicture();
    void desktopEntryAndIcon();
    void desktopActionsOpenTheSalesReport_data();
    void desktopActionsOpenTheSalesReport();
    void metainfo();
    void lintianIsClean();
    void firstAndSecondStart();
    void missingFileElsewhereKeepsItsMessage();
    void oldFileMessageNamesTheInstalledReadme();

private:
    // For example usr("bin/kavolar") gives <work>/root/usr/bin/kavolar.
    QString usr(const QString& relative) const { return m_root.filePath(QStringLiteral("usr/") + relative); }
    // The unpacked program's surroundings: a home of its own, no setting of the shop's computer.
    QProcessEnvironment userEnvironment() const;
    // Starts the unpacked program with no arguments and a two-minute limit.
    Run startProgram(const QProcessEnvironment& environment) const;

    // Holds the package, the unpacked root and the program's home and runtime; all are removed
    // with the test object.
    QTemporaryDir m_work;
    QDir m_root;
    QString m_package;
};

void PackageTest::initTestCase()
{
    // The temporary folder can fail to be created; nothing below would work without it.
    QVERIFY(m_work.isValid());
    const QString out = m_work.filePath(QStringLiteral("out"));
    // KV_CPACK and KV_CPACK_CONFIG are build-time macros; "-B out" writes the package into the
    // work folder.
    const Run cpack =
        run(QStringLiteral(KV_CPACK), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                       QStringLiteral(KV_CPACK_CONFIG), QStringLiteral("-B"), out});
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.output));
    // The name is built by joining string literals with KV_VERSION; the existence check catches a
    // CPack run that succeeded but named its file otherwise.
    m_package = QDir(out).filePath(QStringLiteral("kavolar_" KV_VERSION "_amd64.deb"));
    QVERIFY2(QFileInfo::exists(m_package), qPrintable(cpack.output));

    m_root = QDir(m_work.filePath(QStringLiteral("root")));
    // "dpkg-deb -x" only extracts the files: no maintainer script runs and nothing is registered
    // with dpkg.
    const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, m_root.path()});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.output));
}

void PackageTest::controlFields()
{
    // "dpkg-deb -f" prints each asked field as "Name: value"; matching with the trailing newline
    // keeps a longer value from passing, as "1.20" would for "1.2".
    const Run fields = run(QStringLiteral("dpkg-deb"),
                           {QStringLiteral("-f"), m_package, QStringLiteral("Package"), QStringLiteral("Version"),
                            QStringLiteral("Architecture"), QStringLiteral("Depends")});
    QCOMPARE(fields.exitCode, 0);
    QVERIFY2(fields.output.contains(QStringLiteral("Package: kavolar\n")), qPrintable(fields.output));
    QVERIFY2(fields.output.contains(QStringLiteral("Version: " KV_VERSION "\n")), qPrintable(fields.output));
    QVERIFY2(fields.output.contains(QStringLiteral("Architecture: amd64\n")), qPrintable(fields.output));
    // The fonts are named; the libraries come from dpkg-shlibdeps.
    for (const char* dependency : {"fonts-lohit-taml", "fonts-taml-tscu", "fonts-dejavu-core", "fonts-liberation2",
                                   "libqt6widgets6", "libqt6printsupport6", "libsqlcipher0"})
        QVERIFY2(fields.output.contains(QLatin1String(dependency)), dependency);
}

void PackageTest::layout_data()
{
    QTest::addColumn<QString>("path");  // under usr/
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "bin/kavolar" << true;
    QTest::newRow("new data tool") << "bin/kavolar-newdata" << true;
    QTest::newRow("support tool") << "bin/kavolar-admin" << true;
    QTest::newRow("help page") << "share/kavolar/Help.htm" << false;
    QTest::newRow("starter data file") << "share/kavolar/dataq.kv7" << false;
    QTest::newRow("desktop entry") << "share/applications/org.kavolar.Kavolar.desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/org.kavolar.Kavolar.metainfo.xml" << false;
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/org.kavolar.Kavolar.svg" << false;
    QTest::newRow("program's manual page") << "share/man/man1/kavolar.1.gz" << false;
    QTest::newRow("tool's manual page") << "share/man/man1/kavolar-newdata.1.gz" << false;
    QTest::newRow("support tool's manual page") << "share/man/man1/kavolar-admin.1.gz" << false;
    QTest::newRow("copyright") << "share/doc/kavolar/copyright" << false;
    QTest::newRow("changelog") << "share/doc/kavolar/changelog.gz" << false;
    QTest::newRow("README") << "share/doc/kavolar/README.md" << false;
}

void PackageTest::layout()
{
    // Each row asks for a regular file readable by owner, group and others, whose others' execute
    // bit equals the row's executable column.
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(usr(path));
    QVERIFY2(file.isFile(), qPrintable(file.filePath()));
    // Masked, so other bits such as the owner's write do not affect the comparison.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    QCOMPARE(file.permissions() & everyone, everyone);
    QCOMPARE(file.permission(QFile::ExeOther), executable);
}

// The package brings no header picture: an installed program prints the shop's own details (or its own
// Heder.jpg), never a sample company's.
void PackageTest::noHeaderPicture()
{
    // Walks every file in the unpacked tree; the name is compared ignoring case, so a "heder.JPG"
    // fails too.
    QDirIterator files(m_root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY2(QFileInfo(path).fileName().compare(QStringLiteral("Heder.jpg"), Qt::CaseInsensitive) != 0,
                 qPrintable(path));
    }
    // An exact list, so any extra file there fails; the default name order ignores case, which
    // puts dataq.kv7 before Help.htm.
    QCOMPARE(QDir(usr(QStringLiteral("share/kavolar"))).entryList(QDir::Files),
             (QStringList{QStringLiteral("dataq.kv7"), QStringLiteral("Help.htm")}));
}

void PackageTest::desktopEntryAndIcon()
{
    const QString entryPath = usr(QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop"));
    const Run validate = run(QStringLiteral("desktop-file-validate"), {entryPath});
    // Both a zero exit code and empty output are required, so a printed warning fails the check
    // too.
    QVERIFY2(validate.exitCode == 0 && validate.output.trimmed().isEmpty(), qPrintable(validate.output));

    const QHash<QString, QString> entry = desktopEntry(entryPath);
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    // Started with no arguments, by the name of a program the package installs.
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("kavolar"));
    QVERIFY(QFileInfo(usr(QStringLiteral("bin/kavolar"))).isExecutable());
    QCOMPARE(entry.value(QStringLiteral("Icon")), kAppId);

    // The icon theme holds the named icon at each size in a folder of that size.
    const QDir hicolor(usr(QStringLiteral("share/icons/hicolor")));
    // A missing or unreadable PNG gives a null image of size 0x0 and fails the comparison.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString png = hicolor.filePath(QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(kAppId));
        QCOMPARE(QImage(png).size(), QSize(size, size));
    }
    QFile svg(hicolor.filePath(QStringLiteral("scalable/apps/") + kAppId + QStringLiteral(".svg")));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QVERIFY(svg.readAll().contains("<svg "));
}

void PackageTest::desktopActionsOpenTheSalesReport_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("month");
    QTest::newRow("today") << "today"
                           << "Today's sales" << false;
    QTest::newRow("this month") << "month"
                                << "Sales this month" << true;
}

// The menu entry's actions make the report of their range from the installed tool, into the session's own
// folder, and hand it to the desktop's opener: the action's command line run as the desktop runs it.
void PackageTest::desktopActionsOpenTheSalesReport()
{
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(bool, month);
    const QString entryPath = usr(QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop"));
    // The action's id must be listed in the main group's Actions, and its keys sit in a group
    // named "Desktop Action <id>".
    QVERIFY(desktopEntry(entryPath).value(QStringLiteral("Actions")).split(u';').contains(action));
    const QHash<QString, QString> group = desktopEntry(entryPath, QStringLiteral("Desktop Action ") + action);
    QCOMPARE(group.value(QStringLiteral("Name")), name);
    // splitCommand splits Exec as a shell would; the first word is the program, looked up below in
    // usr/bin only.
    const QStringList command = QProcess::splitCommand(group.value(QStringLiteral("Exec")));
    QVERIFY(!command.isEmpty());

    // A shop with bills of today, of yesterday and of last year.
    QTemporaryDir shop;
    const QString dataFile = QDir(shop.path()).filePath(QStringLiteral("dataq.kv7"));
    createDataFile(dataFile, kTestPassword);
    StoreSettings settings;
    settings.dataFolder = shop.path();
    settings.password = kTestPassword;
    const QDate today = QDate::currentDate();
    auto store = openDataStore(settings);
    // Two bills today (80 + 35.5 = 115.5), one yesterday (120) and one a year back (500), which
    // neither report takes in.
    for (const auto& [day, total] : {std::pair{today, 80.0}, std::pair{today.addDays(-1), 120.0},
                                     std::pair{today.addYears(-1), 500.0}, std::pair{today, 35.5}}) {
        BillContent bill;
        bill.date = dateText(day);
        bill.grandTotal = amountText(total);
        store->saveBill(bill, {});
    }
    // Yesterday falls in the month report except on the first of a month: then the report holds 2
    // bills for 115.5, otherwise 3 bills for 235.5.
    const bool yesterdayCounts = month && today.addDays(-1).month() == today.month();

    // The desktop's opener, recording what it was given.
    QTemporaryDir bin;
    const QString opened = QDir(bin.path()).filePath(QStringLiteral("opened"));
    QFile opener(QDir(bin.path()).filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // The fake opener writes its arguments one per line to a ".part" file and renames it, so the
    // test never reads a half-written file once it exists.
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(opened) + ".part\" && mv \"" +
                 QFile::encodeName(opened) + ".part\" \"" + QFile::encodeName(opened) + "\"\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment = userEnvironment();
    environment.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), shop.path());
    environment.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), kTestPassword);
    // The unpacked bin comes first and the fake opener's folder before the system PATH, so the
    // action reaches this xdg-open, not the desktop's own.
    environment.insert(QStringLiteral("PATH"), usr(QStringLiteral("bin")) + u':' + bin.path() + u':' +
                                                   environment.value(QStringLiteral("PATH")));
    // Searching only usr/bin makes the action's program one that the package installs.
    const QString found = QStandardPaths::findExecutable(command.first(), {usr(QStringLiteral("bin"))});
    QVERIFY2(!found.isEmpty(), qPrintable(command.first()));
    const Run ran = run(found, command.mid(1), environment, 120000);
    QVERIFY2(ran.exitCode == 0, qPrintable(ran.output));
    // The file may appear after the tool returns, so it is polled for up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 10000);
    QFile openedFile(opened);
    QVERIFY(openedFile.open(QIODevice::ReadOnly));
    const QString pdf = QString::fromUtf8(openedFile.readAll()).trimmed();
    // On any day but the first the month action's range differs from today and the file is
    // sales-<first>-to-<today>.pdf; today's action, and the month action on the first, give
    // sales-<today>.pdf.
    const QDate first = month ? QDate(today.year(), today.month(), 1) : today;
    const QString range = first == today
                              ? today.toString(Qt::ISODate)
                              : first.toString(Qt::ISODate) + QStringLiteral("-to-") + today.toString(Qt::ISODate);
    QCOMPARE(pdf, environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/kavolar/sales-") + range +
                      QStringLiteral(".pdf"));
    // pdftotext writes the PDF's text to standard output; the summary is formatted by the same
    // amountText the program uses.
    const Run text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    const QString summary = QStringLiteral("%1 bills, %2 in all")
                                .arg(yesterdayCounts ? 3 : 2)
                                .arg(amountText(yesterdayCounts ? 235.5 : 115.5));
    QVERIFY2(text.output.contains(summary), qPrintable(summary + u'\n' + text.output));
}

void PackageTest::metainfo()
{
    const QString path = usr(QStringLiteral("share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"));
    // "--no-net" keeps the validation from reaching the network; only the exit code is checked.
    const Run validate = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                              QStringLiteral("--explain"), path});
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(file.readAll());
    QVERIFY(xml.contains(QStringLiteral("<id>") + kAppId + QStringLiteral("</id>")));
    QVERIFY(xml.contains(QStringLiteral("<launchable type=\"desktop-id\">") + kAppId +
                         QStringLiteral(".desktop</launchable>")));
    // Every program the package installs is named, so that software centres find the package by it.
    const QStringList programs = QDir(usr(QStringLiteral("bin"))).entryList(QDir::Files);
    QVERIFY(!programs.isEmpty());
    for (const QString& program : programs)
        QVERIFY2(xml.contains(QStringLiteral("<binary>%1</binary>").arg(program)), qPrintable(program));
}

void PackageTest::lintianIsClean()
{
    // "--fail-on error,warning" makes lintian exit non-zero on either; the output is also searched
    // for lines beginning "E: " or "W: ".
    const Run lintian = run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                                                        QStringLiteral("--no-tag-display-limit"), m_package});
    QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.output));
    const QRegularExpression errorOrWarning(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption);
    QVERIFY2(!lintian.output.contains(errorOrWarning), qPrintable(lintian.output));
}

QProcessEnvironment PackageTest::userEnvironment() const
{
    // Every KAVOLAR_ and XDG_ variable is dropped, so neither the machine's settings nor its
    // desktop folders steer the started program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QStringLiteral("KAVOLAR_")) || name.startsWith(QStringLiteral("XDG_")))
            environment.remove(name);
    }
    const QString home = m_work.filePath(QStringLiteral("home"));
    const QString runtime = m_work.filePath(QStringLiteral("runtime"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // The runtime folder is made owner-only, as the XDG base directory rules ask of it.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Offscreen lets the window be shown with no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KAVOLAR_START_CHECK"), QStringLiteral("1"));
    return environment;
}

Run PackageTest::startProgram(const QProcessEnvironment& environment) const
{
    return run(usr(QStringLiteral("bin/kavolar")), {}, environment, 120000);
}

void PackageTest::firstAndSecondStart()
{
    const QProcessEnvironment environment = userEnvironment();
    // With no setting naming a folder, the program is expected to take this one under the new
    // HOME.
    const QString dataFolder = m_work.filePath(QStringLiteral("home/.local/share/kavolar"));
    const QString dataFile = QDir(dataFolder).filePath(QStringLiteral("dataq.kv7"));
    const QString shown = QStringLiteral("kavolar: main window shown, data file ") + dataFile;

    // First start: the starter file is copied, the one-time message names the folder, the window shows.
    const Run first = startProgram(environment);
    QVERIFY2(first.exitCode == 0, qPrintable(first.output));
    QVERIFY2(first.output.contains(shown), qPrintable(first.output));
    // Exactly one message line: the one-time notice, not repeated.
    QCOMPARE(first.output.count(QStringLiteral("kavolar: message: ")), 1);
    QVERIFY2(first.output.contains(QStringLiteral("kavolar: message: ")) && first.output.contains(dataFolder) &&
                 first.output.contains(QStringLiteral("kavolar-admin password")),
             qPrintable(first.output));
    // The mask 0x7077 keeps owner, group and other bits but not Qt's user bits, so the copied file
    // must be read-write for its owner and nothing for anyone else.
    QCOMPARE(QFile::permissions(dataFile) & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
    // Read with the default password: a fresh copy starts bills at 100001, stock serials at 1,
    // with no stock items.
    const DataFileSummary fresh = summarizeDataFile(dataFile, StoreSettings::defaultPassword());
    QCOMPARE(fresh.nextBill, 100001);
    QCOMPARE(fresh.nextStockSerial, 1);
    QCOMPARE(fresh.stockItems, 0);

    // The shop's work goes into that file ...
    StoreSettings settings;
    settings.dataFolder = dataFolder;
    settings.password = StoreSettings::defaultPassword();
    // Adding one stock item between the starts shows that the second start opens this same file
    // and not a new copy.
    openDataStore(settings)->addStockItem({QStringLiteral("Rice"), QStringLiteral("5"), QStringLiteral("40"),
                                           QStringLiteral("35"), QStringLiteral("01/Jan/2027")});

    // ... and the second start opens the same file, with no message and no new copy.
    const Run second = startProgram(environment);
    QVERIFY2(second.exitCode == 0, qPrintable(second.output));
    QVERIFY2(second.output.contains(shown), qPrintable(second.output));
    QVERIFY2(!second.output.contains(QStringLiteral("kavolar: message: ")), qPrintable(second.output));
    QCOMPARE(summarizeDataFile(dataFile, settings.password).stockItems, 1);
    // Only the data file and its lock may be in the folder: no second copy is made.
    QCOMPARE(QDir(dataFolder).entryList(QDir::Files),
             (QStringList{QStringLiteral("dataq.kv7"), QStringLiteral("dataq.kv7.lock")}));
}

void PackageTest::missingFileElsewhereKeepsItsMessage()
{
    // A data folder named by a setting that holds no file: the coded start-up failure, and no file is made.
    QProcessEnvironment environment = userEnvironment();
    const QString elsewhere = m_work.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // The folder exists but holds no data file.
    environment.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), elsewhere);
    const Run start = startProgram(environment);
    // The program exits with 0 even here; the coded message in its output and the still-empty
    // folder show the failure.
    QVERIFY2(start.exitCode == 0, qPrintable(start.output));
    QVERIFY2(start.output.contains(QStringLiteral("(Error Code - MR/KV/07/TRM - 3024)")), qPrintable(start.output));
    QVERIFY2(!start.output.contains(QStringLiteral("main window shown")), qPrintable(start.output));
    QVERIFY(QDir(elsewhere).isEmpty());
}

// The old program's data file stops the start with steps that refer to the README: the message names
// the README the package installed, and that one holds the section.
void PackageTest::oldFileMessageNamesTheInstalledReadme()
{
    QProcessEnvironment environment = userEnvironment();
    const QString folder = m_work.filePath(QStringLiteral("oldshop"));
    QDir().mkpath(folder);
    QFile old(QDir(folder).filePath(QStringLiteral("dataq.kv7")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // A 2048-byte file: the given 20 bytes, then zeros.
    QByteArray page("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    page.resize(2048, '\0');
    old.write(page);
    old.close();
    environment.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), folder);
    const Run start = startProgram(environment);
    QVERIFY2(start.output.contains(QStringLiteral("made by the old program")), qPrintable(start.output));
    // The README path is taken from after the quoted section title; "\S+" makes it a path without
    // spaces.
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("\"Coming from the old program\" in (\\S+README\\.md)")).match(start.output);
    QVERIFY2(named.hasMatch(), qPrintable(start.output));
    // Canonical paths resolve links and relative parts before the two are compared.
    QCOMPARE(QFileInfo(named.captured(1)).canonicalFilePath(),
             QFileInfo(usr(QStringLiteral("share/doc/kavolar/README.md"))).canonicalFilePath());
    QFile readme(named.captured(1));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    // The newlines on both sides make the heading a level-two heading on a line of its own.
    QVERIFY(readme.readAll().contains("\n## Coming from the old program\n"));
}

// The test needs no GUI application of its own; the started program shows its window offscreen.
QTEST_GUILESS_MAIN(PackageTest)
#include "test_package.moc"
