#include "appfixture.h"

#include "display/fonts.h"

#include <QDir>

namespace kv::test {

RunningProgram::RunningProgram(const NewDataOptions& options, const QDateTime& now) : file(options), clock(now)
{
    installClassicFonts();
}

RunningProgram::~RunningProgram() { window.reset(); }

StartupEnvironment RunningProgram::environment() const
{
    StoreSettings store = file.settings();
    store.server = server;
    if (adjustSettings)
        adjustSettings(store);
    return {store, programFolder.path(), QDir(programFolder.path()).filePath(QStringLiteral("kavolar.lock"))};
}

bool RunningProgram::start()
{
    window = std::make_unique<MainWindow>(environment());
    if (!window->load())
        return false;
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
}

}  // namespace kv::test
