#pragma once
// QR codes of short texts (a payment link), as a grid of modules to be drawn at any size.

#include <QImage>
#include <QString>

class QPainter;
class QRectF;

namespace kv {

// The code of a text: one pixel a module, black on white (Format_Mono, index 1 black), without the quiet
// zone. A null image when the text is empty or too long for a code.
QImage qrCodeImage(const QString& text);

// Modules of blank border a reader needs around a code.
constexpr int kQrQuietModules = 4;

// Draws a code (as qrCodeImage() makes it) as filled squares into box, its quiet zone included: vector
// output on a PDF or a printer, without the seams a scaled picture or separate squares would show.
void drawQrCode(QPainter& painter, const QImage& code, const QRectF& box);

}  // namespace kv
