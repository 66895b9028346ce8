#include "store/server/serverstore.h"

#include "common/numbers.h"
#include "store/schema.h"
#include "store/server/commitcheck.h"
#include "store/server/rights.h"
#include "store/server/serverwatcher.h"
#include "store/server/tilllock.h"
#include "store/storerules.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kv {

using pq::Params;
using pq::Query;
using pq::Result;

// Every statement the store sends. Names are written as the server stores them (lower case, see
// schema.h); "rowid" is the server's column for the order of adding (schema::kOrderField). New rows get
// the next order number while the counter row is locked, so the numbers have no gaps and the highest is
// the number of rows, as in the file.
struct ServerStore::Sql {
    // Two records at most: a second one is refused (the same number would be handed out twice).
    Query firstB{"kv_first_b", "SELECT b FROM qq ORDER BY rowid LIMIT 2"};
    Query lastA{"kv_last_a", "SELECT a FROM qq ORDER BY rowid DESC LIMIT 2"};
    Query lockFirstA{"kv_lock_first_a", "SELECT a FROM qq ORDER BY rowid LIMIT 2 FOR UPDATE"};
    Query lockFirstB{"kv_lock_first_b", "SELECT b FROM qq ORDER BY rowid LIMIT 2 FOR UPDATE"};
    Query raiseA{"kv_raise_a", "UPDATE qq SET a = $1 WHERE rowid = (SELECT max(rowid) FROM qq)"};
    Query raiseB{"kv_raise_b", "UPDATE qq SET b = $1 WHERE rowid = (SELECT max(rowid) FROM qq)"};

    Query itemList{"kv_item_list", "SELECT serialno, itemname, rowid FROM stocks ORDER BY rowid"};
    Query stockList{"kv_stock_list",
                    "SELECT serialno, itemname, stockqty, sellingprice, rowid FROM stocks ORDER BY rowid"};
    Query stockListAfter{"kv_stock_list_after", "SELECT serialno, itemname, stockqty, sellingprice, rowid FROM stocks "
                                                "WHERE rowid > $1 ORDER BY rowid"};
    Query stockRows{"kv_stock_rows", "SELECT serialno, itemname, stockqty, sellingprice, rowid FROM stocks "
                                     "WHERE rowid = ANY($1::bigint[]) ORDER BY rowid"};
    // The change notes' function and triggers, by name.
    Query noteFunctionExists{"kv_note_function_exists", "SELECT 1 FROM pg_proc WHERE oid = to_regproc($1)"};
    Query triggerExists{
        "kv_trigger_exists",
        "SELECT 1 FROM pg_trigger WHERE tgrelid = to_regclass($1) AND tgname = $2 AND NOT tgisinternal"};
    Query stockItem{"kv_stock_item", "SELECT serialno, itemname, stockqty, sellingprice, rowid FROM stocks "
                                     "WHERE serialno = $1 ORDER BY rowid LIMIT 1"};
    Query addItem{"kv_add_item",
                  "INSERT INTO stocks (rowid, entereddate, serialno, itemname, stockqty, sellingprice, coastprice) "
                  "VALUES ((SELECT coalesce(max(rowid), 0) + 1 FROM stocks), $1, $2, $3, $4, $5, $6)"};
    Query anyItem{"kv_any_item", "SELECT 1 FROM stocks LIMIT 1"};
    // A change locks the row it writes and the row the panel showed (the same one but for duplicate numbers)
    // until it commits: a sale of another till waits, and is not undone.
    Query lockFirstItem{"kv_lock_first_item",
                        "SELECT rowid FROM stocks WHERE serialno = $1 ORDER BY rowid LIMIT 1 FOR UPDATE"};
    Query lockShownItem{"kv_lock_shown_item", "SELECT serialno, itemname, stockqty, sellingprice, rowid FROM stocks "
                                              "WHERE rowid = $1 FOR UPDATE"};
    Query changeItem{"kv_change_item",
                     "UPDATE stocks SET itemname = $1, stockqty = $2, sellingprice = $3 WHERE rowid = $4"};
    Query changeImported{"kv_change_imported", "UPDATE stocks SET itemname = $1, stockqty = $2, sellingprice = $3, "
                                               "coastprice = $4 WHERE rowid = $5"};
    Query lastItem{"kv_last_item", "SELECT coalesce(max(rowid), 0) FROM stocks"};
    // Additions of an import go in as one COPY, with order numbers from lastItem onwards.
    static constexpr const char* kCopyItems =
        "COPY stocks (rowid, entereddate, serialno, itemname, stockqty, sellingprice, coastprice) FROM STDIN";
    Query deduct{"kv_deduct", "UPDATE stocks SET stockqty = stockqty - $1 WHERE rowid = "
                              "(SELECT rowid FROM stocks WHERE serialno = $2 ORDER BY rowid LIMIT 1)"};

    Query addBill{"kv_add_bill", "INSERT INTO bills (rowid, " +
                                     schema::columnList(schema::bills(), schema::Engine::Server) +
                                     ") VALUES ((SELECT coalesce(max(rowid), 0) + 1 FROM bills), " +
                                     parameters(1, 1 + schema::kBillTexts) + ")"};
    Query findBill{"kv_find_bill", "SELECT rowid, " + schema::columnList(schema::bills(), schema::Engine::Server) +
                                       " FROM bills WHERE billno = $1 ORDER BY rowid LIMIT 1"};
    Query billCount{"kv_bill_count", "SELECT max(rowid) FROM bills"};
    // readBills' chunks, with the fields of BillFields::All and BillFields::Sales.
    Query allBills{"kv_all_bills", billChunk(BillFields::All)};
    Query salesBills{"kv_sales_bills", billChunk(BillFields::Sales)};

