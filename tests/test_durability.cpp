// Power loss right after a confirmed save. A test VFS, put in front of SQLite's own unix VFS, records
// what SQLite writes, syncs and removes in the data file's folder, and a power cut is replayed after
// every one of those steps. What the disk keeps at a cut:
//  - each file's bytes as of its last sync (the writes since are lost), or, in a second variant, every
//    write made so far (the writes since the sync all reached the disk);
//  - the folder's names as of its last sync: a file made or removed since is back to what it was
//    (SQLite syncs the folder after making a journal, and after removing one only at synchronous=EXTRA;
//    the folder syncs are seen through the unix VFS's "openDirectory" system call, which it makes only
//    to sync a folder).
// The kept files are then opened as after a restart: SQLite rolls back a journal it finds. With
// SQLite's default synchronous=FULL the journal's removal, which is the commit, is not made lasting, so
// a cut after a confirmed save can bring the journal back and undo the save; the program's connections
// must not lose one. Covered: bills saved through the store and a password change, in the rollback
// journal mode the program uses, and the settings file that a password change writes beside the data file
// (its writes, syncs and rename are recorded through the settings file's disk seam, with the same rules:
// after each cut the program must open the data file with what the settings file holds). Not covered: the
// program's other renames outside SQLite (a new data file, the starter copy, restore), writes torn inside a
// sector, and some but not all writes since a sync.

#include "common/settingsfile.h"
#include "datacare/password.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace kv;

namespace {

// ---- the recording VFS ---------------------------------------------------------------------------

// The disk as the power cut leaves it: the folder's file names and each file's bytes.
struct DiskState {
    QMap<QString, QByteArray> files;
    int confirmed = 0;  // operations the program had reported done before the cut
    bool operator==(const DiskState& o) const { return files == o.files && confirmed == o.confirmed; }
};

class PowerCutRecorder;
PowerCutRecorder* g_recorder = nullptr;

// The settings file's writes, done as the program does them and recorded like SQLite's.
class RecordingSettingsDisk : public settingsfile::Disk {
public:
    QString writeNew(const QString& target, const QByteArray& content, QString* error) override;
    bool sync(const QString& path) override;
    bool rename(const QString& from, const QString& to) override;
    void syncFolder(const QString& folder) override;
};

struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;  // the unix VFS's file, right after this struct
    int inode;           // -1 when the file is not in the recorded folder
};

class PowerCutRecorder {
public:
    // Starts recording the folder's files through a VFS made the default one.
    explicit PowerCutRecorder(const QString& folder) : m_folder(QDir(folder).canonicalPath())
    {
        m_unix = sqlite3_vfs_find("unix");
        QVERIFY(m_unix);
        for (const QString& name : QDir(m_folder).entryList(QDir::Files)) {
            QFile file(QDir(m_folder).filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            m_names.insert(name, int(m_inodes.size()));
            m_inodes.append({bytes, bytes});
        }
        m_syncedNames = m_names;
        m_openDirectory = m_unix->xGetSystemCall(m_unix, "openDirectory");
        QVERIFY2(m_openDirectory, "the unix VFS has no openDirectory system call");
        QCOMPARE(m_unix->xSetSystemCall(m_unix, "openDirectory", reinterpret_cast<sqlite3_syscall_ptr>(&openDirectory)),
                 SQLITE_OK);
        m_vfs = *m_unix;
        m_vfs.zName = "kv-power-cut";
        m_vfs.szOsFile = int(sizeof(ShimFile)) + m_unix->szOsFile;
        m_vfs.xOpen = &open;
        m_vfs.xDelete = &remove;
        m_vfs.pAppData = this;
        m_methods = {};
        g_recorder = this;
        QCOMPARE(sqlite3_vfs_register(&m_vfs, 1), SQLITE_OK);
        settingsfile::Disk::install(&m_settingsDisk);
        snapshot();
    }

    ~PowerCutRecorder() { stop(); }

    void stop()
    {
        if (g_recorder != this)
            return;
        settingsfile::Disk::install(nullptr);
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_unix, 1);
        m_unix->xSetSystemCall(m_unix, "openDirectory", m_openDirectory);
        g_recorder = nullptr;
    }

