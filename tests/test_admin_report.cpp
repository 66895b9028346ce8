// kavolar-admin report: the reading of stored dates and amounts, the figures, ranges, the PDF and its
// opening with the desktop's viewer.

#include "admin/salesreport.h"
#include "admintool.h"
#include "common/numbers.h"
#include "store/records.h"
#include "storedata.h"
#include "testsupport.h"

#include <QProcess>
#include <QtTest>
#include <sys/stat.h>

using namespace kv;
using namespace kv::admintest;
using kv::test::SetClock;
using kv::test::TempDataFile;

namespace {

// The words of a PDF as pdftotext lays them out (poppler-utils, which the build's set-up installs).
QString pdfWords(const QString& pdf)
{
    // pdftotext writes to "-", so the text comes back on standard output instead of as a file next
    // to the PDF.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Gives up after 60 seconds. A timeout or a non-zero exit returns a marked message instead of
    // empty text, so a later contains() check fails and the printed words show why.
    if (!text.waitForFinished(60000) || text.exitCode() != 0)
        return QStringLiteral("(pdftotext failed: %1)").arg(text.errorString());
    return QString::fromUtf8(text.readAllStandardOutput());
}

// A folder's or file's permission bits.
int modeOf(const QString& path)
{
    struct stat info {};
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so a private folder compares equal to 0700. A path that stat cannot read gives -1,
    // which matches no mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Bills around the test's today (13/Dec/2026): the month before, this month, today, tomorrow.
void saveBillsAroundToday(DataStore& store)
{
    // Each BillLine holds item, quantity, rate and amount, so rice is 2 × 40.00 = 80.00 and dhal
    // is 1.5 × 90.00 = 135.00.
    const BillLine rice{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                        QStringLiteral("080.00")};
    const BillLine dhal{QStringLiteral("2            Dhal"), QStringLiteral("1.5"), QStringLiteral("090.00"),
                        QStringLiteral("135.00")};
    // Its amount cannot be read as a number, so reports count its quantity of 1 but not its
    // amount. For 13/Dec this makes dhal 1.5 + 1 = 2.5 sold for 135.00.
    const BillLine oddDhal{QStringLiteral("2            Dhal"), QStringLiteral("1"), QStringLiteral("090.00"),
                           QStringLiteral("ninety")};
    // There is one bill on each side of December, so a range of this month or of today must leave
    // out 30/Nov and 14/Dec.
    store.saveBill(bill(QStringLiteral("30/Nov/2026"), QStringLiteral("080.00"), {rice}), {});
    store.saveBill(bill(QStringLiteral("01/Dec/2026"), QStringLiteral("215.00"), {rice, dhal}), {});
    // There are two bills on today, 80.00 + 305.00 = 385.00, which is the figure the --today rows
    // expect.
    store.saveBill(bill(QStringLiteral("13/Dec/2026"), QStringLiteral("080.00"), {rice}), {});
    store.saveBill(bill(QStringLiteral("13/Dec/2026"), QStringLiteral("305.00"), {rice, dhal, oddDhal}), {});
    store.saveBill(bill(QStringLiteral("14/Dec/2026"), QStringLiteral("080.00"), {rice}), {});
}

// Records what the tool asks the desktop to open.
struct RecordingOpener {
    // Keeps every path handed to the opener in call order, including those whose opening fails.
    QStringList opened;
    // Set to false to make the opener report a failure with an error text.
    bool works = true;
    std::function<bool(const QString&, QString*)> function()
    {
        // The lambda holds this, so the RecordingOpener must outlive every call the tool makes
        // through it.
        return [this](const QString& path, QString* error) {
            opened.append(path);
            // The opener writes through the error pointer only on failure, and the tool's own
            // error message is expected to carry this text.
            if (!works)
                *error = QStringLiteral("no viewer here");
            return works;
        };
    }
};

}  // namespace

// Each private slot runs as a Qt Test function, and each _data slot supplies the rows of the
// function with the same name.
class AdminReportTest : public QObject {
    Q_OBJECT
private slots:
    // Some rows change the default locale, so resetting it to en_US before and after each test
    // function keeps every other test reading dates and amounts as en_US.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void storedDates_data();
    void storedDates();
    void reportFigures_data();
    void reportFigures();
    void reportOfSomeDaysIsTheReportOfEveryBill_data();
    void reportOfSomeDaysIsTheReportOfEveryBill();
    void reportCommand_data();
    void reportCommand();
    void reportPdf();
    void reportOfNoBills_data();
    void reportOfNoBills();
    void reportRangeShortcuts_data();
    void reportRangeShortcuts();
    void reportRangeRefusals_data();
    void reportRangeRefusals();
    void reportOpened();
    void reportOpenedFolder_data();
    void reportOpenedFolder();
    void reportChartLabels();
    void reportOpensWithTheDesktopsViewer();
};

void AdminReportTest::storedDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("expected");
    // Every readable row must give 5 December 2026 whatever its text or locale, and every
    // unreadable row expects an invalid QDate.
    const QDate day(2026, 12, 5);
    QTest::newRow("the program's own, English") << "05/Dec/2026"
                                                << "en_US" << day;
    QTest::newRow("the locale's own, German") << "05.Dez.2026"
                                              << "de_DE" << day;
    // An English month name is read under German even with the German dot separators.
    QTest::newRow("English month with the German separator") << "05.Dec.2026"
                                                             << "de_DE" << day;
    QTest::newRow("English text under a German locale") << "05/Dec/2026"
                                                        << "de_DE" << day;
    QTest::newRow("English under Tamil") << "05/Dec/2026"
                                         << "ta_IN" << day;
    // The row is built with dateText, so the Tamil month name comes from the locale and is not
    // typed here.
    QTest::newRow("Tamil's own") << dateText(day, QLocale("ta_IN")) << "ta_IN" << day;
    QTest::newRow("case ignored") << "05/DEC/2026"
                                  << "en_US" << day;
    QTest::newRow("no such day") << "31/Feb/2026"
                                 << "en_US" << QDate();
    QTest::newRow("no such month") << "05/Foo/2026"
                                   << "en_US" << QDate();
    // The reverse does not hold: a German month name is not read under English.
    QTest::newRow("German month under English") << "05.Dez.2026"
                                                << "en_US" << QDate();
    // Only the day/month/year pattern is read here. An ISO date is refused even though the report
    // command's --from accepts one.
    QTest::newRow("another pattern") << "2026-12-05"
                                     << "en_US" << QDate();
    QTest::newRow("empty") << ""
                           << "en_US" << QDate();
}

