// kavolar-admin password: the change of the data file's password and of the settings file, its refusals,
// a full disk, and the former password kept only while the change works.

#include "admintool.h"
#include "app/mainwindow.h"
#include "common/settingsfile.h"
#include "datacare/password.h"
#include "store/file/datafile.h"
#include "store/file/keycache.h"
#include "store/file/sqlcipher.h"
#include "storedata.h"
#include "testsupport.h"

#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace kv;
using namespace kv::admintest;
using kv::test::TempDataFile;

class AdminPasswordTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void passwordChange();
    void passwordRefusals_data();
    void passwordRefusals();
    void passwordRoundOnAnInstalledProgram();
    void passwordOnAFullDisk_data();
    void passwordOnAFullDisk();
    void formerPasswordInTheSettingsOpensTheFile_data();
    void formerPasswordInTheSettingsOpensTheFile();
    void passwordChangeKeepsTheFormerOneOnlyWhileItWorks();
};

void AdminPasswordTest::passwordChange()
{
    TempDataFile file(NewDataOptions{true, 0, 4});
    const StoreSettings old = file.settings();
    // The running program's store has derived and cached the old key.
    DataFileStore program(old);
    QCOMPARE(program.billCount(), 4);
    QFile data(file.path());
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QByteArray salt = data.read(KeyCache::kSaltBytes);
    data.close();

    Tool tool(old);
    tool.secrets = {QStringLiteral("ஒரு புதிய சொல் 2026")};  // the settings' password opens it: not asked
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Ok));
    // The settings file beside this (not installed) program is written, and the variable that comes before
    // it is named.
    const QString settingsFile = QDir(file.folder()).filePath(QStringLiteral("kavolar.conf"));
    QVERIFY2(tool.out().contains(settingsFile), qPrintable(tool.out()));
    QVERIFY2(tool.out().contains(QLatin1String("KAVOLAR_DB_PASSWORD is set")), qPrintable(tool.out()));
    QCOMPARE(settingsfile::read(settingsFile).value(QStringLiteral("data/password")),
             QStringLiteral("ஒரு புதிய சொல் 2026"));
    QVERIFY(!tool.out().contains(QStringLiteral("புதிய")));  // the password itself is never shown
    QVERIFY(!tool.err().contains(QStringLiteral("புதிய")));
    QVERIFY(tool.secrets.isEmpty());

    // The key cached from the old password no longer opens the file: the store says so, it does not read
    // with a stale key.
    try {
        program.billCount();
        QFAIL("the old key still opens the file");
    } catch (const StoreError& e) {
        QCOMPARE(e.code(), StoreError::NotADatabase);
    }
    StoreSettings fresh = old;
    fresh.password = QStringLiteral("ஒரு புதிய சொல் 2026");
    QCOMPARE(openDataStore(fresh)->billCount(), 4);
    // The key the cache derives for the new password opens it as a raw key; the old one does not.
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QByteArray saltAfter = data.read(KeyCache::kSaltBytes);
    KeyCache cache;
    sql::Connection raw(file.path(), cache.rawKey(fresh.password.toUtf8(), saltAfter), sql::Connection::KeyKind::Raw);
    QVERIFY_THROWS_EXCEPTION(StoreError, sql::Connection(file.path(), cache.rawKey(old.password.toUtf8(), salt),
                                                         sql::Connection::KeyKind::Raw));
}

void AdminPasswordTest::passwordRefusals_data()
{
    QTest::addColumn<bool>("settingsOpen");  // the settings' password opens the file (else it is asked for)
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wrong current password") << false << QStringList{"guess", "new"} << false << "does not open";
    QTest::newRow("input ends before the current password") << false << QStringList{} << false << "are needed";
    QTest::newRow("empty new password") << true << QStringList{""} << false << "is empty";
    QTest::newRow("input ends") << true << QStringList{} << false << "is needed";
    QTest::newRow("same as before") << true << QStringList{"test-password"} << false << "is the current one";
    QTest::newRow("same as the one given")
        << false << QStringList{"test-password", "test-password"} << false << "is the current one";
    QTest::newRow("typed twice, differently") << true << QStringList{"new", "nwe"} << true << "differ";
}

void AdminPasswordTest::passwordRefusals()
{
    QFETCH(bool, settingsOpen);
    QFETCH(QStringList, secrets);
    QFETCH(bool, terminal);
    QFETCH(QString, expected);
    TempDataFile file(NewDataOptions{true, 0, 2});
    const QByteArray before = test::fileHash(file.path());
    StoreSettings settings = file.settings();
    if (!settingsOpen)
        settings.password = QStringLiteral("not this one");
    Tool tool(settings);
    tool.context.secretsFromTerminal = terminal;
    tool.secrets = secrets;
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Failed));
    QVERIFY2(tool.err().contains(expected), qPrintable(tool.err()));
    QVERIFY(tool.err().contains(QLatin1String("Nothing was changed")));
    QCOMPARE(test::fileHash(file.path()), before);
    QVERIFY(!QFileInfo::exists(QDir(file.folder()).filePath(QStringLiteral("kavolar.conf"))));
    for (const QString& secret : secrets)
        QVERIFY(secret.size() < 4 || !tool.err().contains(secret));
}