    // The program reported the operation done (the bill saved, the password changed).
    void confirmed()
    {
        ++m_confirmed;
        snapshot();
    }

    // The disk after a cut at each recorded step, every distinct one once.
    const QList<DiskState>& states() const { return m_states; }

    // A file written outside SQLite: made with its bytes (not yet on the disk), flushed, renamed, and the
    // folder flushed.
    void made(const QString& path, const QByteArray& content)
    {
        const QString name = nameOf(QFile::encodeName(path).constData());
        if (name.isEmpty())
            return;
        m_names.insert(name, int(m_inodes.size()));
        m_inodes.append(Inode{content, QByteArray()});
        snapshot();
    }
    void synced(const QString& path)
    {
        const QString name = nameOf(QFile::encodeName(path).constData());
        if (!m_names.contains(name))
            return;
        Inode& inode = m_inodes[m_names.value(name)];
        inode.synced = inode.written;
        snapshot();
    }
    void renamed(const QString& from, const QString& to)
    {
        const QString fromName = nameOf(QFile::encodeName(from).constData());
        const QString toName = nameOf(QFile::encodeName(to).constData());
        if (!m_names.contains(fromName) || toName.isEmpty())
            return;
        m_names.insert(toName, m_names.take(fromName));
        snapshot();
    }
    void folderSynced(const QString& folder)
    {
        if (QDir(folder).canonicalPath() != m_folder)
            return;
        m_syncedNames = m_names;
        snapshot();
    }

private:
    struct Inode {
        QByteArray written;
        QByteArray synced;
    };

    QString nameOf(const char* path) const
    {
        if (!path)
            return {};
        const QFileInfo info(QString::fromUtf8(path));
        return QDir(info.absolutePath()).canonicalPath() == m_folder ? info.fileName() : QString();
    }

    void snapshot()
    {
        for (const bool syncedOnly : {true, false}) {
            DiskState state;
            state.confirmed = m_confirmed;
            for (auto it = m_syncedNames.cbegin(); it != m_syncedNames.cend(); ++it)
                state.files.insert(it.key(), syncedOnly ? m_inodes[it.value()].synced : m_inodes[it.value()].written);
            if (!m_states.contains(state))
                m_states.append(state);
        }
    }

    static int openDirectory(const char* path, int* fd)
    {
        PowerCutRecorder* self = g_recorder;
        if (!self->nameOf(path).isEmpty()) {
            self->m_syncedNames = self->m_names;
            self->snapshot();
        }
        return reinterpret_cast<int (*)(const char*, int*)>(self->m_openDirectory)(path, fd);
    }

    static int open(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* self = static_cast<PowerCutRecorder*>(vfs->pAppData);
        auto* shim = reinterpret_cast<ShimFile*>(file);
        shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
        shim->inode = -1;
        const int rc = self->m_unix->xOpen(self->m_unix, path, shim->real, flags, outFlags);
        if (rc != SQLITE_OK) {
            shim->base.pMethods = nullptr;
            return rc;
        }
        if (self->m_methods.iVersion == 0)
            self->m_methods = wrappedMethods(shim->real->pMethods);
        shim->base.pMethods = &self->m_methods;
        const QString name = self->nameOf(path);
        if (!name.isEmpty()) {
            if (!self->m_names.contains(name)) {
                self->m_names.insert(name, int(self->m_inodes.size()));
                self->m_inodes.append(Inode{});
            }
            shim->inode = self->m_names.value(name);
        }
        return SQLITE_OK;
    }

    static int remove(sqlite3_vfs* vfs, const char* path, int syncFolder)
    {
        auto* self = static_cast<PowerCutRecorder*>(vfs->pAppData);
        // The name goes first: the folder sync SQLite may ask for comes inside the unix VFS's call.
        if (self->m_names.remove(self->nameOf(path)) > 0)
            self->snapshot();
        return self->m_unix->xDelete(self->m_unix, path, syncFolder);
    }

