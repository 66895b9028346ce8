#pragma once
// The data store as the rest of the program sees it: a handful of domain operations over the counters,
// the stock items and the saved bills. Panels know only this interface, so another engine (a server
// shared by several tills) can take the place of the encrypted file without touching them.
//
// Every operation works on the data as the previous operation, or another program, left it: nothing is
// cached between operations. Every failure is a StoreError.

#include "common/billrules.h"
#include "store/progress.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class ChangeWatcher;
struct StoreSettings;

// One entry of the sales panel's item list: the item's serial number as text and its name; key finds the
// item again (its place in the order of adding: keys grow in that order).
struct ItemListRow {
    QString serial;
    QString name;
    qint64 key = 0;
};

// One stock item as the stock list shows it: every value as plain text, and its key as above.
struct StockListRow {
    QString serial;
    QString name;
    QString quantity;
    QString sellingPrice;
    qint64 key = 0;
};

// A new stock item as typed: the number fields are texts that the store converts (or refuses).
struct NewStockItem {
    QString name;
    QString quantity;
    QString sellingPrice;
    QString costPrice;
    QString enteredDate;  // "dd/mmm/yyyy"
};

// What a stock change writes: the texts typed into the change panel.
struct StockItemTexts {
    QString name;
    QString quantity;
    QString sellingPrice;
};

enum class StockChange {
    Written,
    NoSuchItem,        // no item has the serial number (any more)
    ChangedMeanwhile,  // the row no longer holds what was shown: nothing was written
};

struct AddedStockItem {
    qint64 serial;      // the serial number the item was stored under
    qint64 nextSerial;  // the counter after the addition
    // The connection was lost as the item was stored, and the server, asked again, holds it.
    bool answerWasLost = false;
};

struct StockDeduction {
    double serial;
    double quantity;
};

struct StoredBill {
    QString number;   // the stored bill number as text
    qint64 position;  // 1-based place among the saved bills, in the order of saving
    BillContent content;
};

// One saved bill as readBills hands it over: its fields as stored texts in UTF-8, without a copy, valid only
// until the visit returns. QString::fromUtf8 of a field is the text findBill gives (numbers written plainly);
// a field that holds no value, or that was not read, is the empty text.
class BillView {
public:
    virtual ~BillView() = default;
    // Its place among the saved bills (1-based, in the order of saving).
    virtual qint64 position() const = 0;
    // A field by its place in the table (schema::bills(): 0 is billno, 1 Date, 2 buyer, then four per line,
    // Gtotoal last).
    virtual QByteArrayView field(int index) const = 0;

    QByteArrayView number() const { return field(0); }
    QByteArrayView date() const { return field(1); }
    QByteArrayView buyer() const { return field(2); }
    // The fields of line n, from 0 to kBillLines - 1.
    QByteArrayView item(int n) const { return field(3 + 4 * n); }
    QByteArrayView quantity(int n) const { return field(4 + 4 * n); }
    QByteArrayView price(int n) const { return field(5 + 4 * n); }
    QByteArrayView lineTotal(int n) const { return field(6 + 4 * n); }
    QByteArrayView grandTotal() const { return field(3 + 4 * kBillLines); }
};

// The fields readBills reads.
enum class BillFields {
    All,
    Sales,  // what a sales report reads: the number, the date, each line's item, quantity and total, the grand total
};

// Whether readBills should hand over the bills of this date text (as stored, UTF-8).
using DateWanted = std::function<bool(QByteArrayView date)>;

// A stock item with every value as text; numbers written by exactNumberText() in the user's locale,
// so that they read back as exactly the stored number.
struct StockItemRecord {
    QString serial, name, quantity, sellingPrice, costPrice, enteredDate;
};

// A stock item read from a file, with the serial number it was stored under elsewhere (none: it gets one
// from counter B).
struct ImportedStockItem {
    std::optional<qint64> serial;
    NewStockItem item;
};

