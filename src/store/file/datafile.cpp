#include "store/file/datafile.h"

#include "common/numbers.h"
#include "store/file/filewatcher.h"
#include "store/schema.h"
#include "store/storerules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace kv {

using sql::Connection;
using sql::Statement;
using sql::Transaction;

// ---- opening -------------------------------------------------------------------------------------

DataFile::DataFile(QString path, QString password) : m_path(std::move(path)), m_password(std::move(password)) {}

std::unique_ptr<Connection> DataFile::open()
{
    const QString& path = m_path;
    if (!QFileInfo(path).isFile())
        throw StoreError(StoreError::FileMissing, QStringLiteral("The data file %1 is missing").arg(path));
    const QByteArray passphrase = m_password.toUtf8();
    // The salt is read through the connection's own handle: the key fits the very file that is open, even
    // when another program has just replaced it.
    try {
        return std::make_unique<Connection>(path,
                                            [&](const QByteArray& salt) { return m_keys.rawKey(passphrase, salt); });
    } catch (const StoreError& e) {
        if (e.code() == StoreError::NotADatabase)
            throw StoreError(e.code(),
                             QStringLiteral("%1 is not a data file, or its password does not match").arg(path));
        if (e.code() == StoreError::CannotOpen)
            throw StoreError(e.code(), QStringLiteral("The data file %1 cannot be read (%2)").arg(path, e.message()));
        throw;
    }
}

// ---- helpers -------------------------------------------------------------------------------------

namespace {

// A connection that reads a whole table once keeps a small page cache: the pages are not read again
// before the connection closes, and a full-size cache would only be memory touched for nothing.
void readsEachPageOnce(Connection& db) { db.exec("PRAGMA cache_size = 64"); }

// A stored value as text, the way the lists show it: numbers plainly, texts as they are.
QString valueText(const Statement& st, int column, const PlainNumberWriter& number)
{
    switch (st.kind(column)) {
    case Statement::Kind::Null: return QString();
    case Statement::Kind::Text: return st.text(column);
    case Statement::Kind::Number: break;
    }
    return number(st.real(column));
}

StockListRow stockRow(const Statement& st, const PlainNumberWriter& number)
{
    return {valueText(st, 0, number), valueText(st, 1, number), valueText(st, 2, number), valueText(st, 3, number),
            st.int64(4)};
}

qint64 readCounter(Connection& db, const char* field)
{
    Statement st(db, QByteArray("SELECT ") + field + ", typeof(" + field + ") FROM qq LIMIT 2");
    int records = 0;
    std::optional<double> value;
    while (st.step()) {
        if (records++ == 0 && (st.text(1) == QLatin1String("integer") || st.text(1) == QLatin1String("real")))
            value = st.real(0);
    }
    return rules::counterValue(field, records, value);
}

// The counter is read from the record qq opens on and raised on its last record: the same one, as qq holds
// exactly one (readCounter refuses any other count).
void raiseCounter(Connection& db, const char* field, qint64 heldValue)
{
    Statement st(db, QByteArray("UPDATE qq SET ") + field + " = ? WHERE rowid = (SELECT max(rowid) FROM qq)");
    st.bind(1, heldValue + 1);
    st.step();
}

// Binds a number the way a whole-number comparison needs it: an integral value as an integer.
void bindNumber(Statement& st, int index, double value)
{
    if (value == std::floor(value) && std::fabs(value) < 9e15)
        st.bind(index, qint64(value));
    else
        st.bind(index, value);
}

}  // namespace

// ---- operations ----------------------------------------------------------------------------------

void DataFileStore::checkTables(Connection& db)
{
    rules::checkTables([&](const schema::Table& table) {
        Statement st(db, "PRAGMA table_info(" + schema::quoted(table.name) + ")");
        QSet<QString> present;
        while (st.step())
            present.insert(st.text(1).toLower());
        return present;
    });
}

void DataFileStore::verify()
{
    auto db = m_file->open();
    requireWritable(*db);
    checkTables(*db);
}

