#include "store/settings.h"

#include <QDir>
#include <QSettings>

namespace kv {

namespace {
// The password every data file has been delivered with; a setting may replace it.
const char* const kDefaultPassword = "kv7morn2003#lake@T%.";
}  // namespace

QString StoreSettings::dataFilePath() const { return QDir(dataFolder).filePath(QLatin1String(kDataFileName)); }

StoreSettings StoreSettings::load(const QString& programFolder)
{
    StoreSettings s;
    s.dataFolder = programFolder;
    s.password = QString::fromLatin1(kDefaultPassword);

    const QString file = QDir(programFolder).filePath(QLatin1String(kSettingsFileName));
    if (QFile::exists(file)) {
        const QSettings ini(file, QSettings::IniFormat);
        if (ini.contains(QStringLiteral("data/folder")))
            s.dataFolder = QDir(programFolder).absoluteFilePath(ini.value(QStringLiteral("data/folder")).toString());
        if (ini.contains(QStringLiteral("data/password")))
            s.password = ini.value(QStringLiteral("data/password")).toString();
    }
    // An empty variable counts as unset.
    if (!qEnvironmentVariableIsEmpty("KAVOLAR_DATA_FOLDER"))
        s.dataFolder = QDir(programFolder).absoluteFilePath(qEnvironmentVariable("KAVOLAR_DATA_FOLDER"));
    if (!qEnvironmentVariableIsEmpty("KAVOLAR_DB_PASSWORD"))
        s.password = qEnvironmentVariable("KAVOLAR_DB_PASSWORD");
    return s;
}

}  // namespace kv
