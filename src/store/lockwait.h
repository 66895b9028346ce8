#pragma once
// Every engine tells here when an operation starts waiting for a lock another program (or till) holds,
// and when the wait is over, so that the window can show it is busy.

#include <functional>

namespace kv {

// Only operations on the thread that installed the observer report to it (a backup on a worker thread
// does not move the window's cursor); an empty function removes it.
void setLockWaitObserver(std::function<void(bool waiting)> observer);

// For the engines: true when this thread reports waits, and the report itself.
bool lockWaitObserved();
void reportLockWait(bool waiting);

}  // namespace kv
