#pragma once
// Makes a new data file: the three tables, the counters A = 100001 and B = 1, and optionally a stock
// list to try the program with. The program itself never makes one.

#include <QString>

namespace kv {

struct NewDataOptions {
    bool demoStock = false;  // a small stock list of everyday shop items
    int generatedItems = 0;  // that many further made-up items (for trying large lists)
    int generatedBills = 0;  // that many made-up saved bills, kGeneratedBillsPerDay a day up to today
};

// About ten years of a busy shop in 1,000,000 bills.
constexpr int kGeneratedBillsPerDay = 274;

// Creates the file at path, keyed with password. Throws StoreError when the file already exists or
// cannot be written; nothing is left behind on failure.
void createDataFile(const QString& path, const QString& password, const NewDataOptions& options = {});

}  // namespace kv
