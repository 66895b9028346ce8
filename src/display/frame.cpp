#include "display/frame.h"

#include "display/captions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace kv {

Frame::Frame(QWidget* parent, const QString& objectName, bool bordered) : QWidget(parent), m_bordered(bordered)
{
    setObjectName(objectName);
}

void Frame::setTitle(const QString& text, const QFont& font)
{
    m_caption = text;
    m_captionFont = font;
    update();
}

void Frame::setBackground(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
}

void Frame::paintEvent(QPaintEvent*)
{
    if (!m_bordered)
        return;
    QPainter p(this);
    // The caption band is as high as the caption's letters (a Unicode Tamil font's own line height is
    // far taller than the legacy font the frames were laid out for).
    const int band = m_caption.isEmpty() ? 2 : m_captionFont.pixelSize() + 4;
    const int lineY = band / 2;
    const QRect box = rect().adjusted(0, lineY, -1, -1);
    // Etched border: a dark line with a light one just inside it.
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(box.adjusted(1, 1, 0, 0));
    if (!m_caption.isEmpty()) {
        const int textWidth = QFontMetrics(m_captionFont).horizontalAdvance(m_caption);
        const QRect textRect(8, 0, textWidth + 4, band);
        p.fillRect(textRect, palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        CaptionLabel::drawOneLine(p, textRect, Qt::AlignHCenter, m_caption, m_captionFont);
    }
}

// Clicks and double-clicks that reach the frame are its own: they stop here so that the window
// behind the frame never takes them for clicks on its bare surface.
void Frame::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void Frame::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click && !childAt(event->position().toPoint()))
        emit clicked();
}

void Frame::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace kv
