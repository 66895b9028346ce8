#pragma once
// Sending a receipt's bytes to the printer the [print] device setting names, as they are: no driver.

#include <QByteArray>
#include <QString>

namespace kv {

// Seconds a receipt printer may take to answer, and to take the next part of a receipt, before it is
// reported as not reachable.
constexpr int kReceiptPrinterSeconds = 10;

// The printer is one of:
//   /dev/usb/lp0 (any path beginning with "/")  a device file, opened write-only to append (never made)
//   tcp://HOST:PORT                              a network receipt printer (port 9100 when not given)
//   anything else                                a CUPS printer queue, sent raw
// False with a reason when the printer cannot be reached or does not take the bytes. title names the job
// in a CUPS queue.
bool sendToReceiptPrinter(const QByteArray& bytes, const QString& device, const QString& title, QString* reason);

}  // namespace kv
