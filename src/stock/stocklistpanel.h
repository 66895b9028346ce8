#pragma once
// The stock list: every stock item in a grid under its header row, and the change panel that corrects
// one item's name, quantity and selling price.

#include "common/display/frame.h"

class QLineEdit;
class QPushButton;

namespace kv {

class FlexGrid;
class StockHost;

class StockListPanel : public Frame {
    Q_OBJECT
public:
    StockListPanel(QWidget* parent, StockHost* host);

    // Reloads the grid from the stock items (the stock list button).
    void loadGrid();
    // Copies the four cells of the grid's selection row into flexcode, flexname, flexqty, flexprice.
    void flexget();

    FlexGrid* MSFlexGrid1;
    Frame* frmstockchange;
    QLineEdit* txtICODE;
    QLineEdit* txtINAME;
    QLineEdit* txtIQTY;
    QLineEdit* txtIPRICE;
    QPushButton* cmdSTOCKChangeCancel;
    QPushButton* cmdstockchange;

    QString flexcode, flexname, flexqty, flexprice;

private:
    void buildChangePanel();
    void gridDoubleClicked();
    void changeItem();

    StockHost* m_host;
};

}  // namespace kv
