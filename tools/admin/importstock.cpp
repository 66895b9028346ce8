// kavolar-admin import-stock FILE.csv: adds items as the stock entry panel does, all or none.

#include "admin/admin.h"
#include "admin/csv.h"
#include "admin/exchange.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "store/datastore.h"
#include "store/storeerror.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <set>

namespace kv::admin {

namespace {

// "Selling price", "selling_price" and "SellingPrice" name the same column.
QString columnKey(const QString& header)
{
    // Trims, lower-cases and drops spaces, underscores and hyphens: " Cost-Price" and "cost_price"
    // both give "costprice".
    QString key;
    for (QChar c : header.trimmed().toLower())
        if (c != u' ' && c != u'_' && c != u'-')
            key += c;
    return key;
}

// sayErrors prints at most this many errors and only counts the rest.
constexpr int kMostErrorsShown = 30;

// The columns read, as the help names them; the serial number column is the only one that may be missing.
constexpr size_t kSerial = 4;
// The order is relied on: indices 0 to 3 fill the item's texts in this order, numbersReadable
// checks 1 to 3, and kSerial must be the index of "serial number".
const char* const kReadColumns[] = {"name", "quantity", "selling price", "cost price", "serial number"};

// A serial number as counter B gives them: a whole number from 1 up (one the store binds exactly).
std::optional<qint64> serialFromText(const QString& text, const QLocale& locale)
{
    const std::optional<double> value = numberFromText(text, locale);
    // Rejects values below 1, fractions and values from 9e15 up. 9e15 is below 2^53, so each
    // accepted value is a whole double held exactly and converts to qint64 without loss. "12"
    // gives 12, while "0" and "3.5" give nothing.
    if (!value || *value < 1 || *value >= 9e15 || *value != std::floor(*value))
        return std::nullopt;
    return qint64(*value);
}

void sayErrors(const Context& context, const QString& path, const QStringList& errors)
{
    // With 45 errors, the first 30 are printed, then "... and 15 more."
    for (int i = 0; i < errors.size() && i < kMostErrorsShown; ++i)
        context.say(QStringLiteral("%1: %2\n").arg(path, errors[i]));
    if (errors.size() > kMostErrorsShown)
        context.say(QStringLiteral("... and %1 more.\n").arg(errors.size() - kMostErrorsShown));
}

// "Added 3 stock items, serial numbers 5 to 7.", with the lowest and highest when some between are not
// among them.
QString countedSerials(const char* verb, std::vector<qint64> serials)
{
    // Callers pass only a non-empty list; a single serial gets the singular wording.
    if (serials.size() == 1)
        return QStringLiteral("%1 1 stock item, serial number %2.\n").arg(QLatin1String(verb)).arg(serials.front());
    std::sort(serials.begin(), serials.end());
    // The serials are consecutive when the span equals the count less one. 5, 6, 7 gives "serial
    // numbers 5 to 7"; 5, 6, 9 gives "from 5 to 9 (not every number between)".
    const bool consecutive = serials.back() - serials.front() == qint64(serials.size()) - 1;
    return QStringLiteral("%1 %2 stock items, serial numbers %3%4 to %5%6.\n")
        .arg(QLatin1String(verb))
        .arg(serials.size())
        .arg(consecutive ? QString() : QStringLiteral("from "))
        .arg(serials.front())
        .arg(serials.back())
        .arg(consecutive ? QString() : QStringLiteral(" (not every number between)"));
}

// Where each read column is in the header row (kReadColumns' order); -1 for a serial number column that is
// not there. Says in errors when a column is missing or named twice.
using Columns = std::array<int, std::size(kReadColumns)>;

Columns findColumns(const csv::Record& header, QStringList& errors)
{
    Columns column;
    for (size_t k = 0; k < column.size(); ++k) {
        column[k] = -1;
        // Every header field is compared, not just the first match, so a second column of the same
        // name is found.
        for (int i = 0; i < header.fields.size(); ++i) {
            if (columnKey(header.fields[i]) != columnKey(QLatin1String(kReadColumns[k])))
                continue;
            // Which of two columns of one name holds the values is anyone's guess: neither is taken.
            if (column[k] >= 0)
                errors.append(
                    QStringLiteral("line %1: the header row names the column \"%2\" twice (columns %3 and %4)")
                        .arg(header.line)
                        .arg(QLatin1String(kReadColumns[k]))
                        .arg(column[k] + 1)
                        .arg(i + 1));
            else
                column[k] = i;
        }
        // A missing serial number column stays -1 without an error, and readStockCsv turns that
        // into result.serials being false. A duplicate keeps the first index, but its error stops
        // readStockCsv before any row is read.
        if (column[k] < 0 && k != kSerial)
            errors.append(QStringLiteral("line %1: the header row names no column \"%2\" (it needs name, quantity, "
                                         "selling price and cost price)")
                              .arg(header.line)
                              .arg(QLatin1String(kReadColumns[k])));
    }
    return column;
}

// Reads the rows after the header into the result: each row whose fields can all be read is an item, each
// one that cannot gives its errors.
class RowReader {
public:
    // Holds references to the columns, date, locale and result, which must outlive it;
    // readStockCsv keeps them all alive across its row loop.
    RowReader(const Columns& column, const QString& enteredDate, const QLocale& locale, csv::Formulas formulas,
              StockImport& result)
        : m_column(column), m_enteredDate(enteredDate), m_locale(locale), m_formulas(formulas), m_result(result)
    {}

