// The sales report as a PDF: a bar chart of the daily totals, then the tables. Drawn with QPainter on a
// QPdfWriter at 96 units per inch, so text stays text.

#include "admin/outputfile.h"
#include "admin/salesreport.h"
#include "common/dates.h"
#include "common/numbers.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace kv::admin {

namespace {

class Pages {
public:
    Pages(QPdfWriter& writer, QPainter& painter)
        : m_writer(writer), m_painter(painter), m_area(writer.pageLayout().paintRectPixels(writer.resolution()))
    {
        m_area.moveTo(0, 0);
        m_y = m_area.top();
    }
    const QRect& area() const { return m_area; }
    int& y() { return m_y; }
    // Makes room for height units, on a new page when this one is full.
    void need(int height)
    {
        if (m_y + height > m_area.bottom()) {
            m_writer.newPage();
            m_y = m_area.top();
        }
    }
    void font(int pixels, bool bold = false)
    {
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

void drawChart(QPainter& p, const QRect& box, const SalesReport& report, const QLocale& locale)
{
    p.setPen(Qt::black);
    p.drawRect(box);
    if (report.days.empty()) {
        p.drawText(box, Qt::AlignCenter, QStringLiteral("No sales in this range"));
        return;
    }
    const QDate first =
        report.from.isValid() ? std::max(report.from, report.days.begin()->first) : report.days.begin()->first;
    const QDate last =
        report.to.isValid() ? std::min(report.to, report.days.rbegin()->first) : report.days.rbegin()->first;
    const qint64 dayCount = first.daysTo(last) + 1;
    double highest = 0;
    for (const auto& [day, sales] : report.days)
        highest = std::max(highest, sales.total);
    if (highest <= 0)
        highest = 1;
    const QRectF plot = QRectF(box).adjusted(70, 10, -10, -24);
    const double barWidth = plot.width() / double(dayCount);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 110, 170));
    for (const auto& [day, sales] : report.days) {
        const double height = std::max(0.0, sales.total) / highest * plot.height();
        const double x = plot.left() + first.daysTo(day) * barWidth;
        p.drawRect(QRectF(x + barWidth * 0.1, plot.bottom() - height, std::max(barWidth * 0.8, 0.5), height));
    }
    p.setPen(Qt::black);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    p.drawText(QRectF(box.left() + 2, plot.top() - 6, 64, 14), Qt::AlignRight, amountText(highest, locale));
    p.drawText(QRectF(box.left() + 2, plot.bottom() - 8, 64, 14), Qt::AlignRight, amountText(0.0, locale));
    p.drawText(QRectF(plot.left(), plot.bottom() + 4, 120, 16), Qt::AlignLeft, dateText(first, locale));
    p.drawText(QRectF(plot.right() - 120, plot.bottom() + 4, 120, 16), Qt::AlignRight, dateText(last, locale));
}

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
    const QString from = report.from.isValid() ? dateText(report.from, locale) : QStringLiteral("the first bill");
    const QString to = report.to.isValid() ? dateText(report.to, locale) : QStringLiteral("the last bill");
    pages.font(20, true);
    pages.row({{shopName, width, false}}, 28);
    pages.font(14, true);
    pages.row({{QStringLiteral("Sales from %1 to %2").arg(from, to), width, false}}, 22);
    pages.font(12);
    pages.row(
        {{QStringLiteral("%1 bills, %2 in all").arg(locale.toString(report.bills), amountText(report.total, locale)),
          width, false}},
        20);
}

void placeChart(Pages& pages, QPainter& p, const SalesReport& report, const QLocale& locale)
{
    pages.y() += 8;
    const QRect chart(pages.area().left(), pages.y(), pages.area().width(), 260);
    pages.font(10);
    drawChart(p, chart, report, locale);
    pages.y() += chart.height() + 16;
}

void drawDayTable(Pages& pages, const SalesReport& report, const QLocale& locale)
{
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
    pages.row({{QStringLiteral("Item"), width * 3 / 4, false}, {QStringLiteral("Quantity sold"), width / 4, true}});
    pages.font(11);
    for (const ItemSales& item : report.items)
        pages.row({{item.item.simplified(), width * 3 / 4, false},
                   {plainNumberText(item.quantity, locale), width / 4, true}});
}

void drawUnreadable(Pages& pages, const SalesReport& report)
{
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
    if (!p.end()) {
        *error = QStringLiteral("%1 could not be written completely").arg(QFileInfo(path).absoluteFilePath());
        return false;
    }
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
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        *error = QStringLiteral("a PDF needs the graphics part of Qt (a QGuiApplication)");
        return false;
    }
    const QLocale locale;
    OutputFile file(path);
    if (!file.create()) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(QFileInfo(path).absoluteFilePath(), file.errorString());
        return false;
    }
    QPdfWriter writer(&file);
    setUpPdf(writer);
    QPainter p;
    if (!p.begin(&writer)) {
        *error = QStringLiteral("%1 cannot be written").arg(QFileInfo(path).absoluteFilePath());
        return false;
    }
    Pages pages(writer, p);
    drawHeading(pages, report, shopName, locale);
    placeChart(pages, p, report, locale);
    drawDayTable(pages, report, locale);
    drawItemTable(pages, report, locale);
    drawUnreadable(pages, report);
    return finishPdf(p, file, path, error);
}

}  // namespace kv::admin
