// kavolar-admin backup and restore, of a data file and of a server; the data lock that keeps restore and
// password from a file the program uses; what stopped runs left.

#include "admintool.h"
#include "app/mainwindow.h"
#include "common/instancelock.h"
#include "datacare/backup.h"
#include "store/changewatcher.h"
#include "store/file/sqlcipher.h"
#include "store/records.h"
#include "store/server/pq.h"
#include "store/server/tilllock.h"
#include "storedata.h"
#include "testsupport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;
using namespace kv::admintest;
using kv::test::SetClock;
using kv::test::TempDataFile;

class AdminBackupTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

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
};

void AdminBackupTest::backupCommand()
{
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 8});
    Tool tool(file.settings());
    const QString usb = QDir(file.folder()).filePath(QStringLiteral("usb"));
    QDir().mkpath(usb);

    // To a folder: named with the date, like the daily copies.
    QCOMPARE(tool.run({QStringLiteral("backup"), usb}), int(admin::Ok));
    const QString dated = QDir(usb).filePath(QStringLiteral("dataq-2026-12-13.kv7"));
    QVERIFY2(tool.out().contains(dated), qPrintable(tool.out()));
    checkBackupFile(dated, test::kTestPassword);
    // To a new file name.
    const QString named = QDir(usb).filePath(QStringLiteral("before-the-move.kv7"));
    QCOMPARE(tool.run({QStringLiteral("backup"), named}), int(admin::Ok));
    checkBackupFile(named, test::kTestPassword);
    // An existing file is not overwritten.
    const QByteArray kept = test::fileHash(named);
    QCOMPARE(tool.run({QStringLiteral("backup"), named}), int(admin::Failed));
    QVERIFY(tool.err().contains(QLatin1String("is there already")));
    QCOMPARE(test::fileHash(named), kept);
    // A place that cannot be written: the message names it.
    const QString blocked = QDir(file.folder()).filePath(QStringLiteral("dataq.kv7/copy.kv7"));
    QCOMPARE(tool.run({QStringLiteral("backup"), blocked}), int(admin::Failed));
    QVERIFY2(tool.err().contains(blocked), qPrintable(tool.err()));
    QVERIFY(tool.err().contains(QLatin1String("(error 3051)")));
    checkBackupFile(file.path(), test::kTestPassword);
}

void AdminBackupTest::backupMakesItsFolderTheOwnersOnly_data()
{
    QTest::addColumn<int>("umask");
    QTest::newRow("umask 000") << 0;
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 077") << 077;
}

// "backup DEST/" makes the folders it needs readable by their owner only, whatever the umask; a folder that was
// there is left as it was.
void AdminBackupTest::backupMakesItsFolderTheOwnersOnly()
{
    QFETCH(int, umask);
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 3});
    Tool tool(file.settings());
    const QString usb = QDir(file.folder()).filePath(QStringLiteral("usb"));
    QVERIFY(QDir().mkpath(usb));
    QVERIFY(QFile::setPermissions(usb, QFile::Permissions(0x7755)));
    const QString dest = QDir(usb).filePath(QStringLiteral("shop/december"));
    const mode_t before = ::umask(mode_t(umask));
    const int status = tool.run({QStringLiteral("backup"), dest + u'/'});
    ::umask(before);
    QCOMPARE(status, int(admin::Ok));
    QVERIFY(QFileInfo::exists(QDir(dest).filePath(QStringLiteral("dataq-2026-12-13.kv7"))));
    const QFile::Permissions all(0x7777);
    const QFile::Permissions owner =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    QCOMPARE(QFile::permissions(dest) & all, owner);
    QCOMPARE(QFile::permissions(QDir(usb).filePath(QStringLiteral("shop"))) & all, owner);
    QCOMPARE(QFile::permissions(usb) & all, QFile::Permissions(0x7755));
}

