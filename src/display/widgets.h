#pragma once
// Small makers for the classic controls, placed in twips and named as the rest of the program knows
// them.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QLineEdit;
class QPushButton;

namespace kv {

// A label showing plain text (never markup). Transparent labels show their parent's background. A label
// of a special kind can be handed in to be set up the same way.
QLabel* makeLabel(QWidget* parent, const QString& name, int left, int top, int width, int height,
                  Qt::Alignment align = Qt::AlignLeft, bool transparent = false, QLabel* label = nullptr);

// A label with a stored Tamil caption.
QLabel* makeTamilLabel(QWidget* parent, const QString& name, const char* caption, double points, int left, int top,
                       int width, int height, Qt::Alignment align = Qt::AlignLeft, bool transparent = false);

// A single-line text box in MS Sans Serif of the given size.
QLineEdit* makeTextBox(QWidget* parent, const QString& name, int left, int top, int width, int height, double points,
                       Qt::Alignment align = Qt::AlignLeft);

QPushButton* makeButton(QWidget* parent, const QString& name, int left, int top, int width, int height);

// A straight ruled line from (x1, y1) to (x2, y2), in twips, of the given width in pixels.
QWidget* makeRule(QWidget* parent, const QString& name, int x1, int y1, int x2, int y2, int widthPx = 1,
                  const QColor& colour = Qt::black);

// Greyed text of a disabled control in a grey that stays readable on the program's green.
void setGreyedText(QWidget* widget);

// Background colour of a control (a button's face for buttons); opaque controls show it, transparent ones
// keep showing their parent.
void setBackColour(QWidget* widget, const QColor& colour);

}  // namespace kv
