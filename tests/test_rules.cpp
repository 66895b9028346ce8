// The number, amount and date rules, in an English locale and in one whose decimal symbol is a comma.

#include "common/billrules.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "common/settingsfile.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace kv;

// Each checked rule has a _data slot that adds named rows and a slot of the same name that
// QFETCHes them; QtTest runs the second once per row.
class RulesTest : public QObject {
    Q_OBJECT
private slots:
    void leadingNumber_data();
    void leadingNumber();
    void numberFromText_data();
    void numberFromText();
    void amountPattern_data();
    void amountPattern();
    void amountPatternOnTexts_data();
    void amountPatternOnTexts();
    void amountsReadBack_data();
    void amountsReadBack();
    void fixedTwo_data();
    void fixedTwo();
    void plainNumbers();
    void datePattern_data();
    void datePattern();
    void dateTextsOfADay_data();
    void dateTextsOfADay();

    void currentLine_data();
    void currentLine();
    void itemSerialOfALine_data();
    void itemSerialOfALine();
    void printedItemSplit_data();
    void printedItemSplit();
    void lineValues_data();
    void lineValues();
    void plainNumbersForManyLocales_data();
    void plainNumbersForManyLocales();

    void settingsFileValues_data();
    void settingsFileValues();
    void settingsFileOneValueWritten_data();
    void settingsFileOneValueWritten();
    void settingsFileValueRemoved_data();
    void settingsFileValueRemoved();
    void settingsFileOnDisk();
};

// leadingNumber reads a number from the start of the text and ignores what follows. Blanks, tabs
// and line feeds are skipped anywhere, a sign may stand before them, E or D starts an exponent, &H
// and &O start hexadecimal and octal, and text with no number gives 0.
void RulesTest::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("plain") << "50" << 50.0;
    QTest::newRow("decimal") << "12.5" << 12.5;
    QTest::newRow("blanks around") << "  40  " << 40.0;
    // Blanks between digits vanish, so " 1 0 0 0 0 1 " reads as 100001.
    QTest::newRow("blanks inside") << " 1 0 0 0 0 1 " << 100001.0;
    QTest::newRow("tab and line feed") << "1\t2\n3" << 123.0;
    QTest::newRow("negative") << "-7" << -7.0;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("sign after blank") << "- 5" << -5.0;
    QTest::newRow("leading point") << ".5" << 0.5;
    // The second point ends the number: "1.2.3" stops after 1.2.
    QTest::newRow("second point ends") << "1.2.3" << 1.2;
    QTest::newRow("exponent E") << "1.5E3" << 1500.0;
    QTest::newRow("exponent D") << "2d2" << 200.0;
    QTest::newRow("negative exponent") << "25e-1" << 2.5;
    // An exponent letter with no digits after it adds nothing, so the result is 7.
    QTest::newRow("bare exponent letter") << "7e" << 7.0;
    QTest::newRow("hexadecimal") << "&HFF" << 255.0;
    QTest::newRow("hexadecimal lower case") << "&h1a" << 26.0;
    QTest::newRow("octal") << "&O17" << 15.0;
    // A comma is not read as grouping here, so "1,234.50" stops at 1.
    QTest::newRow("comma ends") << "1,234.50" << 1.0;
    QTest::newRow("trailing letters") << "100003abc" << 100003.0;
    QTest::newRow("word") << "abc" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("item text") << QString("7            Soap") << 7.0;
    // A carriage return is not skipped like a line feed; it ends the number after 1.
    QTest::newRow("carriage return is not a blank") << "1\r2" << 1.0;
}

void RulesTest::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // QCOMPARE on doubles allows for rounding in the last digits.
    QCOMPARE(kv::leadingNumber(text), expected);
}

