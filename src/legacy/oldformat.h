#pragma once
// Recognising a data file of the old program: a Microsoft Jet database (the Access 97 format).

#include <QString>

namespace kv::legacy {

// Whether the file's first bytes say it is a Jet database ("Standard Jet DB": Access 97 to 2003).
// False for a missing, unreadable or empty file and for the program's own encrypted data files.
// Reads 20 bytes; the file is not changed.
bool isOldFormatFile(const QString& path);

}  // namespace kv::legacy
