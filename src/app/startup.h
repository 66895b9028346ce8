#pragma once
// The program's start: the splash window for two seconds, then the main window with its Load sequence.
// Kept out of main() so that tests run the same path the program does.

#include "app/mainwindow.h"

#include <QObject>
#include <memory>

namespace kv {

class BackupRunner;
class SplashWindow;

class Startup : public QObject {
    Q_OBJECT
public:
    explicit Startup(StartupEnvironment environment);
    ~Startup() override;

    // Shows the splash; its timer then opens the main window.
    void begin();
    // The splash timer's work: builds the main window and runs its Load sequence; shows the window and
    // closes the splash when it succeeds, or ends the program once its message has been read.
    void openMainWindow();

    SplashWindow* splash() const { return m_splash.get(); }
    MainWindow* window() const { return m_window.get(); }
    // Today's backup, started once the main window is up (none when the data lives on a server, or when
    // today's copy exists).
    BackupRunner* backup() const { return m_backup; }

signals:
    // The program must end now.
    void programEnded();
    // The main window is on the screen, the start-up done.
    void mainWindowShown();

private:
    void startBackup();

    StartupEnvironment m_env;
    std::unique_ptr<SplashWindow> m_splash;
    std::unique_ptr<MainWindow> m_window;
    BackupRunner* m_backup = nullptr;
};

}  // namespace kv