// numberFromText is strict: after trimming, the whole text must be a number in the given locale,
// or no value comes back. Group separators are accepted in both locales, and German also reads
// "12.5" as 12.5.
void RulesTest::numberFromText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value");
    QTest::newRow("en whole") << "en_US"
                              << "50" << true << 50.0;
    QTest::newRow("en decimal") << "en_US"
                                << "12.5" << true << 12.5;
    QTest::newRow("en blanks") << "en_US"
                               << " 40 " << true << 40.0;
    QTest::newRow("en grouped") << "en_US"
                                << "1,234.50" << true << 1234.5;
    QTest::newRow("en negative") << "en_US"
                                 << "-10" << true << -10.0;
    QTest::newRow("en amount pattern") << "en_US"
                                       << "005.00" << true << 5.0;
    QTest::newRow("en word") << "en_US"
                             << "abc" << false << 0.0;
    QTest::newRow("en empty") << "en_US"
                              << "" << false << 0.0;
    QTest::newRow("en blanks only") << "en_US"
                                    << "   " << false << 0.0;
    // Trailing letters make the whole text refused, unlike leadingNumber, which would give 12.
    QTest::newRow("en trailing rubbish") << "en_US"
                                         << "12abc" << false << 0.0;
    // The text inf is refused as well.
    QTest::newRow("en infinity") << "en_US"
                                 << "inf" << false << 0.0;
    QTest::newRow("de decimal comma") << "de_DE"
                                      << "12,5" << true << 12.5;
    QTest::newRow("de grouped") << "de_DE"
                                << "1.234,50" << true << 1234.5;
    QTest::newRow("de plain full stop") << "de_DE"
                                        << "12.5" << true << 12.5;
    QTest::newRow("de word") << "de_DE"
                             << "abc" << false << 0.0;
}

void RulesTest::numberFromText()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    const auto result = kv::numberFromText(text, QLocale(locale));
    // has_value() must match accepted; the value itself is checked only when one is expected.
    QCOMPARE(result.has_value(), accepted);
    if (accepted)
        QCOMPARE(*result, value);
}

// amountText writes two decimals, at least three digits before the point and the locale's
// grouping. For example, 5 gives "005.00", 2.345 rounds up to "002.35", and -0.001 rounds to zero
// and drops its sign. A value beyond double range gives an empty text.
void RulesTest::amountPattern_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en zero") << "en_US" << 0.0 << "000.00";
    QTest::newRow("en five") << "en_US" << 5.0 << "005.00";
    QTest::newRow("en grouped") << "en_US" << 1234.5 << "1,234.50";
    QTest::newRow("en negative") << "en_US" << -10.0 << "-010.00";
    QTest::newRow("en rounds half up") << "en_US" << 2.345 << "002.35";
    QTest::newRow("en millions") << "en_US" << 1234567.891 << "1,234,567.89";
    QTest::newRow("en tiny negative is zero") << "en_US" << -0.001 << "000.00";
    QTest::newRow("en beyond double") << "en_US" << HUGE_VAL << "";
    QTest::newRow("de five") << "de_DE" << 5.0 << "005,00";
    QTest::newRow("de grouped") << "de_DE" << 1234.5 << "1.234,50";
    QTest::newRow("de negative") << "de_DE" << -10.0 << "-010,00";
    // Even the C locale gets comma grouping, and Tamil India groups in twos after the first three
    // digits: 1234567.5 gives "12,34,567.50".
    QTest::newRow("C locale still groups") << "C" << 1234.5 << "1,234.50";
    QTest::newRow("Indian grouping") << "ta_IN" << 1234567.5 << "12,34,567.50";
}

void RulesTest::amountPattern()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(kv::amountText(value, QLocale(locale)), expected);
}

// The text form reformats only what the strict number reader accepts; anything else, the empty
// text included, comes back as it was.
void RulesTest::amountPatternOnTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("number") << "en_US"
                            << "5"
                            << "005.00";
    QTest::newRow("formatted again") << "en_US"
                                     << "1,234.50"
                                     << "1,234.50";
    QTest::newRow("word unchanged") << "en_US"
                                    << "free"
                                    << "free";
    QTest::newRow("empty stays empty") << "en_US"
                                       << ""
                                       << "";
    QTest::newRow("number with rubbish unchanged") << "en_US"
                                                   << "12abc"
                                                   << "12abc";
    // In German, "12,5" is read with its decimal comma and rewritten as "012,50".
    QTest::newRow("de number") << "de_DE"
                               << "12,5"
                               << "012,50";
}

