#pragma once
// Where the program's own files are found: beside the program (a build folder, a copied folder) or in
// the installed tree's shared folder (<prefix>/share/kavolar, reached from <prefix>/bin); and the
// folders of the user's own data and settings, the same for the program and its command-line tools.

#include <QString>

namespace kv {

// The application's id: the name of its desktop entry, icon and metainfo.
inline const QString kApplicationId = QStringLiteral("org.kavolar.Kavolar");

// "<programFolder>/../share/kavolar", cleaned: where an installed program's files lie.
QString sharedFilesFolder(const QString& programFolder);

// The file beside the program when it is there, else the one in the shared folder when that is there,
// else the path beside the program (so that a message names where the file was expected).
QString findProgramFile(const QString& programFolder, const QString& name);

// The help page, "Help.htm".
QString findHelpPage(const QString& programFolder);

// The shop's own header picture for the printed bill, "Heder.jpg" in the data folder; empty when there is
// none (the page then draws the shop's name, address and phone itself). No picture of the program's is
// ever a shop's header.
QString findHeaderPicture(const QString& dataFolder);

// The user's data folder: "$XDG_DATA_HOME/kavolar" (~/.local/share/kavolar). Taken from the generic
// location, not from the application's name, so that every program of the package finds the same one.
QString userDataFolder();

// The user's settings folder: "$XDG_CONFIG_HOME/kavolar" (~/.config/kavolar).
QString userConfigFolder();

}  // namespace kv