void AdminReportTest::storedDates()
{
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(QDate, expected);
    // readStoredDate is checked on its own, without a store, on each row's text and locale.
    QCOMPARE(admin::readStoredDate(text, QLocale(locale)), expected);
}

// onBothEngines supplies the server column with one row per data engine; the server row needs
// KV_REQUIRE_SERVER to pass.
void AdminReportTest::reportFigures_data() { onBothEngines(); }

void AdminReportTest::reportFigures()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    // The test starts from a fresh, empty data store on the chosen engine, so bill and record
    // numbers start from the first.
    const auto data = dataOn(server);
    auto store = openDataStore(data->settings());
    // Saved as bills 100001 to 100008, records 1 to 8.
    auto add = [&](const BillContent& content) { store->saveBill(content, {}); };
    const BillLine rice{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                        QStringLiteral("080.00")};
    const BillLine soap{QStringLiteral("7            Soap"), QStringLiteral("1.5"), QStringLiteral("038.00"),
                        QStringLiteral("057.00")};
    // Under en_US, 1,234.50 reads as 1234.5. With bill 2 this gives 5 Jan 2 bills and 1234.5 + 80
    // = 1314.5.
    add(bill(QStringLiteral("05/Jan/2026"), QStringLiteral("1,234.50"), {rice, soap}));
    add(bill(QStringLiteral("05/Jan/2026"), QStringLiteral("080.00"), {rice}));
    add(bill(QStringLiteral("07/Jan/2026"), QStringLiteral("057.00"), {soap}));
    add(bill(QStringLiteral("31/Dec/2025"), QStringLiteral("999.00"), {rice}));    // before the range
    // Its total is never read because the bill falls after the range, so it must not be listed as
    // unreadable.
    add(bill(QStringLiteral("01/Feb/2026"), QStringLiteral("abc"), {rice}));       // after it: not looked at
    // A date that does not exist cannot be placed in or out of the range. It is therefore listed
    // as unreadable even though February lies past the range.
    add(bill(QStringLiteral("31/Feb/2026"), QStringLiteral("010.00"), {rice}));    // unreadable date
    // Under en_US the German grouping cannot be read, so the whole bill, rice line included, is
    // left out of the figures.
    add(bill(QStringLiteral("08/Jan/2026"), QStringLiteral("1.234,50"), {rice}));  // total in another locale
    // The quantity "two" is unreadable. The bill's 20.00 still counts toward the day and the
    // total, but the line adds nothing to rice.
    add(bill(QStringLiteral("09/Jan/2026"), QStringLiteral("020.00"),
             {{QStringLiteral("1            Rice"), QStringLiteral("two"), QString(), QString()}}));
    // Read as the report command reads them, in the locale of init().
    const admin::SalesReport report = admin::buildSalesReport(data->settings(), QDate(2026, 1, 1), QDate(2026, 1, 31));

    // The days with readable bills in range are 5, 7 and 9 January. 8 January is missing because
    // its only bill was left out.
    QCOMPARE(report.days.size(), size_t(3));
    QCOMPARE(report.days.at(QDate(2026, 1, 5)).bills, 2);
    QCOMPARE(report.days.at(QDate(2026, 1, 5)).total, 1314.5);
    QCOMPARE(report.days.at(QDate(2026, 1, 7)).total, 57.0);
    QCOMPARE(report.days.at(QDate(2026, 1, 9)).total, 20.0);
    QCOMPARE(report.bills, 4);
    // 1314.5 + 57 + 20 = 1391.5 over the four bills counted.
    QCOMPARE(report.total, 1391.5);
    QCOMPARE(report.items.size(), size_t(2));
    // Items come largest quantity first. Rice, 2 + 2 = 4 for 160.00, comes before soap, 1.5 + 1.5
    // = 3 for 57 + 57 = 114.00.
    QCOMPARE(report.items[0].item, QStringLiteral("1            Rice"));
    QCOMPARE(report.items[0].quantity, 4.0);
    QCOMPARE(report.items[0].amount, 160.0);
    QCOMPARE(report.items[1].quantity, 3.0);
    QCOMPARE(report.items[1].amount, 114.0);
    // unreadableText renders each entry as bill number, record number and reason. The order
    // checked follows the order the bills were saved in.
    QStringList unreadable;
    for (const admin::UnreadableBill& b : report.unreadable)
        unreadable.append(admin::unreadableText(b));
    QCOMPARE(unreadable,
             (QStringList{"bill 100006 (record 6): its date \"31/Feb/2026\" cannot be read; the bill is left out",
                          "bill 100007 (record 7): its grand total \"1.234,50\" cannot be read; the bill is left out",
                          "bill 100008 (record 8): the quantity \"two\" of line 1 cannot be read; the bill is counted, "
                          "this line's quantity and amount are not"}));
}