void RulesTest::amountPatternOnTexts()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(kv::amountText(text, QLocale(locale)), expected);
}

// Every listed locale is crossed with every value, giving 9 × 8 = 72 rows, each named by the
// locale and %g of the value, such as "de_DE 1234.5".
void RulesTest::amountsReadBack_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    for (const char* locale : {"C", "en_US", "de_DE", "fr_FR", "ta_IN", "hi_IN", "ar_EG", "he_IL", "fa_IR"}) {
        for (double v : {0.0, 5.0, -10.0, 1234.5, -1234.5, 999999.99, 1234567.89, 0.07}) {
            QTest::addRow("%s %g", locale, v) << QString::fromLatin1(locale) << v;
        }
    }
}

// Two round trips per row: the written amount must read back as the exact value, and formatting it
// again must leave it unchanged, so amountText is stable on its own output.
void RulesTest::amountsReadBack()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    const QLocale loc(locale);
    const QString written = kv::amountText(value, loc);
    QCOMPARE(kv::amountValue(written, loc), value);
    QCOMPARE(kv::amountText(written, loc), written);
}

void RulesTest::fixedTwo_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en small") << "en_US" << 5.0 << "5.00";
    QTest::newRow("en no grouping") << "en_US" << 1234.567 << "1234.57";
    QTest::newRow("en below one") << "en_US" << 0.5 << "0.50";
    QTest::newRow("en negative") << "en_US" << -3.255 << "-3.26";
    QTest::newRow("de comma") << "de_DE" << 1234.5 << "1234,50";
}

void RulesTest::fixedTwo()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(kv::fixedTwo(value, QLocale(locale)), expected);
}

// plainNumberText writes no grouping and no trailing zeros, using the locale's decimal symbol.
void RulesTest::plainNumbers()
{
    QCOMPARE(kv::plainNumberText(50, QLocale("en_US")), QString("50"));
    QCOMPARE(kv::plainNumberText(12.5, QLocale("en_US")), QString("12.5"));
    QCOMPARE(kv::plainNumberText(123456, QLocale("en_US")), QString("123456"));
    QCOMPARE(kv::plainNumberText(-2.25, QLocale("en_US")), QString("-2.25"));
    QCOMPARE(kv::plainNumberText(12.5, QLocale("de_DE")), QString("12,5"));
    // What the lists show is what the number rule reads back.
    QCOMPARE(*kv::numberFromText(kv::plainNumberText(1234.75, QLocale("de_DE")), QLocale("de_DE")), 1234.75);

    // The exported form: every stored number reads back as exactly itself, in the locale it was written in.
    QCOMPARE(kv::exactNumberText(50, QLocale("en_US")), QString("50"));
    // exactNumberText writes as many digits as needed to recover the double, so 0.1 + 0.2 shows
    // its binary error in full.
    QCOMPARE(kv::exactNumberText(0.1 + 0.2, QLocale("en_US")), QString("0.30000000000000004"));
    QCOMPARE(kv::exactNumberText(12.5, QLocale("de_DE")), QString("12,5"));
    // Four locales × six values, each read back through numberFromText in the same locale and
    // compared.
    for (const char* name : {"en_US", "de_DE", "ta_IN", "fr_CH"})
        for (double value : {0.1 + 0.2, 1234567.125, -0.001, 1e20, 9.700000000000001, 123456789012345.67})
            QCOMPARE(*kv::numberFromText(kv::exactNumberText(value, QLocale(name)), QLocale(name)), value);
}

// dateText writes a two-digit day, the locale's short month name and a four-digit year, joined by
// "/" in English and "." in German; dateFromText must read that text back to the same date.
void RulesTest::datePattern_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en January") << "en_US" << QDate(2007, 1, 5) << "05/Jan/2007";
    QTest::newRow("en December") << "en_US" << QDate(2026, 12, 31) << "31/Dec/2026";
    QTest::newRow("en GB") << "en_GB" << QDate(2007, 9, 15) << "15/Sep/2007";
    QTest::newRow("de separator and month") << "de_DE" << QDate(2007, 1, 5) << "05.Jan.2007";
    QTest::newRow("de March") << "de_DE" << QDate(2007, 3, 5) << QString::fromUtf8("05.Mär.2007");
}

