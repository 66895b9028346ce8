#include "legacy/oldformat.h"

#include <QFile>

namespace kv::legacy {

bool isOldFormatFile(const QString& path)
{
    // The first page of a Jet file: page type 0, then the engine's name.
    static const QByteArray signature("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(signature.size()) == signature;
}

}  // namespace kv::legacy