namespace {

// The report the plain way, as it was made before the look-up of bill dates: every bill read whole, each of its
// texts read with the program's rules as it comes.
admin::SalesReport reportOfEveryBill(DataStore& store, QDate from, QDate to, const QLocale& locale)
{
    // Builds the same SalesReport by scanning the whole store, as the reference that
    // buildSalesReport must match figure for figure.
    admin::SalesReport report;
    report.from = from;
    report.to = to;
    // Keyed by the item text, so lines with the same text add up into one entry, which comes out
    // in key order before sorting.
    std::map<QString, admin::ItemSales> items;
    store.forEachBill([&](const StoredBill& bill) {
        const BillContent& c = bill.content;
        const QDate day = admin::readStoredDate(c.date, locale);
        // The date is read before the range check, so a bill with an unreadable date is listed for
        // any range, open ones included.
        if (!day.isValid()) {
            report.unreadable.push_back(
                {bill.number, bill.position,
                 QStringLiteral("its date \"%1\" cannot be read; the bill is left out").arg(c.date)});
            return;
        }
        // An invalid from or to leaves that side of the range open, and both ends are inclusive.
        if ((from.isValid() && day < from) || (to.isValid() && day > to))
            return;
        // The total is read only for bills in range, so an unreadable total outside the range is
        // never reported.
        const auto total = numberFromText(c.grandTotal, locale);
        // A bill whose total cannot be read is left out entirely: no day, no count and none of its
        // lines.
        if (!total) {
            report.unreadable.push_back(
                {bill.number, bill.position,
                 QStringLiteral("its grand total \"%1\" cannot be read; the bill is left out").arg(c.grandTotal)});
            return;
        }
        // Per-day figures and the report's count and total grow together, so the day totals always
        // add up to report.total.
        report.days[day].bills += 1;
        report.days[day].total += *total;
        ++report.bills;
        report.total += *total;
        // The loop walks every one of the kBillLines slots of the bill, not only the filled ones.
        for (int n = 0; n < kBillLines; ++n) {
            const BillLine& line = c.lines[n];
            // An item text that is empty or only spaces marks an unused slot. Its quantity and
            // amount are ignored even when they hold numbers.
            if (line.item.trimmed().isEmpty())
                continue;
            const auto quantity = numberFromText(line.quantity, locale);
            if (!quantity) {
                report.unreadable.push_back({bill.number, bill.position,
                                             QStringLiteral("the quantity \"%1\" of line %2 cannot be read; the bill "
                                                            "is counted, this line's quantity and amount are not")
                                                 .arg(line.quantity)
                                                 .arg(n + 1)});
                // An unreadable quantity drops the whole line, amount included, though the bill
                // stays counted.
                continue;
            }
            // The entry is made only after the quantity reads, so an item whose every quantity
            // fails never appears among the items.
            admin::ItemSales& sold = items[line.item];
            sold.item = line.item;
            sold.quantity += *quantity;
            // The quantity is already added by the time the amount fails, so the item's quantity
            // counts the line while its amount does not.
            const auto amount = numberFromText(line.total, locale);
            if (!amount) {
                report.unreadable.push_back({bill.number, bill.position,
                                             QStringLiteral("the amount \"%1\" of line %2 cannot be read; the bill and "
                                                            "the line's quantity are counted, its amount is not")
                                                 .arg(line.total)
                                                 .arg(n + 1)});
                continue;
            }
            sold.amount += *amount;
        }
    });
    // Items are copied out in key order. The stable sort by quantity, largest first, then keeps
    // that key order among equal quantities.
    for (const auto& [name, sold] : items)
        report.items.push_back(sold);
    std::stable_sort(report.items.begin(), report.items.end(),
                     [](const admin::ItemSales& a, const admin::ItemSales& b) { return a.quantity > b.quantity; });
    return report;
}

// Every figure of a report, numbers to the last bit.
QStringList reportLines(const admin::SalesReport& report)
{
    // Seventeen significant digits print any two different doubles differently, so the comparison
    // catches even a last-bit difference from adding in another order.
    const auto exact = [](double value) { return QString::number(value, 'g', 17); };
    // The first line holds the bill count and total. Day lines, item lines and unreadable entries
    // follow in the report's own order, so a difference in order shows too.
    QStringList lines{QStringLiteral("%1 bills, %2").arg(report.bills).arg(exact(report.total))};
    for (const auto& [day, sales] : report.days)
        lines << QStringLiteral("%1: %2 bills, %3")
                     .arg(day.toString(Qt::ISODate))
                     .arg(sales.bills)
                     .arg(exact(sales.total));
    for (const admin::ItemSales& item : report.items)
        lines << QStringLiteral("%1: %2, %3").arg(item.item, exact(item.quantity), exact(item.amount));
    for (const admin::UnreadableBill& bill : report.unreadable)
        lines << admin::unreadableText(bill);
    return lines;
}

}  // namespace

void AdminReportTest::reportOfSomeDaysIsTheReportOfEveryBill_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("lookUp");
    QTest::addColumn<QString>("locale");
    // Each engine gets three look-up states under two locales, six rows per engine.
    for (const bool server : {false, true})
        for (const char* locale : {"en_US", "de_DE"}) {
            // engineRow names the row and fills the server column; the look-up state and the
            // locale follow.
            engineRow(server, qPrintable(QStringLiteral("look-up kept, %1").arg(QLatin1String(locale))))
                << "kept" << locale;
            engineRow(server, qPrintable(QStringLiteral("data made before the look-up, %1").arg(QLatin1String(locale))))
                << "missing" << locale;
            engineRow(server, qPrintable(QStringLiteral("look-up that cannot be made, %1").arg(QLatin1String(locale))))
                << "blocked" << locale;
        }
}

