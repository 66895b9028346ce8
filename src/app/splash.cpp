/*
 * Builds the frameless, always-on-top splash window, sized from twips and centred on the primary
 * screen's free area. Its one-shot timer starts in the constructor, so a slot connected to timer()
 * later than kShowMs misses it.
 */
#include "app/splash.h"

#include "app/pictures.h"
#include "display/twips.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace kv {

SplashWindow::SplashWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SPscreen"));
    setFixedSize(px(6345), px(3330));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_timer.setObjectName(QStringLiteral("Timer1"));
    m_timer.setSingleShot(true);
    m_timer.setInterval(kShowMs);
    m_timer.start();
}

void SplashWindow::paintEvent(QPaintEvent*)
{
    // Drawn once, on the first paint, and kept for every later paint.
    static const QPixmap picture = aboutPicture();
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.drawPixmap(0, 0, picture);  // unscaled, at the top-left corner
}

}  // namespace kv
