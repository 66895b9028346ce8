#include "admin/outputfile.h"

#include <sys/stat.h>

namespace kv::admin {

namespace {

// True for something that is there and is no regular file: a device, a pipe, a socket.
bool isSpecialFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode);
}

constexpr qsizetype kChunk = 64 * 1024;

}  // namespace

OutputFile::OutputFile(const QString& path)
    : m_special(isSpecialFile(path)), m_whole(path), m_direct(path),
      m_file(m_special ? static_cast<QFileDevice&>(m_direct) : m_whole)
{}

bool OutputFile::fail()
{
    // The first reason stays: what comes after it is its consequence.
    if (!m_failed)
        setErrorString(m_file.errorString());
    m_failed = true;
    if (!m_special)
        m_whole.cancelWriting();
    return false;
}

bool OutputFile::create()
{
    // Unbuffered below: the chunks are gathered here, and each write's result is seen at once.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();
    // Before anything is written: whatever the umask, and whatever mode a file it replaces had.
    if (!m_special && !m_whole.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail();
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Writes what is gathered. A write that goes through in part is followed by another for the rest: that
// one either goes on or fails with the system's reason (ENOSPC, EFBIG).
bool OutputFile::writeOut()
{
    qsizetype done = 0;
    while (done < m_pending.size()) {
        const qint64 written = m_file.write(m_pending.constData() + done, m_pending.size() - done);
        if (written <= 0)
            return fail();
        done += qsizetype(written);
    }
    m_pending.clear();
    return true;
}

qint64 OutputFile::writeData(const char* data, qint64 size)
{
    if (m_failed)
        return -1;
    m_pending.append(data, qsizetype(size));
    if (m_pending.size() >= kChunk && !writeOut())
        return -1;
    return size;
}

bool OutputFile::commit()
{
    if (m_failed || !writeOut())
        return false;
    QIODevice::close();
    if (m_special) {
        m_direct.close();
        return m_direct.error() == QFileDevice::NoError || fail();
    }
    return m_whole.commit() || fail();
}

}  // namespace kv::admin
