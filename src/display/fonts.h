#pragma once
// Fonts named by their classic family names, sized in points at 96 dots per inch whatever the screen.

#include <QFont>
#include <QString>

namespace kv {

// Pixel size of a point size at 96 dpi (12 pt -> 16 px).
int pixelsForPoints(double points);

QFont uiFont(const QString& family, double points, bool bold = false);

// The font for the texts a shop types (item names, buyers, quantities): the classic family for Latin
// letters, and for Tamil letters a Unicode Tamil font that keeps the row's baseline and fits its height.
// Most Tamil fonts reserve far more height than their letters use, and a line of text takes the tallest
// font in it: with such a fallback a Tamil name sits lower than its row and is cut off at the bottom.
QFont itemTextFont(const QString& family, double points);

// The Tamil family itemTextFont() falls back to: the first installed of a preference list whose ascent is
// no taller than the classic sans serif's. Empty when none is installed.
QString itemTamilFamily();

// Maps the classic Windows family names ("MS Sans Serif", "Times New Roman", "Arial") to the closest
// families Debian ships, and makes MS Sans Serif 8.25 pt the default. Called once before the first window.
void installClassicFonts();

}  // namespace kv
