#pragma once
// Starting the help page and the calculator: separate programs the shop's desktop provides. Goes
// through a service so that tests start nothing.

#include "common/seam.h"

#include <QString>
#include <QStringList>

namespace kv {

class Launcher : public Seam<Launcher> {
public:
    virtual ~Launcher() = default;
    // Opens a document with the desktop's default handler, the path passed as one argument (no shell).
    virtual bool openDocument(const QString& path);
    // Starts a program without waiting for it.
    virtual bool startDetached(const QString& program);
    // The full path of the first of the programs found on the search path, or an empty text.
    virtual QString findProgram(const QStringList& names);

    // Calculators tried in this order.
    static QStringList calculatorPrograms();
};

}  // namespace kv
