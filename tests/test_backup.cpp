// Backups of the data file: the checked snapshot, its consistency while another program saves bills,
// failures that leave everything alone, the pruning, the background runner and putting a backup back.

#include "datacare/backup.h"
#include "datacare/backuprunner.h"
#include "datacare/serverinit.h"
#include "datacare/stop.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/lockwait.h"
#include "store/records.h"
#include "storedata.h"
#include "testsupport.h"

#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;
using kv::test::SetClock;
using kv::test::TempDataFile;

namespace {

const QDateTime kToday(QDate(2026, 12, 13), QTime(9, 30));
// How long a wait for an event may take before the test calls it a hang: a safety net, never what is tested.
constexpr int kHang = 60000;
const QFileDevice::Permissions kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

QString queryFile(const QString& path, const QString& sqlText)
{
    sql::Connection db(path, test::kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
    sql::Statement st(db, sqlText.toUtf8());
    return st.step() ? st.text(0) : QString();
}

// A shop with one item (serial 1, 1000 in stock) and `bills` saved bills that sold nothing.
struct Shop {
    explicit Shop(int bills = 0) : file(NewDataOptions{false, 0, bills})
    {
        file.exec("INSERT INTO Stocks VALUES (1, 'Soap', 1000, 1, 1, '')");
        file.exec("UPDATE qq SET B = 2");
        settings = file.settings();
        settings.backupFolder = QDir(file.folder()).filePath(QStringLiteral("backups"));
    }
    TempDataFile file;
    StoreSettings settings;
    QString backupPath(const QString& date = QStringLiteral("2026-12-13")) const
    {
        return QDir(settings.backupFolder).filePath(QStringLiteral("dataq-%1.kv7").arg(date));
    }
};

// The counters, the bills and the stock of a copy agree with one another: every bill that is in it
// took its number from A and its unit from the stock in the same transaction.
void verifyConsistent(const QString& path, int billsBefore)
{
    checkBackupFile(path, test::kTestPassword);
    const qint64 bills = queryFile(path, QStringLiteral("SELECT count(*) FROM bills")).toLongLong();
    QCOMPARE(queryFile(path, QStringLiteral("SELECT count(DISTINCT billno) FROM bills")).toLongLong(), bills);
    QCOMPARE(queryFile(path, QStringLiteral("SELECT A FROM qq")).toLongLong(), 100001 + bills);
    if (bills > 0)
        QCOMPARE(queryFile(path, QStringLiteral("SELECT max(billno) FROM bills")).toLongLong(), 100000 + bills);
    QCOMPARE(queryFile(path, QStringLiteral("SELECT stockqty FROM Stocks WHERE serialno = 1")).toDouble(),
             1000.0 - double(bills - billsBefore));
}

// A bill that sells one unit of the shop's item.
BillContent soapBill()
{
    BillContent bill;
    bill.lines[0] = {QStringLiteral("1            Soap"), QStringLiteral("1"), QStringLiteral("001.00"),
                     QStringLiteral("001.00")};
    return bill;
}

// Changes 16 bytes of the file at the page holding offset (from its end when negative), as a failing disk
// does: SQLCipher's check of each page then refuses that page.
void damagePage(const QString& path, qint64 offset)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 at = (offset < 0 ? file.size() + offset : offset) / 1024 * 1024 + 512;
    QVERIFY(file.seek(at));
    QByteArray bytes = file.read(16);
    for (char& b : bytes)
        b = char(b ^ 0x5a);
    QVERIFY(file.seek(at));
    QCOMPARE(file.write(bytes), qint64(16));
}

// Sound dated backups of the data file as it is now, of the days before today (the newest first).
QStringList olderSoundBackups(const Shop& shop, int count)
{
    QDir().mkpath(shop.settings.backupFolder);
    QStringList made;
    for (int day = 1; day <= count; ++day) {
        const QString path = shop.backupPath(kToday.date().addDays(-day).toString(Qt::ISODate));
        QFile::copy(shop.file.path(), path);
        made.append(path);
    }
    return made;
}

// The first table whose records differ between two data files, and how; empty when all are the same.
QString tablesDiffer(const QString& a, const QString& b)
{
    const auto left = Records::open(DataLocation{QString(), a, test::kTestPassword});
    const auto right = Records::open(DataLocation{QString(), b, test::kTestPassword});
    for (const schema::Table& table : schema::tables()) {
        QString difference;
        if (!test::sameRecords(left->all(table), right->all(table), &difference))
            return QStringLiteral("%1: %2").arg(QLatin1String(table.name), difference);
    }
    return QString();
}

}  // namespace

class BackupTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void backupIsACheckedDatedCopy();
    void snapshotWhileAnotherProgramSaves_data();
    void snapshotWhileAnotherProgramSaves();
    void saveDuringTheCopyMakesItStartOver();
    void copyIsTheDataFileAsItStood_data();
    void copyIsTheDataFileAsItStood();
    void saveWhileTheFileIsHeldWaitsThenSucceeds();
    void fileStaysHeldWhenThisProgramOpensItMeanwhile();
    void damagedCopyIsFound_data();
    void damagedCopyIsFound();
    void fileInWalModeIsCopiedWithItsLog();
    void failureLeavesEverythingAlone_data();
    void failureLeavesEverythingAlone();
    void backupRefusesToOverwriteTheDataFile();
    void pruningKeepsTheNewest_data();
    void pruningKeepsTheNewest();
    void damagedDataFileNeverPushesSoundBackupsOut_data();
    void damagedDataFileNeverPushesSoundBackupsOut();
    void damagedCopiesNeverCountTowardKeep();
    void olderDamagedBackupsAreNamedSo();
    void stopDuringTheCheck_data();
    void stopDuringTheCheck();
    void leftoversOfKilledRunsAreRemoved_data();
    void leftoversOfKilledRunsAreRemoved();
    void partFilesAreNeverRemovedForTheirAge();

    void runnerMakesTodaysBackupOnce();
    void runnerReportsTheFailure();
    void runnerStoppedLeavesNoHalfCopy();
    void serverShopsDailyBackupIsMadeByOneTill();
    void serverBackupThatCannotNoteItsDayTellsOnce();

    void restorePutsTheBackupInPlace();
    void restoreRefusesABadBackup_data();
    void restoreRefusesABadBackup();
};

