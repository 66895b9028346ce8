// Receipts on roll printers (ESC/POS raster pictures, to a network printer, a device file or a CUPS queue)
// and the UPI payment code on the page and the receipt.

#include "appfixture.h"
#include "common/payment.h"
#include "common/settingsfile.h"
#include "display/fonts.h"
#include "print/escpos.h"
#include "print/formprinter.h"
#include "print/receipt.h"
#include "print/receiptdevice.h"
#include "sales/salespanel.h"
#include "store/datastore.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextLayout>
#include <QtTest>
#include <condition_variable>
#include <cups/cups.h>
#include <deque>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kv;
using kv::test::RunningProgram;

namespace {

const QString kSep(12, u' ');
const QString kTamilName = QStringLiteral("பொன்னி அரிசி (புழுங்கல்)");
const QString kLongName = QStringLiteral("Extra Long Premium Sandalwood Bathing Soap Family Pack With Free Gift");

// ---- A receipt printer's view of the bytes ----

// What a receipt printer makes of the bytes: the commands it met, and the picture the raster commands
// draw, row under row.
struct DecodedReceipt {
    QString error;           // the first byte the printer would not understand; empty when all were understood
    int statusRequests = 0;  // DLE EOT n before the receipt
    bool startsAfresh = false;
    int drawerPulses = 0;
    bool drawerBeforePicture = true;
    QList<int> bandRows;
    QImage picture;  // Format_Mono, index 1 black
    int feedLines = 0;
    bool endsWithCut = false;
};

DecodedReceipt decodeEscPos(const QByteArray& bytes)
{
    DecodedReceipt out;
    QList<QByteArray> rows;
    int rowBytes = -1;
    qsizetype pos = 0;
    const auto at = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes[i]) : 0x100; };
    const auto fail = [&](const QString& why) {
        out.error = QStringLiteral("%1 at byte %2").arg(why).arg(pos);
        return out;
    };
    while (pos < bytes.size()) {
        const uint c0 = at(pos), c1 = at(pos + 1);
        if (out.endsWithCut)
            return fail(QStringLiteral("bytes after the cut"));
        if (c0 == 0x10 && c1 == 0x04 && pos + 2 < bytes.size()) {
            if (out.startsAfresh)
                return fail(QStringLiteral("a status request inside the receipt"));
            ++out.statusRequests;
            pos += 3;
        } else if (c0 == 0x1b && c1 == '@') {
            if (pos != 3 * out.statusRequests)
                return fail(QStringLiteral("ESC @ not first"));
            out.startsAfresh = true;
            pos += 2;
        } else if (c0 == 0x1b && c1 == 'p') {
            if (at(pos + 2) != 0 || at(pos + 3) != 25 || at(pos + 4) != 250)
                return fail(QStringLiteral("a drawer pulse other than ESC p 0 25 250"));
            ++out.drawerPulses;
            out.drawerBeforePicture = rows.isEmpty();
            pos += 5;
        } else if (c0 == 0x1d && c1 == 'v' && at(pos + 2) == '0') {
            if (at(pos + 3) != 0)
                return fail(QStringLiteral("a raster mode other than normal"));
            const int width = int(at(pos + 4) | (at(pos + 5) << 8));
            const int height = int(at(pos + 6) | (at(pos + 7) << 8));
            if (rowBytes >= 0 && width != rowBytes)
                return fail(QStringLiteral("bands of different widths"));
            rowBytes = width;
            pos += 8;
            if (pos + qsizetype(width) * height > bytes.size())
                return fail(QStringLiteral("a band cut short"));
            for (int y = 0; y < height; ++y, pos += width)
                rows.append(bytes.mid(pos, width));
            out.bandRows.append(height);
        } else if (c0 == 0x1b && c1 == 'd' && pos + 2 < bytes.size()) {
            out.feedLines += int(at(pos + 2));
            pos += 3;
        } else if (c0 == 0x1d && c1 == 'V' && at(pos + 2) == 66 && pos + 3 < bytes.size()) {
            out.endsWithCut = true;
            pos += 4;
        } else {
            return fail(QStringLiteral("unknown byte 0x%1").arg(c0, 2, 16, QLatin1Char('0')));
        }
    }
    if (rowBytes > 0) {
        out.picture = QImage(rowBytes * 8, int(rows.size()), QImage::Format_Mono);
        out.picture.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        for (int y = 0; y < rows.size(); ++y)
            std::memcpy(out.picture.scanLine(y), rows[y].constData(), size_t(rowBytes));
    }
    return out;
}

// Black dots of a picture as 0/1, row by row.
struct Dots {
    int width = 0, height = 0;
    std::vector<uint8_t> black;
    explicit Dots(const QImage& picture) : width(picture.width()), height(picture.height())
    {
        const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
        black.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                black[size_t(y) * size_t(width) + size_t(x)] = grey.constScanLine(y)[x] < 128 ? 1 : 0;
    }
    bool at(int x, int y) const { return black[size_t(y) * size_t(width) + size_t(x)] != 0; }
    // The smallest rectangle holding every black dot (empty when there is none).
    QRect ink() const
    {
        QRect box;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y))
                    box |= QRect(x, y, 1, 1);
        return box;
    }
};

// Whether the black dots of part (within its ink) appear exactly, dot for dot, somewhere in whole.
bool containsPicture(const QImage& whole, const QImage& part)
{
    const Dots big(whole), small(part);
    const QRect ink = small.ink();
    if (ink.isEmpty())
        return false;
    for (int top = 0; top + ink.height() <= big.height; ++top)
        for (int left = 0; left + ink.width() <= big.width; ++left) {
            bool same = true;
            for (int y = 0; y < ink.height() && same; ++y)
                for (int x = 0; x < ink.width() && same; ++x)
                    same = big.at(left + x, top + y) == small.at(ink.left() + x, ink.top() + y);
            if (same)
                return true;
        }
    return false;
}

// The text of every QR code zbarimg finds in a picture file, one a line; empty when it finds none.
QString qrCodesIn(const QString& pictureFile)
{
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), pictureFile});
    if (!zbar.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

QString savedPicture(const QImage& picture, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    // A white border, as paper has around a code.
    QImage framed(picture.width() + 40, picture.height() + 40, QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter(&framed).drawImage(20, 20, picture);
    return framed.save(path) ? path : QString();
}

// ---- A receipt printer on the network: a listener on 127.0.0.1 in a thread of its own ----

class NetworkReceiptPrinter {
public:
    // statusAnswers: the bytes it answers to DLE EOT 2 and DLE EOT 4 before a receipt; empty: it answers
    // none (as many printers do not).
    explicit NetworkReceiptPrinter(QByteArray statusAnswers = QByteArray()) : m_statusAnswers(std::move(statusAnswers))
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        m_thread = std::thread([this, &listening] { run(listening); });
        m_port = port.get();
    }
    ~NetworkReceiptPrinter()
    {
        m_stop = true;
        m_thread.join();
    }
    NetworkReceiptPrinter(const NetworkReceiptPrinter&) = delete;
    NetworkReceiptPrinter& operator=(const NetworkReceiptPrinter&) = delete;

    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }

    // The bytes of the next connection once its sender closed it; empty when none came within a minute.
    QByteArray nextReceipt()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_received.wait_for(lock, std::chrono::minutes(1), [this] { return !m_jobs.empty(); }))
            return QByteArray();
        QByteArray job = m_jobs.front();
        m_jobs.pop_front();
        return job;
    }
    int waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_jobs.size());
    }

private:
    void run(std::promise<quint16>& listening)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        listening.set_value(server.serverPort());
        while (!m_stop) {
            if (!server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            QByteArray job;
            int answered = 0;
            while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(30000)) {
                job += socket->readAll();
                // Status requests come before the receipt, three bytes each.
                for (; job.size() >= 3 * answered + 3 && job[3 * answered] == 0x10 && job[3 * answered + 1] == 0x04;
                     ++answered) {
                    const char n = job[3 * answered + 2];
                    if (m_statusAnswers.size() == 2 && (n == 2 || n == 4)) {
                        socket->write(m_statusAnswers.mid(n == 2 ? 0 : 1, 1));
                        socket->waitForBytesWritten(1000);
                    }
                }
            }
            job += socket->readAll();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(job);
            m_received.notify_all();
        }
    }

    const QByteArray m_statusAnswers;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    quint16 m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_received;
    std::deque<QByteArray> m_jobs;
};

