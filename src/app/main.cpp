// kavolar: billing and stock for a small shop.

#include "app/startup.h"
#include "common/display/fonts.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavolar2007"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    kv::installClassicFonts();

    kv::Startup startup(kv::StartupEnvironment::forProgramIn(QApplication::applicationDirPath()));
    QObject::connect(
        &startup, &kv::Startup::programEnded, &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    startup.begin();
    return app.exec();
}
