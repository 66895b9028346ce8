#pragma once
// The stock entry panel: a new item under the next serial number.

#include "common/display/frame.h"

class QLineEdit;
class QPushButton;

namespace kv {

class StockHost;

class StockEntryPanel : public Frame {
    Q_OBJECT
public:
    StockEntryPanel(QWidget* parent, StockHost* host);

    // The stockadd button: stores the typed item under the next serial number.
    void addItem();

    QLineEdit* Text1;  // the serial number the next item gets (not editable)
    QLineEdit* Text2;  // name
    QLineEdit* Text3;  // quantity in stock
    QLineEdit* Text4;  // selling price
    QLineEdit* Text5;  // cost price
    QPushButton* stockadd;

private:
    StockHost* m_host;
};

}  // namespace kv
