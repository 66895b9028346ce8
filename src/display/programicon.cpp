#include "display/programicon.h"

#include <QString>

// The icon is compiled into this static library; its resource must be registered by hand.
static void registerIconResource() { Q_INIT_RESOURCE(programicon); }

namespace kv {

QIcon programIcon()
{
    registerIconResource();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace kv
