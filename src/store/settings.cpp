#include "store/settings.h"

#include "common/programfiles.h"
#include "common/settingsfile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace kv {

namespace {
// The password every data file has been delivered with; a setting may replace it.
const char* const kDefaultPassword = "kv7morn2003#lake@T%.";

// A value from the variable when it is set and not empty, else from the settings file, else nothing.
class Source {
public:
    explicit Source(const QString& file) : m_file(settingsfile::read(file)) {}
    bool value(const char* variable, const char* key, QString* out, StoreSettings::Origin* origin = nullptr) const
    {
        if (!qEnvironmentVariableIsEmpty(variable)) {
            *out = qEnvironmentVariable(variable);
            if (origin)
                *origin = StoreSettings::Origin::Variable;
            return true;
        }
        const auto it = m_file.find(QLatin1String(key));
        if (it == m_file.end())
            return false;
        *out = it.value();
        if (origin)
            *origin = StoreSettings::Origin::File;
        return true;
    }
    // A value only the settings file holds (no variable stands for it).
    QString fileValue(const char* key) const { return m_file.value(QLatin1String(key)); }

private:
    QHash<QString, QString> m_file;
};

// An installed program: its folder holds no data file, and either cannot be written or is the bin folder
// of an installed tree (<prefix>/share/kavolar beside it; the shop's root account can write anywhere).
bool isInstalledProgram(const QString& programFolder)
{
    if (QFileInfo::exists(QDir(programFolder).filePath(QLatin1String(StoreSettings::kDataFileName))))
        return false;
    return !QFileInfo(programFolder).isWritable() || QFileInfo(sharedFilesFolder(programFolder)).isDir();
}

// "58" or "80", "80mm" or "80 mm" as a shop may write it; any other width is none (the page).
int rollWidth(const QString& value)
{
    QString digits = value.trimmed().toLower();
    if (digits.endsWith(QLatin1String("mm")))
        digits.chop(2);
    const int width = digits.trimmed().toInt();
    return width == 58 || width == 80 ? width : 0;
}

bool isYes(const QString& value)
{
    const QString word = value.trimmed().toLower();
    return word == QLatin1String("yes") || word == QLatin1String("true") || word == QLatin1String("on") ||
           word == QLatin1String("1");
}

}  // namespace

QString StoreSettings::dataFilePath() const { return QDir(dataFolder).filePath(QLatin1String(kDataFileName)); }

QString StoreSettings::backupFolderPath() const
{
    return QDir(dataFolder).absoluteFilePath(backupFolder.isEmpty() ? QStringLiteral("backups") : backupFolder);
}

QString StoreSettings::defaultPassword() { return QString::fromLatin1(kDefaultPassword); }

QString StoreSettings::settingsFilePath(const QString& programFolder)
{
    QString beside = QDir(programFolder).filePath(QLatin1String(kSettingsFileName));
    if (QFileInfo::exists(beside) || !isInstalledProgram(programFolder))
        return beside;
    return QDir(userConfigFolder()).filePath(QLatin1String(kSettingsFileName));
}

QString StoreSettings::defaultDataFolder(const QString& programFolder)
{
    return isInstalledProgram(programFolder) ? userDataFolder() : programFolder;
}

StoreSettings StoreSettings::load(const QString& programFolder)
{
    const Source source(settingsFilePath(programFolder));
    StoreSettings s;
    QString value;
    s.dataFolder = defaultDataFolder(programFolder);
    if (source.value("KAVOLAR_DATA_FOLDER", "data/folder", &value))
        s.dataFolder = QDir(s.dataFolder).absoluteFilePath(value);
    s.password = defaultPassword();
    if (source.value("KAVOLAR_DB_PASSWORD", "data/password", &value, &s.passwordOrigin))
        s.password = value;
    s.previousPassword = source.fileValue("data/previous_password");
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
    if (source.value("KAVOLAR_SHOP_ADDRESS", "shop/address", &value))
        s.shopAddress = value;
    if (source.value("KAVOLAR_SHOP_PHONE", "shop/phone", &value))
        s.shopPhone = value;
    if (source.value("KAVOLAR_FILL_PRICE", "sales/fill_price", &value))
        s.fillPrice = isYes(value);
    if (source.value("KAVOLAR_SHOP_UPI", "shop/upi", &value))
        s.shopUpi = value.trimmed();
    if (source.value("KAVOLAR_PRINT_RECEIPT", "print/receipt", &value))
        s.receiptWidth = rollWidth(value);
    if (source.value("KAVOLAR_PRINT_DEVICE", "print/device", &value))
        s.receiptDevice = value.trimmed();
    if (source.value("KAVOLAR_PRINT_DRAWER", "print/drawer", &value))
        s.cashDrawer = isYes(value);
    return s;
}

}  // namespace kv
