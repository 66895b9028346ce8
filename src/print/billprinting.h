#pragma once
// The print button: choose a printer, save the bill, then print it under the number it was saved as; and
// printing a saved bill again from the bill viewer. A bill prints as the page, or as a receipt on a roll
// printer: through the printer dialog, or straight to the receipt printer without one.

#include "print/formprinter.h"
#include "print/receipt.h"

#include <functional>
#include <optional>

class QWidget;

namespace kv {

// What printing needs from the main window around the save.
struct AfterPrinting {
    std::function<void()> lineFocusNone;              // LineFocus(0)
    std::function<std::optional<qint64>()> saveBill;  // Billsave: the stored number, or nothing after it
                                                      // has reported its failure
    std::function<void()> showNextNumber;             // BLnBill, reporting its own failure
};

// AlreadyPrinting: another print still waits for its printer; this one did nothing.
enum class PrintOutcome { SavedAndPrinted, SavedNotPrinted, NotSaved, Cancelled, AlreadyPrinting };

// Asks for a printer, saves the bill, then prints it with the number the save returned: another till
// may have taken the number the panel showed. Cancelling the printer dialog stops everything without a word
// and saves nothing. A failed save prints nothing (the save has said why); a printer that fails after the
// save says that the bill was saved and where to print it again, and the panel goes on to the next bill.
// A receipt printer named in the receipt setup is used without asking, and waited for with the window going
// on (the panel already shows the next bill's number); a print or reprint pressed meanwhile does nothing.
PrintOutcome printBill(const BillContent& bill, const PageSetup& setup, const ReceiptSetup& receipt,
                       QWidget* dialogParent, const AfterPrinting& after);

// Prints a saved bill again: the same page or receipt as its first print. False when cancelled or failed
// (a failure has been reported), or while another print waits for its printer.
bool reprintBill(const BillContent& bill, const QString& billNumber, const PageSetup& setup,
                 const ReceiptSetup& receipt, QWidget* dialogParent);

}  // namespace kv
