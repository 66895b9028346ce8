#pragma once
// The stock list: every stock item in a grid under its header row, and the change panel that corrects
// one item's name, quantity and selling price.

#include "display/frame.h"
#include "store/datastore.h"

class QLineEdit;
class QPushButton;

namespace kv {

class FlexGrid;
class StockHost;

class StockListPanel : public Frame {
    Q_OBJECT
public:
    StockListPanel(QWidget* parent, StockHost* host);

    // The stock items, once the data is open.
    void setStore(DataStore* store) { m_store = store; }

    // GridHeadSet: the grid's header row and column layout, once at start-up.
    void gridHeadSet();
    // Reloads the grid from the stock items (the stock list button).
    void loadGrid();
    // What another till did, shown without reading the whole list again (nothing while the grid was never
    // loaded: the stock list button loads it). The items added since the grid's last row, at its end:
    void showAddedRows();
    // These items as they are stored now, each in its row; the change panel keeps what it shows.
    void showRows(const std::vector<StockListRow>& rows);
    // Every item as it is stored now: rows that differ are written, new ones added (changes went by unseen).
    void showAllRows();

    // Copies the four cells of the grid's selection row into flexcode, flexname, flexqty, flexprice.
    void flexget();

    // The selected row, carried from the grid to the change panel (kept between openings).
    QString flexcode, flexname, flexqty, flexprice;

private:
    void buildChangePanel();
    void gridDoubleClicked();
    void changeItem();
    // The change was not written: the row was changed at another till since the panel showed it.
    void showChangedMeanwhile(const StockListRow& stored);
    // One stock item in one row of the grid.
    void showRow(int gridRow, const StockListRow& row);
    // One stock item into the grid: its row when there is one, else at the end when it is newer than the last.
    void followRow(const StockListRow& row);

    StockHost* m_host;
    DataStore* m_store = nullptr;
    FlexGrid* m_grid;
    Frame* m_frmstockchange = nullptr;
    QLineEdit* m_txtICODE = nullptr;
    QLineEdit* m_txtINAME = nullptr;
    QLineEdit* m_txtIQTY = nullptr;
    QLineEdit* m_txtIPRICE = nullptr;
    QPushButton* m_cmdstockchange = nullptr;
    bool m_loaded = false;
    // The item as the change panel last showed it (with its key): the change is written only while the
    // stored row still holds it.
    StockListRow m_shown;
};

}  // namespace kv