void AdminPasswordTest::passwordRoundOnAnInstalledProgram()
{
    // A fresh desktop account and an installed tree: the first start brings the starter file, the tool
    // gives it a new password, and the next start opens it with that.
    QTemporaryDir root;
    const auto at = [&](const char* relative) { return QDir(root.path()).filePath(QLatin1String(relative)); };
    test::ScopedEnvironment env;
    env.set("XDG_DATA_HOME", at("home/.local/share"));
    env.set("XDG_CONFIG_HOME", at("home/.config"));
    env.set("XDG_RUNTIME_DIR", at("run"));
    for (const char* name : {"KAVOLAR_DATA_FOLDER", "KAVOLAR_DB_PASSWORD", "KAVOLAR_DB_SERVER"})
        env.set(name, QString());
    const QString bin = at("usr/bin");
    for (const char* folder : {"usr/bin", "usr/share/kavolar", "run"})
        QVERIFY(QDir().mkpath(at(folder)));
    QFile::setPermissions(at("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    createDataFile(at("usr/share/kavolar/dataq.kv7"), StoreSettings::defaultPassword());
    const QString userSettings = at("home/.config/kavolar/kavolar.conf");
    const QString fresh = QStringLiteral("புதிய சொல், 2027");

    test::RecordingMessages messages;
    {
        MainWindow first(StartupEnvironment::forProgramIn(bin));
        QVERIFY(first.load());
    }
    QCOMPARE(messages.boxes.size(), 1);  // where the shop's new data file is
    QVERIFY(messages.boxes[0].text.contains(QLatin1String("kavolar-admin password")));
    messages.boxes.clear();
    QString error;
    QVERIFY(settingsfile::setValue(userSettings, QStringLiteral("shop"), QStringLiteral("name"),
                                   QStringLiteral("Murugan Stores, Madurai"), &error));

    Tool tool(StoreSettings::load(bin));
    tool.context.programFolder = bin;
    tool.secrets = {fresh};  // the settings' password opens the file: only the new one is asked for
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Ok));
    QVERIFY(tool.secrets.isEmpty());
    QVERIFY2(tool.out().contains(userSettings), qPrintable(tool.out()));
    QVERIFY(!tool.out().contains(bin));
    QVERIFY(!tool.out().contains(fresh));
    QVERIFY(!QFileInfo::exists(QDir(bin).filePath(QStringLiteral("kavolar.conf"))));
    QCOMPARE(QFile::permissions(userSettings) & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
    const QHash<QString, QString> written = settingsfile::read(userSettings);
    QCOMPARE(written.value(QStringLiteral("data/password")), fresh);
    QCOMPARE(written.value(QStringLiteral("shop/name")), QStringLiteral("Murugan Stores, Madurai"));

    {
        MainWindow next(StartupEnvironment::forProgramIn(bin));
        QVERIFY(next.load());
    }
    QVERIFY2(messages.boxes.isEmpty(), qPrintable(messages.boxes.value(0).text));
    StoreSettings delivered = StoreSettings::load(bin);
    delivered.password = StoreSettings::defaultPassword();
    QVERIFY_THROWS_EXCEPTION(StoreError, openDataStore(delivered)->billCount());
}

void AdminPasswordTest::passwordOnAFullDisk_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file size limit") << "rlimit"
                                     << "File too large";
    QTest::newRow("full disk") << "tmpfs"
                               << "No space left on device";
}

void AdminPasswordTest::passwordOnAFullDisk()
{
    QFETCH(QString, limit);
    QFETCH(QString, reason);
    // The rewrite of every page needs a journal as large as the file: a disk without that room refuses it.
    TempDataFile file(NewDataOptions{true, 0, 3000});
    const qint64 size = QFileInfo(file.path()).size();
    QVERIFY(size > 200000);
    QTemporaryDir work;
    const QString before = QDir(work.path()).filePath(QStringLiteral("before.kv7"));
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("after")));
    const QString after = QDir(work.path()).filePath(QStringLiteral("after/dataq.kv7"));
    QVERIFY(QFile::copy(file.path(), before));
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), test::kTestPassword);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.path());
    const QString program = toolIn(work.path());
    if (limit == QLatin1String("rlimit")) {
        env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), file.folder());
        tool.setChildProcessModifier([size] {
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
        const QString disk = QDir(work.path()).filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), disk);
        tool.setProcessEnvironment(env);
        const QString script =
            QStringLiteral("mount -t tmpfs -o size=%1 tmpfs \"$1\" || exit 77; cp \"$2\" \"$1/\" || exit 78; "
                           "\"$3\" password; status=$?; cp \"$1/dataq.kv7\" \"$4\"; exit $status");
        tool.start(QStringLiteral("unshare"), {QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                               QStringLiteral("sh"), QStringLiteral("-c"), script.arg(size + 40960),
                                               QStringLiteral("sh"), disk, file.path(), program, after});
    }
    QVERIFY(tool.waitForStarted());
    tool.write("new-password\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    const QString said = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    if (tool.exitCode() == 77)
        QSKIP(qPrintable(QStringLiteral("no small disk can be mounted here: ") + said));
    const QString result = limit == QLatin1String("rlimit") ? file.path() : after;
    QCOMPARE(tool.exitCode(), int(admin::Failed));
    QVERIFY2(said.contains(reason), qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("unchanged")), qPrintable(said));
    QVERIFY2(!said.contains(QLatin1String("does not open")), qPrintable(said));
    QVERIFY(!said.contains(QLatin1String("new-password")));
    QCOMPARE(test::fileHash(result), test::fileHash(before));
    QCOMPARE(test::summarizeDataFile(result, test::kTestPassword).savedBills, 3000);
}

