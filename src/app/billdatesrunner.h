#pragma once
// The look-up of bill dates made after the main window shows, on a worker thread with a connection of its own
// (see BillDatesMaker): billing goes on meanwhile, and F9 reads every bill until the look-up is ready.

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace kv {

class BillDatesMaker;

class BillDatesRunner : public QObject {
    Q_OBJECT
public:
    // betweenSteps runs on the worker after each step that leaves more to do (a test holds the work there).
    explicit BillDatesRunner(std::unique_ptr<BillDatesMaker> maker, std::function<void()> betweenSteps = {},
                             QObject* parent = nullptr);
    // Stops the work after the step under way and waits for it: what is done stays done, the next start goes
    // on from there.
    ~BillDatesRunner() override;

    void start();
    bool isRunning() const;

signals:
    // The look-up is being made: so many of the bills saved before it are in it, of so many.
    void progressed(qint64 folded, qint64 toFold);
    // The work has ended: the look-up is ready, or it cannot be made now (F9 then reads every bill).
    void finished(bool ready);

private:
    void onWorkerFinished();

    std::unique_ptr<BillDatesMaker> m_maker;
    std::function<void()> m_betweenSteps;
    QThread* m_worker = nullptr;
    std::atomic<bool> m_stop{false};
    bool m_ready = false;  // written by the worker, read after it has finished
};

}  // namespace kv
