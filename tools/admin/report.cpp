// kavolar-admin report [--from DATE] [--to DATE | --today | --month] [--pdf FILE] [--open].

#include "admin/admin.h"
#include "admin/progressbar.h"
#include "admin/salesreport.h"
#include "common/dates.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::admin {

bool reportNeedsGui(const QStringList& args)
{
    for (const QString& arg : args)
        if (arg == QLatin1String("--pdf") || arg.startsWith(QLatin1String("--pdf=")) || arg == QLatin1String("--open"))
            return true;
    return false;
}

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

}  // namespace

int runReport(Context& context, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Per day, the number of bills and the sum of their grand totals, and the quantity and amount "
                       "sold per item, over a range of days (default: every bill). Dates and amounts are read as the "
                       "program reads them in this computer's locale (English month names are read too); a bill "
                       "whose date or grand total cannot be read is listed and left out, never guessed at."));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("The first day (2026-12-01 or 01/Dec/2026)."),
                                  QStringLiteral("DATE"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("The last day."), QStringLiteral("DATE"));
    const QCommandLineOption today(QStringLiteral("today"), QStringLiteral("Today only."));
    const QCommandLineOption month(QStringLiteral("month"),
                                   QStringLiteral("This calendar month, from its first day to today."));
    const QCommandLineOption pdf(QStringLiteral("pdf"),
                                 QStringLiteral("Write the report with a bar chart of the daily totals to FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption open(
        QStringLiteral("open"),
        QStringLiteral("Open the PDF report with the desktop's viewer (xdg-open). Without --pdf it goes to a folder "
                       "of your own: $XDG_RUNTIME_DIR/kavolar, else ~/.cache/kavolar."));
    parser.addOptions({from, to, today, month, pdf, open});
    if (const auto done = parseArguments(context, parser, "report", args, 0, 0))
        return *done;

    QDate first, last;
    const int ranges =
        int(parser.isSet(today)) + int(parser.isSet(month)) + int(parser.isSet(from) || parser.isSet(to));
    if (ranges > 1) {
        context.say(QStringLiteral("kavolar-admin report: give the range one way only: --today, --month, or "
                                   "--from and --to\n"));
        return Usage;
    }
    const QDate now = Clock::current().now().date();
    if (parser.isSet(today)) {
        first = last = now;
    } else if (parser.isSet(month)) {
        first = QDate(now.year(), now.month(), 1);
        last = now;
    }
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
    if (!parser.isSet(pdf) && !parser.isSet(open)) {
        context.print(reportText(report, context.settings.shopName));
        return Ok;
    }
    QString error;
    QString path = parser.value(pdf);
    if (path.isEmpty()) {
        const QString folder = openedReportsFolder(&error);
        if (folder.isEmpty()) {
            context.say(QStringLiteral("kavolar-admin report: the report cannot be written: %1\n").arg(error));
            return Failed;
        }
        path = QDir(folder).filePath(openedReportName(first, last));
    }
    if (!writeReportPdf(report, path, context.settings.shopName, &error)) {
        context.say(QStringLiteral("kavolar-admin report: %1\n").arg(error));
        return Failed;
    }
    const QString written = QFileInfo(path).absoluteFilePath();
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
    if (parser.isSet(open)) {
        if (!context.openFile) {
            context.say(QStringLiteral("kavolar-admin report: the report cannot be opened here\n"));
            return Failed;
        }
        if (!context.openFile(written, &error)) {
            context.say(QStringLiteral("kavolar-admin report: the report cannot be opened: %1\n").arg(error));
            return Failed;
        }
    }
    return Ok;
}

}  // namespace kv::admin
