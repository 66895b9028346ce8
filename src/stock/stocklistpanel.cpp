#include "stock/stocklistpanel.h"

#include "common/display/captions.h"
#include "common/display/fonts.h"
#include "common/display/messages.h"
#include "common/display/twips.h"
#include "common/display/widgets.h"
#include "common/numbers.h"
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

    MSFlexGrid1 = new FlexGrid(this, QStringLiteral("MSFlexGrid1"));
    placeTwips(MSFlexGrid1, 120, 240, 8460, 7335);
    connect(MSFlexGrid1, &FlexGrid::gridDoubleClicked, this, &StockListPanel::gridDoubleClicked);
    buildChangePanel();
}

void StockListPanel::buildChangePanel()
{
    frmstockchange = new Frame(this, QStringLiteral("frmstockchange"));
    placeTwips(frmstockchange, 1800, 2400, 4935, 3375);
    frmstockchange->setTitle(TamilCaptions::text("];Nlhf; yp];by; khw;wk; nra;jy;"), TamilCaptions::font(11.25));
    frmstockchange->setBackground(palette().color(QPalette::Button));
    txtICODE = makeTextBox(frmstockchange, QStringLiteral("txtICODE"), 240, 480, 4335, 375, 9.75);
    txtICODE->setEnabled(false);
    txtINAME = makeTextBox(frmstockchange, QStringLiteral("txtINAME"), 240, 1200, 4335, 405, 9.75);
    txtIQTY = makeTextBox(frmstockchange, QStringLiteral("txtIQTY"), 240, 1920, 2055, 405, 9.75, Qt::AlignRight);
    txtIPRICE = makeTextBox(frmstockchange, QStringLiteral("txtIPRICE"), 2640, 1920, 1935, 375, 9.75, Qt::AlignRight);
    cmdSTOCKChangeCancel = makeButton(frmstockchange, QStringLiteral("cmdSTOCKChangeCancel"), 840, 2880, 1695, 375);
    setCaption(cmdSTOCKChangeCancel, "nfd;ry;", 11.25);
    cmdstockchange = makeButton(frmstockchange, QStringLiteral("cmdstockchange"), 2880, 2880, 1695, 375);
    setCaption(cmdstockchange, "khw;W", 11.25);
    connect(cmdSTOCKChangeCancel, &QPushButton::clicked, frmstockchange, &QWidget::hide);
    connect(cmdstockchange, &QPushButton::clicked, this, &StockListPanel::changeItem);
    frmstockchange->hide();
}

void StockListPanel::loadGrid()
{
    const std::vector<StockListRow> rows = m_host->store().stockList();
    FlexGrid& grid = *MSFlexGrid1;
    // One reset for the whole list, however long.
    grid.beginBulkChange();
    grid.setRows(int(rows.size()) + 1);
    int counter = 0;
    for (const StockListRow& row : rows) {
        ++counter;
        GridCellSet(grid, 0, counter, row.serial);
        GridCellSet(grid, 1, counter, row.name);
        GridCellSet(grid, 2, counter, row.quantity);
        GridCellSet(grid, 3, counter, row.sellingPrice);
    }
    grid.endBulkChange();
}

void StockListPanel::flexget()
{
    FlexGrid& grid = *MSFlexGrid1;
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
    frmstockchange->show();
    frmstockchange->raise();
    flexget();
    txtICODE->setText(flexcode);
    txtINAME->setText(flexname);
    txtIQTY->setText(flexqty);
    txtIPRICE->setText(flexprice);
    // The header row cannot be changed.
    cmdstockchange->setEnabled(txtICODE->text() != QLatin1String("Serial No"));
}

void StockListPanel::changeItem()
{
    try {
        m_host->store().changeStockItem(leadingNumber(txtICODE->text()), txtINAME->text(), txtIQTY->text(),
                                        txtIPRICE->text());
        m_host->showStockList();
        m_host->AddList();
        frmstockchange->hide();
    } catch (const StoreError&) {
        MessageService::current().show(QStringLiteral("Please Re-Check Details"), QStringLiteral("Error"));
    }
}

}  // namespace kv
