// kavolar-admin import-stock FILE.csv: adds items as the stock entry panel does, all or none.

#include "admin/admin.h"
#include "admin/csv.h"
#include "admin/exchange.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "store/datafile.h"
#include "store/storeerror.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

namespace kv::admin {

namespace {

// "Selling price", "selling_price" and "SellingPrice" name the same column.
QString columnKey(const QString& header)
{
    QString key;
    for (QChar c : header.trimmed().toLower())
        if (c != u' ' && c != u'_' && c != u'-')
            key += c;
    return key;
}

constexpr int kMostErrorsShown = 30;

}  // namespace

StockImport readStockCsv(const QByteArray& content, const QString& enteredDate, const QLocale& locale)
{
    StockImport result;
    const csv::Parsed parsed = csv::parse(content);
    if (!parsed.error.isEmpty()) {
        result.errors.append(QStringLiteral("line %1: %2").arg(parsed.errorLine).arg(parsed.error));
        return result;
    }
    if (parsed.records.empty()) {
        result.errors.append(QStringLiteral("the file is empty; it needs a header row naming the columns"));
        return result;
    }
    const csv::Record& header = parsed.records.front();
    const char* wanted[] = {"name", "quantity", "selling price", "cost price"};
    int column[4];
    for (int k = 0; k < 4; ++k) {
        column[k] = -1;
        for (int i = 0; i < header.fields.size(); ++i)
            if (columnKey(header.fields[i]) == columnKey(QLatin1String(wanted[k])))
                column[k] = i;
        if (column[k] < 0)
            result.errors.append(
                QStringLiteral("line %1: the header row names no column \"%2\" (it needs name, quantity, selling "
                               "price and cost price)")
                    .arg(header.line)
                    .arg(QLatin1String(wanted[k])));
    }
    if (!result.errors.isEmpty())
        return result;

    for (size_t r = 1; r < parsed.records.size(); ++r) {
        const csv::Record& record = parsed.records[r];
        if (record.fields.size() == 1 && record.fields.first().isEmpty())
            continue;  // a blank line
        if (record.fields.size() != header.fields.size()) {
            result.errors.append(QStringLiteral("line %1: %2 fields, but the header row names %3 columns")
                                     .arg(record.line)
                                     .arg(record.fields.size())
                                     .arg(header.fields.size()));
            continue;
        }
        NewStockItem item{record.fields[column[0]], record.fields[column[1]], record.fields[column[2]],
                          record.fields[column[3]], enteredDate};
        bool readable = true;
        for (int k = 1; k < 4; ++k)
            if (!numberFromText(record.fields[column[k]], locale)) {
                readable = false;
                result.errors.append(QStringLiteral("line %1: the %2 \"%3\" is not a number")
                                         .arg(record.line)
                                         .arg(QLatin1String(wanted[k]), record.fields[column[k]]));
            }
        if (readable)
            result.items.push_back(item);
    }
    return result;
}

int runImportStock(Context& context, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Adds stock items from a CSV file (UTF-8, a header row naming the columns name, quantity, "
                       "selling price and cost price; other columns, like those of export stock, are ignored). Each "
                       "item is added as the stock entry panel adds it: the next serial number from counter B, "
                       "today's date. Either every row is stored or, when any row cannot be read, none; the rows "
                       "that cannot be read are listed with their line numbers."));
    parser.addPositionalArgument(QStringLiteral("FILE.csv"), QStringLiteral("The items to add."));
    if (const auto done = parseArguments(context, parser, "import-stock", args, 1, 1))
        return *done;

    const QString path = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        context.say(
            QStringLiteral("kavolar-admin import-stock: %1 cannot be read: %2\n").arg(path, file.errorString()));
        return Failed;
    }
    const StockImport read = readStockCsv(file.readAll(), dateText(Clock::current().now().date()));
    if (!read.errors.isEmpty()) {
        for (int i = 0; i < read.errors.size() && i < kMostErrorsShown; ++i)
            context.say(QStringLiteral("%1: %2\n").arg(path, read.errors[i]));
        if (read.errors.size() > kMostErrorsShown)
            context.say(QStringLiteral("... and %1 more.\n").arg(read.errors.size() - kMostErrorsShown));
        context.say(QStringLiteral("Nothing was stored.\n"));
        return Failed;
    }
    if (read.items.empty()) {
        context.print(QStringLiteral("%1 holds no items; nothing was stored.\n").arg(path));
        return Ok;
    }
    DataFileStore store(context.settings);
    const qint64 first = store.addStockItems(read.items);
    context.print(QStringLiteral("Added %1 stock items, serial numbers %2 to %3.\n")
                      .arg(read.items.size())
                      .arg(first)
                      .arg(first + qint64(read.items.size()) - 1));
    return Ok;
}

}  // namespace kv::admin
