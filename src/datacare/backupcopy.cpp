/*
 * Writes one backup copy. writeBackup first refuses a target that is the data file itself, a
 * folder, or whose folder cannot be made, then hands the work to the server or the file copier.
 * backupPartFile clears part files left by killed runs and opens a fresh one, and backupFailed
 * turns each failure into a StoreError naming the target.
 */
#include "datacare/backupcopy.h"

#include "datacare/dailybackup.h"
#include "datacare/filebackup.h"
#include "datacare/serverbackup.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kv {

namespace {

void requireUsableTarget(const StoreSettings& settings, const QString& target)
{
    const QFileInfo targetInfo(target);
    const QFileInfo dataInfo(settings.dataFilePath());
    // exists() is needed because canonicalFilePath() is empty for a missing file, so a missing
    // target could otherwise compare equal to a missing data file.
    if (targetInfo.exists() && targetInfo.canonicalFilePath() == dataInfo.canonicalFilePath())
        backupFailed(target, QStringLiteral("that is the data file itself"), StoreError::CannotOpen);
    if (targetInfo.isDir())
        backupFailed(target, QStringLiteral("a folder of that name is in the way"), StoreError::CannotOpen);
    if (!makePrivateFolder(targetInfo.absolutePath()))
        backupFailed(target, QStringLiteral("the folder %1 cannot be made").arg(targetInfo.absolutePath()),
                     StoreError::CannotOpen);
}

// The part files of copies to target: "TARGET.XXXXXX.part"; for a dated backup, those of any date (a copy
// of another day into the same folder).
QRegularExpression partFilesOf(const QString& target)
{
    const QString name = QFileInfo(target).fileName();
    // A dated name such as "dataq-2026-12-13.kv7" uses the pattern for any date, so leftovers of
    // another day's copy in the same folder match too.
    const QString base =
        datedBackupName().match(name).hasMatch() ? datedBackupPattern() : QRegularExpression::escape(name);
    return QRegularExpression(QStringLiteral("^%1\\.[A-Za-z0-9]{6}\\.part$").arg(base));
}

}  // namespace

[[noreturn]] void backupFailed(const QString& target, const QString& why, StoreError::Code code)
{
    throw StoreError(code, QStringLiteral("The backup could not be written to %1: %2").arg(target, why));
}

PartFile backupPartFile(const QString& target, BackupResult& result)
{
    // This runs before the new part file exists, so the run never removes its own.
    result.leftoversRemoved = removeLeftovers(QFileInfo(target).absolutePath(), partFilesOf(target));
    try {
        return PartFile(target + QStringLiteral(".XXXXXX.part"));
    } catch (const PartFileError& e) {
        backupFailed(target, QStringLiteral("the folder cannot be written (%1)").arg(e.message()),
                     StoreError::CannotOpen);
    }
}

BackupResult writeBackup(const StoreSettings& settings, const QString& target, const BackupOptions& options,
                         const ProgressFn& progress)
{
    requireUsableTarget(settings, target);
    // With a server named, options are not passed on.
    if (!settings.server.isEmpty())
        return writeServerBackup(settings, target, progress);
    return writeFileBackup(settings, target, options, progress);
}

}  // namespace kv
