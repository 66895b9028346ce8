#include "frame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace kv {

Frame::Frame(QWidget* parent, const QString& objectName, bool bordered)
    : QWidget(parent), m_bordered(bordered)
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
    const QFontMetrics fm(m_captionFont);
    const int lineY = m_caption.isEmpty() ? 1 : fm.height() / 2;
    const QRect box = rect().adjusted(0, lineY, -1, -1);
    // Etched border: a dark line with a light one just inside it.
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(box.adjusted(1, 1, 0, 0));
    if (!m_caption.isEmpty()) {
        p.setFont(m_captionFont);
        const int textWidth = fm.horizontalAdvance(m_caption);
        const QRect textRect(8, 0, textWidth + 4, fm.height());
        p.fillRect(textRect, palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(textRect, Qt::AlignCenter, m_caption);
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
