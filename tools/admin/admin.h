#pragma once
// kavolar-admin: one small dispatcher over declared commands. A command is declared once, in a file of its
// own (or with its group): its name, help, options and arguments, and the function that runs it; the list of
// them is in commands.cpp. The dispatcher builds each command's parser from its declaration, answers --help
// and wrong command lines, and hands the run function its command line read.
//
// Everything a command prints goes through the context, so tests run commands in-process.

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

// An option of a command: a switch (--raw) or one that takes a value (-o FILE, --out FILE).
struct Option {
    enum Gui { NoGui, NeedsGui };
    QStringList names;  // short and long ("o", "out"); a run function asks for it by its long name
    QString description;
    QString valueName = {};  // what it takes ("FILE"); empty for a switch
    Gui gui = NoGui;         // NeedsGui: given, it has the command draw, so the tool starts with QtGui
};

// A positional argument of a command.
struct Argument {
    enum Need { Required, Optional };
    QString name;  // as the help shows it ("DEST"); an optional one is shown as [NAME]
    QString description;
    Need need = Required;  // the arguments after an optional one are optional too
};

class CommandLine;

// A command, declared once: what it is called and says about itself, what it takes, and what runs it. A
// function in the command's file returns it (exportCommand() in export.cpp); commands.cpp lists them.
struct Command {
    const char* name = "";
    const char* summary = "";  // one line for the list of commands
    QString description;       // the text of "kavolar-admin NAME --help"
    std::vector<Option> options;
    std::vector<Argument> arguments;
    int (*run)(Context& context, const CommandLine& line) = nullptr;
    bool dataFileOnly = false;  // refused when the settings name a database server instead
};

// A command's own part of the command line, read as its declaration says: the run function gets it once
// the line is understood (so it holds as many arguments as declared, and no unknown option).
class CommandLine {
public:
    CommandLine(const Command& command, const QCommandLineParser& parser);

    bool isSet(const char* option) const;     // option: the long name of a declared option
    QString value(const char* option) const;  // empty when not given
    QStringList arguments() const;            // the positional arguments given
    QString argument(int at) const;           // empty when not given

private:
    // The option's name, checked against the declaration (std::logic_error for a name not declared).
    QString declared(const char* option) const;

    const Command& m_command;
    const QCommandLineParser& m_parser;
};

// Every command, in the order of the usage text (commands.cpp).
const std::vector<Command>& commands();

// Runs "kavolar-admin ARGS..." (args without the program name). --verbose, anywhere, goes with any command.
int run(Context& context, const QStringList& args);

// True when this command line needs a QGuiApplication rather than a QCoreApplication: it gives an option
// declared NeedsGui.
bool needsGui(const QStringList& args);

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

// Context::openFile of the installed tool: xdg-open, not waited for.
bool openWithDesktop(const QString& path, QString* error);

}  // namespace kv::admin
