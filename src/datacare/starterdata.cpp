#include "datacare/starterdata.h"

#include "common/programfiles.h"
#include "datacare/safewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <unistd.h>

namespace kv {

QString starterDataFilePath(const QString& programFolder)
{
    return QDir(sharedFilesFolder(programFolder)).filePath(QLatin1String(StoreSettings::kDataFileName));
}

QString starterDataMessage(const QString& dataFolder)
{
    return QStringLiteral("Welcome. The shop's data now lives in %1 (file %2), with an empty stock list. "
                          "It is locked with the password every copy of the program is delivered with: "
                          "change it with the command \"kavolar-admin password\" before the shop's data goes in. "
                          "Close this program first: the command does not change the password while the program "
                          "runs.")
        .arg(QDir::toNativeSeparators(dataFolder), QLatin1String(StoreSettings::kDataFileName));
}

std::optional<QString> provideStarterDataFile(const StoreSettings& settings, const QString& programFolder)
{
    if (!settings.server.isEmpty())
        return std::nullopt;
    if (QDir::cleanPath(QDir(settings.dataFolder).absolutePath()) != QDir::cleanPath(userDataFolder()))
        return std::nullopt;
    const QString target = settings.dataFilePath();
    const QString starter = starterDataFilePath(programFolder);
    if (QFileInfo::exists(target) || !QFileInfo(starter).isFile())
        return std::nullopt;
    if (!QFileInfo::exists(settings.dataFolder)) {
        if (!QDir().mkpath(settings.dataFolder))
            return std::nullopt;
        QFile::setPermissions(settings.dataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        syncFolderOf(settings.dataFolder);
    }

    // Copied under a temporary name and renamed when complete: a failure leaves no half-made file, and
    // the rename never replaces a file another start has put there meanwhile.
    QFile source(starter);
    QTemporaryFile copy(QDir(settings.dataFolder).filePath(QStringLiteral("dataq.XXXXXX.part")));
    if (!source.open(QIODevice::ReadOnly) || !copy.open())
        return std::nullopt;
    copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = source.readAll();
    // The bytes reach the disk before the name does, and the name is synced: a power cut after the message
    // leaves the whole file or none.
    if (source.error() != QFile::NoError || copy.write(bytes) != bytes.size() || !copy.flush() ||
        ::fsync(copy.handle()) != 0)
        return std::nullopt;
    if (!copy.rename(target))
        return std::nullopt;
    copy.setAutoRemove(false);
    syncFolderOf(target);
    return starterDataMessage(settings.dataFolder);
}

}  // namespace kv