    // The look-up of bill dates (schema::kBillDatesTable), there with its trigger, and readable by this login.
    Query billDatesMade{"kv_bill_dates_made",
                        QByteArray("SELECT 1 WHERE has_table_privilege(to_regclass('") + schema::kBillDatesTable +
                            "'), 'SELECT') AND EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = to_regclass('bills') "
                            "AND tgname = $1 AND tgenabled <> 'D')"};
    Query billDatesWhole{"kv_bill_dates_whole",
                         QByteArray("SELECT (SELECT max(last_bill) FROM ") + schema::kBillDatesTable +
                             ") IS NOT DISTINCT FROM (SELECT max(rowid) FROM bills), to_regclass('" +
                             schema::kBillDatesFillingTable + "') IS NOT NULL"};
    Query billDates{"kv_bill_dates",
                    QByteArray("SELECT bill_date, first_bill, last_bill FROM ") + schema::kBillDatesTable};

    Query indexExists{"kv_index_exists", "SELECT 1 FROM pg_class WHERE oid = to_regclass($1)"};
    // A unique index on billno alone, whatever its name.
    Query billNumbersUnique{"kv_bill_numbers_unique",
                            "SELECT 1 FROM pg_index WHERE indrelid = to_regclass('bills') AND indisunique AND "
                            "indnatts = 1 AND indkey[0] = (SELECT attnum FROM pg_attribute WHERE attrelid = "
                            "to_regclass('bills') AND attname = 'billno')"};
    Query repeatedBillNumbers{"kv_repeated_bill_numbers", "SELECT billno FROM bills WHERE billno IS NOT NULL GROUP BY "
                                                          "billno HAVING count(*) > 1 ORDER BY billno LIMIT 21"};
    // The fields of a table as the statements above will find it (through the search path).
    Query tableFields{"kv_table_fields", "SELECT attname FROM pg_attribute WHERE attrelid = to_regclass($1) "
                                         "AND attnum > 0 AND NOT attisdropped"};

    static QByteArray billChunk(BillFields fields)
    {
        QByteArray columns;
        for (const int place : rules::billFieldsRead(fields))
            columns += ", " + schema::quoted(schema::bills().fields[place].name, schema::Engine::Server);
        return "SELECT rowid" + columns + " FROM bills WHERE rowid > $1 AND rowid <= $2 ORDER BY rowid LIMIT " +
               QByteArray::number(kChunkRows);
    }

    static constexpr int kChunkRows = 2000;

    static QByteArray parameters(int first, int last)
    {
        QByteArray list;
        for (int i = first; i <= last; ++i)
            list += (i > first ? ", $" : "$") + QByteArray::number(i);
        return list;
    }
};

namespace {

const ServerStore::Sql& statements()
{
    static const ServerStore::Sql sql;
    return sql;
}

// A stored value as text, the way the lists show it: numbers plainly, texts as they are.
QString valueText(const Result& r, int row, int column, const PlainNumberWriter& number)
{
    if (r.isNull(row, column))
        return QString();
    if (r.isNumber(column))
        return number(r.real(row, column));
    return r.text(row, column);
}

StockListRow stockRow(const Result& r, int row, const PlainNumberWriter& number)
{
    return {valueText(r, row, 0, number), valueText(r, row, 1, number), valueText(r, row, 2, number),
            valueText(r, row, 3, number), r.int64(row, 4)};
}

// A row selected as "rowid, " + the bill columns, as findBill gives it.
StoredBill billRow(const Result& r, int row, const PlainNumberWriter& number)
{
    QStringList texts;
    for (int c = 2; c < r.columns(); ++c)
        texts.append(valueText(r, row, c, number));
    return StoredBill{valueText(r, row, 1, number), r.int64(row, 0), rules::billFromTexts(texts)};
}

// A value as the export writes it: numbers exactly, so that they read back as the stored number.
QString recordText(const Result& r, int row, int column)
{
    if (r.isNull(row, column))
        return QString();
    if (r.isNumber(column))
        return exactNumberText(r.real(row, column));
    return r.text(row, column);
}

// The counter a query of the counter table found (see rules::counterValue).
qint64 counterOf(const Result& r, const char* field)
{
    return rules::counterValue(field, r.rows(),
                               r.rows() > 0 && !r.isNull(0, 0) ? std::optional<double>(r.real(0, 0)) : std::nullopt);
}

// Rows a bulk read fetches per round trip.
constexpr int kChunkRows = ServerStore::Sql::kChunkRows;

// A row of a result selected as "rowid, " and the fields read, as a BillView.
class ServerBillView : public rules::EngineBillView {
public:
    using EngineBillView::EngineBillView;
    void setRow(const Result& r, int row)
    {
        m_result = &r;
        m_row = row;
        nextRow();
    }
    qint64 position() const override { return m_result->int64(m_row, 0); }

private:
    Stored stored(int column, QByteArrayView* text, double* number) const override
    {
        if (m_result->isNull(m_row, column))
            return Stored::Null;
        if (m_result->isNumber(column)) {
            *number = m_result->real(m_row, column);
            return Stored::Number;
        }
        *text = m_result->bytes(m_row, column);
        return Stored::Text;
    }

    const Result* m_result = nullptr;
    int m_row = 0;
};

}  // namespace

ServerStore::ServerStore(const QString& connection) : m_db(connection), m_sql(statements())
{
    m_db.setSessionSetup(sessionSetup());
    // On every connection, the first and each one made again: no till works while the data is replaced.
    m_db.setAfterConnect(holdTillLock);
}

ServerStore::~ServerStore() = default;

