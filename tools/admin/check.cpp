// kavolar-admin check: what the program checks at start-up and more, in plain words.

#include "admin/admin.h"
#include "admin/progressbar.h"
#include "common/numbers.h"
#include "datacare/inspect.h"
#include "store/datastore.h"
#include "store/records.h"
#include "store/storeerror.h"

#include <QFileInfo>
#include <functional>

namespace kv::admin {

namespace {

// The highest stored numbers arrive as doubles; QString::arg(double) with its defaults would write
// 1234567 as 1.23457e+06, so they go through plainNumberText instead.
QString number(double value) { return plainNumberText(value); }

// What the check finds, printed line by line; the problems are counted for the last line and the exit status.
// With `collected`, nothing is printed and the problems are gathered there instead (the check of a file
// import-old has just made).
struct Findings {
    // Only a reference is held: the Context must outlive the Findings, and every printed line goes
    // through it.
    Context& context;
    // Counts each bad() call in both modes; runCheck turns any count above zero into Failed, and
    // dataFileProblems hands the gathered texts back instead.
    int problems = 0;
    // When set, bad() appends the bare text (without the "  PROBLEM  " prefix), and good() and
    // plain lines are dropped.
    QStringList* collected = nullptr;

    void line(const QString& text) const
    {
        // In collecting mode nothing reaches the output, so a check run from another command stays
        // silent.
        if (!collected)
            context.print(text);
    }
    void good(const QString& text) const { line(QStringLiteral("  ok       %1\n").arg(text)); }
    void bad(const QString& text)
    {
        // The count goes up in both modes, before the text is printed or gathered.
        ++problems;
        if (collected)
            collected->append(text);
        // In collecting mode line() prints nothing, so the text ends up in the list only.
        line(QStringLiteral("  PROBLEM  %1\n").arg(text));
    }
};

// False when the file is not there.
bool checkFileIsThere(Findings& findings, const QString& path)
{
    // The heading comes first so that a missing-file problem is printed under the path it
    // concerns.
    findings.line(QStringLiteral("Data file %1\n").arg(path));
    // isFile() is false for a missing path and also for a directory, and both end the check here.
    if (!QFileInfo(path).isFile()) {
        findings.bad(QStringLiteral("the file is not there (see the data folder setting, KAVOLAR_DATA_FOLDER)"));
        return false;
    }
    // SI units with one decimal: 1500000 bytes are shown as "1.5 MB".
    findings.line(QStringLiteral("  size     %1\n")
                      .arg(QLocale().formattedDataSize(QFileInfo(path).size(), 1, QLocale::DataSizeSIFormat)));
    return true;
}

// False when the data cannot be opened at all, so that nothing more can be looked at.
bool checkOpens(Findings& findings, DataStore& store, bool onServer)
{
    // verify() reports failure by throwing StoreError; any code counts as one problem.
    try {
        store.verify();
        findings.good(onServer ? QStringLiteral("it answers, and passes the program's start-up checks")
                               : QStringLiteral("it opens with the password in the settings, and passes the "
                                                "program's start-up checks"));
    } catch (const StoreError& e) {
        findings.bad(QStringLiteral("the program's start-up checks fail: %1").arg(describe(e)));
        // Only these four codes mean there is no data to look at; any other failed start-up check
        // still lets the integrity, counter and index checks run.
        if (e.code() == StoreError::NotADatabase || e.code() == StoreError::CannotOpen ||
            e.code() == StoreError::FileMissing || e.code() == StoreError::ServerUnreachable)
            return false;
    }
    return true;
}

// Each part of the data the inspection could not read is its own problem; all integrity findings
// together make one problem, joined with "; ".
void reportIntegrity(Findings& findings, const DataFacts& facts)
{
    for (const QString& failure : facts.failures)
        findings.bad(QStringLiteral("%1 cannot be looked at").arg(failure));
    if (facts.integrityProblems.isEmpty())
        findings.good(QStringLiteral("SQLite's integrity check finds nothing wrong"));
    else
        findings.bad(QStringLiteral("SQLite's integrity check finds damage: %1")
                         .arg(facts.integrityProblems.join(QStringLiteral("; "))));
}

// A counter must be above every number already given out.
void checkCounter(Findings& findings, const char* name, const QString& thing, const QString& numberWord,
                  const std::function<qint64()>& read, const std::optional<double>& highest, qint64 missing)
{
    // read() is called inside the try, so a store failure becomes a problem instead of ending the
    // command.
    try {
        const qint64 next = read();
        const QString gets = QStringLiteral("the next %1 gets %2 %3 (counter %4)")
                                 .arg(thing, numberWord)
                                 .arg(next)
                                 .arg(QLatin1String(name));
        // An empty optional means no stored number exists yet, and any counter value passes.
        // Otherwise the counter must be strictly above: with highest 100, next 101 is good, but
        // next 100 would hand out a number already stored.
        if (!highest)
            findings.good(gets + QStringLiteral("; none is stored yet"));
        else if (double(next) > *highest)
            findings.good(gets + QStringLiteral(", above the highest stored %1 %2").arg(numberWord, number(*highest)));
        else
            findings.bad(gets +
                         QStringLiteral(", but a %1 with %2 %3 is stored already: counter %4 must be raised above it")
                             .arg(thing, numberWord, number(*highest), QLatin1String(name)));
    } catch (const StoreError& e) {
        findings.bad(QStringLiteral("counter %1 cannot be read: %2").arg(QLatin1String(name), describe(e)));
    }
    // Rows whose number is not a number are counted separately, and reported even when the counter
    // could not be read.
    if (missing > 0)
        findings.bad(QStringLiteral("%1 %2(s) have no %3").arg(missing).arg(thing, numberWord));
}

// The same two counter checks serve a file and a server; the lambdas read the store only when
// checkCounter calls them.
void checkCounters(Findings& findings, DataStore& store, const DataFacts& facts)
{
    findings.line(QStringLiteral("  bills    %1 saved\n").arg(QLocale().toString(facts.billRows)));
    checkCounter(
        findings, "A", QStringLiteral("bill"), QStringLiteral("number"), [&] { return store.nextBillNumber(); },
        facts.highestBillNumber, facts.billNumbersNotNumbers);
    findings.line(QStringLiteral("  stock    %1 items\n").arg(QLocale().toString(facts.stockRows)));
    checkCounter(
        findings, "B", QStringLiteral("stock item"), QStringLiteral("serial number"),
        [&] { return store.nextStockSerial(); }, facts.highestSerial, facts.serialsNotNumbers);
}

// What a server can hold wrong that a file cannot: the rule that keeps bill numbers unique.
void checkBillNumberRule(Findings& findings, const DataFacts& facts)
{
    // Repeated numbers and the missing uniqueness rule are separate problems, so a server with
    // duplicates reports two.
    if (!facts.repeatedBillNumbers.isEmpty())
        findings.bad(QStringLiteral("bill number(s) %1 are stored more than once: the bill viewer shows only the "
                                    "first bill of each")
                         .arg(facts.repeatedBillNumbers.join(QStringLiteral(", "))));
    if (facts.billNumbersUnique)
        findings.good(QStringLiteral("the rule that keeps bill numbers unique is there"));
    else
        findings.bad(QStringLiteral("the rule that keeps bill numbers unique is missing (the program adds it at its "
                                    "next start once no number is stored twice)"));
}

void checkIndexes(Findings& findings, const DataFacts& facts)
{
    // One sentence serves both indexes; %1 names what a lookup is searching for.
    const QString slow = QStringLiteral("is missing: looking up %1 reads the whole table (the program makes it at "
                                        "its next start)");
    if (facts.billNumberIndexed)
        findings.good(QStringLiteral("the index on bill numbers is there"));
    else
        findings.bad(QStringLiteral("the index on bill numbers ") + slow.arg(QStringLiteral("a bill")));
    if (facts.serialIndexed)
        findings.good(QStringLiteral("the index on stock serial numbers is there"));
    else
        findings.bad(QStringLiteral("the index on stock serial numbers ") + slow.arg(QStringLiteral("an item")));
}

}  // namespace

// Runs the file checks of runCheck silently and returns the problem texts; an empty list means
// nothing was found. It stops early at the same points runCheck does.
QStringList dataFileProblems(Context& context, const QString& path, const QString& password)
{
    QStringList problems;
    Findings findings{context, 0, &problems};
    if (!checkFileIsThere(findings, path))
        return problems;
    // The file is opened with the given password, not the one in the settings.
    const auto store = openDataFile(path, password);
    if (!checkOpens(findings, *store, false))
        return problems;
    // No progress callback is passed here, since nothing may be printed.
    const DataFacts facts = inspectDataFile(path, password);
    reportIntegrity(findings, facts);
    checkCounters(findings, *store, facts);
    checkIndexes(findings, facts);
    return problems;
}

namespace {

int runCheck(Context& context, const CommandLine& /*line*/)
{
    Findings findings{context};
    // A non-empty server setting selects the server; otherwise the data file named by the settings
    // is checked.
    const bool onServer = !context.settings.server.isEmpty();
    // A server has no file to look for, so only its name is printed before opening.
    if (onServer)
        context.print(QStringLiteral("Data server %1\n").arg(DataLocation::of(context.settings).displayName()));
    else if (!checkFileIsThere(findings, context.settings.dataFilePath()))
        return Failed;
    auto store = openDataStore(context.settings);
    if (!checkOpens(findings, *store, onServer))
        return Failed;

    DataFacts facts;
    if (onServer) {
        // Unreadable parts are reported here directly, because reportIntegrity, which would
        // otherwise do it, belongs to the file path.
        facts = inspectServer(context.settings.server);
        for (const QString& failure : facts.failures)
            findings.bad(QStringLiteral("%1 cannot be looked at").arg(failure));
        checkBillNumberRule(findings, facts);
    } else {
        {
            // The inner block ends the bar before any finding of the inspection is printed.
            ProgressBar bar(context, QStringLiteral("Checking the file"));
            facts = inspectDataFile(context.settings, bar.callback());
        }
        reportIntegrity(findings, facts);
    }
    // Counters and indexes are checked for both a file and a server.
    checkCounters(findings, *store, facts);
    checkIndexes(findings, facts);

    context.print(findings.problems == 0 ? QStringLiteral("Everything is in order.\n")
                                         : QStringLiteral("%1 problem(s) found.\n").arg(findings.problems));
    // The exit status follows the same count as the last line: Ok only when no problem was found.
    return findings.problems == 0 ? Ok : Failed;
}

}  // namespace

// runCheck ignores its command line, so check takes no arguments or options.
Command checkCommand()
{
    Command command;
    command.name = "check";
    command.summary = "Check the data (file or server): start-up checks, integrity, counters, indexes";
    command.description =
        QStringLiteral("Checks the data the settings name: that it opens (the data file with the password, or the "
                       "data server), the checks the program makes at start-up, SQLite's integrity check (a file) or "
                       "the rule that keeps bill numbers unique (a server), the counters against the stored bills "
                       "and items, and the indexes. Exits with 1 when anything is wrong.");
    command.run = runCheck;
    return command;
}

}  // namespace kv::admin