// A network receipt printer with a small buffer (as printers have) that takes a connection and then reads
// nothing (a jammed printer), or only the first bytes of a receipt before it closes the connection.
class StalledReceiptPrinter {
public:
    // readBeforeClosing: 0 reads nothing and keeps the connection open; else reads that many bytes, then
    // closes. onConnection runs on the window's thread once a connection is taken.
    explicit StalledReceiptPrinter(int readBeforeClosing = 0, std::function<void()> onConnection = {})
        : m_readBeforeClosing(readBeforeClosing), m_onConnection(std::move(onConnection))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Taken by the connections it accepts: the window the printer offers stays a few kilobytes.
        const int small = 2048;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qWarning("the stalled printer could not listen: %s", std::strerror(errno));
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StalledReceiptPrinter()
    {
        ::shutdown(m_listener, SHUT_RDWR);  // ends the accept
        m_thread.join();
        ::close(m_listener);
        for (int fd : m_connections)
            ::close(fd);
    }
    StalledReceiptPrinter(const StalledReceiptPrinter&) = delete;
    StalledReceiptPrinter& operator=(const StalledReceiptPrinter&) = delete;

    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }
    int connections() const { return m_accepted; }
    // How the sender ended the first connection, read now: "reset", "closed" (an orderly end) or "open".
    QString firstConnectionEnd()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_connections.empty())
            return QStringLiteral("none");
        char sink[4096];
        for (;;) {
            const ssize_t n = ::recv(m_connections.front(), sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0)
                continue;
            if (n == 0)
                return QStringLiteral("closed");
            return errno == ECONNRESET ? QStringLiteral("reset") : QStringLiteral("open");
        }
    }

private:
    void run()
    {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            ++m_accepted;
            if (m_readBeforeClosing > 0) {
                QByteArray taken(m_readBeforeClosing, '\0');
                qsizetype got = 0;
                ssize_t n = 0;
                while (got < taken.size() && (n = ::recv(fd, taken.data() + got, size_t(taken.size() - got), 0)) > 0)
                    got += n;
                ::close(fd);
            } else {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_connections.push_back(fd);
            }
            if (m_onConnection)
                QMetaObject::invokeMethod(&m_context, m_onConnection, Qt::QueuedConnection);
        }
    }

    const int m_readBeforeClosing;
    const std::function<void()> m_onConnection;
    QObject m_context;  // a call it posts goes with it
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::atomic<int> m_accepted{0};
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// ---- A CUPS server of the test's own: its configuration, spool and socket in a temporary folder ----

class CupsServer {
public:
    // Starts cupsd; error() says why not when it did not come up.
    CupsServer()
    {
        // cupsd runs its backends as the lp user, who must reach the spool folder.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        const QDir dir(m_dir.path());
        for (const char* sub : {"spool", "cache", "state", "log"})
            dir.mkdir(QString::fromLatin1(sub));
        write(QStringLiteral("cupsd.conf"), QStringLiteral("Listen %1\nLogLevel info\nBrowsing Off\nWebInterface No\n"
                                                           "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                                           "  Allow all\n</Location>\n")
                                                .arg(socket()));
        write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/spool\nCacheDir %1/cache\n"
                             "StateDir %1/state\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\n")
                  .arg(m_dir.path()));
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(cupsd(), {QStringLiteral("-f"), QStringLiteral("-c"), dir.filePath(QStringLiteral("cupsd.conf")),
                                QStringLiteral("-s"), dir.filePath(QStringLiteral("cups-files.conf"))});
        if (!m_cupsd.waitForStarted()) {
            m_error = QStringLiteral("cupsd did not start: %1").arg(m_cupsd.errorString());
            return;
        }
        // Up when its socket answers (cupsd makes the socket file before it listens); half a minute without
        // an answer is a hang.
        const auto answers = [this] {
            QLocalSocket probe;
            probe.connectToServer(socket());
            return probe.waitForConnected(1000);
        };
        if (QTest::qWaitFor([&] { return m_cupsd.state() != QProcess::Running || answers(); }, 30000) &&
            m_cupsd.state() == QProcess::Running)
            return;
        m_error = QStringLiteral("cupsd did not come up: %1 %2").arg(QString::fromLocal8Bit(m_cupsd.readAll()), log());
    }
    ~CupsServer()
    {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(20000))
            m_cupsd.kill();
    }

    static QString cupsd() { return QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/sbin"}); }
    QString error() const { return m_error; }
    QString socket() const { return QDir(m_dir.path()).filePath(QStringLiteral("cups.sock")); }
    QString log() const
    {
        QFile file(QDir(m_dir.path()).filePath(QStringLiteral("log/error_log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(2000)) : QString();
    }
    // Makes a raw queue (no driver, no filter) whose printer is at a socket:// address.
    bool addRawQueue(const QString& name, const QString& deviceUri, QString* why)
    {
        return run(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), name, QStringLiteral("-v"), deviceUri, QStringLiteral("-E")}, why);
    }
    // Runs one of CUPS's administration commands against this server.
    bool run(const QString& command, const QStringList& args, QString* why)
    {
        QProcess admin;
        admin.setProcessChannelMode(QProcess::MergedChannels);
        admin.start(QStandardPaths::findExecutable(command, {"/usr/sbin", "/usr/bin"}),
                    QStringList{QStringLiteral("-h"), socket()} + args);
        if (admin.waitForFinished(60000) && admin.exitStatus() == QProcess::NormalExit && admin.exitCode() == 0)
            return true;
        *why = command + u' ' + QString::fromLocal8Bit(admin.readAll()) + log();
        return false;
    }

private:
    void write(const QString& name, const QString& content)
    {
        QFile file(QDir(m_dir.path()).filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(content.toUtf8());
    }

    QTemporaryDir m_dir{QStringLiteral("/tmp/kvcups-XXXXXX")};
    QProcess m_cupsd;
    QString m_error;
};

// ---- The program ----

struct ReceiptFixture {
    RunningProgram program;
    // Asked for a printer only when a test expects the dialog.
    test::PdfPrinting dialog{program.programFolder.filePath(QStringLiteral("bill.pdf"))};

    bool start()
    {
        program.file.exec("INSERT INTO Stocks VALUES (1, 'Rice', 50, 40, 35, '')");
        program.file.exec(QStringLiteral("INSERT INTO Stocks VALUES (2, '%1', 20, 64, 60, '')").arg(kTamilName));
        program.file.exec(QStringLiteral("INSERT INTO Stocks VALUES (3, '%1', 10, 1238, 1100, '')").arg(kLongName));
        if (!program.start())
            return false;
        QTest::mouseClick(program.find<QPushButton>("cmdsale"), Qt::LeftButton);
        panel()->clockTick();
        return true;
    }
    SalesPanel* panel() const { return program.find<SalesPanel>("sellfrm"); }
    // Writes a setting into the settings file beside the program, as a shop would.
    void set(const char* section, const char* key, const QString& value)
    {
        QString error;
        QVERIFY2(settingsfile::setValue(program.programFolder.filePath(QStringLiteral("kavolar.conf")),
                                        QString::fromLatin1(section), QString::fromLatin1(key), value, &error),
                 qPrintable(error));
    }
    void fill(int n, const QString& item, const QString& quantity, const QString& unitPrice)
    {
        test::fillSalesLine(panel(), n, item, quantity, unitPrice);
    }
    // A Tamil item, a long Latin one and a short one, and a buyer of two lines: 128 + 1,238 + 120.
    BillContent compose()
    {
        fill(1, "2" + kSep + kTamilName, "2", "64");
        fill(2, "3" + kSep + kLongName, "1", "1238");
        fill(5, "1" + kSep + "Rice", "3", "40");
        panel()
            ->findChild<QPlainTextEdit*>(QStringLiteral("buyertxt"))
            ->setPlainText(QStringLiteral("Kannan\nMain Road"));
        return panel()->bill();
    }
    void print()
    {
        QTest::mouseClick(panel()->findChild<QPushButton*>(QStringLiteral("cmdbillprint")), Qt::LeftButton);
    }
    // Shows a stored bill in the viewer and presses its print button.
    void reprint(const QString& number)
    {
        QTest::mouseClick(program.find<QPushButton>("cmdbillview"), Qt::LeftButton);
        auto* viewer = program.find<QWidget>("frmBillView");
        auto* box = viewer->findChild<QLineEdit*>(QStringLiteral("txtbillno"));
        box->setText(number);
        QTest::keyClick(box, Qt::Key_Return);
        QTest::mouseClick(viewer->findChild<QPushButton*>(QStringLiteral("cmdbillREPRINT")), Qt::LeftButton);
    }
    QString savedBills() const { return program.file.query("SELECT count(*) FROM bills"); }
};

// The page or receipt setup the program builds from these shop settings.
PageSetup shopSetup(const QString& name, const QString& upi = QString())
{
    return {QString(), name, QString(), QString(), upi};
}

}  // namespace

class ReceiptTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void paymentLink_data();
    void paymentLink();
    void printerSettings_data();
    void printerSettings();

    void rasterBytes_data();
    void rasterBytes();
    void receiptLayout_data();
    void receiptLayout();

    void receiptOnThePrinter_data();
    void receiptOnThePrinter();
    void unreachablePrinter_data();
    void unreachablePrinter();
    void printedAgainOnceThePrinterIsBack();
    void receiptCarriesTheStoredNumber();
    void receiptThroughTheDialog();
    void settingTypedWrongStopsThePrint_data();
    void settingTypedWrongStopsThePrint();
    void receiptPrinterNamedWrongly();
    void receiptToACupsQueue();
    void printerStatus_data();
    void printerStatus();
    void stalledPrinter_data();
    void stalledPrinter();
    void printerClosesMidJob();
    void cupsQueueBusyWithAnotherJob();

    void pageWithoutCodeUnchanged();
    void paymentCodeOnThePage();
    void longShopNameOnThePage_data();
    void longShopNameOnThePage();
    void longTamilShopName();
};

