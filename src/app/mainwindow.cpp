#include "app/mainwindow.h"

#include "app/aboutpanel.h"
#include "app/billdatesrunner.h"
#include "app/colours.h"
#include "app/instanceguard.h"
#include "app/launcher.h"
#include "common/billrules.h"
#include "common/dates.h"
#include "common/instancelock.h"
#include "common/numbers.h"
#include "common/programfiles.h"
#include "datacare/password.h"
#include "datacare/starterdata.h"
#include "display/busycursor.h"
#include "display/captions.h"
#include "display/messages.h"
#include "display/twips.h"
#include "display/widgets.h"
#include "legacy/oldformat.h"
#include "print/billprinting.h"
#include "review/billviewpanel.h"
#include "sales/denter.h"
#include "sales/lin.h"
#include "sales/salespanel.h"
#include "stock/flexgrid.h"
#include "stock/gridcells.h"
#include "stock/stockentrypanel.h"
#include "stock/stocklistpanel.h"
#include "store/changewatcher.h"
#include "store/datastore.h"
#include "store/lockwait.h"
#include "store/storeerror.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <utility>

namespace kv {

namespace {

const QString kWindowTitle = QStringLiteral("Marvane Kavolar 2007");

}  // namespace

StartupEnvironment StartupEnvironment::forProgramIn(const QString& programFolder)
{
    return {StoreSettings::load(programFolder), programFolder, InstanceGuard::defaultLockPath()};
}

MainWindow::MainWindow(StartupEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_env(std::move(environment))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kWindowTitle);
    setFixedSize(px(11100), px(7995));

    buildButtonColumn();
    makeRule(this, QStringLiteral("Line1"), 2160, 120, 2160, 7920, 2, palette().color(QPalette::WindowText));

    m_about = new AboutPanel(this);
    m_stockList = new StockListPanel(this, this);
    m_stockEntry = new StockEntryPanel(this, this);
    m_sales = new SalesPanel(this);
    m_billView = new BillViewPanel(this);
    connect(m_sales, &SalesPanel::saveClicked, this, &MainWindow::saveButtonClicked);
    connect(m_sales, &SalesPanel::printClicked, this, &MainWindow::printButtonClicked);
    connect(m_billView, &BillViewPanel::printClicked, this, &MainWindow::reprintButtonClicked);
    // Whichever panel is showing and whatever has the focus.
    auto* salesKey = new QShortcut(QKeySequence(Qt::Key_F9), this);
    connect(salesKey, &QShortcut::activated, this, &MainWindow::showTodaysSales);
    showPanel(Panel::About);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildButtonColumn()
{
    struct Button {
        const char* name;
        const char* caption;
        int top;
        std::function<void()> click;
    };
    const Button buttons[] = {
        {"cmdsale", "tpw;wy; gpy;", 360, [this] { showPanel(Panel::Sales); }},
        {"cmdbillview", "gpy; gpujpfs;", 1050, [this] { showPanel(Panel::BillView); }},
        {"cmdstock", "Gjpa ];Nlhf;", 1740, [this] { showPanel(Panel::StockEntry); }},
        {"cmdStockLint", "];Nlhf; yp];l;", 2430, [this] { stockListButtonClicked(); }},
        {"Calc", "fy;fpANyl;lH", 3120, [this] { startCalculator(); }},
        {"cmdHLP", "cjtp", 6720, [this] { openHelpPage(); }},
        {"cmdclose", "FNsh];", 7320, [this] { endProgram(); }},
    };
    for (const Button& b : buttons) {
        QPushButton* button = makeButton(this, QString::fromLatin1(b.name), 240, b.top, 1695, 375);
        setCaption(button, b.caption, 12);
        connect(button, &QPushButton::clicked, this, b.click);
    }
}

void MainWindow::showPanel(Panel panel)
{
    // In this order, so that exactly one panel is visible afterwards.
    m_about->setVisible(panel == Panel::About);
    m_stockList->setVisible(panel == Panel::StockList);
    m_stockEntry->setVisible(panel == Panel::StockEntry);
    m_sales->setVisible(panel == Panel::Sales);
    m_billView->setVisible(panel == Panel::BillView);
}

namespace {

// The README an installed program's package put in <prefix>/share/doc/kavolar; empty when it is not there.
QString installedReadme(const QString& programFolder)
{
    const QString path =
        QDir::cleanPath(sharedFilesFolder(programFolder) + QStringLiteral("/../doc/kavolar/README.md"));
    return QFileInfo(path).isFile() ? path : QString();
}

}  // namespace

QString MainWindow::oldDataFileText(const QString& path, const QString& readme)
{
    const QFileInfo file(path);
    const QString renamed = file.dir().filePath(QStringLiteral("dataq-old.mdb"));
    return QStringLiteral("The data file %1 was made by the old program (an Access 97 file); this program keeps "
                          "its data in a format of its own. To bring the shop's stock and bills along, rename the "
                          "old file and convert it:\n\n"
                          "    mv \"%1\" \"%2\"\n"
                          "    kavolar-admin import-old \"%2\"\n\n"
                          "(See \"Coming from the old program\" in %3.) The file has not been changed.")
        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(renamed),
             readme.isEmpty() ? QStringLiteral("the README") : QDir::toNativeSeparators(readme));
}

