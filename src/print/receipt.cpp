#include "print/receipt.h"

#include "common/numbers.h"
#include "display/fonts.h"
#include "print/qrcode.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace kv {

namespace {

// White space left and right of the printed text, in dots.
constexpr int kMargin = 8;
// Space between the left and the right text of a row.
constexpr int kColumnGap = 16;

int pixelSize(ReceiptLayout::Size size)
{
    // 24 dots is the height of a receipt printer's own standard font (3 mm).
    switch (size) {
    case ReceiptLayout::Size::Title: return 36;
    case ReceiptLayout::Size::Large: return 30;
    case ReceiptLayout::Size::Normal: break;
    }
    return 24;
}

// A paragraph laid out in a given width, its lines on whole dots so that it draws alike wherever it is put.
std::shared_ptr<QTextLayout> layOut(const QString& text, const QFont& font, int width, Qt::Alignment align, int* height)
{
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    int y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += int(std::ceil(line.height()));
    }
    layout->endLayout();
    *height = y;
    return layout;
}

// The first line's baseline in whole dots from the paragraph's top.
int firstBaseline(const QTextLayout& layout)
{
    return layout.lineCount() > 0 ? int(std::lround(layout.lineAt(0).ascent())) : 0;
}

}  // namespace

int receiptDots(int rollMillimetres)
{
    switch (rollMillimetres) {
    case 58: return 384;
    case 80: return 576;
    default: return 0;
    }
}

ReceiptLayout::ReceiptLayout(int widthDots) : m_width(widthDots) {}

QFont ReceiptLayout::font(Size size, bool bold)
{
    // A plain sans serif stays legible in black and white at 203 dpi. Tamil takes the item rows' Tamil
    // font, whose strokes keep two dots at this size (Lohit Tamil's thin out to one).
    QFont font;
    QStringList families{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    if (const QString tamil = itemTamilFamily(); !tamil.isEmpty())
        families.append(tamil);
    families.append(QStringLiteral("Lohit Tamil"));
    font.setFamilies(families);
    font.setPixelSize(pixelSize(size));
    font.setBold(bold);
    return font;
}

void ReceiptLayout::addText(const QString& text, Qt::Alignment align, Size size, bool bold)
{
    const QFont textFont = font(size, bold);
    for (const QString& paragraph : text.split(u'\n')) {
        int height = 0;
        auto layout = layOut(paragraph, textFont, m_width - 2 * kMargin, align, &height);
        const int top = m_height;
        m_pieces.push_back([layout, top](QPainter& p) { layout->draw(&p, QPointF(kMargin, top)); });
        m_height += height;
    }
}

void ReceiptLayout::addColumns(const QString& left, const QString& right, Size size, bool bold)
{
    const QFont textFont = font(size, bold);
    const int inner = m_width - 2 * kMargin;
    const int rightWidth = std::min(inner, int(std::ceil(QFontMetricsF(textFont).horizontalAdvance(right))));
    int rightHeight = 0;
    auto rightLayout = layOut(right, textFont, inner, Qt::AlignRight, &rightHeight);
    int leftHeight = 0;
    auto leftLayout =
        layOut(left, textFont, std::max(kColumnGap, inner - rightWidth - kColumnGap), Qt::AlignLeft, &leftHeight);
    // Both first lines on one baseline: a Tamil word on the left makes its line taller than the amount's.
    const int shift = firstBaseline(*leftLayout) - firstBaseline(*rightLayout);
    const int top = m_height;
    const int leftTop = top + std::max(0, -shift);
    const int rightTop = top + std::max(0, shift);
    m_pieces.push_back([leftLayout, rightLayout, leftTop, rightTop](QPainter& p) {
        leftLayout->draw(&p, QPointF(kMargin, leftTop));
        rightLayout->draw(&p, QPointF(kMargin, rightTop));
    });
    m_height = std::max(leftTop + leftHeight, rightTop + rightHeight);
}

void ReceiptLayout::addRule()
{
    const int top = m_height + 6;
    const int width = m_width;
    m_pieces.push_back([top, width](QPainter& p) { p.fillRect(kMargin, top, width - 2 * kMargin, 2, Qt::black); });
    m_height += 14;
}

void ReceiptLayout::addSpace(int dots) { m_height += dots; }

void ReceiptLayout::addQrCode(const QImage& code)
{
    if (code.isNull())
        return;
    // Modules of whole dots, at least half a millimetre, the code no wider than 35 mm (about 280 dots): a
    // phone reads it from the counter's distance.
    const int modules = code.width() + 2 * kQrQuietModules;
    const int wanted = std::clamp(std::min(280, m_width - 2 * kMargin) / modules, 4, 8);
    const int module = std::max(1, std::min(wanted, m_width / modules));  // a very long link still fits
    const int side = modules * module;
    const QRect box((m_width - side) / 2, m_height, side, side);
    m_pieces.push_back([code, box](QPainter& p) { drawQrCode(p, code, QRectF(box)); });
    m_height += side;
}

QImage ReceiptLayout::image() const
{
    QImage grey(m_width, std::max(1, m_height), QImage::Format_Grayscale8);
    grey.fill(Qt::white);
    {
        QPainter painter(&grey);
        painter.setPen(Qt::black);
        for (const auto& piece : m_pieces)
            piece(painter);
    }
    return toReceiptBits(grey);
}

QImage toReceiptBits(const QImage& picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QImage bits(grey.size(), QImage::Format_Mono);
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bits.fill(0);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] < 160)
                bits.setPixel(x, y, 1);
    }
    return bits;
}

QImage receiptImage(const BillContent& bill, const QString& billNumber, const PageSetup& setup, int widthDots)
{
    using Size = ReceiptLayout::Size;
    ReceiptLayout receipt(widthDots);
    receipt.addText(setup.shopName, Qt::AlignHCenter, Size::Title, true);
    if (!setup.shopAddress.isEmpty())
        receipt.addText(setup.shopAddress, Qt::AlignHCenter);
    if (!setup.shopPhone.isEmpty())
        receipt.addText(FormPrinter::phoneLine(setup.shopPhone), Qt::AlignHCenter);
    receipt.addRule();
    receipt.addColumns(QStringLiteral("Bill No. ") + billNumber, bill.date);
    if (!bill.buyer.trimmed().isEmpty())
        receipt.addText(bill.buyer.trimmed());
    receipt.addRule();
    for (const BillLine& line : bill.lines) {
        if (line.item.isEmpty() && line.quantity.isEmpty() && line.price.isEmpty() && line.total.isEmpty())
            continue;
        // A list entry prints its name; a text typed by hand prints whole.
        const QString name =
            line.item.contains(kItemSeparator) ? printedItem(line.item).description : line.item.trimmed();
        receipt.addText(name);
        receipt.addColumns(QStringLiteral("   %1 x %2").arg(line.quantity, line.price), line.total);
        receipt.addSpace(4);
    }
    receipt.addRule();
    receipt.addColumns(QStringLiteral("மொத்தம் Total"), bill.grandTotal, Size::Large, true);
    receipt.addRule();
    if (const QImage code = qrCodeImage(paymentLink(bill, billNumber, setup)); !code.isNull()) {
        receipt.addQrCode(code);
        receipt.addText(QStringLiteral("UPI ") + setup.upi.trimmed(), Qt::AlignHCenter);
        receipt.addSpace(8);
    }
    receipt.addText(QStringLiteral("Thank's and Come Again to ") + setup.shopName, Qt::AlignHCenter);
    return receipt.image();
}

}  // namespace kv
