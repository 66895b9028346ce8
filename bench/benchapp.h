#pragma once
// The start of a benchmark that builds the program's windows (headless unless a display is asked for,
// with the program's fonts), and the user's moves on them. Controls are found by their object names,
// as the user finds them by sight, never through a panel's members.

#include "app/mainwindow.h"
#include "display/fonts.h"
#include "display/messages.h"
#include "store/datastore.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace kv::bench {

// Message boxes in a benchmark. No one is there to close a box, and a box the benchmark does not expect
// means its figures are not what it says: the first one ends the benchmark at once (status 3) with the
// box's text, after the clean-up the benchmark has set (what it changed in a kept data file put back).
class BoxesEndTheBench : public MessageService {
public:
    static constexpr int kStatus = 3;
    static BoxesEndTheBench& instance()
    {
        static BoxesEndTheBench boxes;
        return boxes;
    }
    void setCleanUp(std::function<void()> cleanUp) { m_cleanUp = std::move(cleanUp); }

    void show(const QString& text, const QString& title, MessageIcon) override
    {
        std::fflush(stdout);
        std::fprintf(stderr, "a message box came up that no one would close, so the benchmark ends: \"%s\" (%s)\n",
                     qPrintable(text), qPrintable(title.isEmpty() ? kAppTitle : title));
        if (m_cleanUp) {
            const std::function<void()> cleanUp = std::move(m_cleanUp);
            m_cleanUp = nullptr;
            cleanUp();
        }
        // Out at once: the window is in the middle of an event, and whatever follows it would be measured.
        std::fflush(nullptr);
        std::_Exit(kStatus);
    }

private:
    std::function<void()> m_cleanUp;
};

// Sets the clean-up a box runs before it ends the benchmark, for as long as this object lives.
class CleanUpOnBox {
public:
    explicit CleanUpOnBox(std::function<void()> cleanUp)
    {
        BoxesEndTheBench::instance().setCleanUp(std::move(cleanUp));
    }
    ~CleanUpOnBox() { BoxesEndTheBench::instance().setCleanUp(nullptr); }
    CleanUpOnBox(const CleanUpOnBox&) = delete;
    CleanUpOnBox& operator=(const CleanUpOnBox&) = delete;
};

class WindowedBench {
public:
    // The platform must be chosen before the application object exists.
    WindowedBench(int& argc, char** argv) : m_app((offscreenUnlessSet(), argc), argv)
    {
        installClassicFonts();
        MessageService::install(&BoxesEndTheBench::instance());
    }
    ~WindowedBench() { MessageService::install(nullptr); }
    WindowedBench(const WindowedBench&) = delete;
    WindowedBench& operator=(const WindowedBench&) = delete;

private:
    static void offscreenUnlessSet()
    {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication m_app;
};

// A control by its object name. A benchmark whose control is gone says which and ends.
template <class T>
T& control(QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "no %s named \"%s\" under \"%s\"\n", T::staticMetaObject.className(), name,
                     qPrintable(parent.objectName()));
        std::exit(2);
    }
    return *found;
}

// The program's surroundings for a window over these data, with its instance lock in lockFolder.
inline StartupEnvironment benchEnvironment(const StoreSettings& store, const QString& lockFolder)
{
    return {store, lockFolder, QDir(lockFolder).filePath(QStringLiteral("kavolar.lock"))};
}

// The Load sequence, then the window on the screen. False (said on the error output) when either fails.
inline bool loadAndShow(MainWindow& window)
{
    if (!window.load()) {
        std::fprintf(stderr, "the Load sequence failed\n");
        return false;
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the main window was not shown\n");
        return false;
    }
    return true;
}

// Handles events until done() holds; false when it still does not after timeoutMs.
inline bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Watches the paints of a widget. A paint counts when shows() held as it began, so the picture it made
// shows that state.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget& widget) { widget.installEventFilter(this); }
    void expect(std::function<bool()> shows = [] { return true; })
    {
        m_shows = std::move(shows);
        m_seen = false;
    }
    bool seen() const { return m_seen; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && m_shows && m_shows())
            m_seen = true;
        return false;
    }

private:
    std::function<bool()> m_shows;
    bool m_seen = false;
};

