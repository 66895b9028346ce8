#include "app/instanceguard.h"

#include "common/instancelock.h"

namespace kv {

QString InstanceGuard::defaultLockPath() { return defaultInstanceLockPath(); }

InstanceGuard::InstanceGuard(const QString& lockPath) : m_lock(std::make_unique<QLockFile>(lockPath)) {}

bool InstanceGuard::acquire() { return m_lock->isLocked() || tryTakeInstanceLock(*m_lock); }

}  // namespace kv
