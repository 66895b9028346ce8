// The sales report and the export of bills on the big file (100,000 items, 1,000,000 bills), each beside its
// floor, alternated run by run in one process, with the ratio of their medians:
//  - the report over every bill, against one per-day SQL query (SELECT Date, count(*), sum(Gtotoal) ... GROUP BY
//    Date) through a connection of the benchmark's own;
//  - the report over the last whole year the bills cover (the generated bills go 274 a day up to the day the
//    file was made on, about ten years) and over a day with no bills, and the first such report on a file
//    without the look-up of bill dates, which makes it;
//  - today's takings (F9) of a day with no bills, without the look-up and with it;
//  - the export of the bills (CSV to /dev/null) against SELECT * written as CSV the way the sqlcipher shell
//    writes it;
//  - with --before ADMIN, a kavolar-admin built from the code before: the same commands through that program and
//    this one's, alternated, and whether their outputs are the same.
//
//   build/bench/bench_report FOLDER [--before ADMIN]
//
// FOLDER holds the big data file (made there the first time); it is only read: everything works on a copy.

#include "admin/exchange.h"
#include "admin/salesreport.h"
#include "benchdata.h"
#include "benchutil.h"
#include "common/dates.h"
#include "store/file/datafile.h"
#include "store/file/sqlcipher.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

using namespace kv;
using namespace kv::bench;

namespace {

void side(const char* what, const Figures& path, const char* floorName, const Figures& floor, double goal)
{
    report(what, path);
    report(floorName, floor);
    std::printf("  ratio %.2f (goal <= %g)\n", path.medianMs / floor.medianMs, goal);
    std::fflush(stdout);
}

// The floor of the report over every bill: the engine's own grouping by day, nothing turned into text.
qint64 perDayQuery(const StoreSettings& settings)
{
    auto db = DataFile(settings).open();
    sql::Statement st(*db, "SELECT [Date], count(*), sum([Gtotoal]) FROM bills GROUP BY [Date]");
    qint64 bills = 0;
    while (st.step())
        bills += st.int64(1);
    return bills;
}

// The floor of the export: every field of every bill as SQLite's text, quoted where CSV needs it, gathered
// into large writes.
qint64 selectAllToCsv(const StoreSettings& settings, QIODevice& sink)
{
    auto db = DataFile(settings).open();
    sql::Statement st(*db, "SELECT * FROM bills");
    const int columns = int(schema::bills().fields.size());
    QByteArray out;
    qint64 rows = 0;
    while (st.step()) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                out += ',';
            const QByteArrayView v = st.bytes(c);
            const bool quote = v.contains(',') || v.contains('"') || v.contains('\n') || v.contains('\r');
            if (!quote) {
                out.append(v.data(), v.size());
                continue;
            }
            out += '"';
            for (const char ch : v) {
                if (ch == '"')
                    out += '"';
                out += ch;
            }
            out += '"';
        }
        out += "\r\n";
        if (out.size() > (1 << 16)) {
            sink.write(out);
            out.truncate(0);
        }
        ++rows;
    }
    sink.write(out);
    return rows;
}

struct Run {
    double ms = 0;
    QByteArray outputHash;
};

// One command of a kavolar-admin on the copy, its output hashed as it comes.
Run runAdmin(const QString& program, const QStringList& args, const QString& folder, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVOLAR_DATA_FOLDER"), folder);
    env.insert(QStringLiteral("KAVOLAR_DB_PASSWORD"), kPassword);
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("KAVOLAR_DB_SERVER"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] { hash.addData(child.readAllStandardOutput()); });
    QElapsedTimer t;
    t.start();
    child.start(program, args);
    if (!child.waitForStarted(10000)) {
        std::printf("%s cannot be started\n", qPrintable(program));
        std::exit(1);
    }
    while (child.state() != QProcess::NotRunning)
        child.waitForReadyRead(100);
    hash.addData(child.readAllStandardOutput());
    Run run{elapsedMs(t), hash.result()};
    if (child.exitCode() != 0) {
        std::printf("%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(u' ')),
                    child.readAllStandardError().constData());
        std::exit(1);
    }
    return run;
}

