#include "legacy/jetfile.h"

#include "legacy/oldformat.h"
#include "store/storeerror.h"

// glib first: mdbtools.h uses its types.
#include <glib.h>
#include <mdbtools.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace kv::legacy {

namespace {

// Jet 3 page layout (see the format description in mdbtools-dev's HACKING.md).
constexpr int kPageSize = 2048;
constexpr int kRowCountOffset = 8;
constexpr int kFirstSlotOffset = 10;
constexpr quint16 kOffsetMask = 0x1fff;
constexpr quint16 kDeletedSlot = 0x8000;  // a deleted record, or the far half of a moved one
constexpr quint16 kMovedSlot = 0x4000;    // the slot holds the page and row a grown record was moved to
constexpr int kMaxSlots = (kPageSize - kFirstSlotOffset) / 2;
constexpr int kMemoHeader = 12;
constexpr int kMaxHops = 16;
// A table definition (Jet 3): the next page of the definition, the counts of columns and index entries,
// the addresses of the two usage maps, and where the column entries start.
constexpr int kNextDefinitionOffset = 4;
constexpr int kColumnCountOffset = 25;
constexpr int kRealIndexCountOffset = 31;
constexpr int kUsageMapOffset = 35;
constexpr int kFreeMapOffset = 39;
constexpr int kColumnsOffset = 43;
constexpr int kRealIndexEntrySize = 8;
constexpr int kColumnEntrySize = 18;
constexpr int kDefinitionHead = 8;  // a further page of a definition goes on after its head
constexpr int kMapPageBits = (kPageSize - 4) * 8;

quint16 u16(const unsigned char* p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const unsigned char* p) { return qFromLittleEndian<quint32>(p); }

[[noreturn]] void damaged(const QString& what)
{
    throw StoreError(StoreError::Damaged, QStringLiteral("The old data file is damaged: %1").arg(what));
}

struct HandleClose {
    void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TableFree {
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};
using HandlePtr = std::unique_ptr<MdbHandle, HandleClose>;
using TablePtr = std::unique_ptr<MdbTableDef, TableFree>;

// iconv's documented value for "no converter".
const iconv_t kNoConverter =
    reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));  // NOLINT(performance-no-int-to-ptr): iconv's API