void DataFileStore::requireWritable(Connection& db) const
{
    // SQLite quietly opens a file it may not write for reading only; the first save would fail.
    const QString& path = m_file->path();
    if (db.isReadOnly())
        throw StoreError(StoreError::CannotOpen,
                         QStringLiteral("The data file %1 cannot be opened for reading and writing").arg(path));
    // Every write needs a journal beside the file.
    QTemporaryFile probe(QFileInfo(path).dir().filePath(QStringLiteral(".kavolar-write-test-XXXXXX")));
    if (!probe.open())
        throw StoreError(StoreError::CannotOpen,
                         QStringLiteral("The folder of the data file %1 cannot be written").arg(path));
}

QStringList DataFileStore::ensureIndexes()
{
    auto db = m_file->open();
    // A file made by hand, restored or imported may lack them; without them every save and look-up reads
    // the whole table. Any index that starts with the field serves.
    QList<schema::Index> missing;
    for (const schema::Index& index : schema::indexes()) {
        bool found = false;
        Statement list(*db, "PRAGMA index_list(" + schema::quoted(index.table) + ")");
        while (!found && list.step()) {
            Statement info(*db, "PRAGMA index_info(" + schema::quoted(list.text(1).toUtf8()) + ")");
            found = info.step() && info.int64(0) == 0 &&
                    info.text(2).compare(QLatin1String(index.field), Qt::CaseInsensitive) == 0;
        }
        if (!found)
            missing.append(index);
    }
    if (!missing.isEmpty()) {
        Transaction tx(*db);
        for (const schema::Index& index : missing)
            db->exec(schema::createIndexStatement(index, schema::Engine::File).constData());
        tx.commit();
    }
    return {};
}

qint64 DataFileStore::nextStockSerial()
{
    auto db = m_file->open();
    return readCounter(*db, "B");
}

qint64 DataFileStore::nextBillNumber()
{
    auto db = m_file->open();
    return readCounter(*db, "A");
}

void DataFileStore::readItemList(const std::function<void(ItemListRow&&)>& take)
{
    auto db = m_file->open();
    readsEachPageOnce(*db);
    const PlainNumberWriter number;
    Statement st(*db, "SELECT serialno, ITEMNAME, rowid FROM Stocks ORDER BY rowid");
    while (st.step())
        take({valueText(st, 0, number), valueText(st, 1, number), st.int64(2)});
}

void DataFileStore::readStockList(const std::function<void(StockListRow&&)>& take)
{
    auto db = m_file->open();
    readsEachPageOnce(*db);
    const PlainNumberWriter number;
    Statement st(*db, "SELECT serialno, ITEMNAME, stockqty, sellingprice, rowid FROM Stocks ORDER BY rowid");
    while (st.step())
        take(stockRow(st, number));
}

std::optional<StockListRow> DataFileStore::stockItem(double serial)
{
    auto db = m_file->open();
    Statement st(*db, "SELECT serialno, ITEMNAME, stockqty, sellingprice, rowid FROM Stocks WHERE SerialNo = ? "
                      "ORDER BY rowid LIMIT 1");
    bindNumber(st, 1, serial);
    if (!st.step())
        return std::nullopt;
    return stockRow(st, PlainNumberWriter());
}

void DataFileStore::readStockListAfter(qint64 key, const std::function<void(StockListRow&&)>& take)
{
    auto db = m_file->open();
    const PlainNumberWriter number;
    Statement st(*db, "SELECT serialno, ITEMNAME, stockqty, sellingprice, rowid FROM Stocks WHERE rowid > ? "
                      "ORDER BY rowid");
    st.bind(1, key);
    while (st.step())
        take(stockRow(st, number));
}

std::vector<StockListRow> DataFileStore::stockRows(const std::vector<qint64>& keys)
{
    std::vector<qint64> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<StockListRow> rows;
    auto db = m_file->open();
    // One reading transaction: the rows as they stood at one moment.
    Transaction tx(*db, "BEGIN");
    const PlainNumberWriter number;
    Statement st(*db, "SELECT serialno, ITEMNAME, stockqty, sellingprice, rowid FROM Stocks WHERE rowid = ?");
    for (const qint64 key : sorted) {
        st.reset();
        st.bind(1, key);
        if (st.step())
            rows.push_back(stockRow(st, number));
    }
    st.reset();
    tx.commit();
    return rows;
}

