#pragma once
// The lock file the running program holds. Tools that must not work under a running program (restoring a
// backup, changing the password) take the same lock for as long as they work.

#include <QLockFile>
#include <QString>

namespace kv {

// A file in the user's runtime folder (the temporary folder when there is none).
QString defaultInstanceLockPath();

// Takes the lock unless a running process holds it; a lock left by a process that has died is taken over.
bool tryTakeInstanceLock(QLockFile& lock);

}  // namespace kv