// Texts of a Jet 3 file are 8-bit texts in a code page. Windows-1252 is decoded here, the five bytes it
// leaves undefined included (as Windows does, to the control characters of the same number), so that no
// stored byte is lost; any other code page goes through iconv.
class TextDecoder {
public:
    explicit TextDecoder(const QByteArray& charset)
    {
        const QByteArray name = charset.toUpper();
        if (name.isEmpty() || name == "CP1252" || name == "WINDOWS-1252")
            return;
        m_iconv = iconv_open("UTF-8", charset.constData());
        if (m_iconv == kNoConverter)
            throw StoreError(StoreError::Failure,
                             QStringLiteral("The code page %1 is not known").arg(QString::fromLatin1(charset)));
    }
    ~TextDecoder()
    {
        if (m_iconv != kNoConverter)
            iconv_close(m_iconv);
    }
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    QString decode(const unsigned char* data, int size) const
    {
        if (m_iconv == kNoConverter)
            return windows1252(data, size);
        QByteArray out(size * 4 + 4, Qt::Uninitialized);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
        size_t inLeft = size_t(size);
        char* to = out.data();
        size_t toLeft = size_t(out.size());
        iconv(m_iconv, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(m_iconv, &in, &inLeft, &to, &toLeft) != size_t(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            // A byte the code page does not define: U+FFFD in its place (4 bytes per input byte leave room).
            *to++ = '\xef';
            *to++ = '\xbf';
            *to++ = '\xbd';
            toLeft -= 3;
            ++in;
            --inLeft;
        }
        return QString::fromUtf8(out.constData(), int(to - out.constData()));
    }

private:
    static QString windows1252(const unsigned char* data, int size)
    {
        static const char16_t high[32] = {0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                          0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
                                          0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                          0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};
        QString text(size, Qt::Uninitialized);
        QChar* out = text.data();
        for (int i = 0; i < size; ++i)
            out[i] = (data[i] >= 0x80 && data[i] < 0xa0) ? QChar(high[data[i] - 0x80]) : QChar(data[i]);
        return text;
    }

    iconv_t m_iconv = kNoConverter;
};

QByteArray charsetOf(const MdbHandle* mdb)
{
    QByteArray chosen = qgetenv("MDB_JET3_CHARSET");
    if (!chosen.isEmpty())
        return chosen;
    const int codePage = mdb->f->code_page;
    return (codePage == 0 || codePage == 1252) ? QByteArray() : "CP" + QByteArray::number(codePage);
}

// A Single as the shortest decimal that reads back as the same Single.
double singleValue(const unsigned char* p)
{
    float value;
    std::memcpy(&value, p, 4);
    value = qFromLittleEndian(value);
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    double result = value;
    std::from_chars(digits, written.ptr, result);
    return result;
}

double doubleValue(const unsigned char* p)
{
    double value;
    std::memcpy(&value, p, 8);
    return qFromLittleEndian(value);
}

// The file's pages as read once, so that what libmdb will read is checked before it is asked to: libmdb
// follows the page numbers and offsets it finds as they are (a lost usage map made it read through a null
// pointer), and passes over a listed page that is not the table's with no more than a line on stderr.
class FilePages {
public:
    explicit FilePages(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw StoreError(StoreError::CannotOpen, QStringLiteral("%1 cannot be read").arg(path));
        m_bytes = file.readAll();
        if (file.error() != QFile::NoError)
            throw StoreError(StoreError::CannotOpen,
                             QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    }

    quint32 count() const { return quint32(m_bytes.size() / kPageSize); }

    // The page, or null when the file ends before it.
    const unsigned char* page(quint32 number) const
    {
        return number < count()
                   ? reinterpret_cast<const unsigned char*>(m_bytes.constData()) + qint64(number) * kPageSize
                   : nullptr;
    }

private:
    QByteArray m_bytes;
};

bool isDataPageOf(const unsigned char* page, quint32 definition)
{
    return page && page[0] == MDB_PAGE_DATA && u32(page + 4) == definition;
}

// The bytes of a row of a data page as libmdb finds them (a row ends where the one before it starts);
// false when the page is no data page or the row is not wholly on it. A row libmdb copies (a usage map)
// must not be marked deleted or moved: it would take the mark for a part of the offset; where the caller
// reads the row itself, the marks are masked off.
bool findRow(const unsigned char* page, int row, int* start, int* end, bool maskMarks = false)
{
    if (!page || page[0] != MDB_PAGE_DATA)
        return false;
    const int rows = u16(page + kRowCountOffset);
    if (rows > kMaxSlots || row >= rows)
        return false;
    const quint16 slot = u16(page + kFirstSlotOffset + 2 * row);
    *start = maskMarks ? (slot & kOffsetMask) : slot;
    *end = row == 0 ? kPageSize : (u16(page + kFirstSlotOffset + 2 * (row - 1)) & kOffsetMask);
    return *start >= kFirstSlotOffset + 2 * rows && *start < *end && *end <= kPageSize;
}

// Checks the definition of a table and the usage map that lists its pages, the way libmdb will read them,
// and returns the data pages of the table in the order of the file. Every listed page must be a data
// page of the table, and no data page of the table that holds records may be left out of the list: a
// table that cannot be read whole is an error naming the table and the page, never a shorter table.
QList<quint32> checkedDataPages(const FilePages& file, const QString& table, quint32 definition)
{
    const auto fail = [&](quint32 page, const char* what) { damaged(QString::fromLatin1(what).arg(table).arg(page)); };
    const unsigned char* head = file.page(definition);
    if (!head || head[0] != MDB_PAGE_TABLE)
        fail(definition, "the definition of the table %1 (page %2) is lost");

    // libmdb reads the column entries and names across the definition's pages: the first one whole, each
    // further one after its head.
    QByteArray chain(reinterpret_cast<const char*>(head), kPageSize);
    QList<quint32> chainPages{definition};
    for (quint32 next = u32(head + kNextDefinitionOffset); next != 0;) {
        const unsigned char* more = file.page(next);
        if (!more || more[0] != MDB_PAGE_TABLE || chainPages.contains(next))
            fail(next, "the definition of the table %1 goes on at page %2, which is not part of it");
        chainPages.append(next);
        chain.append(reinterpret_cast<const char*>(more) + kDefinitionHead, kPageSize - kDefinitionHead);
        next = u32(more + kNextDefinitionOffset);
    }
    const int columns = u16(head + kColumnCountOffset);
    const quint32 realIndexes = u32(head + kRealIndexCountOffset);
    qint64 at = kColumnsOffset + qint64(realIndexes) * kRealIndexEntrySize + qint64(columns) * kColumnEntrySize;
    for (int c = 0; c < columns && at < chain.size(); ++c)
        at += 1 + quint8(chain[at]);
    if (columns < 1 || columns > MDB_MAX_COLS || at > chain.size())
        fail(definition, "the definition of the table %1 (page %2) is cut short");

    // The two usage maps (the table's pages, its pages with room): libmdb copies both.
    QByteArray map;
    quint32 mapPage = 0;
    for (const int offset : {kFreeMapOffset, kUsageMapOffset}) {
        const quint32 address = u32(head + offset);
        mapPage = address >> 8;
        int start = 0, end = 0;
        if (!findRow(file.page(mapPage), int(address & 0xff), &start, &end))
            fail(mapPage, "the usage map of the table %1 (on page %2) cannot be read");
        map = QByteArray(reinterpret_cast<const char*>(file.page(mapPage)) + start, end - start);
    }
    const auto* bits = reinterpret_cast<const unsigned char*>(map.constData());
    QList<quint32> pages;
    if (bits[0] == 0 && map.size() >= 5) {
        // The bitmap itself, from a first page on.
        const quint32 first = u32(bits + 1);
        for (qint64 i = 0; i < qint64(map.size() - 5) * 8; ++i)
            if (bits[5 + i / 8] & (1 << (i % 8)))
                pages.append(quint32(first + i));
    } else if (bits[0] == 1) {
        // A list of usage map pages, each the bitmap of the next (2048 - 4) * 8 pages.
        for (int k = 0; k < (map.size() - 1) / 4; ++k) {
            const quint32 bitmapPage = u32(bits + 1 + 4 * k);
            if (bitmapPage == 0)
                continue;
            const unsigned char* bitmap = file.page(bitmapPage);
            if (!bitmap || bitmap[0] != MDB_PAGE_MAP)
                fail(bitmapPage, "the usage map of the table %1 goes on at page %2, which is no usage map");
            for (int i = 0; i < kMapPageBits; ++i)
                if (bitmap[4 + i / 8] & (1 << (i % 8)))
                    pages.append(quint32(qint64(k) * kMapPageBits + i));
        }
    } else {
        fail(mapPage, "the usage map of the table %1 (on page %2) is of an unknown kind");
    }

    std::vector<bool> listed(file.count());
    for (const quint32 page : pages) {
        const unsigned char* data = file.page(page);
        if (!data)
            fail(page, "page %2 of the table %1 lies beyond the end of the file");
        if (!isDataPageOf(data, definition))
            fail(page, "page %2 of the table %1 no longer holds the table's records");
        if (u16(data + kRowCountOffset) > kMaxSlots)
            fail(page, "page %2 of the table %1 states more records than a page can hold");
        listed[page] = true;
    }
    for (quint32 page = 1; page < file.count(); ++page) {
        const unsigned char* data = file.page(page);
        if (listed[page] || !isDataPageOf(data, definition))
            continue;
        const int rows = qMin(int(u16(data + kRowCountOffset)), kMaxSlots);
        for (int row = 0; row < rows; ++row)
            if (!(u16(data + kFirstSlotOffset + 2 * row) & kDeletedSlot))
                fail(page, "page %2 holds records of the table %1 that its usage map leaves out");
    }
    return pages;
}

// The Jet version byte of the file's first page: 0 for Jet 3 (Access 97), 1 for Jet 4, and so on.
int jetVersion(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(0x14))
        return -1;
    char version = 0;
    return file.getChar(&version) ? int(quint8(version)) : -1;
}

}  // namespace

