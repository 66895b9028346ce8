// make-old-datafile: writes the test fixture of the old program's data file (Access 97 format, see
// tests/support/oldfile.h), to try the conversion by hand.
//
//   make-old-datafile FILE [--extras] [--edited]

#include "oldfile.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    kv::test::OldFileOptions options;
    options.extras = args.removeAll(QStringLiteral("--extras")) > 0;
    options.edited = args.removeAll(QStringLiteral("--edited")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: make-old-datafile FILE [--extras] [--edited]\n");
        return 2;
    }
    if (!kv::test::writeOldFile(args.first(), options)) {
        std::fprintf(stderr, "make-old-datafile: %s cannot be written\n", qPrintable(args.first()));
        return 1;
    }
    return 0;
}
