#pragma once
// The receipt of a roll printer: the bill laid out by Qt on a strip as wide as the roll's printed line,
// one bit a dot. The printers' own fonts have no Tamil, so the whole receipt goes to them as a picture.

#include "print/formprinter.h"

#include <QImage>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace kv {

// How bills are printed: the page through the printer dialog (as delivered), or receipts on a roll.
struct ReceiptSetup {
    int rollMillimetres = 0;  // 58 or 80; 0: the page
    QString device{};         // the receipt printer (see sendToReceiptPrinter); empty: the printer dialog
    bool drawer = false;      // open the cash drawer with each receipt
};

// Receipt printers print 203 dots to the inch.
constexpr int kReceiptDpi = 203;

// Dots of a printed line on a roll 58 mm (384) or 80 mm (576) wide; 0 for any other width.
int receiptDots(int rollMillimetres);

// A receipt built from the top down, each piece as wide as the roll, then drawn in black and white.
class ReceiptLayout {
public:
    enum class Size { Normal, Large, Title };

    explicit ReceiptLayout(int widthDots);

    // A paragraph, wrapped at word boundaries (anywhere in a word too long for a line); line feeds start
    // new lines.
    void addText(const QString& text, Qt::Alignment align = Qt::AlignLeft, Size size = Size::Normal, bool bold = false);
    // A text on the left (wrapped when long) and one on the right of its first line: "2 x 40.00   80.00".
    void addColumns(const QString& left, const QString& right, Size size = Size::Normal, bool bold = false);
    void addRule();
    void addSpace(int dots);
    // A QR code (as qrCodeImage() makes it) in the middle, whole modules of dots, with its quiet zone.
    void addQrCode(const QImage& code);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The receipt, one bit a dot: Format_Mono, index 1 black, one byte row as the printer takes it.
    QImage image() const;

    // The font of a receipt's texts at one size: a sans serif for Latin letters and a Tamil font.
    static QFont font(Size size, bool bold = false);

private:
    int m_width;
    int m_height = 0;
    std::vector<std::function<void(QPainter&)>> m_pieces;
};

// The receipt of a bill under its stored number: the shop's name, address and phone, the number and the
// date, the buyer, one block per line (item, then quantity x price and line total), the grand total, the
// payment code when the shop has a UPI address, and the page's footer.
QImage receiptImage(const BillContent& bill, const QString& billNumber, const PageSetup& setup, int widthDots);

// Turns a picture into one bit a dot: black where it is a little darker than mid-grey, so that the
// soft edges of thin strokes keep their dot.
QImage toReceiptBits(const QImage& picture);

}  // namespace kv
