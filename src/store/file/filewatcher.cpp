#include "store/file/filewatcher.h"

#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"

#include <QHash>
#include <QThread>
#include <sqlite3.h>

namespace kv {

using sql::Statement;

FileChangeWatcher::FileChangeWatcher(std::shared_ptr<DataFile> file) : m_file(std::move(file))
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FileChangeWatcher::checkNow);
    m_timer.start();
    checkNow();
}

FileChangeWatcher::~FileChangeWatcher()
{
    if (m_reader) {
        m_reader->wait();
        delete m_reader;
    }
}

void FileChangeWatcher::checkNow()
{
    // A window that follows a change may wait for the file (another till writing): the timer must not
    // start a second check meanwhile.
    if (m_checking || m_reader)
        return;
    m_checking = true;
    try {
        if (!m_db) {
            m_db = m_file->open();
            // Never wait for another program's lock: the next check sees what it wrote.
            sqlite3_busy_handler(m_db->handle(), nullptr, nullptr);
            // The items are read whole after each change; their pages need not stay in memory between.
            m_db->exec("PRAGMA cache_size = 64");
            m_version = -1;
        }
        Statement version(*m_db, "PRAGMA data_version");
        const qint64 now = version.step() ? version.int64(0) : -1;
        version.reset();
        if (!m_known) {
            m_version = now;
            take(read(*m_db, 0), false);
        } else if (now != m_version) {
            // The reading begins after this version was seen, so it holds at least what made it.
            m_version = now;
            startReading();
        }
    } catch (const StoreError& e) {
        // A busy file is looked at again at the next check; any other trouble opens the file anew then.
        if (e.code() != StoreError::Locked)
            m_db.reset();
    }
    m_checking = false;
}

FileChangeWatcher::Reading FileChangeWatcher::read(sql::Connection& db, size_t expectedItems)
{
    Reading reading;
    reading.items.reserve(expectedItems + 16);
    sql::Transaction tx(db, "BEGIN");
    Statement a(db, "SELECT A FROM qq");
    while (a.step())
        reading.billCounter += a.bytes(0).toByteArray() + ';';
    Statement st(db, "SELECT rowid, serialno, ITEMNAME, stockqty, sellingprice FROM Stocks ORDER BY rowid");
    while (st.step())
        reading.items.push_back({st.int64(0), qHashMulti(0, st.bytes(1), st.bytes(2), st.bytes(3), st.bytes(4))});
    st.reset();
    a.reset();
    tx.commit();
    return reading;
}

void FileChangeWatcher::startReading()
{
    const std::shared_ptr<DataFile> file = m_file;
    const size_t expected = m_items.size();
    m_reader = QThread::create([this, file, expected] {
        try {
            const auto db = file->open();
            db->exec("PRAGMA cache_size = 64");
            m_reading = read(*db, expected);
        } catch (const StoreError&) {
            m_reading = {};
            m_reading.failed = true;
        }
    });
    connect(m_reader, &QThread::finished, this, &FileChangeWatcher::readingDone);
    m_reader->start();
}

void FileChangeWatcher::readingDone()
{
    m_reader->deleteLater();
    m_reader = nullptr;
    Reading reading = std::move(m_reading);
    if (reading.failed)
        m_version = -1;  // read again at the next check
    else
        take(std::move(reading), true);
}

void FileChangeWatcher::take(Reading reading, bool tell)
{
    const QByteArray& counter = reading.billCounter;
    std::vector<Item>& items = reading.items;
    const bool counterMoved = m_known && counter != m_billCounter;
    const qint64 lastKey = m_items.empty() ? 0 : m_items.back().key;
    QList<qint64> changed;
    bool added = false;
    if (m_known) {
        auto was = m_items.begin();
        for (const Item& item : items) {
            while (was != m_items.end() && was->key < item.key)
                ++was;
            if (was != m_items.end() && was->key == item.key) {
                if (was->digest != item.digest)
                    changed.append(item.key);
            } else if (item.key > lastKey) {
                added = true;
            }
        }
    }
    m_billCounter = counter;
    m_items = std::move(items);
    m_known = true;
    if (!tell)
        return;
    if (added)
        emit itemsAdded();
    if (!changed.isEmpty())
        emit itemsChanged(changed);
    if (counterMoved)
        emit billNumberMoved();
}

}  // namespace kv