// ---- The payment link ----

void ReceiptTest::paymentLink_data()
{
    QTest::addColumn<QString>("vpa");
    QTest::addColumn<QString>("shop");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("bill");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("link");
    QTest::newRow("plain") << "murugan@okaxis"
                           << "Murugan Stores" << 1234.5 << "100001"
                           << "en_US"
                           << "upi://pay?pa=murugan@okaxis&pn=Murugan%20Stores&am=1234.50&cu=INR&tn=Bill%20100001";
    QTest::newRow("nothing to pay") << "murugan@okaxis"
                                    << "M" << 0.0 << "7"
                                    << "en_US"
                                    << "upi://pay?pa=murugan@okaxis&pn=M&am=0.00&cu=INR&tn=Bill%207";
    QTest::newRow("rounded up to the next rupee") << "m@bank"
                                                  << "M" << 99999.999 << "100002"
                                                  << "en_US"
                                                  << "upi://pay?pa=m@bank&pn=M&am=100000.00&cu=INR&tn=Bill%20100002";
    QTest::newRow("half a paisa rounds away from zero") << "m@bank"
                                                        << "M" << 0.125 << "1"
                                                        << "en_US"
                                                        << "upi://pay?pa=m@bank&pn=M&am=0.13&cu=INR&tn=Bill%201";
    QTest::newRow("a comma locale still writes a dot") << "m@bank"
                                                       << "M" << 1234.5 << "1"
                                                       << "de_DE"
                                                       << "upi://pay?pa=m@bank&pn=M&am=1234.50&cu=INR&tn=Bill%201";
    QTest::newRow("characters of a link's own are encoded")
        << " shop.name-1@ok bank "
        << "A&B=C?D#E+F%G/H, 'x'" << 5.0 << "12"
        << "en_US"
        << "upi://"
           "pay?pa=shop.name-1@ok%20bank&pn=A%26B%3DC%3FD%23E%2BF%25G%2FH%2C%20%27x%27&am=5.00&cu=INR&tn=Bill%2012";
    // சரவணா: U+0B9A U+0BB0 U+0BB5 U+0BA3 U+0BBE, three bytes each in UTF-8.
    QTest::newRow("Tamil shop name") << "saravana@upi" << QStringLiteral("சரவணா ஸ்டோர்") << 10.0 << "100001"
                                     << "en_US"
                                     << "upi://pay?pa=saravana@upi&pn=%E0%AE%9A%E0%AE%B0%E0%AE%B5%E0%AE%A3%E0%AE%BE%20"
                                        "%E0%AE%B8%E0%AF%8D%E0%AE%9F%E0%AF%8B%E0%AE%B0%E0%AF%8D&am=10.00&cu=INR&"
                                        "tn=Bill%20100001";
    QTest::newRow("no address: no link") << ""
                                         << "M" << 10.0 << "1"
                                         << "en_US"
                                         << "";
    QTest::newRow("blanks only: no link") << "   "
                                          << "M" << 10.0 << "1"
                                          << "en_US"
                                          << "";
    QTest::newRow("a negative total: no link") << "m@bank"
                                               << "M" << -10.0 << "1"
                                               << "en_US"
                                               << "";
}

void ReceiptTest::paymentLink()
{
    QFETCH(QString, vpa);
    QFETCH(QString, shop);
    QFETCH(double, amount);
    QFETCH(QString, bill);
    QFETCH(QString, locale);
    QFETCH(QString, link);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(upiPaymentLink(vpa, shop, amount, bill), link);
}

// ---- The settings ----

void ReceiptTest::printerSettings_data()
{
    QTest::addColumn<QString>("file");           // the settings file's lines
    QTest::addColumn<QStringList>("variables");  // "NAME=value"
    QTest::addColumn<int>("roll");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("drawer");
    QTest::addColumn<QString>("upi");
    QTest::newRow("nothing set: the page, no code") << "" << QStringList{} << 0 << "" << false << "";
    QTest::newRow("58 mm, a device file, the drawer")
        << "[print]\nreceipt=58\ndevice=/dev/usb/lp0\ndrawer=yes\n[shop]\nupi=murugan@okaxis\n"
        << QStringList{} << 58 << "/dev/usb/lp0" << true << "murugan@okaxis";
    QTest::newRow("80mm written with its unit, a network printer")
        << "[print]\nreceipt= 80 mm\ndevice= tcp://192.168.1.50:9100 \ndrawer=no\n"
        << QStringList{} << 80 << "tcp://192.168.1.50:9100" << false << "";
    QTest::newRow("a width no roll has: the page") << "[print]\nreceipt=76\n"
                                                   << QStringList{} << 0 << "" << false << "";
    QTest::newRow("drawer written otherwise") << "[print]\ndrawer=TRUE\n" << QStringList{} << 0 << "" << true << "";
    QTest::newRow("the variables win") << "[print]\nreceipt=58\ndevice=FileQueue\n[shop]\nupi=file@bank\n"
                                       << QStringList{"KAVOLAR_PRINT_RECEIPT=80", "KAVOLAR_PRINT_DEVICE=VariableQueue",
                                                      "KAVOLAR_PRINT_DRAWER=yes", "KAVOLAR_SHOP_UPI=variable@bank"}
                                       << 80 << "VariableQueue" << true << "variable@bank";
}