struct StockImportOutcome {
    std::vector<qint64> added;    // the serial numbers of the new items, in the order of the file
    std::vector<qint64> changed;  // the serial numbers of the items changed
    std::vector<qint64> stored;   // serial numbers stored already (without update): nothing was written
};

// Makes the look-up of bill dates (schema::kBillDatesTable) where it is missing or no longer holds every bill,
// a step at a time on a connection of its own, so that it can run on a worker thread while the tills save. The
// first step puts the triggers in place (a bill saved from then on is in the look-up at once) and notes which
// bills are left to fold in (schema::kBillDatesFillingTable); each later step folds in the next few thousand
// in a short transaction of its own. Until the last step the look-up is not ready, so F9 and the reports read
// every bill. Several makers (tills, the support tool) may work at once: each step goes on from the note.
class BillDatesMaker {
public:
    enum class Step {
        More,       // call again
        Ready,      // the look-up holds every bill (also when another program finished it)
        CannotMake  // this till may not make it, or the data cannot be had now: left as it is, for the next start
    };
    virtual ~BillDatesMaker() = default;
    // Never fails: a failure ends the work (CannotMake). The connection is closed once the work has ended.
    virtual Step step() = 0;
    // How far it is: the old bills folded in so far, of how many (both 0 until the first step has run).
    virtual qint64 folded() const = 0;
    virtual qint64 toFold() const = 0;

    // Bills folded in by one step (a few tens of milliseconds' work); tests take a few.
    static constexpr qint64 kBillsPerStep = 20000;
    void setBillsPerStep(qint64 bills) { m_billsPerStep = bills; }

protected:
    qint64 m_billsPerStep = kBillsPerStep;
};

class DataStore {
public:
    virtual ~DataStore() = default;

    // The first start-up check: opens the data and checks that it can be written and that every table and
    // field the program uses is there. (The counters are checked where they are read: qq must hold exactly
    // one record with a whole number in each.)
    virtual void verify() = 0;
    // Adds any missing look-up index (schema::indexes()) in one transaction; it changes no table, field or
    // record of the three. Run at start-up once the checks have passed. Returns what the shop should be told (the
    // server's bill numbers cannot be kept unique while some repeat), empty when all is well. The look-up of bill
    // dates is made after the window shows, by billDatesMaker().
    virtual QStringList ensureIndexes() = 0;
    // A maker of the look-up of bill dates, with the store's settings; it connects at its first step, on
    // whichever thread runs it.
    virtual std::unique_ptr<BillDatesMaker> billDatesMaker() = 0;

    // Counter B: the serial number the next stock item gets.
    virtual qint64 nextStockSerial() = 0;
    // Counter A: the number the next saved bill gets.
    virtual qint64 nextBillNumber() = 0;

    // Every stock item, in the order of adding, handed over one at a time: a list of a hundred thousand
    // items need not stand in memory twice on its way to the screen.
    virtual void readItemList(const std::function<void(ItemListRow&&)>& take) = 0;
    virtual void readStockList(const std::function<void(StockListRow&&)>& take) = 0;
    // The same, as lists.
    std::vector<ItemListRow> itemList();
    std::vector<StockListRow> stockList();
    // The first item (in the order of adding) with this serial number, as stockList() shows it; nothing
    // when no item has it. A stock change re-reads the row it changed this way, so that what another
    // program did to that row shows too.
    virtual std::optional<StockListRow> stockItem(double serial) = 0;

    // What changed since a window read its lists. The items added after the one with this key, in the order
    // of adding.
    virtual void readStockListAfter(qint64 key, const std::function<void(StockListRow&&)>& take) = 0;
    // The items with these keys as they are stored now, in the order of adding; a key that no item has
    // gives nothing.
    virtual std::vector<StockListRow> stockRows(const std::vector<qint64>& keys) = 0;
    // A watcher that tells of the changes other tills make (see ChangeWatcher); it lives no longer than the
    // store. It reports nothing about its own troubles: a change it cannot see now shows a moment later.
    virtual std::unique_ptr<ChangeWatcher> watchChanges() = 0;

