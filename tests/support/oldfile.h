#pragma once
// The old program's data file as a fixture: the tables qq, Stocks and bills of a small shop in the
// Access 97 (Jet 3) format, written by jet3writer with a database password. Its field names differ in
// case from the program's own, as the old program's spellings do.
//
// Records: the counters; four stock items (a legacy 8-bit Tamil name, Windows-1252 quotes and pound sign,
// a six-digit serial number, amounts with decimals, a Currency and a Single column, empty texts and
// missing values); three bills (amounts like "1,234.50", a buyer with a line break, a bill with all
// twelve lines whose record is longer than 512 bytes, a buyer stored on a long-value page, empty lines
// and missing values).

#include "jet3writer.h"

namespace kv::test {

inline const QByteArray kOldFilePassword = "kadai1997#Pwd";

struct OldFileOptions {
    bool extras = false;      // an unknown field Stocks.Remarks and an unknown table Customers
    bool edited = false;      // a deleted Stocks record, a moved one, and a table deleted from the catalog
    QByteArray withoutTable;  // a table left out
    QByteArray withoutField;  // "table.field": a field left out
};

QList<jet3::Table> oldFileTables(const OldFileOptions& options = {});

// Writes the fixture to path; false when it cannot be written.
bool writeOldFile(const QString& path, const OldFileOptions& options = {});

}  // namespace kv::test
