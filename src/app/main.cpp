// kavolar: billing and stock for a small shop.

#include "app/mainwindow.h"
#include "app/splash.h"
#include "common/display/fonts.h"
#include "common/display/messages.h"
#include "common/display/programicon.h"
#include "common/display/startcheck.h"
#include "common/programfiles.h"
#include "store/starterdata.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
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

    kv::SplashWindow splash;
    splash.show();

    std::unique_ptr<kv::MainWindow> form1;
    QObject::connect(splash.timer(), &QTimer::timeout, [&] {
        const QString programFolder = QApplication::applicationDirPath();
        kv::StartupEnvironment environment = kv::StartupEnvironment::forProgramIn(programFolder);
        // The first start of an installed program puts the starter data file in the user's data folder.
        if (const auto note = kv::provideStarterDataFile(environment.store, programFolder))
            kv::MessageService::current().show(*note, QString(), kv::MessageIcon::Information);
        const QString dataFile = environment.store.dataFilePath();
        form1 = std::make_unique<kv::MainWindow>(std::move(environment));
        QObject::connect(
            form1.get(), &kv::MainWindow::programEnded, &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
        if (!form1->load()) {
            QApplication::exit(0);
            return;
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form1->move(screen->availableGeometry().center() - form1->rect().center());
        form1->show();
        splash.close();
        startCheck.mainWindowShown(dataFile);
    });
    return app.exec();
}