QString MainWindow::startupFailureText(int errorNumber)
{
    // The number is written as the classic Str() does: a blank before a positive number, a minus
    // sign in its place before a negative one.
    const QString number =
        errorNumber < 0 ? QString::number(errorNumber) : QLatin1Char(' ') + QString::number(errorNumber);
    return QStringLiteral("(Error Code - MR/KV/07/TRM -") + number +
           QStringLiteral(") An Important File of This Program is Altered by Someone or Some Virus Program. "
                          "Please Contact Marvane Technical Department");
}

QString MainWindow::wrongPasswordText() const
{
    const QString data = QDir::toNativeSeparators(m_env.store.dataFilePath());
    const QString settings = QDir::toNativeSeparators(StoreSettings::settingsFilePath(m_env.programFolder));
    const QString line = QStringLiteral("as a line \"password=\" followed by the password, under [data]");
    QString text;
    switch (m_env.store.passwordOrigin) {
    case StoreSettings::Origin::Variable:
        text = QStringLiteral("The password in the variable KAVOLAR_DB_PASSWORD does not open the data file %1. Set "
                              "the variable to the data file's password, or remove it and put the password in the "
                              "settings file %2 %3.")
                   .arg(data, settings, line);
        break;
    case StoreSettings::Origin::File:
        text = QStringLiteral("The password in the settings file %2 does not open the data file %1. Put the data "
                              "file's password there %3.")
                   .arg(data, settings, line);
        break;
    case StoreSettings::Origin::Default:
        text = QStringLiteral("The settings file %2 gives no password, and the password the program is delivered with "
                              "does not open the data file %1. Put the data file's password in the settings file %3.")
                   .arg(data, settings, line);
        break;
    }
    return text + QStringLiteral(" Or run \"kavolar-admin password\": it asks for the data file's password, gives "
                                 "the file a new one and writes that into the settings file.");
}

QString MainWindow::dataLockFailureText(const DataLock& lock)
{
    QString text = QStringLiteral("The program cannot start: %1. While it runs, the program holds a lock on the data "
                                  "file, so that a restore or a password change (kavolar-admin) cannot replace the "
                                  "data under it. Give the account that runs the program the right to read and write "
                                  "%2.")
                       .arg(lock.error(), QDir::toNativeSeparators(lock.failedFile()));
    if (lock.failedFile() == lock.path())
        text += QStringLiteral(" Or, with the program closed on every computer, remove that lock file: the next start "
                               "makes it again.");
    return text;
}