    static sqlite3_io_methods wrappedMethods(const sqlite3_io_methods* real)
    {
        sqlite3_io_methods m = *real;
        m.xClose = [](sqlite3_file* f) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            const int rc = shim->real->pMethods->xClose(shim->real);
            shim->base.pMethods = nullptr;
            return rc;
        };
        m.xRead = [](sqlite3_file* f, void* data, int size, sqlite3_int64 offset) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            return shim->real->pMethods->xRead(shim->real, data, size, offset);
        };
        m.xWrite = [](sqlite3_file* f, const void* data, int size, sqlite3_int64 offset) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            const int rc = shim->real->pMethods->xWrite(shim->real, data, size, offset);
            if (rc == SQLITE_OK && shim->inode >= 0) {
                QByteArray& bytes = g_recorder->m_inodes[shim->inode].written;
                if (bytes.size() < offset + size)
                    bytes.append(QByteArray(int(offset + size - bytes.size()), '\0'));
                std::memcpy(bytes.data() + offset, data, size_t(size));
                g_recorder->snapshot();
            }
            return rc;
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            const int rc = shim->real->pMethods->xTruncate(shim->real, size);
            if (rc == SQLITE_OK && shim->inode >= 0) {
                QByteArray& bytes = g_recorder->m_inodes[shim->inode].written;
                if (bytes.size() < size)
                    bytes.append(QByteArray(int(size - bytes.size()), '\0'));
                else
                    bytes.truncate(int(size));
                g_recorder->snapshot();
            }
            return rc;
        };
        m.xSync = [](sqlite3_file* f, int flags) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            // The file's bytes are on the disk before the folder sync the unix VFS may make in this call.
            if (shim->inode >= 0)
                g_recorder->m_inodes[shim->inode].synced = g_recorder->m_inodes[shim->inode].written;
            const int rc = shim->real->pMethods->xSync(shim->real, flags);
            if (shim->inode >= 0)
                g_recorder->snapshot();
            return rc;
        };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            return shim->real->pMethods->xFileSize(shim->real, size);
        };
        m.xLock = [](sqlite3_file* f, int level) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            return shim->real->pMethods->xLock(shim->real, level);
        };
        m.xUnlock = [](sqlite3_file* f, int level) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            return shim->real->pMethods->xUnlock(shim->real, level);
        };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            return shim->real->pMethods->xCheckReservedLock(shim->real, out);
        };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            return shim->real->pMethods->xFileControl(shim->real, op, arg);
        };
        m.xSectorSize = [](sqlite3_file* f) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            return shim->real->pMethods->xSectorSize(shim->real);
        };
        m.xDeviceCharacteristics = [](sqlite3_file* f) {
            auto* shim = reinterpret_cast<ShimFile*>(f);
            return shim->real->pMethods->xDeviceCharacteristics(shim->real);
        };
        // No shared memory (no WAL) and no memory map (mmap_size is 0): those calls are refused.
        m.iVersion = 1;
        return m;
    }

    QString m_folder;
    RecordingSettingsDisk m_settingsDisk;
    sqlite3_vfs* m_unix = nullptr;
    sqlite3_vfs m_vfs{};
    sqlite3_io_methods m_methods{};
    sqlite3_syscall_ptr m_openDirectory = nullptr;
    QList<Inode> m_inodes;
    QMap<QString, int> m_names;        // the folder as the program sees it
    QMap<QString, int> m_syncedNames;  // the folder as the disk keeps it
    int m_confirmed = 0;
    QList<DiskState> m_states;
};

QString RecordingSettingsDisk::writeNew(const QString& target, const QByteArray& content, QString* error)
{
    const QString made = Disk::writeNew(target, content, error);
    if (!made.isEmpty())
        g_recorder->made(made, content);
    return made;
}

bool RecordingSettingsDisk::sync(const QString& path)
{
    const bool done = Disk::sync(path);
    if (done)
        g_recorder->synced(path);
    return done;
}

bool RecordingSettingsDisk::rename(const QString& from, const QString& to)
{
    const bool done = Disk::rename(from, to);
    if (done)
        g_recorder->renamed(from, to);
    return done;
}

void RecordingSettingsDisk::syncFolder(const QString& folder)
{
    Disk::syncFolder(folder);
    g_recorder->folderSynced(folder);
}