QList<QByteArray> ServerStore::sessionSetup()
{
    return {
        // A till waits for another's counter lock as long as it waits for the file's lock.
        "SET lock_timeout = '10s'",
        // A till that stops in the middle of a transaction (frozen, cable pulled) keeps the counters locked
        // for the others no longer than this: the server ends its session and rolls the transaction back.
        // Every transaction of the program runs its statements one after the other, never waiting for the user.
        "SET idle_in_transaction_session_timeout = '15s'",
    };
}

template <typename Operation>
auto ServerStore::run(Operation&& operation) -> decltype(operation())
{
    for (int attempt = 0;; ++attempt) {
        const bool wasOpen = m_db.isOpen();
        m_db.ensureOpen();
        try {
            return operation();
        } catch (const pq::NoAnswer&) {
            // Not run again: the stuck session may hold the rows the operation needs, and the till has
            // waited long enough.
            throw;
        } catch (const pq::ConnectionLost&) {
            m_db.close();
            if (!wasOpen || attempt > 0)
                throw;
        } catch (const StoreError& e) {
            if (e.code() != StoreError::NoPermission || !m_db.isOpen())
                throw;
            // The operation's transaction is rolled back by now: the server can be asked which rights are
            // missing. The server's own text names a table, never the right.
            QString text;
            try {
                text = missingRightsText(m_db, missingTillRights(m_db), e.message());
            } catch (const StoreError&) {
                throw e;
            }
            throw StoreError(StoreError::NoPermission, text);
        }
    }
}

template <typename T, typename Write>
T ServerStore::write(const LostAnswerTexts& texts, Write&& work)
{
    Pending<T> pending;
    m_answerWasLost = false;
    try {
        return run([&] {
            pending = {};
            return work(pending);
        });
    } catch (const pq::CommitUnknown& lost) {
        // Found out before answering: a second press on "not stored" must not store the work twice.
        m_db.close();
        pq::CommitFinding finding;
        try {
            m_db.ensureOpen();
            finding = pq::findCommitEnd(m_db, pending.transaction);
        } catch (const StoreError& e) {
            finding.why = e.message();
        }
        switch (finding.end) {
        case pq::CommitEnd::Committed:
            m_answerWasLost = true;
            if (pending.outcome)
                return *pending.outcome;
            break;
        case pq::CommitEnd::RolledBack: throw SaveNotStored(texts.notStored.arg(lost.message()));
        case pq::CommitEnd::Unknown: break;
        }
        throw SaveOutcomeUnknown(texts.unknown.arg(lost.message(), finding.why));
    }
}

qint64 ServerStore::markTransaction() { return m_db.exec(pq::markStatement()).int64(0, 0); }

qint64 ServerStore::readCounter(const Query& query, const char* field) { return counterOf(m_db.exec(query), field); }

void ServerStore::checkTables(pq::Connection& db)
{
    rules::checkTables(
        [&](const schema::Table& table) {
            const QString name = QString::fromLatin1(schema::quoted(table.name, schema::Engine::Server));
            const Result r = db.exec(statements().tableFields, {name});
            // Names as stored: a field made with capitals in quotes is not the one the statements use.
            QSet<QString> present;
            for (int i = 0; i < r.rows(); ++i)
                present.insert(r.text(i, 0));
            return present;
        },
        schema::kOrderField);
}

void ServerStore::verify()
{
    run([&] { checkTables(m_db); });
}

QStringList ServerStore::ensureIndexes()
{
    // The support tool makes them with the tables; an index dropped by hand comes back. Only what is
    // missing is made, and a till whose login may not make it (only the tables' owner may) starts all the
    // same: without an index its look-ups read more.
    return run([&] {
        QList<QByteArray> missing;
        for (const schema::Index& index : schema::indexes())
            if (m_db.exec(m_sql.indexExists, {QString::fromLatin1(schema::serverName(index.name))}).rows() == 0)
                missing.append(schema::createIndexStatement(index, schema::Engine::Server));
        if (m_db.exec(m_sql.indexExists, {QString::fromLatin1(kBackupDaysTable)}).rows() == 0)
            missing.append(backupDaysStatement());  // the daily backups' days, on a server made before them
        for (const QByteArray& statement : missing) {
            try {
                m_db.exec(statement);
            } catch (const pq::ConnectionLost&) {
                throw;
            } catch (const StoreError&) {
                // No right to make it, or another till made it at the same moment: the next start tries again.
            }
        }
        ensureChangeNotes();
        QStringList notes = ensureUniqueBillNumbers();
        // Said at each start until given: a save that needs a missing right would fail with a customer waiting.
        // (The backups' days are the daily backup's to tell, once.)
        const QList<LackedRight> lacked = missingTillRights(m_db);
        if (!lacked.isEmpty()) {
            QString note = missingRightsText(m_db, lacked);
            note[0] = note[0].toUpper();
            notes.append(note + QStringLiteral(".\n\nThe program starts all the same; what needs those rights fails "
                                               "until they are given."));
        }
        return notes;
    });
}

namespace {

// The tables whose changes the tills are told of, the operations, and the trigger's name.
struct NotedTable {
    const char* table;
    const char* operations;
    const char* trigger;
};
constexpr NotedTable kNotedTables[] = {
    {"stocks", "INSERT OR UPDATE", "kavolar_stocks_notes"},
    {"bills", "INSERT", "kavolar_bills_notes"},
    {"qq", "UPDATE", "kavolar_qq_notes"},
};
constexpr const char* kNoteFunction = "kavolar_note_change";

}  // namespace