// A data file with a damaged page: the tool keeps no copy as checked, names the newest sound backup and says
// what to do, with exit status 1.
void AdminBackupTest::backupOfADamagedDataFile()
{
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 3000});
    StoreSettings settings = file.settings();
    settings.backupFolder = QDir(file.folder()).filePath(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(settings.backupFolder));
    const QString sound = QDir(settings.backupFolder).filePath(QStringLiteral("dataq-2026-12-12.kv7"));
    QVERIFY(QFile::copy(file.path(), sound));
    {
        QFile data(file.path());
        QVERIFY(data.open(QIODevice::ReadWrite));
        QVERIFY(data.seek(data.size() / 2 / 1024 * 1024 + 300));
        QCOMPARE(data.write(QByteArray(16, '\x5a')), qint64(16));
    }
    const QString usb = QDir(file.folder()).filePath(QStringLiteral("usb"));
    Tool tool(settings);
    QCOMPARE(tool.run({QStringLiteral("backup"), usb + u'/'}), int(admin::Failed));
    const QString said = tool.err();
    QVERIFY2(said.contains(QLatin1String("no sound backup was made")), qPrintable(said));
    QVERIFY(said.contains(file.path() + QStringLiteral(" is damaged")));
    QVERIFY(said.contains(QStringLiteral("The newest sound backup is %1.").arg(sound)));
    QVERIFY(said.contains(QStringLiteral("\n    kavolar-admin restore \"%1\"\n").arg(sound)));
    QVERIFY(!tool.out().contains(QLatin1String("checked")));
    QCOMPARE(test::filesIn(usb), QStringList{QStringLiteral("dataq-2026-12-13.damaged.kv7")});
    QVERIFY(said.contains(QDir(usb).filePath(QStringLiteral("dataq-2026-12-13.damaged.kv7"))));
    QCOMPARE(test::filesIn(settings.backupFolder), QStringList{QStringLiteral("dataq-2026-12-12.kv7")});
}

// A server's backup is a data file holding what the server holds, keyed with the settings' password: a
// file shop's data, which the program opens as it is.
void AdminBackupTest::backupOfAServer()
{
    KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto data = test::makeServerData(NewDataOptions{true, 0, 9});
    QTemporaryDir folder;
    StoreSettings settings = data->settings();
    settings.dataFolder = folder.path();
    Tool tool(settings);
    QCOMPARE(tool.run({QStringLiteral("backup"), folder.path()}), int(admin::Ok));
    const QString dated = QDir(folder.path()).filePath(QStringLiteral("dataq-2026-12-13.kv7"));
    QVERIFY2(tool.out().contains(QStringLiteral("Backup written to %1").arg(dated)), qPrintable(tool.out()));
    compareAllTables(data->location(), DataLocation{QString(), dated, settings.password});

    QVERIFY(QFile::rename(dated, settings.dataFilePath()));
    StoreSettings fileShop = settings;
    fileShop.server.clear();
    const auto copy = openDataStore(fileShop);
    copy->verify();
    QCOMPARE(copy->findBill(100009)->content, openDataStore(settings)->findBill(100009)->content);
    QCOMPARE(copy->nextBillNumber(), 100010);
}

