/*
 * Puts a backup in place of the data file, or onto the server. For a file, the backup is checked
 * and copied in 1 MiB pieces to a locked part file beside the data file. The copy is opened and
 * its tables checked; the current file is then kept under a dated name, with any journal moved
 * aside, and the copy is renamed into place. For a server, the backup is checked and sole access
 * to the server is taken. The server's data is written to a dated backup file, and copyData then
 * replaces the tables. A progress callback that returns false ends either path with Stopped.
 */
#include "datacare/restore.h"

#include "common/dates.h"
#include "datacare/backupcheck.h"
#include "datacare/backupcopy.h"
#include "datacare/copy.h"
#include "datacare/safewrite.h"
#include "datacare/stop.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/server/tilllock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kv {

namespace {

// A restore's failure after the backup was found sound.
StoreError restoreFailed(const QString& backupPath, const QString& dataPath, const QString& why)
{
    return StoreError(StoreError::Failure,
                      QStringLiteral("%1 could not be put in place of %2: %3").arg(backupPath, dataPath, why));
}

// Copies the backup beside the data file, so that the final step is a rename within one folder.
void copyBeside(const QString& backupPath, const QString& dataPath, const PartFile& part, const ProgressFn& progress)
{
    QFile in(backupPath);
    if (!in.open(QIODevice::ReadOnly))
        throw restoreFailed(backupPath, dataPath, in.errorString());
    QFile out(part.path());
    if (!out.open(QIODevice::WriteOnly))
        throw restoreFailed(backupPath, dataPath, out.errorString());
    const qint64 total = in.size();
    qint64 done = 0;
    QByteArray buffer;
    // Reads 1 MiB (1 << 20 bytes) at a time. An empty read ends the loop either at the end of the
    // file or on an error, which in.error() tells apart below.
    while (!(buffer = in.read(1 << 20)).isEmpty()) {
        if (out.write(buffer) != buffer.size())
            throw restoreFailed(backupPath, dataPath, out.errorString());
        done += buffer.size();
        // The part file is removed by its owner's destructor when this throws.
        if (progress && !progress(done, total))
            throw Stopped(QStringLiteral("The restore of %1 was stopped").arg(backupPath));
    }
    if (in.error() != QFileDevice::NoError)
        throw restoreFailed(backupPath, dataPath, in.errorString());
    // The copy must be on the disk, and as long as the size measured at the start, before it can
    // replace anything; a backup that changed size while it was copied fails here.
    if (!out.flush() || ::fsync(out.handle()) != 0 || done != total)
        throw restoreFailed(backupPath, dataPath, QStringLiteral("the copy could not be written completely"));
}

// The name the data being replaced is kept under in the data folder.
QString beforeRestoreName(const StoreSettings& settings)
{
    // Stamped to the second: data.kv7 becomes data-before-restore-STAMP.kv7 in the data folder.
    // Two restores within one second give the same name, which both callers refuse.
    const QString stamp = Clock::current().now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QFileInfo data(settings.dataFilePath());
    return QDir(settings.dataFolder)
        .filePath(QStringLiteral("%1-before-restore-%2.%3").arg(data.completeBaseName(), stamp, data.suffix()));
}

// Keeps the current data file under a dated name, without a moment in which there is no data file, and
// moves a journal left by a crash aside with it. Returns the name it is kept under.
QString keepCurrent(const StoreSettings& settings, const QString& backupPath)
{
    const QString dataPath = settings.dataFilePath();
    QString keptAs = beforeRestoreName(settings);
    if (QFileInfo::exists(keptAs))
        throw restoreFailed(backupPath, dataPath, QStringLiteral("%1 is already there").arg(keptAs));
    // A hard link gives the same file a second name, so the data file never goes missing. When
    // link fails, QFile::copy makes a copy instead.
    if (::link(QFile::encodeName(dataPath).constData(), QFile::encodeName(keptAs).constData()) != 0 &&
        !QFile::copy(dataPath, keptAs))
        throw restoreFailed(backupPath, dataPath,
                            QStringLiteral("the current data file could not be kept as %1").arg(keptAs));
    // The journal belongs to the old file: played back onto the restored one it would damage it.
    const QString journal = dataPath + QStringLiteral("-journal");
    if (QFileInfo::exists(journal) && !renameOver(journal, keptAs + QStringLiteral("-journal")))
        throw restoreFailed(backupPath, dataPath,
                            QStringLiteral("its journal %1 could not be moved aside").arg(journal));
    return keptAs;
}

RestoreResult restoreOntoServer(const StoreSettings& settings, const QString& backupPath, const ProgressFn& progress)
{
    // The backup is checked before the server is locked or anything is written.
    checkBackupFile(backupPath, settings.password, progress);
    // Held until the data is replaced: no till works on the server meanwhile, and none starts.
    const SoleServerAccess alone(settings.server);
    RestoreResult result;
    result.keptAs = beforeRestoreName(settings);
    if (QFileInfo::exists(result.keptAs))
        throw StoreError(StoreError::Failure,
                         QStringLiteral("%1 is already there; nothing was changed").arg(result.keptAs));
    // The server's current data is written to the dated file before any table is emptied.
    writeBackup(settings, result.keptAs, {}, progress);
    // StopTracker wraps progress so that the catch below can tell a requested stop from a failure
    // of copyData.
    StopTracker stop(progress);
    const ProgressFn report = stop.callback();
    try {
        copyData(
            DataLocation{QString(), backupPath, settings.password}, DataLocation::of(settings),
            [&](const CopyProgress& p) {
                // A false from progress aborts the copy by throwing Stopped from inside copyData.
                if (!report(p.done, p.total))
                    throw Stopped(QStringLiteral("Stopped"));
            },
            true);
    } catch (const StoreError& e) {
        const QString message =
            QStringLiteral("%1 could not be put on the server %2: %3; the server holds what it held (kept also as %4)")
                .arg(backupPath, DataLocation::of(settings).displayName(), e.message(), result.keptAs);
        // When progress asked to stop, this ends with Stopped; otherwise the error keeps its code
        // and gets the fuller message.
        stop.throwIfStopped(message);
        throw StoreError(e.code(), message);
    }
    return result;
}

}  // namespace

