#include "display/busycursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace kv {

void showBusyCursor(bool waiting)
{
    if (waiting)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

}  // namespace kv
