#pragma once
// Lin: one line of a bill (item, quantity, unit price, line total) between thin dividers. Sales lines
// open the entry row on a double-click and ask to be emptied on a right-click.

#include <QColor>
#include <QWidget>
#include <array>

class QLabel;

namespace kv {

class BillHost;

class Lin : public QWidget {
    Q_OBJECT
public:
    // The control's number (1 to 12 on the sales panel, 13 to 24 on the viewer) names it "Lin<n>". A line
    // without a host (the viewer's) only shows texts.
    Lin(QWidget* parent, int number, int topTwips, BillHost* host);

    int number() const { return m_number; }
    int topTwips() const { return m_topTwips; }

    // The members keep the names the rest of the program has always used: ITEM... writes a label,
    // ...X reads it back.
    Q_INVOKABLE void ColorX(const QColor& colour);  // the line's background
    void ITEMNAME(const QString& text);             // the item text
    void ITEMQTY(const QString& text);              // the quantity
    void ITEMAMOUNT(const QString& text);           // the unit price
    void ITEMAMOUNT1(const QString& text);          // the line total
    void Select_Line();                             // highlight: dividers 2 px, blue
    void DDSelect_Line();                           // back to normal: 1 px, black
    // "0" followed by the line total, so that an empty line reads as 0 (GTotalCalc).
    QString TTAMOUNTGET() const;
    QString ITEMNAMEX() const;
    QString ITEMQTYX() const;
    QString ITEMAmountX() const;
    QString ITEMTTAmountX() const;
    // Greys the labels for good: a viewer line shows saved bills only.
    void lindisable();
    // Opens the entry row on this line's item, quantity and unit price.
    void TRAN();
    void EnableX(bool enabled);
    // Empties the four labels.
    void blanklin();

    // The dividers' look: width in pixels and colour (for tests and the printed page alike).
    int dividerWidth() const;
    QColor dividerColour() const;

signals:
    // The line received the input focus (a click on it, or Tab).
    void gotFocus();
    // lindisable() has greyed the labels; the viewer greys its grand total with them.
    void labelsDisabled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setDividers(int widthPx, const QColor& colour);
    void askToEmpty();
    void openEntryRow();

    int m_number;
    int m_topTwips;
    BillHost* m_host;
    QLabel* m_name;
    QLabel* m_qty;
    QLabel* m_amount;
    QLabel* m_amount1;
    std::array<QWidget*, 4> m_dividers;
    int m_dividerWidth = 1;
    QColor m_dividerColour;
};

}  // namespace kv
