#pragma once
// The main window: the button column on the left, one working panel at a time on the right, the
// start-up sequence, and the methods that the panels call across the program.

#include "settings.h"

#include <QWidget>
#include <memory>

class QPushButton;

namespace kv {

class AboutPanel;
class BillViewPanel;
class DataStore;
class InstanceGuard;
class SalesPanel;
class StockEntryPanel;
class StockListPanel;

// What the program needs from its surroundings at start-up.
struct StartupEnvironment {
    StoreSettings store;        // the data file and its password
    QString programFolder;      // where "Help.htm" and "Heder.jpg" lie
    QString instanceLockPath;   // the lock that tells a second running copy
    static StartupEnvironment forProgramIn(const QString& programFolder);
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(StartupEnvironment environment, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The Load sequence. False when the program must end (the reason has been shown to the user).
    bool load();

    enum class Panel { About, StockList, StockEntry, Sales, BillView };
    // Shows one panel and hides the other four.
    void showPanel(Panel panel);

    // The shop's data; valid once load() has opened it.
    DataStore& store();

    // Coded start-up failure text for an error number.
    static QString startupFailureText(int errorNumber);

signals:
    // The program must end now (the close button or any way of closing the window).
    void programEnded();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildButtonColumn();
    void openHelpPage();
    void startCalculator();
    void endProgram();

    StartupEnvironment m_env;
    QString m_dbPassword;  // DbPassword
    std::unique_ptr<InstanceGuard> m_guard;
    std::unique_ptr<DataStore> m_store;

    AboutPanel* m_about;
    StockListPanel* m_stockList;
    StockEntryPanel* m_stockEntry;
    SalesPanel* m_sales;
    BillViewPanel* m_billView;
    bool m_ending = false;
};

}  // namespace kv
