// An installed program: where its data and settings live, the starter data file of the first start,
// where its own files are found, the starter file the build makes, and the icon its windows carry.

#include "common/programfiles.h"
#include "datacare/starterdata.h"
#include "display/programicon.h"
#include "store/datastore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace kv;
using namespace kv::test;

namespace {

// The owner's, the group's and the others' permissions (not the ones Qt works out for the current user).
constexpr QFile::Permissions kModeBits(0x7077);

bool runningAsRoot() { return ::geteuid() == 0; }

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeSettings(const QString& path, const QString& key, const QString& value)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(key, value);
}

// A user's home with its own data and config folders, a build folder and an installed tree
// (<prefix>/bin, <prefix>/share/kavolar with the starter file). No KAVOLAR_ variable is set.
class Computer {
public:
    Computer()
    {
        m_env.set("XDG_DATA_HOME", path(QStringLiteral("home/.local/share")));
        m_env.set("XDG_CONFIG_HOME", path(QStringLiteral("home/.config")));
        for (const char* name : {"KAVOLAR_DATA_FOLDER", "KAVOLAR_DB_PASSWORD", "KAVOLAR_DB_SERVER"})
            m_env.set(name, QString());
        QDir().mkpath(buildFolder());
        QDir().mkpath(installedBin());
        QDir().mkpath(sharedFolder());
    }
    QString path(const QString& relative) const { return QDir(m_root.path()).filePath(relative); }
    QString buildFolder() const { return path(QStringLiteral("src/build")); }
    QString installedBin() const { return path(QStringLiteral("usr/bin")); }
    QString sharedFolder() const { return path(QStringLiteral("usr/share/kavolar")); }
    QString starterFile() const { return QDir(sharedFolder()).filePath(QStringLiteral("dataq.kv7")); }
    QString userData() const { return path(QStringLiteral("home/.local/share/kavolar")); }
    QString userConfigFile() const { return path(QStringLiteral("home/.config/kavolar/kavolar.conf")); }
    void makeStarterFile() const { createDataFile(starterFile(), StoreSettings::defaultPassword()); }
    ScopedEnvironment& environment() { return m_env; }

private:
    QTemporaryDir m_root;
    ScopedEnvironment m_env;
};

}  // namespace

class InstallTest : public QObject {
    Q_OBJECT
private slots:
    void dataFolderRule_data();
    void dataFolderRule();
    void readOnlyProgramFolder();
    void sameFolderForEveryProgram();
    void firstStartCopiesStarterFile();
    void noStarterFileCopied_data();
    void noStarterFileCopied();
    void unwritableUserFolderLeavesNothing();
    void programFiles_data();
    void programFiles();
    void starterFileOfTheBuild();
    void starterFileIgnoresSettings();
    void newDataAfterAKilledRun();
    void iconCarriesInstalledSizes();
};

void InstallTest::dataFolderRule_data()
{
    QTest::addColumn<bool>("installed");          // the program lies in usr/bin, else in a build folder
    QTest::addColumn<bool>("dataFileBeside");     // a dataq.kv7 beside the program
    QTest::addColumn<QString>("variable");        // KAVOLAR_DATA_FOLDER
    QTest::addColumn<QString>("besideSetting");   // [data] folder in kavolar.conf beside the program
    QTest::addColumn<QString>("userSetting");     // [data] folder in ~/.config/kavolar/kavolar.conf
    QTest::addColumn<QString>("expectedFolder");  // "program", "user" or a path under the temporary root
    QTest::addColumn<bool>("userPasswordRead");   // the user's settings file is the one read

    const auto row = [](const char* name, bool installed, bool dataFileBeside, const char* variable,
                        const char* besideSetting, const char* userSetting, const char* expectedFolder,
                        bool userPasswordRead) {
        QTest::newRow(name) << installed << dataFileBeside << QString::fromUtf8(variable)
                            << QString::fromUtf8(besideSetting) << QString::fromUtf8(userSetting)
                            << QString::fromUtf8(expectedFolder) << userPasswordRead;
    };
    row("build folder", false, false, "", "", "", "program", false);
    row("build folder ignores the user's settings", false, false, "", "", "elsewhere", "program", false);
    row("installed", true, false, "", "", "", "user", true);
    row("installed with a data file beside it", true, true, "", "", "", "program", false);
    row("installed, the user's settings", true, false, "", "", "shop", "user/shop", true);
    row("installed, the user's settings, absolute", true, false, "", "", "@/srv/shop", "@/srv/shop", true);
    row("installed, settings beside the program win", true, false, "", "@/beside", "shop", "@/beside", false);
    row("installed, the variable wins", true, false, "@/variable", "", "shop", "@/variable", true);
    row("build folder, the variable wins", false, false, "@/variable", "", "", "@/variable", false);
}