// A report of some days reads only the bills the look-up of bill dates finds for them, and its figures are those of
// reading every bill: dates and amounts the locale reads or not, a clock put back, the first and last day of the
// range, bills saved after the look-up was made; also where the look-up is missing or cannot be made.
void AdminReportTest::reportOfSomeDaysIsTheReportOfEveryBill()
{
    QFETCH(bool, server);
    QFETCH(QString, lookUp);
    QFETCH(QString, locale);
    if (server)
        KV_REQUIRE_SERVER();
    // The locale is set for this whole function, and cleanup() restores en_US. buildSalesReport
    // and reportOfEveryBill, through QLocale(), both read in it.
    QLocale::setDefault(QLocale(locale));
    const auto data = dataOn(server);
    // For "missing" and "blocked" the look-up table and both triggers on bills are dropped before
    // the store is opened.
    if (lookUp != QLatin1String("kept")) {
        // The second text uses the PostgreSQL form, which names the trigger's table, and the
        // server rows run that one.
        data->exec("DROP TRIGGER kavolar_bill_dates_added", "DROP TRIGGER kavolar_bill_dates_added ON bills");
        data->exec("DROP TRIGGER kavolar_bill_dates_changed", "DROP TRIGGER kavolar_bill_dates_changed ON bills");
        data->exec("DROP TABLE kavolar_bill_dates");
        // A view takes the look-up's name, so the table cannot be created and the report has to do
        // without it.
        if (lookUp == QLatin1String("blocked"))
            data->exec("CREATE VIEW kavolar_bill_dates AS SELECT 'x' AS bill_date",
                       "CREATE VIEW kavolar_bill_dates AS SELECT 'x'::text AS bill_date");
    }
    auto store = openDataStore(data->settings());
    const BillLine rice{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                        QStringLiteral("080.00")};
    // "1,5" has a decimal comma, so whether this quantity reads depends on the row's locale.
    const BillLine soap{QStringLiteral("7            Soap"), QStringLiteral("1,5"), QStringLiteral("038.00"),
                        QStringLiteral("057.00")};
    const BillLine sugar{QStringLiteral("3            சர்க்கரை"), QStringLiteral("0.5"), QStringLiteral("044.00"),
                         QStringLiteral("022.00")};
    // A slot whose item is only spaces is skipped, so its quantity 9 and amount 9 must never reach
    // the figures.
    const BillLine blank{QStringLiteral("   "), QStringLiteral("9"), QString(), QStringLiteral("9")};
    const BillLine oddQuantity{QStringLiteral("1            Rice"), QStringLiteral("two"), QString(), QString()};
    // The amount "x" fails but the quantity 1 reads, so soap gains the quantity without the
    // amount.
    const BillLine oddAmount{QStringLiteral("7            Soap"), QStringLiteral("1"), QString(), QStringLiteral("x")};
    const auto save = [&](const char* date, const char* total, std::initializer_list<BillLine> lines) {
        store->saveBill(bill(QString::fromUtf8(date), QString::fromUtf8(total), lines), {});
    };
    save("30/Dec/2025", "080.00", {rice});
    save("31/Dec/2025", "137.00", {rice, soap});
    // Under de_DE this reads as 31 December 2025; under en_US it cannot be read.
    save("31.Dez.2025", "022.00", {sugar});  // German, as a German till writes it
    save("01/Jan/2026", "1,234.50", {rice, sugar, blank});
    save("01/Jan/2026", "1.234,50", {soap});
    // The month is in lower case, which storedDates shows is read all the same.
    save("02/jan/2026", "080.00", {rice, oddQuantity});
    save(" 02/Jan/2026", "057.00", {oddAmount, sugar});
    // This bill is saved after the bills of 2 January yet dated earlier, so reading bills as if
    // they came in date order would miss it.
    save("01/Jan/2026", "022.00", {sugar});  // the clock put back
    // The following dates are impossible, foreign or empty, and each must be reported as
    // unreadable in the same way by both readers.
    save("31/Feb/2026", "010.00", {rice});
    save("6 Jan", "010.00", {rice});
    save("", "010.00", {soap});
    save("02.Jan.2026", "abc", {rice});
    save("2026-01-02", "010.00", {rice});
    // A late bill is dated in the previous year, after bills of January were saved.
    save("31/Dec/2025", "010.00", {rice});  // put back across the year
    // A bills row is written straight into the table with only its first field, number 100099, set
    // and all others null, so saveBill never handles it.
    QVariantList noDate(schema::bills().fields.size());
    noDate[0] = qint64(100099);
    data->insert(schema::bills(), {noDate});

    // An invalid date leaves a side open. The ranges cover all bills, single days, a span across
    // the year, open starts and ends, a day without bills and a year without any.
    const QList<std::pair<QDate, QDate>> ranges{
        {QDate(), QDate()},
        {QDate(2026, 1, 1), QDate(2026, 1, 1)},
        {QDate(2025, 12, 31), QDate(2026, 1, 1)},
        {QDate(2026, 1, 2), QDate()},
        {QDate(), QDate(2025, 12, 31)},
        {QDate(2025, 1, 1), QDate(2025, 12, 31)},
        {QDate(2026, 1, 3), QDate(2026, 1, 3)},
        {QDate(2020, 1, 1), QDate(2020, 1, 31)},
    };
    // The ranges whose report is not that of every bill, with both.
    const auto differences = [&] {
        // Every mismatching range is collected, not only the first, so one failure message shows
        // them all.
        QString found;
        for (const auto& [from, to] : ranges) {
            // buildSalesReport goes through the look-up of bill dates where it can, while
            // reportOfEveryBill reads every bill through the store.
            const QStringList fast = reportLines(admin::buildSalesReport(data->settings(), from, to));
            const QStringList plain = reportLines(reportOfEveryBill(*store, from, to, QLocale()));
            if (fast != plain)
                found +=
                    QStringLiteral("%1 to %2:\n%3\nagainst\n%4\n")
                        .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate), fast.join(u'\n'), plain.join(u'\n'));
        }
        return found;
    };
    // The first pass comes before any further bill, so a missing look-up must already give the
    // right figures on its first use.
    QString found = differences();
    QVERIFY2(found.isEmpty(), qPrintable(found));
    // A missing look-up is made at the first report of some days; one that cannot be made stays away.
    const QString made = data->query(server ? "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() "
                                              "AND tablename = 'kavolar_bill_dates'"
                                            : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                              "'kavolar_bill_dates'");
    // The count is 1 where the table was kept or made by the first report, and 0 where the view
    // blocks it, so the reports above ran without it.
    QCOMPARE(made, lookUp == QLatin1String("blocked") ? QStringLiteral("0") : QStringLiteral("1"));
    // Bills saved after the look-up was made.
    save("01/Jan/2026", "080.00", {rice});
    save("03/Jan/2026", "057.00", {soap});
    // This bill is dated before bills already saved, so late additions arrive out of date order.
    save("30/Dec/2025", "022.00", {sugar});
    found = differences();
    QVERIFY2(found.isEmpty(), qPrintable(found));
    // The figures themselves, in one case: each locale reads its own way of grouping the thousands.
    const admin::SalesReport report = admin::buildSalesReport(data->settings(), QDate(2026, 1, 1), QDate(2026, 1, 1));
    // Only 1 January is asked for. Its bills are 1,234.50 and 1.234,50, the 022.00 bill saved
    // after the clock was put back, and the later 080.00.
    QCOMPARE(report.days.size(), size_t(1));
    QCOMPARE(report.days.at(QDate(2026, 1, 1)).bills, 3);
    // Under en_US 1,234.50 reads and 1.234,50 does not; under de_DE it is the other way round.
    // Both give 1234.5 + 22 + 80 = 1336.5 over 3 bills.
    QCOMPARE(report.days.at(QDate(2026, 1, 1)).total, 1336.5);
}

