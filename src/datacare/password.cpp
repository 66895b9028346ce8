#include "datacare/password.h"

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
    StoreSettings old = settings;
    old.password = oldPassword;
    const QByteArray key = newPassword.toUtf8();
    sql::DiskErrorWatch disk;
    {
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

}  // namespace kv