void beforeAndAfter(const QString& before, const QStringList& args, const QString& folder, const QString& home,
                    int runs)
{
    std::vector<double> old, now;
    QByteArray oldOutput, newOutput;
    for (int i = 0; i < runs; ++i) {
        const Run a = runAdmin(before, args, folder, home);
        const Run b = runAdmin(QStringLiteral(KAVOLAR_ADMIN_BINARY), args, folder, home);
        old.push_back(a.ms);
        now.push_back(b.ms);
        oldOutput = a.outputHash;
        newOutput = b.outputHash;
    }
    const QByteArray what = "kavolar-admin " + args.join(u' ').toUtf8();
    std::printf("\n%s, %d runs each in turn, the whole program (start, key, reading, output)\n", what.constData(),
                runs);
    report("before", figuresOf(old));
    report("now", figuresOf(now));
    std::printf("  now / before %.2f; the same output: %s\n", figuresOf(now).medianMs / figuresOf(old).medianMs,
                oldOutput == newOutput ? "yes" : "NO");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    printCommand(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::printf("usage: bench_report FOLDER [--before ADMIN]\n");
        return 2;
    }
    const int beforeAt = int(args.indexOf(QStringLiteral("--before")));
    const QString before = beforeAt >= 0 && beforeAt + 1 < args.size() ? args[beforeAt + 1] : QString();

    const StoreSettings big = bigDataFile(args[0]);
    QTemporaryDir temp, home;
    const StoreSettings copy{temp.path(), kPassword};
    QElapsedTimer t;
    t.start();
    if (!QFile::copy(big.dataFilePath(), copy.dataFilePath())) {
        std::printf("the big data file cannot be copied to %s\n", qPrintable(temp.path()));
        return 1;
    }
    std::printf("copied to %s in %.1f s; every part works on the copy\n", qPrintable(copy.dataFilePath()),
                t.nsecsElapsed() / 1e9);
    {
        // A file made before the look-up of bill dates has none; a copy of a newer one loses it here.
        auto db = DataFile(copy).open();
        for (const schema::Trigger& trigger : schema::billDatesTriggers(schema::Engine::File))
            db->exec(("DROP TRIGGER IF EXISTS " + trigger.name).constData());
        db->exec((QByteArray("DROP TABLE IF EXISTS ") + schema::kBillDatesTable).constData());
    }

    // The days the bills carry, and the last whole year among them.
    admin::SalesReport all;
    std::printf("report over every bill, once: %.0f ms\n",
                timeMs([&] { all = admin::buildSalesReport(copy, QDate(), QDate()); }));
    if (all.days.size() < 2) {
        std::printf("the bills of %s are all of one day: it was made before the generator spread them over the "
                    "days; remove it and run again to make it anew\n",
                    qPrintable(big.dataFilePath()));
        return 1;
    }
    const QDate firstDay = all.days.begin()->first, lastDay = all.days.rbegin()->first;
    const int wholeYear = firstDay.year() < lastDay.year() - 1 ? lastDay.year() - 1 : lastDay.year();
    const QDate yearFrom(wholeYear, 1, 1), yearTo(wholeYear, 12, 31);
    QDate emptyDay = firstDay.addDays(-1);
    while (all.days.count(emptyDay))
        emptyDay = emptyDay.addDays(-1);
    qint64 inYear = 0;
    for (const auto& [day, sales] : all.days)
        inYear += day.year() == wholeYear ? sales.bills : 0;
    std::printf("%lld bills on %zu days, %s to %s; the year %d holds %lld of them; %s has none\n",
                static_cast<long long>(all.bills), all.days.size(), qPrintable(firstDay.toString(Qt::ISODate)),
                qPrintable(lastDay.toString(Qt::ISODate)), wholeYear, static_cast<long long>(inYear),
                qPrintable(emptyDay.toString(Qt::ISODate)));

    auto store = openDataStore(copy);
    const QStringList emptyTexts = dateTextsOfDay(emptyDay);
    std::printf("\nwithout the look-up of bill dates\n");
    report("F9, today's takings of a day with no bills", measure(3, [&] { store->billTotalsDated(emptyTexts); }));
    report("first report of a day with no bills (makes the look-up)",
           measure(1, [&] { admin::buildSalesReport(copy, emptyDay, emptyDay); }));
    std::printf("with it\n");
    report("F9, today's takings of a day with no bills", measure(7, [&] { store->billTotalsDated(emptyTexts); }));

    std::printf("\nreport over a day with no bills, 20 runs\n");
    report("report of that day", measure(20, [&] { admin::buildSalesReport(copy, emptyDay, emptyDay); }), 200);

    constexpr int kRuns = 5;
    qint64 counted = 0, grouped = 0;
    std::printf("\nreport over every bill, beside its floor, %d runs each in turn\n", kRuns);
    const auto [allBills, perDay] = measureAlternating(
        kRuns, [&] { counted = admin::buildSalesReport(copy, QDate(), QDate()).bills; },
        [&] { grouped = perDayQuery(copy); });
    side("report over every bill", allBills, "one per-day query (GROUP BY Date)", perDay, 2);
    std::printf("  (%lld bills counted, %lld grouped)\n", static_cast<long long>(counted),
                static_cast<long long>(grouped));

    std::printf("\nreport over the year %d (%lld bills), beside the same floor, %d runs each in turn\n", wholeYear,
                static_cast<long long>(inYear), kRuns);
    qint64 yearBills = 0;
    const auto [year, perDayAgain] = measureAlternating(
        kRuns, [&] { yearBills = admin::buildSalesReport(copy, yearFrom, yearTo).bills; }, [&] { perDayQuery(copy); });
    report("report over the year", year, 1000);
    report("one per-day query over every bill (GROUP BY Date)", perDayAgain);
    std::printf("  ratio %.2f; %lld bills counted\n", year.medianMs / perDayAgain.medianMs,
                static_cast<long long>(yearBills));

    QFile sink(QStringLiteral("/dev/null"));
    sink.open(QIODevice::WriteOnly);
    qint64 exported = 0, selected = 0;
    std::printf("\nexport bills (CSV to /dev/null), beside its floor, %d runs each in turn\n", kRuns);
    const auto [exportNow, selectAll] = measureAlternating(
        kRuns, [&] { exported = admin::exportBills(copy, &sink); }, [&] { selected = selectAllToCsv(copy, sink); });
    side("export bills", exportNow, "SELECT * FROM bills as CSV", selectAll, 1.3);
    std::printf("  (%lld bills exported, %lld rows selected)\n", static_cast<long long>(exported),
                static_cast<long long>(selected));

    if (!before.isEmpty()) {
        const QString day = emptyDay.toString(Qt::ISODate);
        beforeAndAfter(before, {QStringLiteral("report")}, temp.path(), home.path(), 3);
        beforeAndAfter(before,
                       {QStringLiteral("report"), QStringLiteral("--from"), yearFrom.toString(Qt::ISODate),
                        QStringLiteral("--to"), yearTo.toString(Qt::ISODate)},
                       temp.path(), home.path(), 3);
        beforeAndAfter(before, {QStringLiteral("report"), QStringLiteral("--from"), day, QStringLiteral("--to"), day},
                       temp.path(), home.path(), 3);
        beforeAndAfter(before, {QStringLiteral("export"), QStringLiteral("bills")}, temp.path(), home.path(), 3);
    }
    return 0;
}