void AdminReportTest::reportCommand_data() { onBothEngines(); }

void AdminReportTest::reportCommand()
{
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    const auto data = dataOn(server);
    auto store = openDataStore(data->settings());
    const BillLine rice{QStringLiteral("1            Rice"), QStringLiteral("2"), QStringLiteral("040.00"),
                        QStringLiteral("080.00")};
    store->saveBill(bill(QStringLiteral("05/Jan/2026"), QStringLiteral("080.00"), {rice}), {});
    // Rice appears twice on one bill: quantities 2 + 2 = 4, amounts 80 + 80 = 160.00.
    store->saveBill(bill(QStringLiteral("06/Jan/2026"), QStringLiteral("160.00"), {rice, rice}), {});
    // This bill has no lines and a date that cannot be read. It becomes bill 100003, record 3,
    // which the output must list.
    store->saveBill(bill(QStringLiteral("6 Jan"), QStringLiteral("010.00"), {}), {});
    Tool tool(data->settings());
    // --from is given in ISO form and --to in the stored form. Both are accepted, and the heading
    // prints both in the stored form.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-01-06"),
                       QStringLiteral("--to"), QStringLiteral("31/Jan/2026")}),
             int(admin::Ok));
    const QString out = tool.out();
    QVERIFY2(out.contains(QLatin1String("Sales from 06/Jan/2026 to 31/Jan/2026")), qPrintable(out));
    // Each table row is day, bill count and total, separated by spaces.
    QVERIFY(out.contains(QRegularExpression(QStringLiteral("\\n06/Jan/2026 +1 +160.00\\n"))));
    // The bill of 5 January is outside the range, and its date appears nowhere in the output.
    QVERIFY(!out.contains(QLatin1String("05/Jan/2026")));
    QVERIFY(out.contains(QRegularExpression(QStringLiteral("\\nAll days +1 +160.00\\n"))));
    // The pattern expects "1 Rice" with one space, so the output shortens the run of spaces inside
    // the item text.
    QVERIFY(out.contains(QRegularExpression(QStringLiteral("\\n1 Rice +4 +160.00\\n"))));
    QVERIFY(out.contains(QLatin1String("bill 100003 (record 3): its date \"6 Jan\" cannot be read")));

    // A --from that is not a date is a usage error, and the error names the text given.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("yesterday")}),
             int(admin::Usage));
    QVERIFY(tool.err().contains(QLatin1String("\"yesterday\" is not a date")));
    // A range whose first day lies after its last is refused the same way.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-02-01"),
                       QStringLiteral("--to"), QStringLiteral("2026-01-01")}),
             int(admin::Usage));
}

void AdminReportTest::reportPdf()
{
    TempDataFile file;
    auto store = openDataStore(file.settings());
    // The bill for day d of March totals d × 10 with d tea at 10.00. The 20 bills sum to 10 × (1 +
    // … + 20) = 2,100.00 and 210 tea.
    for (int day = 1; day <= 20; ++day)
        store->saveBill(bill(dateText(QDate(2026, 3, day)), amountText(day * 10.0),
                             {{QStringLiteral("3            Tea"), QString::number(day), QStringLiteral("010.00"),
                               amountText(day * 10.0)}}),
                        {});
    // The shop name is set on a copy of the settings, and only that copy reaches the tool, so the
    // PDF heading can be checked for it.
    StoreSettings settings = file.settings();
    settings.shopName = QStringLiteral("Kavitha Stores");
    Tool tool(settings);
    const QString pdf = QDir(file.folder()).filePath(QStringLiteral("march.pdf"));
    // No range is given, so the report spans all bills, which the PDF's wording names as from the
    // first bill to the last.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--pdf"), pdf}), int(admin::Ok));
    // The path written is reported on standard error, not standard output.
    QVERIFY2(tool.err().contains(QLatin1String("Report written to")), qPrintable(tool.err()));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A PDF starts with the five bytes %PDF-, which tells it apart from other output without any
    // viewer.
    QVERIFY(f.read(5) == "%PDF-");
    // The word checks run only where pdftotext is installed.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished());
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        // "200.00" is the last day's total, and "210" is the tea quantity summed over the 20 days.
        for (const char* expected : {"Kavitha Stores", "bill to the last bill", "20 bills, 2,100.00 in all",
                                     "01/Mar/2026", "200.00", "3 Tea", "210"})
            QVERIFY2(words.contains(QLatin1String(expected)), expected);
    }
    // The file's folder is never made, so writing fails, the run returns Failed and the error
    // names the path.
    const QString nowhere = QDir(file.folder()).filePath(QStringLiteral("dataq.kv7/report.pdf"));
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--pdf"), nowhere}), int(admin::Failed));
    QVERIFY2(tool.err().contains(nowhere), qPrintable(tool.err()));
}

void AdminReportTest::reportOfNoBills_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("unreadable");  // a bill whose date cannot be read is stored too
    QTest::newRow("text") << false << false;
    QTest::newRow("PDF") << true << false;
    QTest::newRow("text, a date that cannot be read") << false << true;
    QTest::newRow("PDF, a date that cannot be read") << true << true;
}

