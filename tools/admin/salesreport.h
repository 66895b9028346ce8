#pragma once
// The sales report: per day the number of bills and the sum of their grand totals, and the quantity
// and amount sold per item, over a range of days. The bills hold their dates and amounts as texts written in the
// user's locale of the day; they are read back with the program's own rules, and a bill whose date or
// total cannot be read is listed instead of being guessed at.

#include "store/datastore.h"
#include "store/progress.h"
#include "store/settings.h"

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv::admin {

// A date as a bill holds it ("05/Jan/2007", the locale's separator and month abbreviation): read with
// the program's rule (dateFromText) in the locale, else with English month names, with the English "/"
// or the locale's separator. An invalid date when none fits.
QDate readStoredDate(const QString& text, const QLocale& locale = QLocale());

// A date given on the command line: 2026-12-13, or as a bill writes it (13/Dec/2026).
QDate readGivenDate(const QString& text, const QLocale& locale = QLocale());

struct DaySales {
    qint64 bills = 0;
    double total = 0;
};

struct ItemSales {
    QString item;  // the item text of the bill lines ("12            Rice")
    double quantity = 0;
    double amount = 0;  // the sum of the lines' totals
};

struct UnreadableBill {
    QString number;   // the bill number as stored
    qint64 position;  // its place among the saved bills
    QString problem;  // what could not be read, with the text, and what was left out
};

struct SalesReport {
    QDate from, to;  // the range asked for; invalid: open on that side
    std::map<QDate, DaySales> days;
    std::vector<ItemSales> items;  // most sold first
    std::vector<UnreadableBill> unreadable;
    qint64 bills = 0;
    double total = 0;
};

// Adds bills one at a time (so the report never holds them). A million bills hold few distinct dates, amounts
// and items: each distinct text is read once and remembered, by its stored bytes.
class SalesReportBuilder {
public:
    SalesReportBuilder(QDate from, QDate to, const QLocale& locale = QLocale());
    // Whether bills of this date text (as stored) can count or be listed: its day is in the range, or it
    // cannot be read (such a bill is listed whatever the range).
    bool wants(QByteArrayView date);
    void add(const BillView& bill);
    // The same for a bill read whole.
    void add(const StoredBill& bill);
    SalesReport finish();

private:
    // Texts read once, by their stored bytes, and the one looked at last, which the next bill mostly repeats.
    // Not QHash: Qt's seeded hash of a text under 16 bytes costs over 100 ns on some processors, more than
    // reading the whole bill.
    template <typename Value>
    class TextCache {
    public:
        template <typename Read>
        Value& get(QByteArrayView text, const Read& read);

    private:
        struct BytesHash {
            size_t operator()(const QByteArray& text) const
            {
                return std::hash<std::string_view>()(std::string_view(text.constData(), size_t(text.size())));
            }
        };
        std::unordered_map<QByteArray, Value, BytesHash> m_read;
        std::pair<const QByteArray, Value>* m_last = nullptr;
    };

    // The quantity and amount sold per item text, in little memory: the lines of a million bills fall on any of
    // a hundred thousand items, and there a cache miss costs more than the rest of the line. Texts whose bytes
    // differ but read as the same text (bytes that are no UTF-8) share their sums, as one text.
    class ItemTally {
    public:
        struct Sums {
            double quantity = 0, amount = 0;
            bool counted = false;  // a quantity was added: the item is in the report
            bool blank = false;    // no item: the line is not counted
        };
        ItemTally();
        static size_t hashOf(QByteArrayView text);
        // Asks the processor for the place of a text ahead of need.
        void prefetch(size_t hash) const;
        // The sums of a text, made when it is first seen.
        Sums& of(QByteArrayView text, size_t hash);
        // The items counted, by name.
        std::map<QString, ItemSales> counted() const;

    private:
        struct Slot {
            quint32 tag = 0;  // the upper half of the text's hash
            quint32 size = 0;
            quint32 offset = 0;  // where its bytes are in m_bytes
            qint32 sums = -1;    // none: the slot is free
        };
        Slot& slotOf(QByteArrayView text, size_t hash);
        void grow();

        std::vector<Slot> m_slots;  // a power of two, at most half full
        QByteArray m_bytes;         // the texts' bytes one after another
        std::vector<Sums> m_sums;
        std::vector<QString> m_names;  // of each Sums
        std::unordered_map<std::u16string, int> m_byName;
        size_t m_used = 0;
    };

    void listUnreadable(const BillView& bill, const QString& problem);

    SalesReport m_report;
    QLocale m_locale;
    TextCache<QDate> m_days;
    TextCache<std::optional<double>> m_totals, m_quantities, m_amounts;
    ItemTally m_items;
    // The day of the date looked at last, and its sales (none until the first bill of that day counts).
    QDate m_day;
    DaySales* m_daySales = nullptr;
};

SalesReport buildSalesReport(const StoreSettings& settings, QDate from, QDate to, const ProgressFn& progress = {});

// "bill 100023 (record 23): its date "31/Foo/2026" cannot be read"
QString unreadableText(const UnreadableBill& bill);

// "Sales on 13/Dec/2026", "Sales from 01/Dec/2026 to 13/Dec/2026", "… from the first bill to …".
QString rangeText(const SalesReport& report, const QLocale& locale = QLocale());

// What a report that counts no bill says instead of its tables: "There are no bills of 13/Dec/2026.",
// "There are no bills from 01/Dec/2026 to 13/Dec/2026.", ...
QString noBillsText(const SalesReport& report, const QLocale& locale = QLocale());

// The report as a table for the terminal, under the shop's name; with no bill counted, noBillsText instead
// of the tables.
QString reportText(const SalesReport& report, const QString& shopName, const QLocale& locale = QLocale());

// The report as a PDF: the table and a bar chart of the daily totals. Needs a QGuiApplication. False
// with the reason in error when the file cannot be written.
bool writeReportPdf(const SalesReport& report, const QString& path, const QString& shopName, QString* error);

}  // namespace kv::admin