std::unique_ptr<ChangeWatcher> DataFileStore::watchChanges() { return std::make_unique<FileChangeWatcher>(m_file); }

namespace {

// Stores the items under serial numbers from counter B inside the caller's transaction; returns the first.
qint64 insertStockItems(Connection& db, const std::vector<NewStockItem>& items)
{
    const qint64 first = readCounter(db, "B");
    Statement insert(db, schema::insertStockSql());
    qint64 serial = first;
    for (const NewStockItem& item : items) {
        insert.reset();
        insert.bind(1, item.enteredDate)
            .bind(2, serial)
            .bind(3, item.name)
            .bind(4, rules::numberFor("stockqty", item.quantity))
            .bind(5, rules::numberFor("sellingprice", item.sellingPrice))
            .bind(6, rules::numberFor("coastprice", item.costPrice));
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
    auto db = m_file->open();
    Transaction tx(*db);
    const qint64 serial = insertStockItems(*db, {item});
    tx.commit();
    return {serial, serial + 1};
}

StockImportOutcome DataFileStore::importStockItems(const std::vector<ImportedStockItem>& items, bool update)
{
    StockImportOutcome outcome;
    auto db = m_file->open();
    Transaction tx(*db);
    // Which items are stored already: the panel's own look-up, the first item of that number.
    Statement find(*db, "SELECT rowid FROM Stocks WHERE SerialNo = ? ORDER BY rowid LIMIT 1");
    std::vector<std::optional<qint64>> storedRow(items.size());
    const qint64 counter = readCounter(*db, "B");
    qint64 next = rules::firstFreeSerial(items, counter);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].serial)
            continue;
        const qint64 serial = *items[i].serial;
        find.reset();
        find.bind(1, serial);
        if (find.step()) {
            storedRow[i] = find.int64(0);
            outcome.stored.push_back(serial);
        }
    }
    if (!update && !outcome.stored.empty())
        return outcome;  // the transaction is rolled back; nothing was written
    outcome.stored.clear();

    Statement insert(*db, schema::insertStockSql());
    Statement change(*db, "UPDATE Stocks SET ItemName = ?, StockQTY = ?, SellingPrice = ?, coastprice = ? "
                          "WHERE rowid = ?");
    for (size_t i = 0; i < items.size(); ++i) {
        const NewStockItem& item = items[i].item;
        const double quantity = rules::numberFor("stockqty", item.quantity);
        const double sellingPrice = rules::numberFor("sellingprice", item.sellingPrice);
        const double costPrice = rules::numberFor("coastprice", item.costPrice);
        if (storedRow[i]) {
            change.reset();
            change.bind(1, item.name).bind(2, quantity).bind(3, sellingPrice).bind(4, costPrice).bind(5, *storedRow[i]);
            change.step();
            outcome.changed.push_back(*items[i].serial);
            continue;
        }
        const qint64 serial = items[i].serial ? *items[i].serial : next++;
        insert.reset();
        insert.bind(1, item.enteredDate)
            .bind(2, serial)
            .bind(3, item.name)
            .bind(4, quantity)
            .bind(5, sellingPrice)
            .bind(6, costPrice);
        insert.step();
        outcome.added.push_back(serial);
    }
    if (next != counter)
        raiseCounter(*db, "B", next - 1);
    tx.commit();
    return outcome;
}

