// kavolar-admin report [--from DATE] [--to DATE | --today | --month] [--pdf FILE] [--open].

#include "admin/admin.h"
#include "admin/progressbar.h"
#include "admin/salesreport.h"
#include "common/dates.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::admin {

bool openWithDesktop(const QString& path, QString* error)
{
    // The path goes to the desktop's opener as one argument: no shell reads it.
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {path}))
        return true;
    *error = QStringLiteral("xdg-open could not be started (it comes with the package xdg-utils)");
    return false;
}

namespace {

// A folder that is there, is no link, belongs to this user and lets nobody else in.
bool isOwnClosedFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Where a report to be opened goes: a folder of the user's own that nobody else can enter, in the session's
// runtime folder (emptied at logout) or else in the user's cache folder. Empty, with the reason, when
// neither can be had.
QString openedReportsFolder(QString* error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base = !runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isOwnClosedFolder(runtime)
                             ? runtime
                             : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        *error = QStringLiteral("there is no folder of your own to put it in (HOME is not set)");
        return QString();
    }
    QDir().mkpath(base);
    QString folder = QDir(base).filePath(QStringLiteral("kavolar"));
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error =
            QStringLiteral("the folder %1 cannot be made: %2").arg(folder, QString::fromLocal8Bit(strerror(errno)));
        return QString();
    }
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        *error = QStringLiteral("%1 is not a folder of your own").arg(folder);
        return QString();
    }
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
        *error =
            QStringLiteral("%1 cannot be closed to others: %2").arg(folder, QString::fromLocal8Bit(strerror(errno)));
        return QString();
    }
    return folder;
}

// "sales-2026-12-13.pdf", "sales-2026-12-01-to-2026-12-13.pdf", "sales-all.pdf": the next report of the
// same range replaces it.
QString openedReportName(const QDate& first, const QDate& last)
{
    const auto iso = [](const QDate& d) { return d.toString(Qt::ISODate); };
    QString range;
    if (first.isValid() && first == last)
        range = iso(first);
    else if (first.isValid() && last.isValid())
        range = iso(first) + QStringLiteral("-to-") + iso(last);
    else if (first.isValid())
        range = QStringLiteral("from-") + iso(first);
    else if (last.isValid())
        range = QStringLiteral("to-") + iso(last);
    else
        range = QStringLiteral("all");
    return QStringLiteral("sales-%1.pdf").arg(range);
}

// The days a report covers; an invalid date leaves that end open.
struct ReportRange {
    QDate first, last;
};

// The range as the command line gives it: --today, --month, or --from and --to. Nothing (and said) when it is
// given two ways, a date cannot be read, or it ends before it begins.
std::optional<ReportRange> reportRange(Context& context, const CommandLine& line)
{
    const int ways = int(line.isSet("today")) + int(line.isSet("month")) + int(line.isSet("from") || line.isSet("to"));
    if (ways > 1) {
        context.say(QStringLiteral("kavolar-admin report: give the range one way only: --today, --month, or "
                                   "--from and --to\n"));
        return std::nullopt;
    }
    ReportRange range;
    const QDate now = Clock::current().now().date();
    if (line.isSet("today")) {
        range.first = range.last = now;
    } else if (line.isSet("month")) {
        range.first = QDate(now.year(), now.month(), 1);
        range.last = now;
    }
    for (const auto& [option, date] : {std::pair{"from", &range.first}, std::pair{"to", &range.last}}) {
        if (!line.isSet(option))
            continue;
        *date = readGivenDate(line.value(option));
        if (!date->isValid()) {
            context.say(QStringLiteral("kavolar-admin report: \"%1\" is not a date (write 2026-12-13 or 13/Dec/2026)\n")
                            .arg(line.value(option)));
            return std::nullopt;
        }
    }
    if (range.first.isValid() && range.last.isValid() && range.last < range.first) {
        context.say(QStringLiteral("kavolar-admin report: the range ends before it begins\n"));
        return std::nullopt;
    }
    return range;
}

