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

namespace {
PrintService g_dialog;
PrintService* g_service = &g_dialog;
}  // namespace

PrintService& PrintService::current() { return *g_service; }
void PrintService::install(PrintService* service) { g_service = service ? service : &g_dialog; }

}  // namespace kv