void InstallTest::dataFolderRule()
{
    QFETCH(bool, installed);
    QFETCH(bool, dataFileBeside);
    QFETCH(QString, variable);
    QFETCH(QString, besideSetting);
    QFETCH(QString, userSetting);
    QFETCH(QString, expectedFolder);
    QFETCH(bool, userPasswordRead);

    Computer computer;
    // "@/x" names a folder under the temporary root.
    const auto resolve = [&](const QString& value) {
        return value.startsWith(u'@') ? computer.path(value.mid(2)) : value;
    };
    const QString program = installed ? computer.installedBin() : computer.buildFolder();
    if (dataFileBeside)
        writeFile(QDir(program).filePath(QStringLiteral("dataq.kv7")), "x");
    computer.environment().set("KAVOLAR_DATA_FOLDER", resolve(variable));
    if (!besideSetting.isEmpty())
        writeSettings(QDir(program).filePath(QStringLiteral("kavolar.conf")), QStringLiteral("data/folder"),
                      resolve(besideSetting));
    writeSettings(computer.userConfigFile(), QStringLiteral("data/password"), QStringLiteral("the user's"));
    if (!userSetting.isEmpty())
        writeSettings(computer.userConfigFile(), QStringLiteral("data/folder"), resolve(userSetting));

    const StoreSettings settings = StoreSettings::load(program);
    QString expected = resolve(expectedFolder);
    if (expectedFolder == u"program")
        expected = program;
    else if (expectedFolder.startsWith(u"user"))
        expected = computer.userData() + expectedFolder.mid(4);
    QCOMPARE(settings.dataFolder, expected);
    QCOMPARE(settings.password == u"the user's", userPasswordRead);
    QCOMPARE(settings.backupFolderPath(), QDir(expected).filePath(QStringLiteral("backups")));
}

void InstallTest::readOnlyProgramFolder()
{
    // A program folder that cannot be written counts as installed even outside an installed tree.
    if (runningAsRoot())
        QSKIP("root can write to every folder");
    Computer computer;
    const QString program = computer.path(QStringLiteral("opt/kavolar"));
    QDir().mkpath(program);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    const StoreSettings settings = StoreSettings::load(program);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(settings.dataFolder, computer.userData());
}

void InstallTest::sameFolderForEveryProgram()
{
    // The program and its command-line tools carry different application names; the folder is the same.
    Computer computer;
    const QString savedName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Kavolar2007"));
    const QString program = StoreSettings::load(computer.installedBin()).dataFolder;
    QCoreApplication::setApplicationName(QStringLiteral("kavolar-newdata"));
    const QString tool = StoreSettings::load(computer.installedBin()).dataFolder;
    QCoreApplication::setApplicationName(savedName);
    QCOMPARE(program, computer.userData());
    QCOMPARE(tool, program);
    QCOMPARE(userDataFolder(), computer.userData());
}

void InstallTest::firstStartCopiesStarterFile()
{
    Computer computer;
    computer.makeStarterFile();
    const StoreSettings settings = StoreSettings::load(computer.installedBin());
    QCOMPARE(settings.dataFolder, computer.userData());

    const std::optional<QString> message = provideStarterDataFile(settings, computer.installedBin());
    QVERIFY(message);
    QVERIFY2(message->contains(computer.userData()), qPrintable(*message));
    QVERIFY2(message->contains(QStringLiteral("kavolar-admin password")), qPrintable(*message));
    // The command refuses while the program runs: the first message says so, not only the refusal.
    QVERIFY2(message->contains(QStringLiteral("Close this program first")), qPrintable(*message));
    QVERIFY(!message->contains(StoreSettings::defaultPassword()));

    const QString copied = settings.dataFilePath();
    QCOMPARE(readFile(copied), readFile(computer.starterFile()));
    QCOMPARE(QFile::permissions(copied) & kModeBits, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFile::permissions(computer.userData()) & kModeBits,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(QDir(computer.userData()).entryList(QDir::Files), QStringList{QStringLiteral("dataq.kv7")});
    const DataFileSummary summary = summarizeDataFile(copied, settings.password);
    QCOMPARE(summary.nextBill, 100001);
    QCOMPARE(summary.nextStockSerial, 1);

    // The next start finds the shop's file and leaves it as it is.
    openDataStore(settings)->addStockItem({QStringLiteral("Rice"), QStringLiteral("5"), QStringLiteral("40"),
                                           QStringLiteral("35"), QStringLiteral("01/Jan/2027")});
    QVERIFY(!provideStarterDataFile(StoreSettings::load(computer.installedBin()), computer.installedBin()));
    QCOMPARE(summarizeDataFile(copied, settings.password).stockItems, 1);
}

void InstallTest::noStarterFileCopied_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("build folder") << "build";
    QTest::newRow("data folder set by the variable") << "variable";
    QTest::newRow("data folder set by the user's settings") << "setting";
    QTest::newRow("data on a server") << "server";
    QTest::newRow("no starter file installed") << "no starter";
}

