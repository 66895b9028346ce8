#pragma once
// The colour scheme and ColourSet, which applies it once at start-up.

#include <QColor>

class QWidget;

namespace kv {

inline const QColor kBackColour(194, 232, 66);    // &H42E8C2
inline const QColor kButtonColour(100, 172, 11);  // &H0BAC64

// Colours the main window and the named controls on it; controls not named keep their own colours.
void ColourSet(QWidget* form1);

}  // namespace kv