void RulesTest::datePattern()
{
    QFETCH(QString, locale);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    const QLocale loc(locale);
    QCOMPARE(kv::dateText(date, loc), expected);
    QCOMPARE(kv::dateFromText(expected, loc), date);
}

// dateTextsOfDay lists the texts a day may be written in: the locale's own form first, then the
// English one with "/", then English month names with the locale's separator. A text equal to one
// already listed is left out, and an invalid date gives an empty list.
void RulesTest::dateTextsOfADay_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("English: one text") << "en_US" << QDate(2026, 12, 13) << QStringList{"13/Dec/2026"};
    QTest::newRow("German: its own, English, English months with dots")
        << "de_DE" << QDate(2026, 12, 13) << QStringList{"13.Dez.2026", "13/Dec/2026", "13.Dec.2026"};
    // German "Jan" equals the English name, so the third form would repeat the first and only two
    // remain.
    QTest::newRow("German month that reads as English")
        << "de_DE" << QDate(2026, 1, 5) << QStringList{"05.Jan.2026", "05/Jan/2026"};
    QTest::newRow("no day") << "en_US" << QDate() << QStringList{};
}

void RulesTest::dateTextsOfADay()
{
    QFETCH(QString, locale);
    QFETCH(QDate, date);
    QFETCH(QStringList, expected);
    QCOMPARE(kv::dateTextsOfDay(date, QLocale(locale)), expected);
}

// currentLineNumber takes a whole number from 1 to 12 after trimming blanks; anything else,
// including empty text, fractions and 13, gives 0.
void RulesTest::currentLine_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("line");
    QTest::newRow("first") << "1" << 1;
    QTest::newRow("last") << "12" << 12;
    QTest::newRow("none yet") << "" << 0;
    QTest::newRow("beyond the bill") << "13" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("a fraction") << "2.5" << 0;
    QTest::newRow("blanks around") << " 7 " << 7;
    QTest::newRow("a word") << "seven" << 0;
}

void RulesTest::currentLine()
{
    QFETCH(QString, caption);
    QFETCH(int, line);
    QCOMPARE(currentLineNumber(caption), line);
}

// itemSerial reads the serial a line names. A list entry gives the number before its twelve
// blanks, typed text is read from its first five characters only, and text that does not start
// with a number names nothing.
void RulesTest::itemSerialOfALine_data()
{
    const QString sep(12, u' ');
    QTest::addColumn<QString>("itemText");
    QTest::addColumn<bool>("names");
    QTest::addColumn<double>("serial");
    QTest::newRow("a list entry") << "7" + sep + "Soap" << true << 7.0;
    QTest::newRow("a six-digit serial") << "100235" + sep + "Tea" << true << 100235.0;
    QTest::newRow("an entry of the same list made anew") << itemListEntry("42", "Rice") << true << 42.0;
    QTest::newRow("typed: digits, a blank, words") << "12 kg rice" << true << 12.0;
    // "1234567" is cut to "12345" before reading.
    QTest::newRow("typed: only the first five characters") << "1234567" << true << 12345.0;
    QTest::newRow("typed: a word") << "Rice" << false << 0.0;
    QTest::newRow("empty line") << "" << false << 0.0;
    // A number beyond double range still counts as naming an item, with serial 0.
    QTest::newRow("a number beyond range") << "1e309" + sep + "Rice" << true << 0.0;
}

void RulesTest::itemSerialOfALine()
{
    QFETCH(QString, itemText);
    QFETCH(bool, names);
    QFETCH(double, serial);
    const auto found = itemSerial(itemText);
    QCOMPARE(found.has_value(), names);
    if (names)
        QCOMPARE(*found, serial);
}

