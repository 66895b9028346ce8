#include "store/server/serverwatcher.h"

#include "store/server/pq.h"

#include <QSet>
#include <QSocketNotifier>
#include <libpq-fe.h>

namespace kv {

namespace {

// Waits before making a dropped connection again: soon at first, then less often while the server is away.
constexpr int kLongestRetryMs = 10000;

}  // namespace

ServerChangeWatcher::ServerChangeWatcher(QString connection) : m_connection(std::move(connection))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ServerChangeWatcher::connectAgain);
    // The first connection is made at once, before the windows read anything: no change can fall between
    // their reading and the listening. The store has just reached the server, so this does not wait long.
    m_conn = pq::connectNow(m_connection);
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        startListening();
    else
        dropped();
}

ServerChangeWatcher::~ServerChangeWatcher()
{
    m_notifier.reset();
    if (m_conn)
        PQfinish(m_conn);
}

void ServerChangeWatcher::connectAgain()
{
    m_conn = pq::startConnecting(m_connection);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        dropped();
        return;
    }
    // libpq's first step is to send: the socket is watched for writing.
    watchSocket(true);
}

void ServerChangeWatcher::watchSocket(bool forWriting)
{
    m_notifier.reset();
    const int socket = PQsocket(m_conn);
    if (socket < 0) {
        dropped();
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(socket, forWriting ? QSocketNotifier::Write : QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this,
            [this] { m_listening ? readNotes() : continueConnecting(); });
}

void ServerChangeWatcher::continueConnecting()
{
    switch (PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING: watchSocket(false); return;
    case PGRES_POLLING_WRITING: watchSocket(true); return;
    case PGRES_POLLING_OK: startListening(); return;
    default: dropped(); return;
    }
}

void ServerChangeWatcher::startListening()
{
    // Two short statements on a connection just made: answered at once, unless the server stopped just
    // now (the wait then has the program's limit, and the connection is made again later).
    PGresult* listen = pq::execWithinLimit(m_conn, (QByteArray("LISTEN ") + kChannel).constData());
    const bool listening = PQresultStatus(listen) == PGRES_COMMAND_OK;
    PQclear(listen);
    PGresult* schema = listening ? pq::execWithinLimit(m_conn, "SELECT current_schema()") : nullptr;
    const bool known = PQresultStatus(schema) == PGRES_TUPLES_OK && PQntuples(schema) == 1;
    if (known)
        m_schema = QByteArray(PQgetvalue(schema, 0, 0));
    PQclear(schema);
    if (!listening || !known || PQsetnonblocking(m_conn, 1) != 0) {
        dropped();
        return;
    }
    m_listening = true;
    m_retryMs = kFirstRetryMs;
    watchSocket(false);
    // Listening again (or only now): what changed while nobody listened is not known.
    if (m_listenedBefore)
        emit lostTrack();
    m_listenedBefore = true;
}

void ServerChangeWatcher::readNotes()
{
    if (!PQconsumeInput(m_conn)) {
        dropped();
        return;
    }
    // Each note reads "TABLE OPERATION KEY SCHEMA"; a round of them is told at once.
    bool added = false, billNumber = false;
    QSet<qint64> changed;
    while (PGnotify* note = PQnotifies(m_conn)) {
        const QList<QByteArray> words = QByteArray(note->extra).split(' ');
        PQfreemem(note);
        if (words.size() != 4 || words[3] != m_schema)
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
    if (PQstatus(m_conn) != CONNECTION_OK) {
        dropped();
        return;
    }
    if (added)
        emit itemsAdded();
    if (!changed.isEmpty())
        emit itemsChanged(changed.values());
    if (billNumber)
        emit billNumberMoved();
}

void ServerChangeWatcher::dropped()
{
    m_listenedBefore = true;

    m_notifier.reset();
    if (m_conn) {
        PQsetnonblocking(m_conn, 1);  // a server that stopped reading is not waited for
        PQfinish(m_conn);
    }
    m_conn = nullptr;
    m_listening = false;
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
}

}  // namespace kv