// A range that holds no bills says so, in the text and in the PDF; a bill whose date cannot be read is
// listed all the same, and the sentence says that only the bills that can be read were looked at.
void AdminReportTest::reportOfNoBills()
{
    QFETCH(bool, pdf);
    QFETCH(bool, unreadable);
    TempDataFile file;
    // All stored bills fall outside 2–12 December, so the range below holds none.
    saveBillsAroundToday(*openDataStore(file.settings()));
    // Reopening the store on the same file adds a bill whose date "5 Dec" cannot be read.
    if (unreadable)
        openDataStore(file.settings())->saveBill(bill(QStringLiteral("5 Dec"), QStringLiteral("010.00"), {}), {});
    StoreSettings settings = file.settings();
    settings.shopName = QStringLiteral("Kavitha Stores");
    Tool tool(settings);
    const QString path = QDir(file.folder()).filePath(QStringLiteral("empty.pdf"));
    QStringList args{QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-12-02"),
                     QStringLiteral("--to"), QStringLiteral("2026-12-12")};
    if (pdf) {
        // PDF rows need pdftotext to read the words back. Without it the row is skipped, not
        // failed.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed (poppler-utils)");
        args << QStringLiteral("--pdf") << path;
    }
    QCOMPARE(tool.run(args), int(admin::Ok));
    const QString shown = pdf ? pdfWords(path) : tool.out();
    // The sentence ends with a full stop when every bill could be read, and with " that can be
    // read" when one could not.
    const QString sentence = QStringLiteral("There are no bills from 02/Dec/2026 to 12/Dec/2026") +
                             (unreadable ? QStringLiteral(" that can be read") : QStringLiteral("."));
    QVERIFY2(shown.contains(QLatin1String("Kavitha Stores")) && shown.contains(sentence), qPrintable(shown));
    // No empty figures appear: no totals line, no zero amounts and no zero bill count.
    for (const char* absent : {"All days", "000.00", "0 bills"})
        QVERIFY2(!shown.contains(QLatin1String(absent)), qPrintable(shown));
    // The unreadable bill is listed, in text and in the PDF alike, exactly when one was stored.
    QCOMPARE(shown.contains(QLatin1String("its date \"5 Dec\" cannot be read")), unreadable);
    // For a PDF, standard error also warns that the range held no bills.
    if (pdf)
        QVERIFY2(tool.err().contains(QLatin1String("no bills in the range")), qPrintable(tool.err()));
}

void AdminReportTest::reportRangeShortcuts_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("shown");   // lines of the text report, as regular expressions
    QTest::addColumn<QStringList>("absent");  // texts it must not hold
    for (const bool server : {false, true}) {
        engineRow(server, "today") << QStringList{"--today"}
                                   << QStringList{"^Kavitha Stores$",
                                                  "^Sales on 13/Dec/2026$",
                                                  "^13/Dec/2026 +2 +385.00$",
                                                  "^All days +2 +385.00$",
                                                  "^1 Rice +4 +160.00$",
                                                  "^2 Dhal +2.5 +135.00$",
                                                  "the amount \"ninety\" of line 3 cannot be read"}
                                   << QStringList{"30/Nov/2026", "01/Dec/2026", "14/Dec/2026"};
        // --month runs from the 1st to today, 1–13 December: 215 + 385 = 600.00 over 3 bills. Rice
        // is 2+2+2 = 6 for 240.00, and dhal is 1.5+1.5+1 = 4 for 270.00.
        engineRow(server, "this month to today") << QStringList{"--month"}
                                                 << QStringList{"^Sales from 01/Dec/2026 to 13/Dec/2026$",
                                                                "^01/Dec/2026 +1 +215.00$",
                                                                "^13/Dec/2026 +2 +385.00$",
                                                                "^All days +3 +600.00$",
                                                                "^1 Rice +6 +240.00$",
                                                                "^2 Dhal +4 +270.00$"}
                                                 << QStringList{"30/Nov/2026", "14/Dec/2026"};
        // An explicit range still works: 30 November and 1 December give 80 + 215 = 295.00.
        engineRow(server, "a range as before")
            << QStringList{"--from", "2026-11-30", "--to", "01/Dec/2026"}
            << QStringList{"^Sales from 30/Nov/2026 to 01/Dec/2026$", "^All days +2 +295.00$"}
            << QStringList{"13/Dec/2026"};
        // A range without bills says so, instead of a table of noughts.
        engineRow(server, "a day without bills")
            << QStringList{"--from", "2026-12-02", "--to", "2026-12-02"}
            << QStringList{"^Sales on 02/Dec/2026$", "^There are no bills of 02/Dec/2026\\.$"}
            << QStringList{"All days", "000.00", "Sold per item", "(none)"};
        // A span of several days uses the "from … to" sentence, while a single day uses the "of"
        // form.
        engineRow(server, "days without bills")
            << QStringList{"--from", "2026-12-02", "--to", "2026-12-12"}
            << QStringList{"^There are no bills from 02/Dec/2026 to 12/Dec/2026\\.$"}
            << QStringList{"All days", "000.00", "Sold per item"};
        // With only --from, the range has no last day, and the sentence ends with "on" instead of
        // naming one.
        engineRow(server, "from a day on, without bills")
            << QStringList{"--from", "2026-12-15"} << QStringList{"^There are no bills from 15/Dec/2026 on\\.$"}
            << QStringList{"All days", "000.00"};
    }
}

// --today and --month take the day from the clock; the report names the shop and what each item sold.
void AdminReportTest::reportRangeShortcuts()
{
    QFETCH(bool, server);
    QFETCH(QStringList, args);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    if (server)
        KV_REQUIRE_SERVER();
    const auto data = dataOn(server);
    saveBillsAroundToday(*openDataStore(data->settings()));
    // SetClock makes the tool's today kToday, which these rows expect to be 13/Dec/2026, until the
    // function ends.
    SetClock clock(kToday);
    StoreSettings settings = data->settings();
    settings.shopName = QStringLiteral("Kavitha Stores");
    Tool tool(settings);
    QCOMPARE(tool.run(QStringList{QStringLiteral("report")} + args), int(admin::Ok));
    const QString out = tool.out();
    // MultilineOption lets ^ and $ match at each line break, so each pattern must match a whole
    // line of output.
    for (const QString& line : shown)
        QVERIFY2(out.contains(QRegularExpression(line, QRegularExpression::MultilineOption)),
                 qPrintable(line + QStringLiteral(" in:\n") + out));
    // This is a plain text search, so a date appearing anywhere in the output fails the row.
    for (const QString& text : absent)
        QVERIFY2(!out.contains(text), qPrintable(text + QStringLiteral(" in:\n") + out));
}

void AdminReportTest::reportRangeRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("today and month") << QStringList{"--today", "--month"};
    QTest::newRow("today and a first day") << QStringList{"--today", "--from", "2026-12-01"};
    QTest::newRow("month and a last day") << QStringList{"--month", "--to", "2026-12-31"};
}

