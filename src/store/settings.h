#pragma once
// Where the data lives, the password that opens it, and the other settings of the shop's computer.
//
// Each value is taken from the first of: an environment variable, the settings file (INI format), the
// default. The password is a secret: it is never logged or shown, and the settings file holding one
// should be readable by the shop's account only.
//
// An installed program (its folder holds no data file, and cannot be written or is the bin folder of an
// installed tree) keeps the data in the user's data folder, ~/.local/share/kavolar, and reads the user's
// settings file, ~/.config/kavolar/kavolar.conf. Any other program (a build folder, a copied folder)
// keeps both beside itself. A "kavolar.conf" beside the program is read in either case.
//
//   KAVOLAR_DATA_FOLDER   / [data] folder      folder of "dataq.kv7"; default: the program's folder, or
//                                              the user's data folder for an installed program; a
//                                              relative folder is taken from that default
//   KAVOLAR_DB_PASSWORD   / [data] password    password of the data file; default: the one the program
//                                              has always been delivered with
//                         [data] previous_password   the password before the last change: kept there
//                                              by kavolar-admin password while it changes the password, and
//                                              tried when the password does not open the data file
//   KAVOLAR_DB_SERVER     / [data] server      a PostgreSQL connection string; when set, the data lives on
//                                              that server instead of in the file; default: empty
//   KAVOLAR_BACKUP_FOLDER / [backup] folder    where the daily backups go; default: "backups" beside the
//                                              data file
//   KAVOLAR_BACKUP_KEEP   / [backup] keep      how many daily backups are kept; default: 30
//   KAVOLAR_SHOP_NAME     / [shop] name        the shop's name on the printed bill; default: "Sample Company"
//   KAVOLAR_SHOP_ADDRESS  / [shop] address     the shop's address in the bill's built-in header; default: none
//   KAVOLAR_SHOP_PHONE    / [shop] phone       the shop's phone in the bill's built-in header; default: none
//   KAVOLAR_FILL_PRICE    / [sales] fill_price yes: choosing an item puts its selling price into an empty
//                                              price box; default: no
//   KAVOLAR_SHOP_UPI      / [shop] upi         the shop's UPI address (merchant-vpa@bank): the bill carries a
//                                              QR code to pay its total; default: none, no code
//   KAVOLAR_PRINT_RECEIPT / [print] receipt    58 or 80: bills print as receipts on a roll that wide (mm);
//                                              default: none, the page
//   KAVOLAR_PRINT_DEVICE  / [print] device     the receipt printer: a device file (/dev/usb/lp0), tcp://HOST:PORT
//                                              or a CUPS queue's name; default: none, the printer dialog
//   KAVOLAR_PRINT_DRAWER  / [print] drawer     yes: each receipt opens the cash drawer; default: no
//
// The program reads the [shop] and [print] settings again at each print, so that a change shows on the
// next bill.
//
// A value is checked when it is read: backup keep, fill_price, upi, receipt, device and drawer take only the
// values the README allows (settings.cpp keeps each setting's allowed values in one place). A value outside
// them leaves the default and is told in `refused`; the programs refuse to start while it is not empty.

#include <QString>
#include <QStringList>

namespace kv {

struct StoreSettings {
    static constexpr const char* kDataFileName = "dataq.kv7";
    static constexpr const char* kSettingsFileName = "kavolar.conf";
    static constexpr int kDefaultBackupKeep = 30;
    static constexpr const char* kDefaultShopName = "Sample Company";

    QString dataFolder;
    QString password;
    // Where the password came from, for a message that must say which setting to mend.
    enum class Origin { Default, File, Variable };
    Origin passwordOrigin = Origin::Default;
    QString previousPassword{};  // empty: none
    QString server{};            // empty: the encrypted file
    QString backupFolder{};      // empty: "backups" beside the data file
    int backupKeep = kDefaultBackupKeep;
    QString shopName = QString::fromLatin1(kDefaultShopName);
    QString shopAddress{};
    QString shopPhone{};
    bool fillPrice = false;
    QString shopUpi{};
    int receiptWidth = 0;  // millimetres: 58 or 80; 0: the page
    QString receiptDevice{};
    bool cashDrawer = false;
    // The settings whose value is not allowed, one sentence each naming the variable or the settings file and
    // key, the value and what is allowed. Empty when every value was taken.
    QStringList refused{};

    QString dataFilePath() const;
    QString backupFolderPath() const;

    // Reads the settings for a program living in programFolder.
    static StoreSettings load(const QString& programFolder);

    // The settings file read for a program living in programFolder (it need not exist).
    static QString settingsFilePath(const QString& programFolder);
    // The data folder when no setting names one.
    static QString defaultDataFolder(const QString& programFolder);
    // The password every data file is delivered with (the starter file the package ships has it).
    static QString defaultPassword();
};

}  // namespace kv
