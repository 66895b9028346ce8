// kavolar-admin export stock|bills [--out FILE]: CSV, streamed a chunk of records at a time.

#include "admin/admin.h"
#include "admin/csv.h"
#include "admin/exchange.h"
#include "admin/outputfile.h"
#include "admin/progressbar.h"
#include "store/datastore.h"
#include "store/storeerror.h"

#include <QFileInfo>
#include <array>

namespace kv::admin {

// The order matches the fields exportStock writes on each row; readStockCsv matches columns by
// name, so this order is not required when reading.
const QStringList kStockColumns{QStringLiteral("serial number"), QStringLiteral("name"),
                                QStringLiteral("quantity"),      QStringLiteral("selling price"),
                                QStringLiteral("cost price"),    QStringLiteral("date entered")};

namespace {

// Nine columns, in the order of the fields exportBills passes to writeUtf8.
const QStringList kBillColumns{
    QStringLiteral("bill number"), QStringLiteral("date"),       QStringLiteral("buyer"),
    QStringLiteral("line"),        QStringLiteral("item"),       QStringLiteral("quantity"),
    QStringLiteral("price"),       QStringLiteral("line total"), QStringLiteral("grand total")};

// The line numbers as the export writes them.
const std::array<QByteArray, kBillLines> kLineNumbers = [] {
    // The texts "1" up to kBillLines are made once, so each bill row passes ready bytes instead of
    // formatting a number.
    std::array<QByteArray, kBillLines> numbers;
    for (int n = 0; n < kBillLines; ++n)
        numbers[size_t(n)] = QByteArray::number(n + 1);
    return numbers;
}();

// Writes the header, then whatever rows `each` hands to the writer while the store reads; stops the
// reading when the device refuses a write.
template <typename Each>
qint64 writeCsv(QIODevice* device, const QStringList& header, const ProgressFn& progress, csv::Formulas formulas,
                const Each& each)
{
    csv::Writer writer(device, formulas);
    // write() sends the header to the device at once; a refusal is only remembered in the writer
    // and surfaces at the last flush.
    writer.write(header);
    qint64 count = 0;
    try {
        // The reading callback answers false as soon as a write has been refused or the progress
        // callback asks to stop, so the store stops reading early.
        count = each(writer,
                     [&](qint64 done, qint64 total) { return writer.ok() && (!progress || progress(done, total)); });
    } catch (const StoreError&) {
        // After a refused write, the StoreError that the stop causes is dropped, so the error
        // reported below is the device's, with its errorString.
        if (writer.ok())
            throw;  // the store's own failure, or a stop asked for; a refused write is told below
    }
    // Writes what writeUtf8 still holds (up to 64 KiB); false here also covers any earlier refused
    // write.
    if (!writer.flush())
        throw StoreError(StoreError::Failure,
                         QStringLiteral("the CSV could not be written: %1").arg(device->errorString()));
    return count;
}

}  // namespace

qint64 exportStock(const StoreSettings& settings, QIODevice* device, const ProgressFn& progress, csv::Formulas formulas)
{
    return writeCsv(device, kStockColumns, progress, formulas, [&](csv::Writer& writer, const ProgressFn& reading) {
        // Each export opens its own store from the settings; forEachStockItem's result is the
        // count returned.
        return openDataStore(settings)->forEachStockItem(
            [&](const StockItemRecord& r) {
                writer.write({r.serial, r.name, r.quantity, r.sellingPrice, r.costPrice, r.enteredDate});
            },
            reading);
    });
}

qint64 exportBills(const StoreSettings& settings, QIODevice* device, const ProgressFn& progress, csv::Formulas formulas)
{
    return writeCsv(device, kBillColumns, progress, formulas, [&](csv::Writer& writer, const ProgressFn& reading) {
        // The stored texts go out as they are, without a QString on the way.
        return openDataStore(settings)->readBills(
            BillFields::All, {},
            [&](const BillView& bill) {
                bool any = false;
                for (int n = 0; n < kBillLines; ++n) {
                    if (bill.item(n).isEmpty() && bill.quantity(n).isEmpty() && bill.price(n).isEmpty() &&
                        bill.lineTotal(n).isEmpty())
                        continue;
                    any = true;
                    // The bill's number, date, buyer and grand total are repeated on every row of
                    // that bill.
                    writer.writeUtf8({bill.number(), bill.date(), bill.buyer(), kLineNumbers[size_t(n)], bill.item(n),
                                      bill.quantity(n), bill.price(n), bill.lineTotal(n), bill.grandTotal()});
                }
                // A bill without lines still shows up, with its line fields empty.
                if (!any)
                    writer.writeUtf8({bill.number(), bill.date(), bill.buyer(), {}, {}, {}, {}, {}, bill.grandTotal()});
            },
            reading);
    });
}

namespace {

int runExport(Context& context, const CommandLine& line)
{
    const QString what = line.argument(0);
    if (what != QLatin1String("stock") && what != QLatin1String("bills")) {
        context.say(QStringLiteral("kavolar-admin export: say stock or bills, not \"%1\"\n").arg(what));
        // Anything but stock or bills, including no argument, is a usage error before any file is
        // made.
        return Usage;
    }
    const bool bills = what == QLatin1String("bills");
    const csv::Formulas formulas = line.isSet("raw") ? csv::Formulas::Raw : csv::Formulas::Guarded;

    // A file is written under a temporary name and renamed when complete: no half-written CSV is left.
    const QString target = line.value("out");
    // Made even without --out, where it is never created; cannotWrite reads its errorString either
    // way.
    OutputFile file(target);
    const auto cannotWrite = [&] {
        context.say(QStringLiteral("kavolar-admin export: %1 cannot be written: %2\n")
                        .arg(QFileInfo(target).absoluteFilePath(), file.errorString()));
        return Failed;
    };
    // Standard output is the default; with --out the temporary file takes its place.
    QIODevice* device = context.out;
    if (line.isSet("out")) {
        if (!file.create())
            return cannotWrite();
        device = &file;
    }
    qint64 count = 0;
    {
        // The block ends the bar before the summary is printed.
        ProgressBar bar(context, bills ? QStringLiteral("Exporting bills") : QStringLiteral("Exporting stock"));
        count = bills ? exportBills(context.settings, device, bar.callback(), formulas)
                      : exportStock(context.settings, device, bar.callback(), formulas);
    }
    if (line.isSet("out")) {
        // commit() puts the finished file under its name; when it fails, the message uses the same
        // wording as a failed create().
        if (!file.commit())
            return cannotWrite();
        // The summary is given only with --out.
        context.say(QStringLiteral("Exported %1 %2 to %3.\n")
                        .arg(count)
                        .arg(bills ? QStringLiteral("bills") : QStringLiteral("stock items"),
                             QFileInfo(target).absoluteFilePath()));
    }
    return Ok;
}

}  // namespace

Command exportCommand()
{
    Command command;
    command.name = "export";
    command.summary = "Write the stock or the bills as CSV";
    command.description = QStringLiteral(
        "Writes the stock table or the bills as CSV (RFC 4180, UTF-8, a header row). Stock: one row per item; "
        "numbers are written in this computer's locale, exactly as stored, so that import-stock reads them back "
        "unchanged. Bills: one row per bill line, with the bill's number, date, buyer and grand total on every row; "
        "every text as the bill holds it, but for the apostrophe below.\n\n"
        "A spreadsheet would run a text that begins with = + - or @ as a formula; such a text (unless it is a plain "
        "number) is written with an apostrophe before it, which spreadsheets take as text. import-stock takes the "
        "apostrophe off again. --raw writes every text exactly as stored.\n\n"
        "A file written with --out is readable by its owner only.");
    command.arguments = {{"stock|bills", "What to export."}};
    // "o" and "out" name the same option, which takes FILE; raw is a flag with no value.
    command.options = {
        {{"o", "out"}, "Write to FILE (default: standard output).", "FILE"},
        {{"raw"}, "Write every text exactly as stored, formulas too (no apostrophe)."},
    };
    command.run = runExport;
    return command;
}

}  // namespace kv::admin