void ReceiptTest::printerSettings()
{
    QFETCH(QString, file);
    QFETCH(QStringList, variables);
    QFETCH(int, roll);
    QFETCH(QString, device);
    QFETCH(bool, drawer);
    QFETCH(QString, upi);
    QTemporaryDir folder;
    QFile conf(QDir(folder.path()).filePath(QStringLiteral("kavolar.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(file.toUtf8());
    conf.close();
    test::ScopedEnvironment environment;
    for (const QString& variable : variables)
        environment.set(qPrintable(variable.section(u'=', 0, 0)), variable.section(u'=', 1));
    const StoreSettings settings = StoreSettings::load(folder.path());
    QCOMPARE(settings.receiptWidth, roll);
    QCOMPARE(settings.receiptDevice, device);
    QCOMPARE(settings.cashDrawer, drawer);
    QCOMPARE(settings.shopUpi, upi);
}

// ---- The bytes and the picture ----

void ReceiptTest::rasterBytes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("drawer");
    QTest::addColumn<QList<int>>("bands");
    QTest::newRow("one row") << 384 << 1 << false << QList<int>{1};
    QTest::newRow("one full band, drawer") << 576 << 255 << true << QList<int>{255};
    QTest::newRow("one row more than a band") << 384 << 256 << false << QList<int>{255, 1};
    QTest::newRow("a long receipt, drawer") << 576 << 1000 << true << QList<int>{255, 255, 255, 235};
    // A width that is no whole number of bytes: the spare bits of each row's last byte stay blank.
    QTest::newRow("odd width") << 21 << 3 << false << QList<int>{3};
}

// Any picture comes out as the printer's rows, in bands, between the start and the cut.
void ReceiptTest::rasterBytes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, drawer);
    QFETCH(QList<int>, bands);
    QImage picture(width, height, QImage::Format_Mono);
    picture.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    QRandomGenerator random(uint(width * 7919 + height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, random.bounded(2));
    // Bits past the width in a row's last byte (Qt leaves them as they happen to be) must not print.
    if (width % 8 != 0)
        for (int y = 0; y < height; ++y)
            picture.scanLine(y)[width / 8] |= uchar(0xff >> (width % 8));

    const DecodedReceipt decoded = decodeEscPos(escPosReceipt(picture, drawer));
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QVERIFY(decoded.startsAfresh);
    QCOMPARE(decoded.drawerPulses, drawer ? 1 : 0);
    QVERIFY(decoded.drawerBeforePicture);
    QCOMPARE(decoded.bandRows, bands);
    QVERIFY(decoded.feedLines > 0);
    QVERIFY(decoded.endsWithCut);
    QCOMPARE(decoded.picture.width(), (width + 7) / 8 * 8);
    QCOMPARE(decoded.picture.copy(0, 0, width, height).convertToFormat(QImage::Format_RGB32),
             picture.convertToFormat(QImage::Format_RGB32));
    for (int y = 0; y < height; ++y)
        for (int x = width; x < decoded.picture.width(); ++x)
            QCOMPARE(decoded.picture.pixelIndex(x, y), 0);

    // A picture in colour is made black and white first: dark dots print, light ones do not.
    QImage colour(width, height, QImage::Format_RGB32);
    colour.fill(QColor(230, 230, 230));
    colour.setPixel(0, 0, qRgb(20, 20, 20));
    const DecodedReceipt fromColour = decodeEscPos(escPosReceipt(colour, false));
    QCOMPARE(fromColour.picture.pixelIndex(0, 0), 1);
    QCOMPARE(Dots(fromColour.picture).ink(), QRect(0, 0, 1, 1));
}

void ReceiptTest::receiptLayout_data()
{
    QTest::addColumn<int>("roll");
    QTest::addColumn<int>("dots");
    QTest::newRow("58 mm") << 58 << 384;
    QTest::newRow("80 mm") << 80 << 576;
}

// The receipt is as wide as the roll prints, holds the Tamil name shaped by a Tamil font, wraps a long name
// within the margins, and prints nothing of a line the bill does not use.
void ReceiptTest::receiptLayout()
{
    QFETCH(int, roll);
    QFETCH(int, dots);
    QCOMPARE(receiptDots(roll), dots);
    BillContent bill;
    bill.date = QStringLiteral("05/Jan/2007");
    bill.lines[0] = {"2" + kSep + kTamilName, "2", "064.00", "128.00"};
    bill.lines[3] = {"3" + kSep + kLongName, "1", "1,238.00", "1,238.00"};
    bill.grandTotal = QStringLiteral("1,366.00");
    const QImage receipt = receiptImage(bill, QStringLiteral("100001"), shopSetup(QStringLiteral("Murugan")), dots);
    QCOMPARE(receipt.width(), dots);
    QCOMPARE(receipt.format(), QImage::Format_Mono);

    // The Tamil name: each of its words drawn by a Tamil font (no missing glyph), and its picture is on the
    // receipt.
    const QStringList tamilFamilies = QFontDatabase::families(QFontDatabase::Tamil);
    // Some families are listed once per foundry: "TSCu_Paranar [MACR]".
    const auto isTamilFamily = [&](const QString& family) {
        return std::any_of(tamilFamilies.begin(), tamilFamilies.end(), [&](const QString& listed) {
            return listed == family || listed.startsWith(family + QLatin1String(" ["));
        });
    };
    for (QString word : kTamilName.split(u' ')) {
        word.remove(u'(').remove(u')');
        QTextLayout shaped(word, ReceiptLayout::font(ReceiptLayout::Size::Normal));
        shaped.beginLayout();
        shaped.createLine();
        shaped.endLayout();
        const QList<QGlyphRun> runs = shaped.glyphRuns();
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun& run : runs) {
            QVERIFY2(isTamilFamily(run.rawFont().familyName()), qPrintable(run.rawFont().familyName()));
            for (quint32 glyph : run.glyphIndexes())
                QVERIFY(glyph != 0);
        }
    }
    for (const QString& name : {kTamilName, kLongName}) {
        ReceiptLayout alone(dots);
        alone.addText(name);
        QVERIFY2(containsPicture(receipt, alone.image()), qPrintable(name));
    }
    // The long name takes more than one line, and no line runs into the margins.
    ReceiptLayout oneLine(dots), longName(dots);
    oneLine.addText(QStringLiteral("Rice"));
    longName.addText(kLongName);
    QVERIFY(longName.height() >= 2 * oneLine.height());
    const QRect ink = Dots(receipt).ink();
    QVERIFY2(ink.left() >= 4 && ink.right() < dots - 4,
             qPrintable(QStringLiteral("ink %1..%2").arg(ink.left()).arg(ink.right())));
    // A word longer than a line is broken rather than cut off.
    ReceiptLayout oneWord(dots);
    oneWord.addText(QString(60, u'W'));
    QVERIFY(oneWord.height() >= 2 * oneLine.height());
    QVERIFY(Dots(oneWord.image()).ink().right() < dots - 4);

    // Two lines of the bill, two blocks: a bill with a third line is longer by one block.
    BillContent more = bill;
    more.lines[7] = {"1" + kSep + "Rice", "3", "040.00", "120.00"};
    const QImage longer = receiptImage(more, QStringLiteral("100001"), shopSetup(QStringLiteral("Murugan")), dots);
    QVERIFY(longer.height() > receipt.height());
    ReceiptLayout rice(dots);
    rice.addText(QStringLiteral("Rice"));
    QVERIFY(containsPicture(longer, rice.image()));
    QVERIFY(!containsPicture(receipt, rice.image()));
}

// ---- Printing through the program ----

void ReceiptTest::receiptOnThePrinter_data()
{
    QTest::addColumn<int>("roll");
    QTest::addColumn<bool>("drawer");
    QTest::addColumn<bool>("network");  // else a device file
    QTest::newRow("58 mm on the network") << 58 << false << true;
    QTest::newRow("80 mm on the network, drawer") << 80 << true << true;
    QTest::newRow("58 mm device file, drawer") << 58 << true << false;
}