// printedItem splits at the first run of twelve blanks and keeps later runs inside the
// description. Without such a run it falls back to fixed places: the first five characters and
// everything from the seventeenth on, so "abcdefghijklmnopqrs" gives "abcde" and "qrs".
void RulesTest::printedItemSplit_data()
{
    const QString sep(12, u' ');
    QTest::addColumn<QString>("itemText");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("description");
    QTest::newRow("four digits") << "1234" + sep + "Rice"
                                 << "1234"
                                 << "Rice";
    QTest::newRow("one digit, the name whole") << "7" + sep + "Soap"
                                               << "7"
                                               << "Soap";
    QTest::newRow("a name with twelve blanks inside") << "5" + sep + "Tea" + sep + "Dust"
                                                      << "5"
                                                      << "Tea" + sep + "Dust";
    QTest::newRow("no list entry: fixed places") << "abcdefghijklmnopqrs"
                                                 << "abcde"
                                                 << "qrs";
    QTest::newRow("shorter than five") << "abc"
                                       << "abc"
                                       << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void RulesTest::printedItemSplit()
{
    QFETCH(QString, itemText);
    QFETCH(QString, serial);
    QFETCH(QString, description);
    const PrintedItem item = printedItem(itemText);
    QCOMPARE(item.serial, serial);
    QCOMPARE(item.description, description);
}

// quantityValue reads a leading number; a word or an out-of-range number counts as 0. Each
// ttamountget text begins with one character more than the amount, and the expectations skip it:
// "0-010.00" gives -10.
void RulesTest::lineValues_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("quantityValue");
    QTest::addColumn<QString>("ttamountget");
    QTest::addColumn<double>("totalValue");
    QTest::newRow("plain") << "en_US"
                           << "2" << 2.0 << "0010.00" << 10.0;
    QTest::newRow("grouped total") << "en_US"
                                   << "1.5" << 1.5 << "01,234.50" << 1234.5;
    QTest::newRow("negative total") << "en_US"
                                    << "-1" << -1.0 << "0-010.00" << -10.0;
    QTest::newRow("empty line") << "en_US"
                                << "" << 0.0 << "0" << 0.0;
    QTest::newRow("a word counts 0") << "en_US"
                                     << "two" << 0.0 << "0abc" << 0.0;
    // Trailing words after a number are ignored: "3 kg" gives 3 and "012 each" gives 12.
    QTest::newRow("a leading number") << "en_US"
                                      << "3 kg" << 3.0 << "012 each" << 12.0;
    QTest::newRow("beyond range counts 0") << "en_US"
                                           << "1e309" << 0.0 << "01e309" << 0.0;
    QTest::newRow("comma decimals") << "de_DE"
                                    << "1,5" << 1.5 << "01.234,50" << 1234.5;
    // Line totals are rounded to cents, so 10.005 becomes 10.01.
    QTest::newRow("rounded to cents") << "en_US"
                                      << "1" << 1.0 << "0010.005" << 10.01;
}

void RulesTest::lineValues()
{
    QFETCH(QString, locale);
    QFETCH(QString, quantity);
    QFETCH(double, quantityValue);
    QFETCH(QString, ttamountget);
    QFETCH(double, totalValue);
    const QLocale l(locale);
    QCOMPARE(kv::quantityValue(quantity, l), quantityValue);
    QCOMPARE(lineTotalValue(ttamountget, l), totalValue);
}

