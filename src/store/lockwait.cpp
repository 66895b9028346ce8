/*
 * Keeps the lock-wait hooks in plain globals with no locking, so each setter must run while no
 * other thread uses them. The observer and the tick each remember the thread that set them and
 * fire only on that thread; the test seam fires on any thread.
 */
#include "store/lockwait.h"

#include <QThread>

namespace kv {

namespace {
std::function<void(bool)> g_observer;
std::function<void()> g_tick;
std::function<void(bool)> g_testSeam;
QThread* g_thread = nullptr;
QThread* g_tickThread = nullptr;

bool observedHere() { return g_observer && g_thread == QThread::currentThread(); }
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

void setLockWaitTestSeam(std::function<void(bool)> seam) { g_testSeam = std::move(seam); }

// Also true on a thread other than the observer's while the test seam is set, so an engine there
// still reports the wait and the seam hears it.
bool lockWaitObserved() { return observedHere() || g_testSeam; }

void reportLockWait(bool waiting)
{
    if (observedHere())
        g_observer(waiting);
    if (g_testSeam)
        g_testSeam(waiting);
}

void lockWaitTick()
{
    if (g_tick && g_tickThread == QThread::currentThread())
        g_tick();
}

}  // namespace kv
