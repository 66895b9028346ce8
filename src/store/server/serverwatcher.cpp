#include "store/server/serverwatcher.h"

#include <QSet>
#include <QSocketNotifier>

namespace kv {

ServerChangeWatcher::ServerChangeWatcher(const QString& connection) : m_listener(connection, kChannel)
{
    // A socket notifier, not a queued signal: the store's waits on this thread let no socket through, so
    // the windows never read in the middle of the store's own statement.
    m_bell = std::make_unique<QSocketNotifier>(m_listener.bell(), QSocketNotifier::Read);
    connect(m_bell.get(), &QSocketNotifier::activated, this, &ServerChangeWatcher::takeHeard);
}

ServerChangeWatcher::~ServerChangeWatcher() { m_bell.reset(); }

void ServerChangeWatcher::takeHeard()
{
    const pq::Listener::Heard heard = m_listener.take();
    m_listening = heard.listening;
    // Listening (again, or only now): what changed while nobody listened is not known.
    if (heard.began)
        emit lostTrack();
    // Each note reads "TABLE OPERATION KEY SCHEMA"; notes of another schema's tables are not ours. A round
    // of them is told at once.
    bool added = false, billNumber = false;
    QSet<qint64> changed;
    for (const QByteArray& note : heard.notes) {
        const QList<QByteArray> words = note.split(' ');
        if (words.size() != 4 || words[3] != heard.schema)
            continue;
        if (words[0] == "stocks" && words[1] == "INSERT") {
            added = true;
        } else if (words[0] == "stocks") {
            bool ok = false;
            const qint64 key = words[2].toLongLong(&ok);
            if (ok)
                changed.insert(key);
        } else {
            billNumber = true;  // a bill saved, or the counters written
        }
    }
    if (added)
        emit itemsAdded();
    if (!changed.isEmpty())
        emit itemsChanged(changed.values());
    if (billNumber)
        emit billNumberMoved();
}

}  // namespace kv
