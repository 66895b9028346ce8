#pragma once
// The stock entry panel: a new item under the next serial number.

#include "display/frame.h"

class QLineEdit;

namespace kv {

class DataStore;
class StockHost;

class StockEntryPanel : public Frame {
    Q_OBJECT
public:
    StockEntryPanel(QWidget* parent, StockHost* host);

    // The stock items, once the data is open.
    void setStore(DataStore* store) { m_store = store; }
    // Shows the serial number the next item gets (counter B) in Text1.
    void showNextSerial(qint64 serial);

    // The stockadd button: stores the typed item under the next serial number.
    void addItem();

private:
    StockHost* m_host;
    DataStore* m_store = nullptr;
    QLineEdit* m_text1;  // the serial number the next item gets (not editable)
    QLineEdit* m_text2;  // name
    QLineEdit* m_text3;  // quantity in stock
    QLineEdit* m_text4;  // selling price
    QLineEdit* m_text5;  // cost price
};

}  // namespace kv
