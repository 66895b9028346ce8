#pragma once
// The settings file (kavolar.conf, INI format) read and written by the program's own small reader: a value
// is taken as written, commas, semicolons and spaces inside it included, so that a shop's name or a
// password needs no quotes. A value in double quotes (as QSettings writes one, and as older instructions
// asked for) loses its quotes and its backslash escapes. Writing one value keeps every other line of the
// file as it was.

#include "common/seam.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace kv::settingsfile {

// "section/key" -> value. Lines beginning with ';' or '#' are comments; a key given twice keeps its last
// value. Keys outside any section are under "General", as QSettings has them.
QHash<QString, QString> parse(const QByteArray& content);
// The values of the file at path; none when it is missing or cannot be read.
QHash<QString, QString> read(const QString& path);

// The content with "key=value" in [section]: the key's last line there is replaced, or a line is added
// at the end of the section's last block, or the section is added at the end.
QByteArray withValue(const QByteArray& content, const QString& section, const QString& key, const QString& value);

// The content without key in [section] (every line of it there).
QByteArray withoutValue(const QByteArray& content, const QString& section, const QString& key);

// Sets one value in the file at path (made, with its folder, when missing), readable and writable by its
// owner only: the file may hold a password. Written under a temporary name, flushed and renamed into
// place, and the folder flushed, so that a failure or a power cut leaves the old file or the new one
// whole. False with a reason when it cannot be written.
bool setValue(const QString& path, const QString& section, const QString& key, const QString& value, QString* error);

// Sets (a value) or removes (nothing) keys of one section, in one write as setValue writes.
using Change = std::pair<QString, std::optional<QString>>;
bool setValues(const QString& path, const QString& section, const QList<Change>& changes, QString* error);

// The disk operations of a write, in the order that decides what a power cut leaves: tests put their own
// in place (performing the same operations) to replay cuts. Each failure leaves errno set.
class Disk : public Seam<Disk> {
public:
    virtual ~Disk() = default;
    // A new file beside target ("TARGET.XXXXXX") holding content, readable and writable by its owner only;
    // its name, or nothing with the reason in error.
    virtual QString writeNew(const QString& target, const QByteArray& content, QString* error);
    // Flushes a file's bytes to the disk.
    virtual bool sync(const QString& path);
    // Gives from the name to in one step, replacing the file there.
    virtual bool rename(const QString& from, const QString& to);
    // Flushes a folder's names to the disk (some file systems cannot: that is no failure).
    virtual void syncFolder(const QString& folder);
};

}  // namespace kv::settingsfile