// Writes the kept files into folder, in place of what it held.
void restoreDisk(const QString& folder, const DiskState& state)
{
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
    for (auto it = state.files.cbegin(); it != state.files.cend(); ++it) {
        QFile file(dir.filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
}

BillContent aBill(int n)
{
    BillContent bill;
    bill.date = QStringLiteral("13/12/2026");
    bill.buyer = QStringLiteral("Buyer %1").arg(n);
    bill.lines[0] = {QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("60.00"),
                     QStringLiteral("120.00")};
    bill.grandTotal = QStringLiteral("120.00");
    return bill;
}

const QString kNewPassword = QStringLiteral("a new password 2");

}  // namespace

class DurabilityTest : public QObject {
    Q_OBJECT
private slots:
    void confirmedWorkSurvivesAPowerCut_data();
    void confirmedWorkSurvivesAPowerCut();
    void aNewDataFileIsSyncedIntoItsFolder();
};

void DurabilityTest::confirmedWorkSurvivesAPowerCut_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("sqliteDefault");  // FULL on a connection of its own, in place of the program's
    QTest::newRow("bills, SQLite's default synchronous=FULL") << "bills" << true;
    QTest::newRow("bills saved by the store") << "bills" << false;
    QTest::newRow("password, SQLite's default synchronous=FULL") << "password" << true;
    QTest::newRow("password changed as kavolar-admin does") << "password" << false;
    QTest::newRow("password and settings file changed as kavolar-admin does") << "settings" << false;
}

void DurabilityTest::confirmedWorkSurvivesAPowerCut()
{
    QFETCH(QString, work);
    QFETCH(bool, sqliteDefault);
    test::TempDataFile data;
    const StoreSettings settings = data.settings();
    const qint64 firstNumber = DataFileStore(settings).nextBillNumber();
    constexpr int kBills = 4;
    // The settings file of a program in the data file's folder, which the tool writes.
    const QString settingsFile = QDir(data.folder()).filePath(QLatin1String(StoreSettings::kSettingsFileName));
    if (work == QLatin1String("settings")) {
        QFile conf(settingsFile);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[shop]\nname=Murugan Stores\n\n[data]\npassword=" + settings.password.toUtf8() + '\n');
    }

    PowerCutRecorder recorder(data.folder());
    if (work == QLatin1String("bills")) {
        DataFileStore store(settings);
        for (int n = 0; n < kBills; ++n) {
            if (sqliteDefault) {
                // The store's own transaction, on a connection left at SQLite's default.
                sql::Connection db(settings.dataFilePath(), settings.password.toUtf8(),
                                   sql::Connection::KeyKind::Passphrase);
                db.exec("PRAGMA synchronous = FULL");
                sql::Transaction tx(db);
                sql::Statement insert(db, "INSERT INTO bills (billno, buyer) SELECT A, ? FROM qq");
                insert.bind(1, aBill(n).buyer).step();
                db.exec("UPDATE qq SET A = A + 1");
                tx.commit();
            } else {
                store.saveBill(aBill(n), {});
            }
            recorder.confirmed();
        }
    } else if (work == QLatin1String("settings")) {
        changePasswordAndSettings(settings, settingsFile, settings.password, kNewPassword);
        recorder.confirmed();
    } else if (sqliteDefault) {
        sql::Connection db(settings.dataFilePath(), settings.password.toUtf8(), sql::Connection::KeyKind::Passphrase);
        db.exec("PRAGMA synchronous = FULL");
        const QByteArray key = kNewPassword.toUtf8();
        QCOMPARE(sqlite3_rekey(db.handle(), key.constData(), int(key.size())), SQLITE_OK);
        recorder.confirmed();
    } else {
        changePassword(settings, settings.password, kNewPassword);
        recorder.confirmed();
    }
    recorder.stop();

    // Each cut, restarted in a folder of its own (the settings file's password is read, not the variable's).
    QTemporaryDir restarted;
    StoreSettings after = settings;
    after.dataFolder = restarted.path();
    test::ScopedEnvironment environment;
    environment.set("KAVOLAR_DB_PASSWORD", QString());
    int lost = 0;
    int cutsAfterConfirmation = 0;
    for (const DiskState& state : recorder.states()) {
        restoreDisk(restarted.path(), state);
        cutsAfterConfirmation += state.confirmed > 0;
        if (work == QLatin1String("bills")) {
            DataFileStore store(after);
            const qint64 saved = store.billCount();
            const qint64 next = store.nextBillNumber();
            QVERIFY2(saved >= 0 && next >= firstNumber, "the file cannot be read after the cut");
            // A confirmed bill missing, or its number to be given again.
            if (saved < state.confirmed || next < firstNumber + state.confirmed)
                ++lost;
        } else if (work == QLatin1String("settings")) {
            // As the program starts: the settings file beside it, its password or the one kept before it.
            const StoreSettings loaded = withOpeningPassword(StoreSettings::load(restarted.path()));
            QCOMPARE(loaded.dataFilePath(), after.dataFilePath());
            bool opens = true;
            try {
                DataFileStore(loaded).billCount();
            } catch (const StoreError&) {
                opens = false;
            }
            QVERIFY2(opens, qPrintable(QStringLiteral("the data file does not open with what the settings file holds "
                                                      "after the cut (state %1)")
                                           .arg(recorder.states().indexOf(state))));
            if (state.confirmed > 0 && loaded.password != kNewPassword)
                ++lost;
        } else {
            const auto opensWith = [&](const QString& password) {
                try {
                    sql::Connection db(after.dataFilePath(), password.toUtf8(), sql::Connection::KeyKind::Passphrase);
                    return true;
                } catch (const StoreError&) {
                    return false;
                }
            };
            const bool withNew = opensWith(kNewPassword);
            QVERIFY2(withNew || opensWith(settings.password), "the file opens with neither password after the cut");
            if (state.confirmed > 0 && !withNew)
                ++lost;
        }
    }
    qInfo("%s: %lld power-cut states, %d after a confirmation, %d lost confirmed work", qPrintable(work),
          qint64(recorder.states().size()), cutsAfterConfirmation, lost);
    QVERIFY(cutsAfterConfirmation > 0);
    if (sqliteDefault)
        QVERIFY2(lost > 0, "the replay should show what SQLite's default loses");
    else
        QCOMPARE(lost, 0);
}

