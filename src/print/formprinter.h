#pragma once
// FormPrinter: the printed bill, one page of fixed layout. It is made for one print and never shown:
// its labels are filled from the sales panel and drawn onto the printer at actual size.

#include <QPixmap>
#include <QWidget>
#include <array>

class QLabel;
class QPainter;
class QPrinter;

namespace kv {

class SalesPanel;

class FormPrinter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageWidthTwips = 8370;
    static constexpr int kPageHeightTwips = 11040;

    // Lays the page out, sets the footer and loads "Heder.jpg" from the program's folder (the built-in
    // header picture when that file is missing or unreadable).
    explicit FormPrinter(const QString& programFolder);

    // Copies the bill on the sales panel into the page.
    void Pr(const SalesPanel& panel);

    // Sets a printer to the page's size, without margins.
    static void setUpPrinter(QPrinter& printer);
    // Prints the page on a printer already chosen. False when the printer fails.
    bool print(QPrinter& printer);
    // Draws the page; one unit of the painter is one pixel at 96 dpi.
    void paintPage(QPainter& painter) const;

    // The page's rows (index 0 to 11 is printed row 1 to 12).
    std::array<QLabel*, 12> SN{}, DSC{}, QTY{}, Price{}, TPRICE{};
    QLabel* Image1;
    QLabel* lblReciver;
    QLabel* lblbillno;
    QLabel* lbldate;
    QLabel* Gtotal;
    QLabel* lblAgree;

    // The picture used when "Heder.jpg" cannot be loaded: 359 x 60 pixels.
    static QPixmap builtInHeader();

private:
    void buildHead();
    void buildTable();
    void buildFoot();
};

}  // namespace kv
