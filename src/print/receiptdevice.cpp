#include "print/receiptdevice.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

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

// An open socket that is closed when it goes out of scope.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Socket& operator=(Socket&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }
    // Closes with a reset instead of an orderly end: the printer drops what it has not printed yet.
    void reset()
    {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd = -1;
};

// Milliseconds left until a deadline, at least 0.
int millisecondsLeft(const QDeadlineTimer& deadline) { return int(std::max<qint64>(0, deadline.remainingTime())); }

// Connects within the time limit to the first of the host's addresses that answers; 0 and the reason
// when none does.
Socket connectTo(const QString& host, int port, QString* why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error =
            ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
        error != 0) {
        *why = QString::fromLocal8Bit(::gai_strerror(error));
        return Socket();
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, &::freeaddrinfo);
    const QDeadlineTimer deadline(kTimeLimitMs);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        Socket socket(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (socket.fd() < 0) {
            *why = systemError(errno);
            continue;
        }
        if (::connect(socket.fd(), a->ai_addr, a->ai_addrlen) == 0)
            return socket;
        if (errno != EINPROGRESS) {
            *why = systemError(errno);
            continue;
        }
        pollfd ready{socket.fd(), POLLOUT, 0};
        int polled = 0;
        while ((polled = ::poll(&ready, 1, millisecondsLeft(deadline))) < 0 && errno == EINTR) {
        }
        if (polled == 0) {
            *why = QStringLiteral("no answer within %1 seconds").arg(kReceiptPrinterSeconds);
            return Socket();
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return socket;
        *why = systemError(error != 0 ? error : errno);
    }
    return Socket();
}

// Reads and drops what the printer sent unasked: a socket closed with unread bytes resets the connection,
// and the printer would drop the receipt. False once the printer has ended its side of the connection.
bool dropIncoming(int fd)
{
    char sink[256];
    ssize_t n = 0;
    while ((n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
    }
    return n != 0;
}

// What an ESC/POS printer answers to DLE EOT 2 (why it is offline) and DLE EOT 4 (its paper sensor); empty
// when it did not answer within the status time.
QString printerTrouble(int fd, const QString& shown)
{
    static const char request[] = {0x10, 0x04, 0x02, 0x10, 0x04, 0x04};
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT) != qsizetype(sizeof request))
        return QString();  // the sending itself tells what is wrong with the connection
    uchar answer[2] = {0, 0};
    size_t got = 0;
    const QDeadlineTimer deadline(kReceiptStatusMilliseconds);
    while (got < sizeof answer && !deadline.hasExpired()) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, millisecondsLeft(deadline)) <= 0)
            continue;
        const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, MSG_DONTWAIT);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    // A status byte has bit 1 and bit 4 set, bit 0 and bit 7 clear.
    const auto isStatus = [&](size_t i) { return i < got && (answer[i] & 0x93) == 0x12; };
    if (!isStatus(0))
        return QString();
    const bool coverOpen = answer[0] & 0x04;
    const bool paperOut = (answer[0] & 0x20) || (isStatus(1) && (answer[1] & 0x60) == 0x60);
    const bool fault = answer[0] & 0x40;
    if (coverOpen)
        return QStringLiteral("the cover of the receipt printer at %1 is open").arg(shown);
    if (paperOut)
        return QStringLiteral("the receipt printer at %1 is out of paper").arg(shown);
    if (fault)
        return QStringLiteral("the receipt printer at %1 reports an error (a paper jam or a stuck cutter): look at "
                              "its lights, then switch it off and on")
            .arg(shown);
    return QString();
}

// Bytes of the receipt this computer still holds: not yet handed to the socket, or not yet acknowledged by
// the printer.
qsizetype bytesNotTaken(int fd, qsizetype notSent)
{
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0)
        queued = 0;
    return notSent + queued;
}

ReceiptSent notPrinted(const QString& reason) { return {ReceiptSent::Outcome::NotPrinted, reason}; }

ReceiptSent sendToNetworkPrinter(const QByteArray& bytes, const QUrl& address)
{
    const QString host = address.host();
    const int port = address.port(kRawPrintingPort);
    const QString shown = QStringLiteral("%1:%2").arg(host).arg(port);
    if (host.isEmpty())
        return notPrinted(QStringLiteral("the receipt printer address %1 names no computer").arg(address.toString()));
    QString why;
    Socket socket = connectTo(host, port, &why);
    if (socket.fd() < 0)
        return notPrinted(QStringLiteral("the receipt printer at %1 could not be reached (%2)").arg(shown, why));
    if (const QString trouble = printerTrouble(socket.fd(), shown); !trouble.isEmpty()) {
        dropIncoming(socket.fd());
        return notPrinted(trouble);
    }

    // Printed once every byte has left this computer: bytes that merely wait in the send queue would
    // come out whenever the printer takes them, beside the receipt printed again meanwhile.
    qsizetype sent = 0;
    qsizetype left = bytes.size();
    bool printerTalks = true;  // until it ends its side; then only its reset or its acknowledgements matter
    QDeadlineTimer stalled(kTimeLimitMs);
    while (left > 0) {
        if (sent < bytes.size()) {
            const ssize_t n =
                ::send(socket.fd(), bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return notPrinted(QStringLiteral("the receipt printer at %1 broke off the connection before it had "
                                                 "the whole receipt (%2)")
                                      .arg(shown, systemError(errno)));
        }
        if (const qsizetype now = bytesNotTaken(socket.fd(), bytes.size() - sent); now < left) {
            left = now;
            stalled.setRemainingTime(kTimeLimitMs);
        }
        if (left == 0)
            break;
        if (stalled.hasExpired()) {
            socket.reset();
            return notPrinted(QStringLiteral("the receipt printer at %1 took no more of the receipt for %2 seconds; "
                                             "the connection was reset so that it drops the part it has")
                                  .arg(shown)
                                  .arg(kReceiptPrinterSeconds));
        }
        // No event tells that the queue is empty: look again every few milliseconds, at once when the
        // socket can take more or the printer sends something or goes away.
        pollfd ready{socket.fd(), short((printerTalks ? POLLIN : 0) | (sent < bytes.size() ? POLLOUT : 0)), 0};
        if (::poll(&ready, 1, std::min(10, millisecondsLeft(stalled))) > 0) {
            if (ready.revents & (POLLERR | POLLHUP)) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length);
                return notPrinted(QStringLiteral("the receipt printer at %1 broke off the connection before it had "
                                                 "the whole receipt (%2)")
                                      .arg(shown, systemError(error != 0 ? error : ECONNRESET)));
            }
            if (ready.revents & POLLIN)
                printerTalks = dropIncoming(socket.fd());
        }
    }
    dropIncoming(socket.fd());
    return {ReceiptSent::Outcome::Printed, QString()};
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

