#include "admin/admin.h"

#include "common/instancelock.h"
#include "datacare/password.h"
#include "store/storeerror.h"

#include <QCommandLineParser>
#include <atomic>

namespace kv::admin {

namespace {

std::atomic<bool> g_stop{false};
bool g_verbose = false;

const Command* find(const QString& name)
{
    for (const Command& c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QString usage()
{
    QString text = QStringLiteral("Usage: kavolar-admin COMMAND [options] [arguments]\n\n"
                                  "Looks after the shop's data (a data file or a server), with the same settings "
                                  "as the program.\n\n"
                                  "Commands:\n");
    for (const Command& c : commands())
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(c.name), -14).arg(QLatin1String(c.summary));
    text += QStringLiteral("\n\"kavolar-admin COMMAND --help\" tells more about a command; --verbose with any command "
                           "adds the server's own words to a message about it.\n");
    return text;
}

int runCommand(Context& context, const QStringList& args)
{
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
    const bool helpOnly = rest.contains(QLatin1String("--help")) || rest.contains(QLatin1String("-h"));
    // A setting typed wrong is never taken for another value: the tool does nothing until it is corrected.
    if (!context.settings.refused.isEmpty() && !helpOnly) {
        for (const QString& refused : context.settings.refused)
            context.say(QStringLiteral("kavolar-admin %1: %2\n").arg(name, refused));
        context.say(QStringLiteral("kavolar-admin %1: correct the setting first; nothing was done.\n").arg(name));
        return Failed;
    }
    if (command->usesDataFile && !context.settings.server.isEmpty() && !helpOnly) {
        context.say(QStringLiteral("kavolar-admin %1: the settings name a database server (KAVOLAR_DB_SERVER or "
                                   "[data] server); this command works on the data file only.\n")
                        .arg(name));
        return Failed;
    }
    // A password change that was cut short leaves the former password in the settings file too.
    if (!helpOnly)
        context.settings = withOpeningPassword(context.settings);
    try {
        return command->run(context, rest);
    } catch (const StoreError& e) {
        context.say(QStringLiteral("kavolar-admin %1: %2\n").arg(name, describe(e)));
        return Failed;
    }
}

}  // namespace

void Context::print(const QString& text) const { out->write(text.toUtf8()); }

void Context::say(const QString& text) const { err->write(text.toUtf8()); }

void requestStop() { g_stop = true; }
bool stopRequested() { return g_stop; }
void clearStopRequest() { g_stop = false; }

bool takeDataLockAlone(Context& context, DataLock& lock, const char* command)
{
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
    QString text = QStringLiteral("%1 (error %2)").arg(e.message()).arg(int(e.code()));
    // The server's English (and its inner names) is for whoever looks into a fault, not for the shop.
    if (g_verbose && !e.detail().isEmpty())
        text += QStringLiteral("\n  the server said: ") + QString(e.detail()).replace(u'\n', QLatin1String("\n    "));
    return text;
}

bool needsGui(const QStringList& args)
{
    const Command* command = args.isEmpty() ? nullptr : find(args.first());
    return command && command->needsGui && command->needsGui(args.mid(1));
}

std::optional<int> parseArguments(Context& context, QCommandLineParser& parser, const char* command,
                                  const QStringList& args, int minPositional, int maxPositional)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    const QString name = QStringLiteral("kavolar-admin %1").arg(QLatin1String(command));
    if (!parser.parse(QStringList{name} + args)) {
        context.say(QStringLiteral("%1: %2\n").arg(name, parser.errorText()));
        return Usage;
    }
    if (parser.isSet(help)) {
        // Qt names the program file in the usage line; the tool names the command.
        QString text = parser.helpText();
        const int options = text.indexOf(QLatin1String(" [options]"));
        if (options > 0)
            text.replace(0, options, QStringLiteral("Usage: ") + name);
        context.print(text);
        return Ok;
    }
    const int count = int(parser.positionalArguments().size());
    if (count < minPositional || count > maxPositional) {
        context.say(QStringLiteral("%1: %2 (see --help)\n")
                        .arg(name, count < minPositional ? QStringLiteral("an argument is missing")
                                                         : QStringLiteral("too many arguments")));
        return Usage;
    }
    return std::nullopt;
}

int run(Context& context, const QStringList& args)
{
    // --verbose goes with every command, anywhere on the line.
    QStringList line = args;
    g_verbose = line.removeAll(QStringLiteral("--verbose")) > 0;
    return runCommand(context, line);
}

}  // namespace kv::admin
