/*
 * Opens a converted data file and reads its counters, stock and bill tables between beginRead and
 * commit, passing each record to a RecordCheck that gathers findings. The counters must be read
 * first, because the bill and serial number checks compare against the next numbers taken from the
 * first counter record. Each record method clears the findings and runs field checks that add
 * phrases. report then turns them into one warning sentence, or adds nothing when the record is
 * sound.
 */
#include "admin/importcheck.h"

#include "admin/csv.h"
#include "admin/salesreport.h"
#include "common/numbers.h"
#include "store/records.h"
#include "store/schema.h"

#include <cmath>
#include <optional>

namespace kv::admin {

namespace {

// A stored number as it is, every digit: 1234.50000080466 must not show as 1234.5.
QString exactly(double value) { return exactNumberText(value, QLocale::c()); }

// Not a whole number of paise: no amount the old program kept (typed with at most two decimals) is that.
bool beyondPaise(double value) { return std::isfinite(value) && std::round(value * 100) / 100 != value; }

// The first character of a text that no record of the old program holds: a control character (line breaks
// allowed where they are), or U+FFFD, which stands for a byte the old file's code page does not define.
std::optional<QChar> strangeCharacter(const QString& text, bool lineBreaksAllowed)
{
    for (const QChar c : text) {
        // Only a bill's buyer passes true, so a CR or LF anywhere else is reported like any other
        // control character.
        if (lineBreaksAllowed && (c == u'\r' || c == u'\n'))
            continue;
        // Other_Control is the Cc category, so a tab is reported too; the loop returns the first
        // offending character.
        if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            return c;
    }
    return std::nullopt;
}

QString characterName(QChar c) { return QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper(); }

class RecordCheck {
public:
    // Order matters: amountText tries these in turn and takes the first reading, while date uses
    // only the first, the locale given.
    explicit RecordCheck(const QLocale& locale)
        : m_locales{locale, QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::English, QLocale::India)}
    {}

    void counters(const QVariantList& record)
    {
        // Later counter records are ignored. A counter field that is null or not a number leaves
        // its optional empty, which turns off the at-or-above check for that counter.
        if (m_counterSeen)
            return;  // the program takes its numbers from the first counter record
        m_counterSeen = true;
        // Field 0 feeds the bill number check (reported as counter A) and field 1 the serial
        // number check (counter B).
        m_nextBill = numberOf(record.value(0));
        m_nextSerial = numberOf(record.value(1));
    }

    // "the table Stocks, record 3 (serial number 100235): ..." for each record with findings.
    void stockItem(qint64 position, const QVariantList& record)
    {
        m_found.clear();
        const QString serial = number(record.value(0), QStringLiteral("serial number"), m_nextSerial, 'B');
        text(QStringLiteral("name"), record.value(1), false);
        amount(QStringLiteral("selling price"), record.value(3));
        amount(QStringLiteral("cost price"), record.value(4));
        text(QStringLiteral("date entered"), record.value(5), false);
        // The serial text is empty only when the record has none; the sentence then names no item.
        report(QStringLiteral("Stocks"), position, serial.isEmpty() ? QString() : QStringLiteral("item ") + serial);
    }

    void bill(qint64 position, const QVariantList& record)
    {
        m_found.clear();
        const QString billNumber = number(record.value(0), QStringLiteral("bill number"), m_nextBill, 'A');
        date(record.value(1));
        text(QStringLiteral("buyer"), record.value(2), true);
        for (int n = 0; n < schema::kBillLines; ++n) {
            const int first = 3 + 4 * n;
            const QString line = QStringLiteral("line %1").arg(n + 1);
            text(line + QStringLiteral("'s item"), record.value(first), false);
            text(line + QStringLiteral("'s quantity"), record.value(first + 1), false);
            amountText(line + QStringLiteral("'s price"), record.value(first + 2));
            amountText(line + QStringLiteral("'s total"), record.value(first + 3));
        }
        amountText(QStringLiteral("grand total"), record.value(schema::kBillTexts));
        report(QStringLiteral("bills"), position,
               billNumber.isEmpty() ? QString() : QStringLiteral("bill ") + billNumber);
    }

    QStringList warnings;

private:
    static std::optional<double> numberOf(const QVariant& value)
    {
        if (value.isNull())
            return std::nullopt;
        bool ok = false;
        const double number = value.toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }

