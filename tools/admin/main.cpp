// kavolar-admin: checks, backs up, restores, exports, imports, reports on the shop's data file and
// changes its password; converts the old program's data file; makes a server ready and copies the data
// there and back. Same settings as the program; "kavolar-admin --help" lists the commands.

#include "admin/admin.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

void onInterrupt(int)
{
    // The first Ctrl-C stops long work cleanly (no half-written file is left); a second one ends the tool.
    kv::admin::requestStop();
    std::signal(SIGINT, SIG_DFL);
}

std::optional<QString> readSecret(const QString& prompt)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool any = false;
    for (int c; (c = std::getchar()) != EOF;) {
        any = true;
        if (c == '\n')
            break;
        line += char(c);
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString secret = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return secret;
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Only the PDF report draws; it gets the graphics part of Qt, headless unless a platform is set.
    std::unique_ptr<QCoreApplication> app;
    if (kv::admin::needsGui(args)) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    std::signal(SIGINT, onInterrupt);

    QFile out, err;
    out.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);

    kv::admin::Context context;
    context.programFolder = QCoreApplication::applicationDirPath();
    context.settings = kv::StoreSettings::load(context.programFolder);
    context.out = &out;
    context.err = &err;
    context.errIsTerminal = isatty(STDERR_FILENO);
    context.readSecret = readSecret;
    context.secretsFromTerminal = isatty(STDIN_FILENO);
    context.openFile = kv::admin::openWithDesktop;
    const int status = kv::admin::run(context, args);
    // What the command wrote is mostly still in the buffer: a full disk shows only here.
    if (!out.flush() || out.error() != QFileDevice::NoError) {
        err.write("kavolar-admin: standard output could not be written: " + out.errorString().toLocal8Bit() + "\n");
        return status == kv::admin::Ok ? kv::admin::Failed : status;
    }
    return status;
}