// One job of a queue as CUPS lists it.
struct JobState {
    int state = 0;             // 0 when CUPS no longer lists it (it keeps no history), -1 when it does not answer
    bool everStarted = false;  // a backend has begun to send it to the printer
};

JobState jobState(const QByteArray& queue, int job)
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.constData(), 0, CUPS_WHICHJOBS_ALL);
    if (count < 0)
        return {-1, false};
    JobState found;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id == job)
            found = {int(jobs[i].state), jobs[i].processing_time != 0};
    cupsFreeJobs(count, jobs);
    return found;
}

// A receipt is printed when its job is done. One that waits longer than the time limit is cancelled; but
// what a printer has already taken of it cannot be called back and may still come out once the printer
// goes on, so the message says so unless CUPS had not begun to send it.
ReceiptSent waitForJob(const QString& queue, int job)
{
    const QByteArray name = queue.toUtf8();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const JobState now = jobState(name, job);
        if (now.state == IPP_JSTATE_COMPLETED || now.state == 0)
            return {ReceiptSent::Outcome::Printed, QString()};
        if (now.state == IPP_JSTATE_CANCELED || now.state == IPP_JSTATE_ABORTED)
            return notPrinted(QStringLiteral("the printer %1 did not print the receipt (job %2 %3)")
                                  .arg(queue)
                                  .arg(job)
                                  .arg(QLatin1String(now.state == IPP_JSTATE_CANCELED ? "cancelled" : "aborted")));
        if (now.state == IPP_JSTATE_STOPPED || waited.elapsed() > kTimeLimitMs) {
            cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
            // Asked after the cancelling, so that a job that started meanwhile counts as started.
            const JobState after = jobState(name, job);
            const bool started =
                after.state > 0 ? after.everStarted : now.state != IPP_JSTATE_PENDING && now.state != IPP_JSTATE_HELD;
            const QString late = now.state == IPP_JSTATE_STOPPED
                                     ? QStringLiteral("the printer %1 stopped the receipt").arg(queue)
                                     : QStringLiteral("the printer %1 did not print the receipt within %2 seconds")
                                           .arg(queue)
                                           .arg(kReceiptPrinterSeconds);
            if (!started)
                return notPrinted(late + QStringLiteral("; it was cancelled before the printer had any of it"));
            // CUPS does not tell how much its backend has sent: none if the printer could not be reached.
            return {ReceiptSent::Outcome::MayStillComeOut,
                    late + QStringLiteral("; it was cancelled, but CUPS had begun to send it to the printer, which "
                                          "may hold part of it that cannot be called back")};
        }
        QThread::msleep(100);
    }
}

// CUPS takes the bytes as a file; "raw" keeps every filter away from them.
ReceiptSent sendToQueue(const QByteArray& bytes, const QString& queue, const QString& title)
{
    QString reason;
    if (queueStopped(queue, &reason))
        return notPrinted(reason);
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("kavolar-receipt-XXXXXX")));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return notPrinted(
            QStringLiteral("the receipt could not be written for the printer %1 (%2)").arg(queue, file.errorString()));
    cups_option_t* options = nullptr;
    const int count = cupsAddOption("raw", "true", 0, &options);
    const int job = cupsPrintFile(queue.toUtf8().constData(), QFile::encodeName(file.fileName()).constData(),
                                  title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    if (job == 0)
        return notPrinted(QStringLiteral("the printer %1 did not take the receipt (%2)")
                              .arg(queue, QString::fromUtf8(cupsLastErrorString())));
    return waitForJob(queue, job);
}

}  // namespace

ReceiptSent sendToReceiptPrinter(const QByteArray& bytes, const QString& device, const QString& title)
{
    const QString name = device.trimmed();
    if (name.startsWith(u'/')) {
        QString reason;
        return sendToDeviceFile(bytes, name, &reason) ? ReceiptSent{ReceiptSent::Outcome::Printed, QString()}
                                                      : notPrinted(reason);
    }
    if (name.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive))
        return sendToNetworkPrinter(bytes, QUrl(name));
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'#') || name.contains(u' '))
        return notPrinted(QStringLiteral("the receipt printer \"%1\" is neither a device file, a tcp:// address nor "
                                         "a printer's name")
                              .arg(name));
    return sendToQueue(bytes, name, title);
}

std::function<ReceiptSent()> receiptSending(const QByteArray& bytes, const QString& device, const QString& title)
{
    // CUPS keeps its server for each thread: the sending thread talks to the one this thread would.
    const QByteArray server(cupsServer());
    return [bytes, device, title, server] {
        cupsSetServer(server.constData());
        return sendToReceiptPrinter(bytes, device, title);
    };
}

}  // namespace kv
