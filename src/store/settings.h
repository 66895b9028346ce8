#pragma once
// Where the data file lies and the password that opens it.
//
// Each value is taken from the first of: an environment variable, the settings file "kavolar.conf"
// beside the program (INI format, section [data]), the default. The password is a secret: it is
// never logged or shown, and the settings file holding one should be readable by the shop's account
// only.
//
//   KAVOLAR_DATA_FOLDER / data/folder      folder of "dataq.kv7"; default: the program's folder
//   KAVOLAR_DB_PASSWORD / data/password    password of the data file; default: the one the program
//                                          has always been delivered with

#include <QString>

namespace kv {

struct StoreSettings {
    QString dataFolder;
    QString password;

    static constexpr const char* kDataFileName = "dataq.kv7";
    static constexpr const char* kSettingsFileName = "kavolar.conf";

    QString dataFilePath() const;

    // Reads the settings for a program living in programFolder.
    static StoreSettings load(const QString& programFolder);
};

}  // namespace kv
