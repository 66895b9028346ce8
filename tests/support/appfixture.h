#pragma once
// A running program for widget tests: a fresh data file, a program folder, recorded message boxes, a
// set clock, and the main window loaded and shown.

#include "app/mainwindow.h"
#include "print/printservice.h"
#include "testsupport.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace kv::test {

class RunningProgram {
public:
    explicit RunningProgram(const NewDataOptions& options = {},
                            const QDateTime& now = QDateTime(QDate(2007, 1, 5), QTime(10, 30)));
    ~RunningProgram();

    StartupEnvironment environment() const;
    // Builds the main window and runs its Load sequence; shows and activates it when it succeeds.
    bool start();

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        T* w = window->findChild<T*>(name);
        if (!w)
            qWarning("no control named %s", qPrintable(name));
        return w;
    }

    TempDataFile file;
    QString server;  // when set, the program's data is on this server, not in the file
    std::function<void(StoreSettings&)> adjustSettings;  // settings a test sets beyond the data file's
    QTemporaryDir programFolder;
    RecordingMessages messages;
    SetClock clock;
    std::unique_ptr<MainWindow> window;
};

// Prints to a PDF file instead of asking for a printer.
class PdfPrinting : public PrintService {
public:
    explicit PdfPrinting(QString path) : m_path(std::move(path)) {}
    bool choosePrinter(QPrinter& printer, QWidget*) override
    {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_path);
        if (whileChoosing)
            whileChoosing();
        return !cancel;
    }
    bool cancel = false;
    int asked = 0;
    std::function<void()> whileChoosing;  // what happens elsewhere while the dialog is open

private:
    QString m_path;
    ScopedSeam<PrintService> m_seam{this};
};

// Fills sales line n (1 to 12) of the sales panel through its entry row, as a cashier does: a click on the
// line, a double-click, the three texts, Enter.
void fillSalesLine(QWidget* salesPanel, int n, const QString& item, const QString& quantity, const QString& unitPrice);

}  // namespace kv::test
