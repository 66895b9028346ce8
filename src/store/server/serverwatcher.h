#pragma once
// The change watcher of a data server: the server's triggers (ServerStore::changeNoteStatements) send a
// note for every stock item added or written, every bill saved and every counter raised; the watcher
// listens for them on a connection of its own (pq::Listener: the store's stays free for the till's work,
// and the connection is made, and made again when it drops, on a thread of its own), and turns each round
// of notes into the watcher's signals, in the event loop of the thread that made it. Whenever the listening
// begins, the first time included, the windows are told that changes may have gone by unseen: they may
// have read before it.

#include "store/changewatcher.h"
#include "store/server/pq.h"

#include <memory>

class QSocketNotifier;

namespace kv {

class ServerChangeWatcher : public ChangeWatcher {
    Q_OBJECT
public:
    // The channel the triggers send on.
    static constexpr const char* kChannel = "kavolar_changes";

    // Returns at once; the listening begins as soon as the server answers.
    explicit ServerChangeWatcher(const QString& connection);
    ~ServerChangeWatcher() override;

    // True while the watcher listens (for tests and the support tool).
    bool isListening() const { return m_listening; }

private:
    // Takes what the listener heard and tells it.
    void takeHeard();

    pq::Listener m_listener;
    std::unique_ptr<QSocketNotifier> m_bell;  // made after the listener and gone before it
    bool m_listening = false;
};

}  // namespace kv