void InstallTest::noStarterFileCopied()
{
    // Outside the first start of an installed program, nothing is made: the missing file keeps its
    // start-up failure.
    QFETCH(QString, situation);
    Computer computer;
    if (situation != u"no starter")
        computer.makeStarterFile();
    QString program = computer.installedBin();
    const QString elsewhere = computer.path(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    if (situation == u"build")
        program = computer.buildFolder();
    else if (situation == u"variable")
        computer.environment().set("KAVOLAR_DATA_FOLDER", elsewhere);
    else if (situation == u"setting")
        writeSettings(computer.userConfigFile(), QStringLiteral("data/folder"), elsewhere);
    else if (situation == u"server")
        computer.environment().set("KAVOLAR_DB_SERVER", QStringLiteral("host=localhost dbname=shop"));

    const StoreSettings settings = StoreSettings::load(program);
    QVERIFY(!provideStarterDataFile(settings, program));
    QVERIFY(!QFileInfo::exists(computer.userData()));
    QVERIFY(QDir(elsewhere).isEmpty());
    QVERIFY(!QFileInfo::exists(QDir(program).filePath(QStringLiteral("dataq.kv7"))));
}

void InstallTest::unwritableUserFolderLeavesNothing()
{
    Computer computer;
    computer.makeStarterFile();
    // The user's data folder cannot be made: a file stands where its parent should be.
    writeFile(computer.path(QStringLiteral("blocked")), "not a folder");
    computer.environment().set("XDG_DATA_HOME", computer.path(QStringLiteral("blocked")));
    const StoreSettings settings = StoreSettings::load(computer.installedBin());
    QVERIFY(!provideStarterDataFile(settings, computer.installedBin()));

    if (runningAsRoot())
        return;
    // A user's data folder that exists but cannot be written: no half-made file stays behind.
    computer.environment().set("XDG_DATA_HOME", computer.path(QStringLiteral("home/.local/share")));
    QDir().mkpath(computer.userData());
    QFile::setPermissions(computer.userData(), QFile::ReadOwner | QFile::ExeOwner);
    const bool copied =
        bool(provideStarterDataFile(StoreSettings::load(computer.installedBin()), computer.installedBin()));
    QFile::setPermissions(computer.userData(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!copied);
    QVERIFY(QDir(computer.userData()).isEmpty());
}

void InstallTest::programFiles_data()
{
    QTest::addColumn<QStringList>("present");  // files that exist: "beside/x", "shared/x", "data/x"
    QTest::addColumn<QString>("expectedHelp");
    QTest::addColumn<QString>("expectedHeader");  // empty: no header picture, the page's built-in header

    QTest::newRow("beside the program") << QStringList{"beside/Help.htm", "beside/Heder.jpg", "shared/Help.htm",
                                                       "shared/Heder.jpg"}
                                        << "beside/Help.htm"
                                        << "";
    QTest::newRow("installed") << QStringList{"shared/Help.htm", "shared/Heder.jpg"} << "shared/Help.htm"
                               << "";
    QTest::newRow("the shop's own header")
        << QStringList{"shared/Help.htm", "shared/Heder.jpg", "data/Heder.jpg", "data/Help.htm"} << "shared/Help.htm"
        << "data/Heder.jpg";
    QTest::newRow("nowhere: the place beside the program is named") << QStringList{} << "beside/Help.htm"
                                                                    << "";
}

void InstallTest::programFiles()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expectedHelp);
    QFETCH(QString, expectedHeader);
    Computer computer;
    const QHash<QString, QString> folders{{QStringLiteral("beside"), computer.installedBin()},
                                          {QStringLiteral("shared"), computer.sharedFolder()},
                                          {QStringLiteral("data"), computer.userData()}};
    const auto place = [&](const QString& token) {
        const QStringList parts = token.split(u'/');
        return QDir(folders.value(parts[0])).filePath(parts[1]);
    };
    for (const QString& file : present)
        writeFile(place(file), "x");

    QCOMPARE(sharedFilesFolder(computer.installedBin()), computer.sharedFolder());
    QCOMPARE(findHelpPage(computer.installedBin()), place(expectedHelp));
    QCOMPARE(findHeaderPicture(computer.userData()), expectedHeader.isEmpty() ? QString() : place(expectedHeader));
}

