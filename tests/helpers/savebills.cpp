// Saves bills (or adds stock items) from a process of its own, as a second till would.
//
//   savebills FOLDER PASSWORD COUNT SERIAL [PAUSE_MS] [--tell-waits]       bills into the data file in FOLDER
//   savebills --server CONNECTION COUNT SERIAL [PAUSE_MS] [--tell-waits]   bills on a server
//   savebills --server CONNECTION COUNT --items                            stock items added on a server
//
// Each bill sells one unit of the item SERIAL; the numbers the bills got (or the serial numbers the items
// got) are printed one per line, each as soon as it is stored. PAUSE_MS: a pause between two bills, like
// a till. With --tell-waits last, "waiting" is printed too whenever a save starts waiting for a lock.

#include "store/datastore.h"
#include "store/lockwait.h"
#include "store/settings.h"
#include "store/storeerror.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() > 5 && args.constLast() == QLatin1String("--tell-waits")) {
        args.removeLast();
        kv::setLockWaitObserver([](bool waiting) {
            if (waiting) {
                std::printf("waiting\n");
                std::fflush(stdout);
            }
        });
    }
    if (args.size() != 5 && args.size() != 6)
        return 2;
    const int pauseMs = args.size() == 6 ? args[5].toInt() : 0;
    kv::StoreSettings settings;
    if (args[1] == QLatin1String("--server")) {
        settings.server = args[2];
    } else {
        settings.dataFolder = args[1];
        settings.password = args[2];
    }
    auto store = kv::openDataStore(settings);
    const int count = args[3].toInt();
    const bool items = args[4] == QLatin1String("--items");
    const double serial = args[4].toDouble();
    try {
        for (int i = 0; i < count; ++i) {
            qint64 stored;
            if (items) {
                stored =
                    store
                        ->addStockItem({QStringLiteral("Item from %1").arg(app.applicationPid()), QStringLiteral("10"),
                                        QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("05/Jan/2007")})
                        .serial;
            } else {
                kv::BillContent bill;
                bill.lines[0] = {QStringLiteral("%1            Item").arg(args[4]), QStringLiteral("1"),
                                 QStringLiteral("001.00"), QStringLiteral("001.00")};
                stored = store->saveBill(bill, {{serial, 1}});
            }
            std::printf("%lld\n", static_cast<long long>(stored));
            std::fflush(stdout);
            if (pauseMs > 0)
                QThread::msleep(pauseMs);
        }
    } catch (const kv::StoreError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