    void read(const csv::Record& record, qsizetype columns)
    {
        if (record.fields.size() == 1 && record.fields.first().isEmpty())
            return;  // a blank line
        // A row whose field count differs from the header's gets one error, and nothing else is
        // checked on it.
        if (record.fields.size() != columns) {
            m_result.errors.append(QStringLiteral("line %1: %2 fields, but the header row names %3 columns")
                                       .arg(record.line)
                                       .arg(record.fields.size())
                                       .arg(columns));
            return;
        }
        // The texts are kept as written, after unguarding. The numbers are only checked here, and
        // the serial stays empty until readSerial sets it.
        ImportedStockItem item{std::nullopt,
                               {value(record, 0), value(record, 1), value(record, 2), value(record, 3), m_enteredDate}};
        bool readable = numbersReadable(record);
        // readSerial goes first in the && so it runs even when a number failed, and every error of
        // the row is listed. With no serial column, or an empty serial, the item has none.
        if (m_result.serials && !value(record, kSerial).trimmed().isEmpty())
            readable = readSerial(record, item) && readable;
        if (readable) {
            // items and lines grow together, so index i of one matches index i of the other;
            // sayStoredAlready relies on that.
            m_result.items.push_back(item);
            m_result.lines.push_back(record.line);
        }
    }

private:
    QString value(const csv::Record& record, size_t k) const
    {
        // m_column[kSerial] is -1 when there is no serial column, but kSerial is read only when
        // result.serials is set.
        const QString& text = record.fields[m_column[k]];
        return m_formulas == csv::Formulas::Guarded ? csv::unguarded(text) : text;
    }

    // The quantity and the two prices.
    bool numbersReadable(const csv::Record& record)
    {
        bool readable = true;
        // All three fields are checked without stopping at the first failure, so each bad field
        // gives its own error.
        for (size_t k = 1; k < 4; ++k)
            if (!numberFromText(value(record, k), m_locale)) {
                readable = false;
                m_result.errors.append(QStringLiteral("line %1: the %2 \"%3\" is not a number")
                                           .arg(record.line)
                                           .arg(QLatin1String(kReadColumns[k]), csv::shown(value(record, k))));
            }
        return readable;
    }

    // A serial number given: a whole number from 1 up, on no other line.
    bool readSerial(const csv::Record& record, ImportedStockItem& item)
    {
        item.serial = serialFromText(value(record, kSerial), m_locale);
        if (!item.serial) {
            m_result.errors.append(QStringLiteral("line %1: the serial number \"%2\" is not a whole number from 1 up")
                                       .arg(record.line)
                                       .arg(csv::shown(value(record, kSerial))));
            return false;
        }
        if (const auto [at, added] = m_lineOfSerial.emplace(*item.serial, record.line); !added) {
            m_result.errors.append(QStringLiteral("line %1: serial number %2 is on line %3 as well")
                                       .arg(record.line)
                                       .arg(*item.serial)
                                       .arg(at->second));
            return false;
        }
        return true;
    }

