#include "jet3writer.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kv::test::jet3 {

namespace {

constexpr int kPage = 2048;
constexpr int kSlots = 10;  // the first row slot of a data page
constexpr quint16 kOffsetMask = 0x1fff;
constexpr quint16 kDeleted = 0x8000;
constexpr quint16 kMoved = 0x4000;
constexpr int kMapBytes = 128;  // a usage map covers 1024 pages
constexpr int kMapPage = 1;
constexpr int kCatalogPage = 2;  // where every reader looks for the catalog's definition
constexpr int kInlineMemo = 200;
constexpr int kMemoHead = 12;

void require(bool ok, const char* what)
{
    if (!ok)
        throw std::logic_error(what);
}

void put16(QByteArray& b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void put32(QByteArray& b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }
quint16 get16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    put16(b, 0, v);
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    put32(b, 0, v);
    return b;
}

template <typename T>
QByteArray leBytes(T v)
{
    QByteArray b(sizeof(T), 0);
    qToLittleEndian(v, b.data());
    return b;
}

// The RC4 stream cipher: the header page of a Jet file is masked with it.
void rc4(const QByteArray& key, char* data, int size)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + quint8(key[i % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] = char(quint8(data[n]) ^ s[(s[i] + s[j]) & 0xff]);
    }
}

// The masked part of the header page: 126 bytes from 0x18, masked with a fixed key.
const QByteArray kHeaderKey("\xc7\xda\x39\x6b", 4);
constexpr int kHeaderMasked = 0x18;
constexpr int kHeaderMaskedSize = 126;
constexpr int kPasswordAt = 0x42;
constexpr int kPasswordSize = 20;

bool isFixed(Type t) { return t != Type::Text && t != Type::Memo && t != Type::Ole; }

int fixedSize(Type t)
{
    switch (t) {
    case Type::Byte: return 1;
    case Type::Integer: return 2;
    case Type::Long:
    case Type::Single: return 4;
    default: return 8;
    }
}

QByteArray dataPage(quint32 owner)
{
    QByteArray page(kPage, '\0');
    page[0] = 0x01;
    page[1] = 0x01;
    put16(page, 2, kPage - kSlots);
    put32(page, 4, owner);
    return page;
}

// Adds a row to a data page; its slot number, or -1 when the page has no room for it.
int addRow(QByteArray& page, const QByteArray& row, quint16 flags = 0)
{
    const int rows = get16(page, 8);
    const int last = rows == 0 ? kPage : (get16(page, kSlots + 2 * (rows - 1)) & kOffsetMask);
    const int start = last - int(row.size());
    const int slotsEnd = kSlots + 2 * (rows + 1);
    if (start < slotsEnd)
        return -1;
    std::memcpy(page.data() + start, row.constData(), size_t(row.size()));
    put16(page, kSlots + 2 * rows, quint16(start | flags));
    put16(page, 8, quint16(rows + 1));
    put16(page, 2, quint16(start - slotsEnd));
    return rows;
}

class FileBuilder {
public:
    explicit FileBuilder(const QByteArray& password)
    {
        require(password.size() <= kPasswordSize, "a Jet 3 password has at most 20 bytes");
        m_pages.append(headerPage(password));
        m_pages.append(dataPage(0));              // the usage maps of every table
        m_pages.append(QByteArray(kPage, '\0'));  // the catalog's definition, written at the end
    }

    // Writes a table's records and returns the page of its definition.
    quint32 addTable(const Table& table, bool system, quint32 definitionPage = 0)
    {
        if (definitionPage == 0) {
            definitionPage = quint32(m_pages.size());
            m_pages.append(QByteArray(kPage, '\0'));
        }
        QList<int> ownPages;
        int current = -1;
        int live = 0;
        for (const Record& record : table.records) {
            const QByteArray row = encodeRow(table, record);
            if (record.layout != Record::Layout::Deleted)
                ++live;
            // Access marks a deleted record with both flags.
            quint16 flags = record.layout == Record::Layout::Deleted ? kDeleted | kMoved : 0;
            QByteArray stored = row;
            if (record.layout == Record::Layout::Moved) {
                // The record itself goes to a page of its own, marked so a scan does not read it twice;
                // its slot here holds that row (1 byte) and page (3 bytes).
                const int target = newPage(dataPage(definitionPage), ownPages);
                require(addRow(m_pages[target], row, kDeleted) == 0, "a moved record fits no page");
                stored = le32(quint32(target) << 8);
                flags = kMoved;
            }
            if (current < 0 || addRow(m_pages[current], stored, flags) < 0) {
                current = newPage(dataPage(definitionPage), ownPages);
                require(addRow(m_pages[current], stored, flags) >= 0, "a record fits no page");
            }
        }
        m_pages[int(definitionPage)] = definition(table, system, live, addMaps(ownPages));
        return definitionPage;
    }

