/*
 * Builds fonts sized in pixels at a fixed 96 dpi, maps classic Windows family names to
 * substitutes, and picks a fallback Tamil family for item text. itemTamilFamily is worked out once
 * per process. itemTextFont places that family last in a family list, so Latin letters keep the
 * classic family and its substitutes.
 */
#include "display/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace kv {

// Rounds to the nearest pixel: 8.25 pt gives 8.25 × 96 / 72 = 11 px.
int pixelsForPoints(double points) { return int(std::lround(points * 96.0 / 72.0)); }

QFont uiFont(const QString& family, double points, bool bold)
{
    QFont font(family);
    // A pixel size, not a point size, so the screen's real dpi does not change the size.
    font.setPixelSize(pixelsForPoints(points));
    font.setBold(bold);
    return font;
}

QString itemTamilFamily()
{
    static const QString chosen = [] {
        const QStringList installed = QFontDatabase::families(QFontDatabase::Tamil);
        const int size = 100;
        QFont latin(QStringLiteral("Liberation Sans"));
        latin.setPixelSize(size);
        // Both fonts are measured at the same pixel size, so their ascents compare directly.
        const double latinAscent = QFontMetricsF(latin).ascent();
        for (const char* family : {"TSCu_Paranar", "Samyak Tamil", "TSCu_Times", "Lohit Tamil"}) {
            QString name = QString::fromLatin1(family);
            // Some families are listed once per foundry: "TSCu_Paranar [MACR]".
            const bool present = std::any_of(installed.begin(), installed.end(), [&](const QString& f) {
                return f == name || f.startsWith(name + QLatin1String(" ["));
            });
            if (!present)
                continue;
            QFont tamil(name);
            tamil.setPixelSize(size);
            // Allows up to 5% more than Liberation Sans: with a Latin ascent of 90 px, a Tamil
            // ascent of up to 94.5 px passes.
            if (QFontMetricsF(tamil).ascent() <= latinAscent * 1.05)
                return name;
        }
        // No listed family is installed and short enough: itemTextFont then returns the plain
        // classic font.
        return QString();
    }();
    return chosen;
}

QFont itemTextFont(const QString& family, double points)
{
    QFont font = uiFont(family, points);
    const QString tamil = itemTamilFamily();
    if (tamil.isEmpty())
        return font;
    // A list of families takes no substitutions for its first entry: the classic name's stand-ins are
    // listed themselves, before the Tamil font.
    font.setFamilies(QStringList{family} + QFont::substitutes(family) + QStringList{tamil});
    return font;
}

void installClassicFonts()
{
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