QList<QByteArray> ServerStore::changeNoteStatements()
{
    // A note says which row of which table changed how, and the tables' schema (the channel is the
    // database's): "stocks UPDATE 17 public". It goes out when the transaction commits, and a transaction
    // that changes the same row twice sends one note.
    QList<QByteArray> statements{
        QByteArray("CREATE OR REPLACE FUNCTION ") + kNoteFunction +
        "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_notify('kavolar_changes', TG_TABLE_NAME || ' ' "
        "|| TG_OP || ' ' || NEW.rowid || ' ' || TG_TABLE_SCHEMA); RETURN NULL; END $$"};
    for (const NotedTable& noted : kNotedTables)
        statements.append(QByteArray("CREATE TRIGGER ") + noted.trigger + " AFTER " + noted.operations + " ON " +
                          noted.table + " FOR EACH ROW EXECUTE FUNCTION " + kNoteFunction + "()");
    return statements;
}

void ServerStore::ensureChangeNotes()
{
    // A server made before the notes gets them; so does one where a trigger was dropped by hand. A till
    // without the right to make them starts all the same: its windows then follow the others only at their
    // own work, and the next start tries again.
    const QList<QByteArray> statements = changeNoteStatements();
    QList<QByteArray> missing;
    if (m_db.exec(m_sql.noteFunctionExists, {QString::fromLatin1(kNoteFunction)}).rows() == 0)
        missing.append(statements.first());
    for (size_t i = 0; i < std::size(kNotedTables); ++i)
        if (m_db.exec(m_sql.triggerExists,
                      {QString::fromLatin1(kNotedTables[i].table), QString::fromLatin1(kNotedTables[i].trigger)})
                .rows() == 0)
            missing.append(statements.at(int(i) + 1));
    if (missing.isEmpty())
        return;
    try {
        pq::Transaction tx(m_db);
        for (const QByteArray& statement : missing)
            m_db.exec(statement);
        tx.commit();
    } catch (const pq::ConnectionLost&) {
        throw;
    } catch (const StoreError&) {
        // No right to make them, or another till made them at the same moment.
    }
}

QByteArray ServerStore::backupDaysStatement()
{
    return QByteArray("CREATE TABLE IF NOT EXISTS ") + kBackupDaysTable +
           " (day text PRIMARY KEY, made timestamptz NOT NULL DEFAULT now())";
}

QByteArray ServerStore::uniqueBillNumbersStatement()
{
    return "ALTER TABLE bills ADD CONSTRAINT bills_billno_unique UNIQUE (billno)";
}

QStringList ServerStore::ensureUniqueBillNumbers()
{
    // A server made before bill numbers were kept unique gets the rule once its numbers allow it: then a
    // counter set back by hand makes a save fail instead of storing a second bill under a number.
    if (m_db.exec(m_sql.billNumbersUnique).rows() > 0)
        return {};
    const Result repeated = m_db.exec(m_sql.repeatedBillNumbers);
    if (repeated.rows() > 0) {
        QStringList numbers;
        for (int i = 0; i < std::min(repeated.rows(), 20); ++i)
            numbers.append(repeated.text(i, 0));
        if (repeated.rows() > 20)
            numbers.append(QStringLiteral("…"));
        return {QStringLiteral("These bill numbers are each stored more than once on the server %1: %2. Until every "
                               "number is stored once, the server cannot refuse a bill number given twice (as after a "
                               "counter set back by hand).")
                    .arg(m_db.serverName(), numbers.join(QLatin1String(", ")))};
    }
    try {
        m_db.exec(uniqueBillNumbersStatement());
    } catch (const pq::ConnectionLost&) {
        throw;
    } catch (const StoreError&) {
        // A till without the right to change the table, or one that finds it busy, starts all the same;
        // the next start tries again.
    }
    return {};
}

qint64 ServerStore::nextStockSerial()
{
    return run([&] { return readCounter(m_sql.firstB, "B"); });
}

qint64 ServerStore::nextBillNumber()
{
    return run([&] { return readCounter(m_sql.lastA, "A"); });
}

void ServerStore::readItemList(const std::function<void(ItemListRow&&)>& take)
{
    const Result r = run([&] { return m_db.exec(m_sql.itemList); });
    const PlainNumberWriter number;
    for (int i = 0; i < r.rows(); ++i)
        take({valueText(r, i, 0, number), valueText(r, i, 1, number), r.int64(i, 2)});
}

void ServerStore::readStockList(const std::function<void(StockListRow&&)>& take)
{
    const Result r = run([&] { return m_db.exec(m_sql.stockList); });
    const PlainNumberWriter number;
    for (int i = 0; i < r.rows(); ++i)
        take(stockRow(r, i, number));
}

std::optional<StockListRow> ServerStore::stockItem(double serial)
{
    return run([&]() -> std::optional<StockListRow> {
        const auto r = firstByNumber(m_sql.stockItem, serial);
        if (!r)
            return std::nullopt;
        return stockRow(*r, 0, PlainNumberWriter());
    });
}

void ServerStore::readStockListAfter(qint64 key, const std::function<void(StockListRow&&)>& take)
{
    const Result r = run([&] { return m_db.exec(m_sql.stockListAfter, {key}); });
    const PlainNumberWriter number;
    for (int i = 0; i < r.rows(); ++i)
        take(stockRow(r, i, number));
}

std::vector<StockListRow> ServerStore::stockRows(const std::vector<qint64>& keys)
{
    std::vector<StockListRow> rows;
    if (keys.empty())
        return rows;
    QByteArray array = "{";
    for (const qint64 key : keys)
        array += (array.size() > 1 ? "," : "") + QByteArray::number(key);
    array += '}';
    const Result r = run([&] { return m_db.exec(m_sql.stockRows, {QString::fromLatin1(array)}); });
    const PlainNumberWriter number;
    for (int i = 0; i < r.rows(); ++i)
        rows.push_back(stockRow(r, i, number));
    return rows;
}

