#pragma once
// The bill viewer: one saved bill at a time, looked up by number or stepped through.

#include "display/frame.h"
#include "sales/lineblock.h"
#include "store/datastore.h"

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class Lin;

class BillViewPanel : public Frame {
    Q_OBJECT
public:
    explicit BillViewPanel(QWidget* parent);

    // The saved bills, once the data is open.
    void setStore(DataStore* store) { m_store = store; }

    // ViewLinesOff: the viewer's lines, and with them its grand total, show saved bills only.
    void viewLinesOff();

    // Enter in txtbillno: shows that bill and its position among the saved bills.
    void lookUpTypedNumber();
    // "<<" and ">>".
    void previousBill();
    void nextBill();

    // The saved bill the panel shows, if any.
    const std::optional<StoredBill>& shownBill() const { return m_shown; }

signals:
    // Ctrl+P or the print button while a saved bill is shown: print it again.
    void printClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBill(const StoredBill& bill);
    void stepTo(double position);
    void reportFailure(const QString& reason);

    DataStore* m_store = nullptr;
    std::optional<StoredBill> m_shown;
    QPushButton* m_print = nullptr;
    BillLines m_lines{};  // Lin13 to Lin24
    QLabel* m_lblbillbuyer = nullptr;
    QLineEdit* m_txtbillno = nullptr;
    QLabel* m_lblbilldate = nullptr;
    QLabel* m_lblbillGTOTAL = nullptr;
    QLabel* m_lblbillno1 = nullptr;
};

}  // namespace kv
