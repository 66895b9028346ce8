#include "datacare/newfile.h"

#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

void removeWithJournal(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

}  // namespace

void syncFolderOf(const QString& path)
{
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    ::fsync(folder);
    ::close(folder);
}

void createTables(sql::Connection& db)
{
    for (const QByteArray& ddl : schema::createTableStatements(schema::Engine::File))
        db.exec(ddl.constData());
    // Bills and items are looked up by number; these keep a look-up from reading the whole table.
    for (const QByteArray& ddl : schema::createIndexStatements(schema::Engine::File))
        db.exec(ddl.constData());
}

void writeNewDataFile(const QString& path, const QString& password, const std::function<void(sql::Connection&)>& fill)
{
    if (QFileInfo::exists(path))
        throw StoreError(StoreError::CannotOpen, QStringLiteral("%1 already exists; it is left as it is").arg(path));
    // A temporary file is made with owner-only permissions, so the records are never readable by others,
    // not even while they are being written; SQLite gives its journal the same permissions.
    QTemporaryFile part(path + QStringLiteral(".part-XXXXXX"));
    part.setAutoRemove(false);
    if (!part.open())
        throw StoreError(StoreError::CannotOpen, QStringLiteral("%1 cannot be written").arg(path));
    const QString partPath = part.fileName();
    part.close();
    try {
        {
            sql::Connection db(partPath, password.toUtf8(), sql::Connection::KeyKind::Passphrase, true);
            db.exec("BEGIN");
            createTables(db);
            db.exec("COMMIT");
            fill(db);
            // The look-up of bill dates once the records are in (its triggers would cost each bill added by
            // fill a change of it); from here on its triggers keep it.
            sql::Transaction tx(db);
            fillBillDates(db);
            tx.commit();
        }
        // Never replaces a file that appeared meanwhile: QFile::rename refuses an existing target.
        if (!QFile::rename(partPath, path))
            throw StoreError(StoreError::CannotOpen,
                             QFileInfo::exists(path)
                                 ? QStringLiteral("%1 already exists; it is left as it is").arg(path)
                                 : QStringLiteral("%1 cannot be written").arg(path));
        // The file's records were synced by their commits; the name it now has must last as well.
        syncFolderOf(path);
    } catch (...) {
        removeWithJournal(partPath);
        throw;
    }
}

}  // namespace kv