    QByteArray finish(const QList<Table>& tables, const QList<quint32>& definitionPages)
    {
        Table catalog{"MSysObjects",
                      {{"Id", Type::Long},
                       {"ParentId", Type::Long},
                       {"Name", Type::Text, 255},
                       {"Type", Type::Integer},
                       {"Flags", Type::Long},
                       {"LvProp", Type::Ole}},
                      {}};
        const auto entry = [](quint32 page, const QByteArray& name, qint64 flags) {
            return QList<Value>{Value::of(page),
                                Value::of(0x0f000001),
                                Value::text(name),
                                Value::of(1),
                                Value::of(double(qint32(quint32(flags)))),
                                Value::null()};
        };
        catalog.records.append({entry(kCatalogPage, "MSysObjects", 0x80000002)});
        for (int i = 0; i < tables.size(); ++i)
            catalog.records.append({entry(definitionPages[i], tables[i].name, 0),
                                    tables[i].dropped ? Record::Layout::Deleted : Record::Layout::Plain});
        addTable(catalog, true, kCatalogPage);
        require(m_pages.size() <= kMapBytes * 8, "the file is larger than its usage maps cover");
        QByteArray file;
        for (const QByteArray& page : m_pages)
            file += page;
        return file;
    }

private:
    static QByteArray headerPage(const QByteArray& password)
    {
        QByteArray page(kPage, '\0');
        const QByteArray start("\x00\x01\x00\x00Standard Jet DB\x00", 20);
        std::memcpy(page.data(), start.constData(), size_t(start.size()));
        put32(page, 0x14, 0);      // Jet 3
        put16(page, 0x3a, 0x409);  // sort order: General
        put16(page, 0x3c, 1252);   // code page
        put32(page, 0x3e, 0);      // no database key: the pages are not encrypted
        std::memcpy(page.data() + kPasswordAt, password.constData(), size_t(password.size()));
        rc4(kHeaderKey, page.data() + kHeaderMasked, kHeaderMaskedSize);
        return page;
    }

    int newPage(const QByteArray& page, QList<int>& owned)
    {
        m_pages.append(page);
        owned.append(int(m_pages.size()) - 1);
        return int(m_pages.size()) - 1;
    }

    // The two usage maps of a table (its pages, its pages with room) on the map page; the address of
    // the first, as the table definition holds it (row | page << 8).
    quint32 addMaps(const QList<int>& pages)
    {
        QByteArray used = QByteArray(1, '\0') + le32(0) + QByteArray(kMapBytes, '\0');
        for (int page : pages) {
            require(page < kMapBytes * 8, "the file is larger than its usage maps cover");
            used[5 + page / 8] = char(quint8(used[5 + page / 8]) | (1 << (page % 8)));
        }
        const QByteArray free = QByteArray(1, '\0') + le32(0) + QByteArray(kMapBytes, '\0');
        const int row = addRow(m_pages[kMapPage], used);
        require(row >= 0 && addRow(m_pages[kMapPage], free) == row + 1, "too many tables for the map page");
        return quint32(row) | (kMapPage << 8);
    }

    // A long-value page with room for size more bytes.
    int longValuePage(int size)
    {
        if (m_longValues < 0 || get16(m_pages[m_longValues], 2) < size + 2) {
            m_pages.append(dataPage(qFromLittleEndian<quint32>("LVAL")));
            m_longValues = int(m_pages.size()) - 1;
        }
        return m_longValues;
    }

    QByteArray memoField(const QByteArray& text)
    {
        // A short memo lies in the record after its 12-byte head; a long one in a record of a long-value
        // page, the head giving its row and page.
        if (text.size() <= kInlineMemo)
            return le32(quint32(text.size()) | 0x80000000u) + le32(0) + le32(0) + text;
        require(text.size() < kPage / 2, "a memo this long is not written");
        const int page = longValuePage(int(text.size()));
        const int row = addRow(m_pages[page], text);
        require(row >= 0, "a memo fits no long-value page");
        return le32(quint32(text.size()) | 0x40000000u) + le32(quint32(row) | quint32(page) << 8) + le32(0);
    }

    QByteArray fieldBytes(const Column& column, const Value& value)
    {
        switch (column.type) {
        case Type::Byte: return QByteArray(1, char(quint8(value.number)));
        case Type::Integer: return leBytes(qint16(value.number));
        case Type::Long: return leBytes(qint32(value.number));
        case Type::Currency: return leBytes(qint64(std::llround(value.number * 10000)));
        case Type::Single: return leBytes(float(value.number));
        case Type::Double:
        case Type::DateTime: return leBytes(value.number);
        case Type::Text:
            require(value.bytes.size() <= column.size, "a text longer than its column");
            require(value.bytes.size() < 256, "a text longer than a record can point over");
            return value.bytes;
        case Type::Memo: return memoField(value.bytes);
        default: break;
        }
        throw std::logic_error("a value of this type is not written");
    }

