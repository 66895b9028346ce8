#include "store/settings.h"

#include "common/programfiles.h"
#include "common/settingsfile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <optional>
#include <utility>

namespace kv {

namespace {
// The password every data file has been delivered with; a setting may replace it.
const char* const kDefaultPassword = "kv7morn2003#lake@T%.";

// A value from the variable when it is set and not empty, else from the settings file, else nothing.
class Source {
public:
    explicit Source(QString file) : m_path(std::move(file)), m_file(settingsfile::read(m_path)) {}
    const QString& file() const { return m_path; }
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
    QString m_path;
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

// What one setting allows, in one place: its variable, its key in the settings file, the allowed values in
// the words of the message that refuses another, and the reading of a value (nothing: not allowed). A value
// that is empty or only blanks is no setting: the default stays, as it always has.
template <typename T>
struct Rule {
    const char* variable;
    const char* key;  // "section/key"
    const char* allowed;
    std::optional<T> (*read)(const QString& value);
};

// The words that have always meant yes and no, in any case.
std::optional<bool> yesOrNo(const QString& value)
{
    const QString word = value.trimmed().toLower();
    for (const char* yes : {"yes", "true", "on", "1"})
        if (word == QLatin1String(yes))
            return true;
    for (const char* no : {"no", "false", "off", "0"})
        if (word == QLatin1String(no))
            return false;
    return std::nullopt;
}

const Rule<int> kBackupKeep{"KAVOLAR_BACKUP_KEEP", "backup/keep", "a whole number of at least 1",
                            [](const QString& value) -> std::optional<int> {
                                bool ok = false;
                                const int keep = value.trimmed().toInt(&ok);
                                return ok && keep >= 1 ? std::optional<int>(keep) : std::nullopt;
                            }};

const Rule<bool> kFillPrice{"KAVOLAR_FILL_PRICE", "sales/fill_price",
                            "yes or no (true or false, on or off, 1 or 0, in any case)", yesOrNo};

const Rule<bool> kCashDrawer{"KAVOLAR_PRINT_DRAWER", "print/drawer",
                             "yes or no (true or false, on or off, 1 or 0, in any case)", yesOrNo};

// "58" or "80", "80mm" or "80 mm" as a shop may write it.
const Rule<int> kReceiptWidth{"KAVOLAR_PRINT_RECEIPT", "print/receipt",
                              "58 or 80, the roll's width in millimetres (\"80 mm\" too); leave it out for the page",
                              [](const QString& value) -> std::optional<int> {
                                  QString digits = value.trimmed().toLower();
                                  if (digits.endsWith(QLatin1String("mm")))
                                      digits.chop(2);
                                  const int width = digits.trimmed().toInt();
                                  return width == 58 || width == 80 ? std::optional<int>(width) : std::nullopt;
                              }};

// A payee address that a payment app takes: name@handle, each side of the one @ made of ASCII letters,
// digits, '.', '-' and '_'. Anything else (a blank, '&', '?') would change or break the payment link.
const Rule<QString> kShopUpi{
    "KAVOLAR_SHOP_UPI", "shop/upi",
    "a UPI address, name@handle, made of letters, digits, '.', '-' and '_' on each side of one '@' (e.g. "
    "murugan.stores@okaxis)",
    [](const QString& value) -> std::optional<QString> {
        static const QRegularExpression address(QStringLiteral("^[A-Za-z0-9._-]+@[A-Za-z0-9._-]+$"));
        const QString upi = value.trimmed();
        return address.match(upi).hasMatch() ? std::optional<QString>(upi) : std::nullopt;
    }};

// The three ways to a receipt printer, as the printing reads them: a device file, a tcp:// address with a
// computer and a port the network has, or a CUPS queue's name (CUPS names hold no blank, '/' or '#').
const Rule<QString> kReceiptDevice{
    "KAVOLAR_PRINT_DEVICE", "print/device",
    "a device file (/dev/usb/lp0), tcp://HOST or tcp://HOST:PORT (a port from 1 to 65535), or the name of a CUPS "
    "printer (no blanks, '/' or '#')",
    [](const QString& value) -> std::optional<QString> {
        const QString device = value.trimmed();
        for (const QChar c : device)
            if (c.category() == QChar::Other_Control)
                return std::nullopt;
        if (device.startsWith(u'/'))
            return device;
        if (device.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) {
            const QUrl url(device, QUrl::StrictMode);
            const bool sound = url.isValid() && !url.host().isEmpty() && url.port(9100) >= 1 &&
                               (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery() &&
                               !url.hasFragment() && url.userInfo().isEmpty();
            return sound ? std::optional<QString>(device) : std::nullopt;
        }
        const bool queue = !device.contains(u'/') && !device.contains(u'#') && !device.contains(u' ');
        return queue ? std::optional<QString>(device) : std::nullopt;
    }};

// Reads one checked setting into its place; a value its rule does not allow leaves the default and is told
// in refused, naming where it was read.
template <typename T>
void take(const Source& source, const Rule<T>& rule, T* into, QStringList* refused)
{
    QString value;
    StoreSettings::Origin origin = StoreSettings::Origin::Default;
    if (!source.value(rule.variable, rule.key, &value, &origin) || value.trimmed().isEmpty())
        return;
    if (const std::optional<T> read = rule.read(value)) {
        *into = *read;
        return;
    }
    const QString key = QString::fromLatin1(rule.key);
    const QString where =
        origin == StoreSettings::Origin::Variable
            ? QStringLiteral("The variable %1").arg(QLatin1String(rule.variable))
            : QStringLiteral("The setting [%1] %2 in %3")
                  .arg(key.section(u'/', 0, 0), key.section(u'/', 1), QDir::toNativeSeparators(source.file()));
    refused->append(QStringLiteral("%1 is \"%2\", which is not allowed: allowed is %3.")
                        .arg(where, value, QLatin1String(rule.allowed)));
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
    take(source, kBackupKeep, &s.backupKeep, &s.refused);
    if (source.value("KAVOLAR_SHOP_NAME", "shop/name", &value))
        s.shopName = value;
    if (source.value("KAVOLAR_SHOP_ADDRESS", "shop/address", &value))
        s.shopAddress = value;
    if (source.value("KAVOLAR_SHOP_PHONE", "shop/phone", &value))
        s.shopPhone = value;
    take(source, kFillPrice, &s.fillPrice, &s.refused);
    take(source, kShopUpi, &s.shopUpi, &s.refused);
    take(source, kReceiptWidth, &s.receiptWidth, &s.refused);
    take(source, kReceiptDevice, &s.receiptDevice, &s.refused);
    take(source, kCashDrawer, &s.cashDrawer, &s.refused);
    return s;
}

}  // namespace kv
