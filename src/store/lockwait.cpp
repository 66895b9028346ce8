#include "store/lockwait.h"

#include <QThread>

namespace kv {

namespace {
std::function<void(bool)> g_observer;
QThread* g_thread = nullptr;
}  // namespace

void setLockWaitObserver(std::function<void(bool)> observer)
{
    g_observer = std::move(observer);
    g_thread = QThread::currentThread();
}

bool lockWaitObserved() { return g_observer && g_thread == QThread::currentThread(); }

void reportLockWait(bool waiting)
{
    if (lockWaitObserved())
        g_observer(waiting);
}

}  // namespace kv