// One row per locale; each row checks a fixed list of values.
void RulesTest::plainNumbersForManyLocales_data()
{
    QTest::addColumn<QString>("locale");
    for (const char* name : {"C", "en_US", "de_DE", "ta_IN", "hi_IN", "ar_EG", "fa_IR", "fr_FR", "sv_SE"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void RulesTest::plainNumbersForManyLocales()
{
    // The writer's short way must say exactly what the locale itself says.
    QFETCH(QString, locale);
    // plain is the same locale with grouping switched off, the reference the writer is compared
    // against.
    const QLocale l(locale);
    QLocale plain = l;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    const PlainNumberWriter write(l);
    for (double v : {0.0, 7.0, -7.0, 100001.0, 1234567.0, -98765432.0, 999999999999999.0, 12.5, -0.25, 1e15, 1e300}) {
        // Whole values below 1e15 in size are written as integers, the rest with 15 significant
        // digits. 999999999999999 takes the integer branch; 1e15 itself fails the < test and goes
        // to 'g'.
        const QString expected =
            v == std::floor(v) && std::fabs(v) < 1e15 ? plain.toString(qlonglong(v)) : plain.toString(v, 'g', 15);
        QCOMPARE(write(v), expected);
        QCOMPARE(plainNumberText(v, l), expected);
    }
}

// settingsfile::parse returns values keyed as "section/key". The rows show blanks around names and
// values trimmed, commas and semicolons kept in unquoted values, quotes removed with backslash
// escapes read, and lines starting with ";" or "#" skipped. A later duplicate wins, and keys
// before any section are filed under General.
void RulesTest::settingsFileValues_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("comma and blank unquoted") << QByteArray("[shop]\nname=Murugan Stores, Madurai\n") << "shop/name"
                                              << "Murugan Stores, Madurai";
    QTest::newRow("semicolon kept") << QByteArray("[data]\npassword=a;b,c d\n") << "data/password"
                                    << "a;b,c d";
    QTest::newRow("blanks around trimmed") << QByteArray("[shop]\n  name =  Ganesh  \r\n") << "shop/name"
                                           << "Ganesh";
    QTest::newRow("quoted loses its quotes") << QByteArray("[shop]\nname=\"Ganesh Stores, Madurai\"\n") << "shop/name"
                                             << "Ganesh Stores, Madurai";
    QTest::newRow("escapes in quotes") << QByteArray("[data]\npassword=\"a\\\"b\\\\c\\td\"\n") << "data/password"
                                       << "a\"b\\c\td";
    QTest::newRow("Tamil as UTF-8") << QByteArray("[shop]\nname=\xe0\xae\xae\xe0\xaf\x81\n") << "shop/name"
                                    << QString::fromUtf8("\xe0\xae\xae\xe0\xaf\x81");
    QTest::newRow("last one wins") << QByteArray("[shop]\nname=One\n[data]\n[shop]\nname=Two\n") << "shop/name"
                                   << "Two";
    QTest::newRow("comment line") << QByteArray("[shop]\n;name=Commented\n#name=Also\nname=Real\n") << "shop/name"
                                  << "Real";
    QTest::newRow("empty value") << QByteArray("[shop]\nname=\n") << "shop/name"
                                 << "";
    QTest::newRow("key outside a section") << QByteArray("name=Loose\n") << "General/name"
                                           << "Loose";
}

void RulesTest::settingsFileValues()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const auto values = settingsfile::parse(content);
    // On failure, the message lists every key that was found.
    QVERIFY2(values.contains(key), qPrintable(QStringList(values.keys()).join(u' ')));
    QCOMPARE(values.value(key), expected);
}

// withValue sets data/password in the given content. An existing line is replaced in place;
// otherwise the value goes at the end of its section before the blank line, or a new [data]
// section is appended after a blank line. Comments and other lines stay as they were, and a
// missing final newline is added.
void RulesTest::settingsFileOneValueWritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("replaced in place") << QByteArray("; mine\n[data]\nfolder=/srv\npassword=old\n\n[shop]\nname=A, B\n")
                                       << "new pass"
                                       << QByteArray("; mine\n[data]\nfolder=/srv\npassword=new pass\n\n[shop]\n"
                                                     "name=A, B\n");
    QTest::newRow("added to its section") << QByteArray("[data]\nfolder=/srv\n\n[shop]\nname=A\n") << "p"
                                          << QByteArray("[data]\nfolder=/srv\npassword=p\n\n[shop]\nname=A\n");
    QTest::newRow("section added") << QByteArray("[shop]\nname=A") << "p"
                                   << QByteArray("[shop]\nname=A\n\n[data]\npassword=p\n");
    QTest::newRow("new file") << QByteArray() << "p" << QByteArray("[data]\npassword=p\n");
    // A value with outer blanks or a quote is written quoted, with its quote escaped by a
    // backslash.
    QTest::newRow("blanks kept by quotes")
        << QByteArray("[data]\npassword=x\n") << " a\"b " << QByteArray("[data]\npassword=\" a\\\"b \"\n");
}

