#pragma once
// The one place where a stored Tamil caption becomes what the user sees. Where the legacy font
// "Tamilface" is installed, the stored 8-bit text is shown in it as it stands; otherwise the text is
// converted to Unicode Tamil and shown in a Unicode Tamil font.

#include <QFont>
#include <QLabel>
#include <QString>

class QAbstractButton;
class QPainter;
class QWidget;

namespace kv {

class TamilCaptions {
public:
    static constexpr const char* kLegacyFamily = "Tamilface";
    // Size of the Unicode font relative to the legacy font's point size.
    static constexpr double kUnicodeScale = 0.85;

    // True when the legacy font is installed (decided once).
    static bool usesLegacyFont();
    // The text to show for a stored caption.
    static QString text(const char* stored);
    static QString text(const QByteArray& stored);
    // The font to show captions in, at the given point size.
    static QFont font(double points);
    // The Unicode Tamil family used when the legacy font is missing.
    static QString unicodeFamily();
};

// A label for Tamil captions. Unicode Tamil fonts reserve far more height above the letters than they
// use; on one line the caption is placed by the letters' own height, so that it fits the label's height
// as the legacy font did.
class CaptionLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Draws one line of Unicode Tamil text in a box the way the label does.
    static void drawOneLine(QPainter& painter, const QRect& box, Qt::Alignment align, const QString& text,
                            const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;
};

void setCaption(QLabel* label, const char* stored, double points);
void setCaption(QAbstractButton* button, const char* stored, double points);
// A caption that wraps over several lines of the label, with the lines kept as close as the legacy font
// kept them.
void setWrappedCaption(QLabel* label, const char* stored, double points);

}  // namespace kv