StockChange DataFileStore::changeStockItem(double serial, const StockListRow& shown, const StockItemTexts& typed)
{
    auto db = m_file->open();
    // The write lock is held from here to the commit: no other till can change the row in between.
    Transaction tx(*db);
    // The row first: with no item of that number nothing is written, whatever the boxes hold.
    Statement find(*db, "SELECT rowid FROM Stocks WHERE SerialNo = ? ORDER BY rowid LIMIT 1");
    bindNumber(find, 1, serial);
    if (!find.step()) {
        if (!Statement(*db, "SELECT 1 FROM Stocks LIMIT 1").step())
            throw StoreError(StoreError::NoCurrentRecord, QStringLiteral("The stock table holds no item"));
        return StockChange::NoSuchItem;
    }
    const qint64 rowid = find.int64(0);
    Statement was(*db, "SELECT serialno, ITEMNAME, stockqty, sellingprice, rowid FROM Stocks WHERE rowid = ?");
    was.bind(1, shown.key);
    if (!was.step() || !rules::holdsWhatWasShown(stockRow(was, PlainNumberWriter()), shown))
        return StockChange::ChangedMeanwhile;
    const double qty = rules::numberFor("StockQTY", typed.quantity);
    const double price = rules::numberFor("SellingPrice", typed.sellingPrice);
    Statement update(*db, "UPDATE Stocks SET ItemName = ?, StockQTY = ?, SellingPrice = ? WHERE rowid = ?");
    update.bind(1, typed.name).bind(2, qty).bind(3, price).bind(4, rowid);
    update.step();
    tx.commit();
    return StockChange::Written;
}

qint64 DataFileStore::saveBill(const BillContent& bill, const std::vector<StockDeduction>& deductions)
{
    auto db = m_file->open();
    Transaction tx(*db);
    const qint64 number = readCounter(*db, "A");

    Statement insert(*db, schema::insertBillSql());
    insert.bind(1, number);
    int column = 2;
    for (const QString& text : rules::billTexts(bill))
        insert.bind(column++, text);
    insert.step();

    // The new quantity is worked out by SQLite's own arithmetic first, so that a deduction that would leave
    // an infinite stock is refused before anything is written.
    Statement find(*db, "SELECT rowid, StockQTY - ?1 FROM Stocks WHERE SerialNo = ?2 ORDER BY rowid LIMIT 1");
    Statement deduct(*db, "UPDATE Stocks SET StockQTY = StockQTY - ? WHERE rowid = ?");
    for (const StockDeduction& d : deductions) {
        find.reset();
        find.bind(1, d.quantity);
        bindNumber(find, 2, d.serial);
        if (!find.step())
            continue;
        const qint64 rowid = find.int64(0);
        if (!find.isNull(1) && !find.isText(1))
            rules::requireFiniteStock(find.real(1), d);
        deduct.reset();
        deduct.bind(1, d.quantity).bind(2, rowid);
        deduct.step();
    }

    raiseCounter(*db, "A", number);
    tx.commit();
    return number;
}

void readBillRow(const Statement& st, StoredBill& bill, const PlainNumberWriter& number)
{
    QStringList texts;
    for (int c = 2; c < 2 + schema::kBillTexts; ++c)
        texts.append(valueText(st, c, number));
    bill = StoredBill{valueText(st, 1, number), st.int64(0), rules::billFromTexts(texts)};
}

std::optional<StoredBill> DataFileStore::findBill(double number)
{
    auto db = m_file->open();
    // bills is append-only, so a bill's rowid is its place in the order of saving.
    Statement st(*db,
                 "SELECT rowid, " + schema::billColumnList() + " FROM bills WHERE billno = ? ORDER BY rowid LIMIT 1");
    bindNumber(st, 1, number);
    if (!st.step())
        return std::nullopt;
    StoredBill found;
    readBillRow(st, found, PlainNumberWriter());
    return found;
}

