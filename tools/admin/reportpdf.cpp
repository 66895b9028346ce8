// The sales report as a PDF: a bar chart of the daily totals, then the tables. Drawn with QPainter on a
// QPdfWriter at 96 units per inch, so text stays text.

#include "admin/outputfile.h"
#include "admin/salesreport.h"
#include "common/dates.h"
#include "common/numbers.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

namespace kv::admin {

namespace {

// Keeps the vertical position of the next row within the writer's paint rectangle, in its pixels
// (96 per inch), and turns to a new page when a row would pass the bottom. The rectangle is moved
// to the origin because painting on a QPdfWriter is measured from the corner of the printable
// area, not the paper's. The writer and painter are referenced, not owned, so both must outlive
// it.
class Pages {
public:
    Pages(QPdfWriter& writer, QPainter& painter)
        : m_writer(writer), m_painter(painter), m_area(writer.pageLayout().paintRectPixels(writer.resolution()))
    {
        m_area.moveTo(0, 0);
        m_y = m_area.top();
    }
    const QRect& area() const { return m_area; }
    // Returned by reference so callers can add gaps and place the chart without drawing a row.
    int& y() { return m_y; }
    // Makes room for height units, on a new page when this one is full.
    void need(int height)
    {
        // Checked only when a row is drawn; gaps added through y() are caught by the next row's
        // check.
        if (m_y + height > m_area.bottom()) {
            m_writer.newPage();
            m_y = m_area.top();
        }
    }
    void font(int pixels, bool bold = false)
    {
        // Starts from the painter's current font, so only the size and weight change.
        QFont f = m_painter.font();
        f.setPixelSize(pixels);
        f.setBold(bold);
        m_painter.setFont(f);
    }
    // One row of cells: (text, width, right-aligned).
    void row(const std::vector<std::tuple<QString, int, bool>>& cells, int height = 18)
    {
        need(height);
        int x = m_area.left();
        for (const auto& [text, width, alignRight] : cells) {
            // Each cell loses 6 units of its width, which become the gap before the next column.
            m_painter.drawText(QRect(x, m_y, width - 6, height),
                               Qt::AlignVCenter | (alignRight ? Qt::AlignRight : Qt::AlignLeft), text);
            x += width;
        }
        m_y += height;
    }

private:
    QPdfWriter& m_writer;
    QPainter& m_painter;
    QRect m_area;
    int m_y;
};

// The smallest of 1, 2, 2.5, 5 times a power of ten that is at least value (value > 0): the top of the
// amount axis, so that its steps are round amounts.
double roundCeiling(double value)
{
    // Worked example: value 340 gives power 100; the steps 100, 200 and 250 fall short and 500 is
    // returned. The 1e-12 tolerance keeps an exact step like 250, carrying rounding error, from
    // jumping to 500. The step 10 catches a log10 that rounds just below a whole power.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (step * power >= value * (1 - 1e-12))
            return step * power;
    return 10 * power;
}

// The days of the chart: the range asked for, its open sides closed by the first and last day sold.
std::pair<QDate, QDate> chartDays(const SalesReport& report)
{
    // An open end reads report.days, so that map must not be empty; drawChart calls this only
    // after its own empty check.
    const QDate first = report.from.isValid() ? report.from : report.days.begin()->first;
    const QDate last = report.to.isValid() ? report.to : report.days.rbegin()->first;
    return {first, std::max(first, last)};
}

// The amount axis: round steps from 0 to the highest day (at least 1), labelled on the left.
double drawAmountAxis(QPainter& p, const QRectF& plot, double highest, const QLocale& locale)
{
    // This is the same top that drawChart measures its label width from, so the widest label fits
    // the left margin. Taking at least 1 gives days whose totals are all zero an axis anyway.
    const double top = roundCeiling(std::max(highest, 1.0));
    constexpr int kSteps = 4;
    const QFontMetricsF metrics(p.font());
    for (int i = 0; i <= kSteps; ++i) {
        // Five lines for four steps, from the baseline up; with a top of 500 the labels read 0,
        // 125, 250, 375 and 500.
        const double y = plot.bottom() - plot.height() * i / kSteps;
        p.setPen(i == 0 ? QPen(Qt::black) : QPen(QColor(215, 215, 215)));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(Qt::black);
        // Each label sits in a 200-wide box, right-aligned and ending 6 units left of the plot.
        p.drawText(QRectF(plot.left() - 206, y - metrics.height() / 2, 200, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, amountText(top * i / kSteps, locale));
    }
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    return top;
}

// The day axis: a label under every day that has room for one. Days of one month are numbered, with
// the month named once below; longer ranges are dated.
void drawDayAxis(QPainter& p, const QRectF& plot, QDate first, QDate last, double slot, const QLocale& locale)
{
    const QFontMetricsF metrics(p.font());
    const bool oneMonth = first.year() == last.year() && first.month() == last.month();
    const bool oneDay = first == last;
    const auto label = [&](const QDate& day) {
        if (oneDay)
            return dateText(day, locale);
        return oneMonth ? QString::number(day.day()) : dateText(day, locale);
    };
    // The first and last labels, plus "30" within one month, are measured as the width every label
    // needs; 4 more units leave a gap between labels.
    double widest = std::max(metrics.horizontalAdvance(label(first)), metrics.horizontalAdvance(label(last)));
    if (oneMonth)
        widest = std::max(widest, metrics.horizontalAdvance(QStringLiteral("30")));
    widest += 4;
    // Worked example: widest 40 and slot 15 give ceil(2.67) = 3, so every third day from the first
    // is labelled.
    const qint64 every = std::max<qint64>(1, qint64(std::ceil(widest / slot)));
    for (QDate day = first; day <= last; day = day.addDays(every)) {
        // A day's centre is the middle of its slot: its index from first plus 0.5, times the slot
        // width.
        const double centre = plot.left() + (first.daysTo(day) + 0.5) * slot;
        p.drawLine(QPointF(centre, plot.bottom()), QPointF(centre, plot.bottom() + 3));
        p.drawText(QRectF(centre - widest / 2, plot.bottom() + 4, widest, metrics.height()), Qt::AlignHCenter,
                   label(day));
    }
    // The month name goes on the second of the two label lines kept free under the plot.
    if (oneMonth && !oneDay)
        p.drawText(QRectF(plot.left(), plot.bottom() + 6 + metrics.height(), plot.width(), metrics.height()),
                   Qt::AlignHCenter, locale.standaloneMonthName(first.month()) + u' ' + QString::number(first.year()));
}

void drawChart(QPainter& p, const QRect& box, const SalesReport& report, const QLocale& locale)
{
    p.setPen(Qt::black);
    p.drawRect(box);
    if (report.days.empty()) {
        // Only a from equal to to counts as one day asked for; open or longer ranges get the range
        // message.
        const bool oneDay = report.from.isValid() && report.from == report.to;
        p.drawText(box, Qt::AlignCenter,
                   oneDay ? QStringLiteral("No sales on this day") : QStringLiteral("No sales in this range"));
        return;
    }
    const auto [first, last] = chartDays(report);
    double highest = 0;
    for (const auto& [day, sales] : report.days)
        highest = std::max(highest, sales.total);
    const QFontMetricsF metrics(p.font());
    const double labelWidth = metrics.horizontalAdvance(amountText(roundCeiling(std::max(highest, 1.0)), locale));
    // Room above the bars for their amounts, and below for two lines of day labels.
    const QRectF plot = QRectF(box).adjusted(labelWidth + 14, metrics.height() + 8, -12, -(2 * metrics.height() + 12));
    const double top = drawAmountAxis(p, plot, highest, locale);
    // Worked example: a plot 600 wide over 1 to 30 December gives a slot of 20, and bars 14 wide.
    const double slot = plot.width() / double(first.daysTo(last) + 1);
    // A bar is never wider than a finger's breadth: one day alone stays a bar, not a filled box.
    const double barWidth = std::clamp(slot * 0.7, 0.5, 48.0);
    for (const auto& [day, sales] : report.days) {
        // A negative total is drawn as no bar. Since top is at least the highest total, no bar
        // rises past the plot.
        const double height = std::max(0.0, sales.total) / top * plot.height();
        const double centre = plot.left() + (first.daysTo(day) + 0.5) * slot;
        const QRectF bar(centre - barWidth / 2, plot.bottom() - height, barWidth, height);
        p.fillRect(bar, QColor(60, 110, 170));
        // The day's amount over its bar, where it fits.
        const QString amount = amountText(sales.total, locale);
        // The amount is drawn only when it fits its slot with 4 units to spare.
        if (metrics.horizontalAdvance(amount) + 4 <= slot)
            p.drawText(QRectF(centre - slot / 2, bar.top() - metrics.height() - 2, slot, metrics.height()),
                       Qt::AlignHCenter | Qt::AlignBottom, amount);
    }
    drawDayAxis(p, plot, first, last, slot, locale);
}

// Pages reads its area from this resolution and layout, so this must run before the painter begins
// and before Pages is made.
void setUpPdf(QPdfWriter& writer)
{
    writer.setTitle(QStringLiteral("Sales report"));
    writer.setCreator(QStringLiteral("kavolar-admin"));
    writer.setResolution(96);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                     QPageLayout::Millimeter));
}

void drawHeading(Pages& pages, const SalesReport& report, const QString& shopName, const QLocale& locale)
{
    const int width = pages.area().width();
    pages.font(20, true);
    pages.row({{shopName, width, false}}, 28);
    pages.font(14, true);
    pages.row({{rangeText(report, locale), width, false}}, 22);
    pages.font(12);
    // With no bills the heading ends on the no-bills line; there is no count or total to show.
    if (report.bills == 0) {
        pages.row({{noBillsText(report, locale), width, false}}, 20);
        return;
    }
    const QString bills =
        locale.toString(report.bills) + (report.bills == 1 ? QStringLiteral(" bill") : QStringLiteral(" bills"));
    pages.row({{QStringLiteral("%1, %2 in all").arg(bills, amountText(report.total, locale)), width, false}}, 20);
}

void placeChart(Pages& pages, QPainter& p, const SalesReport& report, const QLocale& locale)
{
    // The chart is 260 units high, with 8 units above it and 16 below, and follows the heading
    // directly.
    pages.y() += 8;
    const QRect chart(pages.area().left(), pages.y(), pages.area().width(), 260);
    pages.font(10);
    drawChart(p, chart, report, locale);
    pages.y() += chart.height() + 16;
}

void drawDayTable(Pages& pages, const SalesReport& report, const QLocale& locale)
{
    // Three equal columns: the day, its bill count and its total, closed by a row for all days.
    const int dayWidth = pages.area().width() / 3;
    pages.font(12, true);
    pages.row({{QStringLiteral("Day"), dayWidth, false},
               {QStringLiteral("Bills"), dayWidth, true},
               {QStringLiteral("Total"), dayWidth, true}});
    pages.font(11);
    for (const auto& [day, sales] : report.days)
        pages.row({{dateText(day, locale), dayWidth, false},
                   {locale.toString(sales.bills), dayWidth, true},
                   {amountText(sales.total, locale), dayWidth, true}});
    pages.font(11, true);
    pages.row({{QStringLiteral("All days"), dayWidth, false},
               {locale.toString(report.bills), dayWidth, true},
               {amountText(report.total, locale), dayWidth, true}});
}

void drawItemTable(Pages& pages, const SalesReport& report, const QLocale& locale)
{
    const int width = pages.area().width();
    pages.y() += 16;
    pages.font(12, true);
    // The item name gets three fifths of the width and each number one fifth.
    const int itemWidth = width * 3 / 5, numberWidth = width / 5;
    pages.row({{QStringLiteral("Item"), itemWidth, false},
               {QStringLiteral("Quantity sold"), numberWidth, true},
               {QStringLiteral("Amount"), numberWidth, true}});
    pages.font(11);
    for (const ItemSales& item : report.items)
        pages.row({{item.item.simplified(), itemWidth, false},
                   {plainNumberText(item.quantity, locale), numberWidth, true},
                   {amountText(item.amount, locale), numberWidth, true}});
}

void drawUnreadable(Pages& pages, const SalesReport& report)
{
    // This list is drawn even when no bill was counted, so the reasons still show when every bill
    // was unreadable.
    if (report.unreadable.empty())
        return;
    const int width = pages.area().width();
    pages.y() += 16;
    pages.font(12, true);
    pages.row({{QStringLiteral("Could not be read (%1)").arg(report.unreadable.size()), width, false}});
    pages.font(10);
    for (const UnreadableBill& bill : report.unreadable)
        pages.row({{unreadableText(bill), width, false}}, 16);
}

bool finishPdf(QPainter& p, OutputFile& file, const QString& path, QString* error)
{
    // end() finishes the PDF into the OutputFile; its failure carries no reason, so only the path
    // is named.
    if (!p.end()) {
        *error = QStringLiteral("%1 could not be written completely").arg(QFileInfo(path).absoluteFilePath());
        return false;
    }
    // commit writes what is still gathered and puts the file in place; its errorString is the
    // system's reason for the first write that failed.
    if (!file.commit()) {
        *error = QStringLiteral("%1 could not be written completely: %2")
                     .arg(QFileInfo(path).absoluteFilePath(), file.errorString());
        return false;
    }
    return true;
}

}  // namespace

