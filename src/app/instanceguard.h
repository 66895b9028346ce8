#pragma once
// Tells whether another copy of the program is already running for this user on this computer.

#include <QLockFile>
#include <QString>
#include <memory>

namespace kv {

class InstanceGuard {
public:
    // The lock lives in the user's runtime folder; a lock left by a crashed copy is taken over.
    static QString defaultLockPath();

    explicit InstanceGuard(const QString& lockPath);
    // True when this is the only running copy; holds the lock from then on.
    bool acquire();

private:
    std::unique_ptr<QLockFile> m_lock;
};

}  // namespace kv