    // A Jet 3 record: the column count, the fixed-size values, the variable-size ones, then (read
    // backwards from the end) the null mask, the number of variable values, a jump table, the offsets of
    // the variable values and where they end. Offsets are one byte: the jump table names the first
    // offset past each multiple of 256.
    QByteArray encodeRow(const Table& table, const Record& record)
    {
        const QList<Column>& columns = table.columns;
        require(record.values.size() == columns.size(), "a record needs one value per column");
        QByteArray row(1, char(columns.size()));
        QByteArray nullMask((columns.size() + 7) / 8, '\0');
        for (int i = 0; i < columns.size(); ++i) {
            const bool present = record.values[i].kind != Value::Kind::Null;
            if (present)
                nullMask[i / 8] = char(quint8(nullMask[i / 8]) | (1 << (i % 8)));
            if (isFixed(columns[i].type))
                row += present ? fieldBytes(columns[i], record.values[i]) : QByteArray(fixedSize(columns[i].type), 0);
        }
        QList<int> offsets;
        for (int i = 0; i < columns.size(); ++i) {
            if (isFixed(columns[i].type))
                continue;
            offsets.append(int(row.size()));
            if (record.values[i].kind != Value::Kind::Null)
                row += fieldBytes(columns[i], record.values[i]);
        }
        if (offsets.isEmpty())
            return row + nullMask;
        const int end = int(row.size());
        offsets.append(end);
        const int rest = 1 + int(offsets.size()) - 1 + 1 + int(nullMask.size());  // end, offsets, count, mask
        int jumps = 0;
        while ((end + rest + jumps - 1) / 256 > jumps)
            ++jumps;
        const int real = end / 256;
        require(jumps - real <= 1, "a record with more than one unused jump");
        row += char(end & 0xff);
        for (int i = int(offsets.size()) - 2; i >= 0; --i)
            row += char(offsets[i] & 0xff);
        if (jumps > real)
            row += char(0xff);
        for (int k = real; k >= 1; --k) {
            int first = 0;
            while (offsets[first] < 256 * k)
                ++first;
            row += char(first);
        }
        row += char(offsets.size() - 1);
        return row + nullMask;
    }

    static QByteArray definition(const Table& table, bool system, int records, quint32 maps)
    {
        const QList<Column>& columns = table.columns;
        int variable = 0;
        for (const Column& c : columns)
            variable += isFixed(c.type) ? 0 : 1;
        QByteArray def("\x02\x01VC", 4);
        def += le32(0);  // no continuation page
        def += le32(0);  // the definition's length, set below
        def += le32(quint32(records));
        def += le32(0);  // autonumber
        def += char(system ? 0x53 : 0x4e);
        def += le16(quint16(columns.size())) + le16(quint16(variable)) + le16(quint16(columns.size()));
        def += le32(0) + le32(0);  // indexes
        def += le32(maps) + le32(maps + 1);
        int fixedOffset = 0, varIndex = 0;
        for (int i = 0; i < columns.size(); ++i) {
            const Column& c = columns[i];
            const bool fixed = isFixed(c.type);
            def += char(c.type);
            def += le16(quint16(i)) + le16(quint16(varIndex)) + le16(quint16(i));
            def += QByteArray("\x01\x00\x09\x04\xe4\x04", 6);  // sort order 0x409, code page 1252
            def += char(fixed ? 0x03 : 0x02);                  // fixed size; may be null
            def += le16(quint16(fixed ? fixedOffset : 0));
            def += le16(quint16(fixed ? fixedSize(c.type) : (c.type == Type::Text ? c.size : 0)));
            if (fixed)
                fixedOffset += fixedSize(c.type);
            else
                ++varIndex;
        }
        for (const Column& c : columns)
            def += char(c.name.size()) + c.name;
        def += le16(0xffff);
        require(def.size() <= kPage, "a table definition longer than a page");
        put32(def, 8, quint32(def.size()));
        return def + QByteArray(kPage - def.size(), '\0');
    }

    QList<QByteArray> m_pages;
    int m_longValues = -1;
};

}  // namespace

QByteArray jet3File(const QList<Table>& tables, const QByteArray& password)
{
    FileBuilder builder(password);
    QList<quint32> definitionPages;
    for (const Table& table : tables)
        definitionPages.append(builder.addTable(table, false));
    return builder.finish(tables, definitionPages);
}

bool writeJet3File(const QString& path, const QList<Table>& tables, const QByteArray& password)
{
    QFile file(path);
    const QByteArray bytes = jet3File(tables, password);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray jet3Password(const QByteArray& file)
{
    if (file.size() < kHeaderMasked + kHeaderMaskedSize)
        return {};
    QByteArray header = file.mid(kHeaderMasked, kHeaderMaskedSize);
    rc4(kHeaderKey, header.data(), int(header.size()));
    const QByteArray password = header.mid(kPasswordAt - kHeaderMasked, kPasswordSize);
    const int end = password.indexOf('\0');
    return end < 0 ? password : password.left(end);
}

}  // namespace kv::test::jet3
