#pragma once
// The sales panel: the bill being composed. Twelve lines, the entry row that edits one of them, the
// confirmation that empties one, the buyer, the bill number, today's date and the grand total.

#include "common/display/frame.h"
#include "sales/lineblock.h"

#include <array>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kv {

class BillHost;
class Denter;
class Lin;

class SalesPanel : public Frame {
    Q_OBJECT
public:
    SalesPanel(QWidget* parent, BillHost* host);

    // The sales lines, the grand total and the buyer box, for the line block operations.
    LineBlock block() const;
    Lin* line(int n) const { return n >= 1 && n <= 12 ? lines[n - 1] : nullptr; }

    // The clock: today's date into Billdate.
    void clockTick();

    std::array<Lin*, 12> lines{};
    Denter* denter1;
    QLabel* billno;
    QLabel* Billdate;
    QPlainTextEdit* buyertxt;
    QLabel* Gtotal;
    QPushButton* cmdbillprint;
    QPushButton* cmdbillsave;
    Frame* Warn1;
    QLabel* lblwarn;
    QPushButton* frmwarnNO;
    QPushButton* frmwarnYES;
    QWidget* Frame1;
    QLabel* Cursor;
    QLabel* CURSOR2;
    QLabel* TranSN;
    QTimer* Timer1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildLines(BillHost* host);
    void buildFoot();
    void buildConfirmation();
    void lineGotFocus(int n);
    void confirmYes();
    void confirmNo();
};

}  // namespace kv
