/*
 * Draws the splash and About picture at run time into a 424 x 222 pixmap. It is layered as a
 * vertical green gradient, then a white rounded card with ruled lines on the right, then text
 * lines on the left: a title, a tagline, two captions in the Tamil caption font, and a small line
 * near the bottom.
 */
#include "app/pictures.h"

#include "display/captions.h"
#include "display/fonts.h"

#include <QLinearGradient>
#include <QPainter>

namespace kv {

QPixmap aboutPicture()
{
    // A pixmap made with only a size starts with undefined contents; the gradient fill below
    // covers every pixel before anything else is drawn.
    QPixmap picture(424, 222);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 222);
    sky.setColorAt(0, QColor(100, 172, 11));
    sky.setColorAt(1, QColor(194, 232, 66));
    p.fillRect(picture.rect(), sky);

    // A shop counter with a bill on it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(300, 40, 92, 128), 6, 6);
    p.setPen(QPen(QColor(100, 172, 11), 2));
    // Rules start at y 62 and step by 14 while below 150: 62, 76, 90, 104, 118, 132, 146, seven
    // thin lines; the thicker one at 156 closes them.
    for (int y = 62; y < 150; y += 14)
        p.drawLine(312, y, 380, y);
    p.setPen(QPen(QColor(40, 70, 5), 3));
    p.drawLine(312, 156, 380, 156);

    p.setPen(QColor(20, 45, 0));
    p.setFont(uiFont(QStringLiteral("DejaVu Serif"), 24, true));
    p.drawText(QRect(20, 36, 280, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kavolar 2007"));
    p.setFont(uiFont(QStringLiteral("DejaVu Sans"), 10));
    p.drawText(QRect(22, 82, 280, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Billing and stock for your shop"));
    p.setFont(TamilCaptions::font(12));
    p.drawText(QRect(22, 110, 280, 30), Qt::AlignLeft | Qt::AlignVCenter,
               TamilCaptions::text("tpw;wy; gpy;") + QStringLiteral("  ·  ") + TamilCaptions::text("];Nlhf;"));
    p.setFont(uiFont(QStringLiteral("DejaVu Sans"), 8));
    p.drawText(QRect(22, 186, 380, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Marvane"));
    return picture;
}

}  // namespace kv
