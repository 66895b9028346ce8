#pragma once
// FormPrinter: the printed bill, one page of fixed layout. It is made for one print and never shown:
// its labels are filled from a bill's texts and drawn onto the printer at actual size.

#include "common/billrules.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <array>

class QLabel;
class QPainter;
class QPrinter;

namespace kv {

// What the page shows besides the bill: the shop's own header picture (none, missing or unreadable: the
// built-in header, which names the shop, its address and its phone), the shop's name in the footer, and
// the shop's UPI address for a payment code (empty: no code).
struct PageSetup {
    QString headerPicture;
    QString shopName;
    QString shopAddress{};
    QString shopPhone{};
    QString upi{};
};

// The payment link of a bill's QR code: the shop's UPI address, name, the bill's grand total and number.
// Empty when the shop has no UPI address (or the total is negative).
QString paymentLink(const BillContent& bill, const QString& billNumber, const PageSetup& setup);

class FormPrinter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageWidthTwips = 8370;
    static constexpr int kPageHeightTwips = 11040;

    // Lays the page out, sets the footer and loads the header picture.
    explicit FormPrinter(const PageSetup& setup);

    // Copies a bill into the page: its texts as the sales panel shows them, its date as shown there, and
    // the number it will carry.
    void Pr(const BillContent& bill, const QString& billNumber);

    // Sets a printer to the page's size, without margins.
    static void setUpPrinter(QPrinter& printer);
    // Prints the page on a printer already chosen. False when the printer fails, with its reason as far as
    // it can be told.
    bool print(QPrinter& printer, QString* reason = nullptr);
    // Draws the page; one unit of the painter is one pixel at 96 dpi.
    void paintPage(QPainter& painter) const;

    // Where the payment code goes, in the page's pixels: left of the grand total, above the footer, where
    // the page has nothing else.
    static QRect paymentCodeBox();

    // The phone line of the built-in header: a number gets the word "Phone" before it; a value that begins
    // with words of its own is printed as written.
    static QString phoneLine(const QString& phone);

private:
    void buildHead();
    // The built-in header: the shop's name, address and phone as text, centred in the picture's box.
    void buildShopHeader(const PageSetup& setup);
    void buildTable();
    void buildFoot();

    // The page's rows (index 0 to 11 is printed row 1 to 12); every label of a column has the column's name
    // and its index in the property "index".
    std::array<QLabel*, kBillLines> m_sn{}, m_dsc{}, m_qty{}, m_price{}, m_tprice{};
    QLabel* m_image1 = nullptr;
    QLabel* m_lblReciver = nullptr;
    QLabel* m_lblbillno = nullptr;
    QLabel* m_lbldate = nullptr;
    QLabel* m_gtotal = nullptr;
    QLabel* m_lblAgree = nullptr;
    QLabel* m_lblUpi = nullptr;
    PageSetup m_setup;
    QImage m_paymentCode;  // one pixel a module; null: none
};

}  // namespace kv