bool writeReportPdf(const SalesReport& report, const QString& path, const QString& shopName, QString* error)
{
    // Checked first, so no file is created when the PDF cannot be drawn.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        *error = QStringLiteral("a PDF needs the graphics part of Qt (a QGuiApplication)");
        return false;
    }
    const QLocale locale;
    // The file is opened before the writer exists, and the writer writes into it rather than to
    // the path.
    OutputFile file(path);
    if (!file.create()) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(QFileInfo(path).absoluteFilePath(), file.errorString());
        return false;
    }
    // Declared after file, so it is destroyed first, while the device it writes to still exists.
    QPdfWriter writer(&file);
    setUpPdf(writer);
    QPainter p;
    if (!p.begin(&writer)) {
        *error = QStringLiteral("%1 cannot be written").arg(QFileInfo(path).absoluteFilePath());
        return false;
    }
    Pages pages(writer, p);
    drawHeading(pages, report, shopName, locale);
    // With no bill counted the heading says so; an empty chart and tables of noughts would say nothing more.
    if (report.bills > 0) {
        placeChart(pages, p, report, locale);
        drawDayTable(pages, report, locale);
        drawItemTable(pages, report, locale);
    }
    drawUnreadable(pages, report);
    return finishPdf(p, file, path, error);
}

}  // namespace kv::admin
