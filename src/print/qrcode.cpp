#include "print/qrcode.h"

#include <QPainter>
#include <QPainterPath>
#include <memory>
#include <qrencode.h>

namespace kv {

QImage qrCodeImage(const QString& text)
{
    if (text.isEmpty())
        return QImage();
    const QByteArray bytes = text.toUtf8();
    // Level M: a quarter of a damaged or smudged print can still be read, at a size a receipt can carry.
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code)
        return QImage();
    const int size = code->width;
    QImage image(size, size, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (code->data[y * size + x] & 1)  // the lowest bit of a module is "dark"
                image.setPixel(x, y, 1);
    return image;
}

void drawQrCode(QPainter& painter, const QImage& code, const QRectF& box)
{
    if (code.isNull())
        return;
    const int modules = code.width() + 2 * kQrQuietModules;
    const double module = std::min(box.width(), box.height()) / modules;
    QPainterPath dark;
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x)
            if (code.pixelIndex(x, y) == 1)
                dark.addRect(x, y, 1, 1);
    painter.save();
    painter.fillRect(box, Qt::white);
    painter.translate(box.left() + kQrQuietModules * module, box.top() + kQrQuietModules * module);
    painter.scale(module, module);
    painter.fillPath(dark.simplified(), Qt::black);
    painter.restore();
}

}  // namespace kv