bool MainWindow::load()
{
    // 1. A second copy of the program ends before it touches the data.
    m_guard = std::make_unique<InstanceGuard>(m_env.instanceLockPath);
    if (!m_guard->acquire()) {
        // As desktop programs do, the running copy's window comes to the front; the message stays as it was.
        m_guard->askRunningCopyToShow();
        MessageService::current().show(QStringLiteral("This program is already running, if not Please Restart Your PC"),
                                       kAppTitle, MessageIcon::None);
        return false;
    }
    connect(m_guard.get(), &InstanceGuard::showRequested, this, &MainWindow::bringToFront);
    // A setting typed wrong would be taken for another one (a page for a receipt, no for yes): say so and end.
    if (!m_env.store.refused.isEmpty()) {
        MessageService::current().show(refusedSettingsText(m_env.store.refused) +
                                           QStringLiteral("\n\nCorrect it, then start the program again."),
                                       QStringLiteral("Error (Cannot Continue)"), MessageIcon::Critical);
        return false;
    }
    // The first start of an installed program brings the shop a data file of its own, and says where.
    if (const auto note = provideStarterDataFile(m_env.store, m_env.programFolder))
        MessageService::current().show(*note, QString(), MessageIcon::Information);
    // Every running copy holds the data lock, whoever runs it: restoring a backup or changing the password
    // waits until none does. A program that cannot take it does not run unseen by them. A missing data file
    // is left to the data file's own open to say what is wrong, and its folder is left as it is.
    if (m_env.store.server.isEmpty() && QFileInfo::exists(m_env.store.dataFilePath())) {
        m_dataLock = std::make_unique<DataLock>(m_env.store.dataFilePath());
        const DataLock::Result taken = m_dataLock->takeShared();
        if (taken == DataLock::Result::Busy) {
            MessageService::current().show(
                QStringLiteral("The data file %1 is being restored from a backup or given a new password "
                               "(kavolar-admin). Start the program again when that has finished.")
                    .arg(QDir::toNativeSeparators(m_env.store.dataFilePath())),
                kAppTitle, MessageIcon::Information);
            return false;
        }
        if (taken == DataLock::Result::CannotOpen) {
            MessageService::current().show(dataLockFailureText(*m_dataLock), QStringLiteral("Error (Cannot Continue)"),
                                           MessageIcon::Critical);
            return false;
        }
    }
    // A password change cut short may have left the file on the former password, which the settings keep.
    m_env.store = withOpeningPassword(m_env.store);
    // A wait for another program's lock, or for the server, shows the busy cursor; the window repaints
    // meanwhile and takes no input.
    setLockWaitObserver(&showStoreWait);
    setLockWaitTick(&passWindowEvents);
    try {
        // 2. The database password (DbPassword) comes with the store's settings.
        m_store = openDataStore(m_env.store);
        m_billView->setStore(m_store.get());
        m_stockEntry->setStore(m_store.get());
        m_stockList->setStore(m_store.get());
        // 3. The next stock serial number, from counter B.
        m_store->verify();
        // Before anything is read: what other tills do from here on shows.
        followOtherTills();
        m_stockEntry->showNextSerial(m_store->nextStockSerial());
        // 4. The number of the next bill.
        BLnBill();
        // A file made by hand, restored or imported may lack the look-up indexes; only now that every
        // check has passed may the start-up write to the file.
        for (const QString& note : m_store->ensureIndexes())
            MessageService::current().show(note, kAppTitle, MessageIcon::Information);
        // 5. The stock grid's header row.
        m_stockList->gridHeadSet();
        // 6. The colour scheme.
        ColourSet(this);
        // 7. The viewer's lines show saved bills only.
        m_billView->viewLinesOff();
        // 8. The item list of the entry row.
        AddList();
        if (m_env.store.fillPrice)
            m_sales->entryRow().fillPriceFrom([this](qint64 key) { return sellingPriceOf(key); });
    } catch (const DataBeingReplaced& e) {
        // As the data file's lock says it: a restore or copy works on the server's data.
        MessageService::current().show(e.message(), kAppTitle, MessageIcon::Information);
        return false;
    } catch (const StoreError& e) {
        // A right the server refuses this till's login is no damage: the message names it and how to give it.
        if (e.code() == StoreError::NoPermission) {
            MessageService::current().show(QStringLiteral("This till cannot start: %1.").arg(e.message()),
                                           QStringLiteral("Error (Cannot Continue)"), MessageIcon::Critical);
            return false;
        }
        // The old program's data file is no damage: say what it is and how it comes along.
        if (e.code() == StoreError::NotADatabase && m_env.store.server.isEmpty() &&
            legacy::isOldFormatFile(m_env.store.dataFilePath())) {
            MessageService::current().show(
                oldDataFileText(m_env.store.dataFilePath(), installedReadme(m_env.programFolder)),
                QStringLiteral("Error (Cannot Continue)"), MessageIcon::Critical);
            return false;
        }
        // A password that does not open a sound file is no damage either: say which setting gave it.
        if (e.code() == StoreError::NotADatabase && m_env.store.server.isEmpty() &&
            dataFileRefusesPassword(m_env.store)) {
            MessageService::current().show(startupFailureText(e.code()) + QStringLiteral("\n\n") + wrongPasswordText(),
                                           QStringLiteral("Error (Cannot Continue)"), MessageIcon::Critical);
            return false;
        }
        // A server that cannot be reached is named (never with its password), so the shop knows which
        // computer to look at.
        const QString text = e.code() == StoreError::ServerUnreachable
                                 ? startupFailureText(e.code()) + QStringLiteral("\n\n") + e.message()
                                 : startupFailureText(e.code());
        MessageService::current().show(text, QStringLiteral("Error (Cannot Continue)"), MessageIcon::Critical);
        return false;
    }
    return true;
}

