#include "datacare/dailybackup.h"

#include "common/dates.h"
#include "datacare/backupcheck.h"
#include "datacare/stop.h"
#include "store/file/sqlcipher.h"
#include "store/server/pq.h"
#include "store/server/rights.h"
#include "store/server/serverstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace kv {

namespace {

QString dataBaseName() { return QFileInfo(QLatin1String(StoreSettings::kDataFileName)).completeBaseName(); }
QString dataSuffix() { return QFileInfo(QLatin1String(StoreSettings::kDataFileName)).suffix(); }

// The table of the days whose backup is made, on a server made before it.
void makeBackupDaysTable(pq::Connection& db) { db.exec(ServerStore::backupDaysStatement()); }

// On a server, the day's backup is made by one till: the lock says who makes it now, the table which
// days are done (server-init makes it; a server made before it gets it here from a login that may make it).
class ServerBackupTurn {
public:
    explicit ServerBackupTurn(const StoreSettings& settings) : m_db(settings.server)
    {
        m_db.setSessionSetup(ServerStore::sessionSetup());
        m_db.ensureOpen();
    }
    // True when this till makes the day's backup: no other holds the lock, and none made it yet, or this
    // till cannot tell (it may not read or note the days: then unnoted() says so).
    bool take(const QString& day)
    {
        if (m_db.exec("SELECT pg_try_advisory_lock(hashtext(current_schema() || '.kavolar daily backup'))")
                .text(0, 0) != QLatin1String("t"))
            return false;
        const QByteArray table(kBackupDaysTable);
        if (m_db.execOnce("SELECT to_regclass($1) IS NULL", {QString::fromLatin1(table)}).text(0, 0) ==
            QLatin1String("t")) {
            try {
                makeBackupDaysTable(m_db);
            } catch (const pq::ConnectionLost&) {
                throw;
            } catch (const StoreError&) {
                // Only a login that may make tables makes it.
                m_unnoted = QStringLiteral("The server %1 has no table %2 to note them in, and this till's login "
                                           "may not make it.")
                                .arg(m_db.serverName(), QString::fromLatin1(table));
                return true;
            }
        }
        QList<LackedRight> lacked;
        for (const LackedRight& right : missingTillRights(m_db, true))
            if (right.object == QLatin1String(kBackupDaysTable))
                lacked.append(right);
        if (!lacked.isEmpty()) {
            m_unnoted = missingRightsText(m_db, lacked) + u'.';
            m_unnoted[0] = m_unnoted[0].toUpper();
            return true;
        }
        return m_db.execOnce("SELECT 1 FROM " + table + " WHERE day = $1", {day}).rows() == 0;
    }
    void done(const QString& day)
    {
        if (m_unnoted.isEmpty())
            m_db.execOnce("INSERT INTO " + QByteArray(kBackupDaysTable) + " (day) VALUES ($1)", {day});
    }
    // Why the day cannot be noted on the server; empty when it is.
    QString unnoted() const { return m_unnoted; }

private:
    pq::Connection m_db;  // the lock lasts as long as the connection
    QString m_unnoted;
};

// The page check of an older backup: true when sound, false when damaged; nothing when the password does not
// open it (made before a password change) or the check was stopped.
std::optional<bool> olderCopyIsSound(const QString& path, const QString& password, const ProgressFn& progress)
{
    try {
        sql::Connection copy(path, password.toUtf8(), sql::Connection::KeyKind::Passphrase);
        return sql::pageProblems(copy, progress).isEmpty();
    } catch (const StoreError& e) {
        if (e.code() == StoreError::Damaged)
            return false;
        return std::nullopt;
    }
}

}  // namespace

QString datedBackupPattern()
{
    return QStringLiteral("%1-\\d{4}-\\d{2}-\\d{2}\\.%2")
        .arg(QRegularExpression::escape(dataBaseName()), QRegularExpression::escape(dataSuffix()));
}

const QRegularExpression& datedBackupName()
{
    static const QRegularExpression re(QStringLiteral("^%1$").arg(datedBackupPattern()));
    return re;
}

QString backupFileName(const QDate& date)
{
    return QStringLiteral("%1-%2.%3").arg(dataBaseName(), date.toString(QStringLiteral("yyyy-MM-dd")), dataSuffix());
}

QString dailyBackupPath(const StoreSettings& settings, const QDate& date)
{
    return QDir(settings.backupFolderPath()).filePath(backupFileName(date));
}

bool todaysBackupExists(const StoreSettings& settings)
{
    const QString today = dailyBackupPath(settings, Clock::current().now().date());
    return QFileInfo(today).isFile() || QFileInfo(damagedCopyName(today)).isFile();
}