void BackupTest::backupIsACheckedDatedCopy()
{
    SetClock clock(kToday);
    Shop shop(30);
    const QByteArray before = test::fileHash(shop.file.path());
    QVERIFY(!todaysBackupExists(shop.settings));
    QCOMPARE(dailyBackupPath(shop.settings, kToday.date()), shop.backupPath());

    const BackupResult result = runDailyBackup(shop.settings);
    QCOMPARE(result.path, shop.backupPath());
    QVERIFY(todaysBackupExists(shop.settings));
    QCOMPARE(test::filesIn(shop.settings.backupFolder), QStringList{QStringLiteral("dataq-2026-12-13.kv7")});
    QCOMPARE(QFileInfo(result.path).size(), result.bytes);
    QCOMPARE(QFile::permissions(result.path) & (kOwner | kOthers), kOwner);
    // Encrypted with the same password: the program's own store opens it (and nothing else does).
    StoreSettings copy = shop.settings;
    copy.dataFolder = QDir(shop.file.folder()).filePath(QStringLiteral("restored"));
    QDir().mkpath(copy.dataFolder);
    QVERIFY(QFile::copy(result.path, copy.dataFilePath()));
    auto store = openDataStore(copy);
    store->verify();
    QCOMPARE(store->billCount(), 30);
    QCOMPARE(store->nextBillNumber(), 100031);
    QCOMPARE(store->stockList().size(), size_t(1));
    copy.password = QStringLiteral("another");
    QVERIFY_THROWS_EXCEPTION(StoreError, openDataStore(copy)->billCount());
    // The data file itself was only read.
    QCOMPARE(test::fileHash(shop.file.path()), before);
}

void BackupTest::snapshotWhileAnotherProgramSaves_data()
{
    QTest::addColumn<int>("pagesPerStep");
    QTest::newRow("whole file in one step") << 100000;
    QTest::newRow("four pages per step") << 4;
}

