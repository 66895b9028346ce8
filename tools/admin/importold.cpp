// kavolar-admin import-old OLD_FILE [NEW_FILE]: the old program's data file (Access 97) converted into a
// new data file of this program.

#include "admin/admin.h"
#include "admin/importcheck.h"
#include "admin/progressbar.h"
#include "legacy/importer.h"
#include "store/storeerror.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace kv::admin {

namespace {

// The file to write: the one named, or else the data file of the settings. Nothing when the settings name a
// database server instead, and says so.
std::optional<QString> newFilePath(Context& context, const QStringList& positional)
{
    if (positional.size() > 1)
        return QFileInfo(positional.at(1)).absoluteFilePath();
    if (!context.settings.server.isEmpty()) {
        context.say(QStringLiteral("kavolar-admin import-old: the settings name a database server, not a data file. "
                                   "Name the NEW_FILE to write, then copy it to the server with "
                                   "\"kavolar-admin copy NEW_FILE server\".\n"));
        return std::nullopt;
    }
    const QString path = QFileInfo(context.settings.dataFilePath()).absoluteFilePath();
    // An installed program makes its data folder at its first start; the shop may convert before that.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

// Converts with a progress bar. Nothing when the conversion failed or was stopped, and says why.
std::optional<legacy::ImportResult> convert(Context& context, const QString& oldPath, const QString& newPath)
{
    try {
        ProgressBar bar(context, QStringLiteral("Converting"), QStringLiteral("Checking the new file"));
        // The last call (every record copied) is followed by the checks, whose length is not known.
        return legacy::importOldFile(oldPath, newPath, context.settings.password, [&](qint64 done, qint64 total) {
            if (!bar.update(done < total ? done : 0, done < total ? total : 0))
                throw StoreError(StoreError::Failure,
                                 QStringLiteral("The conversion was stopped; nothing was written"));
        });
    } catch (const StoreError& e) {
        context.say(QStringLiteral("kavolar-admin import-old: %1\n").arg(describe(e)));
        if (e.code() == StoreError::CannotOpen && QFileInfo::exists(newPath))
            context.say(QStringLiteral("Name another NEW_FILE, or move %1 away first: it may hold the shop's data.\n")
                            .arg(newPath));
        return std::nullopt;
    }
}

// What the conversion warns of: what the importer noticed, what "check" finds in the new file, and every record
// holding what the old program could not have written (damage inside a record converts without a word).
QStringList conversionWarnings(Context& context, const QString& newPath, const legacy::ImportResult& result)
{
    QStringList warnings = result.warnings;
    try {
        for (const QString& problem : dataFileProblems(context, newPath, context.settings.password))
            warnings.append(QStringLiteral("kavolar-admin check finds in the new file: %1.").arg(problem));
        warnings += recordsTheOldProgramCouldNotWrite(newPath, context.settings.password);
    } catch (const StoreError& e) {
        // The file is made and in place: a check that cannot run is no reason to call the conversion failed.
        warnings.append(QStringLiteral("the new file could not be checked: %1.").arg(describe(e)));
    }
    return warnings;
}

void printSummary(Context& context, const QString& oldPath, const QString& newPath, const legacy::ImportResult& result,
                  const QStringList& warnings)
{
    for (const QString& left : result.leftoversRemoved)
        context.print(QStringLiteral("Removed %1, left by an earlier conversion that did not finish.\n").arg(left));
    context.print(QStringLiteral("Converted %1 into %2:\n").arg(oldPath, newPath));
    for (const legacy::ImportedTable& table : result.tables)
        context.print(QStringLiteral("  %1 %2 %3\n")
                          .arg(table.table, -8)
                          .arg(QLocale().toString(table.records))
                          .arg(table.records == 1 ? QStringLiteral("record") : QStringLiteral("records")));
    if (!result.skipped.isEmpty())
        context.print(QStringLiteral("Left out, as this program has no place for them: %1\n")
                          .arg(result.skipped.join(QStringLiteral(", "))));
    for (const QString& warning : warnings)
        context.say(QStringLiteral("Warning: %1\n").arg(warning));
    if (context.settings.server.isEmpty() && newPath == QFileInfo(context.settings.dataFilePath()).absoluteFilePath())
        context.print(QStringLiteral("The program opens it at its next start.\n"));
    if (!warnings.isEmpty())
        context.say(QStringLiteral("Converted with warnings (%1): the old file may be damaged where they say. Look at "
                                   "those records in the program before you use the new file, or convert an older "
                                   "copy of the old file; the old file is unchanged.\n")
                        .arg(warnings.size()));
}

int runImportOld(Context& context, const CommandLine& line)
{
    const QString oldPath = QFileInfo(line.argument(0)).absoluteFilePath();
    const std::optional<QString> newPath = newFilePath(context, line.arguments());
    if (!newPath)
        return Failed;
    const std::optional<legacy::ImportResult> result = convert(context, oldPath, *newPath);
    if (!result)
        return Failed;
    const QStringList warnings = conversionWarnings(context, *newPath, *result);
    printSummary(context, oldPath, *newPath, *result, warnings);
    return warnings.isEmpty() ? Ok : ConvertedWithWarnings;
}

}  // namespace

Command importOldCommand()
{
    Command command;
    command.name = "import-old";
    command.summary = "Convert the old program's data file (Access 97) into a new data file";
    command.description =
        QStringLiteral("Converts the old program's data file (Access 97, the same name dataq.kv7) into a new "
                       "encrypted data file of this program, keyed with the password in the settings, holding the "
                       "same records: the counters, every stock item and every bill in the old file's order, every "
                       "field. The old file is only read. An existing file is never replaced: the new one is "
                       "written under a temporary name and renamed into place only after its records were counted "
                       "and checked. Fields and tables this program has no place for are listed and left out; when "
                       "the old file lacks a table or field the program needs, or is damaged so that such a table "
                       "cannot be read whole or the counter record is missing, nothing is written.\n\n"
                       "The new file is then checked as \"kavolar-admin check\" checks, and each record holding what "
                       "the old program could not have written (a control character in a text, a bill or serial "
                       "number at or above its counter, a bill without a readable date, an amount that is not a "
                       "whole number of paise) is named in a warning. Exit status 3: converted with warnings.");
    command.arguments = {
        {"OLD_FILE", "The old program's data file."},
        {"NEW_FILE", "The data file to make (default: dataq.kv7 in the data folder of the settings).",
         Argument::Optional},
    };
    command.run = runImportOld;
    return command;
}

}  // namespace kv::admin