namespace {

// Rows a bulk read takes per read of its own: the tills get the file in between.
constexpr int kChunkRows = 2000;

// A value as the export writes it: numbers exactly, so that they read back as the stored number.
QString recordText(const Statement& st, int column)
{
    switch (st.kind(column)) {
    case Statement::Kind::Null: return QString();
    case Statement::Kind::Text: return st.text(column);
    case Statement::Kind::Number: break;
    }
    return exactNumberText(st.real(column));
}

qint64 highestRowid(Connection& db, const QByteArray& table)
{
    Statement max(db, "SELECT max(rowid) FROM " + table);
    return max.step() && !max.isNull(0) ? max.int64(0) : 0;
}

// Reads the rows of the ranges of a table in chunks by rowid; each chunk is a read of its own, so writers get
// the file in between. Rows are only ever added, so the chunks together see every row of the ranges.
template <typename Visit>
qint64 forEachRowIn(Connection& db, const QByteArray& table, const QByteArray& columns,
                    const std::vector<rules::RecordRange>& ranges, const Visit& visit, const ProgressFn& progress)
{
    Statement st(db, "SELECT rowid, " + columns + " FROM " + table +
                         " WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT " + QByteArray::number(kChunkRows));
    qint64 count = 0;
    rules::readRanges(
        ranges,
        [&](qint64 after, qint64 last) {
            st.reset();
            st.bind(1, after).bind(2, last);
            qint64 read = 0;
            while (st.step()) {
                read = st.int64(0);
                visit(st);
                ++count;
            }
            st.reset();
            return read;
        },
        progress);
    return count;
}

// Reads a table in chunks up to the highest rowid at the start: every row that was there then.
template <typename Visit>
qint64 forEachRow(Connection& db, const QByteArray& table, const QByteArray& columns, const Visit& visit,
                  const ProgressFn& progress)
{
    const qint64 last = highestRowid(db, table);
    return forEachRowIn(db, table, columns, rules::joinedRanges({{1, last}}, last), visit, progress);
}

}  // namespace

qint64 DataFileStore::forEachStockItem(const std::function<void(const StockItemRecord&)>& visit,
                                       const ProgressFn& progress)
{
    auto db = m_file->open();
    return forEachRow(
        *db, "Stocks", "serialno, ITEMNAME, stockqty, sellingprice, coastprice, entereddate",
        [&](const Statement& st) {
            visit({recordText(st, 1), recordText(st, 2), recordText(st, 3), recordText(st, 4), recordText(st, 5),
                   recordText(st, 6)});
        },
        progress);
}

qint64 DataFileStore::forEachBill(const std::function<void(const StoredBill&)>& visit, const ProgressFn& progress)
{
    auto db = m_file->open();
    StoredBill bill;
    const PlainNumberWriter number;
    return forEachRow(
        *db, "bills", schema::billColumnList(),
        [&](const Statement& st) {
            readBillRow(st, bill, number);
            visit(bill);
        },
        progress);
}

namespace {

// A row of bills selected as "rowid, " and the fields read, as a BillView.
class FileBillView : public rules::EngineBillView {
public:
    using EngineBillView::EngineBillView;
    void setRow(const Statement& st)
    {
        m_st = &st;
        nextRow();
    }
    qint64 position() const override { return m_st->int64(0); }

private:
    Stored stored(int column, QByteArrayView* text, double* number) const override
    {
        switch (m_st->peek(column, text)) {
        case Statement::Kind::Null: return Stored::Null;
        case Statement::Kind::Text: return Stored::Text;
        case Statement::Kind::Number: break;
        }
        *number = m_st->real(column);
        return Stored::Number;
    }

    const Statement* m_st = nullptr;
};

QByteArray columnsOf(const QList<int>& read)
{
    QByteArray columns;
    for (const int place : read)
        columns += (columns.isEmpty() ? "" : ", ") + schema::quoted(schema::bills().fields[place].name);
    return columns;
}

bool fileHas(Connection& db, const char* type, const QByteArray& name)
{
    Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = ? AND name = ? COLLATE NOCASE");
    st.bind(1, QString::fromLatin1(type)).bind(2, QString::fromLatin1(name));
    return st.step();
}

}  // namespace

