#pragma once
// The settings file (kavolar.conf, INI format) read and written by the program's own small reader: a value
// is taken as written, commas, semicolons and spaces inside it included, so that a shop's name or a
// password needs no quotes. A value in double quotes (as QSettings writes one, and as older instructions
// asked for) loses its quotes and its backslash escapes. Writing one value keeps every other line of the
// file as it was.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace kv::settingsfile {

// "section/key" -> value. Lines beginning with ';' or '#' are comments; a key given twice keeps its last
// value. Keys outside any section are under "General", as QSettings has them.
QHash<QString, QString> parse(const QByteArray& content);
// The values of the file at path; none when it is missing or cannot be read.
QHash<QString, QString> read(const QString& path);

// The content with "key=value" in [section]: the key's last line there is replaced, or a line is added
// at the end of the section's last block, or the section is added at the end.
QByteArray withValue(const QByteArray& content, const QString& section, const QString& key, const QString& value);

// Sets one value in the file at path (made, with its folder, when missing), readable and writable by its
// owner only: the file may hold a password. Written under a temporary name, flushed and renamed into
// place, so that a failure leaves the old file whole. False with a reason when it cannot be written.
bool setValue(const QString& path, const QString& section, const QString& key, const QString& value, QString* error);

}  // namespace kv::settingsfile