    const Columns& m_column;
    const QString& m_enteredDate;
    const QLocale& m_locale;
    csv::Formulas m_formulas;
    StockImport& m_result;
    std::map<qint64, int> m_lineOfSerial;
};

}  // namespace

// Returns with errors as soon as parsing or the header fails. Otherwise every row is read, so all
// row errors are listed together; runImportStock stores only when errors is empty.
StockImport readStockCsv(const QByteArray& content, const QString& enteredDate, const QLocale& locale,
                         csv::Formulas formulas)
{
    StockImport result;
    const csv::Parsed parsed = csv::parse(content);
    // A parse error ends the reading, and no header or row is looked at.
    if (!parsed.error.isEmpty()) {
        result.errors.append(QStringLiteral("line %1: %2").arg(parsed.errorLine).arg(parsed.error));
        return result;
    }
    if (parsed.records.empty()) {
        result.errors.append(QStringLiteral("the file is empty; it needs a header row naming the columns"));
        return result;
    }
    const csv::Record& header = parsed.records.front();
    const Columns column = findColumns(header, result.errors);
    // Header errors stop here, before any row, since the column indices may be unusable.
    if (!result.errors.isEmpty())
        return result;
    result.serials = column[kSerial] >= 0;
    RowReader rows(column, enteredDate, locale, formulas, result);
    // Record 0 is the header; each later record must have as many fields as it.
    for (size_t r = 1; r < parsed.records.size(); ++r)
        rows.read(parsed.records[r], header.fields.size());
    return result;
}

namespace {

// The import is refused: the lines of the serial numbers stored already.
void sayStoredAlready(const Context& context, const QString& path, const StockImport& read,
                      const std::vector<qint64>& storedAlready)
{
    QStringList errors;
    // The set is only for lookup. The walk goes over the file's items, so errors come out in line
    // order, each with its line from read.lines.
    const std::set<qint64> stored(storedAlready.begin(), storedAlready.end());
    for (size_t i = 0; i < read.items.size(); ++i)
        if (read.items[i].serial && stored.count(*read.items[i].serial))
            errors.append(QStringLiteral("line %1: serial number %2 is stored already")
                              .arg(read.lines[i])
                              .arg(*read.items[i].serial));
    sayErrors(context, path, errors);
    context.say(QStringLiteral("Nothing was stored. To change the stored items of those serial numbers, run "
                               "the import again with --update.\n"));
}

int runImportStock(Context& context, const CommandLine& line)
{
    const QString path = QFileInfo(line.argument(0)).absoluteFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        context.say(
            QStringLiteral("kavolar-admin import-stock: %1 cannot be read: %2\n").arg(path, file.errorString()));
        return Failed;
    }
    // Every item gets today's date, read once, as its entered date; --raw chooses Formulas::Raw.
    const StockImport read = readStockCsv(file.readAll(), dateText(Clock::current().now().date()), QLocale(),
                                          line.isSet("raw") ? csv::Formulas::Raw : csv::Formulas::Guarded);
    // Any read error means the data store is never opened.
    if (!read.errors.isEmpty()) {
        sayErrors(context, path, read.errors);
        context.say(QStringLiteral("Nothing was stored.\n"));
        return Failed;
    }
    // A file with a header and no rows is not a failure.
    if (read.items.empty()) {
        context.print(QStringLiteral("%1 holds no items; nothing was stored.\n").arg(path));
        return Ok;
    }
    // The second argument carries --update.
    const StockImportOutcome outcome =
        openDataStore(context.settings)->importStockItems(read.items, line.isSet("update"));
    // A non-empty stored list is the refusal: the serial numbers found stored already are reported
    // by line, and the run fails.
    if (!outcome.stored.empty()) {
        sayStoredAlready(context, path, read, outcome.stored);
        return Failed;
    }
    // Each non-empty list gets its own line.
    if (!outcome.added.empty())
        context.print(countedSerials("Added", outcome.added));
    if (!outcome.changed.empty())
        context.print(countedSerials("Changed", outcome.changed));
    return Ok;
}

}  // namespace

// The option names given here are the ones line.isSet checks in runImportStock.
Command importStockCommand()
{
    Command command;
    command.name = "import-stock";
    command.summary = "Add stock items from a CSV file";
    command.description = QStringLiteral(
        "Adds stock items from a CSV file (UTF-8, a header row naming the columns name, quantity, selling price and "
        "cost price, each once; other columns, like the date of export stock, are ignored). Either every row is "
        "stored or, when any row cannot be read, none; the rows that cannot be read are listed with their line "
        "numbers.\n\n"
        "Without a serial number column, each item is added as the stock entry panel adds it: the next serial number "
        "from counter B, today's date. With one (export stock writes it), each item keeps its serial number, and a "
        "row whose serial number is empty gets the next free one. When an item of one of those serial numbers is "
        "stored already, the import is refused and those serial numbers are listed, unless --update is given: then "
        "the stored item's name, quantity, selling price and cost price are changed, its date kept. Counter B ends "
        "above every serial number stored, so that an export imported into an empty data file gives back the same "
        "stock list.\n\n"
        "A text that export wrote with an apostrophe before it (one that begins with = + - or @) is read without "
        "that apostrophe; --raw reads every field exactly as it is.");
    command.arguments = {{"FILE.csv", "The items to add."}};
    command.options = {
        {{"update"}, "Change the stored items whose serial numbers the file holds, instead of refusing them."},
        {{"raw"}, "Read every field as it is: no apostrophe is taken off."},
    };
    command.run = runImportStock;
    return command;
}

}  // namespace kv::admin
