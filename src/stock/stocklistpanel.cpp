#include "stock/stocklistpanel.h"

#include "common/numbers.h"
#include "display/captions.h"
#include "display/fonts.h"
#include "display/messages.h"
#include "display/twips.h"
#include "display/widgets.h"
#include "stock/flexgrid.h"
#include "stock/gridcells.h"
#include "stock/stockhost.h"
#include "store/datastore.h"
#include "store/storeerror.h"

#include <QLineEdit>
#include <QPushButton>

namespace kv {

StockListPanel::StockListPanel(QWidget* parent, StockHost* host)
    : Frame(parent, QStringLiteral("frmstocklist")), m_host(host)
{
    placeTwips(this, 2280, 120, 8655, 7695);
    setTitle(TamilCaptions::text("];Nlhf; yp];l;"), TamilCaptions::font(12));

    m_grid = new FlexGrid(this, QStringLiteral("MSFlexGrid1"));
    placeTwips(m_grid, 120, 240, 8460, 7335);
    connect(m_grid, &FlexGrid::gridDoubleClicked, this, &StockListPanel::gridDoubleClicked);
    buildChangePanel();
}

void StockListPanel::buildChangePanel()
{
    m_frmstockchange = new Frame(this, QStringLiteral("frmstockchange"));
    placeTwips(m_frmstockchange, 1800, 2400, 4935, 3375);
    m_frmstockchange->setTitle(TamilCaptions::text("];Nlhf; yp];by; khw;wk; nra;jy;"), TamilCaptions::font(11.25));
    m_frmstockchange->setBackground(palette().color(QPalette::Button));
    m_txtICODE = makeTextBox(m_frmstockchange, QStringLiteral("txtICODE"), 240, 480, 4335, 375, 9.75);
    m_txtICODE->setEnabled(false);
    m_txtINAME = makeTextBox(m_frmstockchange, QStringLiteral("txtINAME"), 240, 1200, 4335, 405, 9.75);
    m_txtIQTY = makeTextBox(m_frmstockchange, QStringLiteral("txtIQTY"), 240, 1920, 2055, 405, 9.75, Qt::AlignRight);
    m_txtIPRICE =
        makeTextBox(m_frmstockchange, QStringLiteral("txtIPRICE"), 2640, 1920, 1935, 375, 9.75, Qt::AlignRight);
    QPushButton* cancel = makeButton(m_frmstockchange, QStringLiteral("cmdSTOCKChangeCancel"), 840, 2880, 1695, 375);
    setCaption(cancel, "nfd;ry;", 11.25);
    m_cmdstockchange = makeButton(m_frmstockchange, QStringLiteral("cmdstockchange"), 2880, 2880, 1695, 375);
    setCaption(m_cmdstockchange, "khw;W", 11.25);
    connect(cancel, &QPushButton::clicked, m_frmstockchange, &QWidget::hide);
    connect(m_cmdstockchange, &QPushButton::clicked, this, &StockListPanel::changeItem);
    m_frmstockchange->hide();
}

void StockListPanel::gridHeadSet() { GridHeadSet(*m_grid); }

void StockListPanel::loadGrid()
{
    FlexGrid& grid = *m_grid;
    // One reset for the whole list, however long. The old list goes before the new one is read, and each
    // item goes straight into the grid: no two copies of a large list stand in memory together.
    grid.beginBulkChange();
    grid.setRows(1);
    try {
        m_store->readStockList([&](StockListRow&& row) {
            grid.appendRow(
                {std::move(row.serial), std::move(row.name), std::move(row.quantity), std::move(row.sellingPrice)},
                row.key);
        });
    } catch (...) {
        grid.endBulkChange();  // what was read, and the view in order again
        throw;
    }
    grid.endBulkChange();
    m_loaded = true;
    // The current cell is the last one written, as when the cells are written one by one.
    if (grid.rows() > 1) {
        grid.setRow(grid.rows() - 1);
        grid.setCol(3);
    }
}

void StockListPanel::showRow(int gridRow, const StockListRow& row)
{
    FlexGrid& grid = *m_grid;
    GridCellSet(grid, 0, gridRow, row.serial);
    GridCellSet(grid, 1, gridRow, row.name);
    GridCellSet(grid, 2, gridRow, row.quantity);
    GridCellSet(grid, 3, gridRow, row.sellingPrice);
    grid.setRowKey(gridRow, row.key);
}

void StockListPanel::followRow(const StockListRow& row)
{
    FlexGrid& grid = *m_grid;
    const int gridRow = grid.rowOfKey(row.key);
    if (gridRow > 0)
        grid.updateRow(gridRow, {row.serial, row.name, row.quantity, row.sellingPrice});
    else if (row.key > grid.rowKey(grid.rows() - 1))
        grid.appendRow({row.serial, row.name, row.quantity, row.sellingPrice}, row.key);
}

void StockListPanel::showAddedRows()
{
    if (!m_loaded)
        return;
    m_store->readStockListAfter(m_grid->rowKey(m_grid->rows() - 1), [&](StockListRow&& row) { followRow(row); });
}

void StockListPanel::showRows(const std::vector<StockListRow>& rows)
{
    if (!m_loaded)
        return;
    for (const StockListRow& row : rows)
        followRow(row);
}

void StockListPanel::showAllRows()
{
    if (!m_loaded)
        return;
    m_store->readStockList([&](StockListRow&& row) { followRow(row); });
}

void StockListPanel::flexget()
{
    FlexGrid& grid = *m_grid;
    grid.setRow(grid.rowSel());
    grid.setCol(0);
    flexcode = grid.text();
    grid.setCol(1);
    flexname = grid.text();
    grid.setCol(2);
    flexqty = grid.text();
    grid.setCol(3);
    flexprice = grid.text();
}

void StockListPanel::gridDoubleClicked()
{
    m_frmstockchange->show();
    m_frmstockchange->raise();
    flexget();
    m_txtICODE->setText(flexcode);
    m_txtINAME->setText(flexname);
    m_txtIQTY->setText(flexqty);
    m_txtIPRICE->setText(flexprice);
    m_shown = {flexcode, flexname, flexqty, flexprice, m_grid->rowKey(m_grid->row())};
    // The header row cannot be changed.
    m_cmdstockchange->setEnabled(m_txtICODE->text() != QLatin1String("Serial No"));
}

namespace {

// A change that failed: a row another till kept locked, or a connection to the server that dropped, is said
// as the bill's save says it; anything else (a text that is no number) as the old program did.
void reportChangeFailure(const StoreError& e, bool written)
{
    const bool connection =
        dynamic_cast<const ConnectionDropped*>(&e) != nullptr || e.code() == StoreError::ServerUnreachable;
    if (!connection && e.code() != StoreError::Locked) {
        MessageService::current().show(QStringLiteral("Please Re-Check Details"), QStringLiteral("Error"));
        return;
    }
    const QString text =
        written ? QStringLiteral("The change was written, but the stock list could not be read again: %1.")
                : QStringLiteral("The change was not written: %1.\nThe panel still holds it; please try again.");
    MessageService::current().show(
        text.arg(e.code() == StoreError::Locked ? StoreError::lockNotReleasedText() : e.message()),
        QStringLiteral("Error"), MessageIcon::Critical);
}

}  // namespace

void StockListPanel::changeItem()
{
    bool written = false;
    try {
        const double serial = leadingNumber(m_txtICODE->text());
        const StockChange outcome =
            m_store->changeStockItem(serial, m_shown, {m_txtINAME->text(), m_txtIQTY->text(), m_txtIPRICE->text()});
        written = outcome == StockChange::Written;
        // The changed row is read again by its key and shown where it stands, with what the store made of
        // the typed texts (and what another program may have done to the row). A row that is gone, or not
        // where the grid has it, brings the whole list back.
        const std::optional<StockListRow> changed = m_store->stockItem(serial);
        if (outcome == StockChange::ChangedMeanwhile && changed) {
            showChangedMeanwhile(*changed);
            return;
        }
        const int gridRow = changed ? m_grid->rowOfKey(changed->key) : -1;
        if (gridRow > 0) {
            showRow(gridRow, *changed);
            m_host->stockItemChanged(*changed);
        } else {
            m_host->showStockList();
            m_host->AddList();
        }
        m_frmstockchange->hide();
    } catch (const SaveNotStored& e) {
        MessageService::current().show(
            QStringLiteral("The item was not changed: %1.\nThe boxes still hold the change; make it again.")
                .arg(e.message()),
            QStringLiteral("Error"), MessageIcon::Critical);
    } catch (const SaveOutcomeUnknown& e) {
        MessageService::current().show(
            QStringLiteral("It is not known whether the item was changed: %1.").arg(e.message()),
            QStringLiteral("Error"), MessageIcon::Critical);
    } catch (const StoreError& e) {
        // A value the store refuses is the user's to correct; a right or the server's state is not.
        if (dynamic_cast<const DataBeingReplaced*>(&e))
            MessageService::current().show(e.message(), QStringLiteral("Error"), MessageIcon::Critical);
        else if (e.code() == StoreError::NoPermission)
            MessageService::current().show(QStringLiteral("The item was not changed: %1.").arg(e.message()),
                                           QStringLiteral("Error"), MessageIcon::Critical);
        else
            reportChangeFailure(e, written);
    }
}

void StockListPanel::showChangedMeanwhile(const StockListRow& stored)
{
    // Nothing was written. The panel, the grid and the item list show the item as it is stored now, and
    // the user decides again from there.
    m_shown = stored;
    m_txtICODE->setText(stored.serial);
    m_txtINAME->setText(stored.name);
    m_txtIQTY->setText(stored.quantity);
    m_txtIPRICE->setText(stored.sellingPrice);
    const int gridRow = m_grid->rowOfKey(stored.key);
    if (gridRow > 0) {
        showRow(gridRow, stored);
        m_host->stockItemChanged(stored);
    } else {
        m_host->showStockList();  // leaves this panel open
        m_host->AddList();
    }
    MessageService::current().show(
        QStringLiteral("Item %1 was changed at another till since the list was read: it is now %2, quantity %3, "
                       "price %4. Your change was not written; the boxes now show the item as it is stored. "
                       "Make the change again if it is still needed.")
            .arg(stored.serial, stored.name, stored.quantity, stored.sellingPrice),
        kAppTitle, MessageIcon::Information);
}

}  // namespace kv
