#pragma once
// Fonts named by their classic family names, sized in points at 96 dots per inch whatever the screen.

#include <QFont>
#include <QString>

namespace kv {

// Pixel size of a point size at 96 dpi (12 pt -> 16 px).
int pixelsForPoints(double points);

QFont uiFont(const QString& family, double points, bool bold = false);

// Maps the classic Windows family names ("MS Sans Serif", "Times New Roman", "Arial") to the closest
// families Debian ships, and makes MS Sans Serif 8.25 pt the default. Called once before the first window.
void installClassicFonts();

}  // namespace kv