// ---- JetValue ------------------------------------------------------------------------------------

JetValue JetValue::number(double value)
{
    JetValue v;
    v.m_kind = Kind::Number;
    v.m_number = value;
    return v;
}

JetValue JetValue::text(const QString& text)
{
    JetValue v;
    v.m_kind = Kind::Text;
    v.m_text = text;
    return v;
}

JetValue JetValue::bytes(const QByteArray& bytes)
{
    JetValue v;
    v.m_kind = Kind::Bytes;
    v.m_bytes = bytes;
    return v;
}

bool JetValue::operator==(const JetValue& o) const
{
    if (m_kind != o.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Null: return true;
    case Kind::Number: return m_number == o.m_number;
    case Kind::Text: return m_text == o.m_text;
    case Kind::Bytes: return m_bytes == o.m_bytes;
    }
    return false;
}

QDateTime jetDateTime(double days)
{
    // Whole days count from 30 Dec 1899; the fraction is the time of day, also before that day
    // (-1.25 is 29 Dec 1899, 06:00).
    // The day and the time of day are taken as they are: adding the time as a span from midnight would move
    // it by an hour on the days the clocks change.
    const double whole = std::trunc(days);
    qint64 ms = qint64(std::llround(std::fabs(days - whole) * 86400000.0));
    QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    if (ms >= 86400000) {  // a fraction that rounds up to the next midnight
        date = date.addDays(1);
        ms -= 86400000;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// ---- JetTable ------------------------------------------------------------------------------------

struct JetTable::Impl {
    HandlePtr mdb;  // a handle of its own: libmdb keeps the current page in the handle
    std::shared_ptr<const FilePages> file;
    std::unique_ptr<MdbCatalogEntry> entry;
    TablePtr table;
    std::shared_ptr<const TextDecoder> decoder;
    QString name;
    quint32 definition;
    QList<quint32> dataPages;  // checked before libmdb reads any of them
    QList<JetColumn> columns;
    QList<JetValue> values;
    int nextPage = 0;
    bool onPage = false;
    int slot = 0;
    int slotCount = 0;

    Impl(MdbHandle* handle, std::shared_ptr<const FilePages> pages, std::shared_ptr<const TextDecoder> textDecoder,
         const QString& tableName, quint32 page)
        : mdb(mdb_clone_handle(handle)), file(std::move(pages)), entry(new MdbCatalogEntry{}),
          decoder(std::move(textDecoder)), name(tableName), definition(page)
    {
        if (!mdb)
            damaged(QStringLiteral("it cannot be read"));
        dataPages = checkedDataPages(*file, tableName, page);
        entry->mdb = mdb.get();
        entry->object_type = MDB_TABLE;
        entry->table_pg = page;
        qstrncpy(entry->object_name, tableName.toUtf8().constData(), sizeof entry->object_name);
        table.reset(mdb_read_table(entry.get()));
        if (!table || !mdb_read_columns(table.get()))
            damaged(QStringLiteral("the definition of the table %1 (page %2) cannot be read").arg(tableName).arg(page));
        for (unsigned i = 0; i < table->num_cols; ++i) {
            const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table->columns, i));
            columns.append({QString::fromUtf8(col->name), JetType(col->col_type), col->col_size});
        }
        values.resize(columns.size());
    }

    unsigned char* page() const { return mdb->pg_buf; }

    int slotEnd(int s) const
    {
        return s == 0 ? kPageSize : (u16(page() + kFirstSlotOffset + 2 * (s - 1)) & kOffsetMask);
    }

    bool next()
    {
        for (;;) {
            if (!onPage) {
                if (nextPage >= dataPages.size())
                    return false;
                const quint32 number = dataPages[nextPage++];
                // Checked again as libmdb read it: the file may have changed since it was checked.
                if (mdb_read_pg(mdb.get(), number) != kPageSize || !isDataPageOf(page(), definition) ||
                    u16(page() + kRowCountOffset) > kMaxSlots)
                    damaged(QStringLiteral("page %2 of the table %1 cannot be read").arg(name).arg(number));
                onPage = true;
                slot = 0;
                slotCount = u16(page() + kRowCountOffset);
            }
            if (slot >= slotCount) {
                onPage = false;
                continue;
            }
            const int s = slot++;
            const quint16 start = u16(page() + kFirstSlotOffset + 2 * s);
            if (start & kDeletedSlot)
                continue;
            if (start & kMovedSlot)
                readMoved(start & kOffsetMask, slotEnd(s));
            else
                readRecord(start & kOffsetMask, slotEnd(s));
            return true;
        }
    }

    // A record that grew was moved to another page; its slot here holds the row (1 byte) and page
    // (3 bytes) it went to, and the slot there is marked deleted so that a scan does not read it twice.
    void readMoved(int start, int end)
    {
        const quint32 home = mdb->cur_pg;
        // Puts the record's own page back however this ends: the walk goes on from there.
        struct Restore {
            MdbHandle* mdb;
            quint32 home;
            ~Restore()
            {
                mdb_read_alt_pg(mdb, home);
                mdb_swap_pgbuf(mdb);
            }
        };
        std::unique_ptr<Restore> restore;
        for (int hop = 0; hop < kMaxHops; ++hop) {
            if (end - start < 4 || start < kFirstSlotOffset || end > kPageSize)
                damaged(QStringLiteral("a moved record of the table %1 on page %2 has no valid address")
                            .arg(name)
                            .arg(mdb->cur_pg));
            const int row = page()[start];
            const quint32 target = u32(page() + start) >> 8;
            if (!isDataPageOf(file->page(target), definition))
                damaged(QStringLiteral("a moved record of the table %1 points to page %2, which holds none of its "
                                       "records")
                            .arg(name)
                            .arg(target));
            if (mdb_read_alt_pg(mdb.get(), target) != kPageSize)
                damaged(QStringLiteral("a moved record of the table %1 points to page %2, outside the file")
                            .arg(name)
                            .arg(target));
            mdb_swap_pgbuf(mdb.get());
            if (!restore)
                restore.reset(new Restore{mdb.get(), home});
            const int rows = u16(page() + kRowCountOffset);
            if (!isDataPageOf(page(), definition) || rows > kMaxSlots || row >= rows)
                damaged(QStringLiteral("a moved record of the table %1 points to no record on page %2")
                            .arg(name)
                            .arg(target));
            const quint16 slotStart = u16(page() + kFirstSlotOffset + 2 * row);
            start = slotStart & kOffsetMask;
            end = slotEnd(row);
            if (!(slotStart & kMovedSlot)) {
                readRecord(start, end);
                return;
            }
        }
        damaged(QStringLiteral("a moved record of the table %1 on page %2 cannot be found").arg(name).arg(home));
    }

    void readRecord(int start, int end)
    {
        if (start < kFirstSlotOffset + 2 * u16(page() + kRowCountOffset) || end > kPageSize || end <= start)
            damaged(QStringLiteral("a record of the table %1 lies outside its page %2").arg(name).arg(mdb->cur_pg));
        MdbField fields[MDB_MAX_COLS];
        if (mdb_crack_row(table.get(), start, size_t(end - start), fields) < 0)
            damaged(QStringLiteral("a record of the table %1 on page %2 cannot be read").arg(name).arg(mdb->cur_pg));
        for (int i = 0; i < columns.size(); ++i)
            values[i] = valueOf(columns[i], fields[i]);
    }

    JetValue valueOf(const JetColumn& column, const MdbField& field) const
    {
        if (column.type == JetType::Boolean)
            return JetValue::number(field.is_null ? 0 : 1);  // a Boolean is its bit in the null mask
        if (field.is_null)
            return JetValue();
        const unsigned char* p = page() + field.start;
        const auto need = [&](int bytes) {
            if (field.siz < bytes)
                damaged(QStringLiteral("the field %1 of table %2 is cut short").arg(column.name, name));
        };
        switch (column.type) {
        case JetType::Byte: need(1); return JetValue::number(p[0]);
        case JetType::Integer: need(2); return JetValue::number(qint16(u16(p)));
        case JetType::Long: need(4); return JetValue::number(qint32(u32(p)));
        case JetType::Currency: need(8); return JetValue::number(double(qFromLittleEndian<qint64>(p)) / 10000.0);
        case JetType::Single: need(4); return JetValue::number(singleValue(p));
        case JetType::Double:
        case JetType::DateTime: need(8); return JetValue::number(doubleValue(p));
        case JetType::Text: return JetValue::text(decoder->decode(p, field.siz));
        case JetType::Memo: {
            const QByteArray memo = longValue(field);
            return JetValue::text(
                decoder->decode(reinterpret_cast<const unsigned char*>(memo.constData()), memo.size()));
        }
        case JetType::Ole: return JetValue::bytes(longValue(field));
        default: return JetValue::bytes(QByteArray(reinterpret_cast<const char*>(p), field.siz));
        }
    }

    // A memo or OLE value: a 12-byte head (length and flags, where it lies) followed by the value itself,
    // or the value in one record of a long-value page, or in a chain of them.
    QByteArray longValue(const MdbField& field) const
    {
        if (field.siz < kMemoHeader)
            return QByteArray();
        const unsigned char* head = page() + field.start;
        const quint32 length = u32(head) & 0x3fffffff;
        if (u32(head) & 0x80000000)
            return QByteArray(reinterpret_cast<const char*>(head + kMemoHeader),
                              qMin(int(length), field.siz - kMemoHeader));
        const bool single = u32(head) & 0x40000000;
        quint32 pageRow = u32(head + 4);
        quint32 lastPage = pageRow >> 8;
        QByteArray value;
        for (int part = 0; (pageRow >> 8) != 0 && value.size() < int(length); ++part) {
            void* buffer = nullptr;
            int offset = 0;
            size_t size = 0;
            const quint32 valuePage = pageRow >> 8;
            lastPage = valuePage;
            int rowStart = 0, rowEnd = 0;
            if (part > 100000 || !findRow(file->page(valuePage), int(pageRow & 0xff), &rowStart, &rowEnd, true) ||
                mdb_find_pg_row(mdb.get(), int(pageRow), &buffer, &offset, &size) != 0)
                damaged(
                    QStringLiteral("a long value of the table %1 on page %2 cannot be found").arg(name).arg(valuePage));
            offset &= kOffsetMask;
            if (offset + size > size_t(kPageSize) || (!single && size < 4))
                damaged(
                    QStringLiteral("a long value of the table %1 lies outside its page %2").arg(name).arg(valuePage));
            const auto* row = static_cast<const unsigned char*>(buffer) + offset;
            if (single) {
                value = QByteArray(reinterpret_cast<const char*>(row), int(size));
                break;
            }
            // Each part begins with the address of the next one.
            value.append(reinterpret_cast<const char*>(row + 4), int(size) - 4);
            pageRow = u32(row);
        }
        if (value.size() != int(length))
            damaged(QStringLiteral("a long value of the table %1 (page %2) has not its stated length")
                        .arg(name)
                        .arg(lastPage));
        return value;
    }
};

