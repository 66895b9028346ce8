#include "fonts.h"

#include <QStringList>
#include <cmath>

namespace kv {

int pixelsForPoints(double points) { return int(std::lround(points * 96.0 / 72.0)); }

QFont uiFont(const QString& family, double points, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelsForPoints(points));
    font.setBold(bold);
    return font;
}

void installFontSubstitutes()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               QStringList({QString::fromLatin1("Liberation Sans"), QString::fromLatin1("DejaVu Sans")}));
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               QStringList({QString::fromLatin1("Liberation Sans"), QString::fromLatin1("DejaVu Sans")}));
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               QStringList({QString::fromLatin1("Liberation Serif"), QString::fromLatin1("DejaVu Serif")}));
}

}  // namespace kv
