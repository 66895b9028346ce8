#pragma once
// The date pattern "dd/mmm/yyyy" and the clock that tells today's date.

#include "common/seam.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace kv {

// The separator the locale puts between day, month and year in its short date form ("/" in en_US,
// "." in de_DE).
QString dateSeparator(const QLocale& locale = QLocale());

// "dd/mmm/yyyy": two-digit day, the month's abbreviation in the locale, four-digit year, joined by the
// locale's date separator: 05/Jan/2007 in an English locale.
QString dateText(const QDate& date, const QLocale& locale = QLocale());

// The date texts a bill of this day holds when the program saved it in this locale or in an English one:
// dateText() in the locale, in English, and English month names between the locale's separators (the
// forms a sales report reads back). Each text once.
QStringList dateTextsOfDay(const QDate& date, const QLocale& locale = QLocale());

// Reads a text written by dateText() back; an invalid date when the text is not in that pattern.
QDate dateFromText(const QString& text, const QLocale& locale = QLocale());

// Today's date and time. Everything that stamps or shows a date asks the clock, so that tests can set
// the day.
class Clock : public Seam<Clock> {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};

// A clock that shows a fixed moment until it is moved; for tests and benchmarks.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime moment) : m_moment(std::move(moment)) {}
    QDateTime now() const override { return m_moment; }
    void set(const QDateTime& moment) { m_moment = moment; }

private:
    QDateTime m_moment;
};

}  // namespace kv
