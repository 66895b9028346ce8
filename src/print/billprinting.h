#pragma once
// The print button: print the bill on the sales panel, then save it and start the next one.

#include "print/formprinter.h"

#include <functional>

class QWidget;

namespace kv {

// What printing needs from the main window once the page has gone to the printer.
struct AfterPrinting {
    std::function<void()> lineFocusNone;   // LineFocus(0)
    std::function<void()> saveBill;        // Billsave; a failure is a StoreError
    std::function<void()> showNextNumber;  // BLnBill, reporting its own failure
};

enum class PrintOutcome { PrintedAndSaved, PrintedNotSaved, Cancelled, Failed };

// Fills the page, asks for a printer, prints, then saves. Cancelling the printer dialog stops everything
// without a word; a failure before the page has gone to the printer shows "Printer Error"; a failed save
// after it says that the bill was printed but not saved. Either way the bill stays on the panel.
PrintOutcome printBill(const BillContent& bill, const QString& billNumber, const PageSetup& setup,
                       QWidget* dialogParent, const AfterPrinting& after);

}  // namespace kv