std::unique_ptr<ChangeWatcher> ServerStore::watchChanges()
{
    return std::make_unique<ServerChangeWatcher>(m_db.connectionString());
}

AddedStockItem ServerStore::addStockItem(const NewStockItem& item)
{
    LostAnswerTexts texts{QStringLiteral("%1; the server did not store the item, so it was not added"), QString()};
    AddedStockItem added = write<AddedStockItem>(texts, [&](Pending<AddedStockItem>& pending) {
        pq::Transaction tx(m_db);
        const qint64 serial = readCounter(m_sql.lockFirstB, "B");
        m_db.exec(m_sql.addItem, {item.enteredDate, serial, item.name, rules::numberFor("stockqty", item.quantity),
                                  rules::numberFor("sellingprice", item.sellingPrice),
                                  rules::numberFor("coastprice", item.costPrice)});
        pq::Batch last(m_db);
        last.add(m_sql.raiseB, {serial + 1});
        const int mark = last.add(pq::markStatement());
        last.run();
        last.check();
        pending.transaction = last.result(mark).int64(0, 0);
        pending.outcome = AddedStockItem{serial, serial + 1};
        // The number is put in as it is (the loss and the reason fill %1 and %2 later).
        texts.unknown = QStringLiteral("%1, and whether the item was added cannot be found out now: %2. Look in the "
                                       "stock list for serial number ") +
                        QString::number(serial) + QStringLiteral(" before adding it again");
        tx.commit();
        return *pending.outcome;
    });
    added.answerWasLost = m_answerWasLost;
    return added;
}

StockChange ServerStore::changeStockItem(double serial, const StockListRow& shown, const StockItemTexts& typed)
{
    const LostAnswerTexts texts{
        QStringLiteral("%1; the server did not store the change, so the item was not changed"),
        QStringLiteral("%1, and whether the change was stored cannot be found out now: %2. Look at the item in the "
                       "stock list before changing it again")};
    return write<StockChange>(texts, [&](Pending<StockChange>& pending) {
        pq::Transaction tx(m_db);
        // The row first: with no item of that number nothing is written, whatever the boxes hold.
        const auto row = firstByNumber(m_sql.lockFirstItem, serial);
        if (!row) {
            if (m_db.exec(m_sql.anyItem).rows() == 0)
                throw StoreError(StoreError::NoCurrentRecord, QStringLiteral("The stock table holds no item"));
            return StockChange::NoSuchItem;
        }
        const Result was = m_db.exec(m_sql.lockShownItem, {shown.key});
        if (was.rows() == 0 || !rules::holdsWhatWasShown(stockRow(was, 0, PlainNumberWriter()), shown))
            return StockChange::ChangedMeanwhile;
        const double qty = rules::numberFor("StockQTY", typed.quantity);
        const double price = rules::numberFor("SellingPrice", typed.sellingPrice);
        pq::Batch change(m_db);
        change.add(m_sql.changeItem, {typed.name, qty, price, row->int64(0, 0)});
        const int mark = change.add(pq::markStatement());
        change.run();
        change.check();
        pending.transaction = change.result(mark).int64(0, 0);
        pending.outcome = StockChange::Written;
        tx.commit();
        return StockChange::Written;
    });
}

qint64 ServerStore::saveBill(const BillContent& bill, const std::vector<StockDeduction>& deductions)
{
    const LostAnswerTexts texts{
        QStringLiteral("%1; the server holds no trace of this bill, so it was not saved"),
        QStringLiteral("%1, and whether the bill was saved cannot be found out now: %2. Look for it in the bill "
                       "viewer before saving it again")};
    return write<qint64>(texts, [&](Pending<qint64>& pending) { return saveBillOnce(bill, deductions, pending); });
}

qint64 ServerStore::saveBillOnce(const BillContent& bill, const std::vector<StockDeduction>& deductions,
                                 Pending<qint64>& pending)
{
    // Three round trips whatever the number of lines: BEGIN with the counter locked, then every write at
    // once, then COMMIT on its own. COMMIT waits until every write has answered, so that a lost answer can
    // only be COMMIT's (write() finds out how the marked transaction ended), and a failed write is never
    // committed.
    pq::Batch counter(m_db);
    pq::Transaction tx(counter);
    const int locked = counter.add(m_sql.lockFirstA);
    counter.run();
    counter.check();
    const qint64 number = counterOf(counter.result(locked), "A");

    pq::Batch writes(m_db);
    Params values{number};
    for (const QString& text : rules::billTexts(bill))
        values.add(text);
    const int added = writes.add(m_sql.addBill, std::move(values));
    // A quantity refused on the way stops the save after the statements before it, as one by one.
    std::exception_ptr refused;
    try {
        for (const StockDeduction& d : deductions)
            if (const auto serial = rules::wholeNumber(d.serial))
                writes.add(m_sql.deduct, {d.quantity, *serial});
        writes.add(m_sql.raiseA, {number + 1});
    } catch (const StoreError&) {
        refused = std::current_exception();
    }
    const int mark = writes.add(pq::markStatement());
    writes.run();
    try {
        writes.result(added);
    } catch (const pq::UniqueViolation&) {
        throw StoreError(StoreError::Failure,
                         QStringLiteral("bill number %1 is stored already: the counter of bill numbers (A in qq) "
                                        "was set back. Nothing was saved; the counter must be set above the "
                                        "highest saved bill number")
                             .arg(number));
    }
    writes.check();
    if (refused)
        std::rethrow_exception(refused);
    pending.transaction = writes.result(mark).int64(0, 0);
    pending.outcome = number;
    tx.commit();
    return number;
}

