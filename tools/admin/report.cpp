// kavolar-admin report [--from DATE] [--to DATE] [--pdf FILE].

#include "admin/admin.h"
#include "admin/progressbar.h"
#include "admin/salesreport.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace kv::admin {

bool reportNeedsGui(const QStringList& args)
{
    for (const QString& arg : args)
        if (arg == QLatin1String("--pdf") || arg.startsWith(QLatin1String("--pdf=")))
            return true;
    return false;
}

int runReport(Context& context, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Per day, the number of bills and the sum of their grand totals, and the quantity sold per "
                       "item, over a range of days (default: every bill). Dates and amounts are read as the program "
                       "reads them in this computer's locale (English month names are read too); a bill whose date "
                       "or grand total cannot be read is listed and left out, never guessed at."));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("The first day (2026-12-01 or 01/Dec/2026)."),
                                  QStringLiteral("DATE"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("The last day."), QStringLiteral("DATE"));
    const QCommandLineOption pdf(QStringLiteral("pdf"),
                                 QStringLiteral("Write the report with a bar chart of the daily totals to FILE."),
                                 QStringLiteral("FILE"));
    parser.addOptions({from, to, pdf});
    if (const auto done = parseArguments(context, parser, "report", args, 0, 0))
        return *done;

    QDate first, last;
    for (const auto& [option, date] : {std::pair{&from, &first}, std::pair{&to, &last}}) {
        if (!parser.isSet(*option))
            continue;
        *date = readGivenDate(parser.value(*option));
        if (!date->isValid()) {
            context.say(QStringLiteral("kavolar-admin report: \"%1\" is not a date (write 2026-12-13 or 13/Dec/2026)\n")
                            .arg(parser.value(*option)));
            return Usage;
        }
    }
    if (first.isValid() && last.isValid() && last < first) {
        context.say(QStringLiteral("kavolar-admin report: the range ends before it begins\n"));
        return Usage;
    }

    SalesReport report;
    {
        ProgressBar bar(context, QStringLiteral("Reading the bills"));
        report = buildSalesReport(context.settings, first, last, bar.callback());
    }
    if (!parser.isSet(pdf)) {
        context.print(reportText(report));
        return Ok;
    }
    QString error;
    if (!writeReportPdf(report, parser.value(pdf), context.settings.shopName, &error)) {
        context.say(QStringLiteral("kavolar-admin report: %1\n").arg(error));
        return Failed;
    }
    context.say(QStringLiteral("Report written to %1 (%2 bills over %3 days%4).\n")
                    .arg(QFileInfo(parser.value(pdf)).absoluteFilePath())
                    .arg(report.bills)
                    .arg(report.days.size())
                    .arg(report.unreadable.empty()
                             ? QString()
                             : QStringLiteral("; %1 could not be read, see the end").arg(report.unreadable.size())));
    return Ok;
}

}  // namespace kv::admin
