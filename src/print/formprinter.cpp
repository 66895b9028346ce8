#include "print/formprinter.h"

#include "common/billrules.h"
#include "common/numbers.h"
#include "common/payment.h"
#include "display/captions.h"
#include "display/fonts.h"
#include "display/twips.h"
#include "display/widgets.h"
#include "print/qrcode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// The page's own colour and that of the labels that paint behind their text: white, the menu and
// caption-text colour of the usual desktop themes.
const QColor kPageColour(255, 255, 255);

const int kRowTops[kBillLines] = {3960, 4410, 4860, 5295, 5745, 6195, 6645, 7095, 7530, 7980, 8430, 8880};

QLabel* pageLabel(QWidget* page, const QString& name, int left, int top, int width, int height, Qt::Alignment align,
                  bool opaque, const QFont& font)
{
    QLabel* label = makeLabel(page, name, left, top, width, height, align, !opaque);
    label->setFont(font);
    if (opaque)
        setBackColour(label, kPageColour);
    return label;
}

QLabel* tamilPageLabel(QWidget* page, const QString& name, const char* caption, int left, int top, int width,
                       int height)
{
    QLabel* label = makeTamilLabel(page, name, caption, 11.25, left, top, width, height, Qt::AlignHCenter);
    setBackColour(label, kPageColour);
    return label;
}

// The built-in header's font: a serif for Latin letters and a Unicode Tamil font whose letters a PDF reader
// gives back as Tamil text (the item rows' Tamil font keeps their baseline, but reads back as Latin-1).
QFont headerFont(double points, bool bold)
{
    const QString family = QStringLiteral("Times New Roman");
    QFont font = uiFont(family, points, bold);
    font.setFamilies(QStringList{family} + QFont::substitutes(family) + QStringList{QStringLiteral("Lohit Tamil")});
    return font;
}

// The smallest size a header line is set in, and the step by which it is made smaller.
constexpr double kSmallestHeaderPoints = 6.75;
constexpr double kHeaderPointsStep = 0.75;