void AdminBackupTest::restoreCommand()
{
    SetClock clock(kToday);
    TempDataFile file(NewDataOptions{true, 0, 8});
    Tool tool(file.settings());
    const QString backup = QDir(file.folder()).filePath(QStringLiteral("copy.kv7"));
    QCOMPARE(tool.run({QStringLiteral("backup"), backup}), int(admin::Ok));
    file.exec("DELETE FROM bills");

    QCOMPARE(tool.run({QStringLiteral("restore"), backup}), int(admin::Ok));
    QVERIFY2(tool.out().contains(QLatin1String("dataq-before-restore-2026-12-13-093000.kv7")), qPrintable(tool.out()));
    QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM bills")), QStringLiteral("8"));
    // The lock was only held while restoring.
    DataLock lock(file.path());
    QCOMPARE(lock.takeExclusive(), DataLock::Result::Taken);
    // While the tool works, the program does not start.
    {
        test::RecordingMessages messages;
        QTemporaryDir runtime;
        MainWindow program(
            {file.settings(), file.folder(), QDir(runtime.path()).filePath(QStringLiteral("kavolar.lock"))});
        QVERIFY(!program.load());
        QCOMPARE(messages.boxes.size(), 1);
        QVERIFY2(messages.boxes[0].text.contains(QLatin1String("kavolar-admin")), qPrintable(messages.boxes[0].text));
        QVERIFY(messages.boxes[0].text.contains(file.path()));
    }
    lock.release();

    // A backup that does not pass its check is refused before anything is touched.
    QFile bad(QDir(file.folder()).filePath(QStringLiteral("bad.kv7")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(8192, '\x17'));
    bad.close();
    const QByteArray before = test::fileHash(file.path());
    QCOMPARE(tool.run({QStringLiteral("restore"), bad.fileName()}), int(admin::Failed));
    QVERIFY2(tool.err().contains(bad.fileName()), qPrintable(tool.err()));
    QCOMPARE(test::fileHash(file.path()), before);
}

// A server shop's restore: refused while a till is connected; else the server's data is kept as a file
// and replaced by the backup's, in one transaction.
void AdminBackupTest::restoreOntoAServer()
{
    KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto data = test::makeServerData(NewDataOptions{true, 0, 6});
    QTemporaryDir folder;
    StoreSettings settings = data->settings();
    settings.dataFolder = folder.path();
    TempDataFile backup(NewDataOptions{false, 0, 3});
    const QString backupPath = QDir(folder.path()).filePath(QStringLiteral("monday.kv7"));
    QVERIFY(QFile::copy(backup.path(), backupPath));
    const QStringList before = data->records(schema::bills());
    const QList<QVariantList> beforeValues = data->values(schema::bills());
    Tool tool(settings);
    {
        // A till whose connection string gives it a name of its own is a till all the same, counted once
        // however many connections it has (its listener's too).
        StoreSettings tillSettings = settings;
        tillSettings.server += QStringLiteral(" application_name=till2");
        auto till = openDataStore(tillSettings);
        QCOMPARE(till->nextBillNumber(), 100007);  // connected
        const auto listener = till->watchChanges();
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
        QTemporaryDir runtime;
        SoleServerAccess restoring(settings.server);
        MainWindow program({settings, folder.path(), QDir(runtime.path()).filePath(QStringLiteral("kavolar.lock"))});
        QVERIFY(!program.load());
        QCOMPARE(messages.boxes.size(), 1);
        QVERIFY2(
            messages.boxes[0].text.startsWith(
                QStringLiteral("The data on the server %1 is being replaced").arg(pq::displayName(settings.server))),
            qPrintable(messages.boxes[0].text));
    }
    QCOMPARE(tool.run({QStringLiteral("restore"), QDir(folder.path()).filePath(QStringLiteral("missing.kv7"))}),
             int(admin::Failed));
    QCOMPARE(data->records(schema::bills()), before);

    // Another program of the shop may keep running: only this shop's sessions count (here: the schema's).
    QCOMPARE(tool.run({QStringLiteral("restore"), backupPath}), int(admin::Ok));
    const QString kept = QDir(folder.path()).filePath(QStringLiteral("dataq-before-restore-2026-12-13-093000.kv7"));
    QVERIFY2(tool.out().contains(kept), qPrintable(tool.out()));
    compareAllTables(DataLocation{QString(), backupPath, settings.password}, data->location());
    compareAllTables(DataLocation::of(backup.settings()), data->location());
    QCOMPARE(openDataStore(settings)->nextBillNumber(), 100004);
    // What the server held is in the kept file.
    StoreSettings keptFile;
    keptFile.dataFolder = folder.path();
    keptFile.password = settings.password;
    QVERIFY(QFile::rename(kept, keptFile.dataFilePath()));
    QString difference;
    QVERIFY2(
        test::sameRecords(Records::open(DataLocation::of(keptFile))->all(schema::bills()), beforeValues, &difference),
        qPrintable(difference));
}

void AdminBackupTest::restoreAndPasswordRefuseWhileTheProgramRuns_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("runtimeFolder");  // the helper's environment names a runtime folder (of its own)
    QTest::newRow("restore") << "restore" << true;
    QTest::newRow("restore, no runtime folder") << "restore" << false;
    QTest::newRow("password") << "password" << true;
    QTest::newRow("password, no runtime folder") << "password" << false;
}

