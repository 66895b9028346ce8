#pragma once
// The main window: the button column on the left, one working panel at a time on the right, the
// start-up sequence, and the methods that the panels call across the program.

#include "print/formprinter.h"
#include "print/receipt.h"
#include "stock/stockhost.h"
#include "store/datastore.h"
#include "store/settings.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace kv {

class AboutPanel;
class BillDatesRunner;
class ChangeWatcher;
class BillViewPanel;
class DataLock;
class InstanceGuard;
class SalesPanel;
class StockEntryPanel;
class StockListPanel;

// What the program needs from its surroundings at start-up.
struct StartupEnvironment {
    StoreSettings store;       // the data file and its password
    QString programFolder;     // where "Help.htm" and the settings file lie
    QString instanceLockPath;  // the lock that tells a second running copy
    static StartupEnvironment forProgramIn(const QString& programFolder);
};

class MainWindow : public QWidget, public StockHost {
    Q_OBJECT
public:
    explicit MainWindow(StartupEnvironment environment, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The Load sequence. False when the program must end (the reason has been shown to the user).
    bool load();
    // The settings the data is opened with (after load(): with the password that opens the data file).
    const StoreSettings& storeSettings() const { return m_env.store; }

    enum class Panel { About, StockList, StockEntry, Sales, BillView };
    // Shows one panel and hides the other four.
    void showPanel(Panel panel);

    // Fills the entry row's item list from the stock items.
    void AddList() override;
    // The stock list button: shows the stock list and reloads its grid.
    void showStockList() override;
    void stockItemChanged(const StockListRow& item) override;

    // Shows the number the next saved bill will carry.
    void BLnBill();
    // Saves the bill on the sales panel, lowers the stock of every sold item and raises the bill
    // counter, all or nothing; then empties the panel. Returns the number the bill was saved under.
    qint64 Billsave();
    // Saves this bill (the one about to be printed); Billsave saves the panel's.
    qint64 saveBill(BillContent bill);
    // The stock deduction for one bill line: the item its text names and the sold quantity. It subtracts
    // nothing itself: the store lowers the stock of all of a bill's lines in the saving transaction.
    std::optional<StockDeduction> deductionFor(const QString& quantity, const QString& itemText) const;

    // Makes the look-up of bill dates in the background where it is missing (a data file or server made before
    // it), with a line in the title meanwhile; betweenSteps runs on the worker between its steps (tests, which
    // also take fewer bills a step). Call once the window shows.
    void makeBillDatesLookUp(std::function<void()> betweenSteps = {},
                             qint64 billsPerStep = BillDatesMaker::kBillsPerStep);
    // The background work of makeBillDatesLookUp while it runs, else nullptr.
    BillDatesRunner* billDatesRunner() const { return m_billDates.get(); }

    // Coded start-up failure text for an error number.
    static QString startupFailureText(int errorNumber);
    // What start-up says when the data file is the old program's (an Access 97 file); readme: the installed
    // README it points to (empty: "the README").
    static QString oldDataFileText(const QString& path, const QString& readme = QString());
    // What start-up says of settings whose values are not allowed (StoreSettings::refused).
    static QString refusedSettingsText(const QStringList& refused);
    // What start-up says when the data lock cannot be taken: the file, the reason, and what to do.
    static QString dataLockFailureText(const DataLock& lock);

signals:
    // The program must end now (the close button or any way of closing the window).
    void programEnded();

protected:
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // An item's selling price as stored, for the entry row's price box; empty when it cannot be read.
    QString sellingPriceOf(qint64 key);
    // What start-up says after the coded text when the settings' password does not open a sound data file.
    QString wrongPasswordText() const;
    // A later copy of the program asked for this window: shown, raised and activated.
    void bringToFront();
    void buildButtonColumn();
    void openHelpPage();
    void startCalculator();
    // Today's bills, counted and added up from the saved data, in one box (F9 on any panel).
    void showTodaysSales();
    void endProgram();
    // Says so and gives true when the bill has no line holding an item (nothing is saved or printed then).
    static bool refuseBillWithoutItems(const BillContent& bill, const QString& refused);
    void saveButtonClicked();
    // BLnBill after a saved bill; a failure is reported, the bill stays saved.
    void showNextNumber();
    void stockListButtonClicked();
    void printButtonClicked();
    void reprintButtonClicked();
    // Saves a bill; a failure is reported as the save button reports it, and gives nothing.
    std::optional<qint64> saveOrReport(const BillContent& bill);
    // Shows what other tills do as they do it: the watcher's signals go to the panels.
    void followOtherTills();
    void followAddedItems();
    void followChangedItems(const QList<qint64>& keys);
    void followAllItems();
    // The printed page's header picture and the shop's details, as the settings read now give them.
    PageSetup pageSetup(const StoreSettings& now) const;
    // The page or the roll, and the receipt printer, as the settings read now give them.
    static ReceiptSetup receiptSetup(const StoreSettings& now);
    // True, after saying why, when the settings read for a print hold a value that is not allowed.
    static bool refusesToPrint(const StoreSettings& now);

    StartupEnvironment m_env;
    std::unique_ptr<InstanceGuard> m_guard;
    std::unique_ptr<DataLock> m_dataLock;
    std::unique_ptr<DataStore> m_store;
    std::unique_ptr<ChangeWatcher> m_watcher;  // after the store: it goes first
    std::unique_ptr<BillDatesRunner> m_billDates;

    AboutPanel* m_about;
    StockListPanel* m_stockList;
    StockEntryPanel* m_stockEntry;
    SalesPanel* m_sales;
    BillViewPanel* m_billView;
    bool m_ending = false;
    bool m_pressedOnSurface = false;
};

}  // namespace kv