void AdminReportTest::reportRangeRefusals()
{
    QFETCH(QStringList, args);
    TempDataFile file;
    RecordingOpener opener;
    Tool tool(file.settings());
    tool.context.openFile = opener.function();
    // --open is appended so the test can see that a refused range never reaches the opener.
    QCOMPARE(tool.run(QStringList{QStringLiteral("report")} + args + QStringList{QStringLiteral("--open")}),
             int(admin::Usage));
    QVERIFY2(tool.err().contains(QLatin1String("give the range one way only")), qPrintable(tool.err()));
    // The refusal comes before any PDF is written or opened.
    QVERIFY(opener.opened.isEmpty());
}

// --open writes the PDF into a folder of the user's own and hands it to the desktop's viewer; with --pdf
// it opens that file. The same range's next report takes the place of the last.
void AdminReportTest::reportOpened()
{
    TempDataFile file;
    saveBillsAroundToday(*openDataStore(file.settings()));
    SetClock clock(kToday);
    // The runtime folder is private, so the report goes into it rather than into the cache folder
    // (see reportOpenedFolder).
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // ScopedEnvironment restores the environment when it goes out of scope, so XDG_RUNTIME_DIR
    // does not carry into later tests.
    test::ScopedEnvironment env;
    env.set("XDG_RUNTIME_DIR", runtime.path());
    RecordingOpener opener;
    StoreSettings settings = file.settings();
    settings.shopName = QStringLiteral("Kavitha Stores");
    Tool tool(settings);
    tool.context.openFile = opener.function();

    // Without --pdf, reports land in a kavolar folder under the runtime folder and are named after
    // their range.
    const QString folder = QDir(runtime.path()).filePath(QStringLiteral("kavolar"));
    const QString today = QDir(folder).filePath(QStringLiteral("sales-2026-12-13.pdf"));
    // The same range runs twice, and each run writes the file again and opens it.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--today"), QStringLiteral("--open")}),
                 int(admin::Ok));
        // After round 0 there is one open and after round 1 there are two, each of the same path.
        QCOMPARE(opener.opened, QStringList(round + 1, today));
    }
    // Only one file exists after both runs, so the second report replaced the first instead of
    // adding a new name.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("sales-2026-12-13.pdf")});
    // The folder is open to its owner only, and the report file is owner read/write only.
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(today), 0600);
    // With --open nothing goes to standard output.
    QCOMPARE(tool.out(), QString());
    const QString words = pdfWords(today);
    for (const char* expected :
         {"Kavitha Stores", "Sales on 13/Dec/2026", "2 bills, 385.00 in all", "1 Rice", "160.00", "2 Dhal", "135.00"})
        QVERIFY2(words.contains(QLatin1String(expected)), qPrintable(QLatin1String(expected) + u'\n' + words));
    // A report of today leaves out the bill of 1 December.
    QVERIFY2(!words.contains(QLatin1String("01/Dec/2026")), qPrintable(words));

    opener.opened.clear();
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("--open")}), int(admin::Ok));
    // A range of several days is named by its first and last day.
    QCOMPARE(opener.opened, QStringList{QDir(folder).filePath(QStringLiteral("sales-2026-12-01-to-2026-12-13.pdf"))});
    QVERIFY(pdfWords(opener.opened[0]).contains(QLatin1String("3 bills, 600.00 in all")));

    // A file named on the command line is the one opened.
    opener.opened.clear();
    const QString named = QDir(file.folder()).filePath(QStringLiteral("december.pdf"));
    // With --pdf, the named path is written and opened, not a file in the runtime folder.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--month"), QStringLiteral("--pdf"), named,
                       QStringLiteral("--open")}),
             int(admin::Ok));
    QCOMPARE(opener.opened, QStringList{named});

    // A viewer that cannot be started is a failure; the report stays written.
    opener.works = false;
    // The file is removed first, so its presence afterwards shows the report was written again
    // before the viewer failed.
    QVERIFY(QFile::remove(today));
    // The failing opener turns the run into Failed, with the opener's text after the tool's own
    // message.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--today"), QStringLiteral("--open")}),
             int(admin::Failed));
    QVERIFY2(tool.err().contains(QLatin1String("the report cannot be opened: no viewer here")), qPrintable(tool.err()));
    QVERIFY(QFile::exists(today));
}

void AdminReportTest::reportOpenedFolder_data()
{
    QTest::addColumn<QString>("runtime");  // how XDG_RUNTIME_DIR is set
    QTest::addColumn<bool>("inRuntime");   // the report goes there, else to the cache folder
    QTest::newRow("the session's own folder") << "private" << true;
    QTest::newRow("no session folder") << "unset" << false;
    QTest::newRow("a folder others may enter") << "open" << false;
    QTest::newRow("a relative path") << "relative" << false;
}

