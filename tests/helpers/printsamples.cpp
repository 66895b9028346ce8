// Writes a sample bill as the printed page (PDF) and as receipts of both roll widths (PNG, as the printer
// would print them) into a folder, for looking at: printsamples FOLDER [UPI-ADDRESS]

#include "display/fonts.h"
#include "print/formprinter.h"
#include "print/receipt.h"

#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <cstdio>

using namespace kv;

// Draws one sample bill with the real printing code and writes it into the folder given as the
// first argument, as page.pdf and as receipt-58mm.png and receipt-80mm.png. An optional second
// argument becomes the UPI address on the page setup; without it that field stays empty. It
// returns 2 on missing arguments, 1 as soon as the PDF or either image fails, and 0 when all three
// files are written.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The fonts go in before anything is laid out, so every sample is drawn with them.
    installClassicFonts();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: printsamples FOLDER [UPI-ADDRESS]\n", stderr);
        return 2;
    }
    const QDir folder(args[1]);
    const PageSetup setup{QString(), QStringLiteral("முருகன் ஸ்டோர்ஸ், Madurai"),
                          QStringLiteral("12, Car Street, Madurai 625001"), QStringLiteral("0452 234 5678"),
                          args.size() > 2 ? args[2] : QString()};
    BillContent bill;
    bill.date = QStringLiteral("05/Jan/2007");
    bill.buyer = QStringLiteral("Kannan\nMain Road");
    // Twelve spaces join each line's serial to its item name.
    const QString sep(12, u' ');
    bill.lines[0] = {QStringLiteral("1") + sep + QStringLiteral("பொன்னி அரிசி (புழுங்கல்)"), QStringLiteral("2"),
                     QStringLiteral("040.00"), QStringLiteral("080.00")};
    bill.lines[1] = {QStringLiteral("7") + sep +
                         QStringLiteral("Extra Long Premium Sandalwood Bathing Soap Family Pack With Free Gift"),
                     QStringLiteral("1"), QStringLiteral("1,238.00"), QStringLiteral("1,238.00")};
    bill.lines[4] = {QStringLiteral("1234") + sep + QStringLiteral("Tea Powder"), QStringLiteral("3"),
                     QStringLiteral("125.00"), QStringLiteral("375.00")};
    bill.grandTotal = QStringLiteral("1,693.00");

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(QStringLiteral("page.pdf")));
    // The printer is set up before the form is built and printed on it.
    FormPrinter::setUpPrinter(printer);
    FormPrinter page(setup);
    page.Pr(bill, QStringLiteral("100001"));
    if (!page.print(printer))
        return 1;
    // One image per roll width: receiptDots turns 58 and 80 into the width passed to receiptImage,
    // and the first failed save stops the loop.
    for (int roll : {58, 80})
        if (!receiptImage(bill, QStringLiteral("100001"), setup, receiptDots(roll))
                 .save(folder.filePath(QStringLiteral("receipt-%1mm.png").arg(roll))))
            return 1;
    return 0;
}
