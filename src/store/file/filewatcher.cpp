#include "store/file/filewatcher.h"

#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"

#include <QHash>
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

FileChangeWatcher::~FileChangeWatcher() = default;

void FileChangeWatcher::checkNow()
{
    // A window that follows a change may wait for the file (another till writing): the timer must not
    // start a second check meanwhile.
    if (m_checking)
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
        if (now != m_version || !m_known)
            readState(m_known);
    } catch (const StoreError& e) {
        // A busy file is looked at again at the next check; any other trouble opens the file anew then.
        if (e.code() != StoreError::Locked)
            m_db.reset();
    }
    m_checking = false;
}

void FileChangeWatcher::readState(bool tell)
{
    QByteArray counter;
    std::vector<Item> items;
    items.reserve(m_items.size() + 16);
    {
        // One reading: the counter and the items as one moment left them.
        sql::Transaction tx(*m_db, "BEGIN");
        Statement version(*m_db, "PRAGMA data_version");
        m_version = version.step() ? version.int64(0) : -1;
        Statement a(*m_db, "SELECT A FROM qq");
        while (a.step())
            counter += a.bytes(0).toByteArray() + ';';
        Statement st(*m_db, "SELECT rowid, serialno, ITEMNAME, stockqty, sellingprice FROM Stocks ORDER BY rowid");
        while (st.step())
            items.push_back({st.int64(0), qHashMulti(0, st.bytes(1), st.bytes(2), st.bytes(3), st.bytes(4))});
        st.reset();
        a.reset();
        version.reset();
        tx.commit();
    }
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