void MainWindow::makeBillDatesLookUp(std::function<void()> betweenSteps, qint64 billsPerStep)
{
    if (!m_store || m_billDates)
        return;
    std::unique_ptr<BillDatesMaker> maker = m_store->billDatesMaker();
    maker->setBillsPerStep(billsPerStep);
    m_billDates = std::make_unique<BillDatesRunner>(std::move(maker), std::move(betweenSteps));
    // Shown only once there is work: a look-up that is ready ends at the first step, without a word.
    connect(m_billDates.get(), &BillDatesRunner::progressed, this, [this](qint64 folded, qint64 toFold) {
        const qint64 percent = toFold > 0 ? folded * 100 / toFold : 0;
        setWindowTitle(kWindowTitle +
                       QStringLiteral(" \u2014 sorting the saved bills by date: %1 %, billing goes on").arg(percent));
    });
    // Ready or not (a till that may not make it): F9 and the reports work either way.
    connect(m_billDates.get(), &BillDatesRunner::finished, this, [this] {
        setWindowTitle(kWindowTitle);
        m_billDates.release()->deleteLater();
    });
    m_billDates->start();
}

void MainWindow::bringToFront()
{
    // Before the window is up (the splash is showing) there is nothing to bring.
    if (!isVisible())
        return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::followOtherTills()
{
    m_watcher = m_store->watchChanges();
    // A window that cannot read a change now says nothing: the next change, or the user's own work,
    // reads it again (and that reports what is wrong).
    const auto quietly = [](const std::function<void()>& follow) {
        try {
            follow();
        } catch (const StoreError&) {
        }
    };
    connect(m_watcher.get(), &ChangeWatcher::itemsAdded, this,
            [this, quietly] { quietly([this] { followAddedItems(); }); });
    connect(m_watcher.get(), &ChangeWatcher::itemsChanged, this,
            [this, quietly](const QList<qint64>& keys) { quietly([this, keys] { followChangedItems(keys); }); });
    connect(m_watcher.get(), &ChangeWatcher::billNumberMoved, this,
            [this, quietly] { quietly([this] { BLnBill(); }); });
    connect(m_watcher.get(), &ChangeWatcher::lostTrack, this, [this, quietly] {
        quietly([this] {
            followAllItems();
            BLnBill();
        });
    });
}

void MainWindow::followAddedItems()
{
    m_store->readStockListAfter(m_sales->lastItemKey(),
                                [&](StockListRow&& item) { m_sales->appendItem(item.key, item.serial, item.name); });
    m_stockList->showAddedRows();
}

void MainWindow::followChangedItems(const QList<qint64>& keys)
{
    const std::vector<StockListRow> rows = m_store->stockRows(std::vector<qint64>(keys.begin(), keys.end()));
    for (const StockListRow& row : rows)
        m_sales->updateItem(row.key, row.serial, row.name);
    m_stockList->showRows(rows);
}

void MainWindow::followAllItems()
{
    m_store->readStockList([&](StockListRow&& item) {
        if (!m_sales->updateItem(item.key, item.serial, item.name) && item.key > m_sales->lastItemKey())
            m_sales->appendItem(item.key, item.serial, item.name);
    });
    m_stockList->showAllRows();
}

QString MainWindow::sellingPriceOf(qint64 key)
{
    // A price that cannot be read leaves the box for the user: a keystroke is no place for an error box.
    try {
        const std::vector<StockListRow> rows = m_store->stockRows({key});
        return rows.empty() ? QString() : rows.front().sellingPrice;
    } catch (const StoreError&) {
        return {};
    }
}

void MainWindow::AddList()
{
    ItemList items;
    m_store->readItemList([&](ItemListRow&& item) { items.append(item.key, item.serial, item.name); });
    m_sales->setItemList(std::move(items));
}

void MainWindow::stockItemChanged(const StockListRow& item)
{
    if (!m_sales->updateItem(item.key, item.serial, item.name))
        AddList();
}

void MainWindow::showStockList()
{
    showPanel(Panel::StockList);
    m_stockList->loadGrid();
}

void MainWindow::stockListButtonClicked()
{
    try {
        showStockList();
    } catch (const StoreError& e) {
        MessageService::current().show(QStringLiteral("The stock list could not be read: %1").arg(e.message()),
                                       QStringLiteral("Error"), MessageIcon::Critical);
    }
}

void MainWindow::BLnBill() { m_sales->showBillNumber(m_store->nextBillNumber()); }

std::optional<StockDeduction> MainWindow::deductionFor(const QString& quantity, const QString& itemText) const
{
    const std::optional<double> serial = itemSerial(itemText);
    if (!serial)
        return std::nullopt;
    return StockDeduction{*serial, quantityValue(quantity)};
}

qint64 MainWindow::Billsave() { return saveBill(m_sales->bill()); }

qint64 MainWindow::saveBill(BillContent bill)
{
    // The bill as the panel shows it, stamped with the day of saving (not the panel's date label).
    bill.date = dateText(Clock::current().now().date());
    std::vector<StockDeduction> deductions;
    for (const BillLine& line : bill.lines)
        if (const auto deduction = deductionFor(line.quantity, line.item))
            deductions.push_back(*deduction);

    // The number comes from the counter inside the saving transaction: another till may have saved a
    // bill since this one's number was shown.
    const QString shown = m_sales->billNumber();
    const qint64 number = m_store->saveBill(bill, deductions);
    LinesBlank(m_sales->block());
    if (!shown.isEmpty() && leadingNumber(shown) != double(number))
        MessageService::current().show(
            QStringLiteral(
                "Bill number %1 was taken by another till in the meantime; this bill was saved as number %2.")
                .arg(shown, QString::number(number)),
            kAppTitle, MessageIcon::Information);
    return number;
}

std::optional<qint64> MainWindow::saveOrReport(const BillContent& bill)
{
    try {
        return saveBill(bill);
    } catch (const SaveOutcomeUnknown& e) {
        MessageService::current().show(
            QStringLiteral("It is not known whether the bill was saved: %1.").arg(e.message()), QStringLiteral("Error"),
            MessageIcon::Critical);
        return std::nullopt;
    } catch (const StoreError& e) {
        MessageService::current().show(
            QStringLiteral("The bill was not saved: %1.\nIt is still on the screen; please try again.")
                .arg(e.message()),
            QStringLiteral("Error"), MessageIcon::Critical);
        return std::nullopt;
    }
}

bool MainWindow::refuseBillWithoutItems(const BillContent& bill, const QString& refused)
{
    if (holdsAnItem(bill))
        return false;
    // Saved, it would only take a number and stand in F9 and the report as a bill that cannot be read.
    MessageService::current().show(QStringLiteral("This bill has no items. %1").arg(refused), kAppTitle,
                                   MessageIcon::Information);
    return true;
}

void MainWindow::saveButtonClicked()
{
    LineFocus(m_sales->block(), 0);
    const BillContent bill = m_sales->bill();
    if (refuseBillWithoutItems(bill, QStringLiteral("Nothing was saved.")))
        return;
    if (saveOrReport(bill))
        showNextNumber();
}

void MainWindow::showNextNumber()
{
    try {
        BLnBill();
    } catch (const StoreError& e) {
        MessageService::current().show(
            QStringLiteral("The bill was saved, but the next bill number could not be read: %1.").arg(e.message()),
            QStringLiteral("Error"), MessageIcon::Critical);
    }
}

PageSetup MainWindow::pageSetup(const StoreSettings& now) const
{
    return {findHeaderPicture(m_env.store.dataFolder), now.shopName, now.shopAddress, now.shopPhone, now.shopUpi};
}

ReceiptSetup MainWindow::receiptSetup(const StoreSettings& now)
{
    return {now.receiptWidth, now.receiptDevice, now.cashDrawer};
}

QString MainWindow::refusedSettingsText(const QStringList& refused) { return refused.join(QStringLiteral("\n\n")); }

bool MainWindow::refusesToPrint(const StoreSettings& now)
{
    // The settings are read again at each print: one changed to a value not allowed since the start stops the
    // print before anything is saved, rather than printing the wrong way.
    if (now.refused.isEmpty())
        return false;
    MessageService::current().show(refusedSettingsText(now.refused) +
                                       QStringLiteral("\n\nNothing was saved or printed. Correct the setting, then "
                                                      "print again."),
                                   QStringLiteral("Error"), MessageIcon::Critical);
    return true;
}

void MainWindow::printButtonClicked()
{
    LineFocus(m_sales->block(), 0);
    // The bill is read once: the page and the saved record are the same bill, under the number it is saved as.
    const BillContent bill = m_sales->bill();
    if (refuseBillWithoutItems(bill, QStringLiteral("Nothing was printed or saved.")))
        return;
    // The shop's details and its printer as the settings give them now: a change needs no restart.
    const StoreSettings now = StoreSettings::load(m_env.programFolder);
    if (refusesToPrint(now))
        return;
    printBill(bill, pageSetup(now), receiptSetup(now), this,
              {[this] { LineFocus(m_sales->block(), 0); }, [this, bill] { return saveOrReport(bill); },
               [this] { showNextNumber(); }});
}

void MainWindow::reprintButtonClicked()
{
    if (const std::optional<StoredBill>& shown = m_billView->shownBill()) {
        const StoreSettings now = StoreSettings::load(m_env.programFolder);
        if (refusesToPrint(now))
            return;
        reprintBill(shown->content, shown->number, pageSetup(now), receiptSetup(now), this);
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    // The file tells nobody of another computer's work: a till the cashier turns to looks at once.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_watcher)
        m_watcher->checkNow();
    QWidget::changeEvent(event);
}

// A click on the window's bare surface returns every sales line to normal.
void MainWindow::mousePressEvent(QMouseEvent* event)
{
    m_pressedOnSurface = event->button() == Qt::LeftButton && !childAt(event->position().toPoint());
    event->accept();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressedOnSurface && event->button() == Qt::LeftButton && !childAt(event->position().toPoint()))
        LineFocus(m_sales->block(), 0);
    m_pressedOnSurface = false;
    event->accept();
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the window's bare surface: panels and controls keep their double-clicks.
    if (!childAt(event->position().toPoint()))
        showPanel(Panel::About);
    event->accept();
}

void MainWindow::openHelpPage()
{
    const QString page = findHelpPage(m_env.programFolder);
    if (!QFileInfo::exists(page) || !Launcher::current().openDocument(page))
        MessageService::current().show(QStringLiteral("The help page %1 could not be opened.").arg(page));
}

void MainWindow::startCalculator()
{
    const QString calculator = Launcher::current().findProgram(Launcher::calculatorPrograms());
    if (calculator.isEmpty()) {
        MessageService::current().show(
            QStringLiteral("No calculator program was found on this computer. Install one, for example "
                           "gnome-calculator, galculator or xcalc."));
        return;
    }
    if (!Launcher::current().startDetached(calculator))
        MessageService::current().show(QStringLiteral("The calculator %1 could not be started.").arg(calculator));
}

namespace {

// "1 bill", "5 bills".
QString billsText(qint64 count, const QLocale& locale = QLocale())
{
    return locale.toString(count) + (count == 1 ? QStringLiteral(" bill") : QStringLiteral(" bills"));
}

// What F9 says. A total that cannot be read is left out, never guessed at, as the sales report does.
QString todaysSalesText(const QDate& today, const std::vector<QString>& totals)
{
    qint64 bills = 0, unreadable = 0;
    double sum = 0;
    for (const QString& total : totals) {
        if (const auto amount = numberFromText(total)) {
            ++bills;
            sum += *amount;
        } else {
            ++unreadable;
        }
    }
    QString text =
        bills == 0 && unreadable == 0
            ? QStringLiteral("Today, %1: no bills saved yet.").arg(dateText(today))
            : QStringLiteral("Today, %1: %2, %3 in all.").arg(dateText(today), billsText(bills), amountText(sum));
    if (unreadable == 1)
        text += QStringLiteral("\n\n1 more bill of today is left out: its grand total cannot be read. "
                               "\"kavolar-admin report --today\" names it.");
    else if (unreadable > 1)
        text += QStringLiteral("\n\n%1 more bills of today are left out: their grand totals cannot be read. "
                               "\"kavolar-admin report --today\" names them.")
                    .arg(QLocale().toString(unreadable));
    return text;
}

}  // namespace

void MainWindow::showTodaysSales()
{
    if (!m_store)
        return;
    const QDate today = Clock::current().now().date();
    try {
        // The bills saved today carry today's date as saving writes it: the store finds them by that text.
        const std::vector<QString> totals = m_store->billTotalsDated(dateTextsOfDay(today));
        MessageService::current().show(todaysSalesText(today, totals), QStringLiteral("Today's sales"),
                                       MessageIcon::Information);
    } catch (const StoreError& e) {
        MessageService::current().show(QStringLiteral("Today's sales could not be read: %1").arg(e.message()),
                                       QStringLiteral("Error"), MessageIcon::Critical);
    }
}

void MainWindow::endProgram()
{
    if (m_ending)
        return;
    m_ending = true;
    emit programEnded();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    endProgram();
}

}  // namespace kv
