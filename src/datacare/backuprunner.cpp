#include "datacare/backuprunner.h"

#include "store/storeerror.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <sys/resource.h>
#include <unistd.h>

namespace kv {

BackupRunner::BackupRunner(StoreSettings settings, QObject* parent) : QObject(parent), m_settings(std::move(settings))
{}

BackupRunner::~BackupRunner()
{
    if (m_worker) {
        m_stop = true;
        m_worker->wait();
        delete m_worker;
    }
}

bool BackupRunner::isRunning() const { return m_worker && m_worker->isRunning(); }

bool BackupRunner::start()
{
    if (m_worker || todaysBackupExists(m_settings))
        return false;
    m_stop = false;
    m_result = {};
    m_error.clear();
    m_damage.clear();
    // The worker writes m_result and m_error only; they are read after its finished signal has arrived.
    m_worker = QThread::create([this] {
        // Background work yields the processor to the window. The data file is held only for the second
        // reading (about a tenth of a second for 280 MB), and a save waiting for it sleeps, so the lower
        // priority lengthens a save's wait only while other programs keep the processor busy.
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
        const ProgressFn goOn = [this](qint64, qint64) { return !m_stop.load(); };
        try {
            m_result = runDailyBackup(m_settings, m_options, goOn);
            if (m_result.damaged())
                m_damage = reportDamage(m_settings, m_result.path, m_result.damage, goOn).text();
        } catch (const StoreError& e) {
            // A data file damaged where the copy reads it first: no copy was made, the shop is told the same.
            if (e.code() == StoreError::Damaged && m_settings.server.isEmpty())
                m_damage = reportDamage(m_settings, QString(), e.message(), goOn).text();
            else
                m_error = e.message();
        } catch (const std::exception& e) {
            m_error = QStringLiteral("The backup failed: %1").arg(QString::fromLocal8Bit(e.what()));
        }
    });
    connect(m_worker, &QThread::finished, this, &BackupRunner::onWorkerFinished);
    m_worker->start();
    return true;
}

void BackupRunner::onWorkerFinished()
{
    m_worker->deleteLater();
    m_worker = nullptr;
    if (!m_damage.isEmpty()) {
        emit damageFound(m_damage);
    } else if (!m_error.isEmpty()) {
        emit failed(m_error);
    } else if (!m_result.madeElsewhere) {
        emit succeeded(m_result.path);
        if (firstTimeUnnoted(m_result.unnotedOnServer))
            emit unnotedOnServer(m_result.unnotedOnServer);
    }
    emit finished();
}

QString BackupRunner::unnotedNotePath(const StoreSettings& settings)
{
    return QDir(settings.dataFolder).filePath(QStringLiteral("server-backup-note.txt"));
}

bool BackupRunner::firstTimeUnnoted(const QString& message) const
{
    const QString path = unnotedNotePath(m_settings);
    if (message.isEmpty()) {
        // Noted again (the right was given): a later loss of it is told anew.
        QFile::remove(path);
        return false;
    }
    if (QFile::exists(path))
        return false;
    // A data folder that cannot be written tells it at each start rather than never.
    QFile note(path);
    if (note.open(QIODevice::WriteOnly))
        note.write(message.toUtf8() + '\n');
    return true;
}

}  // namespace kv