void AdminBackupTest::restoreAndPasswordRefuseWhileTheProgramRuns()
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
    file.exec("DELETE FROM kavolar_bill_dates");
    const QByteArray before = test::fileHash(file.path());
    const QStringList args = command == QLatin1String("restore") ? QStringList{command, backup} : QStringList{command};

    // The program runs with a home and a runtime folder of its own; the helper runs the tool as with
    // "su shopuser -c", with another home and another runtime folder, or none.
    QTemporaryDir programHome, helperHome;
    QVERIFY(QDir(programHome.path()).mkpath(QStringLiteral("run")));
    const StartupEnvironment environment{file.settings(), file.folder(),
                                         QDir(programHome.path()).filePath(QStringLiteral("run/kavolar.lock"))};
    QProcessEnvironment helper = QProcessEnvironment::systemEnvironment();
    helper.insert(QStringLiteral("HOME"), helperHome.path());
    if (runtimeFolder)
        helper.insert(QStringLiteral("XDG_RUNTIME_DIR"), helperHome.path());
    else
        helper.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    helper.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), file.folder());
    helper.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), test::kTestPassword);
    QProcess helperTool;
    helperTool.setProcessEnvironment(helper);
    const QString helpersTool = toolIn(helperHome.path());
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
        QVERIFY(program.load());
        QCOMPARE(runHelperTool("new one\n"), int(admin::Failed));
        const QString said = QString::fromUtf8(helperTool.readAllStandardError());
        QVERIFY2(said.contains(QLatin1String("running")), qPrintable(said));
        QVERIFY(said.contains(QLatin1String("Nothing was changed")));
        QCOMPARE(test::fileHash(file.path()), before);
        // In the program's own environment too.
        tool.secrets = {test::kTestPassword, QStringLiteral("new one")};
        QCOMPARE(tool.run(args), int(admin::Failed));
        QVERIFY2(tool.err().contains(QLatin1String("running")), qPrintable(tool.err()));
        QCOMPARE(test::fileHash(file.path()), before);
        QVERIFY(!test::filesIn(file.folder()).join(u',').contains(QLatin1String("before-restore")));
        QVERIFY(messages.boxes.isEmpty());
    }
    // The program has closed.
    QCOMPARE(runHelperTool("new one\n"), int(admin::Ok));
    QVERIFY(test::fileHash(file.path()) != before);
}

void AdminBackupTest::dataLockOutlivesItsLockFile_data()
{
    QTest::addColumn<QString>("command");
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
void AdminBackupTest::dataLockOutlivesItsLockFile()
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
    const QString lockFile = DataLock::lockFilePath(file.path());

    QTemporaryDir programHome;
    std::unique_ptr<MainWindow> program;
    int olderProgram = -1;
    test::RecordingMessages messages;
    if (holder == QLatin1String("older program")) {
        // What a copy of the program made before the data file's own lock holds: a shared lock on the whole
        // lock file, nothing on the data file.
        olderProgram = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        QVERIFY(olderProgram >= 0);
        struct flock shared {};
        shared.l_type = F_RDLCK;
        shared.l_whence = SEEK_SET;
        QCOMPARE(::fcntl(olderProgram, F_OFD_SETLK, &shared), 0);
    } else {
        program = std::make_unique<MainWindow>(StartupEnvironment{
            file.settings(), file.folder(), QDir(programHome.path()).filePath(QStringLiteral("kavolar.lock"))});
        QVERIFY(program->load());
        QVERIFY(QFile::remove(lockFile));
        if (holder == QLatin1String("made again")) {
            QFile again(lockFile);
            QVERIFY(again.open(QIODevice::WriteOnly));
        }
    }
    tool.secrets = {test::kTestPassword, QStringLiteral("new one")};
    QCOMPARE(tool.run(args), int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("running")), qPrintable(tool.err()));
    QVERIFY(tool.err().contains(QLatin1String("Nothing was changed")));
    QCOMPARE(test::fileHash(file.path()), before);
    QVERIFY(!test::filesIn(file.folder()).join(u',').contains(QLatin1String("before-restore")));
    QVERIFY(messages.boxes.isEmpty());

    // Once the program has ended, the tool goes ahead.
    program.reset();
    if (olderProgram >= 0)
        ::close(olderProgram);
    tool.secrets = {QStringLiteral("new one")};
    QCOMPARE(tool.run(args), int(admin::Ok));
    QVERIFY(test::fileHash(file.path()) != before);
}