inline QTableView& stockGrid(QWidget& window) { return control<QTableView>(window, "MSFlexGrid1"); }
inline QString gridText(QTableView& grid, int itemRow, int col)
{
    return grid.model()->index(itemRow, col).data().toString();
}
// The sales panel's item list (the entry row's combo box).
inline QComboBox& itemBox(QWidget& window) { return control<QComboBox>(control<QWidget>(window, "denter1"), "Combo1"); }

// The stock list button's work, then events until the grid has painted what it now holds.
inline bool showStockListPainted(MainWindow& window, PaintWatch& gridPaints)
{
    gridPaints.expect();
    window.showStockList();
    return processEventsUntil([&] { return gridPaints.seen(); });
}

// A stock change as the user makes it on the stock list: double-click the item's row, type a new name and
// quantity into the change panel, click the change button. The panel's first three boxes are kept so the
// change can be undone in a file that is kept between runs.
class StockChanger {
public:
    explicit StockChanger(MainWindow& window)
        : m_grid(stockGrid(window)), m_gridPaints(*m_grid.viewport()), m_items(itemBox(window)),
          m_panel(control<QWidget>(window, "frmstockchange")), m_code(control<QLineEdit>(m_panel, "txtICODE")),
          m_name(control<QLineEdit>(m_panel, "txtINAME")), m_qty(control<QLineEdit>(m_panel, "txtIQTY")),
          m_price(control<QLineEdit>(m_panel, "txtIPRICE")), m_change(control<QPushButton>(m_panel, "cmdstockchange"))
    {}

    QTableView& grid() { return m_grid; }
    PaintWatch& gridPaints() { return m_gridPaints; }

    // The part before the click (not timed): the double-click on item row (0 = the first item) and the typing.
    bool prepare(int itemRow, int round)
    {
        QCoreApplication::processEvents();
        const QModelIndex index = m_grid.model()->index(itemRow, 1);
        if (!index.isValid())
            return fail("the grid has no item row %d", itemRow);
        m_grid.scrollTo(index);
        QCoreApplication::processEvents();
        const QPoint at = m_grid.visualRect(index).center();
        QTest::mouseClick(m_grid.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(m_grid.viewport(), Qt::LeftButton, {}, at);
        if (!m_panel.isVisible() || !m_change.isEnabled())
            return fail("a double-click on item row %d opened no change panel", itemRow);
        m_originals.push_back({m_code.text(), m_name.text(), m_qty.text(), m_price.text()});
        m_row = itemRow;
        m_newName = QStringLiteral("Changed item %1").arg(round);
        m_newQty = 1000 + round;
        m_name.setText(m_newName);
        m_qty.setText(QString::number(m_newQty));
        return true;
    }

    // The click, and events until the user sees the change everywhere: the panel closed, the grid row with
    // the new quantity painted, the item list entry with the new name.
    bool commit()
    {
        m_gridPaints.expect([this] { return gridShowsChange(); });
        m_change.click();
        if (!processEventsUntil(
                [this] { return m_gridPaints.seen() && itemListShowsChange() && !m_panel.isVisible(); }))
            return fail("the change of item row %d was not shown within 30 s", m_row);
        return true;
    }

    // Writes back what the changed rows held before, the last change first.
    void undo(DataStore& store)
    {
        for (auto o = m_originals.rbegin(); o != m_originals.rend(); ++o)
            store.changeStockItem(o->serial.toDouble(), *store.stockItem(o->serial.toDouble()),
                                  {o->name, o->quantity, o->price});
        m_originals.clear();
    }

private:
    struct Original {
        QString serial, name, quantity, price;
    };
    bool gridShowsChange() const
    {
        return gridText(m_grid, m_row, 2).toDouble() == m_newQty && gridText(m_grid, m_row, 1) == m_newName;
    }
    bool itemListShowsChange() const { return m_row < m_items.count() && m_items.itemText(m_row).endsWith(m_newName); }
    template <class... A>
    static bool fail(const char* format, A... args)
    {
        std::fprintf(stderr, format, args...);
        std::fprintf(stderr, "\n");
        return false;
    }

    QTableView& m_grid;
    PaintWatch m_gridPaints;
    QComboBox& m_items;
    QWidget& m_panel;
    QLineEdit &m_code, &m_name, &m_qty, &m_price;
    QPushButton& m_change;
    std::vector<Original> m_originals;
    int m_row = 0;
    QString m_newName;
    int m_newQty = 0;
};

}  // namespace kv::bench
