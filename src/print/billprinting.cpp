#include "print/billprinting.h"

#include "common/display/messages.h"
#include "print/formprinter.h"
#include "print/printservice.h"
#include "store/storeerror.h"

#include <QPrinter>
#include <exception>

namespace kv {

PrintOutcome printBill(const BillContent& bill, const QString& billNumber, const PageSetup& setup,
                       QWidget* dialogParent, const AfterPrinting& after)
{
    FormPrinter page(setup);
    try {
        page.Pr(bill, billNumber);
        QPrinter printer(QPrinter::HighResolution);
        FormPrinter::setUpPrinter(printer);
        if (!PrintService::current().choosePrinter(printer, dialogParent))
            return PrintOutcome::Cancelled;
        // The dialog puts its default paper back. A PDF file gets the bill's own page; a printer keeps the
        // paper chosen for it, and the page is printed at actual size from its top-left corner.
        if (printer.outputFormat() == QPrinter::PdfFormat)
            FormPrinter::setUpPrinter(printer);
        if (!page.print(printer))
            throw std::runtime_error("the printer refused the page");
    } catch (const std::exception&) {
        MessageService::current().show(QStringLiteral("Printer Error"));
        return PrintOutcome::Failed;
    }
    after.lineFocusNone();
    try {
        after.saveBill();
    } catch (const StoreError& e) {
        // The customer holds a printed bill that was never recorded: say so, not that the printer failed.
        MessageService::current().show(QStringLiteral("The bill was printed but NOT saved: %1. It is still on the "
                                                      "screen; press the save button to store it.")
                                           .arg(e.message()),
                                       QStringLiteral("Error"), MessageIcon::Critical);
        return PrintOutcome::PrintedNotSaved;
    }
    after.showNextNumber();
    return PrintOutcome::PrintedAndSaved;
}

}  // namespace kv
