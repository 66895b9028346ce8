#pragma once
// A running program for widget tests: a fresh data file, a program folder, recorded message boxes, a
// set clock, and the main window loaded and shown.

#include "app/mainwindow.h"
#include "testsupport.h"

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

}  // namespace kv::test
