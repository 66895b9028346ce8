#pragma once
// The entry row's item list, kept compact: a large shop has a hundred thousand entries, and a string
// allocated for each of them is memory the start-up touches for the first time, entry by entry.

#include <QAbstractListModel>
#include <QString>
#include <QStringView>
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

private:
    QString m_text;  // every entry, one after the other (a replaced entry's new text goes at the end)
    std::vector<qsizetype> m_starts;
    std::vector<int> m_lengths;
    std::vector<qint64> m_keys;
};

// The item list as the item box's model: each entry's text is made when the box asks for it.
class ItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setList(ItemList list);
    const ItemList& list() const { return m_list; }
    void replace(int row, QStringView serial, QStringView name);
    // Adds an entry at the end (keys ascending, as ItemList::append).
    void append(qint64 key, QStringView serial, QStringView name);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    ItemList m_list;
};

}  // namespace kv
