#pragma once
// The bill viewer: one saved bill at a time, looked up by number or stepped through.

#include "common/display/frame.h"

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class BillHost;
class DataStore;
class Denter;
class Lin;
struct StoredBill;

class BillViewPanel : public Frame {
    Q_OBJECT
public:
    BillViewPanel(QWidget* parent, BillHost* host);

    // The saved bills, once the data file is open.
    void setStore(DataStore* store) { m_store = store; }

    // Shows the saved bill whose number is the numeric value of txtbillno.
    void BILLVIEW();
    // Enter in txtbillno: shows that bill and its position among the saved bills.
    void lookUpTypedNumber();
    // "<<" and ">>".
    void previousBill();
    void nextBill();

    std::array<Lin*, 12> lines{};  // Lin13 to Lin24
    QLabel* lblbillbuyer;
    QLineEdit* txtbillno;
    QLabel* lblbilldate;
    QLabel* lblbillGTOTAL;
    QPushButton* cmdbillBACK;
    QLabel* lblbillno1;
    QPushButton* cmdbillNEXT;
    Denter* denter2;  // never opened

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBill(const StoredBill& bill);
    void stepTo(double position);
    void reportFailure(const QString& reason);

    DataStore* m_store = nullptr;
};

}  // namespace kv