// The print button with a receipt printer set: no dialog, the bill saved, the receipt's bytes at the
// printer, decoding to the receipt of the stored number; the viewer prints it there again.
void ReceiptTest::receiptOnThePrinter()
{
    QFETCH(int, roll);
    QFETCH(bool, drawer);
    QFETCH(bool, network);
    const bool canDecode = !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty();
    ReceiptFixture f;
    QVERIFY(f.start());
    NetworkReceiptPrinter printer;
    const QString deviceFile = f.program.programFolder.filePath(QStringLiteral("lp0"));
    QFile(deviceFile).open(QIODevice::WriteOnly);  // a device file exists before anyone writes to it
    const auto received = [&] {
        if (network)
            return printer.nextReceipt();
        QFile file(deviceFile);
        QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        file.resize(0);
        return bytes;
    };
    f.set("shop", "name", QStringLiteral("Lakshmi & Sons, Madurai"));
    f.set("shop", "upi", QStringLiteral("lakshmi@okaxis"));
    f.set("print", "receipt", QString::number(roll));
    f.set("print", "device", network ? printer.address() : deviceFile);
    if (drawer)
        f.set("print", "drawer", QStringLiteral("yes"));
    const BillContent bill = f.compose();
    f.print();

    QCOMPARE(f.dialog.asked, 0);
    QVERIFY(f.program.messages.boxes.isEmpty());
    QCOMPARE(f.savedBills(), QStringLiteral("1"));
    QCOMPARE(f.panel()->billNumber(), QStringLiteral("100002"));
    const QByteArray bytes = received();
    const DecodedReceipt decoded = decodeEscPos(bytes);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QVERIFY(decoded.startsAfresh);
    QVERIFY(decoded.endsWithCut);
    QVERIFY(bytes.endsWith(QByteArrayLiteral("\x1dV\x42\x00")));
    QCOMPARE(decoded.drawerPulses, drawer ? 1 : 0);
    QCOMPARE(decoded.statusRequests, network ? 2 : 0);  // asked, and printed to without an answer
    for (int rows : decoded.bandRows)
        QVERIFY(rows <= 255);
    const PageSetup setup = shopSetup(QStringLiteral("Lakshmi & Sons, Madurai"), QStringLiteral("lakshmi@okaxis"));
    const QImage expected = receiptImage(bill, QStringLiteral("100001"), setup, receiptDots(roll));
    QCOMPARE(decoded.picture.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    ReceiptLayout tamil(receiptDots(roll));
    tamil.addText(kTamilName);
    QVERIFY(containsPicture(decoded.picture, tamil.image()));
    if (canDecode) {
        const QString picture = savedPicture(decoded.picture, f.program.programFolder.path(), QStringLiteral("r.png"));
        QCOMPARE(qrCodesIn(picture), QStringLiteral("upi://pay?pa=lakshmi@okaxis&pn=Lakshmi%20%26%20Sons%2C%20Madurai&"
                                                    "am=1486.00&cu=INR&tn=Bill%20100001"));
    }

    // The viewer prints the stored bill again, to the same printer, the same bytes.
    f.reprint(QStringLiteral("100001"));
    QCOMPARE(f.dialog.asked, 0);
    QVERIFY(f.program.messages.boxes.isEmpty());
    QCOMPARE(received(), bytes);
    QCOMPARE(f.savedBills(), QStringLiteral("1"));
    if (!canDecode)
        QSKIP("zbarimg (zbar-tools) is not installed: the payment code was not read back");
}

void ReceiptTest::unreachablePrinter_data()
{
    QTest::addColumn<QString>("device");  // FOLDER: a folder of the test's own, PORT: one where nothing listens
    QTest::addColumn<QString>("reason");
    QTest::newRow("network printer not listening")
        << "tcp://127.0.0.1:PORT"
        << "the receipt printer at 127.0.0.1:PORT could not be reached (Connection refused)";
    QTest::newRow("no such device file") << "FOLDER/usb/lp0"
                                         << "the receipt printer FOLDER/usb/lp0 could not be opened (No such file or "
                                            "directory)";
    // A printer that is switched off behind its device file: the program must not wait for it for ever.
    QTest::newRow("a device file nobody takes from")
        << "FOLDER/lp-off"
        << "the receipt printer FOLDER/lp-off could not be opened (No such device or address)";
    QTest::newRow("no such queue") << "KavolarNoSuchQueue"
                                   << "the printer KavolarNoSuchQueue did not take the receipt (";
}

// A receipt printer that cannot be reached: the bill stays saved, the message says so in the printer
// error's words, the panel goes on; the viewer's print says the same without saving anything.
void ReceiptTest::unreachablePrinter()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    ReceiptFixture f;
    QVERIFY(f.start());
    const QString port = QString::number(closedPort());
    for (QString* text : {&device, &reason})
        text->replace(QLatin1String("FOLDER"), f.program.programFolder.path()).replace(QLatin1String("PORT"), port);
    QVERIFY(::mkfifo(QFile::encodeName(f.program.programFolder.filePath(QStringLiteral("lp-off"))).constData(), 0600) ==
            0);
    f.set("print", "receipt", QStringLiteral("58"));
    f.set("print", "device", device);
    f.compose();
    f.print();
    QCOMPARE(f.dialog.asked, 0);
    QCOMPARE(f.program.messages.boxes.size(), 1);
    const auto& box = f.program.messages.boxes[0];
    QCOMPARE(box.title, QStringLiteral("Printer Error"));
    QVERIFY2(box.text.startsWith(QStringLiteral("Bill 100001 was saved but could not be printed: ") + reason),
             qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QStringLiteral(". Print it again from the bill viewer.")), qPrintable(box.text));
    QCOMPARE(f.savedBills(), QStringLiteral("1"));
    QCOMPARE(f.program.file.query("SELECT stockqty FROM Stocks WHERE serialno = 1"), QStringLiteral("47.0"));
    QCOMPARE(f.panel()->billNumber(), QStringLiteral("100002"));

    f.reprint(QStringLiteral("100001"));
    QCOMPARE(f.program.messages.boxes.size(), 2);
    QVERIFY2(f.program.messages.boxes[1].text.startsWith(QStringLiteral("Bill 100001 could not be printed: ") + reason),
             qPrintable(f.program.messages.boxes[1].text));
    QCOMPARE(f.savedBills(), QStringLiteral("1"));
}

// A bill saved while its printer was off prints from the viewer once the printer is back.
void ReceiptTest::printedAgainOnceThePrinterIsBack()
{
    ReceiptFixture f;
    QVERIFY(f.start());
    f.set("print", "receipt", QStringLiteral("80"));
    f.set("print", "device", QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort()));
    const BillContent bill = f.compose();
    f.print();
    QCOMPARE(f.program.messages.boxes.size(), 1);

    NetworkReceiptPrinter printer;
    f.set("print", "device", printer.address());
    f.reprint(QStringLiteral("100001"));
    QCOMPARE(f.program.messages.boxes.size(), 1);
    const DecodedReceipt decoded = decodeEscPos(printer.nextReceipt());
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    const QImage expected = receiptImage(bill, QStringLiteral("100001"),
                                         shopSetup(QString::fromLatin1(StoreSettings::kDefaultShopName)), 576);
    QCOMPARE(decoded.picture.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
}

// Another till took the number the panel shows: the receipt carries the number the bill is stored under.
void ReceiptTest::receiptCarriesTheStoredNumber()
{
    ReceiptFixture f;
    QVERIFY(f.start());
    NetworkReceiptPrinter printer;
    f.set("print", "receipt", QStringLiteral("58"));
    f.set("print", "device", printer.address());
    QCOMPARE(f.panel()->billNumber(), QStringLiteral("100001"));
    const BillContent bill = f.compose();
    QCOMPARE(openDataStore(f.program.file.settings())->saveBill(BillContent{}, {}), qint64(100001));
    f.print();
    for (const auto& box : f.program.messages.boxes)
        QVERIFY2(!box.text.contains(QStringLiteral("could not be printed")), qPrintable(box.text));
    const QImage printed = decodeEscPos(printer.nextReceipt()).picture.convertToFormat(QImage::Format_RGB32);
    const PageSetup setup = shopSetup(QString::fromLatin1(StoreSettings::kDefaultShopName));
    QCOMPARE(printed, receiptImage(bill, QStringLiteral("100002"), setup, 384).convertToFormat(QImage::Format_RGB32));
    QVERIFY(printed != receiptImage(bill, QStringLiteral("100001"), setup, 384).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(f.panel()->billNumber(), QStringLiteral("100003"));
}

// A receipt without a receipt printer goes through the printer dialog, on a strip as wide as the roll.
void ReceiptTest::receiptThroughTheDialog()
{
    for (const char* tool : {"pdfinfo", "pdftoppm", "zbarimg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    ReceiptFixture f;
    QVERIFY(f.start());
    f.set("print", "receipt", QStringLiteral("58"));
    f.set("shop", "upi", QStringLiteral("sample@upi"));
    f.compose();
    f.print();
    QCOMPARE(f.dialog.asked, 1);
    QVERIFY(f.program.messages.boxes.isEmpty());
    QCOMPARE(f.savedBills(), QStringLiteral("1"));
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY(info.waitForFinished());
    const QString pageInfo = QString::fromUtf8(info.readAllStandardOutput());
    // 58 mm is 164.4 points (Qt writes whole points); the strip is as long as the receipt.
    QVERIFY2(pageInfo.contains(QRegularExpression(QStringLiteral("Page size: +16[45](\\.\\d+)? x \\d+"))),
             qPrintable(pageInfo));
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("406"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), pdf, pdf.chopped(4)});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(qrCodesIn(pdf.chopped(4) + QStringLiteral(".png")),
             QStringLiteral("upi://pay?pa=sample@upi&pn=Sample%20Company&am=1486.00&cu=INR&tn=Bill%20100001"));
}

void ReceiptTest::settingTypedWrongStopsThePrint_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("reprint");  // the viewer's print button, else the sales panel's
    QTest::newRow("a roll no printer has") << "print"
                                           << "receipt"
                                           << "100" << false;
    QTest::newRow("a payee that is no UPI address") << "shop"
                                                    << "upi"
                                                    << "murugan stores@okaxis" << false;
    QTest::newRow("a drawer neither yes nor no") << "print"
                                                 << "drawer"
                                                 << "maybe" << false;
    QTest::newRow("printed again, a roll no printer has") << "print"
                                                          << "receipt"
                                                          << "100" << true;
    // Such a printer name is refused with the settings now, before the bill is saved; the printing's own
    // refusal of it stays below (receiptPrinterNamedWrongly).
    QTest::newRow("a printer neither file, address nor queue") << "print"
                                                               << "device"
                                                               << "lp0 on the desk" << false;
}