// Writes the PDF report to --pdf's file, or else into the folder of opened reports. Its full path, or
// nothing (and said) when it cannot be written.
std::optional<QString> writePdf(Context& context, const CommandLine& line, const ReportRange& range,
                                const SalesReport& report)
{
    QString error;
    QString path = line.value("pdf");
    if (path.isEmpty()) {
        const QString folder = openedReportsFolder(&error);
        if (folder.isEmpty()) {
            context.say(QStringLiteral("kavolar-admin report: the report cannot be written: %1\n").arg(error));
            return std::nullopt;
        }
        path = QDir(folder).filePath(openedReportName(range.first, range.last));
    }
    if (!writeReportPdf(report, path, context.settings.shopName, &error)) {
        context.say(QStringLiteral("kavolar-admin report: %1\n").arg(error));
        return std::nullopt;
    }
    return QFileInfo(path).absoluteFilePath();
}

// "Report written to FILE (2 bills over 1 day)."
void sayWritten(Context& context, const QString& written, const SalesReport& report)
{
    const auto counted = [](qint64 count, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
    };
    // One pass over the pattern: a path that holds "%4" stays as it is.
    context.say(QStringLiteral("Report written to %1 (%2%3).\n")
                    .arg(written,
                         report.bills == 0 ? QStringLiteral("no bills in the range")
                                           : counted(report.bills, "bill", "bills") + QStringLiteral(" over ") +
                                                 counted(qint64(report.days.size()), "day", "days"),
                         report.unreadable.empty()
                             ? QString()
                             : QStringLiteral("; %1 could not be read, see the end").arg(report.unreadable.size())));
}

// Hands the written report to the desktop's viewer; false (and said) when that cannot be done.
bool openReport(Context& context, const QString& written)
{
    if (!context.openFile) {
        context.say(QStringLiteral("kavolar-admin report: the report cannot be opened here\n"));
        return false;
    }
    QString error;
    if (!context.openFile(written, &error)) {
        context.say(QStringLiteral("kavolar-admin report: the report cannot be opened: %1\n").arg(error));
        return false;
    }
    return true;
}

int runReport(Context& context, const CommandLine& line)
{
    const std::optional<ReportRange> range = reportRange(context, line);
    if (!range)
        return Usage;
    SalesReport report;
    {
        ProgressBar bar(context, QStringLiteral("Reading the bills"));
        report = buildSalesReport(context.settings, range->first, range->last, bar.callback());
    }
    if (!line.isSet("pdf") && !line.isSet("open")) {
        context.print(reportText(report, context.settings.shopName));
        return Ok;
    }
    const std::optional<QString> written = writePdf(context, line, *range, report);
    if (!written)
        return Failed;
    sayWritten(context, *written, report);
    if (line.isSet("open") && !openReport(context, *written))
        return Failed;
    return Ok;
}

}  // namespace

Command reportCommand()
{
    Command command;
    command.name = "report";
    command.summary = "Sales per day and per item, as a table or a PDF (--today, --month)";
    command.description =
        QStringLiteral("Per day, the number of bills and the sum of their grand totals, and the quantity and amount "
                       "sold per item, over a range of days (default: every bill). Dates and amounts are read as the "
                       "program reads them in this computer's locale (English month names are read too); a bill "
                       "whose date or grand total cannot be read is listed and left out, never guessed at.");
    command.options = {
        {{"from"}, "The first day (2026-12-01 or 01/Dec/2026).", "DATE"},
        {{"to"}, "The last day.", "DATE"},
        {{"today"}, "Today only."},
        {{"month"}, "This calendar month, from its first day to today."},
        {{"pdf"}, "Write the report with a bar chart of the daily totals to FILE.", "FILE", Option::NeedsGui},
        {{"open"},
         "Open the PDF report with the desktop's viewer (xdg-open). Without --pdf it goes to a folder of your own: "
         "$XDG_RUNTIME_DIR/kavolar, else ~/.cache/kavolar.",
         {},
         Option::NeedsGui},
    };
    command.run = runReport;
    return command;
}

}  // namespace kv::admin
