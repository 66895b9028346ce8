#pragma once
// A file the tool writes for the shop (an export, a report): it holds the shop's bills in clear text, so
// it is readable by its owner only, as the data file is; and it is there complete or not at all.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

namespace kv::admin {

// The device to write to: it keeps the system's reason for the first write that failed (a full disk, a
// file grown too large), which the file itself forgets when a write goes through only in part.
class OutputFile : public QIODevice {
public:
    explicit OutputFile(const QString& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the file for writing (as QIODevice::open(WriteOnly) would); false when it cannot be
    // (errorString() says why).
    bool create();
    // Puts the complete file in place; false when any write failed or the file cannot be completed
    // (errorString() gives the reason). Nothing is left under the name then.
    bool commit();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool writeOut();
    bool fail();

    // A device or a pipe (/dev/stdout, a FIFO) is written as it is: renaming over it would replace it.
    bool m_special;
    QSaveFile m_whole;
    QFile m_direct;
    QFileDevice& m_file;
    QByteArray m_pending;
    bool m_failed = false;
};

}  // namespace kv::admin