namespace {

// The look-up's table and both its triggers are there.
bool billDatesKept(Connection& db)
{
    if (!fileHas(db, "table", schema::kBillDatesTable))
        return false;
    for (const schema::Trigger& trigger : schema::billDatesTriggers(schema::Engine::File))
        if (!fileHas(db, "trigger", trigger.name))
            return false;
    return true;
}

// The note of a look-up being made in steps: the last bill folded in and the last one to fold in.
std::optional<std::pair<qint64, qint64>> billDatesFilling(Connection& db)
{
    if (!fileHas(db, "table", schema::kBillDatesFillingTable))
        return std::nullopt;
    Statement st(db, QByteArray("SELECT folded, fold_to FROM ") + schema::kBillDatesFillingTable + " LIMIT 1");
    if (!st.step())
        return std::nullopt;
    return std::make_pair(st.int64(0), st.int64(1));
}

void putMissingTriggers(Connection& db)
{
    for (const schema::Trigger& trigger : schema::billDatesTriggers(schema::Engine::File))
        if (!fileHas(db, "trigger", trigger.name))
            db.exec(trigger.statement.constData());
}

}  // namespace

bool billDatesReady(Connection& db)
{
    if (!billDatesKept(db) || billDatesFilling(db))
        return false;
    // Every bill added goes through the triggers, so the last record of some date is the last record. A file
    // whose bills were removed or renumbered (VACUUM after removals) gets its look-up made again.
    Statement st(db, QByteArray("SELECT (SELECT max(last_bill) FROM ") + schema::kBillDatesTable +
                         ") IS (SELECT max(rowid) FROM bills)");
    return st.step() && st.int64(0) == 1;
}

void fillBillDates(Connection& db)
{
    for (const QByteArray& statement : schema::billDatesTableStatements(schema::Engine::File))
        db.exec(statement.constData());
    db.exec((QByteArray("DELETE FROM ") + schema::kBillDatesTable).constData());
    putMissingTriggers(db);
    db.exec(schema::fillBillDatesStatement(schema::Engine::File).constData());
    // Whole at once: a making in steps that was under way has nothing left to do.
    db.exec((QByteArray("DROP TABLE IF EXISTS ") + schema::kBillDatesFillingTable).constData());
}

namespace {

// The look-up made in steps on a connection of its own (see BillDatesMaker). The bills to fold in are read
// in chunks, each a read of its own, outside any write: a save waits at most for one chunk's read, and for a
// short write of a few dates. What a chunk read stays right when a bill changes before the write: the
// triggers put its new date in as well, and a wider span of an old date only costs a report a few more
// records to read.
class FileBillDatesMaker : public BillDatesMaker {
public:
    explicit FileBillDatesMaker(std::shared_ptr<DataFile> file) : m_file(std::move(file)) {}

    Step step() override
    {
        try {
            if (!m_db) {
                m_db = m_file->open();
                readsEachPageOnce(*m_db);
            }
            const Step done = m_begun ? foldNext() : begin();
            if (done != Step::More)
                m_db.reset();
            return done;
        } catch (const StoreError&) {
            // Read only, kept busy beyond the wait, a full disk, a name taken: the bills are read without it.
            m_db.reset();
            return Step::CannotMake;
        }
    }
    qint64 folded() const override { return m_folded; }
    qint64 toFold() const override { return m_toFold; }

private:
    // Bills read at a time within a step.
    static constexpr qint64 kChunkBills = 2000;

    Step begin()
    {
        if (m_db->isReadOnly())
            return Step::CannotMake;
        Transaction tx(*m_db);
        if (billDatesReady(*m_db))
            return Step::Ready;
        const auto filling = billDatesFilling(*m_db);
        if (filling && billDatesKept(*m_db)) {
            // Begun by an earlier start or by another program: it goes on from where that one stopped.
            std::tie(m_folded, m_toFold) = *filling;
        } else {
            // The triggers first, in the same transaction that notes the last bill: every later bill goes
            // through them, every earlier one through the steps.
            for (const QByteArray& statement : schema::billDatesTableStatements(schema::Engine::File))
                m_db->exec(statement.constData());
            m_db->exec((QByteArray("DELETE FROM ") + schema::kBillDatesTable).constData());
            putMissingTriggers(*m_db);
            m_db->exec(schema::createBillDatesFillingStatement(schema::Engine::File).constData());
            m_db->exec((QByteArray("DELETE FROM ") + schema::kBillDatesFillingTable).constData());
            m_folded = 0;
            m_toFold = highestRowid(*m_db, "bills");
            Statement note(*m_db, QByteArray("INSERT INTO ") + schema::kBillDatesFillingTable + " VALUES (0, ?)");
            note.bind(1, m_toFold);
            note.step();
        }
        tx.commit();
        m_begun = true;
        return Step::More;
    }

