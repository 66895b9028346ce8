#pragma once
// The program's icon, carried by the main window and the splash (set once for the whole application).

#include <QIcon>

namespace kv {

// Every size of the icon the package installs in the desktop's icon theme.
QIcon programIcon();

}  // namespace kv
