/*
 * Reads and edits an INI-style settings file line by line. parse splits the content into lines,
 * tracks the current section and maps "section/key" to each value, unquoting quoted values.
 * withValue and withoutValue rewrite only the lines of one key and keep every other line.
 * setValues reads the file, applies each change to the content in turn and hands the result to
 * replaceFile. replaceFile goes through the Disk seam in a fixed order: it writes a new file,
 * syncs it, renames it over the target and then syncs the folder.
 */
#include "common/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kv::settingsfile {

namespace {

const QString kNoSection = QStringLiteral("General");

bool isComment(const QByteArray& trimmed) { return trimmed.startsWith(';') || trimmed.startsWith('#'); }

// "[name]" gives name; anything else nothing.
bool sectionOf(const QByteArray& trimmed, QString* name)
{
    // A "[" line without "]" is not a header, and the section stays as it was. The name is what
    // lies before the first "]", trimmed.
    if (!trimmed.startsWith('[') || !trimmed.contains(']'))
        return false;
    *name = QString::fromUtf8(trimmed.mid(1, trimmed.indexOf(']') - 1)).trimmed();
    return true;
}

// The text of a quoted value, its backslash escapes resolved (those QSettings writes, and C's).
QString unquoted(const QString& quoted)
{
    QString out;
    const QString inner = quoted.mid(1, quoted.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == inner.size()) {
            out += c;
            continue;
        }
        const QChar e = inner[++i];
        switch (e.unicode()) {
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'a': out += u'\a'; break;
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'v': out += u'\v'; break;
        // Takes up to four hexadecimal digits: "\x41" gives "A". With no digit after the x,
        // nothing is added and the x is skipped.
        case 'x': {
            qsizetype end = i + 1;
            while (end < inner.size() && end - i <= 4 && QStringLiteral("0123456789abcdefABCDEF").contains(inner[end]))
                ++end;
            bool ok = false;
            const uint code = inner.mid(i + 1, end - i - 1).toUInt(&ok, 16);
            if (ok)
                out += QChar(char16_t(code));
            i = end - 1;
            break;
        }
        default:
            // Takes up to three octal digits, the first of them being e itself: "\101" gives "A"
            // and "\0" gives a NUL character.
            if (e >= u'0' && e <= u'7') {
                qsizetype end = i;
                while (end < inner.size() && end - i < 3 && inner[end] >= u'0' && inner[end] <= u'7')
                    ++end;
                out += QChar(char16_t(inner.mid(i, end - i).toUInt(nullptr, 8)));
                i = end - 1;
            } else {
                out += e;  // \" \\ \' \? and anything unknown: the character itself
            }
        }
    }
    return out;
}

// A value as a line holds it: plain when it reads back as it is, else quoted.
QByteArray written(const QString& value)
{
    // A plain value must come back unchanged from parse. parse trims blanks, unquotes a value that
    // starts and ends with a quote, and splits at line breaks, so any value those would alter is
    // quoted. The empty value is written as two quotes.
    const bool plain = !value.isEmpty() && value == value.trimmed() && !value.startsWith(u'"') &&
                       !value.contains(u'\n') && !value.contains(u'\r');
    if (plain)
        return value.toUtf8();
    QString quoted = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        // Only escapes that unquoted() resolves are written, so every quoted value reads back as
        // the value it came from.
        case '"': quoted += QStringLiteral("\\\""); break;
        case '\\': quoted += QStringLiteral("\\\\"); break;
        case '\n': quoted += QStringLiteral("\\n"); break;
        case '\r': quoted += QStringLiteral("\\r"); break;
        case '\t': quoted += QStringLiteral("\\t"); break;
        default: quoted += c;
        }
    }
    return (quoted + u'"').toUtf8();
}

// The key of a "key=value" line; empty for any other line.
QString keyOf(const QByteArray& trimmed)
{
    const qsizetype equals = trimmed.indexOf('=');
    // A line starting with "=" has no key, and a comment that holds "=" is still a comment.
    if (equals <= 0 || isComment(trimmed))
        return QString();
    return QString::fromUtf8(trimmed.left(equals)).trimmed();
}

}  // namespace

QHash<QString, QString> parse(const QByteArray& content)
{
    QHash<QString, QString> values;
    QString section = kNoSection;
    // Each line is trimmed before it is looked at, so the carriage returns of CRLF files are
    // dropped.
    for (const QByteArray& line : content.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // sectionOf is called last: a header line changes the section and is then skipped, so the
        // keys below it fall under its name.
        if (trimmed.isEmpty() || isComment(trimmed) || sectionOf(trimmed, &section))
            continue;
        const QString key = keyOf(trimmed);
        if (key.isEmpty())
            continue;
        // The value is everything after the first "=", so an "=" inside a value stays: "pw=a=b"
        // gives "a=b".
        QString value = QString::fromUtf8(trimmed.mid(trimmed.indexOf('=') + 1)).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = unquoted(value);
        // insert replaces any earlier entry, so the last line of a repeated key wins.
        values.insert(section + u'/' + key, value);
    }
    return values;
}

