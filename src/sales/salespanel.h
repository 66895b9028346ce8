#pragma once
// The sales panel: the bill being composed. Twelve lines, the entry row that edits one of them, the
// confirmation that empties one, the buyer, the bill number, today's date and the grand total. It serves
// its lines and its entry row itself (BillHost); saving and printing are asked of whoever owns it.

#include "common/billrules.h"
#include "display/frame.h"
#include "sales/billhost.h"
#include "sales/itemlist.h"
#include "sales/lineblock.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kv {

class Denter;
class Lin;

class SalesPanel : public Frame, public BillHost {
    Q_OBJECT
public:
    explicit SalesPanel(QWidget* parent);

    // The bill as the panel shows it, every text exactly as shown; its date is the panel's date label.
    // Read once for saving and for printing alike.
    BillContent bill() const;
    // The number the bill will carry, as the billno label shows it.
    QString billNumber() const;
    void showBillNumber(qint64 number);

    // The entry row's item list (AddList's entries), in one go.
    void setItemList(ItemList items);
    // Writes the entry of the item with that key anew (when it differs); false when no entry has that key.
    bool updateItem(qint64 key, QStringView serial, QStringView name);
    // Adds an item's entry at the end of the list; keys grow in the order of adding.
    void appendItem(qint64 key, QStringView serial, QStringView name);
    // The key of the list's last entry (0 when it is empty).
    qint64 lastItemKey() const;

    // The sales lines, the grand total and the buyer box, for the line block operations.
    LineBlock block() const;
    Lin* line(int n) const { return n >= 1 && n <= kBillLines ? m_lines[size_t(n - 1)] : nullptr; }

    // The clock: today's date into Billdate.
    void clockTick();

    // BillHost
    QString cursorTop() const override;
    QString cursorLine() const override;
    void showDeleteQuestion(const QString& question) override;
    Denter& entryRow() override;
    Lin* salesLine(int n) override;
    void linesEnable(bool enabled) override;
    void gTotalCalc() override;

signals:
    void saveClicked();   // cmdbillsave
    void printClicked();  // cmdbillprint

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildLines();
    void buildFoot();
    void buildConfirmation();
    void lineGotFocus(int n);
    void confirmYes();
    void confirmNo();

    BillLines m_lines{};
    Denter* m_denter1 = nullptr;
    QLabel* m_billno = nullptr;
    QLabel* m_billdate = nullptr;
    QPlainTextEdit* m_buyertxt = nullptr;
    QLabel* m_gtotal = nullptr;
    Frame* m_warn1 = nullptr;
    QLabel* m_lblwarn = nullptr;
    QLabel* m_cursor = nullptr;
    QLabel* m_cursor2 = nullptr;
};

}  // namespace kv