std::optional<StoredBill> ServerStore::findBill(double number)
{
    return run([&]() -> std::optional<StoredBill> {
        const auto r = firstByNumber(m_sql.findBill, number);
        if (!r)
            return std::nullopt;
        return billRow(*r, 0, PlainNumberWriter());
    });
}

// The rows a query by one number finds, or nothing when it finds none. The number fields hold whole numbers:
// a number with a fraction finds nothing.
std::optional<Result> ServerStore::firstByNumber(const pq::Query& query, double number)
{
    const auto whole = rules::wholeNumber(number);
    if (!whole)
        return std::nullopt;
    Result r = m_db.exec(query, {*whole});
    if (r.rows() == 0)
        return std::nullopt;
    return r;
}

qint64 ServerStore::billCount()
{
    return run([&] {
        const Result r = m_db.exec(m_sql.billCount);
        return r.isNull(0, 0) ? 0 : r.int64(0, 0);
    });
}

std::vector<QString> ServerStore::billTotalsDated(const QStringList& dates)
{
    std::vector<QString> totals;
    if (dates.isEmpty())
        return totals;
    // The server compares the dates: only the matching bills' totals travel. With the look-up, only the
    // records from the first to the last bill of those dates are looked at.
    Params params;
    for (const QString& date : dates)
        params.add(date);
    const QByteArray texts = Sql::parameters(1, int(dates.size()));
    const QByteArray all = "SELECT " + schema::quoted("Gtotoal", schema::Engine::Server) + " FROM bills WHERE " +
                           schema::quoted("Date", schema::Engine::Server) + " IN (" + texts + ")";
    const QByteArray bounded = all + " AND rowid BETWEEN (SELECT min(first_bill) FROM " + schema::kBillDatesTable +
                               " WHERE bill_date IN (" + texts + ")) AND (SELECT max(last_bill) FROM " +
                               schema::kBillDatesTable + " WHERE bill_date IN (" + texts + "))";
    const Result r = run([&] {
        pq::Transaction tx(m_db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        Result found = m_db.execOnce((billDatesReady() ? bounded : all) + " ORDER BY rowid", params);
        tx.commit();
        return found;
    });
    const PlainNumberWriter number;
    for (int i = 0; i < r.rows(); ++i)
        totals.push_back(valueText(r, i, 0, number));
    return totals;
}

namespace {

// The look-up's table is there with both its triggers, in force.
bool billDatesKept(pq::Connection& db)
{
    for (const schema::Trigger& trigger : schema::billDatesTriggers(schema::Engine::Server))
        if (db.exec(statements().billDatesMade, {QString::fromLatin1(trigger.name)}).rows() == 0)
            return false;
    return true;
}

// The note of a look-up being made in steps: the last bill folded in and the last one to fold in. The table
// is there (it stays once made: dropping it would wait for a till in the middle of a step).
std::optional<std::pair<qint64, qint64>> billDatesFilling(pq::Connection& db, const char* lock = "")
{
    const Result note = db.execOnce(
        QByteArray("SELECT folded, fold_to FROM ") + schema::kBillDatesFillingTable + " LIMIT 1" + lock, {});
    if (note.rows() == 0)
        return std::nullopt;
    return std::make_pair(note.int64(0, 0), note.int64(0, 1));
}

bool billDatesReadyOn(pq::Connection& db)
{
    if (!billDatesKept(db))
        return false;
    // Every bill added goes through the trigger, so the last record of some date is the last record.
    const Result whole = db.exec(statements().billDatesWhole);
    if (whole.text(0, 0) != QLatin1String("t"))
        return false;
    return whole.text(0, 1) != QLatin1String("t") || !billDatesFilling(db);
}

// Puts each trigger in place that is missing or switched off. A trigger in place stays: dropping it waits for
// every reader of the bills (a long export), and every till's save would wait behind that.
void putMissingTriggers(pq::Connection& db)
{
    for (const schema::Trigger& trigger : schema::billDatesTriggers(schema::Engine::Server)) {
        if (db.exec(statements().billDatesMade, {QString::fromLatin1(trigger.name)}).rows() > 0)
            continue;
        db.exec("DROP TRIGGER IF EXISTS " + trigger.name + " ON bills");
        db.exec(trigger.statement);
    }
}

// The look-up made in steps on a connection of its own (see BillDatesMaker). Each step folds in the next bills
// with one statement in a transaction of its own; a save waits for it only when it saves under a date that the
// step is writing (the bills' own rows are never locked).
class ServerBillDatesMaker : public BillDatesMaker {
public:
    explicit ServerBillDatesMaker(const QString& connection) : m_db(connection)
    {
        m_db.setSessionSetup(ServerStore::sessionSetup());
    }

    Step step() override
    {
        try {
            m_db.ensureOpen();
            const Step done = m_begun ? foldNext() : begin();
            if (done != Step::More)
                m_db.close();
            return done;
        } catch (const StoreError&) {
            // No right to make it, the bills kept busy, the server gone: the bills are read without it.
            m_db.close();
            return Step::CannotMake;
        }
    }
    qint64 folded() const override { return m_folded; }
    qint64 toFold() const override { return m_toFold; }

private:
    Step begin()
    {
        if (billDatesReadyOn(m_db))
            return Step::Ready;
        pq::Transaction tx(m_db);
        // No bill is added or changed while the triggers are put in place and the last bill is noted: every
        // later bill goes through the triggers, every earlier one through the steps. Tills that begin at the
        // same moment take their turns here.
        m_db.exec("LOCK TABLE bills IN SHARE ROW EXCLUSIVE MODE");
        for (const QByteArray& statement : schema::billDatesTableStatements(schema::Engine::Server))
            m_db.exec(statement);
        m_db.exec(schema::createBillDatesFillingStatement(schema::Engine::Server));
        const auto filling = billDatesFilling(m_db);
        if (filling && billDatesKept(m_db)) {
            // Begun by an earlier start or by another till: it goes on from where that one is.
            std::tie(m_folded, m_toFold) = *filling;
        } else {
            putMissingTriggers(m_db);
            m_db.exec(QByteArray("DELETE FROM ") + schema::kBillDatesTable);
            m_db.exec(QByteArray("DELETE FROM ") + schema::kBillDatesFillingTable);
            const Result noted =
                m_db.exec(QByteArray("INSERT INTO ") + schema::kBillDatesFillingTable +
                          " (folded, fold_to) SELECT 0, coalesce(max(rowid), 0) FROM bills RETURNING fold_to");
            m_folded = 0;
            m_toFold = noted.int64(0, 0);
        }
        tx.commit();
        m_begun = true;
        return Step::More;
    }

    Step foldNext()
    {
        pq::Transaction tx(m_db);
        // Locked: another till's maker waits here and then goes on from this step's note.
        const auto filling = billDatesFilling(m_db, " FOR UPDATE");
        if (!filling) {
            tx.commit();
            return Step::Ready;
        }
        const auto [from, to] = *filling;
        const qint64 upTo = std::min(from + m_billsPerStep, to);
        m_db.execOnce(QByteArray("INSERT INTO ") + schema::kBillDatesTable +
                          " AS d (bill_date, first_bill, last_bill) SELECT coalesce(date, ''), min(rowid), "
                          "max(rowid) FROM bills WHERE rowid > $1 AND rowid <= $2 GROUP BY 1 ON CONFLICT (bill_date) "
                          "DO UPDATE SET first_bill = least(d.first_bill, EXCLUDED.first_bill), last_bill = "
                          "greatest(d.last_bill, EXCLUDED.last_bill)",
                      {from, upTo});
        if (upTo >= to)
            m_db.exec(QByteArray("DELETE FROM ") + schema::kBillDatesFillingTable);
        else
            m_db.execOnce(QByteArray("UPDATE ") + schema::kBillDatesFillingTable + " SET folded = $1", {upTo});
        tx.commit();
        m_folded = upTo;
        m_toFold = to;
        return upTo >= to ? Step::Ready : Step::More;
    }

    pq::Connection m_db;
    bool m_begun = false;
    qint64 m_folded = 0;
    qint64 m_toFold = 0;
};

}  // namespace

bool ServerStore::billDatesReady() { return billDatesReadyOn(m_db); }

std::unique_ptr<BillDatesMaker> ServerStore::billDatesMaker()
{
    return std::make_unique<ServerBillDatesMaker>(m_db.connectionString());
}

void ServerStore::fillBillDates(pq::Connection& db)
{
    // No bill is added while the look-up is filled; the tills' saves wait for it.
    db.exec("LOCK TABLE bills IN SHARE ROW EXCLUSIVE MODE");
    for (const QByteArray& statement : schema::billDatesTableStatements(schema::Engine::Server))
        db.exec(statement);
    putMissingTriggers(db);
    db.exec(QByteArray("DELETE FROM ") + schema::kBillDatesTable);
    db.exec(schema::fillBillDatesStatement(schema::Engine::Server));
    // Whole at once: a making in steps that was under way has nothing left to do.
    db.exec(QByteArray("DROP TABLE IF EXISTS ") + schema::kBillDatesFillingTable);
}

qint64 ServerStore::readBills(BillFields fields, const DateWanted& wanted,
                              const std::function<void(const BillView&)>& visit, const ProgressFn& progress)
{
    // A look-up that is missing is made first, in steps (the tills save meanwhile); one that cannot be made
    // stays away, and every bill is read.
    if (wanted && !run([&] { return billDatesReady(); })) {
        const std::unique_ptr<BillDatesMaker> maker = billDatesMaker();
        while (maker->step() == BillDatesMaker::Step::More) {
        }
    }
    const Query& chunk = fields == BillFields::All ? m_sql.allBills : m_sql.salesBills;
    const PlainNumberWriter number;
    ServerBillView view(fields, number);
    return inSnapshot([&](qint64& count) {
        const Result max = m_db.exec(m_sql.billCount);
        const qint64 last = max.isNull(0, 0) ? 0 : max.int64(0, 0);
        std::vector<rules::RecordRange> ranges;
        if (wanted && billDatesReady()) {
            const Result dates = m_db.exec(m_sql.billDates);
            for (int i = 0; i < dates.rows(); ++i)
                if (wanted(dates.bytes(i, 0)))
                    ranges.push_back({dates.int64(i, 1), dates.int64(i, 2)});
        } else {
            ranges.push_back({1, last});
        }
        rules::readRanges(
            rules::joinedRanges(std::move(ranges), last),
            [&](qint64 after, qint64 upTo) {
                const Result rows = m_db.exec(chunk, {after, upTo});
                for (int i = 0; i < rows.rows(); ++i) {
                    view.setRow(rows, i);
                    visit(view);
                    ++count;
                }
                return rows.rows() > 0 ? rows.int64(rows.rows() - 1, 0) : qint64(0);
            },
            progress);
    });
}

template <typename Read>
qint64 ServerStore::inSnapshot(const Read& read)
{
    qint64 count = 0;
    return run([&] {
        try {
            // One snapshot: every row stored before the call, none the tills add meanwhile, and the tills
            // are not held up (a reader takes no lock they wait for).
            pq::Transaction tx(m_db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            read(count);
            tx.commit();
            return count;
        } catch (const pq::ConnectionLost& e) {
            // Run again on a new connection only while nothing was handed over: a second run would hand
            // the same rows over twice.
            if (count > 0)
                throw StoreError(e.code(), e.message());
            throw;
        }
    });
}

template <typename Visit>
qint64 ServerStore::forEachRow(const QByteArray& table, const QByteArray& columns, const Visit& visit,
                               const ProgressFn& progress)
{
    return inSnapshot([&](qint64& count) {
        const Result max = m_db.exec("SELECT max(rowid) FROM " + table);
        const qint64 last = max.isNull(0, 0) ? 0 : max.int64(0, 0);
        // A cursor rather than one streamed result, so that a stop ends the read at once.
        m_db.exec("DECLARE kv_bulk NO SCROLL CURSOR FOR SELECT rowid, " + columns + " FROM " + table +
                  " ORDER BY rowid");
        const QByteArray fetch = "FETCH " + QByteArray::number(kChunkRows) + " FROM kv_bulk";
        for (;;) {
            const Result rows = m_db.exec(fetch);
            if (rows.rows() == 0)
                break;
            for (int i = 0; i < rows.rows(); ++i) {
                visit(rows, i);
                ++count;
            }
            if (progress && !progress(rows.int64(rows.rows() - 1, 0), last))
                throw StoreError(StoreError::Failure, QStringLiteral("Stopped"));
            if (rows.rows() < kChunkRows)
                break;
        }
    });
}

qint64 ServerStore::forEachStockItem(const std::function<void(const StockItemRecord&)>& visit,
                                     const ProgressFn& progress)
{
    return forEachRow(
        "stocks", "serialno, itemname, stockqty, sellingprice, coastprice, entereddate",
        [&](const Result& r, int i) {
            visit({recordText(r, i, 1), recordText(r, i, 2), recordText(r, i, 3), recordText(r, i, 4),
                   recordText(r, i, 5), recordText(r, i, 6)});
        },
        progress);
}

qint64 ServerStore::forEachBill(const std::function<void(const StoredBill&)>& visit, const ProgressFn& progress)
{
    const PlainNumberWriter number;
    return forEachRow(
        "bills", schema::columnList(schema::bills(), schema::Engine::Server),
        [&](const Result& r, int i) { visit(billRow(r, i, number)); }, progress);
}

StockImportOutcome ServerStore::importStockItems(const std::vector<ImportedStockItem>& items, bool update)
{
    LostAnswerTexts texts{
        QStringLiteral("%1; the server did not store the import, so no item was added or changed"),
        QStringLiteral("%1, and whether the import was stored cannot be found out now: %2. Look at the stock list "
                       "(kavolar-admin export stock) before importing the file again")};
    return write<StockImportOutcome>(texts, [&](Pending<StockImportOutcome>& pending) {
        StockImportOutcome outcome;
        pq::Transaction tx(m_db);
        // Counter B first, as every addition takes it: no other till adds an item until the commit.
        const qint64 counter = readCounter(m_sql.lockFirstB, "B");
        qint64 next = rules::firstFreeSerial(items, counter);
        std::vector<std::optional<qint64>> storedRow(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].serial)
                continue;
            if (const auto row = firstByNumber(m_sql.lockFirstItem, double(*items[i].serial))) {
                storedRow[i] = row->int64(0, 0);
                outcome.stored.push_back(*items[i].serial);
            }
        }
        if (!update && !outcome.stored.empty())
            return outcome;  // rolled back: nothing was written
        outcome.stored.clear();

        // Every number is converted before anything is written, so that a refused text stops the import
        // at the first item that has one, as in the file.
        struct Numbers {
            double quantity, sellingPrice, costPrice;
        };
        std::vector<Numbers> numbers;
        numbers.reserve(items.size());
        for (const ImportedStockItem& imported : items)
            numbers.push_back({rules::numberFor("stockqty", imported.item.quantity),
                               rules::numberFor("sellingprice", imported.item.sellingPrice),
                               rules::numberFor("coastprice", imported.item.costPrice)});
        // Changes go before the COPY starts: the connection refuses any other statement during it.
        for (size_t i = 0; i < items.size(); ++i) {
            if (!storedRow[i])
                continue;
            const Numbers& n = numbers[i];
            m_db.exec(m_sql.changeImported,
                      {items[i].item.name, n.quantity, n.sellingPrice, n.costPrice, *storedRow[i]});
            outcome.changed.push_back(*items[i].serial);
        }
        qint64 order = m_db.exec(m_sql.lastItem).int64(0, 0);
        std::optional<pq::CopyIn> copy;
        for (size_t i = 0; i < items.size(); ++i) {
            if (storedRow[i])
                continue;
            const NewStockItem& item = items[i].item;
            const qint64 serial = items[i].serial ? *items[i].serial : next++;
            if (!copy)
                copy.emplace(m_db, Sql::kCopyItems);
            const Numbers& n = numbers[i];
            copy->row({++order, item.enteredDate, serial, item.name, n.quantity, n.sellingPrice, n.costPrice});
            outcome.added.push_back(serial);
        }
        if (copy)
            copy->finish();
        if (next != counter)
            m_db.exec(m_sql.raiseB, {next});
        pending.transaction = markTransaction();
        pending.outcome = outcome;
        if (!outcome.added.empty())
            texts.unknown =
                QStringLiteral("%1, and whether the import was stored cannot be found out now: %2. Look in the stock "
                               "list (kavolar-admin export stock) for the serial numbers ") +
                QString::number(*std::min_element(outcome.added.begin(), outcome.added.end())) +
                QStringLiteral(" to ") +
                QString::number(*std::max_element(outcome.added.begin(), outcome.added.end())) +
                QStringLiteral(" before importing the file again");
        tx.commit();
        return outcome;
    });
}

}  // namespace kv
