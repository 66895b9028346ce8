#pragma once
// Tells whether another copy of the program is already running for this user on this computer, and lets
// a second copy ask the running one to show its window.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace kv {

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    // The lock lives in the user's runtime folder; a lock left by a crashed copy is taken over.
    static QString defaultLockPath();

    explicit InstanceGuard(const QString& lockPath);
    ~InstanceGuard() override;
    // True when this is the only running copy; holds the lock from then on, and listens for later copies.
    bool acquire();
    // Asks the running copy to bring its window to the front. False when it could not be reached.
    bool askRunningCopyToShow();

signals:
    // A later copy asked for the window.
    void showRequested();

private:
    QString socketPath() const;

    QString m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

}  // namespace kv
