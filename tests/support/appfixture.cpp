/*
 * Starts the program for widget tests. RunningProgram builds the settings from its data file,
 * server and adjustSettings, then start() loads, shows and activates the main window.
 * fillSalesLine drives the sales panel's entry row as a cashier would.
 */
#include "appfixture.h"

#include "display/fonts.h"
#include "sales/denter.h"
#include "sales/lin.h"
#include "sales/salespanel.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>

namespace kv::test {

RunningProgram::RunningProgram(const NewDataOptions& options, const QDateTime& now) : file(options), clock(now)
{
    installClassicFonts();
}

// The window is destroyed first, before the file, messages and clock it was started on.
RunningProgram::~RunningProgram() { window.reset(); }

StartupEnvironment RunningProgram::environment() const
{
    StoreSettings store = file.settings();
    store.server = server;
    // adjustSettings runs last, so a test's changes win over the file's settings and the server.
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
    // True only when the window becomes active.
    return QTest::qWaitForWindowActive(window.get());
}

void fillSalesLine(QWidget* salesPanel, int n, const QString& item, const QString& quantity, const QString& unitPrice)
{
    auto* panel = qobject_cast<SalesPanel*>(salesPanel);
    QLabel* label = panel->line(n)->findChild<QLabel*>(QStringLiteral("lblname"));
    QTest::mouseClick(label, Qt::LeftButton);
    // A click on the line's label and then a double-click bring up the entry row "denter1"; Enter
    // in its Text8 stores the three texts.
    QTest::mouseDClick(label, Qt::LeftButton);
    auto* row = panel->findChild<Denter*>(QStringLiteral("denter1"));
    row->ITEMNAMEX(item);
    row->ITEMQTYX(quantity);
    row->ITEMPRICEX(unitPrice);
    QTest::keyClick(row->findChild<QLineEdit*>(QStringLiteral("Text8")), Qt::Key_Return);
}

}  // namespace kv::test
