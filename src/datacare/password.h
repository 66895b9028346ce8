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

}  // namespace kv
