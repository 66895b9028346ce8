/*
 * Builds the paths to the program's own files from the program's folder, and the user's data and
 * settings folders from the system's standard locations. findProgramFile prefers a file beside the
 * program and falls back to the shared folder, and the help page is looked up through it.
 */
#include "common/programfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kv {

namespace {
const char* const kFolderName = "kavolar";
}

QString sharedFilesFolder(const QString& programFolder)
{
    // From "/usr/bin", appending "../share/" and then the folder name and cleaning the result
    // gives "/usr/share/kavolar".
    return QDir::cleanPath(QDir(programFolder).absoluteFilePath(QStringLiteral("../share/")) +
                           QLatin1String(kFolderName));
}

QString findProgramFile(const QString& programFolder, const QString& name)
{
    QString beside = QDir(programFolder).filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString shared = QDir(sharedFilesFolder(programFolder)).filePath(name);
    return QFileInfo::exists(shared) ? shared : beside;
}

QString findHelpPage(const QString& programFolder)
{
    return findProgramFile(programFolder, QStringLiteral("Help.htm"));
}

QString findHeaderPicture(const QString& dataFolder)
{
    const QString own = QDir(dataFolder).filePath(QStringLiteral("Heder.jpg"));
    // An empty dataFolder would make the path a bare "Heder.jpg", relative to the working folder,
    // so that case gives no picture.
    return !dataFolder.isEmpty() && QFileInfo::exists(own) ? own : QString();
}

QString userDataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QLatin1String(kFolderName));
}

QString userConfigFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QLatin1String(kFolderName));
}

}  // namespace kv
