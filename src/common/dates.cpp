/*
 * Writes and reads dates in the day, month-abbreviation, year pattern, using the locale's date
 * separator and short month names. dateFromText() splits on the same separator that dateText()
 * joins with, so a text reads back only in the locale it was written in. dateTextsOfDay() collects
 * the spellings a stored day may have.
 */
#include "common/dates.h"

#include <algorithm>

namespace kv {

QString dateSeparator(const QLocale& locale)
{
    // The first character between two date fields of the locale's short form.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // The scan starts at the second character. In "dd.MM.yy" the first non-letter after a letter
    // is the '.' at index 2. A quote is skipped because it opens literal text, and a blank gives
    // "/".
    for (int i = 1; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (!c.isLetter() && format.at(i - 1).isLetter() && c != u'\'')
            return c.isSpace() ? QStringLiteral("/") : QString(c);
    }
    return QStringLiteral("/");
}

namespace {

QString monthAbbreviation(int month, const QLocale& locale)
{
    QString name = locale.monthName(month, QLocale::ShortFormat);
    if (name.endsWith(u'.'))
        name.chop(1);  // CLDR writes "Jan." in some locales; the pattern has no room for the dot
    // The pattern takes three letters; some locales abbreviate Latin month names longer ("Sept").
    const bool latin = std::all_of(name.begin(), name.end(), [](QChar c) { return c.script() == QChar::Script_Latin; });
    // Only all-Latin names are cut, so "Sept" becomes "Sep"; a name in another script keeps its
    // length.
    if (latin && name.size() > 3)
        name.truncate(3);
    return name;
}

}  // namespace

QString dateText(const QDate& date, const QLocale& locale)
{
    if (!date.isValid())
        return QString();
    const QString sep = dateSeparator(locale);
    return QStringLiteral("%1%2%3%4%5")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(sep, monthAbbreviation(date.month(), locale), sep)
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QStringList dateTextsOfDay(const QDate& date, const QLocale& locale)
{
    if (!date.isValid())
        return {};
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString inEnglish = dateText(date, english);
    QStringList texts{dateText(date, locale), inEnglish,
                      inEnglish.split(dateSeparator(english)).join(dateSeparator(locale))};
    texts.removeDuplicates();
    return texts;
}

QDate dateFromText(const QString& text, const QLocale& locale)
{
    const QStringList parts = text.trimmed().split(dateSeparator(locale));
    if (parts.size() != 3)
        return QDate();
    bool dayOk = false, yearOk = false;
    const int day = parts[0].toInt(&dayOk);
    const int year = parts[2].toInt(&yearOk);
    for (int month = 1; month <= 12; ++month)
        if (parts[1].compare(monthAbbreviation(month, locale), Qt::CaseInsensitive) == 0)
            return dayOk && yearOk ? QDate(year, month, day) : QDate();
    return QDate();
}

}  // namespace kv