void AdminPasswordTest::formerPasswordInTheSettingsOpensTheFile_data()
{
    QTest::addColumn<bool>("rekeyed");     // the data file is on the new password
    QTest::addColumn<bool>("formerKept");  // the settings file keeps the former password
    QTest::newRow("the file still on the former password") << false << true;
    QTest::newRow("the file on the new password") << true << true;
    QTest::newRow("the file on the former password, which the settings do not keep") << false << false;
}

// A password change cut short between its steps leaves the settings file with the new password and the former
// one: the program and the tool open the file with whichever opens it.
void AdminPasswordTest::formerPasswordInTheSettingsOpensTheFile()
{
    QFETCH(bool, rekeyed);
    QFETCH(bool, formerKept);
    const QString fresh = QStringLiteral("a new one, 2027");
    TempDataFile file(NewDataOptions{true, 0, 5});
    if (rekeyed)
        changePassword(file.settings(), test::kTestPassword, fresh);
    const QString settingsFile = QDir(file.folder()).filePath(QStringLiteral("kavolar.conf"));
    QString error;
    QVERIFY(settingsfile::setValue(settingsFile, QStringLiteral("data"), QStringLiteral("password"), fresh, &error));
    if (formerKept)
        QVERIFY(settingsfile::setValue(settingsFile, QStringLiteral("data"), QStringLiteral("previous_password"),
                                       test::kTestPassword, &error));
    test::ScopedEnvironment environment;
    environment.set("KAVOLAR_DB_PASSWORD", QString());
    const StoreSettings loaded = StoreSettings::load(file.folder());
    QCOMPARE(loaded.dataFilePath(), file.path());
    const bool opens = rekeyed || formerKept;

    QTemporaryDir runtime;
    test::RecordingMessages messages;
    {
        MainWindow program({loaded, file.folder(), QDir(runtime.path()).filePath(QStringLiteral("kavolar.lock"))});
        QCOMPARE(program.load(), opens);
        if (opens)
            QCOMPARE(program.storeSettings().password, rekeyed ? fresh : test::kTestPassword);
    }
    QCOMPARE(messages.boxes.size(), opens ? 0 : 1);

    Tool tool(loaded);
    QCOMPARE(tool.run({QStringLiteral("check")}), int(opens ? admin::Ok : admin::Failed));
    QCOMPARE(tool.out().contains(QLatin1String("Everything is in order.")), opens);
}

// The former password stays in the settings file only while the data file may still be on it.
void AdminPasswordTest::passwordChangeKeepsTheFormerOneOnlyWhileItWorks()
{
    TempDataFile file(NewDataOptions{true, 0, 3});
    const QString settingsFile = QDir(file.folder()).filePath(QStringLiteral("kavolar.conf"));
    Tool tool(file.settings());
    tool.secrets = {QStringLiteral("second")};
    QCOMPARE(tool.run({QStringLiteral("password")}), int(admin::Ok));
    const QHash<QString, QString> written = settingsfile::read(settingsFile);
    QCOMPARE(written.value(QStringLiteral("data/password")), QStringLiteral("second"));
    QVERIFY(!written.contains(QStringLiteral("data/previous_password")));

    // A settings file that cannot be written stops the change before the data file is touched.
    const QByteArray before = test::fileHash(file.path());
    QVERIFY(QFile::remove(settingsFile));
    QVERIFY(QDir().mkpath(settingsFile));  // a folder in its place: no file can be renamed over it
    StoreSettings now = file.settings();
    now.password = QStringLiteral("second");
    Tool blocked(now);
    blocked.secrets = {QStringLiteral("third")};
    QCOMPARE(blocked.run({QStringLiteral("password")}), int(admin::Failed));
    QVERIFY2(blocked.err().contains(settingsFile), qPrintable(blocked.err()));
    QVERIFY(blocked.err().contains(QLatin1String("Nothing was changed")));
    QCOMPARE(test::fileHash(file.path()), before);
}

QTEST_MAIN(AdminPasswordTest)
#include "test_admin_password.moc"
