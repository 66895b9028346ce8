/*
 * Converts point sizes to pixel sizes at a fixed 96 dpi, builds fonts from them, and maps classic
 * Windows family names onto installed substitutes.
 */
#include "common/display/fonts.h"

#include <QApplication>

#include <QStringList>
#include <cmath>

namespace kv {

// 8.25 pt is 8.25 × 96 / 72 = 11 px; lround rounds halves away from zero.
int pixelsForPoints(double points) { return int(std::lround(points * 96.0 / 72.0)); }

QFont uiFont(const QString& family, double points, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelsForPoints(points));
    font.setBold(bold);
    return font;
}

void installClassicFonts()
{
    // Each list is tried in order when the named family is missing.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), QStringList({QString::fromLatin1("Liberation Sans"),
                                                                             QString::fromLatin1("DejaVu Sans")}));
    QFont::insertSubstitutions(QStringLiteral("Arial"), QStringList({QString::fromLatin1("Liberation Sans"),
                                                                     QString::fromLatin1("DejaVu Sans")}));
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"), QStringList({QString::fromLatin1("Liberation Serif"),
                                                                               QString::fromLatin1("DejaVu Serif")}));
    // Controls without a font of their own use the classic default.
    QApplication::setFont(uiFont(QStringLiteral("MS Sans Serif"), 8.25));
}

}  // namespace kv