// The printing refuses a printer that is neither a device file, an address nor a queue's name, whoever asks.
void ReceiptTest::receiptPrinterNamedWrongly()
{
    const ReceiptSent sent =
        sendToReceiptPrinter(QByteArray("\x1b@"), QStringLiteral("lp0 on the desk"), QStringLiteral("Bill"));
    QVERIFY(sent.outcome == ReceiptSent::Outcome::NotPrinted);
    QCOMPARE(sent.reason, QStringLiteral("the receipt printer \"lp0 on the desk\" is neither a device file, a tcp:// "
                                         "address nor a printer's name"));
}

// The settings are read again at each print: one changed to a value that is not allowed while the program runs
// stops the print before anything is saved or sent, and says which setting holds what.
void ReceiptTest::settingTypedWrongStopsThePrint()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, reprint);
    ReceiptFixture f;
    QVERIFY(f.start());
    f.compose();
    if (reprint) {
        f.print();
        QCOMPARE(f.savedBills(), QStringLiteral("1"));
    }
    const int asked = f.dialog.asked;
    f.set(section.toLatin1().constData(), key.toLatin1().constData(), value);
    if (reprint)
        f.reprint(QStringLiteral("100001"));
    else
        f.print();
    QCOMPARE(f.dialog.asked, asked);
    QCOMPARE(f.program.messages.boxes.size(), 1);
    const QString said = f.program.messages.boxes.first().text;
    QVERIFY2(said.contains(QStringLiteral("[%1] %2").arg(section, key)) && said.contains(u'"' + value + u'"') &&
                 said.contains(QLatin1String("Nothing was saved or printed")),
             qPrintable(said));
    QCOMPARE(f.savedBills(), reprint ? QStringLiteral("1") : QStringLiteral("0"));
}

// Jobs of every queue of the server in use that are still waiting or printing.
int activeJobs()
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    return count;
}

// A receipt to a CUPS queue, raw: a cupsd of the test's own, with a queue whose printer is the test's
// network printer.
void ReceiptTest::receiptToACupsQueue()
{
    if (CupsServer::cupsd().isEmpty())
        QSKIP("cupsd (package cups) is not installed");
    if (::geteuid() != 0)
        QSKIP("cupsd starts its backends as the lp user only when it runs as root; the tests run as root in CI");
    NetworkReceiptPrinter printer;
    CupsServer cups;
    QVERIFY2(cups.error().isEmpty(), qPrintable(cups.error()));
    QString why;
    QVERIFY2(cups.addRawQueue(QStringLiteral("KavolarReceipt"),
                              QStringLiteral("socket://127.0.0.1:%1").arg(printer.port()), &why),
             qPrintable(why));
    cupsSetServer(cups.socket().toLocal8Bit().constData());
    const auto restore = qScopeGuard([] { cupsSetServer(nullptr); });

    ReceiptFixture f;
    QVERIFY(f.start());
    f.set("print", "receipt", QStringLiteral("58"));
    f.set("print", "device", QStringLiteral("KavolarReceipt"));
    f.set("print", "drawer", QStringLiteral("yes"));
    const BillContent bill = f.compose();
    f.print();
    QVERIFY2(f.program.messages.boxes.isEmpty(), qPrintable(f.program.messages.boxes.value(0).text));
    QCOMPARE(f.dialog.asked, 0);
    const QByteArray bytes = printer.nextReceipt();
    QVERIFY2(!bytes.isEmpty(), qPrintable(cups.log()));
    const DecodedReceipt decoded = decodeEscPos(bytes);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QCOMPARE(decoded.drawerPulses, 1);
    QVERIFY(decoded.endsWithCut);
    const QImage expected = receiptImage(bill, QStringLiteral("100001"),
                                         shopSetup(QString::fromLatin1(StoreSettings::kDefaultShopName)), 384);
    QCOMPARE(decoded.picture.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));

    // A queue CUPS has stopped (its printer was unplugged) still takes jobs: the till must say it did not print.
    QVERIFY2(cups.run(QStringLiteral("cupsdisable"), {QStringLiteral("KavolarReceipt")}, &why), qPrintable(why));
    f.compose();
    f.print();
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QVERIFY2(f.program.messages.boxes[0].text.startsWith(QStringLiteral(
                 "Bill 100002 was saved but could not be printed: the printer KavolarReceipt is stopped")),
             qPrintable(f.program.messages.boxes[0].text));
    QCOMPARE(activeJobs(), 0);

    // A queue whose printer does not answer keeps the job waiting: it is cancelled, so it cannot come out
    // later beside the receipt printed again from the viewer.
    QVERIFY2(cups.addRawQueue(QStringLiteral("KavolarUnplugged"),
                              QStringLiteral("socket://127.0.0.1:%1").arg(closedPort()), &why),
             qPrintable(why));
    f.set("print", "device", QStringLiteral("KavolarUnplugged"));
    f.compose();
    f.print();
    QCOMPARE(f.program.messages.boxes.size(), 2);
    // CUPS does not tell whether its backend reached the printer: the message cannot promise that nothing
    // comes out.
    QCOMPARE(f.program.messages.boxes[1].text,
             QStringLiteral("Bill 100003 was saved, but its receipt did not print in time: the printer "
                            "KavolarUnplugged did not print the receipt within 10 seconds; it was cancelled, but "
                            "CUPS had begun to send it to the printer, which may hold part of it that cannot be "
                            "called back. The receipt may still come out: look at the printer before printing it "
                            "again from the bill viewer."));
    QCOMPARE(activeJobs(), 0);
    QCOMPARE(f.savedBills(), QStringLiteral("3"));
}

void ReceiptTest::printerStatus_data()
{
    QTest::addColumn<QByteArray>("answers");  // to DLE EOT 2 (why offline) and DLE EOT 4 (the paper sensor)
    QTest::addColumn<QString>("reason");      // empty: printed
    QTest::newRow("ready") << QByteArray("\x12\x12", 2) << QString();
    QTest::newRow("paper near its end") << QByteArray("\x12\x1e", 2) << QString();
    QTest::newRow("out of paper") << QByteArray("\x72\x72", 2) << "the receipt printer at ADDRESS is out of paper";
    QTest::newRow("out of paper, told by the sensor only")
        << QByteArray("\x12\x72", 2) << "the receipt printer at ADDRESS is out of paper";
    QTest::newRow("cover open") << QByteArray("\x16\x12", 2) << "the cover of the receipt printer at ADDRESS is open";
    QTest::newRow("an error") << QByteArray("\x52\x12", 2)
                              << "the receipt printer at ADDRESS reports an error (a paper jam or a stuck cutter): "
                                 "look at its lights, then switch it off and on";
}

// A network printer that answers status requests is asked before the receipt: one out of paper or open
// gets nothing and is reported in words; a ready one prints.
void ReceiptTest::printerStatus()
{
    QFETCH(QByteArray, answers);
    QFETCH(QString, reason);
    ReceiptFixture f;
    QVERIFY(f.start());
    NetworkReceiptPrinter printer(answers);
    reason.replace(QLatin1String("ADDRESS"), QStringLiteral("127.0.0.1:%1").arg(printer.port()));
    f.set("print", "receipt", QStringLiteral("58"));
    f.set("print", "device", printer.address());
    f.compose();
    f.print();
    const QByteArray job = printer.nextReceipt();
    const DecodedReceipt decoded = decodeEscPos(job);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QCOMPARE(decoded.statusRequests, 2);
    if (reason.isEmpty()) {
        QVERIFY2(f.program.messages.boxes.isEmpty(), qPrintable(f.program.messages.boxes.value(0).text));
        QVERIFY(decoded.endsWithCut);
    } else {
        QCOMPARE(f.program.messages.boxes.size(), 1);
        QCOMPARE(f.program.messages.boxes[0].title, QStringLiteral("Printer Error"));
        QCOMPARE(f.program.messages.boxes[0].text, QStringLiteral("Bill 100001 was saved but could not be printed: %1. "
                                                                  "Print it again from the bill viewer.")
                                                       .arg(reason));
        QCOMPARE(job.size(), 6);  // the two questions, and nothing of the receipt
    }
    QCOMPARE(f.savedBills(), QStringLiteral("1"));
}

