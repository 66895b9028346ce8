#pragma once
// The change watcher of the data file: the file says nothing when another program writes it, so the
// watcher asks SQLite on a connection of its own, kept open, whether the file changed (PRAGMA
// data_version: one shared lock and a read of the file's change counter) every half second and when
// asked to. Only after a change does it read what it compares: counter A, the highest key of the items,
// and a digest of every item (8 bytes each), which tells which items were written. That reading goes
// through every item (a quarter of a second for 100,000), so it runs on a thread of its own: the window
// goes on taking keys meanwhile.

#include "store/changewatcher.h"

#include <QTimer>
#include <memory>
#include <vector>

class QThread;

namespace kv {

class DataFile;
namespace sql {
class Connection;
}

class FileChangeWatcher : public ChangeWatcher {
    Q_OBJECT
public:
    // Short enough that another till's work shows within a second; a check without a change costs a few
    // microseconds on a local disk (bench_changes).
    static constexpr int kIntervalMs = 500;

    // Reads what it compares against at once, so that every later change is told.
    explicit FileChangeWatcher(std::shared_ptr<DataFile> file);
    ~FileChangeWatcher() override;

    void checkNow() override;

private:
    struct Item {
        qint64 key;
        size_t digest;
    };
    struct Reading {
        QByteArray billCounter;
        std::vector<Item> items;  // in the order of their keys
        bool failed = false;
    };
    // The counter and the items as one moment of the file left them.
    static Reading read(sql::Connection& db, size_t expectedItems);
    // Takes a reading; tells what differs from the last one unless this is the first.
    void take(Reading reading, bool tell);
    void startReading();
    void readingDone();

    std::shared_ptr<DataFile> m_file;
    std::unique_ptr<sql::Connection> m_db;
    qint64 m_version = -1;
    QByteArray m_billCounter;
    std::vector<Item> m_items;  // in the order of their keys
    bool m_known = false;       // m_billCounter and m_items hold a reading
    bool m_checking = false;
    QThread* m_reader = nullptr;  // reading after a change; its result lands in m_reading
    Reading m_reading;
    QTimer m_timer;
};

}  // namespace kv
