#include "sales/itemlist.h"

#include "common/billrules.h"

#include <QStringMatcher>
#include <algorithm>

namespace kv {

namespace {

// Stands between two names in the search form; no typed text holds it (a line box takes no line breaks).
constexpr QChar kNameEnd = u'\n';

QString searchForm(QStringView text) { return text.toString().toCaseFolded().normalized(QString::NormalizationForm_C); }

}  // namespace

void ItemList::append(qint64 key, QStringView serial, QStringView name)
{
    m_starts.push_back(m_text.size());
    appendItemListEntry(m_text, serial, name);
    m_lengths.push_back(int(m_text.size() - m_starts.back()));
    m_keys.push_back(key);
    if (m_haveSearchNames)
        addSearchName(size() - 1);
}

void ItemList::replace(int row, QStringView serial, QStringView name)
{
    const qsizetype start = m_text.size();
    appendItemListEntry(m_text, serial, name);
    m_starts[size_t(row)] = start;
    m_lengths[size_t(row)] = int(m_text.size() - start);
    if (!m_haveSearchNames)
        return;
    // The old name is blanked where it stands and the new one goes at the end, as in the entries' text.
    const auto at = std::find(m_searchRows.begin(), m_searchRows.end(), row);
    if (at != m_searchRows.end()) {
        const size_t i = size_t(at - m_searchRows.begin());
        const qsizetype from = m_searchStarts[i];
        const qsizetype to = i + 1 < m_searchStarts.size() ? m_searchStarts[i + 1] : m_searchNames.size();
        std::fill(m_searchNames.begin() + from, m_searchNames.begin() + to, kNameEnd);
        *at = -1;
    }
    addSearchName(row);
    m_searchRowsInOrder = false;
}

qsizetype ItemList::nameStart(QStringView entry)
{
    const qsizetype separator = entry.indexOf(kItemSeparator);
    return separator < 0 ? 0 : separator + kItemSeparator.size();
}

void ItemList::addSearchName(int row) const
{
    const QStringView name = entry(row).mid(nameStart(entry(row))).trimmed();
    m_searchStarts.push_back(m_searchNames.size());
    m_searchRows.push_back(row);
    // Most names are plain ASCII, whose search form is their lower case: no copy, no normalising.
    const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (const QChar c : name)
            m_searchNames.append(c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c);
    } else {
        m_searchNames.append(searchForm(name));
    }
    m_searchNames.append(kNameEnd);
}

void ItemList::makeSearchNames() const
{
    m_searchNames.clear();
    m_searchStarts.clear();
    m_searchRows.clear();
    m_searchNames.reserve(m_text.size());
    m_searchStarts.reserve(size_t(size()));
    m_searchRows.reserve(size_t(size()));
    for (int row = 0; row < size(); ++row)
        addSearchName(row);
    m_haveSearchNames = true;
    m_searchRowsInOrder = true;
}

void ItemList::prepareNameSearch() const
{
    if (!m_haveSearchNames)
        makeSearchNames();
}

std::vector<int> ItemList::findNames(QStringView typed) const
{
    const QString wanted = searchForm(typed);
    if (wanted.isEmpty() || wanted.contains(kNameEnd))
        return {};
    prepareNameSearch();
    // One pass over all names; a name is done at its first hit, which tells whether it begins there and
    // whether it is the typed text whole (the item a cashier names in full comes before longer names).
    std::vector<int> equal;
    std::vector<int> beginning;
    std::vector<int> inside;
    const QStringMatcher matcher(wanted);
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = matcher.indexIn(m_searchNames, from);
        if (hit < 0)
            break;
        const auto next = std::upper_bound(m_searchStarts.begin(), m_searchStarts.end(), hit);
        const size_t i = size_t(next - m_searchStarts.begin()) - 1;
        if (const int row = m_searchRows[i]; row >= 0) {
            if (hit != m_searchStarts[i])
                inside.push_back(row);
            else if (m_searchNames.at(hit + wanted.size()) == kNameEnd)
                equal.push_back(row);
            else
                beginning.push_back(row);
        }
        if (next == m_searchStarts.end())
            break;
        from = *next;
    }
    if (!m_searchRowsInOrder) {
        std::sort(equal.begin(), equal.end());
        std::sort(beginning.begin(), beginning.end());
        std::sort(inside.begin(), inside.end());
    }
    equal.insert(equal.end(), beginning.begin(), beginning.end());
    equal.insert(equal.end(), inside.begin(), inside.end());
    return equal;
}

std::pair<qsizetype, qsizetype> ItemList::typedPart(QStringView entry, QStringView typed)
{
    const QString wanted = searchForm(typed);
    if (wanted.isEmpty())
        return {-1, -1};
    // The entry is short and this runs once a key: try each part rather than map positions between forms.
    for (qsizetype begin = nameStart(entry); begin < entry.size(); ++begin) {
        for (qsizetype end = begin + 1; end <= entry.size(); ++end) {
            const QString part = searchForm(entry.mid(begin, end - begin));
            if (part == wanted)
                return {begin, end};
            if (part.size() > wanted.size() + 1)
                break;
        }
    }
    return {-1, -1};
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
    m_shown.clear();
    m_filtered = false;
    endResetModel();
}

void ItemListModel::showOnly(std::vector<int> rows)
{
    beginResetModel();
    m_shown = std::move(rows);
    m_filtered = true;
    endResetModel();
}

void ItemListModel::showAll()
{
    if (!m_filtered)
        return;
    beginResetModel();
    m_shown.clear();
    m_filtered = false;
    endResetModel();
}

int ItemListModel::listRow(int modelRow) const
{
    if (modelRow < 0 || modelRow >= rowCount())
        return -1;
    return m_filtered ? m_shown[size_t(modelRow)] : modelRow;
}

int ItemListModel::modelRow(int listRow) const
{
    if (!m_filtered)
        return listRow;
    const auto at = std::find(m_shown.begin(), m_shown.end(), listRow);
    return at == m_shown.end() ? -1 : int(at - m_shown.begin());
}

void ItemListModel::replace(int row, QStringView serial, QStringView name)
{
    m_list.replace(row, serial, name);
    if (const int shown = modelRow(row); shown >= 0)
        emit dataChanged(index(shown), index(shown));
}

void ItemListModel::append(qint64 key, QStringView serial, QStringView name)
{
    // The matches of a name search stay as they were found; a new entry shows once the list is whole again.
    if (m_filtered) {
        m_list.append(key, serial, name);
        return;
    }
    beginInsertRows(QModelIndex(), m_list.size(), m_list.size());
    m_list.append(key, serial, name);
    endInsertRows();
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_filtered ? int(m_shown.size()) : m_list.size();
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    const int row = index.isValid() ? listRow(index.row()) : -1;
    if (row < 0 || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_list.entry(row).toString();
}

}  // namespace kv
