#pragma once
// The change watcher of the data file: the file says nothing when another program writes it, so the
// watcher asks SQLite on a connection of its own, kept open, whether the file changed (PRAGMA
// data_version: one shared lock and a read of the file's change counter) every half second and when
// asked to. Only after a change does it read what it compares: counter A, the highest key of the items,
// and a digest of every item (8 bytes each), which tells which items were written.

#include "store/changewatcher.h"

#include <QTimer>
#include <memory>
#include <vector>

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
    // Reads the counter and the items; tells what differs from the last reading unless this is the first.
    void readState(bool tell);

    std::shared_ptr<DataFile> m_file;
    std::unique_ptr<sql::Connection> m_db;
    qint64 m_version = -1;
    QByteArray m_billCounter;
    std::vector<Item> m_items;  // in the order of their keys
    bool m_known = false;       // m_billCounter and m_items hold a reading
    bool m_checking = false;
    QTimer m_timer;
};

}  // namespace kv