// Where the lines of a text begin when it is laid out in lines no wider than width pixels, broken at word
// boundaries and anywhere in a word too long for a line, as the receipt breaks its lines.
QList<int> lineStarts(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.append(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// The text from line first to line last (exclusive; -1: to the end), without the spaces at the breaks.
QString linesOf(const QString& text, const QList<int>& starts, qsizetype first, qsizetype last = -1)
{
    const int from = starts[first];
    const int to = last < 0 || last >= starts.size() ? int(text.size()) : starts[last];
    return text.mid(from, to - from).trimmed();
}

// The height of a line of the text in the font, with the fonts its letters fall back to (a Tamil font
// takes more height than a Latin one of the same size).
double lineHeightOf(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double height = 0;
    if (line.isValid()) {
        line.setLineWidth(1e6);
        height = line.height();
    }
    layout.endLayout();
    return std::max(height, QFontMetricsF(font).lineSpacing());
}

// A header line's text set to fit its place: on one line in its own size if it can, else on up to
// wrapLines lines, in the largest size that fits so; at the smallest size on as many lines as the height
// holds, the last one ending in "…" when even they cannot hold it all. Never cut at both ends.
struct FittedText {
    QFont font;
    QStringList lines;
    double lineHeight;  // pixels
};

FittedText fitHeaderText(const QString& text, QFont font, double points, double width, double height, int wrapLines)
{
    for (;; points -= kHeaderPointsStep) {
        font.setPixelSize(pixelsForPoints(points));
        const QFontMetricsF metrics(font);
        const double lineHeight = lineHeightOf(text, font);
        const int fitting = std::max(1, int(height / lineHeight));
        const bool smallest = points - kHeaderPointsStep < kSmallestHeaderPoints;
        const QList<int> starts = lineStarts(text, font, width);
        const qsizetype allowed = smallest ? fitting : std::min(fitting, wrapLines);
        if (starts.size() <= allowed || smallest) {
            QStringList lines;
            for (qsizetype i = 0; i < std::min(starts.size(), allowed); ++i)
                lines.append(linesOf(text, starts, i, i + 1));
            // What is left from the last line that fits on is cut at its end only.
            if (starts.size() > allowed)
                lines.back() = metrics.elidedText(linesOf(text, starts, allowed - 1), Qt::ElideRight, width);
            return {font, lines, lineHeight};
        }
    }
}

}  // namespace

FormPrinter::FormPrinter(const PageSetup& setup) : QWidget(nullptr)
{
    setObjectName(QStringLiteral("FormPrinter"));
    setWindowTitle(QStringLiteral("Printer"));
    setFixedSize(px(kPageWidthTwips), px(kPageHeightTwips));
    setBackColour(this, kPageColour);
    setFont(uiFont(QStringLiteral("MS Sans Serif"), 8.25));

    buildHead();
    buildTable();
    buildFoot();

    const QString agree = QStringLiteral("Thank's and Come Again to ") + setup.shopName;
    m_lblAgree->setText(agree);
    // A long shop name is set smaller in the footer, then cut at its end: never at both.
    if (QFontMetricsF(m_lblAgree->font()).horizontalAdvance(agree) > m_lblAgree->width() - 4) {
        const FittedText footer =
            fitHeaderText(agree, m_lblAgree->font(), 8.25, m_lblAgree->width() - 4, m_lblAgree->height(), 1);
        m_lblAgree->setFont(footer.font);
        m_lblAgree->setText(footer.lines.join(u'\n'));
    }
    m_setup = setup;
    const QImage header = setup.headerPicture.isEmpty() ? QImage() : QImageReader(setup.headerPicture).read();
    if (header.isNull())
        buildShopHeader(setup);
    else
        m_image1->setPixmap(QPixmap::fromImage(header));
}

void FormPrinter::buildShopHeader(const PageSetup& setup)
{
    struct Line {
        const char* name;
        QString text;
        double points;
        bool bold;
        int height;     // twips, for one line
        int wrapLines;  // lines it may take before it is set smaller
    };
    QList<Line> lines;
    for (const Line& line : {Line{"lblShopName", setup.shopName, 18, true, 495, 2},
                             Line{"lblShopAddress", setup.shopAddress, 11.25, false, 330, 1},
                             Line{"lblShopPhone", phoneLine(setup.shopPhone), 11.25, false, 330, 1}})
        if (!line.text.isEmpty())
            lines.append(line);
    // Centred in the picture's box (120, 120, 7875 x 1500 twips), one line under the other. A name too
    // long for one line takes two (a long name is usual in Tamil) before it is set smaller, in the height
    // the address and the phone leave.
    const int boxTop = 120, boxHeight = 1500, left = 120, width = 7875;
    QList<FittedText> fitted;
    QList<int> heights;
    int others = 0;
    for (const Line& line : lines)
        others += line.wrapLines == 1 ? line.height : 0;
    for (const Line& line : lines) {
        const int room = line.wrapLines == 1 ? line.height : boxHeight - others;
        fitted.append(fitHeaderText(line.text, headerFont(line.points, line.bold), line.points, px(width) - 8,
                                    double(room) / kTwipsPerPixel, line.wrapLines));
        const double needed = double(fitted.back().lines.size()) * fitted.back().lineHeight;
        heights.append(line.wrapLines == 1 ? line.height
                                           : std::max(line.height, int(std::ceil(needed * kTwipsPerPixel))));
    }
    int height = 0;
    for (int h : heights)
        height += h;
    int top = boxTop + (boxHeight - height) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        pageLabel(this, QString::fromLatin1(lines[i].name), left, top, width, heights[i], Qt::AlignCenter, false,
                  fitted[i].font)
            ->setText(fitted[i].lines.join(u'\n'));
        top += heights[i];
    }
}

QString FormPrinter::phoneLine(const QString& phone)
{
    if (phone.isEmpty())
        return phone;
    const QChar first = phone.front();
    return first.isDigit() || first == u'+' || first == u'(' ? QStringLiteral("Phone ") + phone : phone;
}

void FormPrinter::buildHead()
{
    m_image1 = makeLabel(this, QStringLiteral("Image1"), 120, 120, 7875, 1500, Qt::AlignLeft, true);
    m_image1->setScaledContents(true);
    makeRule(this, QStringLiteral("Line12"), 120, 1800, 7980, 1800, 2);
    const QFont sans12 = uiFont(QStringLiteral("MS Sans Serif"), 12);
    m_lblReciver = pageLabel(this, QStringLiteral("lblReciver"), 240, 1920, 5295, 1215, Qt::AlignLeft, true,
                             itemTextFont(QStringLiteral("MS Sans Serif"), 12));
    m_lblReciver->setWordWrap(true);
    m_lblReciver->setText(QStringLiteral("Customer Name"));
    m_lblbillno = pageLabel(this, QStringLiteral("lblbillno"), 5760, 2040, 1935, 375, Qt::AlignLeft, true, sans12);
    m_lbldate = pageLabel(this, QStringLiteral("lbldate"), 5760, 2640, 2175, 375, Qt::AlignLeft, true, sans12);
}

