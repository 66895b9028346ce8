#pragma once
// The data files the benchmarks work on. The big one (100,000 stock items, 1,000,000 saved bills) takes a
// while to make, so a FOLDER argument keeps it between runs; smaller ones are made afresh every run.

#include "newdata/datafilemaker.h"
#include "store/datastore.h"
#include "store/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kv::bench {

inline const QString kPassword = QStringLiteral("bench-password");
constexpr int kBigItems = 100000;
constexpr int kBigBills = 1000000;

// A data file with that many generated items and bills in folder (made now, keyed with kPassword).
inline StoreSettings madeDataFile(const QString& folder, int items, int bills)
{
    QDir().mkpath(folder);
    StoreSettings settings{folder, kPassword};
    createDataFile(settings.dataFilePath(), settings.password, NewDataOptions{false, items, bills});
    return settings;
}

// The big data file in folder, made there the first time.
inline StoreSettings bigDataFile(const QString& folder)
{
    QDir().mkpath(folder);
    StoreSettings settings{folder, kPassword};
    if (!QFile::exists(settings.dataFilePath())) {
        QElapsedTimer made;
        made.start();
        createDataFile(settings.dataFilePath(), settings.password, NewDataOptions{false, kBigItems, kBigBills});
        std::printf("made a data file with 100,000 items and 1,000,000 bills in %.1f s\n", made.elapsed() / 1000.0);
    }
    std::printf("big data file: %s (%.0f MB)\n", qPrintable(settings.dataFilePath()),
                QFileInfo(settings.dataFilePath()).size() / 1e6);
    std::fflush(stdout);
    return settings;
}

// A copy of a data file in a temporary folder beside it (removed with the object), written through to the
// disk: benchmarks that save bills work on it, so that the kept big file never grows from run to run.
class WorkingCopy {
public:
    explicit WorkingCopy(const StoreSettings& kept)
        : m_dir(QDir(kept.dataFolder).filePath(QStringLiteral("work-XXXXXX"))), m_settings{m_dir.path(), kept.password}
    {
        QElapsedTimer copied;
        copied.start();
        QFile copy(m_settings.dataFilePath());
        if (!m_dir.isValid() || !QFile::copy(kept.dataFilePath(), copy.fileName()) ||
            !copy.open(QIODevice::ReadWrite) || ::fsync(copy.handle()) != 0) {
            std::fprintf(stderr, "could not copy %s into %s\n", qPrintable(kept.dataFilePath()),
                         qPrintable(m_dir.path()));
            std::exit(1);
        }
        std::printf("working on a copy: %s (copied in %.1f s; the kept file is only read)\n",
                    qPrintable(copy.fileName()), copied.elapsed() / 1000.0);
        std::fflush(stdout);
    }
    const StoreSettings& settings() const { return m_settings; }

private:
    QTemporaryDir m_dir;
    StoreSettings m_settings;
};

// The folder named on the command line (kept between runs), else a temporary one.
inline QString folderArgument(int argc, char** argv, const QTemporaryDir& temp)
{
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
}

}  // namespace kv::bench
