#pragma once
// kavolar-admin: one small dispatcher over a table of subcommands. A subcommand is a function that gets
// the context (settings, streams) and its own arguments and returns the exit status; it lives
// in a file of its own (or with its group) and is listed once in commands.cpp.
//
// Everything a subcommand prints goes through the context, so tests run subcommands in-process.

#include "store/progress.h"
#include "store/settings.h"

#include <QIODevice>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QCommandLineParser;

namespace kv {
class DataLock;
class StoreError;
}  // namespace kv

namespace kv::admin {

enum Exit : int {
    Ok = 0,
    Failed = 1,                 // the work failed, or a check found problems
    Usage = 2,                  // the command line was not understood
    ConvertedWithWarnings = 3,  // import-old: the new file is made, but some records hold what cannot be right
};

struct Context {
    StoreSettings settings;
    QString programFolder;       // where the settings file kavolar.conf is looked for
    QIODevice* out = nullptr;    // results (stdout)
    QIODevice* err = nullptr;    // messages and the progress bar (stderr)
    bool errIsTerminal = false;  // the progress bar is drawn on a terminal only
    // Reads a secret (a password) with the prompt shown; no echo on a terminal. Nothing on end of input.
    std::function<std::optional<QString>(const QString& prompt)> readSecret;
    // True when the secrets come from a terminal (the new password is then asked twice).
    bool secretsFromTerminal = false;
    // Opens a finished file in the desktop's program for it; false with the reason when that cannot start.
    std::function<bool(const QString& path, QString* error)> openFile;

    void print(const QString& text) const;  // to out, UTF-8
    void say(const QString& text) const;    // to err, UTF-8
};

struct Command {
    const char* name;
    const char* summary;  // one line for the list of commands
    int (*run)(Context& context, const QStringList& args);
    bool usesDataFile = true;  // refused when the settings name a database server instead
    // True when this command line needs QtGui (an application object with a platform).
    bool (*needsGui)(const QStringList& args) = nullptr;
};

// Every subcommand, in the order of the usage text.
const std::vector<Command>& commands();

// Runs "kavolar-admin ARGS..." (args without the program name). --verbose, anywhere, goes with any command.
int run(Context& context, const QStringList& args);

// True when this command line needs a QGuiApplication rather than a QCoreApplication.
bool needsGui(const QStringList& args);

// Parses a subcommand's own arguments. Returns an exit status when the command is done (its --help was
// printed, or the arguments were wrong), nothing when it should go on.
std::optional<int> parseArguments(Context& context, QCommandLineParser& parser, const char* command,
                                  const QStringList& args, int minPositional, int maxPositional);

// Takes the data lock alone for work that replaces or re-keys the data file; says why not and returns false
// while any copy of the program (or another such command) uses the data, or when the lock cannot be had.
bool takeDataLockAlone(Context& context, DataLock& lock, const char* command);

// A StoreError as the tool prints it: the message and its number, and with --verbose the server's own text
// behind it.
QString describe(const StoreError& e);

// Asks for a stop of long work (Ctrl-C); the progress bar reports it to the work.
void requestStop();
bool stopRequested();
// Forgets a stop asked for (tests ask for one).
void clearStopRequest();

// The checks of "check" on the data file at path, opened with password, printing nothing: the problems found,
// in check's words (none: all is well).
QStringList dataFileProblems(Context& context, const QString& path, const QString& password);

// The subcommands.
int runCheck(Context& context, const QStringList& args);
int runBackup(Context& context, const QStringList& args);
int runRestore(Context& context, const QStringList& args);
int runExport(Context& context, const QStringList& args);
int runImportStock(Context& context, const QStringList& args);
int runReport(Context& context, const QStringList& args);
bool reportNeedsGui(const QStringList& args);
// Context::openFile of the installed tool: xdg-open, not waited for.
bool openWithDesktop(const QString& path, QString* error);
int runPassword(Context& context, const QStringList& args);
int runImportOld(Context& context, const QStringList& args);
int runServerInit(Context& context, const QStringList& args);
int runServerGrant(Context& context, const QStringList& args);
int runCopy(Context& context, const QStringList& args);

}  // namespace kv::admin
