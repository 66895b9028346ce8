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

// The header picture of the printed bill, "Heder.jpg": the data folder's own wins, so that a shop can
// put its own header on the bill; else the program's (beside it or shared).
QString findHeaderPicture(const QString& programFolder, const QString& dataFolder);

// The user's data folder: "$XDG_DATA_HOME/kavolar" (~/.local/share/kavolar). Taken from the generic
// location, not from the application's name, so that every program of the package finds the same one.
QString userDataFolder();

// The user's settings folder: "$XDG_CONFIG_HOME/kavolar" (~/.config/kavolar).
QString userConfigFolder();

}  // namespace kv
