#pragma once
// Every engine tells here when an operation starts waiting for a lock another program (or till) holds,
// or for a server's answer, and when the wait is over, so that the window can show it is busy.

#include <functional>

namespace kv {

// Only operations on the thread that installed the observer report to it (a backup on a worker thread
// does not move the window's cursor); an empty function removes it.
void setLockWaitObserver(std::function<void(bool waiting)> observer);
// While a reported wait for a server lasts, the engine calls the tick on that thread every few hundredths
// of a second, so that the window can let its own events through (painting) and never look frozen. The
// tick must not start another operation on the store; an empty function removes it.
void setLockWaitTick(std::function<void()> tick);
// Test seam: called on whatever thread a reported wait starts (true) or ends (false), whether or not that
// thread reports to the observer, so that a test knows when a waiter is blocked instead of sleeping. Set it
// while no other thread uses a store; an empty function removes it.
void setLockWaitTestSeam(std::function<void(bool waiting)> seam);

// For the engines: true when this thread reports waits (or the test seam is set), the report itself, and
// the tick.
bool lockWaitObserved();
void reportLockWait(bool waiting);
void lockWaitTick();

}  // namespace kv