// The rename that gives a new data file its name is outside SQLite: the system calls of kavolar-newdata
// (which writes a new file as the support tool's conversions do) show whether the folder is synced after
// it.
void DurabilityTest::aNewDataFileIsSyncedIntoItsFolder()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("needs strace (package strace)");
    QTemporaryDir folder;
    const QString folderPath = QDir(folder.path()).canonicalPath();
    const QString target = QDir(folderPath).filePath(QStringLiteral("dataq.kv7"));
    const QString log = QDir(folderPath).filePath(QStringLiteral("calls.log"));
    QProcess process;
    process.start(QStringLiteral("strace"), {"-f", "-qq", "-e", "trace=rename,renameat,renameat2,openat,fsync", "-o",
                                             log, QStringLiteral(KV_NEWDATA), target});
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(file.readAll()).split(u'\n');
    int renamed = -1;
    for (int i = 0; i < calls.size() && renamed < 0; ++i)
        if (calls[i].contains(QLatin1String("rename")) && calls[i].contains(QStringLiteral("\"%1\"").arg(target)) &&
            calls[i].endsWith(QLatin1String("= 0")))
            renamed = i;
    QVERIFY2(renamed >= 0, "no rename to the data file's name");
    QString folderFd;
    bool synced = false;
    const QRegularExpression opened(
        QStringLiteral("openat\\(.*\"%1\".*O_DIRECTORY.*\\) = (\\d+)$").arg(QRegularExpression::escape(folderPath)));
    for (int i = renamed + 1; i < calls.size() && !synced; ++i) {
        const QRegularExpressionMatch match = opened.match(calls[i]);
        if (match.hasMatch())
            folderFd = match.captured(1);
        synced = !folderFd.isEmpty() &&
                 calls[i].contains(QRegularExpression(QStringLiteral("fsync\\(%1\\)\\s*= 0$").arg(folderFd)));
    }
    QVERIFY2(synced, "the folder is not synced after the new file got its name");
}

QTEST_GUILESS_MAIN(DurabilityTest)
#include "test_durability.moc"
