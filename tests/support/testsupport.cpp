#include "testsupport.h"

#include "store/sqlcipher.h"

#include <QCryptographicHash>
#include <QDir>

namespace kv::test {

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
    return st.step() ? st.text(0) : QString();
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

}  // namespace kv::test
