#pragma once
// The data file's password: whether one opens the file, and changing it.

#include "store/settings.h"

#include <QString>

namespace kv {

// True when the password opens the data file; false when it does not; any other failure (no file, a
// damaged one) is thrown as it is.
bool passwordOpens(const StoreSettings& settings, const QString& password);

// Changes the data file's password (SQLCipher's rekey; every page is written again, in one transaction).
// Throws StoreError::NotADatabase when the old password does not open the file. The key a running
// program derived from the old password no longer opens the file.
void changePassword(const StoreSettings& settings, const QString& oldPassword, const QString& newPassword);

// The settings with a password that opens the data file: their own, or else the previous one that the
// settings file keeps while kavolar-admin password changes the password (a power cut may have ended it
// before the data file took the new one). Unchanged when neither opens it, or it cannot be read now.
StoreSettings withOpeningPassword(StoreSettings settings);

// What a change of the password did to the settings file.
struct PasswordChange {
    QString settingsFile;
    // Empty, or why the old password's line could not be removed from the settings file afterwards (the
    // file and the settings then still open it: with the new password).
    QString oldLineLeft;
};

// Changes the password of the data file and the one in the settings file settingsFile together, in an
// order that leaves, at every moment (a power cut included), settings whose passwords open the data file:
//   1. the settings file gets the new password, and the old one as previous_password (on the disk);
//   2. the data file is re-keyed (changePassword);
//   3. the old password's line is removed.
// Throws StoreError when the settings file cannot be written (nothing was changed), or when the re-key
// fails (the settings file is then put back while the old password still opens the file).
PasswordChange changePasswordAndSettings(const StoreSettings& settings, const QString& settingsFile,
                                         const QString& oldPassword, const QString& newPassword);

}  // namespace kv
