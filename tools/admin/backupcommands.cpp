// kavolar-admin backup DEST and restore BACKUP.

#include "admin/admin.h"
#include "admin/progressbar.h"
#include "common/dates.h"
#include "common/instancelock.h"
#include "datacare/backup.h"
#include "store/records.h"
#include "store/storeerror.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace kv::admin {

namespace {

// Where the copy goes: into DEST when it is a folder (named with today's date), else DEST itself when it is
// not there yet. Empty (and said) when DEST is a file already.
QString backupTarget(Context& context, const QString& dest)
{
    const QFileInfo info(dest);
    // A trailing '/' counts as a folder even when it does not exist yet. The copy is then named by
    // backupFileName from today's date on the current clock.
    if (info.isDir() || dest.endsWith(u'/'))
        return QDir(dest).absoluteFilePath(backupFileName(Clock::current().now().date()));
    // An existing file is refused, and the empty result tells runBackup to fail. A path that does
    // not exist yet is used as given, made absolute.
    if (info.exists()) {
        context.say(QStringLiteral("kavolar-admin backup: %1 is there already; name a new file, or a folder\n")
                        .arg(info.absoluteFilePath()));
        return QString();
    }
    return info.absoluteFilePath();
}

int runBackup(Context& context, const CommandLine& line)
{
    // argument(0) is always present here, because DEST is declared required and parse checked the
    // count first.
    const QString target = backupTarget(context, line.argument(0));
    if (target.isEmpty())
        return Failed;
    BackupResult result;
    std::optional<DamageReport> damage;
    {
        // The bar lives only inside this block, so it is gone before the results below are
        // printed.
        ProgressBar bar(context, QStringLiteral("Copying"), QStringLiteral("Checking the copy"));
        try {
            result = writeBackup(context.settings, target, {}, bar.callback());
            // writeBackup can report damage without throwing. reportDamage then examines the copy
            // it wrote, at result.path.
            if (result.damaged())
                damage = reportDamage(context.settings, result.path, result.damage, bar.callback());
        } catch (const StoreError& e) {
            // Only a Damaged error on a data file is turned into a report, with no copy path and
            // the error's message. Any other code, and any error with a server, goes on to
            // runCommand, which prints it as Failed.
            if (e.code() != StoreError::Damaged || !context.settings.server.isEmpty())
                throw;
            damage = reportDamage(context.settings, QString(), e.message(), bar.callback());
        }
    }
    // Leftovers are printed before the damage check, so they are reported even when the backup
    // then fails.
    for (const QString& left : result.leftoversRemoved)
        context.print(QStringLiteral("Removed %1, left by an earlier backup that did not finish.\n").arg(left));
    if (damage) {
        context.say(QStringLiteral("kavolar-admin backup: no sound backup was made.\n%1\n").arg(damage->text()));
        return Failed;
    }
    // SI units with one decimal: 1,500,000 bytes shows as "1.5 MB".
    context.print(QStringLiteral("Backup written to %1 (%2, checked).\n")
                      .arg(result.path, QLocale().formattedDataSize(result.bytes, 1, QLocale::DataSizeSIFormat)));
    return Ok;
}

int runRestore(Context& context, const CommandLine& line)
{
    // Held until the restore is done, so that the program cannot start in the middle of it. (A server
    // knows its sessions: the restore itself refuses while a till is connected.)
    DataLock lock(context.settings.dataFilePath());
    // With a server the lock is not taken and the server decides instead. With a data file the
    // local lock is held until this function returns.
    if (context.settings.server.isEmpty() && !takeDataLockAlone(context, lock, "restore"))
        return Failed;
    // Made absolute so that the messages below name the full path of the backup.
    const QString backup = QFileInfo(line.argument(0)).absoluteFilePath();
    RestoreResult result;
    {
        ProgressBar bar(context, QStringLiteral("Copying the backup"), QStringLiteral("Checking the backup"));
        // A StoreError from restoreBackup is not caught here; runCommand reports it and returns
        // Failed.
        result = restoreBackup(context.settings, backup, bar.callback());
    }
    for (const QString& left : result.leftoversRemoved)
        context.print(QStringLiteral("Removed %1, left by an earlier restore that did not finish.\n").arg(left));
    if (context.settings.server.isEmpty()) {
        context.print(
            QStringLiteral("Restored %1 as the data file %2.\n").arg(backup, context.settings.dataFilePath()));
        // For a data file, keptAs is printed only when it is not empty. In the server branch it is
        // always printed.
        if (!result.keptAs.isEmpty())
            context.print(QStringLiteral("The data file it replaced is kept as %1.\n").arg(result.keptAs));
    } else {
        context.print(QStringLiteral("Restored %1 onto the server %2.\n")
                          .arg(backup, DataLocation::of(context.settings).displayName()));
        context.print(QStringLiteral("What the server held before is kept as %1.\n").arg(result.keptAs));
    }
    return Ok;
}

}  // namespace

Command backupCommand()
{
    Command command;
    command.name = "backup";
    command.summary = "Write a checked backup copy of the data (file or server) to a file or folder";
    command.description =
        QStringLiteral("Writes a checked backup copy of the data file: a consistent snapshot (the program may go on "
                       "saving bills meanwhile), encrypted with the same password. When the settings name a server, "
                       "the copy is a data file holding the server's data, encrypted with the settings' password. "
                       "DEST is a folder (the copy is "
                       "named with today's date, like the daily backups: dataq-2026-12-13.kv7; an earlier copy of "
                       "today there is replaced) or a new file name; a folder made for it is readable by its owner "
                       "only. The copy is written under a temporary name, checked, and only then renamed into place. "
                       "The check reads the copy back from the disk and compares it with the data file as it was "
                       "copied, opens it with the password, and reads every page of it (SQLite's quick_check). A copy "
                       "whose pages are not all sound shows that the data file is damaged: it is kept under a name "
                       "that says so (dataq-2026-12-13.damaged.kv7), the newest sound backup in the backup folder is "
                       "named, and the exit status is 1.");
    // Argument::need defaults to Required, so DEST must be given, and a second argument is refused
    // as too many.
    command.arguments = {{"DEST", "A folder, or the name of the copy."}};
    command.run = runBackup;
    return command;
}

Command restoreCommand()
{
    Command command;
    command.name = "restore";
    command.summary = "Put a backup copy in place of the data (file or server)";
    command.description =
        QStringLiteral("Puts a backup copy in place of the data file. The copy is checked first (it must open with "
                       "the password in the settings and pass SQLite's integrity check). The program must not be "
                       "running. The current data file is kept beside it as dataq-before-restore-DATE-TIME.kv7. When "
                       "the settings name a server, the restore refuses while the program is connected to it; what "
                       "the server holds is kept as that file in the data folder, then replaced in one "
                       "transaction.");
    // BACKUP is required in the same way. A relative path is resolved against the current
    // directory in runRestore.
    command.arguments = {{"BACKUP", "The backup copy to put in place."}};
    command.run = runRestore;
    return command;
}

}  // namespace kv::admin