    // Stores the item under the serial number taken from counter B and raises B, in one transaction.
    virtual AddedStockItem addStockItem(const NewStockItem& item) = 0;

    // Writes the typed name, quantity and selling price into the first item (in the order of adding) with
    // this serial number, in one transaction, but only while the row the change panel showed (found by its
    // key) still holds what it showed: another till may have sold from it or changed it since, and its
    // work must not be undone. NoSuchItem when no item has the number (nothing is converted then);
    // StoreError::NoCurrentRecord when there are no items at all.
    virtual StockChange changeStockItem(double serial, const StockListRow& shown, const StockItemTexts& typed) = 0;

    // Stores the bill under the number taken from counter A, lowers the stock of the first item with each
    // deduction's serial number, and raises A: all in one transaction. Returns the number the bill got.
    virtual qint64 saveBill(const BillContent& bill, const std::vector<StockDeduction>& deductions) = 0;

    // The first saved bill (in the order of saving) whose number equals the given one.
    virtual std::optional<StoredBill> findBill(double number) = 0;
    // How many bills are saved.
    virtual qint64 billCount() = 0;
    // The grand totals, as stored, of the bills whose date text is one of these, in the order of saving:
    // a day's takings found by the date saving writes, without reading the bills' lines, and with the look-up
    // of bill dates, without reading other days' bills.
    virtual std::vector<QString> billTotalsDated(const QStringList& dates) = 0;

    // Bulk work for the support tool. The readers hand over every stock item (in the order of adding) or
    // every bill saved before the call (in the order of saving, its values as findBill gives them) without
    // holding them all, and let the tills save meanwhile. They ask progress now and then (rows read so far
    // of about how many) and fail with "Stopped" when it says no. Each returns how many rows it visited.
    virtual qint64 forEachStockItem(const std::function<void(const StockItemRecord&)>& visit,
                                    const ProgressFn& progress = {}) = 0;
    virtual qint64 forEachBill(const std::function<void(const StoredBill&)>& visit,
                               const ProgressFn& progress = {}) = 0;
    // The same for the bills' texts in bulk (the report, the export): each bill as a view of its stored
    // texts, reading only the fields asked for. With `wanted`, a bill whose date text it refuses need not be
    // handed over: the store asks it once for each date text in its look-up of bill dates (see
    // schema::kBillDatesTable; made first, in steps, where it is missing and can be made) and reads only the records
    // that can hold a wanted one. Bills of other dates may come along all the same (all of them when there is
    // no look-up), so the caller still looks at each bill's date. Progress counts the records to be read.
    virtual qint64 readBills(BillFields fields, const DateWanted& wanted,
                             const std::function<void(const BillView&)>& visit, const ProgressFn& progress = {}) = 0;

    // Stores the items in one transaction. An item with a serial number that no stored item has is added
    // under it; one without gets the next from counter B, counting on from beyond every serial number
    // of the items. An item whose serial number is stored already changes that item's name, quantity and
    // prices when update is true; otherwise nothing at all is written and the outcome lists those serial
    // numbers. Counter B ends above every serial number stored.
    virtual StockImportOutcome importStockItems(const std::vector<ImportedStockItem>& items, bool update) = 0;
};

// The store the settings name: on the server when a connection string is set, else over the encrypted
// data file. Connects or opens at the first operation, not here.
std::unique_ptr<DataStore> openDataStore(const StoreSettings& settings);
// The store over the data file at path, opened with password (a file the support tool names, such as one it
// has just made).
std::unique_ptr<DataStore> openDataFile(const QString& path, const QString& password);

// True when the data file is a sound encrypted file that the settings' password does not open: its first
// page looks random (a file of zeros, text or a plain database does not: that is damage, whatever the
// password), and that password's key is refused at the first page.
bool dataFileRefusesPassword(const StoreSettings& settings);

}  // namespace kv
