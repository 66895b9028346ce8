/*
 * Turns stored 8-bit Tamil captions into displayed text and fonts, choosing once per process
 * between the legacy font and a Unicode Tamil one. usesLegacyFont decides which path text(),
 * font() and the label's painting take. The setCaption functions set the font before the text.
 * CaptionLabel paints single-line plain Unicode captions itself and places the baseline by the
 * letters' tight bounds; every other case is left to QLabel.
 */
#include "display/captions.h"

#include "common/tamil.h"
#include "display/fonts.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace kv {

bool TamilCaptions::usesLegacyFont()
{
    // A function-local static: the font database is asked on the first call only, so a font
    // installed later is not seen until restart.
    static const bool installed = QFontDatabase::families().contains(QLatin1String(kLegacyFamily));
    return installed;
}

QString TamilCaptions::unicodeFamily()
{
    // Lohit Tamil when installed, else the first Tamil family found, else the name Lohit Tamil
    // anyway, which leaves the choice to Qt's substitution.
    static const QString family = [] {
        const QStringList tamil = QFontDatabase::families(QFontDatabase::Tamil);
        if (tamil.contains(QStringLiteral("Lohit Tamil")))
            return QStringLiteral("Lohit Tamil");
        return tamil.isEmpty() ? QStringLiteral("Lohit Tamil") : tamil.first();
    }();
    return family;
}

QString TamilCaptions::text(const QByteArray& stored)
{
    // The legacy font draws each stored byte as the Latin-1 character with that code, one
    // character per byte.
    if (usesLegacyFont())
        return QString::fromLatin1(stored);
    return legacyTamilToUnicode(stored);
}

QString TamilCaptions::text(const char* stored) { return text(QByteArray(stored)); }

QFont TamilCaptions::font(double points)
{
    if (usesLegacyFont())
        return uiFont(QString::fromLatin1(kLegacyFamily), points);
    // Unicode Tamil fonts draw larger and wider than the legacy font the captions were laid out for.
    return uiFont(unicodeFamily(), points * kUnicodeScale);
}

void CaptionLabel::paintEvent(QPaintEvent* event)
{
    // Wrapped text, rich text and the legacy font all suit QLabel's own painting.
    if (wordWrap() || textFormat() != Qt::PlainText || TamilCaptions::usesLegacyFont()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    // A disabled label takes the disabled colour of its foreground role, as QLabel would.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    drawOneLine(p, rect(), alignment(), text(), font());
}

void CaptionLabel::drawOneLine(QPainter& p, const QRect& box, Qt::Alignment align, const QString& text,
                               const QFont& font)
{
    p.setFont(font);
    const QFontMetrics metrics(font, p.device());
    // Default centring by the font's line height: box top 0, height 20, metrics height 16 and
    // ascent 12 give a baseline of 2 + 12 = 14.
    int baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
    if (!TamilCaptions::usesLegacyFont()) {
        // The tallest and deepest Tamil letters, so that every caption in this font sits on one baseline.
        const QRect letters =
            metrics.tightBoundingRect(QStringLiteral("\u0B95\u0BC2\u0B9F\u0BBF\u0BB4\u0BC1\u0BAA\u0BCA"));
        // letters.top() is negative, above the baseline, so subtracting it moves down: box height
        // 20, letters height 14 and top -11 give 3 + 11 = 14.
        baseline = box.top() + (box.height() - letters.height()) / 2 - letters.top();
    }
    const int width = metrics.horizontalAdvance(text);
    int x = box.left();
    // Left alignment keeps x at the box's left edge. Centring text 60 wide in a box 100 wide adds
    // 20; text wider than the box gets a negative offset.
    if (align & Qt::AlignHCenter)
        x += (box.width() - width) / 2;
    else if (align & Qt::AlignRight)
        x += box.width() - width;
    p.drawText(x, baseline, text);
}

void setCaption(QLabel* label, const char* stored, double points)
{
    label->setFont(TamilCaptions::font(points));
    // Plain text lets CaptionLabel draw a single line itself rather than falling back to QLabel.
    label->setTextFormat(Qt::PlainText);
    label->setText(TamilCaptions::text(stored));
}

void setCaption(QAbstractButton* button, const char* stored, double points)
{
    button->setFont(TamilCaptions::font(points));
    button->setText(TamilCaptions::text(stored));
}

}  // namespace kv

namespace kv {

void setWrappedCaption(QLabel* label, const char* stored, double points)
{
    label->setFont(TamilCaptions::font(points));
    label->setWordWrap(true);
    if (TamilCaptions::usesLegacyFont()) {
        label->setTextFormat(Qt::PlainText);
        label->setText(TamilCaptions::text(stored));
        return;
    }
    // Unicode Tamil fonts leave a wide gap between lines; the text is escaped, so nothing in it is markup.
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<p style=\"line-height:75%\">") + TamilCaptions::text(stored).toHtmlEscaped() +
                   QStringLiteral("</p>"));
}

}  // namespace kv
