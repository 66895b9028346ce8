#pragma once
// The entry row's item list, kept compact: a large shop has a hundred thousand entries, and a string
// allocated for each of them is memory the start-up touches for the first time, entry by entry.

#include <QAbstractListModel>
#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

namespace kv {

class ItemList {
public:
    // Adds an item's entry (itemListEntry's text); key finds it again, and keys come in ascending order.
    void append(qint64 key, QStringView serial, QStringView name);
    // Writes one entry anew.
    void replace(int row, QStringView serial, QStringView name);

    int size() const { return int(m_keys.size()); }
    QStringView entry(int row) const { return QStringView(m_text).mid(m_starts[size_t(row)], m_lengths[size_t(row)]); }
    qint64 key(int row) const { return m_keys[size_t(row)]; }
    // The row of the entry with that key, or -1.
    int rowOfKey(qint64 key) const;
    // The first entry that begins with the typed text, whatever its letters' case; -1 when none does.
    int findStart(QStringView typed) const;
    // The rows whose item names hold the typed text, whatever the case and however Tamil letters were
    // composed: first the names that are the typed text whole, then those that begin with it, then those that
    // hold it further on, each in list order.
    std::vector<int> findNames(QStringView typed) const;
    // Makes the names' search form now rather than at the first name search (a large list takes a few
    // tens of milliseconds).
    void prepareNameSearch() const;
    // Where an entry's name begins (after the serial number and its blanks).
    static qsizetype nameStart(QStringView entry);
    // Where the entry's name holds the typed text as the name search finds it (whatever the case and the
    // composing of letters): the first such part, as [begin, end) of the entry; {-1, -1} when none does.
    static std::pair<qsizetype, qsizetype> typedPart(QStringView entry, QStringView typed);

private:
    // Names are searched in a form of their own, made on the first name search and kept up to date:
    // each name case-folded and composed, after a separator, one after the other.
    void addSearchName(int row) const;
    void makeSearchNames() const;

    QString m_text;  // every entry, one after the other (a replaced entry's new text goes at the end)
    std::vector<qsizetype> m_starts;
    std::vector<int> m_lengths;
    std::vector<qint64> m_keys;

    mutable bool m_haveSearchNames = false;
    mutable bool m_searchRowsInOrder = true;  // false once a replaced name went to the end
    mutable QString m_searchNames;
    mutable std::vector<qsizetype> m_searchStarts;  // ascending, one per stored name, current or not
    mutable std::vector<int> m_searchRows;
};

// The item list as the item box's model: each entry's text is made when the box asks for it.
class ItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setList(ItemList list);
    const ItemList& list() const { return m_list; }
    // Shows only these rows of the list, in this order (the matches of a name search); showAll ends it.
    void showOnly(std::vector<int> rows);
    void showAll();
    bool showsAll() const { return !m_filtered; }
    // The list's row behind a row of the model, and back (-1 when the model does not show it).
    int listRow(int modelRow) const;
    int modelRow(int listRow) const;
    void replace(int row, QStringView serial, QStringView name);
    // Adds an entry at the end (keys ascending, as ItemList::append).
    void append(qint64 key, QStringView serial, QStringView name);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    ItemList m_list;
    bool m_filtered = false;
    std::vector<int> m_shown;
};

}  // namespace kv
