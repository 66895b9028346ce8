#pragma once
// Sending a receipt's bytes to the printer the [print] device setting names, as they are: no driver.

#include <QByteArray>
#include <QString>
#include <functional>

namespace kv {

// Seconds a receipt printer may take to answer, and to take the next part of a receipt, before it is
// reported as not reachable.
constexpr int kReceiptPrinterSeconds = 10;

// Milliseconds a network receipt printer has to answer a status request; one that does not (many do not)
// is printed to without one.
constexpr int kReceiptStatusMilliseconds = 500;

// What became of a receipt sent to its printer.
struct ReceiptSent {
    enum class Outcome {
        Printed,          // the printer has every byte of it
        NotPrinted,       // it will not come out (the reason says why)
        MayStillComeOut,  // not printed in time, and the printer may hold part of it that cannot be called back
    };
    Outcome outcome = Outcome::NotPrinted;
    QString reason;  // empty when printed
};

// The printer is one of:
//   /dev/usb/lp0 (any path beginning with "/")  a device file, opened write-only to append (never made)
//   tcp://HOST:PORT                              a network receipt printer (port 9100 when not given)
//   anything else                                a CUPS printer queue, sent raw
// title names the job in a CUPS queue. A network printer has the receipt when every byte has left this
// computer (the printer has acknowledged it); one that stops taking it is told to drop it. A printer that
// answers ESC/POS status requests and is out of paper or open gets nothing.
ReceiptSent sendToReceiptPrinter(const QByteArray& bytes, const QString& device, const QString& title);

// The same sending, made ready on the calling thread (it keeps that thread's CUPS server) to run on another
// one, so that the window goes on while the printer is waited for.
std::function<ReceiptSent()> receiptSending(const QByteArray& bytes, const QString& device, const QString& title);

}  // namespace kv
