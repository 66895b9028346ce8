#include "app/instanceguard.h"

#include "common/instancelock.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace kv {

QString InstanceGuard::defaultLockPath() { return defaultInstanceLockPath(); }

InstanceGuard::InstanceGuard(const QString& lockPath)
    : m_lockPath(lockPath), m_lock(std::make_unique<QLockFile>(lockPath))
{}

InstanceGuard::~InstanceGuard() = default;

// Beside the lock: "kavolar.lock" -> "kavolar.socket".
QString InstanceGuard::socketPath() const
{
    QString path = m_lockPath;
    if (path.endsWith(QLatin1String(".lock")))
        path.chop(5);
    return path + QStringLiteral(".socket");
}

bool InstanceGuard::acquire()
{
    if (m_lock->isLocked())
        return true;
    if (!tryTakeInstanceLock(*m_lock))
        return false;
    // A socket left by a copy that crashed is the lock holder's to remove. Only this user may connect.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* later = m_server->nextPendingConnection()) {
            later->disconnectFromServer();
            later->deleteLater();
            emit showRequested();
        }
    });
    // Without it a later copy still ends with its message; only the window stays where it is.
    m_server->listen(socketPath());
    return true;
}

bool InstanceGuard::askRunningCopyToShow()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("show\n");
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace kv
