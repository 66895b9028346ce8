// kavolar-admin password: a new password for the data file (SQLCipher's rekey), written into the settings
// file the program reads.

#include "datacare/password.h"
#include "admin/admin.h"
#include "common/instancelock.h"
#include "store/storeerror.h"

#include <QDir>
#include <optional>

namespace kv::admin {

namespace {

// The current password: the settings' one when it opens the file, else the one asked for. Nothing when none
// that opens it is given, and says so.
std::optional<QString> askCurrent(Context& context, const QString& path)
{
    // The settings' password is tried first, so nothing is asked when it already opens the file.
    if (passwordOpens(context.settings, context.settings.password))
        return context.settings.password;
    // An empty optional from readSecret is taken as no answer, and the command stops before
    // anything is written.
    auto given = context.readSecret(
        QStringLiteral("The password in the settings does not open %1.\nCurrent password of the file: ").arg(path));
    if (!given) {
        context.say(QStringLiteral("kavolar-admin password: the current and the new password are needed. "
                                   "Nothing was changed.\n"));
        return std::nullopt;
    }
    // The given password is checked now, so a wrong one stops the command before the new password
    // is even asked for.
    if (!passwordOpens(context.settings, *given)) {
        context.say(QStringLiteral("kavolar-admin password: the current password given does not open %1. Nothing "
                                   "was changed.\n")
                        .arg(path));
        return std::nullopt;
    }
    return given;
}

// The new password, asked twice on a terminal. Nothing when it is missing, empty, typed differently or the
// current one, and says so.
std::optional<QString> askNew(Context& context, const QString& current)
{
    // A missing answer and an empty one are refused separately, each with its own message.
    auto fresh = context.readSecret(QStringLiteral("New password: "));
    if (!fresh) {
        context.say(QStringLiteral("kavolar-admin password: the new password is needed. Nothing was changed.\n"));
        return std::nullopt;
    }
    if (fresh->isEmpty()) {
        context.say(QStringLiteral("kavolar-admin password: the new password is empty. Nothing was changed.\n"));
        return std::nullopt;
    }
    // The repeat is asked only on a terminal: from standard input one line per password is read,
    // as the command's description says, so a second line is not expected there.
    if (context.secretsFromTerminal) {
        const auto again = context.readSecret(QStringLiteral("New password again: "));
        // A missing second answer counts as a difference.
        if (!again || *again != *fresh) {
            context.say(QStringLiteral("kavolar-admin password: the two new passwords differ. Nothing was changed.\n"));
            return std::nullopt;
        }
    }
    // Compared after the repeat, so an entry typed twice alike is what gets compared with the
    // current password.
    if (*fresh == current) {
        context.say(QStringLiteral("kavolar-admin password: the new password is the current one. Nothing was "
                                   "changed.\n"));
        return std::nullopt;
    }
    return fresh;
}

void printChanged(Context& context, const QString& path, const QString& settingsFile)
{
    QString text = QStringLiteral("The password of %1 is changed.\n"
                                  "The new password is written into the settings file %2 (readable by its owner only); "
                                  "the program reads it there.\n")
                       .arg(path, settingsFile);
    // Per the message, this variable comes before the settings file, so the program would keep
    // reading the old password from it unless it is changed or removed.
    if (!qEnvironmentVariableIsEmpty("KAVOLAR_DB_PASSWORD"))
        text += QStringLiteral("The variable KAVOLAR_DB_PASSWORD is set here, and comes before the settings file: "
                               "set it to the new password too, or remove it.\n");
    text += QStringLiteral("Any other computer that opens this file needs the new password in its own settings.\n"
                           "Backups made before now keep the old password; a restore of one needs the old password "
                           "in the settings.\n");
    context.print(text);
}

// Writes the new password into the settings file (the current one kept beside it), re-keys the file, then
// drops the current one from the settings file: whenever the work stops, the settings open the file.
bool storeNewPassword(Context& context, const QString& path, const QString& current, const QString& fresh)
{
    context.say(QStringLiteral("Changing the password: every page of the file is written again (a file of 280 MB "
                               "takes about ten seconds)...\n"));
    const QString settingsFile = StoreSettings::settingsFilePath(context.programFolder);
    // oldLineLeft holds why the former password's line stayed in the settings file; it is empty
    // when the line was removed. Either way the change is reported as done, and this function
    // returns true.
    const PasswordChange change = changePasswordAndSettings(context.settings, settingsFile, current, fresh);
    if (!change.oldLineLeft.isEmpty())
        context.say(QStringLiteral("kavolar-admin password: the settings file %1 still holds the former password, on "
                                   "the line \"previous_password=\" under [data], which could not be removed (%2). "
                                   "The program opens the file with the new one; remove that line yourself.\n")
                        .arg(settingsFile, change.oldLineLeft));
    printChanged(context, path, settingsFile);
    return true;
}

int runPassword(Context& context, const CommandLine& /*line*/)
{
    const QString path = context.settings.dataFilePath();

    // The lock lives until runPassword returns, so it covers the checks as well as the rekey.
    DataLock lock(path);
    if (!takeDataLockAlone(context, lock, "password"))
        return Failed;
    // The current password is needed before the new one: askNew refuses a new password equal to
    // it.
    const std::optional<QString> current = askCurrent(context, path);
    if (!current)
        return Failed;
    const std::optional<QString> fresh = askNew(context, *current);
    if (!fresh)
        return Failed;
    return storeNewPassword(context, path, *current, *fresh) ? Ok : Failed;
}

}  // namespace

Command passwordCommand()
{
    Command command;
    command.name = "password";
    command.summary = "Change the data file's password";
    command.description =
        QStringLiteral("Changes the data file's password, and writes the new one into the settings file the program "
                       "reads (made when missing, readable by its owner only; every other setting is kept). The "
                       "current password is the one the settings give; only when that does not open the file is it "
                       "asked for. The new password is asked for on the terminal without showing it, twice. When "
                       "standard input is not a terminal, its first line is the current password if one is asked "
                       "for, and the next line the new one. The program must not be running.");
    command.run = runPassword;
    command.dataFileOnly = true;
    return command;
}

}  // namespace kv::admin
