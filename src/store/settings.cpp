#include "store/settings.h"

#include <QDir>
#include <QHash>
#include <QSettings>

namespace kv {

namespace {
// The password every data file has been delivered with; a setting may replace it.
const char* const kDefaultPassword = "kv7morn2003#lake@T%.";

// A value from the variable when it is set and not empty, else from the settings file, else nothing.
class Source {
public:
    explicit Source(const QString& programFolder)
    {
        const QString file = QDir(programFolder).filePath(QLatin1String(StoreSettings::kSettingsFileName));
        if (QFile::exists(file)) {
            const QSettings ini(file, QSettings::IniFormat);
            // An unquoted value with commas comes back as a list; the commas are put back (the README asks
            // for quotes around such values, which keep them exactly).
            for (const QString& key : ini.allKeys()) {
                const QVariant v = ini.value(key);
                m_file.insert(key, v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString());
            }
        }
    }
    bool value(const char* variable, const char* key, QString* out) const
    {
        if (!qEnvironmentVariableIsEmpty(variable)) {
            *out = qEnvironmentVariable(variable);
            return true;
        }
        const auto it = m_file.find(QLatin1String(key));
        if (it == m_file.end())
            return false;
        *out = it.value();
        return true;
    }

private:
    QHash<QString, QString> m_file;
};

}  // namespace

QString StoreSettings::dataFilePath() const { return QDir(dataFolder).filePath(QLatin1String(kDataFileName)); }

QString StoreSettings::backupFolderPath() const
{
    return QDir(dataFolder).absoluteFilePath(backupFolder.isEmpty() ? QStringLiteral("backups") : backupFolder);
}

StoreSettings StoreSettings::load(const QString& programFolder)
{
    const Source source(programFolder);
    StoreSettings s;
    QString value;
    s.dataFolder = programFolder;
    if (source.value("KAVOLAR_DATA_FOLDER", "data/folder", &value))
        s.dataFolder = QDir(programFolder).absoluteFilePath(value);
    s.password = QString::fromLatin1(kDefaultPassword);
    if (source.value("KAVOLAR_DB_PASSWORD", "data/password", &value))
        s.password = value;
    if (source.value("KAVOLAR_DB_SERVER", "data/server", &value))
        s.server = value.trimmed();
    if (source.value("KAVOLAR_BACKUP_FOLDER", "backup/folder", &value))
        s.backupFolder = QDir(s.dataFolder).absoluteFilePath(value);
    if (source.value("KAVOLAR_BACKUP_KEEP", "backup/keep", &value)) {
        bool ok = false;
        const int keep = value.trimmed().toInt(&ok);
        if (ok && keep >= 0)
            s.backupKeep = keep;
    }
    if (source.value("KAVOLAR_SHOP_NAME", "shop/name", &value))
        s.shopName = value;
    return s;
}

}  // namespace kv
