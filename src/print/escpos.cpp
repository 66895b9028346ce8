/*
 * Turns a receipt picture into one ESC/POS byte stream: reset, an optional drawer pulse, the
 * one-bit picture in raster bands of up to kEscPosBandRows rows, then a feed and the cut.
 */
#include "print/escpos.h"

#include "print/receipt.h"

namespace kv {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kGs = 0x1d;

void appendLittleEndian16(QByteArray& out, int value)
{
    // Low byte first: a value of 384 goes out as 0x80, then 0x01.
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

bool isReceiptBits(const QImage& image)
{
    // Only a mono image with white at index 0 and black at index 1 matches the printer's
    // 1-is-black bits; any other image, even a mono one with the colours swapped, is converted
    // first.
    return image.format() == QImage::Format_Mono && image.colorCount() == 2 && image.color(0) == qRgb(255, 255, 255) &&
           image.color(1) == qRgb(0, 0, 0);
}

}  // namespace

QByteArray escPosReceipt(const QImage& receipt, bool openDrawer)
{
    const QImage bits = isReceiptBits(receipt) ? receipt : toReceiptBits(receipt);
    // Rows round up to whole bytes: a width of 380 dots takes 48 bytes, leaving 4 bits spare.
    const int rowBytes = (bits.width() + 7) / 8;
    QByteArray out;
    out.reserve(16 + bits.height() * rowBytes + (bits.height() / kEscPosBandRows + 1) * 8);
    out.append(kEsc).append('@');
    if (openDrawer)  // pin 2, 50 ms on, 500 ms off
        out.append(kEsc).append('p').append(char(0)).append(char(25)).append(char(250));
    for (int top = 0; top < bits.height(); top += kEscPosBandRows) {
        const int rows = std::min(kEscPosBandRows, bits.height() - top);
        out.append(kGs).append('v').append('0').append(char(0));
        appendLittleEndian16(out, rowBytes);
        appendLittleEndian16(out, rows);
        // Format_Mono rows are the printer's rows: most significant bit leftmost, 1 black. The bits past
        // the width in the last byte are blank.
        for (int y = top; y < top + rows; ++y) {
            QByteArray row(reinterpret_cast<const char*>(bits.constScanLine(y)), rowBytes);
            // With 380 dots, spare is 4, and the mask 0xf0 keeps only the top four bits of the
            // last byte.
            if (const int spare = rowBytes * 8 - bits.width(); spare > 0)
                row[rowBytes - 1] = char(uchar(row[rowBytes - 1]) & uchar(0xff << spare));
            out.append(row);
        }
    }
    out.append(kEsc).append('d').append(char(3));
    out.append(kGs).append('V').append(char(66)).append(char(0));
    return out;
}

}  // namespace kv
