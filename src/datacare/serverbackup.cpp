/*
 * Writes an encrypted copy of the server's data into a part file for the target, then hands it to
 * keepCheckedCopy to check and keep. The order is fixed: refuse when there is no password, open
 * the part file and create the tables through a connection that ends with its scope, copy the data
 * into that file, and only then check it. Progress passes through a StopTracker, so a stop by the
 * caller is rethrown as Stopped whatever error it caused inside the copy.
 */
#include "datacare/serverbackup.h"

#include "datacare/backupcheck.h"
#include "datacare/copy.h"
#include "datacare/newfile.h"
#include "datacare/stop.h"
#include "store/file/sqlcipher.h"

namespace kv {

BackupResult writeServerBackup(const StoreSettings& settings, const QString& target, const ProgressFn& progress)
{
    StopTracker stop(progress);
    const ProgressFn report = stop.callback();
    if (settings.password.isEmpty())
        backupFailed(target, QStringLiteral("the settings give no password to encrypt the copy with"),
                     StoreError::RefusedValue);
    BackupResult result;
    PartFile part = backupPartFile(target, result);
    result.path = target;
    try {
        {
            // The scope ends this connection before copyData reaches the same file through its own
            // DataLocation.
            sql::Connection db(part.path(), settings.password.toUtf8(), sql::Connection::KeyKind::Passphrase, true);
            // A half-written copy is thrown away, never rolled back; the finished one is synced afterwards.
            db.exec("PRAGMA journal_mode = OFF");
            createTables(db);
        }
        copyData(DataLocation::of(settings), DataLocation{QString(), part.path(), settings.password},
                 [&](const CopyProgress& p) {
                     // A false from report, whether the caller's or a remembered earlier stop,
                     // throws Stopped; Stopped is a StoreError, so it lands in the catch below.
                     if (!report(p.done, p.total))
                         throw Stopped(QStringLiteral("Stopped"));
                 });
    } catch (const StoreError& e) {
        // However the copy passed the stop on.
        stop.throwIfStopped(QStringLiteral("The backup to %1 was stopped").arg(target));
        // Reached only when the caller never said stop, so the error is a real failure of the
        // copy.
        backupFailed(target, e.message(), e.code());
    }
    keepCheckedCopy(part, target, settings.password, report, result);
    return result;
}

}  // namespace kv
