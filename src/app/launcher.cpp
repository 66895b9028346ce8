/*
 * Default Launcher, backed by Qt: a document opens as a local-file URL through the desktop's
 * handler, a program starts detached with no arguments, and an executable is looked up on the
 * search path.
 */
#include "app/launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace kv {

bool Launcher::openDocument(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

bool Launcher::startDetached(const QString& program) { return QProcess::startDetached(program, {}); }

QString Launcher::findProgram(const QStringList& names)
{
    // The first name that resolves wins, so the list's order is the preference; an empty list
    // gives an empty text.
    for (const QString& name : names) {
        QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QStringList Launcher::calculatorPrograms()
{
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),         QStringLiteral("galculator"),
            QStringLiteral("mate-calc"),        QStringLiteral("qalculate-gtk"), QStringLiteral("xcalc")};
}

}  // namespace kv
