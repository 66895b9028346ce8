#include "print/receiptdevice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kv {

namespace {

constexpr int kTimeLimitMs = kReceiptPrinterSeconds * 1000;
constexpr quint16 kRawPrintingPort = 9100;

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A device file that does not take data at once (a printer out of paper) is waited for, but not forever.
bool sendToDeviceFile(const QByteArray& bytes, const QString& path, QString* reason)
{
    const QString shown = QDir::toNativeSeparators(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *reason = QStringLiteral("the receipt printer %1 could not be opened (%2)").arg(shown, systemError(errno));
        return false;
    }
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + sent, size_t(bytes.size() - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without saying why would loop forever.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            *reason = n == 0 ? QStringLiteral("the receipt printer %1 did not take the receipt").arg(shown)
                             : QStringLiteral("the receipt printer %1 did not take the receipt (%2)")
                                   .arg(shown, systemError(errno));
            ::close(fd);
            return false;
        }
        pollfd ready{fd, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, kTimeLimitMs);
        if (polled == 0 || (polled > 0 && (ready.revents & (POLLERR | POLLHUP)))) {
            *reason = polled == 0 ? QStringLiteral("the receipt printer %1 took nothing for %2 seconds")
                                        .arg(shown)
                                        .arg(kReceiptPrinterSeconds)
                                  : QStringLiteral("the receipt printer %1 went away").arg(shown);
            ::close(fd);
            return false;
        }
    }
    if (::close(fd) != 0) {
        *reason = QStringLiteral("the receipt printer %1 did not take the receipt (%2)").arg(shown, systemError(errno));
        return false;
    }
    return true;
}

bool sendToNetworkPrinter(const QByteArray& bytes, const QUrl& address, QString* reason)
{
    const QString host = address.host();
    const int port = address.port(kRawPrintingPort);
    const QString shown = QStringLiteral("%1:%2").arg(host).arg(port);
    if (host.isEmpty()) {
        *reason = QStringLiteral("the receipt printer address %1 names no computer").arg(address.toString());
        return false;
    }
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    if (!socket.waitForConnected(kTimeLimitMs)) {
        *reason =
            QStringLiteral("the receipt printer at %1 could not be reached (%2)").arg(shown, socket.errorString());
        return false;
    }
    socket.write(bytes);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kTimeLimitMs)) {
            *reason = QStringLiteral("the receipt printer at %1 did not take the receipt (%2)")
                          .arg(shown, socket.errorString());
            return false;
        }
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(kTimeLimitMs);
    return true;
}

// A stopped queue (CUPS stops one whose printer was unplugged) still takes jobs and would print them all,
// each opening the drawer, once the printer is back: the till must hear of it now.
bool queueStopped(const QString& queue, QString* reason)
{
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), nullptr);
    if (!dest)
        return false;  // an unknown queue is refused by the print itself, with CUPS's own words
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char* message = cupsGetOption("printer-state-message", dest->num_options, dest->options);
    const bool stopped = state && std::strcmp(state, "5") == 0;
    if (stopped)
        *reason =
            QStringLiteral("the printer %1 is stopped%2")
                .arg(queue, message && *message ? QStringLiteral(" (%1)").arg(QString::fromUtf8(message)) : QString());
    cupsFreeDests(1, dest);
    return stopped;
}

// The state of one job of the queue; 0 when CUPS no longer lists it (it keeps no history), -1 when CUPS
// does not answer.
int jobState(const QByteArray& queue, int job)
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.constData(), 0, CUPS_WHICHJOBS_ALL);
    if (count < 0)
        return -1;
    int state = 0;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id == job)
            state = jobs[i].state;
    cupsFreeJobs(count, jobs);
    return state;
}

// A receipt is printed when its job is done; one that waits longer than the time limit is cancelled, so
// that it does not come out later beside the receipt printed again.
bool waitForJob(const QString& queue, int job, QString* reason)
{
    const QByteArray name = queue.toUtf8();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int state = jobState(name, job);
        if (state == IPP_JSTATE_COMPLETED || state == 0)
            return true;
        if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) {
            *reason = QStringLiteral("the printer %1 did not print the receipt (job %2 %3)")
                          .arg(queue)
                          .arg(job)
                          .arg(QLatin1String(state == IPP_JSTATE_CANCELED ? "cancelled" : "aborted"));
            return false;
        }
        if (state == IPP_JSTATE_STOPPED || waited.elapsed() > kTimeLimitMs) {
            cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
            *reason = state == IPP_JSTATE_STOPPED
                          ? QStringLiteral("the printer %1 stopped the receipt; it was cancelled").arg(queue)
                          : QStringLiteral("the printer %1 did not print the receipt within %2 seconds; it was "
                                           "cancelled")
                                .arg(queue)
                                .arg(kReceiptPrinterSeconds);
            return false;
        }
        QThread::msleep(100);
    }
}

// CUPS takes the bytes as a file; "raw" keeps every filter away from them.
bool sendToQueue(const QByteArray& bytes, const QString& queue, const QString& title, QString* reason)
{
    if (queueStopped(queue, reason))
        return false;
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("kavolar-receipt-XXXXXX")));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        *reason =
            QStringLiteral("the receipt could not be written for the printer %1 (%2)").arg(queue, file.errorString());
        return false;
    }
    cups_option_t* options = nullptr;
    const int count = cupsAddOption("raw", "true", 0, &options);
    const int job = cupsPrintFile(queue.toUtf8().constData(), QFile::encodeName(file.fileName()).constData(),
                                  title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    if (job == 0) {
        *reason = QStringLiteral("the printer %1 did not take the receipt (%2)")
                      .arg(queue, QString::fromUtf8(cupsLastErrorString()));
        return false;
    }
    return waitForJob(queue, job, reason);
}

}  // namespace

bool sendToReceiptPrinter(const QByteArray& bytes, const QString& device, const QString& title, QString* reason)
{
    QString ignored;
    if (!reason)
        reason = &ignored;
    const QString name = device.trimmed();
    if (name.startsWith(u'/'))
        return sendToDeviceFile(bytes, name, reason);
    if (name.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive))
        return sendToNetworkPrinter(bytes, QUrl(name), reason);
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'#') || name.contains(u' ')) {
        *reason = QStringLiteral("the receipt printer \"%1\" is neither a device file, a tcp:// address nor a "
                                 "printer's name")
                      .arg(name);
        return false;
    }
    return sendToQueue(bytes, name, title, reason);
}

}  // namespace kv
