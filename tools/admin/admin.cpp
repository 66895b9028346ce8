/*
 * Turns a kavolar-admin command line into a call of one declared command. run strips --verbose and
 * records it in a file-wide flag, then runCommand answers the top-level help, looks the command up
 * by name, and refuses when a setting was refused or a data-file-only command meets a server
 * setting. It then swaps in the opening password, builds a QCommandLineParser from the command's
 * declaration, and calls the command's run function through a CommandLine that reads that parser.
 * A StoreError from parsing or running becomes a message on err and the status Failed. The stop
 * flag and the verbose flag are shared by the free functions below.
 */
#include "admin/admin.h"

#include "common/instancelock.h"
#include "datacare/password.h"
#include "store/storeerror.h"

#include <QCommandLineParser>
#include <atomic>
#include <stdexcept>

namespace kv::admin {

namespace {

// Shared by requestStop, stopRequested and clearStopRequest. It is atomic, so a stop requested on
// one thread is seen by work polling it on another.
std::atomic<bool> g_stop{false};
// Set afresh by each call of run. describe adds the server's detail only while it is true.
bool g_verbose = false;

// A linear search for an exact name over commands(). An unknown name gives null, and if two
// commands had the same name the first declared would win.
const Command* find(const QString& name)
{
    for (const Command& c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// --verbose goes with every command, anywhere on the line: the line without it.
QStringList withoutVerbose(QStringList args)
{
    // removeAll drops every occurrence, so --verbose given twice counts as once. Other spellings
    // such as --verbose=1 stay in the line and reach the command's parser.
    args.removeAll(QStringLiteral("--verbose"));
    return args;
}

QString usage()
{
    QString text = QStringLiteral("Usage: kavolar-admin COMMAND [options] [arguments]\n\n"
                                  "Looks after the shop's data (a data file or a server), with the same settings "
                                  "as the program.\n\n"
                                  "Commands:\n");
    // arg with width -14 left-aligns the name in a 14-character field, so "backup" gets 8 spaces
    // before its summary. A name of 14 or more characters is not cut and runs straight into the
    // summary.
    for (const Command& c : commands())
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(c.name), -14).arg(QLatin1String(c.summary));
    text += QStringLiteral("\n\"kavolar-admin COMMAND --help\" tells more about a command; --verbose with any command "
                           "adds the server's own words to a message about it.\n");
    return text;
}

// Builds the command's parser from its declaration; -h/--help comes last in the list of options.
void declare(QCommandLineParser& parser, const Command& command)
{
    parser.setApplicationDescription(command.description);
    // An optional argument gets the syntax "[NAME]" in the help. A required one passes an empty
    // syntax, so the help shows its name unchanged.
    for (const Argument& argument : command.arguments)
        parser.addPositionalArgument(argument.name, argument.description,
                                     argument.need == Argument::Optional ? u'[' + argument.name + u']' : QString());
    // All of an option's names become aliases of one option. An empty valueName makes it a switch.
    for (const Option& option : command.options)
        parser.addOption(QCommandLineOption(option.names, option.description, option.valueName));
}

// The arguments before the first optional one must be given.
qsizetype requiredArguments(const Command& command)
{
    qsizetype count = 0;
    // Counting stops at the first Optional argument. For example, [Required, Optional, Required]
    // gives 1, which matches the rule that arguments after an optional one are optional too.
    for (const Argument& argument : command.arguments) {
        if (argument.need == Argument::Optional)
            break;
        ++count;
    }
    return count;
}

// The help of one command, from its declaration. Qt names the program file in the usage line; the tool
// names the command.
QString helpOf(const QCommandLineParser& parser, const QString& name)
{
    QString text = parser.helpText();
    const int options = text.indexOf(QLatin1String(" [options]"));
    // The help text starts with the usage line. Everything before " [options]" is swapped for
    // "Usage: kavolar-admin NAME". When the marker is absent (-1) or at the very start (0), the
    // text is left as it is.
    if (options > 0)
        text.replace(0, options, QStringLiteral("Usage: ") + name);
    return text;
}

// Reads a command's own arguments. Returns an exit status when the command is done (its --help was
// printed, or the arguments were wrong), nothing when it should go on.
std::optional<int> parse(Context& context, const Command& command, QCommandLineParser& parser, const QStringList& args)
{
    declare(parser, command);
    // --help is declared by hand as an ordinary option, so the code below answers it through
    // context.print like any other output.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    const QString name = QStringLiteral("kavolar-admin %1").arg(QLatin1String(command.name));
    // parse expects the program name first, so the display name is put in front. An unknown option
    // or a missing value gives Qt's error text and the status Usage.
    if (!parser.parse(QStringList{name} + args)) {
        context.say(QStringLiteral("%1: %2\n").arg(name, parser.errorText()));
        return Usage;
    }
    // Help is looked at only after a successful parse. So "backup --help --bogus" still reports
    // the unknown option rather than printing the help.
    if (parser.isSet(help)) {
        context.print(helpOf(parser, name));
        return Ok;
    }
    const qsizetype count = parser.positionalArguments().size();
    const qsizetype required = requiredArguments(command);
    // For backup, which declares DEST as required: no argument gives "an argument is missing", and
    // two arguments give "too many arguments". Both end with Usage.
    if (count < required || count > qsizetype(command.arguments.size())) {
        context.say(QStringLiteral("%1: %2 (see --help)\n")
                        .arg(name, count < required ? QStringLiteral("an argument is missing")
                                                    : QStringLiteral("too many arguments")));
        return Usage;
    }
    return std::nullopt;
}

int runCommand(Context& context, const QStringList& args)
{
    // With no command at all, the usage goes to err with the status Usage. An explicit help
    // request below goes to out with Ok.
    if (args.isEmpty()) {
        context.say(usage());
        return Usage;
    }
    const QString& name = args.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        context.print(usage());
        return Ok;
    }
    const Command* command = find(name);
    if (!command) {
        context.say(QStringLiteral("kavolar-admin: there is no command \"%1\"\n\n%2").arg(name, usage()));
        return Usage;
    }
    const QStringList rest = args.mid(1);
    // Any -h or --help after the name skips the settings checks and the password swap below. The
    // help can therefore be read while a setting is refused, or while a data-file-only command
    // faces a server.
    const bool helpOnly = rest.contains(QLatin1String("--help")) || rest.contains(QLatin1String("-h"));
    // A setting typed wrong is never taken for another value: the tool does nothing until it is corrected.
    if (!context.settings.refused.isEmpty() && !helpOnly) {
        // Every refused setting is reported, and then the command fails before its line is even
        // parsed.
        for (const QString& refused : context.settings.refused)
            context.say(QStringLiteral("kavolar-admin %1: %2\n").arg(name, refused));
        context.say(QStringLiteral("kavolar-admin %1: correct the setting first; nothing was done.\n").arg(name));
        return Failed;
    }
    if (command->dataFileOnly && !context.settings.server.isEmpty() && !helpOnly) {
        context.say(QStringLiteral("kavolar-admin %1: the settings name a database server (KAVOLAR_DB_SERVER or "
                                   "[data] server); this command works on the data file only.\n")
                        .arg(name));
        return Failed;
    }
    // A password change that was cut short leaves the former password in the settings file too.
    if (!helpOnly)
        context.settings = withOpeningPassword(context.settings);
    // Only StoreError is caught. Other exceptions, such as the std::logic_error from
    // CommandLine::declared, leave runCommand.
    try {
        QCommandLineParser parser;
        // The CommandLine holds a reference to parser, so parser has to live until command->run
        // returns. It does, because both stay inside this block.
        if (const auto done = parse(context, *command, parser, rest))
            return *done;
        return command->run(context, CommandLine(*command, parser));
    } catch (const StoreError& e) {
        context.say(QStringLiteral("kavolar-admin %1: %2\n").arg(name, describe(e)));
        return Failed;
    }
}

}  // namespace

// Context leaves out and err null by default, so both must be set before any command prints or
// says anything.
void Context::print(const QString& text) const { out->write(text.toUtf8()); }

void Context::say(const QString& text) const { err->write(text.toUtf8()); }

void requestStop() { g_stop = true; }
bool stopRequested() { return g_stop; }
void clearStopRequest() { g_stop = false; }

bool takeDataLockAlone(Context& context, DataLock& lock, const char* command)
{
    // The three outcomes: Taken lets the work go on. Busy names the data file and the lock file in
    // use. CannotOpen falls through to the general message built from lock.error(). Both false
    // returns tell the user nothing was changed.
    switch (lock.takeExclusive()) {
    case DataLock::Result::Taken: return true;
    case DataLock::Result::Busy:
        context.say(QStringLiteral("kavolar-admin %1: the program (or another kavolar-admin restore or password) is "
                                   "running on the data file %2: it holds its lock on %3. Close it first, on every "
                                   "computer that opens this file. Nothing was changed.\n")
                        .arg(QLatin1String(command), context.settings.dataFilePath(), lock.failedFile()));
        return false;
    case DataLock::Result::CannotOpen: break;
    }
    context.say(QStringLiteral("kavolar-admin %1: %2, so whether the program is running cannot be told. Nothing was "
                               "changed.\n")
                    .arg(QLatin1String(command), lock.error()));
    return false;
}

QString describe(const StoreError& e)
{
    // For example, a message M with code 5 becomes "M (error 5)".
    QString text = QStringLiteral("%1 (error %2)").arg(e.message()).arg(int(e.code()));
    // The server's English (and its inner names) is for whoever looks into a fault, not for the shop.
    if (g_verbose && !e.detail().isEmpty())
        text += QStringLiteral("\n  the server said: ") + QString(e.detail()).replace(u'\n', QLatin1String("\n    "));
    return text;
}

bool needsGui(const QStringList& args)
{
    // Strips --verbose the same way run does, so "--verbose export ..." still finds the command.
    // An empty or unknown line gives false.
    const QStringList line = withoutVerbose(args);
    const Command* command = line.isEmpty() ? nullptr : find(line.first());
    if (!command)
        return false;
    for (const Option& option : command->options) {
        if (option.gui != Option::NeedsGui)
            continue;
        for (const QString& name : option.names) {
            // One-character names are written as "-o" and longer ones as "--out". An option that
            // takes a value also matches the "--out=FILE" and "-o=FILE" forms, but not "-oFILE".
            const QString written = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
            for (const QString& arg : line.mid(1))
                if (arg == written || (!option.valueName.isEmpty() && arg.startsWith(written + u'=')))
                    return true;
        }
    }
    return false;
}

// Keeps references to both, so a CommandLine must not outlive the command or the parser it was
// made from.
CommandLine::CommandLine(const Command& command, const QCommandLineParser& parser)
    : m_command(command), m_parser(parser)
{}

QString CommandLine::declared(const char* option) const
{
    QString name = QLatin1String(option);
    // Any of a declared option's names is accepted and passed on unchanged to the parser.
    for (const Option& o : m_command.options)
        if (o.names.contains(name))
            return name;
    // A run function asking for an option its declaration lacks is the program's own mistake.
    throw std::logic_error(std::string("kavolar-admin ") + m_command.name + " has no option --" + option);
}

bool CommandLine::isSet(const char* option) const { return m_parser.isSet(declared(option)); }

QString CommandLine::value(const char* option) const { return m_parser.value(declared(option)); }

QStringList CommandLine::arguments() const { return m_parser.positionalArguments(); }

// QStringList::value gives an empty string for an index past the end, so an optional argument that
// was left out reads as empty.
QString CommandLine::argument(int at) const { return m_parser.positionalArguments().value(at); }

int run(Context& context, const QStringList& args)
{
    const QStringList line = withoutVerbose(args);
    // Verbose is on when stripping shortened the line. For example, ["backup", "--verbose", "d"]
    // becomes 2 items from 3.
    g_verbose = line.size() < args.size();
    return runCommand(context, line);
}

}  // namespace kv::admin
