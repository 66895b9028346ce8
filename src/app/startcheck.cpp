/*
 * Active only when the environment variable is non-empty at construction; it then stands as the
 * message service for its lifetime, echoing each message to the error output, and mainWindowShown
 * reports the data file and queues an exit with code 0.
 */
#include "app/startcheck.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace kv {

StartCheck::StartCheck() : m_active(!qEnvironmentVariableIsEmpty(kVariable))
{
    if (m_active)
        MessageService::install(this);
}

StartCheck::~StartCheck()
{
    if (m_active)
        MessageService::install(nullptr);
}

void StartCheck::show(const QString& text, const QString&, MessageIcon)
{
    std::fprintf(stderr, "kavolar: message: %s\n", qPrintable(text));
    std::fflush(stderr);
}

void StartCheck::mainWindowShown(const QString& dataFilePath)
{
    if (!m_active)
        return;
    std::fprintf(stderr, "kavolar: main window shown, data file %s\n", qPrintable(dataFilePath));
    std::fflush(stderr);
    // A zero-delay single shot runs only after the events already queued, so the exit follows
    // them.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

}  // namespace kv
