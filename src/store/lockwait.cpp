#include "store/lockwait.h"

#include <QThread>

namespace kv {

namespace {
std::function<void(bool)> g_observer;
std::function<void()> g_tick;
QThread* g_thread = nullptr;
QThread* g_tickThread = nullptr;
}  // namespace

void setLockWaitObserver(std::function<void(bool)> observer)
{
    g_observer = std::move(observer);
    g_thread = QThread::currentThread();
}

void setLockWaitTick(std::function<void()> tick)
{
    g_tick = std::move(tick);
    g_tickThread = QThread::currentThread();
}

bool lockWaitObserved() { return g_observer && g_thread == QThread::currentThread(); }

void reportLockWait(bool waiting)
{
    if (lockWaitObserved())
        g_observer(waiting);
}

void lockWaitTick()
{
    if (g_tick && g_tickThread == QThread::currentThread())
        g_tick();
}

}  // namespace kv