void FormPrinter::buildTable()
{
    for (auto [name, y] : {std::pair{"Line2", 3240}, std::pair{"Line6", 3840}, std::pair{"Line7", 9240}})
        makeRule(this, QString::fromLatin1(name), 180, y, 7920, y);
    for (auto [name, x] : {std::pair{"Line10", 180}, std::pair{"Line4", 1200}, std::pair{"Line1", 4560},
                           std::pair{"Line3", 5280}, std::pair{"Line5", 6360}, std::pair{"Line11", 7920}})
        makeRule(this, QString::fromLatin1(name), x, 3240, x, 9240);

    struct Column {
        int left, width;
        const char* tamilName;
        const char* tamil;
        const char* englishName;
        const char* english;
    };
    const QFont times = uiFont(QStringLiteral("Times New Roman"), 11.25);
    for (const Column& c : {Column{180, 1035, "Label10", "njh. >y.", "Label15", "S. No"},
                            Column{1200, 3255, "Label9", "nghUspd; ngaH", "Label5", "Description"},
                            Column{4560, 735, "Label7", "vz;", "Label13", "Qty"},
                            Column{5280, 1095, "Label8", "tpiy", "Label14", "Price"},
                            Column{6360, 1575, "Label12", "nkhj;j tpiy", "Label11", "T.Price"}}) {
        tamilPageLabel(this, QString::fromLatin1(c.tamilName), c.tamil, c.left, 3360, c.width, 255);
        pageLabel(this, QString::fromLatin1(c.englishName), c.left, 3600, c.width, 255, Qt::AlignHCenter, true, times)
            ->setText(QString::fromLatin1(c.english));
    }

    // The rows show the shop's own texts, in any script, in the page's default size.
    const QFont plain = itemTextFont(QStringLiteral("MS Sans Serif"), 8.25);
    for (size_t i = 0; i < size_t(kBillLines); ++i) {
        const int top = kRowTops[i];
        m_sn[i] = pageLabel(this, QStringLiteral("SN"), 180, top, 1035, 255, Qt::AlignHCenter, true, plain);
        // The fifth row's description has always been printed 15 twips lower than its row; shops' preprinted
        // forms and the printed bills they keep follow the page as it is.
        m_dsc[i] =
            pageLabel(this, QStringLiteral("DSC"), 1260, i == 4 ? 5760 : top, 3255, 255, Qt::AlignLeft, false, plain);
        m_qty[i] = pageLabel(this, QStringLiteral("QTY"), 4560, top, 735, 255, Qt::AlignHCenter, false, plain);
        m_price[i] = pageLabel(this, QStringLiteral("Price"), 5235, top, 1095, 255, Qt::AlignRight, false, plain);
        m_tprice[i] = pageLabel(this, QStringLiteral("TPRICE"), 6360, top, 1485, 255, Qt::AlignRight, true, plain);
        for (QLabel* label : {m_sn[i], m_dsc[i], m_qty[i], m_price[i], m_tprice[i]})
            label->setProperty("index", int(i));
    }
}

void FormPrinter::buildFoot()
{
    tamilPageLabel(this, QStringLiteral("Label6"), "nkhj;jk;", 3960, 9270, 2295, 255);
    pageLabel(this, QStringLiteral("Label16"), 4200, 9480, 1815, 255, Qt::AlignHCenter, true,
              uiFont(QStringLiteral("Times New Roman"), 11.25))
        ->setText(QStringLiteral("Total"));
    m_gtotal = pageLabel(this, QStringLiteral("Gtotal"), 6030, 9360, 1815, 255, Qt::AlignRight, true,
                         uiFont(QStringLiteral("Times New Roman"), 12));
    makeRule(this, QStringLiteral("Line8"), 6240, 9675, 7920, 9675);
    makeRule(this, QStringLiteral("Line9"), 6240, 9705, 7920, 9705);
    m_lblAgree = pageLabel(this, QStringLiteral("lblAgree"), 150, 10800, 7785, 255, Qt::AlignHCenter, true, font());
    // Beside the payment code, which has nothing else near it; empty without one.
    m_lblUpi = pageLabel(this, QStringLiteral("lblUpi"), 1740, 9750, 2160, 600, Qt::AlignLeft | Qt::AlignVCenter, false,
                         uiFont(QStringLiteral("MS Sans Serif"), 8.25));
    m_lblUpi->setWordWrap(true);
}