void ReceiptTest::stalledPrinter_data()
{
    QTest::addColumn<bool>("throughCups");
    QTest::addColumn<QString>("message");
    QTest::newRow("network printer") << false
                                     << "Bill 100001 was saved but could not be printed: the receipt printer at "
                                        "127.0.0.1:PORT took no more of the receipt for 10 seconds; the connection "
                                        "was reset so that it drops the part it has. Print it again from the bill "
                                        "viewer.";
    // CUPS's backend has handed part of the receipt to the printer: cancelling the job cannot take it back.
    QTest::newRow("CUPS queue") << true
                                << "Bill 100001 was saved, but its receipt did not print in time: the printer "
                                   "KavolarStalled did not print the receipt within 10 seconds; it was cancelled, "
                                   "but CUPS had begun to send it to the printer, which may hold part of it that "
                                   "cannot be called back. The receipt may still come out: look at the printer "
                                   "before printing it again from the bill viewer.";
}

// A printer that takes the connection and then nothing more (jammed). While it is waited for, the window
// goes on: the busy cursor shows, a panel button works, the next bill's number is shown and a second print
// does nothing. Then the message says what is true.
void ReceiptTest::stalledPrinter()
{
    QFETCH(bool, throughCups);
    QFETCH(QString, message);
    if (throughCups && CupsServer::cupsd().isEmpty())
        QSKIP("cupsd (package cups) is not installed");
    if (throughCups && ::geteuid() != 0)
        QSKIP("cupsd starts its backends as the lp user only when it runs as root; the tests run as root in CI");
    ReceiptFixture f;
    QVERIFY(f.start());
    struct {
        bool ran = false;
        bool busyCursor = false;
        qsizetype messages = -1;
        QString number;
        bool viewerShown = false;
        QString savedBills;
        bool secondBillKept = false;
    } during;
    StalledReceiptPrinter printer(0, [&] {
        if (during.ran)
            return;
        during.ran = true;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        during.busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
        during.messages = f.program.messages.boxes.size();
        during.number = f.panel()->billNumber();
        QTest::mouseClick(f.program.find<QPushButton>("cmdbillview"), Qt::LeftButton);
        during.viewerShown = f.program.find<QWidget>("frmBillView")->isVisible();
        QTest::mouseClick(f.program.find<QPushButton>("cmdsale"), Qt::LeftButton);
        f.fill(1, "1" + kSep + "Rice", "1", "40");
        f.print();
        during.savedBills = f.savedBills();
        during.secondBillKept = f.panel()->bill().lines[0].item.endsWith(QStringLiteral("Rice"));
    });
    message.replace(QLatin1String("PORT"), QString::number(printer.port()));
    std::unique_ptr<CupsServer> cups;
    if (throughCups) {
        cups = std::make_unique<CupsServer>();
        QVERIFY2(cups->error().isEmpty(), qPrintable(cups->error()));
        QString why;
        QVERIFY2(cups->addRawQueue(QStringLiteral("KavolarStalled"),
                                   QStringLiteral("socket://127.0.0.1:%1").arg(printer.port()), &why),
                 qPrintable(why));
        cupsSetServer(cups->socket().toLocal8Bit().constData());
    }
    const auto restore = qScopeGuard([] { cupsSetServer(nullptr); });
    f.set("print", "receipt", QStringLiteral("80"));
    f.set("print", "device", throughCups ? QStringLiteral("KavolarStalled") : printer.address());
    f.compose();
    f.print();

    QVERIFY2(during.ran, "the printer was not waited for while the window went on");
    QVERIFY(during.busyCursor);
    QCOMPARE(during.messages, qsizetype(0));
    QCOMPARE(during.number, QStringLiteral("100002"));
    QVERIFY(during.viewerShown);
    QCOMPARE(during.savedBills, QStringLiteral("1"));
    QVERIFY(during.secondBillKept);
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.program.messages.boxes[0].title, QStringLiteral("Printer Error"));
    QCOMPARE(f.program.messages.boxes[0].text, message);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(printer.connections(), 1);
    if (throughCups)
        QCOMPARE(activeJobs(), 0);
    else
        QCOMPARE(printer.firstConnectionEnd(), QStringLiteral("reset"));  // the printer drops what it holds
    QCOMPARE(f.savedBills(), QStringLiteral("1"));
    QVERIFY(f.panel()->bill().lines[0].item.endsWith(QStringLiteral("Rice")));  // the next bill goes on
}

// A printer that breaks off the connection after the first 3,000 bytes of a receipt did not print it.
void ReceiptTest::printerClosesMidJob()
{
    ReceiptFixture f;
    QVERIFY(f.start());
    StalledReceiptPrinter printer(3000);
    f.set("print", "receipt", QStringLiteral("80"));
    f.set("print", "device", printer.address());
    const BillContent bill = f.compose();
    // Far more than the printer reads and holds in its buffer.
    QVERIFY(escPosReceipt(
                receiptImage(bill, QStringLiteral("100001"), shopSetup(QStringLiteral("Sample Company")), 576), false)
                .size() > 15000);
    f.print();
    QCOMPARE(printer.connections(), 1);
    QCOMPARE(f.program.messages.boxes.size(), 1);
    const QString text = f.program.messages.boxes[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Bill 100001 was saved but could not be printed: the receipt printer at "
                                            "127.0.0.1:%1 broke off the connection before it had the whole receipt (")
                                 .arg(printer.port())),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("). Print it again from the bill viewer.")), qPrintable(text));
    QCOMPARE(f.savedBills(), QStringLiteral("1"));
}

// A queue still busy with an earlier job (its printer jammed) keeps the receipt waiting: cancelled before
// CUPS began to send it, it cannot come out, and the message says so; the earlier job is left alone.
void ReceiptTest::cupsQueueBusyWithAnotherJob()
{
    if (CupsServer::cupsd().isEmpty())
        QSKIP("cupsd (package cups) is not installed");
    if (::geteuid() != 0)
        QSKIP("cupsd starts its backends as the lp user only when it runs as root; the tests run as root in CI");
    StalledReceiptPrinter printer;
    CupsServer cups;
    QVERIFY2(cups.error().isEmpty(), qPrintable(cups.error()));
    QString why;
    QVERIFY2(cups.addRawQueue(QStringLiteral("KavolarBusy"),
                              QStringLiteral("socket://127.0.0.1:%1").arg(printer.port()), &why),
             qPrintable(why));
    cupsSetServer(cups.socket().toLocal8Bit().constData());
    const auto restore = qScopeGuard([] { cupsSetServer(nullptr); });
    QTemporaryFile earlier;
    QVERIFY(earlier.open());
    earlier.write(QByteArray(64 * 1024, 'x'));
    QVERIFY(earlier.flush());
    cups_option_t* options = nullptr;
    const int count = cupsAddOption("raw", "true", 0, &options);
    const int job =
        cupsPrintFile("KavolarBusy", QFile::encodeName(earlier.fileName()).constData(), "earlier", count, options);
    cupsFreeOptions(count, options);
    QVERIFY2(job > 0, cupsLastErrorString());
    QTRY_COMPARE_WITH_TIMEOUT(printer.connections(), 1, 30000);  // CUPS is sending it

    ReceiptFixture f;
    QVERIFY(f.start());
    f.set("print", "receipt", QStringLiteral("58"));
    f.set("print", "device", QStringLiteral("KavolarBusy"));
    f.compose();
    f.print();
    QCOMPARE(f.program.messages.boxes.size(), 1);
    QCOMPARE(f.program.messages.boxes[0].text,
             QStringLiteral("Bill 100001 was saved but could not be printed: the printer KavolarBusy did not print the "
                            "receipt within 10 seconds; it was cancelled before the printer had any of it. Print it "
                            "again from the bill viewer."));
    QCOMPARE(activeJobs(), 1);  // the earlier one
    QCOMPARE(printer.connections(), 1);
    cupsCancelJob2(CUPS_HTTP_DEFAULT, "KavolarBusy", job, 0);
}