RestoreResult restoreBackup(const StoreSettings& settings, const QString& backupPath, const ProgressFn& progress)
{
    if (!settings.server.isEmpty())
        return restoreOntoServer(settings, backupPath, progress);
    const QString dataPath = settings.dataFilePath();
    const QFileInfo dataInfo(dataPath);
    // Compared after links are resolved, so another name for the data file is refused as well.
    if (dataInfo.exists() && QFileInfo(backupPath).canonicalFilePath() == dataInfo.canonicalFilePath())
        throw StoreError(StoreError::CannotOpen, QStringLiteral("%1 is the data file itself").arg(backupPath));
    checkBackupFile(backupPath, settings.password, progress);

    RestoreResult result;
    // Copies from killed restores, such as data.kv7.Ab12Cd.restoring, are removed unless a running
    // restore holds their lock.
    result.leftoversRemoved = removeLeftovers(
        dataInfo.absolutePath(),
        QRegularExpression(
            QStringLiteral("^%1\\.[A-Za-z0-9]{6}\\.restoring$").arg(QRegularExpression::escape(dataInfo.fileName()))));
    PartFile part = [&] {
        try {
            return PartFile(dataPath + QStringLiteral(".XXXXXX.restoring"));
        } catch (const PartFileError&) {
            throw restoreFailed(backupPath, dataPath, QStringLiteral("the data folder cannot be written"));
        }
    }();
    copyBeside(backupPath, dataPath, part, progress);
    // The copy takes the permissions of the file it replaces, or owner read and write when there
    // is none.
    QFile::setPermissions(part.path(), dataInfo.exists() ? QFile::permissions(dataPath)
                                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    try {
        // Opening the copy with the settings' password and checking its tables proves that what is
        // renamed into place is a file the program can open.
        sql::Connection copy(part.path(), settings.password.toUtf8(), sql::Connection::KeyKind::Passphrase);
        DataFileStore::checkTables(copy);
    } catch (const StoreError& e) {
        throw restoreFailed(backupPath, dataPath,
                            QStringLiteral("the copy beside the data file does not open: %1").arg(e.message()));
    }
    // Only an existing data file is kept; otherwise keptAs stays empty.
    if (dataInfo.exists())
        result.keptAs = keepCurrent(settings, backupPath);
    // renameOver replaces the data file in one step; errno is read straight after it fails.
    if (!renameOver(part.path(), dataPath))
        throw restoreFailed(backupPath, dataPath, QString::fromLocal8Bit(strerror(errno)));
    // Released so that the destructor does not remove the file that now has the data file's name.
    part.release();
    // The rename must survive a power cut as well.
    syncFolderOf(dataPath);
    return result;
}

}  // namespace kv