void BackupTest::snapshotWhileAnotherProgramSaves()
{
    QFETCH(int, pagesPerStep);
    SetClock clock(kToday);
    const int billsBefore = 2000;
    Shop shop(billsBefore);
    // A till saving a bill every 20 ms, far faster than any shop: back to back with no pause at all, a
    // writer under heavy disk load can keep every reader out for the whole busy timeout.
    QProcess till;
    till.start(QStringLiteral(KV_SAVEBILLS), {shop.file.folder(), test::kTestPassword, QStringLiteral("100000"),
                                              QStringLiteral("1"), QStringLiteral("20")});
    QVERIFY(till.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(till.canReadLine(), kHang);

    BackupOptions options;
    options.pagesPerStep = pagesPerStep;
    options.maxRestarts = 100000;
    BackupResult result;
    try {
        result = writeBackup(shop.settings, shop.backupPath(), options);
    } catch (const StoreError& e) {
        QFAIL(qPrintable(e.message()));
    }
    const bool stillSaving = till.state() == QProcess::Running;
    till.kill();
    till.waitForFinished();
    QVERIFY2(stillSaving, qPrintable(QString::fromUtf8(till.readAllStandardError())));

    try {
        verifyConsistent(result.path, billsBefore);
    } catch (const StoreError& e) {
        QFAIL(qPrintable(e.message()));
    }
    const qint64 inCopy = queryFile(result.path, QStringLiteral("SELECT count(*) FROM bills")).toLongLong();
    QVERIFY(inCopy > billsBefore);
    if (pagesPerStep < 100)
        QVERIFY(result.steps > 10);
}

void BackupTest::saveDuringTheCopyMakesItStartOver()
{
    SetClock clock(kToday);
    Shop shop(300);
    auto till = openDataStore(shop.settings);
    BackupOptions options;
    options.pagesPerStep = 1;
    int calls = 0;
    const BackupResult result = writeBackup(shop.settings, shop.backupPath(), options, [&](qint64, qint64 total) {
        if (total > 0 && ++calls == 5) {
            BillContent bill;
            bill.lines[0] = {QStringLiteral("1            Soap"), QStringLiteral("1"), QStringLiteral("001.00"),
                             QStringLiteral("001.00")};
            till->saveBill(bill, {{1, 1}});
        }
        return true;
    });
    QCOMPARE(result.restarts, 1);
    // Started over: the copy holds the bill saved in the middle of the first attempt, with its deduction.
    QCOMPARE(queryFile(result.path, QStringLiteral("SELECT count(*) FROM bills")), QStringLiteral("301"));
    verifyConsistent(result.path, 300);
}

void BackupTest::copyIsTheDataFileAsItStood_data()
{
    // What another connection does to the data file while the copy is under way (nothing once it is held).
    QTest::addColumn<QString>("change");
    QTest::newRow("no change") << "none";
    QTest::newRow("a bill saved once") << "bill";
    QTest::newRow("a bill saved at every step (the file grows)") << "every step";
    QTest::newRow("a stock item changed") << "stock";
    QTest::newRow("the file made smaller") << "vacuum";
}

void BackupTest::copyIsTheDataFileAsItStood()
{
    QFETCH(QString, change);
    SetClock clock(kToday);
    Shop shop(2000);
    if (change == QLatin1String("vacuum"))
        shop.file.exec(QStringLiteral("DELETE FROM bills WHERE rowid > 100"));  // pages a VACUUM gives back
    const qint64 sizeBefore = QFileInfo(shop.file.path()).size();
    auto till = openDataStore(shop.settings);
    BackupOptions options;
    options.pagesPerStep = 1;
    int steps = 0, changes = 0;
    const auto changeAt = [&](int step) {
        if (change == QLatin1String("bill") && step == 5)
            till->saveBill(soapBill(), {{1, 1}});
        else if (change == QLatin1String("every step") && step <= 120)
            till->saveBill(soapBill(), {{1, 1}});
        else if (change == QLatin1String("stock") && step == 5)
            shop.file.exec(QStringLiteral("UPDATE Stocks SET stockqty = 7, ItemName = 'Soap 2' WHERE serialno = 1"));
        else if (change == QLatin1String("vacuum") && step == 5)
            shop.file.exec(QStringLiteral("VACUUM"));
        else
            return;
        ++changes;
    };
    BackupResult result;
    try {
        result = writeBackup(shop.settings, shop.backupPath(), options, [&](qint64, qint64 total) {
            if (total > 0)
                changeAt(++steps);
            return true;
        });
    } catch (const StoreError& e) {
        QFAIL(qPrintable(e.message()));
    }
    QVERIFY(steps > 120);
    // The copy is the data file byte for byte (its salt too), so the same password opens it, and it holds
    // every record of every table as the data file does.
    QCOMPARE(test::fileHash(result.path), test::fileHash(shop.file.path()));
    QCOMPARE(tablesDiffer(result.path, shop.file.path()), QString());
    checkBackupFile(result.path, test::kTestPassword);
    // Every change was seen, and what it changed was copied again.
    QCOMPARE(result.restarts, changes);
    QCOMPARE(result.recopied > 0, changes > 0);
    if (change == QLatin1String("vacuum"))
        QVERIFY(result.bytes < sizeBefore);
    if (change == QLatin1String("every step"))
        QCOMPARE(queryFile(result.path, QStringLiteral("SELECT count(*) FROM bills")).toInt(), 2000 + changes);
}

void BackupTest::saveWhileTheFileIsHeldWaitsThenSucceeds()
{
    SetClock clock(kToday);
    Shop shop(300);
    auto till = openDataStore(shop.settings);
    std::future<qint64> saved;
    // Released once the save reports a wait for the lock, or once it ends, whichever comes first.
    QSemaphore waitingOrDone;
    std::atomic<bool> reported{false};
    setLockWaitTestSeam([&](bool waiting) {
        if (waiting && !reported.exchange(true))
            waitingOrDone.release();
    });
    const auto removeSeam = qScopeGuard([] { setLockWaitTestSeam({}); });
    bool waited = false;
    BackupOptions options;
    options.whileHeld = [&] {
        saved = std::async(std::launch::async, [&] {
            const auto done = qScopeGuard([&] { waitingOrDone.release(); });
            return till->saveBill(soapBill(), {{1, 1}});
        });
        // It cannot be stored while the copy holds the file: it waits for the lock, and is not stored yet.
        waited = waitingOrDone.tryAcquire(1, kHang) && reported &&
                 saved.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    };
    const BackupResult result = writeBackup(shop.settings, shop.backupPath(), options);
    QVERIFY(waited);
    qint64 number = 0;
    try {
        number = saved.get();
    } catch (const StoreError& e) {
        QFAIL(qPrintable(e.message()));
    }
    // Stored once the file was let go; the copy is the file as it stood before.
    QCOMPARE(number, 100301);
    QCOMPARE(queryFile(result.path, QStringLiteral("SELECT count(*) FROM bills")), QStringLiteral("300"));
    QCOMPARE(queryFile(shop.file.path(), QStringLiteral("SELECT count(*) FROM bills")), QStringLiteral("301"));
    verifyConsistent(result.path, 300);
    verifyConsistent(shop.file.path(), 300);
}

// A lock on a file belongs to the process: a descriptor of the file closed anywhere in it ends every lock the
// process holds on it, those of its other connections too.
void BackupTest::fileStaysHeldWhenThisProgramOpensItMeanwhile()
{
    SetClock clock(kToday);
    Shop shop(300);
    QProcess till;
    QByteArray firstWord;
    BackupOptions options;
    options.whileHeld = [&] {
        // This program (its window, say) opens the file meanwhile, and closes it again.
        QCOMPARE(openDataStore(shop.settings)->billCount(), 300);
        // Then another till saves a bill: it is refused while the file is held, and says that it waits.
        till.start(QStringLiteral(KV_SAVEBILLS), {shop.file.folder(), test::kTestPassword, QStringLiteral("1"),
                                                  QStringLiteral("1"), QStringLiteral("--tell-waits")});
        while (!till.canReadLine() && till.waitForReadyRead(kHang)) {
        }
        firstWord = till.readLine().trimmed();
    };
    BackupResult result;
    try {
        result = writeBackup(shop.settings, shop.backupPath(), options);
    } catch (const StoreError& e) {
        QFAIL(qPrintable(e.message()));
    }
    QVERIFY(till.waitForFinished(kHang));  // saved once the file was let go
    QCOMPARE(firstWord, QByteArray("waiting"));
    QCOMPARE(till.readAllStandardOutput().trimmed(), QByteArray("100301"));
    QCOMPARE(till.exitCode(), 0);
    verifyConsistent(result.path, 300);
}

void BackupTest::damagedCopyIsFound_data()
{
    // What happens to the copy on its way to the disk, and the words that say so.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a byte changed in the middle") << "middle"
                                                  << "does not read back from the disk as it was written";
    QTest::newRow("a byte changed in the first page") << "first"
                                                      << "does not read back from the disk as it was written";
    QTest::newRow("the last page lost") << "short"
                                        << "bytes, not the";
    QTest::newRow("a page of zeros added") << "long"
                                           << "bytes, not the";
}

void BackupTest::damagedCopyIsFound()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    SetClock clock(kToday);
    Shop shop(2000);  // a copy of several steps
    const QByteArray dataBefore = test::fileHash(shop.file.path());
    BackupOptions options;
    options.beforeCheck = [&](const QString& copy) {
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("short") || damage == QLatin1String("long")) {
            QVERIFY(file.resize(file.size() + (damage == QLatin1String("short") ? -1024 : 1024)));
            return;
        }
        const qint64 at = damage == QLatin1String("first") ? 100 : file.size() / 2;
        QVERIFY(file.seek(at));
        const char byte = file.read(1).at(0);
        QVERIFY(file.seek(at));
        QCOMPARE(file.write(QByteArray(1, char(byte ^ 0x10))), 1);
    };
    QString message;
    try {
        runDailyBackup(shop.settings, options);
    } catch (const StoreError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(shop.backupPath()), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The data file is sound: only the copy went wrong.
    QVERIFY2(!message.contains(QLatin1String("data file itself")), qPrintable(message));
    QVERIFY(test::filesIn(shop.settings.backupFolder).isEmpty());
    QCOMPARE(test::fileHash(shop.file.path()), dataBefore);
}

