#include "print/billprinting.h"

#include "display/messages.h"
#include "print/formprinter.h"
#include "print/printservice.h"

#include <QPrinter>

namespace kv {

namespace {

// Asks for a printer and sets it to the bill's page. False when the user cancels.
bool choosePrinter(QPrinter& printer, QWidget* dialogParent)
{
    FormPrinter::setUpPrinter(printer);
    if (!PrintService::current().choosePrinter(printer, dialogParent))
        return false;
    // The dialog puts its default paper back. A PDF file gets the bill's own page; a printer keeps the
    // paper chosen for it, and the page is printed at actual size from its top-left corner.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        FormPrinter::setUpPrinter(printer);
    return true;
}

// The page of a bill on a chosen printer; false with the printer's reason.
bool printPage(const BillContent& bill, const QString& billNumber, const PageSetup& setup, QPrinter& printer,
               QString* reason)
{
    FormPrinter page(setup);
    page.Pr(bill, billNumber);
    return page.print(printer, reason);
}

}  // namespace

PrintOutcome printBill(const BillContent& bill, const PageSetup& setup, QWidget* dialogParent,
                       const AfterPrinting& after)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!choosePrinter(printer, dialogParent))
        return PrintOutcome::Cancelled;
    after.lineFocusNone();
    const std::optional<qint64> number = after.saveBill();
    if (!number)
        return PrintOutcome::NotSaved;
    const QString stored = QString::number(*number);
    QString reason;
    const bool printed = printPage(bill, stored, setup, printer, &reason);
    if (!printed)
        MessageService::current().show(QStringLiteral("Bill %1 was saved but could not be printed: %2. Print it "
                                                      "again from the bill viewer.")
                                           .arg(stored, reason),
                                       QStringLiteral("Printer Error"), MessageIcon::Critical);
    after.showNextNumber();
    return printed ? PrintOutcome::SavedAndPrinted : PrintOutcome::SavedNotPrinted;
}

bool reprintBill(const BillContent& bill, const QString& billNumber, const PageSetup& setup, QWidget* dialogParent)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!choosePrinter(printer, dialogParent))
        return false;
    QString reason;
    if (printPage(bill, billNumber, setup, printer, &reason))
        return true;
    MessageService::current().show(QStringLiteral("Bill %1 could not be printed: %2.").arg(billNumber, reason),
                                   QStringLiteral("Printer Error"), MessageIcon::Critical);
    return false;
}

}  // namespace kv
