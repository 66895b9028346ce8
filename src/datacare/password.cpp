/*
 * Checks whether a password opens the data file, and changes it, either alone or together with the
 * settings file. passwordOpens tries an open and turns only a NotADatabase failure into false.
 * changePassword re-keys the file, then reopens it with the new key; when that fails, it tells a
 * rolled-back rewrite from a file that opens with neither password. changePasswordAndSettings
 * writes both passwords to the settings file first, then re-keys, then drops the previous one.
 * withOpeningPassword reads that state back and picks whichever password opens the file.
 */
#include "datacare/password.h"

#include "common/settingsfile.h"
#include "store/file/datafile.h"
#include "store/file/diskerrorwatch.h"
#include "store/file/sqlcipher.h"

#include <cerrno>
#include <cstring>

namespace kv {

using sql::Connection;

bool passwordOpens(const StoreSettings& settings, const QString& password)
{
    try {
        DataFile(settings.dataFilePath(), password).open();
        return true;
    } catch (const StoreError& e) {
        // Only a wrong key becomes false; a missing, damaged or busy file goes up to the caller
        // unchanged.
        if (e.code() != StoreError::NotADatabase)
            throw;
        return false;
    }
}

void changePassword(const StoreSettings& settings, const QString& oldPassword, const QString& newPassword)
{
    if (newPassword.isEmpty())
        throw StoreError(StoreError::RefusedValue, QStringLiteral("The new password is empty"));
    const QString path = settings.dataFilePath();
    // The file is opened for the re-key with oldPassword, whatever password the settings hold.
    StoreSettings old = settings;
    old.password = oldPassword;
    const QByteArray key = newPassword.toUtf8();
    // A non-zero disk.error() below is an errno value, read with strerror, which lets a failed
    // check blame the disk rather than the key.
    sql::DiskErrorWatch disk;
    {
        // Scoped so that this connection is closed before the file is opened again with the new
        // key.
        DataFile file(old);
        auto db = file.open();
        db->rekey(key);
    }
    // The file must open with the new password before the user is told to change the setting. When it does
    // not, the rewrite was rolled back: say why, and what the file is now.
    try {
        Connection check(path, key, Connection::KeyKind::Passphrase);
    } catch (const StoreError& e) {
        const QString why =
            disk.error() != 0
                ? QStringLiteral("the disk refused to write (%1)")
                      .arg(QString::fromLocal8Bit(std::strerror(disk.error())))
                : QStringLiteral("the new password does not open the file afterwards (%1)").arg(e.message());
        // Whether the old password still opens the file decides the message: when it does, the
        // rewrite was rolled back.
        bool unchanged = false;
        try {
            const Connection stillOld(path, oldPassword.toUtf8(), Connection::KeyKind::Passphrase);
            unchanged = true;
        } catch (const StoreError&) {
        }
        if (unchanged)
            throw StoreError(StoreError::Failure,
                             QStringLiteral("The password of %1 was not changed: %2. The data file is unchanged: it "
                                            "still opens with its current password.")
                                 .arg(path, why));
        throw StoreError(StoreError::Failure,
                         QStringLiteral("The password of %1 could not be changed: %2, and now the file opens with "
                                        "neither password. Once the disk has room, restore the newest backup "
                                        "(kavolar-admin restore).")
                             .arg(path, why));
    }
}

StoreSettings withOpeningPassword(StoreSettings settings)
{
    // A server has no data file to fall back on, and with no previous password there is nothing
    // else to try; both cases return the settings untouched.
    if (settings.previousPassword.isEmpty() || !settings.server.isEmpty())
        return settings;
    try {
        // The previous password is taken only when the current one is refused and the previous one
        // opens. For example, a power cut after the settings file got the new password but before
        // the re-key leaves the file on the previous one.
        if (!passwordOpens(settings, settings.password) && passwordOpens(settings, settings.previousPassword))
            settings.password = settings.previousPassword;
    } catch (const StoreError&) {
        // Missing, damaged or busy: the program's own open says what is wrong.
    }
    // Cleared whether or not it was taken.
    settings.previousPassword.clear();
    return settings;
}

namespace {

const QString kDataSection = QStringLiteral("data");
const QString kPasswordKey = QStringLiteral("password");
const QString kPreviousKey = QStringLiteral("previous_password");

[[noreturn]] void settingsNotWritten(const QString& settingsFile, const QString& why)
{
    throw StoreError(StoreError::CannotOpen,
                     QStringLiteral("The settings file %1 cannot be written (%2), so the new password could not be "
                                    "kept there. Nothing was changed.")
                         .arg(settingsFile, why));
}

}  // namespace

PasswordChange changePasswordAndSettings(const StoreSettings& settings, const QString& settingsFile,
                                         const QString& oldPassword, const QString& newPassword)
{
    if (newPassword.isEmpty())
        throw StoreError(StoreError::RefusedValue, QStringLiteral("The new password is empty"));
    PasswordChange change;
    change.settingsFile = settingsFile;
    // What the file held before, to put back when the re-key does not happen.
    const QHash<QString, QString> before = settingsfile::read(settingsFile);
    // Looks a key up in the settings read before the change; nullopt when the file did not hold
    // it.
    const auto held = [&](const QString& key) -> std::optional<QString> {
        const auto it = before.find(kDataSection + u'/' + key);
        return it == before.end() ? std::nullopt : std::optional<QString>(it.value());
    };
    QString error;
    // Step 1: nothing is re-keyed unless the settings file already holds both passwords.
    if (!settingsfile::setValues(settingsFile, kDataSection, {{kPasswordKey, newPassword}, {kPreviousKey, oldPassword}},
                                 &error))
        settingsNotWritten(settingsFile, error);
    try {
        changePassword(settings, oldPassword, newPassword);
    } catch (const StoreError&) {
        // Still on the old password: the settings file says so again. (On neither, the file keeps both.)
        bool oldOpens = false;
        try {
            oldOpens = passwordOpens(settings, oldPassword);
        } catch (const StoreError&) {
        }
        // The former values are put back only when the old password still opens the file; when
        // neither opens it, both lines stay so that either can be tried. A failure to write them
        // back is not reported: the re-key's error is rethrown.
        if (oldOpens)
            settingsfile::setValues(settingsFile, kDataSection,
                                    {{kPasswordKey, held(kPasswordKey)}, {kPreviousKey, held(kPreviousKey)}}, &error);
        throw;
    }
    // The re-key succeeded, so a failure here is returned in oldLineLeft rather than thrown: the
    // new password in the settings opens the file.
    if (!settingsfile::setValues(settingsFile, kDataSection, {{kPreviousKey, std::nullopt}}, &error))
        change.oldLineLeft = error;
    return change;
}

}  // namespace kv
