#pragma once
// The large shop the store benchmarks work on: 100,000 stock items and 1,000,000 saved bills (a data
// file of about 280 MB), made once in a folder that keeps it between runs.

#include "benchbills.h"
#include "newdata/datafilemaker.h"
#include "store/datastore.h"
#include "store/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <vector>

namespace kv::bench {

inline StoreSettings largeShop(const QString& folder)
{
    QDir().mkpath(folder);
    StoreSettings settings;
    settings.dataFolder = folder;
    settings.password = QStringLiteral("bench-password");
    if (!QFileInfo::exists(settings.dataFilePath())) {
        QElapsedTimer made;
        made.start();
        createDataFile(settings.dataFilePath(), settings.password, NewDataOptions{false, 100000, 1000000});
        std::printf("made a data file with 100,000 items and 1,000,000 bills in %.1f s\n", made.elapsed() / 1000.0);
    }
    std::printf("data file: %.0f MB\n", QFileInfo(settings.dataFilePath()).size() / 1e6);
    return settings;
}

}  // namespace kv::bench