void RulesTest::settingsFileOneValueWritten()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    const QByteArray written =
        settingsfile::withValue(content, QStringLiteral("data"), QStringLiteral("password"), value);
    QCOMPARE(written, expected);
    // What is written reads back as the value, and the other values stay.
    const auto before = settingsfile::parse(content);
    auto after = settingsfile::parse(written);
    QCOMPARE(after.take(QStringLiteral("data/password")), value);
    auto others = before;
    others.remove(QStringLiteral("data/password"));
    QCOMPARE(after, others);
}

// withoutValue removes each previous_password line of every [data] section, padded ones included,
// leaves that key in other sections, and ends the content with a newline.
void RulesTest::settingsFileValueRemoved_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("its line goes, the rest stays")
        << QByteArray("; mine\n[data]\npassword=new\nprevious_password=old\n\n[shop]\nprevious_password=x\n")
        << QByteArray("; mine\n[data]\npassword=new\n\n[shop]\nprevious_password=x\n");
    QTest::newRow("every line of it in the section")
        << QByteArray("[data]\nprevious_password=a\nfolder=/srv\n[data]\n previous_password = b\n")
        << QByteArray("[data]\nfolder=/srv\n[data]\n");
    // Nothing to remove: the content comes back with only a final newline added.
    QTest::newRow("not there") << QByteArray("[data]\npassword=p") << QByteArray("[data]\npassword=p\n");
    QTest::newRow("the only line") << QByteArray("[data]\nprevious_password=a\n") << QByteArray("[data]\n");
}

void RulesTest::settingsFileValueRemoved()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QCOMPARE(settingsfile::withoutValue(content, QStringLiteral("data"), QStringLiteral("previous_password")),
             expected);
}

void RulesTest::settingsFileOnDisk()
{
    QTemporaryDir dir;
    // The folders in this path do not exist yet, so setValue must create them for the call to
    // succeed.
    const QString path = dir.filePath(QStringLiteral("config/kavolar/kavolar.conf"));
    QString error;
    QVERIFY2(settingsfile::setValue(path, QStringLiteral("data"), QStringLiteral("password"), QStringLiteral("a, b;c"),
                                    &error),
             qPrintable(error));
    // Within these bits, only owner read and write may be set: group and others get no access to
    // the written file.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(path) & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(settingsfile::read(path).value(QStringLiteral("data/password")), QStringLiteral("a, b;c"));
    // A file that other programs' QSettings wrote keeps working both ways.
    {
        // Scoped so that QSettings writes its change when it is destroyed, before settingsfile
        // reads the file.
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("shop/name"), QStringLiteral("Ganesh Stores, Madurai"));
    }
    QCOMPARE(settingsfile::read(path).value(QStringLiteral("shop/name")), QStringLiteral("Ganesh Stores, Madurai"));
    // A value with a quote and a trailing blank must reach QSettings unchanged, and the entry
    // QSettings wrote must survive the rewrite.
    QVERIFY(settingsfile::setValue(path, QStringLiteral("data"), QStringLiteral("password"), QStringLiteral("\"q\" "),
                                   &error));
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("data/password")).toString(),
             QStringLiteral("\"q\" "));
    QCOMPARE(settingsfile::read(path).value(QStringLiteral("shop/name")), QStringLiteral("Ganesh Stores, Madurai"));
    // A folder in the way: refused with a reason, nothing written.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("blocked/kavolar.conf"))));
    QVERIFY(!settingsfile::setValue(dir.filePath(QStringLiteral("blocked/kavolar.conf")), QStringLiteral("data"),
                                    QStringLiteral("password"), QStringLiteral("x"), &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(RulesTest)
#include "test_rules.moc"
