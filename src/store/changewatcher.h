#pragma once
// What other tills (other programs over the same file or server) change in the data, told as it happens,
// so that a till's windows can follow by re-reading only what changed. The signals come in the event loop
// of the thread that made the watcher; the store makes it (DataStore::watchChanges).

#include <QList>
#include <QObject>

namespace kv {

class ChangeWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Looks for changes at once (the window was activated); a watcher that is told of changes by the
    // server has nothing to look for.
    virtual void checkNow() {}

signals:
    // Stock items were added: those after the last key a window holds are new to it.
    void itemsAdded();
    // These stock items (by key) were written: their name, quantity or price may differ now.
    void itemsChanged(const QList<qint64>& keys);
    // A bill was saved or the counters were set: the next bill number may have moved.
    void billNumberMoved();
    // Changes may have gone by unseen (the watch was cut off for a while): any row may differ now.
    void lostTrack();
};

}  // namespace kv
