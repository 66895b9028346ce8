#pragma once
// The bytes a receipt printer speaking ESC/POS takes for one receipt printed as a picture.

#include <QByteArray>
#include <QImage>

namespace kv {

// Rows of one raster command: many printers take no more than a few hundred at once.
constexpr int kEscPosBandRows = 255;

// ESC @ (start afresh), ESC p 0 25 250 when the cash drawer is to open, the picture as raster commands
// (GS v 0) of at most kEscPosBandRows rows each, a feed past the cutter (ESC d) and the cut (GS V 66 0).
// A picture that is not one bit a dot (toReceiptBits()) is made so first.
QByteArray escPosReceipt(const QImage& receipt, bool openDrawer);

}  // namespace kv
