#include "sales/itemlist.h"

#include "common/billrules.h"

#include <algorithm>

namespace kv {

void ItemList::append(qint64 key, QStringView serial, QStringView name)
{
    m_starts.push_back(m_text.size());
    appendItemListEntry(m_text, serial, name);
    m_lengths.push_back(int(m_text.size() - m_starts.back()));
    m_keys.push_back(key);
}

void ItemList::replace(int row, QStringView serial, QStringView name)
{
    const qsizetype start = m_text.size();
    appendItemListEntry(m_text, serial, name);
    m_starts[size_t(row)] = start;
    m_lengths[size_t(row)] = int(m_text.size() - start);
}

int ItemList::rowOfKey(qint64 key) const
{
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    return it == m_keys.end() || *it != key ? -1 : int(it - m_keys.begin());
}

int ItemList::findStart(QStringView typed) const
{
    // Most entries differ from the typed text in their first letter: compare that one alone first.
    const bool firstAlone = !typed.isEmpty() && !typed.front().isSurrogate();
    const QChar first = firstAlone ? typed.front().toCaseFolded() : QChar();
    for (int row = 0; row < size(); ++row) {
        const QStringView text = entry(row);
        if (firstAlone && (text.isEmpty() || text.front().toCaseFolded() != first))
            continue;
        if (text.startsWith(typed, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

void ItemListModel::setList(ItemList list)
{
    beginResetModel();
    m_list = std::move(list);
    endResetModel();
}

void ItemListModel::replace(int row, QStringView serial, QStringView name)
{
    m_list.replace(row, serial, name);
    emit dataChanged(index(row), index(row));
}

void ItemListModel::append(qint64 key, QStringView serial, QStringView name)
{
    beginInsertRows(QModelIndex(), m_list.size(), m_list.size());
    m_list.append(key, serial, name);
    endInsertRows();
}

int ItemListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_list.size(); }

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_list.entry(index.row()).toString();
}

}  // namespace kv
