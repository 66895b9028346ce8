#pragma once
// Choosing a printer goes through this service, so that tests print to a PDF file without a dialog.

class QPrinter;
class QWidget;

namespace kv {

class PrintService {
public:
    virtual ~PrintService() = default;
    // Asks the user for a printer (every printer of the system, and printing to a file). False when the
    // user cancels.
    virtual bool choosePrinter(QPrinter& printer, QWidget* parent);

    static PrintService& current();
    static void install(PrintService* service);  // nullptr restores the printer dialog
};

}  // namespace kv
