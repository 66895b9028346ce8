/*
 * Builds the fixtures the tests share. TempDataFile makes an encrypted data file in its own
 * temporary folder when it is constructed, and exec and query each open a fresh passphrase-keyed
 * connection to that file. summarizeDataFile opens a file through openDataStore, as the program
 * does, and reads its counters and counts. ScopedEnvironment records each variable before changing
 * it and puts every one back, newest first, when it is destroyed. fileHash and filesIn give
 * snapshots of a file's bytes and a folder's names that can be compared.
 */
#include "testsupport.h"

#include "store/datastore.h"
#include "store/file/sqlcipher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace kv::test {

// The file is made in the constructor body, after m_dir exists, at the fixed name path() joins
// onto the temporary folder.
TempDataFile::TempDataFile(const NewDataOptions& options) { createDataFile(path(), kTestPassword, options); }

StoreSettings TempDataFile::settings() const
{
    StoreSettings s;
    s.dataFolder = m_dir.path();
    s.password = kTestPassword;
    return s;
}

QString TempDataFile::path() const { return QDir(m_dir.path()).filePath(QStringLiteral("dataq.kv7")); }

void TempDataFile::exec(const QString& sqlText) const
{
    sql::Connection db(path(), kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
    db.exec(sqlText.toUtf8().constData());
}

QString TempDataFile::query(const QString& sqlText) const
{
    sql::Connection db(path(), kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
    sql::Statement st(db, sqlText.toUtf8());
    // A query that finds no row gives an empty QString, so a caller cannot tell it from a row
    // whose first column reads as empty text.
    return st.step() ? st.text(0) : QString();
}

DataFileSummary summarizeDataFile(const QString& path, const QString& password)
{
    StoreSettings settings;
    settings.dataFolder = QFileInfo(path).absolutePath();
    settings.password = password;
    // The settings build the file path from the folder, so the assertion holds only for a file
    // that has the name the settings give a data file.
    Q_ASSERT(settings.dataFilePath() == QFileInfo(path).absoluteFilePath());
    const std::unique_ptr<DataStore> store = openDataStore(settings);
    store->verify();
    DataFileSummary summary;
    summary.nextBill = store->nextBillNumber();
    summary.nextStockSerial = store->nextStockSerial();
    summary.stockItems = qsizetype(store->stockList().size());
    summary.savedBills = store->billCount();
    return summary;
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Undone newest first. If A was unset, then set to 1, then to 2, the second record (was 1) is
    // applied first and the first (unset) last, so A ends unset as it began.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
}

void ScopedEnvironment::put(const char* name, const QByteArray& value)
{
    // Every call saves the state before it, even for a name saved already, so the reverse replay
    // in the destructor works however many times a name is changed.
    m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    qputenv(name, value);
}

void ScopedEnvironment::set(const char* name, const QString& value)
{
    m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole open device. A file that cannot be opened gives an empty array,
    // which never equals a 32-byte SHA-256 digest.
    hash.addData(&f);
    return hash.result();
}

QStringList filesIn(const QString& folder)
{
    // Hidden files are listed too, so dot-named leftovers count. Sorting makes the result the same
    // whatever order the file system lists entries in.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

}  // namespace kv::test
