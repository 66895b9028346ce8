#pragma once
// The change watcher of a data server: the server's triggers (ServerStore::changeNoteStatements) send a
// note for every stock item added or written, every bill saved and every counter raised; the watcher
// listens for them on a connection of its own (the store's stays free for the till's work), watched
// through its socket in the event loop, and turns each round of notes into the watcher's signals. A
// connection that drops is made again quietly, without waiting for the server in the event loop; after
// that the windows are told that changes may have gone by unseen.

#include "store/changewatcher.h"

#include <QTimer>
#include <memory>

struct pg_conn;
class QSocketNotifier;

namespace kv {

class ServerChangeWatcher : public ChangeWatcher {
    Q_OBJECT
public:
    // The channel the triggers send on.
    static constexpr const char* kChannel = "kavolar_changes";

    explicit ServerChangeWatcher(QString connection);
    ~ServerChangeWatcher() override;

    // True while the watcher listens (for tests and the support tool).
    bool isListening() const { return m_listening; }

private:
    void connectAgain();
    // One step of making the connection, when its socket is ready.
    void continueConnecting();
    void watchSocket(bool forWriting);
    void startListening();
    void readNotes();
    void dropped();

    QString m_connection;
    pg_conn* m_conn = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_retry;
    static constexpr int kFirstRetryMs = 500;
    int m_retryMs = kFirstRetryMs;
    QByteArray m_schema;  // the schema of the tables: notes of another schema's tables are not ours
    bool m_listening = false;
    bool m_listenedBefore = false;
};

}  // namespace kv