    Step foldNext()
    {
        const auto filling = billDatesFilling(*m_db);
        if (!filling)
            return Step::Ready;
        const auto [from, to] = *filling;
        const qint64 upTo = std::min(from + m_billsPerStep, to);
        // Each date text with its first and last record among these bills.
        std::map<QByteArray, std::pair<qint64, qint64>> dates;
        Statement read(*m_db, "SELECT coalesce([Date], ''), min(rowid), max(rowid) FROM bills WHERE rowid > ? AND "
                              "rowid <= ? GROUP BY 1");
        for (qint64 after = from; after < upTo; after += kChunkBills) {
            read.reset();
            read.bind(1, after).bind(2, std::min(after + kChunkBills, upTo));
            while (read.step()) {
                const QByteArrayView date = read.bytes(0);
                auto [at, added] =
                    dates.try_emplace(QByteArray(date.data(), date.size()), read.int64(1), read.int64(2));
                if (!added)
                    at->second = {std::min(at->second.first, read.int64(1)),
                                  std::max(at->second.second, read.int64(2))};
            }
        }
        read.reset();

        Transaction tx(*m_db);
        // Another program may have folded these in meanwhile, or made the whole look-up: then this step is not
        // needed, and the next goes on from where that one is.
        if (billDatesFilling(*m_db) != filling) {
            tx.commit();
            return Step::More;
        }
        Statement add(*m_db, QByteArray("INSERT INTO ") + schema::kBillDatesTable +
                                 " (bill_date, first_bill, last_bill) SELECT ?1, ?2, ?3 WHERE NOT EXISTS (SELECT 1 "
                                 "FROM " +
                                 schema::kBillDatesTable + " WHERE bill_date = ?1)");
        Statement widen(*m_db, QByteArray("UPDATE ") + schema::kBillDatesTable +
                                   " SET first_bill = min(first_bill, ?2), last_bill = max(last_bill, ?3) WHERE "
                                   "bill_date = ?1");
        for (const auto& [date, records] : dates) {
            for (Statement* st : {&add, &widen}) {
                st->reset();
                st->bind(1, QString::fromUtf8(date)).bind(2, records.first).bind(3, records.second);
                st->step();
            }
        }
        if (upTo >= to) {
            m_db->exec((QByteArray("DROP TABLE ") + schema::kBillDatesFillingTable).constData());
        } else {
            Statement note(*m_db, QByteArray("UPDATE ") + schema::kBillDatesFillingTable + " SET folded = ?");
            note.bind(1, upTo);
            note.step();
        }
        tx.commit();
        m_folded = upTo;
        m_toFold = to;
        return upTo >= to ? Step::Ready : Step::More;
    }

    std::shared_ptr<DataFile> m_file;
    std::unique_ptr<Connection> m_db;
    bool m_begun = false;
    qint64 m_folded = 0;
    qint64 m_toFold = 0;
};

// Makes the look-up where it is missing or behind, in steps; false when it cannot be made.
bool makeBillDates(const std::shared_ptr<DataFile>& file)
{
    FileBillDatesMaker maker(file);
    BillDatesMaker::Step step;
    while ((step = maker.step()) == BillDatesMaker::Step::More) {
    }
    return step == BillDatesMaker::Step::Ready;
}

}  // namespace

std::unique_ptr<BillDatesMaker> DataFileStore::billDatesMaker() { return std::make_unique<FileBillDatesMaker>(m_file); }

