#pragma once
// Denter: the item entry row. An item box that completes the typed start of an item list entry, a
// quantity box and a price box; Enter in any of them writes the row into the current sales line.

#include <QColor>
#include <QStringView>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;

namespace kv {

class BillHost;
class ItemList;
class ItemListModel;

class Denter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kParkedTopTwips = 9000;  // below the sales panel's visible area

    Denter(QWidget* parent, const QString& name, int leftTwips, int topTwips, BillHost* host);

    // The members keep the names the rest of the program has always used for them: ...X writes a box,
    // ...GET reads it back.

    // Replaces the whole list in one go (AddList; the item list of a large shop).
    void setItems(ItemList items);
    const ItemList& items() const;
    // Writes one entry of the list anew.
    void setItem(int index, QStringView serial, QStringView name);
    // Adds an entry at the end (an item added at another till); what the row shows stays as it is.
    void appendItem(qint64 key, QStringView serial, QStringView name);
    // Writes the price box, like ITEMPRICEX; kept for callers of the old name (nothing calls it today).
    void adpriceX(const QString& text);
    void ITEMNAMEX(const QString& text);   // the item box's text
    void ITEMQTYX(const QString& text);    // the quantity box
    void ITEMPRICEX(const QString& text);  // the price box
    QString ITEMNAMEGET() const;
    QString ITEMQTYGET() const;
    QString ITEMPRICEGET() const;
    Q_INVOKABLE void ColorX(const QColor& colour);  // the row's own background, around the boxes
    // Empties the three boxes; the list stays.
    void non();
    // Commits the row into the current sales line and parks it.
    void Enter();
    void COMBO_CLEAR();

    // The container's Top, in twips.
    void setTopTwips(double top);
    double topTwips() const { return m_topTwips; }

    int itemCount() const;
    QComboBox* itemBox() const { return m_combo; }

    // The incremental search for one released key (a Qt key code). Typed text that begins with a
    // letter is looked for in the items' names; anything else, as the start of an entry.
    void searchAfterKey(int key);

    // With a price source, choosing an item puts its selling price into an empty price box (and
    // replaces a price put there this way when another item is chosen). Takes an item's key.
    void fillPriceFrom(std::function<QString(qint64)> sellingPrice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // What the box holds of a name typed into it, when it holds one.
    std::optional<QString> typedName(const QString& shown) const;
    void searchByName(const QString& typed);
    // Shows a row of the name matches whole, the typed part unselected and the rest of the entry selected.
    void showNameMatch(int modelRow, QStringView typed);
    void forgetNameSearch();
    // The list closed with Escape on this row of its model: the row shows as if Down had reached it.
    void keepListRow(int modelRow);
    void choose(int listRow);

    BillHost* m_host;
    double m_topTwips;
    int m_leftPx;
    QComboBox* m_combo;
    QLineEdit* m_qty;
    QLineEdit* m_price;
    ItemListModel* m_items;

    // The memory of the last successful search.
    QString m_matchText;
    int m_matchStart = 0;
    int m_matchLength = 0;

    // The memory of the last successful name search, for this item only: the part of the shown entry
    // before the typed name, and what the box showed.
    QString m_namePrefix;
    QString m_nameTyped;
    QString m_nameMatchText;
    int m_nameMatchStart = 0;
    int m_nameMatchLength = 0;

    std::function<QString(qint64)> m_sellingPrice;
    QString m_filledPrice;  // the price this row put into the price box itself
};

}  // namespace kv
