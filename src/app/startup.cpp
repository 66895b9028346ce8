#include "app/startup.h"

#include "app/splash.h"
#include "datacare/backuprunner.h"
#include "display/busycursor.h"
#include "display/messages.h"

#include <QGuiApplication>
#include <QScreen>

namespace kv {

namespace {

// The splash stays on top of every window: a start-up message shown under it could be neither read
// nor closed. Any box shown while the main window loads takes the splash away first.
class AboveTheSplash : public MessageService {
public:
    explicit AboveTheSplash(SplashWindow* splash) : m_splash(splash), m_inner(MessageService::current())
    {
        MessageService::install(this);
    }
    ~AboveTheSplash() override { MessageService::install(&m_inner); }
    void show(const QString& text, const QString& title, MessageIcon icon) override
    {
        m_splash->hide();
        m_inner.show(text, title, icon);
    }

private:
    SplashWindow* m_splash;
    MessageService& m_inner;
};

}  // namespace

Startup::Startup(StartupEnvironment environment)
    : m_env(std::move(environment)), m_splash(std::make_unique<SplashWindow>())
{
    connect(m_splash->timer(), &QTimer::timeout, this, &Startup::openMainWindow);
}

Startup::~Startup() = default;

void Startup::begin() { m_splash->show(); }

void Startup::openMainWindow()
{
    m_window = std::make_unique<MainWindow>(m_env);
    connect(m_window.get(), &MainWindow::programEnded, this, &Startup::programEnded);
    bool loaded = false;
    {
        AboveTheSplash messages(m_splash.get());
        loaded = m_window->load();
    }
    if (!loaded) {
        m_splash->close();
        emit programEnded();
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->show();
    m_splash->close();
    emit mainWindowShown();
    // A data file or server made before the look-up of bill dates gets it now, in the background.
    m_window->makeBillDatesLookUp();
    startBackup();
}

void Startup::startBackup()
{
    // In the background, on its own connection: the window works meanwhile. A failure is told once; it
    // touches neither the data file nor an older backup.
    m_backup = new BackupRunner(m_window->storeSettings(), m_window.get());
    // The end of the backup may come while the store waits for the server: the box waits for its end.
    connect(m_backup, &BackupRunner::failed, m_window.get(), [this](const QString& message) {
        afterStoreWait(m_window.get(), [message] {
            MessageService::current().show(
                message + QStringLiteral("\n\nThe shop's data is safe; the program tries again at its next start."),
                QStringLiteral("Backup"), MessageIcon::Critical);
        });
    });
    connect(m_backup, &BackupRunner::unnotedOnServer, m_window.get(), [](const QString& message) {
        MessageService::current().show(message, QStringLiteral("Backup"), MessageIcon::Information);
    });
    // Told once: today's damaged copy stands for the day's backup, so the next start today makes none.
    connect(m_backup, &BackupRunner::damageFound, m_window.get(), [this](const QString& text) {
        afterStoreWait(m_window.get(), [text] {
            MessageService::current().show(text, QStringLiteral("The data file is damaged"), MessageIcon::Critical);
        });
    });
    if (!m_backup->start()) {
        delete m_backup;
        m_backup = nullptr;
    }
}

}  // namespace kv
