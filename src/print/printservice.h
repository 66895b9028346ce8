#pragma once
// Choosing a printer goes through this service, so that tests print to a PDF file without a dialog.

#include "common/seam.h"

class QPrinter;
class QWidget;

namespace kv {

class PrintService : public Seam<PrintService> {
public:
    virtual ~PrintService() = default;
    // Asks the user for a printer (every printer of the system, and printing to a file). False when the
    // user cancels.
    virtual bool choosePrinter(QPrinter& printer, QWidget* parent);
};

}  // namespace kv
