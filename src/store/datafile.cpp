/*
 * Implements the store over the encrypted data file. Each operation opens its own connection
 * through DataFile and runs its SQL on it, so nothing carries over from one operation to the next.
 * Writes run inside a Transaction, and commit is their last step, so an error thrown earlier never
 * reaches it. Counters A (bill numbers) and B (stock serial numbers) live in table qq: readCounter
 * reads one of them, and raiseCounter writes the held value plus one into qq's last record. Values
 * are read back as text through valueText.
 */
#include "store/datafile.h"

#include "common/numbers.h"
#include "store/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cmath>

namespace kv {

using sql::Connection;
using sql::Statement;
using sql::Transaction;

// ---- opening -------------------------------------------------------------------------------------

DataFile::DataFile(StoreSettings settings) : m_settings(std::move(settings)) {}

QByteArray DataFile::readSalt(const QString& path) const
{
    QFile file(path);
    // The salt is the file's first kSaltBytes bytes, and a file shorter than that is refused as
    // not a data file.
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(StoreError::CannotOpen, QStringLiteral("The data file %1 cannot be read").arg(path));
    const QByteArray salt = file.read(KeyCache::kSaltBytes);
    if (salt.size() < KeyCache::kSaltBytes)
        throw StoreError(StoreError::NotADatabase, QStringLiteral("%1 is not a data file").arg(path));
    return salt;
}

std::unique_ptr<Connection> DataFile::open()
{
    const QString path = m_settings.dataFilePath();
    if (!QFileInfo(path).isFile())
        throw StoreError(StoreError::FileMissing, QStringLiteral("The data file %1 is missing").arg(path));
    const QByteArray passphrase = m_settings.password.toUtf8();
    // Another program may replace the file between reading its salt and opening it: try once more
    // with the new salt before calling the password wrong.
    for (int attempt = 0;; ++attempt) {
        const QByteArray salt = readSalt(path);
        try {
            // The raw key comes from the passphrase and this salt through m_keys, so a salt that
            // has changed gives a different key.
            return std::make_unique<Connection>(path, m_keys.rawKey(passphrase, salt), Connection::KeyKind::Raw);
        } catch (const StoreError& e) {
            // The error is rethrown unless this is the first attempt, the code is NotADatabase and
            // the salt has changed since, so there are at most two attempts. A NotADatabase
            // message is reworded to mention the password, and any other code keeps its own
            // message.
            if (e.code() != StoreError::NotADatabase || attempt > 0 || readSalt(path) == salt)
                throw StoreError(e.code(),
                                 e.code() == StoreError::NotADatabase
                                     ? QStringLiteral("%1 is not a data file, or its password does not match").arg(path)
                                     : e.message());
        }
    }
}

std::unique_ptr<DataStore> openDataStore(const StoreSettings& settings)
{
    return std::make_unique<DataFileStore>(settings);
}

// ---- helpers -------------------------------------------------------------------------------------

namespace {

// A stored value as text, the way the lists show it: numbers plainly, texts as they are.
QString valueText(const Statement& st, int column)
{
    // A null value gives the empty text, and a stored text is returned as it is. Anything else is
    // read as a real and written by plainNumberText.
    if (st.isNull(column))
        return QString();
    if (st.isText(column))
        return st.text(column);
    return plainNumberText(st.real(column));
}

double numberFor(const char* field, const QString& text)
{
    const auto value = numberFromText(text);
    // Text that numberFromText cannot read is refused with the field named, before the caller
    // writes anything.
    if (!value)
        throw StoreError(StoreError::RefusedValue,
                         QStringLiteral("\"%1\" is not a number for the field %2").arg(text, QLatin1String(field)));
    return *value;
}

qint64 readCounter(Connection& db, const char* field, bool last)
{
    // With last set, the record with the highest rowid is read, otherwise the lowest. The real is
    // rounded to the nearest whole number, so 100001.0 gives 100001. An empty qq or a null value
    // is an error.
    Statement st(db, QByteArray("SELECT ") + field + " FROM qq ORDER BY rowid " + (last ? "DESC" : "ASC") + " LIMIT 1");
    if (!st.step())
        throw StoreError(StoreError::NoCurrentRecord, QStringLiteral("The counter table qq holds no record"));
    if (st.isNull(0))
        throw StoreError(StoreError::NullValue,
                         QStringLiteral("The counter %1 holds no value").arg(QLatin1String(field)));
    return qint64(std::llround(st.real(0)));
}

void raiseCounter(Connection& db, const char* field, qint64 heldValue)
{
    // Always writes the record with the highest rowid, whichever record the held value was read
    // from.
    Statement st(db, QByteArray("UPDATE qq SET ") + field + " = ? WHERE rowid = (SELECT max(rowid) FROM qq)");
    st.bind(1, heldValue + 1);
    st.step();
}

// Binds a number the way a whole-number comparison needs it: an integral value as an integer.
void bindNumber(Statement& st, int index, double value)
{
    // A whole value below 9e15 in magnitude is held exactly by a double, so it is bound as an
    // integer: 1005.0 binds as 1005. 1005.5, or a larger value, stays a double.
    if (value == std::floor(value) && std::fabs(value) < 9e15)
        st.bind(index, qint64(value));
    else
        st.bind(index, value);
}

}  // namespace

// ---- operations ----------------------------------------------------------------------------------

void DataFileStore::verify()
{
    auto db = m_file.open();
    for (const schema::Table& table : schema::tables()) {
        // table_info gives one row per column, with the column name in result column 1. Names are
        // compared in lower case, so the check ignores case.
        Statement st(*db, "PRAGMA table_info(" + schema::quoted(table.name) + ")");
        QSet<QString> present;
        while (st.step())
            present.insert(st.text(1).toLower());
        // A table that does not exist gives no rows at all.
        if (present.isEmpty())
            throw StoreError(StoreError::TableMissing,
                             QStringLiteral("The table %1 is missing").arg(QString::fromLatin1(table.name)));
        for (const schema::Field& field : table.fields)
            if (!present.contains(QString::fromLatin1(field.name).toLower()))
                throw StoreError(StoreError::FieldMissing,
                                 QStringLiteral("The field %1 of table %2 is missing")
                                     .arg(QString::fromLatin1(field.name), QString::fromLatin1(table.name)));
    }
}

qint64 DataFileStore::nextStockSerial()
{
    auto db = m_file.open();
    // B is read from the first qq record.
    return readCounter(*db, "B", false);
}

qint64 DataFileStore::nextBillNumber()
{
    auto db = m_file.open();
    // A is read from the last qq record.
    return readCounter(*db, "A", true);
}

std::vector<ItemListRow> DataFileStore::itemList()
{
    auto db = m_file.open();
    // Rows come in rowid order and every value is shown as text.
    Statement st(*db, "SELECT serialno, ITEMNAME FROM Stocks ORDER BY rowid");
    std::vector<ItemListRow> rows;
    while (st.step())
        rows.push_back({valueText(st, 0), valueText(st, 1)});
    return rows;
}

std::vector<StockListRow> DataFileStore::stockList()
{
    auto db = m_file.open();
    Statement st(*db, "SELECT serialno, ITEMNAME, stockqty, sellingprice FROM Stocks ORDER BY rowid");
    std::vector<StockListRow> rows;
    while (st.step())
        rows.push_back({valueText(st, 0), valueText(st, 1), valueText(st, 2), valueText(st, 3)});
    return rows;
}

namespace {

// Stores the items under serial numbers from counter B inside the caller's transaction; returns the first.
qint64 insertStockItems(Connection& db, const std::vector<NewStockItem>& items)
{
    // Serial numbers run on from B: with B = 7, three items get 7, 8 and 9, and B becomes 10. With
    // no items, B is left as it was.
    const qint64 first = readCounter(db, "B", false);
    Statement insert(db, "INSERT INTO Stocks (entereddate, serialno, ITEMNAME, stockqty, sellingprice, coastprice) "
                         "VALUES (?, ?, ?, ?, ?, ?)");
    qint64 serial = first;
    for (const NewStockItem& item : items) {
        insert.reset();
        insert.bind(1, item.enteredDate)
            .bind(2, serial)
            .bind(3, item.name)
            .bind(4, numberFor("stockqty", item.quantity))
            .bind(5, numberFor("sellingprice", item.sellingPrice))
            .bind(6, numberFor("coastprice", item.costPrice));
        insert.step();
        ++serial;
    }
    if (serial != first)
        raiseCounter(db, "B", serial - 1);
    return first;
}

}  // namespace

AddedStockItem DataFileStore::addStockItem(const NewStockItem& item)
{
    auto db = m_file.open();
    Transaction tx(*db);
    const qint64 serial = insertStockItems(*db, {item});
    tx.commit();
    // The next serial is one above the serial given, which is the value raiseCounter wrote to B.
    return {serial, serial + 1};
}

qint64 DataFileStore::addStockItems(const std::vector<NewStockItem>& items)
{
    auto db = m_file.open();
    Transaction tx(*db);
    const qint64 first = insertStockItems(*db, items);
    tx.commit();
    return first;
}

bool DataFileStore::changeStockItem(double serial, const QString& name, const QString& quantity,
                                    const QString& sellingPrice)
{
    auto db = m_file.open();
    Transaction tx(*db);
    Statement any(*db, "SELECT 1 FROM Stocks LIMIT 1");
    // An empty stock table is an error, raised before any number is converted.
    if (!any.step())
        throw StoreError(StoreError::NoCurrentRecord, QStringLiteral("The stock table holds no item"));
    const double qty = numberFor("StockQTY", quantity);
    const double price = numberFor("SellingPrice", sellingPrice);
    // Only the lowest rowid with this serial number is changed.
    Statement update(*db, "UPDATE Stocks SET ItemName = ?, StockQTY = ?, SellingPrice = ? WHERE rowid = "
                          "(SELECT rowid FROM Stocks WHERE SerialNo = ? ORDER BY rowid LIMIT 1)");
    update.bind(1, name).bind(2, qty).bind(3, price);
    bindNumber(update, 4, serial);
    update.step();
    // No matching row means no change, so the result is false when no item has the serial number.
    const bool changed = db->changes() > 0;
    tx.commit();
    return changed;
}

qint64 DataFileStore::saveBill(const BillContent& bill, const std::vector<StockDeduction>& deductions)
{
    auto db = m_file.open();
    Transaction tx(*db);
    // The bill number is read from the first qq record.
    const qint64 number = readCounter(*db, "A", false);

    // This gives 52 placeholders: billno, date, buyer, four per line, and the grand total. Lines
    // bind four at a time from column 4, so twelve lines end at 51 and the grand total binds at
    // 52.
    Statement insert(*db, "INSERT INTO bills (" + schema::billColumnList() + ") VALUES (?" +
                              QByteArray(", ?").repeated(3 + 4 * 12) + ")");
    insert.bind(1, number).bind(2, bill.date).bind(3, bill.buyer);
    int column = 4;
    for (const BillLine& line : bill.lines) {
        insert.bind(column, line.item).bind(column + 1, line.quantity);
        insert.bind(column + 2, line.price).bind(column + 3, line.total);
        column += 4;
    }
    insert.bind(column, bill.grandTotal);
    insert.step();

    // Each deduction lowers only the first row with its serial number. A serial number that no
    // item has matches no row, so that deduction changes nothing.
    Statement deduct(*db, "UPDATE Stocks SET StockQTY = StockQTY - ? WHERE rowid = "
                          "(SELECT rowid FROM Stocks WHERE SerialNo = ? ORDER BY rowid LIMIT 1)");
    for (const StockDeduction& d : deductions) {
        deduct.reset();
        deduct.bind(1, d.quantity);
        bindNumber(deduct, 2, d.serial);
        deduct.step();
    }

    // A becomes number + 1 in the last qq record, inside the same transaction as the bill and the
    // deductions.
    raiseCounter(*db, "A", number);
    tx.commit();
    return number;
}

void readBillRow(const Statement& st, StoredBill& bill)
{
    // Column 0 is the rowid, used as the bill's position. The remaining columns follow
    // billColumnList: number, date, buyer, four per line, then the grand total.
    bill.position = st.int64(0);
    int c = 1;
    bill.number = valueText(st, c++);
    bill.content.date = valueText(st, c++);
    bill.content.buyer = valueText(st, c++);
    // As many lines are read as content.lines holds, and each consumes four columns.
    for (BillLine& line : bill.content.lines) {
        line.item = valueText(st, c++);
        line.quantity = valueText(st, c++);
        line.price = valueText(st, c++);
        line.total = valueText(st, c++);
    }
    bill.content.grandTotal = valueText(st, c++);
}

std::optional<StoredBill> DataFileStore::findBill(double number)
{
    auto db = m_file.open();
    // bills is append-only, so a bill's rowid is its place in the order of saving.
    Statement st(*db,
                 "SELECT rowid, " + schema::billColumnList() + " FROM bills WHERE billno = ? ORDER BY rowid LIMIT 1");
    // Bound through bindNumber, so 1005.0 is compared as the integer 1005.
    bindNumber(st, 1, number);
    if (!st.step())
        return std::nullopt;
    StoredBill found;
    readBillRow(st, found);
    return found;
}

qint64 DataFileStore::billCount()
{
    auto db = m_file.open();
    // Append-only: the highest rowid is the number of saved bills, found without counting them.
    Statement st(*db, "SELECT max(rowid) FROM bills");
    st.step();
    // With no bills, max(rowid) is null and the count is 0.
    return st.isNull(0) ? 0 : st.int64(0);
}

}  // namespace kv
