#include "app/instanceguard.h"

#include <QDir>
#include <QStandardPaths>

namespace kv {

QString InstanceGuard::defaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("kavolar.lock"));
}

InstanceGuard::InstanceGuard(const QString& lockPath) : m_lock(std::make_unique<QLockFile>(lockPath))
{
    m_lock->setStaleLockTime(0);  // only a lock whose process has died counts as stale
}

bool InstanceGuard::acquire() { return m_lock->isLocked() || m_lock->tryLock(0); }

}  // namespace kv
