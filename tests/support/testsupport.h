#pragma once
// Small fixtures shared by the tests: a fresh data file per test case, recorded message boxes, a set
// clock.

#include "common/dates.h"
#include "common/display/messages.h"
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
    RecordingMessages() { MessageService::install(this); }
    ~RecordingMessages() override { MessageService::install(nullptr); }
    void show(const QString& text, const QString& title, MessageIcon icon) override
    {
        boxes.append({text, title, icon});
    }
    QList<Box> boxes;
};

// Sets the clock for the life of the object.
class SetClock : public FixedClock {
public:
    explicit SetClock(const QDateTime& moment) : FixedClock(moment) { Clock::install(this); }
    ~SetClock() override { Clock::install(nullptr); }
};

}  // namespace kv::test
