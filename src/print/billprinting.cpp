#include "print/billprinting.h"

#include "display/busycursor.h"
#include "display/messages.h"
#include "print/escpos.h"
#include "print/formprinter.h"
#include "print/printservice.h"
#include "print/receiptdevice.h"

#include <QEventLoop>
#include <QPainter>
#include <QPrinter>
#include <QThread>
#include <functional>
#include <memory>

namespace kv {

namespace {

ReceiptSent outcome(bool printed, const QString& reason)
{
    return printed ? ReceiptSent{ReceiptSent::Outcome::Printed, QString()}
                   : ReceiptSent{ReceiptSent::Outcome::NotPrinted, reason};
}

// A print that waits for its receipt printer lets the window go on; a second print started meanwhile
// would print the bill twice.
bool g_printing = false;

class PrintingNow {
public:
    PrintingNow() { g_printing = true; }
    ~PrintingNow() { g_printing = false; }
    PrintingNow(const PrintingNow&) = delete;
    PrintingNow& operator=(const PrintingNow&) = delete;
};

// Waits for the printer on a thread of its own, with the busy cursor, while the window repaints and takes
// its clicks.
ReceiptSent waitAside(const std::function<ReceiptSent()>& sending)
{
    ReceiptSent sent;
    const std::unique_ptr<QThread> worker(QThread::create([&sent, &sending] { sent = sending(); }));
    QEventLoop waiting;
    QObject::connect(worker.get(), &QThread::finished, &waiting, &QEventLoop::quit);
    showBusyCursor(true);
    worker->start();
    waiting.exec();
    worker->wait();  // the loop ends early when the program is ending
    showBusyCursor(false);
    return sent;
}

// Sets a printer to a receipt's strip: the roll's width, the receipt's length, no margins.
void setUpReceiptPrinter(QPrinter& printer, int rollMillimetres, const QImage& receipt)
{
    const double millimetresPerDot = 25.4 / kReceiptDpi;
    const QPageSize strip(QSizeF(rollMillimetres, receipt.height() * millimetresPerDot), QPageSize::Millimeter,
                          QStringLiteral("Receipt"), QPageSize::ExactMatch);
    printer.setPageLayout(QPageLayout(strip, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    printer.setFullPage(true);
    printer.setDocName(QStringLiteral("Bill"));
}

// The bill in the form the setup asks for, ready to print once its number is known.
class BillOutput {
public:
    BillOutput(const BillContent& bill, const PageSetup& setup, const ReceiptSetup& receipt)
        : m_bill(bill), m_setup(setup), m_receipt(receipt), m_dots(receiptDots(receipt.rollMillimetres))
    {}

    // Asks for a printer unless a receipt printer is set. False when the user cancels.
    bool choose(QWidget* dialogParent)
    {
        if (toReceiptPrinter())
            return true;
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (m_dots)
            setUpReceiptPrinter(*m_printer, m_receipt.rollMillimetres,
                                receiptImage(m_bill, QString(), m_setup, m_dots));
        else
            FormPrinter::setUpPrinter(*m_printer);
        if (!PrintService::current().choosePrinter(*m_printer, dialogParent))
            return false;
        // The dialog puts its default paper back. A PDF file gets the bill's own page; a printer keeps the
        // paper chosen for it, and the page is printed at actual size from its top-left corner.
        if (!m_dots && m_printer->outputFormat() == QPrinter::PdfFormat)
            FormPrinter::setUpPrinter(*m_printer);
        return true;
    }

    // Prints the bill under its number.
    ReceiptSent print(const QString& billNumber)
    {
        QString reason;
        if (!m_dots) {
            FormPrinter page(m_setup);
            page.Pr(m_bill, billNumber);
            return outcome(page.print(*m_printer, &reason), reason);
        }
        const QImage receipt = receiptImage(m_bill, billNumber, m_setup, m_dots);
        if (toReceiptPrinter())
            return waitAside(receiptSending(escPosReceipt(receipt, m_receipt.drawer), m_receipt.device,
                                            QStringLiteral("Bill ") + billNumber));
        return outcome(printOnStrip(receipt, &reason), reason);
    }

private:
    bool toReceiptPrinter() const { return m_dots && !m_receipt.device.trimmed().isEmpty(); }

    // The receipt through the printer dialog's printer: a strip as wide as the roll.
    bool printOnStrip(const QImage& receipt, QString* reason)
    {
        setUpReceiptPrinter(*m_printer, m_receipt.rollMillimetres, receipt);
        QPainter painter;
        if (!painter.begin(m_printer.get())) {
            *reason = m_printer->outputFormat() == QPrinter::PdfFormat
                          ? QStringLiteral("the file %1 could not be written").arg(m_printer->outputFileName())
                          : QStringLiteral("the printer %1 did not accept the receipt").arg(m_printer->printerName());
            return false;
        }
        // At actual size, 203 dots to the inch, across the middle of the roll (whose edges are not printed).
        const double scale = double(m_printer->resolution()) / kReceiptDpi;
        const QRect page = m_printer->pageLayout().fullRectPixels(m_printer->resolution());
        const QSizeF size(receipt.width() * scale, receipt.height() * scale);
        painter.drawImage(QRectF(QPointF((page.width() - size.width()) / 2, 0), size), receipt);
        if (painter.end() && m_printer->printerState() != QPrinter::Error)
            return true;
        *reason = QStringLiteral("the printer %1 stopped the receipt").arg(m_printer->printerName());
        return false;
    }

    const BillContent& m_bill;
    const PageSetup& m_setup;
    const ReceiptSetup& m_receipt;
    const int m_dots;
    std::unique_ptr<QPrinter> m_printer;
};

}  // namespace

PrintOutcome printBill(const BillContent& bill, const PageSetup& setup, const ReceiptSetup& receipt,
                       QWidget* dialogParent, const AfterPrinting& after)
{
    if (g_printing)
        return PrintOutcome::AlreadyPrinting;
    const PrintingNow printing;
    BillOutput output(bill, setup, receipt);
    if (!output.choose(dialogParent))
        return PrintOutcome::Cancelled;
    after.lineFocusNone();
    const std::optional<qint64> number = after.saveBill();
    if (!number)
        return PrintOutcome::NotSaved;
    // The panel is ready for the next bill while the printer is waited for.
    after.showNextNumber();
    const QString stored = QString::number(*number);
    const ReceiptSent printed = output.print(stored);
    if (printed.outcome == ReceiptSent::Outcome::NotPrinted)
        MessageService::current().show(QStringLiteral("Bill %1 was saved but could not be printed: %2. Print it "
                                                      "again from the bill viewer.")
                                           .arg(stored, printed.reason),
                                       QStringLiteral("Printer Error"), MessageIcon::Critical);
    else if (printed.outcome == ReceiptSent::Outcome::MayStillComeOut)
        MessageService::current().show(QStringLiteral("Bill %1 was saved, but its receipt did not print in time: %2. "
                                                      "The receipt may still come out: look at the printer before "
                                                      "printing it again from the bill viewer.")
                                           .arg(stored, printed.reason),
                                       QStringLiteral("Printer Error"), MessageIcon::Critical);
    return printed.outcome == ReceiptSent::Outcome::Printed ? PrintOutcome::SavedAndPrinted
                                                            : PrintOutcome::SavedNotPrinted;
}

bool reprintBill(const BillContent& bill, const QString& billNumber, const PageSetup& setup,
                 const ReceiptSetup& receipt, QWidget* dialogParent)
{
    if (g_printing)
        return false;
    const PrintingNow printing;
    BillOutput output(bill, setup, receipt);
    if (!output.choose(dialogParent))
        return false;
    const ReceiptSent printed = output.print(billNumber);
    if (printed.outcome == ReceiptSent::Outcome::Printed)
        return true;
    MessageService::current().show(
        printed.outcome == ReceiptSent::Outcome::MayStillComeOut
            ? QStringLiteral("Bill %1 did not print in time: %2. The receipt may still "
                             "come out: look at the printer before printing it again.")
                  .arg(billNumber, printed.reason)
            : QStringLiteral("Bill %1 could not be printed: %2.").arg(billNumber, printed.reason),
        QStringLiteral("Printer Error"), MessageIcon::Critical);
    return false;
}

}  // namespace kv