QString paymentLink(const BillContent& bill, const QString& billNumber, const PageSetup& setup)
{
    return upiPaymentLink(setup.upi, setup.shopName, amountValue(bill.grandTotal), billNumber);
}

QRect FormPrinter::paymentCodeBox() { return twipsRect(240, 9330, 1440, 1440); }

void FormPrinter::Pr(const BillContent& bill, const QString& billNumber)
{
    m_lblReciver->setText(bill.buyer);
    m_lbldate->setText(QStringLiteral("Date : ") + bill.date);
    m_lblbillno->setText(QStringLiteral("Bill No. ") + billNumber);
    m_gtotal->setText(bill.grandTotal);
    for (size_t i = 0; i < size_t(kBillLines); ++i) {
        const BillLine& line = bill.lines[i];
        // The serial number in its column and the whole name as the description.
        const PrintedItem item = printedItem(line.item);
        m_sn[i]->setText(item.serial);
        m_dsc[i]->setText(item.description);
        m_qty[i]->setText(line.quantity);
        m_price[i]->setText(line.price);
        m_tprice[i]->setText(line.total);
    }
    m_paymentCode = qrCodeImage(paymentLink(bill, billNumber, m_setup));
    m_lblUpi->setText(m_paymentCode.isNull() ? QString() : QStringLiteral("UPI\n") + m_setup.upi.trimmed());
}

void FormPrinter::setUpPrinter(QPrinter& printer)
{
    const QPageSize bill(QSizeF(kPageWidthTwips / 1440.0, kPageHeightTwips / 1440.0), QPageSize::Inch,
                         QStringLiteral("Bill"), QPageSize::ExactMatch);
    printer.setPageLayout(QPageLayout(bill, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    printer.setFullPage(true);
    printer.setDocName(QStringLiteral("Bill"));
}

namespace {

// Why a printer would not start a page. QPrinter gives no reason; for a PDF file the file itself tells.
QString whyNotStarted(const QPrinter& printer)
{
    if (printer.outputFormat() != QPrinter::PdfFormat)
        return QStringLiteral("the printer %1 did not accept the page").arg(printer.printerName());
    const QString path = printer.outputFileName();
    const bool existed = QFileInfo::exists(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.close();
        if (!existed)
            file.remove();
        return QStringLiteral("the file %1 could not be written").arg(QDir::toNativeSeparators(path));
    }
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
}

}  // namespace

bool FormPrinter::print(QPrinter& printer, QString* reason)
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (reason)
            *reason = whyNotStarted(printer);
        return false;
    }
    // One painter unit is one pixel at 96 dpi, so the page comes out at actual size on any printer.
    const double scale = printer.resolution() / 96.0;
    painter.scale(scale, scale);
    paintPage(painter);
    const bool ended = painter.end();
    if (ended && printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted)
        return true;
    if (reason)
        *reason = printer.outputFormat() == QPrinter::PdfFormat
                      ? QStringLiteral("the file %1 could not be written")
                            .arg(QDir::toNativeSeparators(printer.outputFileName()))
                      : QStringLiteral("the printer %1 stopped the page").arg(printer.printerName());
    return false;
}

void FormPrinter::paintPage(QPainter& p) const
{
    p.fillRect(rect(), kPageColour);
    QList<const QWidget*> rules;
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        auto* label = qobject_cast<QLabel*>(w);
        if (!label) {
            rules.append(w);
            continue;
        }
        const QRect box = w->geometry();
        if (w->autoFillBackground())
            p.fillRect(box, w->palette().color(QPalette::Window));
        if (!label->pixmap().isNull()) {
            p.drawPixmap(box, label->pixmap());
            continue;
        }
        p.setPen(Qt::black);
        if (qobject_cast<CaptionLabel*>(label) && !TamilCaptions::usesLegacyFont()) {
            CaptionLabel::drawOneLine(p, box, label->alignment(), label->text(), label->font());
            continue;
        }
        p.setFont(label->font());
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        // Lines the program has set apart are drawn one by one, each in its share of the box: drawn as one
        // text, Qt sets the Tamil letters of all but the last line without their vowel signs.
        p.drawText(box, flags, label->text());
    }
    // The ruling lines last, so that the labels' backgrounds do not break the table's lines.
    for (const QWidget* rule : rules)
        p.fillRect(rule->geometry(), rule->palette().color(QPalette::Window));
    drawQrCode(p, m_paymentCode, paymentCodeBox());
}

}  // namespace kv