// The session's runtime folder only when it is the user's alone; else the cache folder. Either way the
// report's own folder is closed to others, even when it was made open before.
void AdminReportTest::reportOpenedFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, inRuntime);
    TempDataFile file;
    QTemporaryDir work;
    // Both folders live under one temporary folder, so the real session and cache folders are
    // never touched.
    const QString runtimeDir = QDir(work.path()).filePath(QStringLiteral("run"));
    const QString cacheDir = QDir(work.path()).filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkpath(runtimeDir));
    // In Qt's permission flags, 0x7777 gives read, write and execute to owner, user, group and
    // others; every other row makes the folder its owner's alone.
    QVERIFY(QFile::setPermissions(runtimeDir, runtime == QLatin1String("open")
                                                  ? QFile::Permissions(0x7777)
                                                  : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    test::ScopedEnvironment env;
    env.set("XDG_CACHE_HOME", cacheDir);
    // "unset" clears the variable and "relative" names a path that is not absolute; the other rows
    // name the prepared folder.
    env.set("XDG_RUNTIME_DIR", runtime == QLatin1String("unset")      ? QString()
                               : runtime == QLatin1String("relative") ? QStringLiteral("run")
                                                                      : runtimeDir);
    // Only the "private" row expects the runtime folder; every other row falls back to
    // XDG_CACHE_HOME.
    const QString expected = QDir(inRuntime ? runtimeDir : cacheDir).filePath(QStringLiteral("kavolar"));
    // The report folder exists beforehand and is opened to everyone, so the tool must tighten a
    // folder that is already there.
    QVERIFY(QDir().mkpath(expected));
    QVERIFY(QFile::setPermissions(expected, QFile::Permissions(0x7777)));
    SetClock clock(kToday);
    RecordingOpener opener;
    Tool tool(file.settings());
    tool.context.openFile = opener.function();
    // --open without --pdf leaves the choice of folder to the tool.
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--today"), QStringLiteral("--open")}), int(admin::Ok));
    QCOMPARE(opener.opened, QStringList{QDir(expected).filePath(QStringLiteral("sales-2026-12-13.pdf"))});
    // Whichever folder was chosen ends as owner-only, 0700.
    QCOMPARE(modeOf(expected), 0700);
}

// The chart's axes: one day is one labelled bar under a round amount scale; a month labels all its days.
void AdminReportTest::reportChartLabels()
{
    TempDataFile file;
    auto store = openDataStore(file.settings());
    // The bill for day d of December totals d × 10 with no lines, so every day of the month has a
    // bar.
    for (int day = 1; day <= 31; ++day)
        store->saveBill(bill(dateText(QDate(2026, 12, day)), amountText(day * 10.0), {}), {});
    // A second bill on the 13th gives that day 130.00 + 1,184.50 = 1,314.50.
    store->saveBill(bill(QStringLiteral("13/Dec/2026"), QStringLiteral("1,184.50"), {}), {});
    Tool tool(file.settings());
    const QString day = QDir(file.folder()).filePath(QStringLiteral("day.pdf"));
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-12-13"),
                       QStringLiteral("--to"), QStringLiteral("2026-12-13"), QStringLiteral("--pdf"), day}),
             int(admin::Ok));
    const QString dayWords = pdfWords(day);
    // The scale runs in round steps up to 2,000.00 (the day took 1,314.50), and the bar carries its amount.
    for (const char* expected : {"2,000.00", "1,500.00", "1,000.00", "500.00", "000.00", "1,314.50"})
        QVERIFY2(dayWords.contains(QLatin1String(expected)), qPrintable(QLatin1String(expected) + u'\n' + dayWords));
    // A one-day chart carries no month label.
    QVERIFY2(!dayWords.contains(QLatin1String("Dec 2026")) && !dayWords.contains(QLatin1String("December")),
             qPrintable(dayWords));

    const QString month = QDir(file.folder()).filePath(QStringLiteral("month.pdf"));
    QCOMPARE(tool.run({QStringLiteral("report"), QStringLiteral("--from"), QStringLiteral("2026-12-01"),
                       QStringLiteral("--to"), QStringLiteral("2026-12-31"), QStringLiteral("--pdf"), month}),
             int(admin::Ok));
    const QString monthWords = pdfWords(month);
    QStringList days;
    // The day numbers 1 to 31 must appear in order on one line, separated only by spaces, as the
    // labels of the month's bars.
    for (int d = 1; d <= 31; ++d)
        days.append(QString::number(d));
    QVERIFY2(monthWords.contains(QRegularExpression(days.join(QStringLiteral(" +")))), qPrintable(monthWords));
    // A month's chart names the month and year.
    QVERIFY2(monthWords.contains(QLatin1String("December 2026")), qPrintable(monthWords));
}

// The installed tool opens the report with xdg-open, the file's path as one argument, whatever it holds.
void AdminReportTest::reportOpensWithTheDesktopsViewer()
{
    TempDataFile file;
    saveBillsAroundToday(*openDataStore(file.settings()));
    QTemporaryDir work;
    const QString bin = QDir(work.path()).filePath(QStringLiteral("bin"));
    const QString log = QDir(work.path()).filePath(QStringLiteral("opened.log"));
    QVERIFY(QDir().mkpath(bin));
    // The xdg-open script writes each argument it gets on its own line into a .part file next to
    // itself, then renames that to the log, so the log appears only once complete.
    writeBytes(QDir(bin).filePath(QStringLiteral("xdg-open")),
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\" && mv \"$0.part\" \"" +
                   QFile::encodeName(log) + "\"\n");
    QVERIFY(QFile::setPermissions(QDir(bin).filePath(QStringLiteral("xdg-open")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A shop's name and a file name that a shell would read as commands.
    const QString named = QDir(work.path()).filePath(QStringLiteral("it's $(touch hacked); a report.pdf"));
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool runs as a process of its own, so the data folder, password and shop name reach it
    // through the environment.
    env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), file.folder());
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), test::kTestPassword);
    // The backquotes would run a command if the name passed through a shell, and the PDF must show
    // them as typed.
    env.insert(QStringLiteral("KAVOLAR_SHOP_NAME"), QStringLiteral("Kavitha `touch hacked` Stores"));
    // The bin folder comes first on PATH, so the tool finds this xdg-open before any installed
    // one.
    env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
    tool.setProcessEnvironment(env);
    // Work is the working folder, so a command run by a shell here would create its file there,
    // where the last check looks.
    tool.setWorkingDirectory(work.path());
    QTemporaryDir programFolder;
    tool.start(toolIn(programFolder.path()), {QStringLiteral("report"), QStringLiteral("--month"),
                                              QStringLiteral("--pdf"), named, QStringLiteral("--open")});
    // The test waits up to 60 seconds for the tool, and a non-zero exit prints the tool's standard
    // error.
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    // The log is polled for up to 10 seconds, because it can appear after the tool has exited.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
    QFile opened(log);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    // The log holds exactly one line, the full path, so the viewer got the path unchanged as a
    // single argument.
    QCOMPARE(QString::fromUtf8(opened.readAll()), named + u'\n');
    QVERIFY(pdfWords(named).contains(QLatin1String("Kavitha `touch hacked` Stores")));
    // No file was made by the touch in the file name or in the shop name.
    QVERIFY(!QFile::exists(QDir(work.path()).filePath(QStringLiteral("hacked"))));
}

QTEST_MAIN(AdminReportTest)
#include "test_admin_report.moc"