// ---- The page ----

// Without a UPI address the page is as before: nothing where the code would go. With one, the page differs
// only in the code's place and the address beside it.
void ReceiptTest::pageWithoutCodeUnchanged()
{
    BillContent bill;
    bill.date = QStringLiteral("05/Jan/2007");
    bill.buyer = QStringLiteral("Kannan");
    for (int i = 0; i < kBillLines; ++i)
        bill.lines[size_t(i)] = {QString::number(i + 1) + kSep + kLongName, "1", "010.00", "010.00"};
    bill.grandTotal = QStringLiteral("120.00");
    const auto rendered = [&](const QString& upi) {
        FormPrinter page(shopSetup(QStringLiteral("Murugan Stores"), upi));
        page.Pr(bill, QStringLiteral("100001"));
        QImage picture(page.size(), QImage::Format_RGB32);
        QPainter painter(&picture);
        page.paintPage(painter);
        return picture;
    };
    const QImage without = rendered(QString());
    const QImage with = rendered(QStringLiteral("murugan@okaxis"));
    const QRect code = FormPrinter::paymentCodeBox();
    const QRect beside = FormPrinter(PageSetup{}).findChild<QLabel*>(QStringLiteral("lblUpi"))->geometry();
    int changed = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const bool inPlace = code.contains(x, y) || beside.contains(x, y);
            if (inPlace)
                QCOMPARE(without.pixel(x, y), qRgb(255, 255, 255));
            if (with.pixel(x, y) != without.pixel(x, y)) {
                QVERIFY2(inPlace, qPrintable(QStringLiteral("changed at %1,%2").arg(x).arg(y)));
                ++changed;
            }
        }
    QVERIFY(changed > 0);
}

// The printed page carries the code for exactly the bill's payment link.
void ReceiptTest::paymentCodeOnThePage()
{
    for (const char* tool : {"pdftoppm", "zbarimg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    ReceiptFixture f;
    QVERIFY(f.start());
    f.set("shop", "name", QStringLiteral("Lakshmi & Sons, Madurai"));
    f.set("shop", "upi", QStringLiteral("lakshmi@okaxis"));
    f.compose();
    f.print();
    QCOMPARE(f.dialog.asked, 1);
    QVERIFY(f.program.messages.boxes.isEmpty());
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), pdf, pdf.chopped(4)});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(qrCodesIn(pdf.chopped(4) + QStringLiteral(".png")),
             QStringLiteral("upi://pay?pa=lakshmi@okaxis&pn=Lakshmi%20%26%20Sons%2C%20Madurai&am=1486.00&cu=INR&"
                            "tn=Bill%20100001"));

    // Without the setting the page carries no code.
    f.set("shop", "upi", QString());
    f.compose();
    f.print();
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), pdf, pdf.chopped(4)});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(qrCodesIn(pdf.chopped(4) + QStringLiteral(".png")), QString());
}

void ReceiptTest::longShopNameOnThePage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("ownSize");  // in the name's own size, 18 points
    const QString words = QStringLiteral("Sri Murugan Vilas Wholesale and Retail Provision Stores, Rice Mandi, Oil "
                                         "Merchants and General Traders, Opposite the New Bus Stand, Palani Road, "
                                         "Dindigul, Tamil Nadu, India, Established 1967, Karuppan");
    QCOMPARE(words.size(), 200);
    QTest::newRow("200 characters in words") << words << 2 << false;
    QTest::newRow("200 characters without a space")
        << QStringLiteral("SriMuruganVilasStores").repeated(10).left(200) << 2 << false;
    // Too wide for two lines even in the smallest size: more lines, never cut.
    QTest::newRow("200 capitals and digits without a space")
        << QStringLiteral("SRIMURUGANVILAS0123456789").repeated(8) << 3 << false;
    QTest::newRow("a little longer than one line") << words.left(56) << 2 << true;
}

// A shop name too long for one line in the built-in header takes two lines, in its own size when they hold
// it, else set smaller; the whole name is on the printed page. The footer, which names the shop too, is
// set smaller and then cut at its end only.
void ReceiptTest::longShopNameOnThePage()
{
    QFETCH(QString, name);
    QFETCH(int, lines);
    QFETCH(bool, ownSize);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    ReceiptFixture f;
    QVERIFY(f.start());
    f.set("shop", "name", name);
    f.compose();
    f.print();
    QCOMPARE(f.dialog.asked, 1);
    QVERIFY(f.program.messages.boxes.isEmpty());

    // The page as the program lays it out.
    const FormPrinter page(shopSetup(name));
    const auto* label = page.findChild<QLabel*>(QStringLiteral("lblShopName"));
    QVERIFY(label);
    const QStringList shown = label->text().split(u'\n');
    QCOMPARE(shown.size(), lines);
    if (ownSize)
        QCOMPARE(label->font().pixelSize(), pixelsForPoints(18));
    else
        QVERIFY(label->font().pixelSize() < pixelsForPoints(18));
    for (const QString& line : shown)
        QVERIFY(QFontMetricsF(label->font()).horizontalAdvance(line) <= label->width());
    QVERIFY(page.findChild<QLabel*>(QStringLiteral("Image1"))->geometry().contains(label->geometry()));

    // The printed page: its header (the top 81 points) holds the whole name, and the footer begins whole.
    const QString pdf = f.program.programFolder.filePath(QStringLiteral("bill.pdf"));
    const auto textIn = [&](int top, int height) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-x"), QStringLiteral("0"), QStringLiteral("-y"), QString::number(top),
                    QStringLiteral("-W"), QStringLiteral("419"), QStringLiteral("-H"), QString::number(height), pdf,
                    QStringLiteral("-")});
        return text.waitForFinished(60000) ? QString::fromUtf8(text.readAllStandardOutput()) : QString();
    };
    const auto joined = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    const QString header = textIn(0, 81);
    QVERIFY2(joined(header).contains(joined(name)), qPrintable(header));
    const QString footer = textIn(539, 13);
    QVERIFY2(footer.trimmed().startsWith(QStringLiteral("Thank's and Come Again to ") + name.left(10)),
             qPrintable(footer));
}

// A long Tamil name on two lines, in a box as tall as Tamil letters need (they take more height than Latin
// ones): each line is drawn as that line alone would be, vowel signs and all. In a box too low for them Qt
// sets the first line without its vowel signs.
void ReceiptTest::longTamilShopName()
{
    const QString name = QStringLiteral("ஸ்ரீ முருகன் விலாஸ் மொத்த மற்றும் சில்லறை மளிகை ஸ்டோர்ஸ், அரிசி மண்டி, "
                                        "எண்ணெய் வியாபாரிகள், புதிய பேருந்து நிலையம் எதிரில், பழனி சாலை, திண்டுக்கல்");
    installClassicFonts();  // as the program does at its start
    FormPrinter page({QString(), name, QStringLiteral("12, Car Street"), QStringLiteral("0452 234 5678")});
    const auto* label = page.findChild<QLabel*>(QStringLiteral("lblShopName"));
    QVERIFY(label);
    const QStringList lines = label->text().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.join(u' '), name);
    QVERIFY(page.findChild<QLabel*>(QStringLiteral("Image1"))->geometry().contains(label->geometry()));
    QImage printed(page.size(), QImage::Format_RGB32);
    {
        QPainter painter(&printed);
        page.paintPage(painter);
    }
    const QRect box = label->geometry();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect share(box.left(), box.top() + int(i) * box.height() / 2, box.width(), box.height() / 2);
        QImage alone(page.size(), QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            QPainter painter(&alone);
            painter.setFont(label->font());
            painter.setPen(Qt::black);
            painter.drawText(QRectF(share), int(label->alignment()), lines[i]);
        }
        QVERIFY2(printed.copy(share) == alone.copy(share), qPrintable(QStringLiteral("line %1").arg(i + 1)));
    }
}

QTEST_MAIN(ReceiptTest)
#include "test_receipt.moc"
