#include "datacare/newfile.h"

#include "datacare/safewrite.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kv {

namespace {

// Makes the part file beside path: readable and writable by its owner only, locked while it is written.
PartFile newPartFile(const QString& path)
{
    try {
        return PartFile(path + QStringLiteral(".part-XXXXXX"));
    } catch (const PartFileError& e) {
        throw StoreError(StoreError::CannotOpen, e.takenByOtherRuns()
                                                     ? QStringLiteral("%1 cannot be written: %2").arg(path, e.message())
                                                     : QStringLiteral("%1 cannot be written").arg(path));
    }
}

}  // namespace

QStringList removeNewFileLeftovers(const QString& path)
{
    const QFileInfo target(path);
    return removeLeftovers(
        target.absolutePath(),
        QRegularExpression(
            QStringLiteral("^%1\\.part-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(target.fileName()))));
}

void createTables(sql::Connection& db)
{
    for (const QByteArray& ddl : schema::createTableStatements(schema::Engine::File))
        db.exec(ddl.constData());
    // Bills and items are looked up by number; these keep a look-up from reading the whole table.
    for (const QByteArray& ddl : schema::createIndexStatements(schema::Engine::File))
        db.exec(ddl.constData());
}

void writeNewDataFile(const QString& path, const QString& password, const std::function<void(sql::Connection&)>& fill,
                      QStringList* leftoversRemoved)
{
    const QStringList removed = removeNewFileLeftovers(path);
    if (leftoversRemoved)
        *leftoversRemoved = removed;
    if (QFileInfo::exists(path))
        throw StoreError(StoreError::CannotOpen, QStringLiteral("%1 already exists; it is left as it is").arg(path));
    // The records are never readable by others, not even while they are being written; SQLite gives its
    // journal the same permissions. The part file (and its lock) outlives the connection; it is removed with
    // its journal on any failure.
    PartFile part = newPartFile(path);
    {
        sql::Connection db(part.path(), password.toUtf8(), sql::Connection::KeyKind::Passphrase, true);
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
    if (!QFile::rename(part.path(), path))
        throw StoreError(StoreError::CannotOpen,
                         QFileInfo::exists(path) ? QStringLiteral("%1 already exists; it is left as it is").arg(path)
                                                 : QStringLiteral("%1 cannot be written").arg(path));
    part.release();
    // The file's records were synced by their commits; the name it now has must last as well.
    syncFolderOf(path);
}

}  // namespace kv
