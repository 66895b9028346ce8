// kavolar-newdata: makes a new, empty data file for the program (it never makes one itself).
//
//   kavolar-newdata [--demo] [--items N] [--bills N] [--default-password] [FILE]
//
// FILE defaults to the data file the program would open (its settings: see README). An existing file
// is never overwritten. --default-password keys the file with the password the program is delivered
// with whatever the settings say: the build makes the package's starter file so.

#include "newdata/datafilemaker.h"
#include "store/settings.h"
#include "store/storeerror.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes a new data file for kavolar."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("demo"), QStringLiteral("Fill in a small stock list to try the program with.")});
    parser.addOption({QStringLiteral("items"), QStringLiteral("Add N made-up stock items."), QStringLiteral("N")});
    parser.addOption({QStringLiteral("bills"),
                      QStringLiteral("Add N made-up saved bills, %1 a day up to today.").arg(kv::kGeneratedBillsPerDay),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("default-password"),
                      QStringLiteral("Key the file with the password the program is delivered with, ignoring the "
                                     "settings.")});
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("The file to make (default: the program's data file)."));
    parser.process(app);

    const kv::StoreSettings settings = kv::StoreSettings::load(QCoreApplication::applicationDirPath());
    // The same settings as the program's: a value typed wrong is refused here as well.
    if (!settings.refused.isEmpty()) {
        for (const QString& refused : settings.refused)
            std::fprintf(stderr, "kavolar-newdata: %s\n", qPrintable(refused));
        std::fprintf(stderr, "kavolar-newdata: correct the setting first; nothing was made.\n");
        return 1;
    }
    const QStringList args = parser.positionalArguments();
    const QString path = args.isEmpty() ? settings.dataFilePath() : args.first();
    // The user's data folder of an installed program may not exist yet.
    if (args.isEmpty())
        QDir().mkpath(settings.dataFolder);
    const QString password =
        parser.isSet(QStringLiteral("default-password")) ? kv::StoreSettings::defaultPassword() : settings.password;

    kv::NewDataOptions options;
    options.demoStock = parser.isSet(QStringLiteral("demo"));
    options.generatedItems = parser.value(QStringLiteral("items")).toInt();
    options.generatedBills = parser.value(QStringLiteral("bills")).toInt();
    QStringList leftovers;
    const auto tellLeftovers = [&] {
        for (const QString& left : leftovers)
            std::printf("Removed %s, left by an earlier run that did not finish.\n", qPrintable(left));
    };
    try {
        kv::createDataFile(path, password, options, &leftovers);
    } catch (const kv::StoreError& e) {
        tellLeftovers();
        std::fprintf(stderr, "kavolar-newdata: %s\n", qPrintable(e.message()));
        return 1;
    }
    tellLeftovers();
    std::printf("Made %s\n", qPrintable(path));
    return 0;
}
