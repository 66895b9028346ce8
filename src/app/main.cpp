// kavolar: billing and stock for a small shop.

#include "app/mainwindow.h"
#include "app/splash.h"
#include "common/display/fonts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavolar2007"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    kv::installClassicFonts();

    kv::SplashWindow splash;
    splash.show();

    std::unique_ptr<kv::MainWindow> form1;
    QObject::connect(splash.timer(), &QTimer::timeout, [&] {
        form1 =
            std::make_unique<kv::MainWindow>(kv::StartupEnvironment::forProgramIn(QApplication::applicationDirPath()));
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
    });
    return app.exec();
}
