#pragma once
// The sales report: per day the number of bills and the sum of their grand totals, and the quantity
// and amount sold per item, over a range of days. The bills hold their dates and amounts as texts written in the
// user's locale of the day; they are read back with the program's own rules, and a bill whose date or
// total cannot be read is listed instead of being guessed at.

#include "store/datastore.h"
#include "store/progress.h"
#include "store/settings.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <map>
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

// Adds bills one at a time (so the report never holds them).
class SalesReportBuilder {
public:
    SalesReportBuilder(QDate from, QDate to, const QLocale& locale = QLocale());
    void add(const StoredBill& bill);
    SalesReport finish();

private:
    SalesReport m_report;
    QLocale m_locale;
    std::map<QString, ItemSales> m_items;
};

SalesReport buildSalesReport(const StoreSettings& settings, QDate from, QDate to, const ProgressFn& progress = {});

// "bill 100023 (record 23): its date "31/Foo/2026" cannot be read"
QString unreadableText(const UnreadableBill& bill);

// "Sales on 13/Dec/2026", "Sales from 01/Dec/2026 to 13/Dec/2026", "… from the first bill to …".
QString rangeText(const SalesReport& report, const QLocale& locale = QLocale());

// The report as a table for the terminal, under the shop's name.
QString reportText(const SalesReport& report, const QString& shopName, const QLocale& locale = QLocale());

// The report as a PDF: the table and a bar chart of the daily totals. Needs a QGuiApplication. False
// with the reason in error when the file cannot be written.
bool writeReportPdf(const SalesReport& report, const QString& path, const QString& shopName, QString* error);

}  // namespace kv::admin