namespace {

// The records to read: with `wanted` and the look-up, those between the first and last record of each wanted
// date text; else every record. All of them there when the call began.
std::vector<rules::RecordRange> recordsToRead(Connection& db, const DateWanted& wanted)
{
    Transaction tx(db, "BEGIN");
    const qint64 last = highestRowid(db, "bills");
    std::vector<rules::RecordRange> ranges;
    if (wanted && billDatesReady(db)) {
        Statement st(db, QByteArray("SELECT bill_date, first_bill, last_bill FROM ") + schema::kBillDatesTable);
        while (st.step())
            if (wanted(st.bytes(0)))
                ranges.push_back({st.int64(1), st.int64(2)});
    } else {
        ranges.push_back({1, last});
    }
    tx.commit();
    return rules::joinedRanges(std::move(ranges), last);
}

}  // namespace

qint64 DataFileStore::readBills(BillFields fields, const DateWanted& wanted,
                                const std::function<void(const BillView&)>& visit, const ProgressFn& progress)
{
    auto db = m_file->open();
    if (wanted && !billDatesReady(*db))
        makeBillDates(m_file);
    const std::vector<rules::RecordRange> ranges = recordsToRead(*db, wanted);
    readsEachPageOnce(*db);
    const PlainNumberWriter number;
    FileBillView view(fields, number);
    return forEachRowIn(
        *db, "bills", columnsOf(rules::billFieldsRead(fields)), ranges,
        [&](const Statement& st) {
            view.setRow(st);
            visit(view);
        },
        progress);
}

qint64 DataFileStore::billCount()
{
    auto db = m_file->open();
    // Append-only: the highest rowid is the number of saved bills, found without counting them.
    Statement st(*db, "SELECT max(rowid) FROM bills");
    st.step();
    return st.isNull(0) ? 0 : st.int64(0);
}

std::vector<QString> DataFileStore::billTotalsDated(const QStringList& dates)
{
    std::vector<QString> totals;
    if (dates.isEmpty())
        return totals;
    auto db = m_file->open();
    // One read: the look-up and the bills as they stood at one moment.
    Transaction tx(*db, "BEGIN");
    // The engine compares the dates: only the matching bills' totals come out of the file. With the look-up,
    // only the records from the first to the last bill of those dates are looked at.
    QByteArray texts = "?1";
    for (int i = 2; i <= dates.size(); ++i)
        texts += ", ?" + QByteArray::number(i);
    QByteArray sql =
        "SELECT " + schema::quoted("Gtotoal") + " FROM bills WHERE " + schema::quoted("Date") + " IN (" + texts + ")";
    if (billDatesReady(*db))
        sql += QByteArray(" AND rowid BETWEEN (SELECT min(first_bill) FROM ") + schema::kBillDatesTable +
               " WHERE bill_date IN (" + texts + ")) AND (SELECT max(last_bill) FROM " + schema::kBillDatesTable +
               " WHERE bill_date IN (" + texts + "))";
    Statement st(*db, sql + " ORDER BY rowid");
    for (int i = 0; i < dates.size(); ++i)
        st.bind(i + 1, dates[i]);
    const PlainNumberWriter number;
    while (st.step())
        totals.push_back(valueText(st, 0, number));
    st.reset();
    tx.commit();
    return totals;
}

bool dataFileRefusesPassword(const StoreSettings& settings)
{
    QFile file(settings.dataFilePath());
    if (!file.open(QIODevice::ReadOnly) || file.size() < 1024 || file.size() % 1024 != 0)
        return false;
    const QByteArray page = file.read(1024);
    if (page.startsWith("SQLite format 3"))
        return false;
    std::array<bool, 256> seen{};
    int distinct = 0;
    for (const char c : page)
        if (!std::exchange(seen[uchar(c)], true))
            ++distinct;
    if (distinct < 200)  // random bytes show about 250 of the 256 values in a page
        return false;
    try {
        DataFile(settings).open();
        return false;
    } catch (const StoreError& e) {
        return e.code() == StoreError::NotADatabase;
    }
}

}  // namespace kv
