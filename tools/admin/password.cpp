// kavolar-admin password: a new password for the data file (SQLCipher's rekey).

#include "admin/admin.h"
#include "common/instancelock.h"
#include "store/maintenance.h"
#include "store/storeerror.h"

#include <QCommandLineParser>
#include <QDir>

namespace kv::admin {

int runPassword(Context& context, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Changes the data file's password. Asks for the current and the new password on the terminal "
                       "without showing them (the new one twice); when standard input is not a terminal, reads "
                       "the current password from its first line and the new one from its second. The program must "
                       "not be running. Afterwards the settings must hold the new password."));
    if (const auto done = parseArguments(context, parser, "password", args, 0, 0))
        return *done;
    const QString path = context.settings.dataFilePath();

    DataLock lock(path);
    if (!takeDataLockAlone(context, lock, "password"))
        return Failed;
    const auto current = context.readSecret(QStringLiteral("Current password of %1: ").arg(path));
    const auto fresh = current ? context.readSecret(QStringLiteral("New password: ")) : std::nullopt;
    if (!current || !fresh) {
        context.say(QStringLiteral("kavolar-admin password: the current and the new password are needed. Nothing was "
                                   "changed.\n"));
        return Failed;
    }
    if (fresh->isEmpty()) {
        context.say(QStringLiteral("kavolar-admin password: the new password is empty. Nothing was changed.\n"));
        return Failed;
    }
    if (context.secretsFromTerminal) {
        const auto again = context.readSecret(QStringLiteral("New password again: "));
        if (!again || *again != *fresh) {
            context.say(QStringLiteral("kavolar-admin password: the two new passwords differ. Nothing was changed.\n"));
            return Failed;
        }
    }
    if (*fresh == *current) {
        context.say(QStringLiteral("kavolar-admin password: the new password is the current one. Nothing was "
                                   "changed.\n"));
        return Failed;
    }
    context.say(QStringLiteral("Changing the password: every page of the file is written again (a file of 280 MB "
                               "takes about ten seconds)...\n"));
    try {
        changePassword(context.settings, *current, *fresh);
    } catch (const StoreError& e) {
        if (e.code() != StoreError::NotADatabase)
            throw;
        context.say(QStringLiteral("kavolar-admin password: the current password given does not open %1. Nothing was "
                                   "changed.\n")
                        .arg(path));
        return Failed;
    }
    context.print(
        QStringLiteral("The password of %1 is changed.\n"
                       "Now put the new password in the settings of every computer that opens this file: the variable "
                       "KAVOLAR_DB_PASSWORD, or \"password\" under [data] in %2. Until then the program cannot open "
                       "the file.\n"
                       "Backups made before now keep the old password; a restore of one needs the old password in "
                       "the settings.\n")
            .arg(path, QDir(context.programFolder).filePath(QLatin1String(StoreSettings::kSettingsFileName))));
    return Ok;
}

}  // namespace kv::admin
