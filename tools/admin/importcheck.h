#pragma once
// The records of a converted old data file that hold what the old program could not have written. Jet 3
// pages carry no checksums, so a damaged record converts without a word: a byte changed in a name, in an
// amount or in a bill number reads as another valid value. These are the values no record the old program
// wrote can hold.

#include <QLocale>
#include <QString>
#include <QStringList>

namespace kv::admin {

// One sentence per record of the data file at path (opened with password) that holds any of:
//   - a control character in a text (a line break is allowed in a bill's buyer, its box has several lines),
//     or a byte the old file's code page does not define;
//   - a bill number or stock serial number that is missing, not a whole number, or at or above the counter
//     that gives the next one (A for bills, B for stock items: the old program took each number from it);
//   - a bill whose date is empty or cannot be read (as the report reads dates);
//   - an amount that is not a whole number of paise (1234.50000080466), or, in a bill, an amount text that
//     cannot be read as a number ("1,282®25"); an empty amount (an empty line) is fine.
// Each sentence names the table, the record (its place in the order of adding) and its number, and says
// what is wrong. Amount texts are read in the locale, else as English with thousands or lakhs grouped.
QStringList recordsTheOldProgramCouldNotWrite(const QString& path, const QString& password,
                                              const QLocale& locale = QLocale());

}  // namespace kv::admin