// The data file's own lock is on a byte SQLite never locks: held alone by a tool, it lets another program
// save (SQLite's locks come and go as usual), and a lock SQLite holds does not stop it being taken.
void AdminBackupTest::dataLockLeavesSQLiteAlone()
{
    TempDataFile file(NewDataOptions{false, 0, 3});
    file.exec("INSERT INTO Stocks VALUES (1, 'Soap', 1000, 1, 1, '')");
    DataLock lock(file.path());
    QCOMPARE(lock.takeExclusive(), DataLock::Result::Taken);
    QProcess till;
    till.start(QStringLiteral(KV_SAVEBILLS),
               {file.folder(), test::kTestPassword, QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("0")});
    QVERIFY(till.waitForFinished(60000));
    QVERIFY2(till.exitCode() == 0, till.readAllStandardError().constData());
    QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM bills")), QStringLiteral("23"));
    lock.release();

    // SQLite holding the file locked for writing (another connection's open transaction).
    sql::Connection writer(file.path(), test::kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
    sql::Transaction open(writer, "BEGIN EXCLUSIVE");
    DataLock program(file.path());
    QCOMPARE(program.takeShared(), DataLock::Result::Taken);
    QVERIFY(QFile::remove(DataLock::lockFilePath(file.path())));  // so that the data file's own lock is asked
    DataLock tool(file.path());
    QCOMPARE(tool.takeExclusive(), DataLock::Result::Busy);
    QCOMPARE(tool.failedFile(), file.path());
}

void AdminBackupTest::leftoversOfStoppedRunsAreRemoved_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dest");            // the backup's DEST in the other folder; empty: restore
    QTest::addColumn<QStringList>("leftovers");   // what runs that were killed left there
    QTest::addColumn<QStringList>("othersKept");  // files of someone else there, left alone
    QTest::newRow("backup into a folder")
        << "backup"
        << "" << QStringList{"dataq-2026-12-12.kv7.Ab12Cd.part", "dataq-2026-12-13.kv7.zZ09yY.part"}
        << QStringList{"film.mkv.part", "notes.Ab12Cd.part", "shop.kv7.Ab12Cd.part"};
    QTest::newRow("backup to a file") << "backup"
                                      << "shop.kv7" << QStringList{"shop.kv7.Qw34Er.part"}
                                      << QStringList{"dataq-2026-12-13.kv7.zZ09yY.part", "other.kv7.Qw34Er.part"};
    QTest::newRow("restore") << "restore"
                             << "" << QStringList{"dataq.kv7.Rs12Tu.restoring"}
                             << QStringList{"dataq.kv7.Rs12Tu.restoring.txt", "dataq-old.kv7.Rs12Tu.restoring"};
}

void AdminBackupTest::leftoversOfStoppedRunsAreRemoved()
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
    const QString folder = command == QLatin1String("restore") ? file.folder() : usb.path();
    for (const QString& name : leftovers + othersKept)
        writeBytes(QDir(folder).filePath(name), QByteArray(20000, 'k'));
    // A copy another run is writing at this moment holds the lock of its part file, and stays.
    const QString live = command == QLatin1String("restore") ? QStringLiteral("dataq.kv7.Live01.restoring")
                                                             : QStringLiteral("dataq-2026-12-13.kv7.Live01.part");
    writeBytes(QDir(folder).filePath(live), QByteArray(20000, 'k'));
    const int liveFd = ::open(QFile::encodeName(QDir(folder).filePath(live)).constData(), O_RDWR);
    QVERIFY(liveFd >= 0);
    const auto closeLive = qScopeGuard([&] { ::close(liveFd); });
    struct flock writing {};
    writing.l_type = F_WRLCK;
    writing.l_whence = SEEK_SET;
    writing.l_start = 0;
    writing.l_len = 1;
    QCOMPARE(::fcntl(liveFd, F_OFD_SETLK, &writing), 0);

    const QStringList args = command == QLatin1String("restore")
                                 ? QStringList{command, backup}
                                 : QStringList{command, dest.isEmpty() ? usb.path() : QDir(usb.path()).filePath(dest)};
    QCOMPARE(tool.run(args), int(admin::Ok));
    const QStringList left = test::filesIn(folder);
    for (const QString& name : leftovers) {
        QVERIFY2(!left.contains(name), qPrintable(name));
        QVERIFY2(tool.out().contains(QDir(folder).filePath(name)), qPrintable(tool.out()));
    }
    for (const QString& name : othersKept + QStringList{live}) {
        QVERIFY2(left.contains(name), qPrintable(name));
        QVERIFY(!tool.out().contains(name));
    }
}

QTEST_MAIN(AdminBackupTest)
#include "test_admin_backup.moc"