void InstallTest::starterFileOfTheBuild()
{
    // The file the package ships: keyed with the default password, empty, counters 100001 and 1.
    const QString starter = QStringLiteral(KV_STARTER_FILE);
    QVERIFY2(QFileInfo::exists(starter), qPrintable(starter));
    const DataFileSummary summary = summarizeDataFile(starter, StoreSettings::defaultPassword());
    QCOMPARE(summary.nextBill, 100001);
    QCOMPARE(summary.nextStockSerial, 1);
    QCOMPARE(summary.stockItems, 0);
    QCOMPARE(summary.savedBills, 0);
}

void InstallTest::starterFileIgnoresSettings()
{
    // The build makes the starter file with --default-password: a password in the build's environment
    // cannot reach it.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("dataq.kv7"));
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), QStringLiteral("leaked from the build"));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(KV_NEWDATA), {QStringLiteral("--default-password"), file});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(summarizeDataFile(file, StoreSettings::defaultPassword()).nextBill, 100001);
}

// kavolar-newdata killed in the middle of its work leaves its part file and journal; the next run for the
// same file removes them, says so, and makes the file.
void InstallTest::newDataAfterAKilledRun()
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString file = dir.filePath(QStringLiteral("dataq.kv7"));
    const auto leftovers = [&] {
        return dir.entryList({QStringLiteral("dataq.kv7.part-*")}, QDir::Files | QDir::Hidden, QDir::Name);
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), kTestPassword);
    QProcess killed;
    killed.setProcessEnvironment(environment);
    killed.start(QStringLiteral(KV_NEWDATA), {QStringLiteral("--bills"), QStringLiteral("2000000"), file});
    QVERIFY(killed.waitForStarted());
    // Killed while it writes the bills: its journal is there.
    QTRY_VERIFY_WITH_TIMEOUT(leftovers().size() == 2, 60000);
    killed.kill();
    QVERIFY(killed.waitForFinished());
    const QStringList left = leftovers();
    QCOMPARE(left.size(), 2);
    QVERIFY2(left.last().endsWith(QLatin1String("-journal")), qPrintable(left.join(u' ')));
    QVERIFY(!QFile::exists(file));

    QProcess next;
    next.setProcessEnvironment(environment);
    next.start(QStringLiteral(KV_NEWDATA), {file});
    QVERIFY(next.waitForFinished(60000));
    QCOMPARE(next.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(next.readAllStandardOutput());
    for (const QString& name : left)
        QVERIFY2(said.contains(
                     QStringLiteral("Removed %1, left by an earlier run that did not finish.").arg(dir.filePath(name))),
                 qPrintable(said));
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dataq.kv7")});
    QCOMPARE(summarizeDataFile(file, kTestPassword).nextBill, 100001);
}

void InstallTest::iconCarriesInstalledSizes()
{
    // The windows' icon is the one the desktop shows for the menu entry, in every installed size.
    const QIcon icon = programIcon();
    QVERIFY(!icon.isNull());
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString installed =
            QStringLiteral(KV_ICON_FOLDER "/hicolor/%1x%1/apps/org.kavolar.Kavolar.png").arg(size);
        const QImage expected = QImage(installed).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(!expected.isNull(), qPrintable(installed));
        QCOMPARE(expected.size(), QSize(size, size));
        QCOMPARE(icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 expected);
    }
}

QTEST_MAIN(InstallTest)
#include "test_install.moc"
