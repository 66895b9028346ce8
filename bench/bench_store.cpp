// What one data operation pays for opening the encrypted file.
//
//   build/bench/bench_store

#include "benchutil.h"
#include "newdata/datafilemaker.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace kv;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    StoreSettings settings{dir.path(), QStringLiteral("bench-password")};
    // The data file is made once before any timing, so every measured open below finds it already
    // in place.
    createDataFile(settings.dataFilePath(), settings.password, NewDataOptions{true, 0, 0});

    std::printf("Opening the data file (SQLCipher %s)\n", "3.4");
    // The connection lives only inside the lambda, so each of the ten runs pays for a fresh open
    // keyed with the passphrase.
    bench::report("open keyed with the passphrase (key derived every time)", bench::measure(10, [&] {
                      sql::Connection db(settings.dataFilePath(), settings.password.toUtf8(),
                                         sql::Connection::KeyKind::Passphrase);
                  }));

    DataFile file(settings.dataFilePath(), settings.password);
    // The first open is timed by itself in a single run, apart from the 200 that follow on the
    // same DataFile object.
    bench::report("first open by the store (derives and keeps the key)", bench::measure(1, [&] { file.open(); }));
    bench::report("every later open by the store (raw key)", bench::measure(200, [&] { file.open(); }));

    auto store = openDataStore(settings);
    // One untimed call comes first, so the 200 timed calls do not include the store's first use.
    store->nextStockSerial();
    bench::report("a whole operation: read counter B (open, read, close)",
                  bench::measure(200, [&] { store->nextStockSerial(); }));
    return 0;
}