QHash<QString, QString> read(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

QByteArray withValue(const QByteArray& content, const QString& section, const QString& key, const QString& value)
{
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the line end of the last line
    const QByteArray line = key.toUtf8() + '=' + written(value);
    // keyLine ends up as the key's last line in the section. sectionEnd ends up as the section's
    // header or its last non-empty line, so a new line lands above the blank lines that separate
    // sections.
    qsizetype keyLine = -1, sectionEnd = -1;
    QString current = kNoSection;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        // current starts as General, so the lines before any header belong to that section.
        if (sectionOf(trimmed, &current)) {
            if (current == section)
                sectionEnd = i;
            continue;
        }
        if (current != section)
            continue;
        if (!trimmed.isEmpty())
            sectionEnd = i;
        if (keyOf(trimmed) == key)
            keyLine = i;
    }
    // Example: "[Shop]\nname=A\n\n[Other]" with phone set in Shop gives sectionEnd 1, so the new
    // line goes in at 2, before the blank line.
    if (keyLine >= 0)
        lines[keyLine] = line;
    else if (sectionEnd >= 0)
        lines.insert(sectionEnd + 1, line);
    else {
        // A new section is separated by a blank line from what comes before, unless the file
        // already ends in one.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append('[' + section.toUtf8() + ']');
        lines.append(line);
    }
    // Every line, the last one included, ends with a line feed.
    return lines.join('\n') + '\n';
}

QByteArray withoutValue(const QByteArray& content, const QString& section, const QString& key)
{
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the line end of the last line
    QList<QByteArray> kept;
    QString current = kNoSection;
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        // Header lines are never dropped. Every line of the key in the section is dropped,
        // including repeats of the key.
        if (!sectionOf(trimmed, &current) && current == section && keyOf(trimmed) == key)
            continue;
        kept.append(line);
    }
    // When nothing is left, the result is an empty file rather than a single line feed.
    return kept.isEmpty() ? QByteArray() : kept.join('\n') + '\n';
}

QString Disk::writeNew(const QString& target, const QByteArray& content, QString* error)
{
    // The new file lies in the target's own folder, so the later rename stays within one file
    // system and replaces the target in one step.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    // The file must outlive this object: replaceFile later renames it, or removes it when that
    // fails.
    file.setAutoRemove(false);
    // Owner-only permissions are set before the file takes the target's name. flush only hands
    // Qt's buffer to the system; the bytes reach the disk in sync().
    if (!file.open() || file.write(content) != content.size() ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.flush()) {
        *error = file.errorString();
        if (!file.fileName().isEmpty())
            QFile::remove(file.fileName());
        return QString();
    }
    return file.fileName();
}

bool Disk::sync(const QString& path)
{
    // Opens a descriptor of its own, since the temporary file was closed when writeNew returned;
    // fsync flushes the file's bytes whichever descriptor asks for it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool Disk::rename(const QString& from, const QString& to)
{
    // The POSIX call replaces an existing target in one step, whereas QFile::rename does not
    // overwrite an existing file.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void Disk::syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or sync the folder is ignored.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

namespace {

// Writes content in place of the file at target: a new file beside it, flushed, renamed over it, and the
// folder flushed, so that the disk keeps the old file or the new one, whole.
bool replaceFile(const QString& target, const QByteArray& content, QString* error)
{
    Disk& disk = Disk::current();
    const QString part = disk.writeNew(target, content, error);
    if (part.isEmpty())
        return false;
    // Syncing before renaming means the target's name never points at a file whose bytes may not
    // yet be on the disk.
    if (!disk.sync(part) || !disk.rename(part, target)) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return false;
    }
    // Syncing the folder makes the rename itself last; a failure here does not fail the write.
    disk.syncFolder(QFileInfo(target).absolutePath());
    return true;
}

}  // namespace

bool setValues(const QString& path, const QString& section, const QList<Change>& changes, QString* error)
{
    // A link (a settings file kept elsewhere) is followed: the file it names is written.
    const QFileInfo info(path);
    // Writing through the link keeps it a link; renaming onto the link's own path would replace
    // the link with a plain file.
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    QByteArray content;
    QFile old(target);
    // A missing file starts as empty content. An existing file that cannot be read stops the
    // write, rather than being replaced by the changes alone.
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            *error = old.errorString();
            return false;
        }
        content = old.readAll();
        old.close();
    } else if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        *error = QStringLiteral("the folder %1 cannot be made").arg(QFileInfo(target).absolutePath());
        return false;
    }
    // Changes apply in order to the same content, so a later change to the same key overrides an
    // earlier one.
    for (const Change& change : changes)
        content = change.second ? withValue(content, section, change.first, *change.second)
                                : withoutValue(content, section, change.first);
    return replaceFile(target, content, error);
}

bool setValue(const QString& path, const QString& section, const QString& key, const QString& value, QString* error)
{
    return setValues(path, section, {{key, value}}, error);
}

}  // namespace kv::settingsfile
