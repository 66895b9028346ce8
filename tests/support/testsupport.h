#pragma once
// Small fixtures shared by the tests: a fresh data file per test case, recorded message boxes, a set
// clock.

#include "common/dates.h"
#include "display/messages.h"
#include "newdata/datafilemaker.h"
#include "store/settings.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace kv::test {

// The password the tests key their files with (the environment of every test sets it too).
inline const QString kTestPassword = QStringLiteral("test-password");

// A new data file in a temporary folder of its own, removed with the object.
class TempDataFile {
public:
    explicit TempDataFile(const NewDataOptions& options = {});
    StoreSettings settings() const;
    QString folder() const { return m_dir.path(); }
    QString path() const;
    // Runs SQL on the file with the sqlcipher-level wrapper (for setting up odd states).
    void exec(const QString& sql) const;
    // The first column of the first row of a query, as text.
    QString query(const QString& sql) const;

private:
    QTemporaryDir m_dir;
};

// What a data file holds at a glance, opened as the program opens it (throws StoreError).
struct DataFileSummary {
    qint64 nextBill = 0;
    qint64 nextStockSerial = 0;
    qsizetype stockItems = 0;
    qint64 savedBills = 0;
};
DataFileSummary summarizeDataFile(const QString& path, const QString& password);

// Sets or unsets environment variables for the life of the object (an empty value unsets).
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();
    // Sets a variable; an empty value unsets it.
    void set(const char* name, const QString& value);
    // Sets a variable to exactly this value, the empty text included.
    void put(const char* name, const QByteArray& value);

private:
    struct Saved {
        QByteArray name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

// Puts a service in the place of the program's own for the life of the object, and the one before back
// afterwards, whatever the test's checks did meanwhile.
template <typename Service>
class ScopedSeam {
public:
    explicit ScopedSeam(Service* service) : m_previous(&Service::current()) { Service::install(service); }
    ~ScopedSeam() { Service::install(m_previous); }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

private:
    Service* m_previous;
};
// A digest of a file's bytes (empty when it cannot be read): "left exactly as it was".
QByteArray fileHash(const QString& path);

// The names of the files in a folder, sorted.
QStringList filesIn(const QString& folder);

// Records every box instead of showing it.
class RecordingMessages : public MessageService {
public:
    struct Box {
        QString text, title;
        MessageIcon icon;
    };
    void show(const QString& text, const QString& title, MessageIcon icon) override
    {
        boxes.append({text, title, icon});
    }
    QList<Box> boxes;

private:
    ScopedSeam<MessageService> m_seam{this};
};

// Sets the clock for the life of the object.
class SetClock : public FixedClock {
public:
    explicit SetClock(const QDateTime& moment) : FixedClock(moment) {}

private:
    ScopedSeam<Clock> m_seam{this};
};

}  // namespace kv::test
