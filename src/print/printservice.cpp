/*
 * Shows the system print dialog for the given printer, with printing to a file on and page ranges
 * off; true only when accepted.
 */
#include "print/printservice.h"

#include <QPrintDialog>
#include <QPrinter>

namespace kv {

bool PrintService::choosePrinter(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace kv
