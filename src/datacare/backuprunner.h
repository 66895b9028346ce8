#pragma once
// The program's daily backup, run in the background: its own connection on a worker thread, so the main
// window appears and works at once. Create it after the start-up checks have passed and call start();
// the outcome arrives as a signal on the thread that created the runner.

#include "datacare/backup.h"
#include "store/settings.h"

#include <QObject>
#include <atomic>

class QThread;

namespace kv {

class BackupRunner : public QObject {
    Q_OBJECT
public:
    explicit BackupRunner(StoreSettings settings, QObject* parent = nullptr);
    // Stops a backup still running (its unfinished copy is removed) and waits for the worker.
    ~BackupRunner() override;

    // Starts today's backup unless it exists already or one is running. True when a backup was started.
    // On a server another till may have made today's: then only finished() is emitted.
    bool start();
    bool isRunning() const;
    void setOptions(const BackupOptions& options) { m_options = options; }

    // After finished(): the outcome of the last backup.
    const BackupResult& result() const { return m_result; }
    const QString& errorMessage() const { return m_error; }
    const QString& damageText() const { return m_damage; }

    // The file in the data folder that says the shop was told that the backup's day cannot be noted.
    static QString unnotedNotePath(const StoreSettings& settings);

signals:
    // The checked copy is in place at path (older copies beyond the number kept were removed).
    void succeeded(const QString& path);
    // The backup failed; the message says where it tried to write and why. Nothing else was touched.
    void failed(const QString& message);
    // The backup of a server was made, but the day could not be noted on the server: what the shop should
    // be told. Emitted once, not at every start: the data folder keeps the text (server-backup-note.txt)
    // until the day can be noted again.
    void unnotedOnServer(const QString& message);
    // The backup found the data file damaged (DamageReport): text tells the shop, in plain words, the newest
    // sound backup and what to do. No backup was removed.
    void damageFound(const QString& text);
    // After either of the two.
    void finished();

private:
    void onWorkerFinished();
    // True when the message is new to the shop (and is now remembered); the note goes once the day is noted.
    bool firstTimeUnnoted(const QString& message) const;

    StoreSettings m_settings;
    BackupOptions m_options;
    QThread* m_worker = nullptr;
    std::atomic<bool> m_stop{false};
    BackupResult m_result;
    QString m_error;
    QString m_damage;
};

}  // namespace kv
