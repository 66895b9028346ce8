// kavolar-admin server-init [CONNECTION], server-grant ROLE [CONNECTION] and copy FROM TO: a shop's move to a
// PostgreSQL server (and back), and the rights of its tills' logins.
// A server is always named through DataLocation::displayName, so a password in a connection string never shows.

#include "admin/admin.h"
#include "admin/progressbar.h"
#include "datacare/copy.h"
#include "datacare/serverinit.h"
#include "newdata/datafilemaker.h"
#include "store/records.h"
#include "store/schema.h"
#include "store/storeerror.h"

#include <QFile>
#include <QFileInfo>

namespace kv::admin {

namespace {

// A data file named on the command line is made and shown by its full path.
DataLocation place(const QString& argument, const StoreSettings& settings)
{
    // A server location is kept as given; only a file path is made absolute, so messages show the
    // file whatever the working directory.
    DataLocation location = DataLocation::fromArgument(argument, settings);
    if (!location.isServer())
        location.filePath = QFileInfo(location.filePath).absoluteFilePath();
    return location;
}

// The connection a server command works on: its argument, or the settings' server. Empty (and said) when
// neither names one.
QString serverOf(Context& context, const QStringList& positional, int at, const char* command)
{
    // The CONNECTION is at index at; a missing argument or the word "server" both mean the server
    // of the settings.
    QString connection = positional.size() <= at || positional.at(at) == QLatin1String("server")
                             ? context.settings.server
                             : positional.at(at);
    // The empty case is reported here, so callers only need to return Usage.
    if (connection.isEmpty())
        context.say(QStringLiteral("kavolar-admin %1: no server is named: give a CONNECTION, or name the server in "
                                   "the settings ([data] server in kavolar.conf, or KAVOLAR_DB_SERVER).\n")
                        .arg(QLatin1String(command)));
    return connection;
}

// One help text, shared by the CONNECTION argument of server-init and server-grant.
const char* const kConnectionHelp =
    "A PostgreSQL connection string (\"host=shop-pc dbname=kavolar user=kavolar\" or "
    "postgresql://kavolar@shop-pc/kavolar; libpq's PG* variables and password file apply). Default, or "
    "\"server\": the server of the settings ([data] server, KAVOLAR_DB_SERVER).";

// Gives a till's login its rights and says which.
int grant(Context& context, const QString& connection, const QString& role, const char* command)
{
    // Notes from granting are said first, then the statements that were run are printed one per
    // indented line.
    const GrantOutcome outcome = grantTillRights(connection, role);
    for (const QString& note : outcome.notes)
        context.say(QStringLiteral("kavolar-admin %1: %2\n").arg(QLatin1String(command), note));
    context.print(QStringLiteral("Gave the login \"%1\" on the server %2 the rights a till needs:\n")
                      .arg(role, DataLocation{connection, {}, {}}.displayName()));
    for (const QByteArray& statement : outcome.statements)
        context.print(QStringLiteral("    %1\n").arg(QString::fromUtf8(statement)));
    return Ok;
}

int runServerInit(Context& context, const CommandLine& line)
{
    // server-init takes CONNECTION as its first argument.
    const QString connection = serverOf(context, line.arguments(), 0, "server-init");
    if (connection.isEmpty())
        return Usage;
    // The tables are made before any grant; with --grant, the command's result is the grant's.
    initServer(connection);
    context.print(QStringLiteral("Made the tables qq, Stocks and bills and their indexes on the server %1; the "
                                 "counters start at A = %2, B = %3.\n")
                      .arg(DataLocation{connection, {}, {}}.displayName())
                      .arg(schema::kFirstBillNumber)
                      .arg(schema::kFirstStockSerial));
    // --grant ROLE runs the same step as server-grant, on the same connection.
    if (line.isSet("grant"))
        return grant(context, connection, line.value("grant"), "server-init");
    return Ok;
}

int runServerGrant(Context& context, const CommandLine& line)
{
    // ROLE comes first, so CONNECTION is looked for at index 1.
    const QString connection = serverOf(context, line.arguments(), 1, "server-grant");
    if (connection.isEmpty())
        return Usage;
    return grant(context, connection, line.argument(0), "server-grant");
}

int runCopy(Context& context, const CommandLine& line)
{
    const DataLocation from = place(line.argument(0), context.settings);
    const DataLocation to = place(line.argument(1), context.settings);
    // A data file is made only for a file target that does not exist yet; a server target, or a
    // file that is already there, must hold the tables already.
    const bool makeFile = !to.isServer() && !QFileInfo::exists(to.filePath);
    if (makeFile) {
        QStringList leftovers;
        // Files left by an earlier run that did not finish are removed by createDataFile and
        // reported here, one line each.
        createDataFile(to.filePath, to.password, {}, &leftovers);
        for (const QString& left : leftovers)
            context.print(QStringLiteral("Removed %1, left by an earlier run that did not finish.\n").arg(left));
    }

    CopyCounts counts;
    try {
        // The bar lives inside the try, so it is destroyed before any error text is said.
        ProgressBar bar(context, QStringLiteral("Copying"));
        counts = copyData(from, to, [&](const CopyProgress& progress) {
            bar.setLabel(QStringLiteral("Copying %1").arg(progress.table));
            // A stop through the bar throws a StoreError, so it takes the same path as a failure:
            // the message is said and a file made here is removed.
            if (!bar.update(progress.done, progress.total))
                throw StoreError(StoreError::Failure, QStringLiteral("The copy was stopped; nothing was copied"));
        });
    } catch (const StoreError& e) {
        context.say(QStringLiteral("kavolar-admin copy: %1\n").arg(describe(e)));
        // A missing table with a server on either side points to server-init.
        if (e.code() == StoreError::TableMissing && (from.isServer() || to.isServer()))
            context.say(QStringLiteral("A new server gets its tables with \"kavolar-admin server-init\".\n"));
        // Only a file made by this run is removed; a target file that existed before is left
        // alone.
        if (makeFile && QFile::remove(to.filePath))
            context.say(QStringLiteral("The new data file %1 made for the copy was removed again.\n").arg(to.filePath));
        return Failed;
    }

    // Printed only after a copy that succeeded, since on failure the new file is removed.
    if (makeFile)
        context.print(
            QStringLiteral("Made the new data file %1, keyed with the password in the settings.\n").arg(to.filePath));
    // Formats a count in the default locale and uses the singular label only for exactly 1: 1
    // bill, 0 bills, 2 bills.
    const auto counted = [](qint64 count, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(QLocale().toString(count), QLatin1String(count == 1 ? one : many));
    };
    context.print(QStringLiteral("Copied %1 to %2: %3, %4, %5; the indexes are made there.\n")
                      .arg(from.displayName(), to.displayName(),
                           counted(counts.counters, "counter record", "counter records"),
                           counted(counts.items, "stock item", "stock items"), counted(counts.bills, "bill", "bills")));
    return Ok;
}

}  // namespace

Command serverInitCommand()
{
    // Each factory fills a Command with its name, help and runner; server-init takes an optional
    // CONNECTION and the --grant ROLE option.
    Command command;
    command.name = "server-init";
    command.summary = "Make the tables on a new PostgreSQL server";
    command.description =
        QStringLiteral("Makes the tables of the shop's data on a PostgreSQL server: qq, Stocks and bills with the "
                       "fields of the data file, their indexes, and the counter record (A = 100001, B = 1), in one "
                       "transaction, in the first schema of the connection's search path. The database and its user "
                       "must exist already (the server's own tools make them). Refuses when any of the three tables "
                       "is there already; nothing is changed then. Afterwards copy puts a shop's data there.");
    command.arguments = {{"CONNECTION", kConnectionHelp, Argument::Optional}};
    command.options = {
        {{"grant"}, "Then give the login ROLE the rights a till needs (as server-grant does).", "ROLE"},
    };
    command.run = runServerInit;
    return command;
}

Command serverGrantCommand()
{
    // server-grant takes ROLE, then an optional CONNECTION, the order runServerGrant reads them
    // in.
    Command command;
    command.name = "server-grant";
    command.summary = "Give a till's login on the server the rights it needs";
    command.description = QStringLiteral(
        "Gives the login ROLE (a PostgreSQL role that tills connect as) every right a till needs on the shop's "
        "tables, and nothing more: to read and change the counters (qq), to read, add and change stock items "
        "(stocks), to read and add bills (bills), to read and keep the program's own tables (kavolar_bill_dates, "
        "kavolar_backups), to run the functions of the tables' triggers, and to reach their schema. Tills then need "
        "no other right (LISTEN and NOTIFY need none); restore and copy onto the server stay with the owner. A "
        "server made by an older program first gets the program's own tables, triggers and indexes it lacks. Run "
        "it with a connection of the tables' owner; the role must exist already (\"sudo -u postgres createuser "
        "--pwprompt ROLE\").");
    command.arguments = {
        {"ROLE", "The login the tills connect as."},
        {"CONNECTION", kConnectionHelp, Argument::Optional},
    };
    command.run = runServerGrant;
    return command;
}

Command copyCommand()
{
    // copy takes FROM and TO, both resolved by place, so a relative file path works and is shown
    // in full.
    Command command;
    command.name = "copy";
    command.summary = "Copy all data between a data file and a server, either way";
    command.description =
        QStringLiteral("Copies all of the shop's data (the counters, every stock item and every bill, in the order "
                       "of adding) from a data file to a PostgreSQL server, from a server to a data file, or between "
                       "two of either, and makes the indexes there. The target must hold the tables and no data: a "
                       "server made ready with server-init, or a new data file (made here, keyed with the password "
                       "in the settings, when TO names a file that is not there yet). It is written in one "
                       "transaction that commits only when the records of every table are counted equal to the "
                       "source's; when the target holds data already, or anything fails, nothing is changed.");
    command.arguments = {
        {"FROM",
         "Where the data is: \"file\" (the data file of the settings), \"server\" (the server of the settings), "
         "a connection string (postgresql://... or key=value settings), or the path of a data file (opened "
         "with the password in the settings)."},
        {"TO", "Where it goes, named in the same ways."},
    };
    command.run = runCopy;
    return command;
}

}  // namespace kv::admin