QStringList pruneBackups(const QString& folder, int keep, const QString& kept)
{
    const QDir dir(folder);
    const QString keptName = QFileInfo(kept).absoluteFilePath();
    QStringList dated;
    int room = std::max(keep, 1);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name | QDir::Reversed)) {
        if (!datedBackupName().match(name).hasMatch())
            continue;
        if (dir.absoluteFilePath(name) == keptName)
            --room;
        else
            dated.append(name);
    }
    QStringList removed;
    // Newest first: the date in the name sorts as text.
    for (int i = std::max(room, 0); i < dated.size(); ++i)
        if (QFile::remove(dir.absoluteFilePath(dated[i])))
            removed.append(dir.absoluteFilePath(dated[i]));
    return removed;
}

BackupResult runDailyBackup(const StoreSettings& settings, const BackupOptions& options, const ProgressFn& progress)
{
    const QDate today = Clock::current().now().date();
    const QString target = dailyBackupPath(settings, today);
    std::optional<ServerBackupTurn> turn;
    if (!settings.server.isEmpty()) {
        turn.emplace(settings);
        if (!turn->take(today.toString(Qt::ISODate))) {
            BackupResult elsewhere;
            elsewhere.madeElsewhere = true;
            return elsewhere;
        }
    }
    BackupResult result = writeBackup(settings, target, options, progress);
    if (result.damaged())
        return result;  // the older copies may be all the sound ones left
    result.removed = pruneBackups(settings.backupFolderPath(), settings.backupKeep, target);
    if (turn) {
        turn->done(today.toString(Qt::ISODate));
        if (!turn->unnoted().isEmpty())
            result.unnotedOnServer =
                QStringLiteral("Today's backup is made: %1. But this till cannot note on the server that today's "
                               "backup is done, so every till makes one of its own each day (in its own backup "
                               "folder). That does no harm; to have only the first till of the day make it:\n\n%2\n\n"
                               "(This is said once.)")
                    .arg(QDir::toNativeSeparators(result.path), turn->unnoted());
    }
    return result;
}

DamageReport reportDamage(const StoreSettings& settings, const QString& keptAs, const QString& found,
                          const ProgressFn& progress)
{
    DamageReport report{settings.dataFilePath(), keptAs, found, settings.backupFolderPath(), QString()};
    StopTracker stop(progress);
    const ProgressFn check = stop.callback();
    const QDir dir(report.backupFolder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name | QDir::Reversed)) {
        if (!datedBackupName().match(name).hasMatch())
            continue;
        const QString path = dir.absoluteFilePath(name);
        const std::optional<bool> sound = olderCopyIsSound(path, settings.password, check);
        if (stop.stopped())
            break;
        if (sound == true) {
            report.newestSound = path;
            break;
        }
        // Damaged too (made before its pages were all read): named so, it no longer counts as a backup.
        if (sound == false && !QFileInfo::exists(damagedCopyName(path)))
            renameOver(path, damagedCopyName(path));
    }
    return report;
}

QString DamageReport::text() const
{
    QString text = QStringLiteral("The shop's data file %1 is damaged: part of it can no longer be read. ")
                       .arg(QDir::toNativeSeparators(dataFile));
    text += keptAs.isEmpty() ? QStringLiteral("The backup found this while copying it, and made no copy.")
                             : QStringLiteral("The backup found this when it read every page of its copy; that copy "
                                              "is kept as %1 and is not counted as a backup.")
                                   .arg(QDir::toNativeSeparators(keptAs));
    text += QStringLiteral(" No older backup was removed.\n\n");
    if (newestSound.isEmpty()) {
        text += QStringLiteral("No sound backup was found in %1.\n\nWhat to do now: close the program on every "
                               "computer, then run\n    kavolar-admin check\nto see what is damaged. Do not remove "
                               "the data file or any backup; ask whoever looks after this computer for help.")
                    .arg(QDir::toNativeSeparators(backupFolder));
    } else {
        text += QStringLiteral("The newest sound backup is %1.\n\nWhat to do now:\n"
                               "1. Close the program on every computer.\n"
                               "2. See what is damaged:\n    kavolar-admin check\n"
                               "3. Put the sound backup back (bills saved after it was made must then be entered "
                               "again; the damaged data file is kept beside it):\n    kavolar-admin restore \"%1\"\n"
                               "Ask whoever looks after this computer for help if you are unsure.")
                    .arg(QDir::toNativeSeparators(newestSound));
    }
    if (!found.isEmpty())
        text += QStringLiteral("\n\n(For whoever looks after this computer, what the check found: %1)").arg(found);
    return text;
}

}  // namespace kv
