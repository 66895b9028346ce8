#include "common/instancelock.h"

#include <QDir>
#include <QStandardPaths>

namespace kv {

QString defaultInstanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("kavolar.lock"));
}

bool tryTakeInstanceLock(QLockFile& lock)
{
    lock.setStaleLockTime(0);  // only a lock whose process has died counts as stale
    return lock.tryLock(0);
}

}  // namespace kv
