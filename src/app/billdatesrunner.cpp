#include "app/billdatesrunner.h"

#include "store/datastore.h"

#include <QThread>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kv {

BillDatesRunner::BillDatesRunner(std::unique_ptr<BillDatesMaker> maker, std::function<void()> betweenSteps,
                                 QObject* parent)
    : QObject(parent), m_maker(std::move(maker)), m_betweenSteps(std::move(betweenSteps))
{}

BillDatesRunner::~BillDatesRunner()
{
    if (m_worker) {
        m_stop = true;
        m_worker->wait();
        delete m_worker;
    }
}

bool BillDatesRunner::isRunning() const { return m_worker && m_worker->isRunning(); }

void BillDatesRunner::start()
{
    if (m_worker || !m_maker)
        return;
    m_worker = QThread::create([this] {
        // Background work yields the processor to the window; a save waits for one short step at most.
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
        BillDatesMaker::Step step = BillDatesMaker::Step::More;
        while (!m_stop && (step = m_maker->step()) == BillDatesMaker::Step::More) {
            emit progressed(m_maker->folded(), m_maker->toFold());
            if (m_betweenSteps)
                m_betweenSteps();
        }
        m_ready = step == BillDatesMaker::Step::Ready;
        // The connection and its pages go now, and the memory this thread used goes back to the system: the
        // program keeps no more than it did before.
        m_maker.reset();
        malloc_trim(0);
    });
    connect(m_worker, &QThread::finished, this, &BillDatesRunner::onWorkerFinished);
    m_worker->start();
}

void BillDatesRunner::onWorkerFinished()
{
    m_worker->deleteLater();
    m_worker = nullptr;
    emit finished(m_ready);
}

}  // namespace kv