JetTable::JetTable(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
JetTable::JetTable(JetTable&&) noexcept = default;
JetTable& JetTable::operator=(JetTable&&) noexcept = default;
JetTable::~JetTable() = default;

QString JetTable::name() const { return d->name; }
const QList<JetColumn>& JetTable::columns() const { return d->columns; }
qint64 JetTable::declaredCount() const { return d->table->num_rows; }
bool JetTable::next() { return d->next(); }
const QList<JetValue>& JetTable::values() const { return d->values; }

int JetTable::columnIndex(const QString& name) const
{
    for (int i = 0; i < d->columns.size(); ++i)
        if (d->columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void JetTable::rewind()
{
    d->nextPage = 0;
    d->onPage = false;
}

// ---- JetFile -------------------------------------------------------------------------------------

struct JetFile::Impl {
    struct Entry {
        QString name;
        quint32 page;
    };
    QString path;
    HandlePtr mdb;
    std::shared_ptr<const FilePages> file;
    std::shared_ptr<const TextDecoder> decoder;
    QList<Entry> tables;

    // The catalog is the table MSysObjects, whose definition is always on page 2. It is read with the
    // record walk above rather than libmdb's catalog reader, so that a deleted table is not listed.
    void readCatalog()
    {
        JetTable::Impl catalog(mdb.get(), file, decoder, QStringLiteral("MSysObjects"), 2);
        const auto column = [&](const char* field) {
            for (int i = 0; i < catalog.columns.size(); ++i)
                if (catalog.columns[i].name.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                    return i;
            damaged(QStringLiteral("its catalog has no field %1").arg(QLatin1String(field)));
        };
        const int id = column("Id"), objectName = column("Name"), type = column("Type"), flags = column("Flags");
        while (catalog.next()) {
            const QList<JetValue>& v = catalog.values;
            // Type 1 is a table; flag 0x80000000 or 0x2 marks a system table.
            const bool isTable = v[type].kind() == JetValue::Kind::Number && (qint64(v[type].number()) & 0x7f) == 1;
            const bool system = v[flags].kind() == JetValue::Kind::Number && (qint64(v[flags].number()) & 0x80000002);
            if (isTable && !system && v[id].kind() == JetValue::Kind::Number && !v[objectName].isNull())
                tables.append({v[objectName].text(), quint32(qint64(v[id].number()) & 0xffffff)});
        }
    }
};

JetFile::JetFile(const QString& path) : d(new Impl)
{
    d->path = path;
    if (!QFileInfo(path).isFile())
        throw StoreError(StoreError::FileMissing, QStringLiteral("%1 is not there").arg(path));
    if (!isOldFormatFile(path))
        throw StoreError(StoreError::NotADatabase, QStringLiteral("%1 is not an Access (Jet) data file").arg(path));
    if (jetVersion(path) != 0)
        throw StoreError(
            StoreError::NotADatabase,
            QStringLiteral("%1 is in the format of a later Access version than Access 97 (Jet 3)").arg(path));
    d->file = std::make_shared<const FilePages>(path);
    d->mdb.reset(mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
    if (!d->mdb || d->mdb->fmt->pg_size != kPageSize)
        throw StoreError(StoreError::NotADatabase, QStringLiteral("%1 cannot be read as a Jet 3 file").arg(path));
    d->decoder = std::make_shared<const TextDecoder>(charsetOf(d->mdb.get()));
    d->readCatalog();
}

JetFile::~JetFile() = default;

QString JetFile::path() const { return d->path; }

QStringList JetFile::tables() const
{
    QStringList names;
    for (const Impl::Entry& entry : d->tables)
        names.append(entry.name);
    return names;
}

JetTable JetFile::table(const QString& name) const
{
    for (const Impl::Entry& entry : d->tables)
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return JetTable(
                std::make_unique<JetTable::Impl>(d->mdb.get(), d->file, d->decoder, entry.name, entry.page));
    throw StoreError(StoreError::TableMissing, QStringLiteral("The old data file has no table %1").arg(name));
}

}  // namespace kv::legacy