    // The record's number as text (empty when it has none); findings when it is missing, not whole, or at or
    // above the counter that gives the next one.
    QString number(const QVariant& value, const QString& what, const std::optional<double>& next, char counter)
    {
        const std::optional<double> n = numberOf(value);
        if (!n) {
            m_found.append(QStringLiteral("it has no %1").arg(what));
            return QString();
        }
        QString shown = exactly(*n);
        // The whole-number test comes first, so a fraction never also gets the counter finding:
        // with counter B at 500, serial 499 passes, 500 and 612 are reported, and 499.5 is
        // reported only as not whole.
        if (*n != std::floor(*n))
            m_found.append(QStringLiteral("its %1 %2 is not a whole number").arg(what, shown));
        else if (next && *n >= *next)
            m_found.append(QStringLiteral("its %1 %2 is at or above counter %3 (%4), which gives the next one")
                               .arg(what, shown, QString(QLatin1Char(counter)), exactly(*next)));
        return shown;
    }

    void text(const QString& what, const QVariant& value, bool lineBreaksAllowed)
    {
        if (value.isNull())
            return;
        const QString t = value.toString();
        if (const std::optional<QChar> c = strangeCharacter(t, lineBreaksAllowed))
            m_found.append(QStringLiteral("its %1 \"%2\" holds the control character %3")
                               .arg(what, csv::shown(t), characterName(*c)));
    }

    void amount(const QString& what, const QVariant& value)
    {
        const std::optional<double> n = numberOf(value);
        // Null or non-numeric amounts are skipped. For 0.125, 12.5 rounds to 13, and 0.13 differs
        // from 0.125, so it is reported; 2.5 passes.
        if (n && beyondPaise(*n))
            m_found.append(QStringLiteral("its %1 %2 is not a whole number of paise").arg(what, exactly(*n)));
    }

    void amountText(const QString& what, const QVariant& value)
    {
        if (value.isNull())
            return;
        const QString t = value.toString();
        if (t.trimmed().isEmpty())
            return;
        std::optional<double> read;
        for (const QLocale& locale : m_locales)
            if ((read = numberFromText(t, locale)))
                break;
        // An amount text that is unreadable in every locale gets that finding; the paise check
        // runs only on a value that was read.
        if (!read)
            m_found.append(QStringLiteral("its %1 \"%2\" cannot be read as an amount").arg(what, csv::shown(t)));
        else if (beyondPaise(*read))
            m_found.append(QStringLiteral("its %1 \"%2\" is not a whole number of paise").arg(what, t));
    }

    void date(const QVariant& value)
    {
        // Unlike other texts, a bill's date is required: a null or whitespace date gives the
        // no-date finding.
        const QString t = value.isNull() ? QString() : value.toString();
        if (t.trimmed().isEmpty())
            m_found.append(QStringLiteral("it has no date"));
        else if (!readStoredDate(t, m_locales.first()).isValid())
            m_found.append(QStringLiteral("its date \"%1\" cannot be read").arg(csv::shown(t)));
    }

    void report(const QString& table, qint64 position, const QString& named)
    {
        if (m_found.isEmpty())
            return;
        // Gives, for example, "the table bills, record 4 (bill 17): it has no date.", with several
        // findings joined by semicolons.
        warnings.append(QStringLiteral("the table %1, record %2%3: %4.")
                            .arg(table)
                            .arg(position)
                            .arg(named.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(named),
                                 m_found.join(QStringLiteral("; "))));
    }

    const QList<QLocale> m_locales;
    bool m_counterSeen = false;
    std::optional<double> m_nextBill, m_nextSerial;
    QStringList m_found;
};

}  // namespace

QStringList recordsTheOldProgramCouldNotWrite(const QString& path, const QString& password, const QLocale& locale)
{
    const auto records = Records::open(DataLocation{QString(), path, password});
    RecordCheck check(locale);
    records->beginRead();
    records->read(schema::counters(), [&](const QVariantList& record) { check.counters(record); });
    // Positions restart for each table and are incremented before the check, so the first record
    // is record 1.
    qint64 position = 0;
    records->read(schema::stocks(), [&](const QVariantList& record) { check.stockItem(++position, record); });
    position = 0;
    records->read(schema::bills(), [&](const QVariantList& record) { check.bill(++position, record); });
    records->commit();
    return check.warnings;
}

}  // namespace kv::admin
