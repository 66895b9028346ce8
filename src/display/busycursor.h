#pragma once
// The busy cursor while an operation waits for a lock another program holds (up to about ten seconds),
// so that the window does not look frozen.

namespace kv {

// Shows the busy cursor over the program's windows (true) or takes it away again (false).
void showBusyCursor(bool waiting);

}  // namespace kv
