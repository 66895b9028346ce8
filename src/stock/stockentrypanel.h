#pragma once
// The stock entry panel: a new item under the next serial number.

#include "frame.h"

class QLineEdit;
class QPushButton;

namespace kv {

class StockEntryPanel : public Frame {
    Q_OBJECT
public:
    explicit StockEntryPanel(QWidget* parent);

    QLineEdit* Text1;  // the serial number the next item gets (not editable)
    QLineEdit* Text2;  // name
    QLineEdit* Text3;  // quantity in stock
    QLineEdit* Text4;  // selling price
    QLineEdit* Text5;  // cost price
    QPushButton* stockadd;
};

}  // namespace kv
