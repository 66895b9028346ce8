#pragma once
// The busy cursor while an operation waits for a lock another program holds (up to about ten seconds), or
// for a server's answer, so that the window does not look frozen.

#include <functional>

class QObject;

namespace kv {

// Shows the busy cursor over the program's windows (true) or takes it away again (false).
void showBusyCursor(bool waiting);

// A wait of the data store on the window's thread starts (true) or ends (false): the busy cursor, and no
// input from the user reaches the windows until it ends, so that no click starts a second operation on
// the store meanwhile (see passWindowEvents).
void showStoreWait(bool waiting);
// Called again and again during such a wait: lets the window's own events through (painting, the window
// manager's questions, work posted from other threads). Timers and sockets wait for the end of the wait;
// the user's keys and clicks are held back by the window system and arrive after it, and any that reach a
// window meanwhile (sent from inside the program) are dropped.
void passWindowEvents();
// True while the store waits on the window's thread.
bool storeWaiting();
// Runs work now, or once the store's wait is over when one is going on: for work that comes from another
// thread (a box, a store operation) while the store waits.
void afterStoreWait(QObject* context, const std::function<void()>& work);

}  // namespace kv
