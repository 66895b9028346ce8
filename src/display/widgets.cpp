/*
 * Builds the classic controls. Each maker creates a child of parent, gives it the objectName the
 * rest of the program finds it by, and places it by turning twips into pixels through placeTwips.
 * Labels all go through placeLabel, so a caption label gets the same plain text, top alignment and
 * fill as an ordinary one. The colour helpers change one palette role each, leaving the others as
 * the widget inherited them.
 */
#include "display/widgets.h"

#include "display/captions.h"
#include "display/fonts.h"
#include "display/twips.h"

#include <QLineEdit>
#include <QPushButton>

namespace kv {

namespace {

QLabel* placeLabel(QLabel* label, const QString& name, int left, int top, int width, int height, Qt::Alignment align,
                   bool transparent)
{
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    // Top is always added to the caller's horizontal alignment, so text starts at the label's top
    // edge.
    label->setAlignment(align | Qt::AlignTop);
    // An opaque label fills with its palette's Window colour; a transparent one leaves its
    // parent's background showing.
    label->setAutoFillBackground(!transparent);
    placeTwips(label, left, top, width, height);
    return label;
}

}  // namespace

QLabel* makeLabel(QWidget* parent, const QString& name, int left, int top, int width, int height, Qt::Alignment align,
                  bool transparent, QLabel* label)
{
    // A label handed in is set up as it is; parent is then not applied to it.
    return placeLabel(label ? label : new QLabel(parent), name, left, top, width, height, align, transparent);
}

QLabel* makeTamilLabel(QWidget* parent, const QString& name, const char* caption, double points, int left, int top,
                       int width, int height, Qt::Alignment align, bool transparent)
{
    QLabel* label = placeLabel(new CaptionLabel(parent), name, left, top, width, height, align, transparent);
    setCaption(label, caption, points);
    return label;
}

QLineEdit* makeTextBox(QWidget* parent, const QString& name, int left, int top, int width, int height, double points,
                       Qt::Alignment align)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setFont(itemTextFont(QStringLiteral("MS Sans Serif"), points));
    box->setAlignment(align | Qt::AlignVCenter);
    placeTwips(box, left, top, width, height);
    return box;
}

QPushButton* makeButton(QWidget* parent, const QString& name, int left, int top, int width, int height)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    // With autoDefault off, the button does not become the dialog's default when it takes focus,
    // so Enter does not press it for that reason.
    button->setAutoDefault(false);
    placeTwips(button, left, top, width, height);
    return button;
}

QWidget* makeRule(QWidget* parent, const QString& name, int x1, int y1, int x2, int y2, int widthPx,
                  const QColor& colour)
{
    auto* rule = new QWidget(parent);
    rule->setObjectName(name);
    // The rule lets clicks through to whatever lies beneath it.
    rule->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int left = px(std::min(x1, x2)), top = px(std::min(y1, y2));
    // Only x1 == x2 counts as vertical; any other pair of ends is drawn as a horizontal rule as
    // long as the x distance.
    const bool vertical = x1 == x2;
    const int length = vertical ? px(std::abs(y2 - y1)) : px(std::abs(x2 - x1));
    // The width is centred on the line. For example, x1 = x2 = 300, y1 = 150, y2 = 1650, widthPx =
    // 2 gives left 20, top 10 and length 100, so QRect(19, 10, 2, 100).
    rule->setGeometry(vertical ? QRect(left - widthPx / 2, top, widthPx, length)
                               : QRect(left, top - widthPx / 2, length, widthPx));
    rule->setAutoFillBackground(true);
    setBackColour(rule, colour);
    return rule;
}

void setGreyedText(QWidget* widget)
{
    QPalette pal = widget->palette();
    // Only the Disabled group changes, so an enabled control keeps its usual text colour.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(96, 96, 96));
    widget->setPalette(pal);
}

void setBackColour(QWidget* widget, const QColor& colour)
{
    // Only the role the control paints its own background with: palettes pass down to children, and a
    // panel's colour must not reach the text boxes or the buttons inside it.
    QPalette pal = widget->palette();
    pal.setColor(qobject_cast<QAbstractButton*>(widget) ? QPalette::Button : QPalette::Window, colour);
    widget->setPalette(pal);
}

}  // namespace kv
