// kavolar: billing and stock for a small shop.

#include "app/startcheck.h"
#include "app/startup.h"
#include "common/programfiles.h"
#include "display/fonts.h"
#include "display/programicon.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavolar2007"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(kv::programIcon());
    QGuiApplication::setDesktopFileName(kv::kApplicationId);
    kv::installClassicFonts();
    kv::StartCheck startCheck;  // only when the package's test asks for it

    // The store settings are read for the executable's folder; the same environment later gives
    // startCheck the data file's path.
    const kv::StartupEnvironment environment = kv::StartupEnvironment::forProgramIn(QApplication::applicationDirPath());
    kv::Startup startup(environment);
    // Queued: if the program ends inside begin(), before app.exec() runs, a direct exit(0) would
    // do nothing, as no event loop is running yet; queued, it runs once the loop starts.
    QObject::connect(
        &startup, &kv::Startup::programEnded, &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    // environment is captured by reference; it lives in main until exec returns.
    QObject::connect(&startup, &kv::Startup::mainWindowShown, &app,
                     [&] { startCheck.mainWindowShown(environment.store.dataFilePath()); });
    startup.begin();
    return app.exec();
}