// A file in WAL mode keeps its latest saves in the log beside it, not yet in the file's own bytes.
void BackupTest::fileInWalModeIsCopiedWithItsLog()
{
    SetClock clock(kToday);
    Shop shop(300);
    // Held open, the connection keeps the log from being folded back into the file.
    sql::Connection keeper(shop.file.path(), test::kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
    keeper.exec("PRAGMA journal_mode = WAL; SELECT count(*) FROM qq");
    openDataStore(shop.settings)->saveBill(soapBill(), {{1, 1}});
    QVERIFY(QFileInfo(shop.file.path() + QStringLiteral("-wal")).size() > 0);
    BackupResult result;
    try {
        result = writeBackup(shop.settings, shop.backupPath());
    } catch (const StoreError& e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(test::filesIn(shop.settings.backupFolder), QStringList{QStringLiteral("dataq-2026-12-13.kv7")});
    QCOMPARE(queryFile(result.path, QStringLiteral("SELECT count(*) FROM bills")), QStringLiteral("301"));
    QCOMPARE(tablesDiffer(result.path, shop.file.path()), QString());
    verifyConsistent(result.path, 300);
}

void BackupTest::failureLeavesEverythingAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder cannot be made") << "blocked"
                                           << "cannot be made";
    QTest::newRow("disk full") << "full"
                               << "";
    QTest::newRow("medium removed during the copy") << "removed"
                                                    << "was it removed?";
    QTest::newRow("stopped") << "stopped"
                             << "was stopped";
}

void BackupTest::failureLeavesEverythingAlone()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    SetClock clock(kToday);
    Shop shop(2000);
    shop.settings.backupKeep = 1;
    if (kind == QLatin1String("blocked")) {
        // A file where the folder should be: no account, not even root, can make the folder.
        QFile blocker(QDir(shop.file.folder()).filePath(QStringLiteral("usb")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        shop.settings.backupFolder = QDir(blocker.fileName()).filePath(QStringLiteral("backups"));
    }
    QDir().mkpath(shop.settings.backupFolder);
    const QString older = shop.backupPath(QStringLiteral("2026-12-12"));
    const QString olderStill = shop.backupPath(QStringLiteral("2026-12-11"));
    if (kind != QLatin1String("blocked")) {
        QVERIFY(QFile::copy(shop.file.path(), older));
        QVERIFY(QFile::copy(shop.file.path(), olderStill));
    }
    const QByteArray dataBefore = test::fileHash(shop.file.path());
    const QByteArray olderBefore = test::fileHash(older);

    ProgressFn progress;
    struct rlimit saved {};
    if (kind == QLatin1String("full")) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    if (kind == QLatin1String("removed"))
        progress = [&](qint64, qint64) { return QDir(shop.settings.backupFolder).removeRecursively() || true; };
    if (kind == QLatin1String("stopped"))
        progress = [](qint64, qint64) { return false; };

    QString message;
    try {
        runDailyBackup(shop.settings, {}, progress);
    } catch (const StoreError& e) {
        message = e.message();
    }
    if (kind == QLatin1String("full"))
        setrlimit(RLIMIT_FSIZE, &saved);

    QVERIFY2(message.contains(shop.backupPath()), qPrintable(message));  // says where it tried to write
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(test::fileHash(shop.file.path()), dataBefore);
    QVERIFY(!QFileInfo::exists(shop.backupPath()));
    if (kind != QLatin1String("blocked") && kind != QLatin1String("removed")) {
        // The older copies are all still there, untouched, and no half-made copy is left.
        QCOMPARE(test::filesIn(shop.settings.backupFolder),
                 (QStringList{QStringLiteral("dataq-2026-12-11.kv7"), QStringLiteral("dataq-2026-12-12.kv7")}));
        QCOMPARE(test::fileHash(older), olderBefore);
    }
}

void BackupTest::backupRefusesToOverwriteTheDataFile()
{
    Shop shop(3);
    const QByteArray before = test::fileHash(shop.file.path());
    QVERIFY_THROWS_EXCEPTION(StoreError, writeBackup(shop.settings, shop.file.path()));
    QCOMPARE(test::fileHash(shop.file.path()), before);
    QCOMPARE(test::filesIn(shop.file.folder()), QStringList{QStringLiteral("dataq.kv7")});
}

void BackupTest::pruningKeepsTheNewest_data()
{
    QTest::addColumn<int>("keep");
    QTest::addColumn<bool>("inDataFolder");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("after");
    const QString today = QStringLiteral("dataq-2026-12-13.kv7");
    QTest::newRow("keeps the newest three")
        << 3 << false
        << QStringList{"dataq-2026-11-30.kv7", "dataq-2026-12-01.kv7", "dataq-2026-12-10.kv7", "dataq-2026-12-11.kv7",
                       "dataq-2026-12-12.kv7"}
        << QStringList{"dataq-2026-12-11.kv7", "dataq-2026-12-12.kv7", today};
    QTest::newRow("fewer than kept") << 30 << false << QStringList{"dataq-2026-12-12.kv7"}
                                     << QStringList{"dataq-2026-12-12.kv7", today};
    QTest::newRow("a copy dated later does not push out today's")
        << 1 << false << QStringList{"dataq-2099-01-01.kv7", "dataq-2026-12-12.kv7"} << QStringList{today};
    QTest::newRow("keep 0 keeps the new one")
        << 0 << false << QStringList{"dataq-2026-12-12.kv7"} << QStringList{today};
    QTest::newRow("today's earlier copy is replaced")
        << 2 << false << QStringList{today, "dataq-2026-12-12.kv7", "dataq-2026-12-11.kv7"}
        << QStringList{"dataq-2026-12-12.kv7", today};
    QTest::newRow("other files are left alone")
        << 1 << false << QStringList{"dataq-2026-12-12.kv7", "dataq-2026-12-01.kv7.bak", "notes.txt",
                                     "dataq-old.kv7",        "shop-2026-12-01.kv7",      "dataq-2026-12-1.kv7"}
        << QStringList{"dataq-2026-12-01.kv7.bak", "dataq-2026-12-1.kv7", "dataq-old.kv7", today, "notes.txt",
                       "shop-2026-12-01.kv7"};
    QTest::newRow("backups beside the data file")
        << 1 << true << QStringList{"dataq-2026-12-12.kv7"} << QStringList{today, "dataq.kv7"};
}

void BackupTest::pruningKeepsTheNewest()
{
    QFETCH(int, keep);
    QFETCH(bool, inDataFolder);
    QFETCH(QStringList, present);
    QFETCH(QStringList, after);
    after.sort();
    SetClock clock(kToday);
    Shop shop(3);
    shop.settings.backupKeep = keep;
    if (inDataFolder)
        shop.settings.backupFolder = shop.file.folder();
    QDir().mkpath(shop.settings.backupFolder);
    for (const QString& name : present) {
        QFile f(QDir(shop.settings.backupFolder).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("an older copy");
    }
    const BackupResult result = runDailyBackup(shop.settings);
    QCOMPARE(test::filesIn(shop.settings.backupFolder), after);
    QStringList removed;
    for (const QString& path : result.removed)
        removed.append(QFileInfo(path).fileName());
    removed.sort();
    QStringList gone;
    for (const QString& name : present)
        if (!after.contains(name))
            gone.append(name);
    gone.sort();
    QCOMPARE(removed, gone);
    checkBackupFile(shop.backupPath(), test::kTestPassword);
}

void BackupTest::damagedDataFileNeverPushesSoundBackupsOut_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("keep");
    QTest::newRow("a page in the middle, keep 3") << "middle" << 3;
    QTest::newRow("a page in the middle, keep 1") << "middle" << 1;
    QTest::newRow("the last page, keep 3") << "last page" << 3;
    // The copy's own first reading of the data file meets this damage (it was a failure of the backup).
    QTest::newRow("a table's root beyond the file, keep 1") << "root page" << 1;
}

// Damage inside the data file that the copy's own reads do not reach: the daily backup reads every page of its
// copy, keeps it as damaged, removes no older copy and tells the shop once which backup is sound.
void BackupTest::damagedDataFileNeverPushesSoundBackupsOut()
{
    QFETCH(QString, damage);
    QFETCH(int, keep);
    SetClock clock(kToday);
    Shop shop(5000);
    // Bills saved since the file was made: its last pages hold bills (not the schema of its later tables).
    shop.file.exec("INSERT INTO bills (billno, buyer) SELECT billno + 5000, buyer FROM bills WHERE billno < 100400");
    shop.settings.backupKeep = keep;
    const QStringList older = olderSoundBackups(shop, keep + 2);
    QStringList hashes;
    for (const QString& path : older)
        hashes.append(QString::fromLatin1(test::fileHash(path).toHex()));
    const QByteArray dataBefore = test::fileHash(shop.file.path());
    if (damage == QLatin1String("root page"))
        shop.file.exec("PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = 99999 WHERE name = 'bills'");
    else
        damagePage(shop.file.path(), damage == QLatin1String("middle") ? QFileInfo(shop.file.path()).size() / 2 : -1);
    const QByteArray damaged = test::fileHash(shop.file.path());
    QVERIFY(damaged != dataBefore);

    BackupRunner runner(shop.settings);
    QSignalSpy told(&runner, &BackupRunner::damageFound);
    QSignalSpy succeeded(&runner, &BackupRunner::succeeded);
    QSignalSpy failed(&runner, &BackupRunner::failed);
    QSignalSpy finished(&runner, &BackupRunner::finished);
    QVERIFY(runner.start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(succeeded.count() + failed.count(), 0);
    QCOMPARE(told.count(), 1);
    const QString text = told.first().first().toString();
    QVERIFY2(text.contains(shop.file.path() + QStringLiteral(" is damaged")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("The newest sound backup is %1.").arg(older.first())), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\n    kavolar-admin check\n")));
    QVERIFY(text.contains(QStringLiteral("\n    kavolar-admin restore \"%1\"\n").arg(older.first())));
    // The copy is kept under a name that says so; no backup of today, and every older copy as it was.
    const QString kept = QDir(shop.settings.backupFolder).filePath(QStringLiteral("dataq-2026-12-13.damaged.kv7"));
    QCOMPARE(runner.result().path, kept);
    QVERIFY2(text.contains(kept), qPrintable(text));
    QCOMPARE(test::fileHash(shop.file.path()), damaged);  // the data file itself is only read
    QVERIFY(runner.result().removed.isEmpty());
    QStringList expected{QFileInfo(kept).fileName()};
    for (const QString& path : older) {
        expected.append(QFileInfo(path).fileName());
        QCOMPARE(QString::fromLatin1(test::fileHash(path).toHex()), hashes[older.indexOf(path)]);
    }
    expected.sort();
    QCOMPARE(test::filesIn(shop.settings.backupFolder), expected);
    QVERIFY_THROWS_EXCEPTION(StoreError, checkBackupFile(kept, test::kTestPassword));
    // Told once: a later start the same day makes no other copy.
    BackupRunner later(shop.settings);
    QVERIFY(!later.start());
}

// A damaged copy is never one of the copies kept, nor removed: the next sound backup prunes only sound ones.
void BackupTest::damagedCopiesNeverCountTowardKeep()
{
    SetClock clock(kToday);
    Shop shop(3000);
    shop.settings.backupKeep = 1;
    const QStringList older = olderSoundBackups(shop, 2);
    const QByteArray sound = test::fileHash(shop.file.path());
    QFile::copy(shop.file.path(), QDir(shop.file.folder()).filePath(QStringLiteral("sound.kv7")));
    damagePage(shop.file.path(), QFileInfo(shop.file.path()).size() / 2);
    const BackupResult damaged = runDailyBackup(shop.settings);
    QVERIFY(damaged.damaged());
    QVERIFY(damaged.removed.isEmpty());
    QCOMPARE(test::filesIn(shop.settings.backupFolder).size(), 3);

    // The shop puts the sound file back; the next day's backup is sound and keeps one sound copy: itself.
    QVERIFY(QFile::remove(shop.file.path()));
    QVERIFY(QFile::copy(QDir(shop.file.folder()).filePath(QStringLiteral("sound.kv7")), shop.file.path()));
    QCOMPARE(test::fileHash(shop.file.path()), sound);
    clock.set(kToday.addDays(1));
    const BackupResult next = runDailyBackup(shop.settings);
    QVERIFY(!next.damaged());
    QCOMPARE(next.removed.size(), 2);
    QCOMPARE(test::filesIn(shop.settings.backupFolder),
             (QStringList{QStringLiteral("dataq-2026-12-13.damaged.kv7"), QStringLiteral("dataq-2026-12-14.kv7")}));
}

// Copies that an earlier program kept although their pages were not all sound are found and named so when
// the damage is found; a copy the password does not open (made before a password change) is left alone.
void BackupTest::olderDamagedBackupsAreNamedSo()
{
    SetClock clock(kToday);
    Shop shop(3000);
    const QStringList older = olderSoundBackups(shop, 4);  // the 12th, 11th, 10th, 9th
    damagePage(older[0], QFileInfo(older[0]).size() / 2);
    StoreSettings other = shop.settings;
    other.password = QStringLiteral("an older password");
    QVERIFY(QFile::remove(older[1]));
    createDataFile(older[1], other.password);
    damagePage(older[2], QFileInfo(older[2]).size() / 3);

    const DamageReport report = reportDamage(shop.settings, QString(), QStringLiteral("found"));
    QCOMPARE(report.newestSound, older[3]);
    QCOMPARE(test::filesIn(shop.settings.backupFolder),
             (QStringList{QStringLiteral("dataq-2026-12-09.kv7"), QStringLiteral("dataq-2026-12-10.damaged.kv7"),
                          QStringLiteral("dataq-2026-12-11.kv7"), QStringLiteral("dataq-2026-12-12.damaged.kv7")}));
    QVERIFY(report.text().contains(older[3]));
    QVERIFY(report.text().contains(QLatin1String("made no copy")));
}

void BackupTest::stopDuringTheCheck_data()
{
    QTest::addColumn<bool>("online");  // the earlier way (online backup, then integrity_check)
    // The page check (quick_check) cannot be stopped midway; reading the copy back and integrity_check can.
    QTest::newRow("byte copy, reading the copy back") << false;
    QTest::newRow("online backup, the integrity check") << true;
}

// A stop that reaches the check (SQLite's check says "interrupted") is a stop, in the words of a stop, and
// leaves nothing behind.
void BackupTest::stopDuringTheCheck()
{
    QFETCH(bool, online);
    SetClock clock(kToday);
    Shop shop(5000);  // enough rows for integrity_check to report while it works
    const QByteArray before = test::fileHash(shop.file.path());
    BackupOptions options;
    options.method = online ? BackupOptions::Method::OnlineBackup : BackupOptions::Method::ByteCopy;
    // The check reports with done and total 0; the copy before it with its pages.
    int checkReports = 0;
    QString message;
    try {
        writeBackup(shop.settings, shop.backupPath(), options, [&](qint64, qint64 total) {
            checkReports += total == 0 ? 1 : 0;
            return total > 0;
        });
    } catch (const Stopped& e) {
        message = e.message();
    }
    QCOMPARE(checkReports, 1);
    QCOMPARE(message, QStringLiteral("The backup to %1 was stopped").arg(shop.backupPath()));
    QVERIFY(test::filesIn(shop.settings.backupFolder).isEmpty());
    QCOMPARE(test::fileHash(shop.file.path()), before);

    // The full check of a backup alone, stopped.
    const QString backup = writeBackup(shop.settings, shop.backupPath(), options).path;
    message.clear();
    try {
        checkBackupFile(backup, test::kTestPassword, [](qint64, qint64) { return false; });
    } catch (const Stopped& e) {
        message = e.message();
    }
    QCOMPARE(message, QStringLiteral("The check of %1 was stopped").arg(backup));
}

void BackupTest::leftoversOfKilledRunsAreRemoved_data()
{
    QTest::addColumn<QString>("writer");       // backup, restore or newfile
    QTest::addColumn<QStringList>("files");    // beside its file before it runs; "@NAME": a link to a file elsewhere,
                                               // "*NAME": a file a run is writing now, "~NAME": another user's file
    QTest::addColumn<QStringList>("removed");  // what it removes and says
    const bool root = ::geteuid() == 0;        // only root can give a file to another user
    const struct {
        const char* writer;
        const char* part;   // a part file of the kind it writes
        const char* other;  // a part file of another kind (another writer's, another target's)
    } writers[] = {
        {"backup", "dataq-2026-12-12.kv7.Ab12Cd.part", "dataq.kv7.part-Ab12Cd"},
        {"restore", "dataq.kv7.Ab12Cd.restoring", "dataq-2026-12-12.kv7.Ab12Cd.part"},
        {"newfile", "dataq.kv7.part-Ab12Cd", "dataq.kv7.Ab12Cd.restoring"},
    };
    for (const auto& w : writers) {
        const QString part = QLatin1String(w.part);
        const QString journal = part + QStringLiteral("-journal");
        const auto row = [&](const char* what) -> QTestData& {
            return QTest::addRow("%s: %s", w.writer, what) << QString::fromLatin1(w.writer);
        };
        row("a part file left") << QStringList{part} << QStringList{part};
        row("a part file and its journal") << QStringList{part, journal} << QStringList{journal, part};
        row("a journal whose part file is gone") << QStringList{journal} << QStringList{journal};
        row("a part file a run is writing") << QStringList{QLatin1Char('*') + part, journal} << QStringList{};
        row("another kind's part file") << QStringList{QLatin1String(w.other)} << QStringList{};
        row("a link named like a part file") << QStringList{QLatin1Char('@') + part} << QStringList{};
        if (root)
            row("another user's file named like a part file") << QStringList{QLatin1Char('~') + part} << QStringList{};
    }
}

// What killed backups, restores and makers of new data files left beside their file is removed by the next run
// and said, one way for all: never a file a run is writing now, another kind's file, what a link points to (nor
// the link), or another user's file.
void BackupTest::leftoversOfKilledRunsAreRemoved()
{
    QFETCH(QString, writer);
    QFETCH(QStringList, files);
    QFETCH(QStringList, removed);
    SetClock clock(kToday);
    Shop shop(3);
    QTemporaryDir elsewhere;
    const QString backup = QDir(elsewhere.path()).filePath(QStringLiteral("copy.kv7"));
    QCOMPARE(writeBackup(shop.settings, backup).path, backup);
    QTemporaryDir newFolder;
    const QDir dir(writer == QLatin1String("backup")    ? shop.settings.backupFolder
                   : writer == QLatin1String("restore") ? shop.file.folder()
                                                        : newFolder.path());
    QVERIFY(dir.mkpath(QStringLiteral(".")));
    const QString pointedTo = QDir(elsewhere.path()).filePath(QStringLiteral("precious"));
    QFile precious(pointedTo);
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("kept");
    precious.close();

    int held = -1;
    const auto release = qScopeGuard([&] {
        if (held >= 0)
            ::close(held);
    });
    QStringList expectedLeft;
    for (const QString& file : files) {
        const QString name =
            file.startsWith(u'@') || file.startsWith(u'*') || file.startsWith(u'~') ? file.mid(1) : file;
        const QString path = dir.filePath(name);
        if (file.startsWith(u'@')) {
            QVERIFY(QFile::link(pointedTo, path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("left by a killed run");
        }
        if (file.startsWith(u'~'))
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        if (file.startsWith(u'*')) {
            // A run writing it holds the lock on its first byte.
            held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(held >= 0);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            QCOMPARE(::fcntl(held, F_OFD_SETLK, &lock), 0);
        }
        if (!removed.contains(name))
            expectedLeft.append(name);
    }

    QStringList said;
    if (writer == QLatin1String("backup"))
        said = runDailyBackup(shop.settings).leftoversRemoved;
    else if (writer == QLatin1String("restore"))
        said = restoreBackup(shop.settings, backup).leftoversRemoved;
    else
        createDataFile(dir.filePath(QStringLiteral("dataq.kv7")), test::kTestPassword, {}, &said);
    QStringList expected;
    for (const QString& name : removed)
        expected.append(dir.filePath(name));
    QCOMPARE(said, expected);
    const QStringList there = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : expectedLeft)
        QVERIFY2(there.contains(name), qPrintable(name));
    for (const QString& name : removed)
        QVERIFY2(!there.contains(name), qPrintable(name));
    QVERIFY(precious.open(QIODevice::ReadOnly));
    QCOMPARE(precious.readAll(), QByteArray("kept"));
}

// Part files are removed by the next backup when no run is writing them (above), never for their age: not one a
// run is writing still, nor a file of a name no backup gives.
void BackupTest::partFilesAreNeverRemovedForTheirAge()
{
    SetClock clock(kToday);
    Shop shop(3);
    const QDir dir(shop.settings.backupFolder);
    QVERIFY(dir.mkpath(QStringLiteral(".")));
    const QString writing = dir.filePath(QStringLiteral("dataq-2026-12-12.kv7.Ab12Cd.part"));
    const QString notOurs = dir.filePath(QStringLiteral("dataq-notes.part"));
    for (const QString& path : {writing, notOurs}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("two days old");
        QVERIFY(f.flush());  // no write after the time is set
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    const int held = ::open(QFile::encodeName(writing).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto release = qScopeGuard([&] { ::close(held); });
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    QCOMPARE(::fcntl(held, F_OFD_SETLK, &lock), 0);

    const BackupResult result = runDailyBackup(shop.settings);
    QVERIFY(result.leftoversRemoved.isEmpty());
    QCOMPARE(test::filesIn(shop.settings.backupFolder),
             (QStringList{QStringLiteral("dataq-2026-12-12.kv7.Ab12Cd.part"), QStringLiteral("dataq-2026-12-13.kv7"),
                          QStringLiteral("dataq-notes.part")}));
}

void BackupTest::runnerMakesTodaysBackupOnce()
{
    SetClock clock(kToday);
    Shop shop(50);
    BackupRunner runner(shop.settings);
    QSignalSpy succeeded(&runner, &BackupRunner::succeeded);
    QSignalSpy failed(&runner, &BackupRunner::failed);
    QSignalSpy finished(&runner, &BackupRunner::finished);
    QVERIFY(runner.start());
    QVERIFY(!runner.start());  // one at a time
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kHang);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(succeeded.first().first().toString(), shop.backupPath());
    checkBackupFile(shop.backupPath(), test::kTestPassword);

    // Once a day: the next start of the program on the same day makes none.
    BackupRunner later(shop.settings);
    QSignalSpy laterFinished(&later, &BackupRunner::finished);
    QVERIFY(!later.start());
    clock.set(kToday.addDays(1));
    QVERIFY(later.start());
    QTRY_COMPARE_WITH_TIMEOUT(laterFinished.count(), 1, kHang);
    QVERIFY(later.errorMessage().isEmpty());
    QVERIFY(QFileInfo::exists(shop.backupPath(QStringLiteral("2026-12-14"))));
}

void BackupTest::runnerReportsTheFailure()
{
    SetClock clock(kToday);
    Shop shop(5);
    QFile blocker(QDir(shop.file.folder()).filePath(QStringLiteral("usb")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    shop.settings.backupFolder = QDir(blocker.fileName()).filePath(QStringLiteral("backups"));
    BackupRunner runner(shop.settings);
    QSignalSpy failed(&runner, &BackupRunner::failed);
    QSignalSpy succeeded(&runner, &BackupRunner::succeeded);
    QVERIFY(runner.start());
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kHang);
    QCOMPARE(succeeded.count(), 0);
    const QString message = failed.first().first().toString();
    QVERIFY2(message.contains(shop.backupPath()), qPrintable(message));
    QCOMPARE(runner.errorMessage(), message);
}

void BackupTest::runnerStoppedLeavesNoHalfCopy()
{
    SetClock clock(kToday);
    Shop shop(5000);
    {
        BackupRunner runner(shop.settings);
        BackupOptions options;
        options.pagesPerStep = 1;
        runner.setOptions(options);
        QVERIFY(runner.start());
        QTRY_VERIFY_WITH_TIMEOUT(!test::filesIn(shop.settings.backupFolder).isEmpty(), kHang);  // the copy is under way
    }
    // Stopped when the program closed (unless it had just finished): nothing half-made is left behind.
    const QStringList left = test::filesIn(shop.settings.backupFolder);
    QVERIFY2(left.isEmpty() || left == QStringList{QStringLiteral("dataq-2026-12-13.kv7")}, qPrintable(left.join(' ')));
    if (!left.isEmpty())
        checkBackupFile(shop.backupPath(), test::kTestPassword);
}

// A server shop's daily backup is a data file of the server's data, in the backup folder of the till that
// made it; the other tills (with folders of their own) skip the day quietly.
void BackupTest::serverShopsDailyBackupIsMadeByOneTill()
{
    KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto data = test::makeServerData(NewDataOptions{true, 0, 30});
    QTemporaryDir first, second;
    auto till = [&](const QTemporaryDir& folder) {
        StoreSettings settings = data->settings();
        settings.dataFolder = folder.path();
        settings.backupFolder = QDir(folder.path()).filePath(QStringLiteral("backups"));
        return settings;
    };
    const QString made = QDir(first.path()).filePath(QStringLiteral("backups/dataq-2026-12-13.kv7"));

    BackupRunner runner(till(first));
    QSignalSpy succeeded(&runner, &BackupRunner::succeeded);
    QSignalSpy finished(&runner, &BackupRunner::finished);
    QVERIFY(runner.start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kHang);
    QVERIFY2(runner.errorMessage().isEmpty(), qPrintable(runner.errorMessage()));
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(succeeded.first().first().toString(), made);
    checkBackupFile(made, test::kTestPassword);
    const auto server = Records::open(data->location());
    const auto copy = Records::open(DataLocation{QString(), made, test::kTestPassword});
    for (const schema::Table& table : schema::tables()) {
        QString difference;
        QVERIFY2(test::sameRecords(server->all(table), copy->all(table), &difference), qPrintable(difference));
    }
    QCOMPARE(QFile::permissions(made) & kOthers, QFileDevice::Permissions());

    // Another till the same day: nothing to do, and nothing to tell.
    BackupRunner other(till(second));
    QSignalSpy otherSucceeded(&other, &BackupRunner::succeeded);
    QSignalSpy otherFailed(&other, &BackupRunner::failed);
    QSignalSpy otherFinished(&other, &BackupRunner::finished);
    QVERIFY(other.start());
    QTRY_COMPARE_WITH_TIMEOUT(otherFinished.count(), 1, kHang);
    QCOMPARE(otherSucceeded.count() + otherFailed.count(), 0);
    QVERIFY(test::filesIn(QDir(second.path()).filePath(QStringLiteral("backups"))).isEmpty());

    // The next day the first till to start makes it.
    clock.set(kToday.addDays(1));
    BackupRunner nextDay(till(second));
    QSignalSpy nextFinished(&nextDay, &BackupRunner::finished);
    QVERIFY(nextDay.start());
    QTRY_COMPARE_WITH_TIMEOUT(nextFinished.count(), 1, kHang);
    QVERIFY2(nextDay.errorMessage().isEmpty(), qPrintable(nextDay.errorMessage()));
    QVERIFY(QFileInfo::exists(QDir(second.path()).filePath(QStringLiteral("backups/dataq-2026-12-14.kv7"))));
}

// A till whose login may not note the day on the server makes its own backup each day and says why once, not
// at every start; once the right is given, the day is noted again, and a later loss of it is told anew.
void BackupTest::serverBackupThatCannotNoteItsDayTellsOnce()
{
    KV_REQUIRE_SERVER();
    SetClock clock(kToday);
    const auto data = test::makeServerData(NewDataOptions{true, 0, 3});
    test::TestRole role;
    grantTillRights(data->settings().server, role.name());
    const QString revoke = QStringLiteral("REVOKE INSERT ON kavolar_backups FROM %1").arg(role.name());
    data->exec(revoke);
    QTemporaryDir folder;
    StoreSettings till = data->settings();
    till.server = role.connection(till.server);
    till.dataFolder = folder.path();
    till.backupFolder = QDir(folder.path()).filePath(QStringLiteral("backups"));

    // Each start of a day: what was told.
    QStringList told;
    const auto startOn = [&](int day) {
        clock.set(kToday.addDays(day));
        BackupRunner runner(till);
        QSignalSpy unnoted(&runner, &BackupRunner::unnotedOnServer);
        QSignalSpy finished(&runner, &BackupRunner::finished);
        QVERIFY(runner.start());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kHang);
        QVERIFY2(runner.errorMessage().isEmpty(), qPrintable(runner.errorMessage()));
        QVERIFY(QFileInfo::exists(dailyBackupPath(till, kToday.date().addDays(day))));
        told.append(unnoted.isEmpty() ? QString() : unnoted.first().first().toString());
    };
    startOn(0);
    startOn(1);
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].contains(QLatin1String("every till makes one of its own each day")) &&
                 told[0].contains(QLatin1String("add rows to the table kavolar_backups")) &&
                 told[0].contains(QStringLiteral("kavolar-admin server-grant %1").arg(role.name())),
             qPrintable(told[0]));
    QCOMPARE(told[1], QString());
    QCOMPARE(data->query("SELECT count(*) FROM kavolar_backups"), QStringLiteral("0"));

    data->exec(QStringLiteral("GRANT INSERT ON kavolar_backups TO %1").arg(role.name()));
    startOn(2);
    QCOMPARE(told[2], QString());
    QCOMPARE(data->query("SELECT string_agg(day, ',') FROM kavolar_backups"), QStringLiteral("2026-12-15"));
    QVERIFY(!QFileInfo::exists(BackupRunner::unnotedNotePath(till)));
    data->exec(revoke);
    startOn(3);
    QVERIFY(!told[3].isEmpty());
}

void BackupTest::restorePutsTheBackupInPlace()
{
    SetClock clock(kToday);
    Shop shop(10);
    const QString backup = writeBackup(shop.settings, shop.backupPath()).path;
    auto store = openDataStore(shop.settings);
    QCOMPARE(store->nextBillNumber(), 100011);
    store->saveBill(BillContent{}, {});
    QCOMPARE(store->billCount(), 11);
    const QByteArray current = test::fileHash(shop.file.path());
    QFile::setPermissions(shop.file.path(), kOwner | QFileDevice::ReadGroup);
    // A journal a crash left beside the data file belongs to the file it came from.
    QFile journal(shop.file.path() + QStringLiteral("-journal"));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.close();

    clock.set(QDateTime(QDate(2026, 12, 13), QTime(14, 30, 5)));
    const RestoreResult result = restoreBackup(shop.settings, backup);
    QCOMPARE(result.keptAs,
             QDir(shop.file.folder()).filePath(QStringLiteral("dataq-before-restore-2026-12-13-143005.kv7")));
    QCOMPARE(test::fileHash(result.keptAs), current);
    QVERIFY(QFileInfo::exists(result.keptAs + QStringLiteral("-journal")));
    QVERIFY(!journal.exists());
    QCOMPARE(test::fileHash(shop.file.path()), test::fileHash(backup));
    QCOMPARE(QFile::permissions(shop.file.path()) & (kOwner | kOthers), kOwner | QFileDevice::ReadGroup);
    // The program's store, still running with the old file's key, opens the restored one.
    QCOMPARE(store->billCount(), 10);
    QCOMPARE(store->nextBillNumber(), 100011);
    QCOMPARE(test::filesIn(shop.file.folder()),
             (QStringList{QStringLiteral("dataq-before-restore-2026-12-13-143005.kv7"),
                          QStringLiteral("dataq-before-restore-2026-12-13-143005.kv7-journal"),
                          QStringLiteral("dataq.kv7")}));
}

void BackupTest::restoreRefusesABadBackup_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not there") << "missing"
                               << "is not there";
    QTest::newRow("not a data file") << "garbage"
                                     << "is not a data file";
    QTest::newRow("cut short") << "truncated"
                               << "";
    QTest::newRow("another password") << "password"
                                      << "password";
    QTest::newRow("a table gone") << "DROP TABLE bills"
                                  << "table bills";
    QTest::newRow("a field gone") << "ALTER TABLE Stocks RENAME TO old; CREATE TABLE Stocks (serialno INTEGER)"
                                  << "of table Stocks is missing";
}

void BackupTest::restoreRefusesABadBackup()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Shop shop(400);
    QDir().mkpath(shop.settings.backupFolder);
    const QString backup = shop.backupPath();
    if (kind == QLatin1String("garbage")) {
        QFile f(backup);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    } else if (kind == QLatin1String("truncated")) {
        writeBackup(shop.settings, backup);
        QFile f(backup);
        QVERIFY(f.resize(f.size() / 2));
    } else if (kind == QLatin1String("password")) {
        StoreSettings other = shop.settings;
        other.password = QStringLiteral("an older password");
        createDataFile(backup, other.password);
    } else if (kind != QLatin1String("missing")) {
        writeBackup(shop.settings, backup);
        sql::Connection(backup, shop.settings.password.toUtf8(), sql::Connection::KeyKind::Passphrase)
            .exec(kind.toUtf8().constData());
    }
    const QByteArray before = test::fileHash(shop.file.path());
    QString message;
    try {
        restoreBackup(shop.settings, backup);
    } catch (const StoreError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(backup), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(test::fileHash(shop.file.path()), before);
    QCOMPARE(test::filesIn(shop.file.folder()), QStringList{QStringLiteral("dataq.kv7")});
}

QTEST_GUILESS_MAIN(BackupTest)
#include "test_backup.moc"
