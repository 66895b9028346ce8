#pragma once
// Makes a new data file: the three tables, the counters A = 100001 and B = 1, and optionally a stock
// list to try the program with. The program itself never makes one.

#include <QString>
#include <QStringList>

namespace kv {

struct NewDataOptions {
    bool demoStock = false;  // a small stock list of everyday shop items
    int generatedItems = 0;  // that many further made-up items (for trying large lists)
    int generatedBills = 0;  // that many made-up saved bills, kGeneratedBillsPerDay a day up to today
};

// About ten years of a busy shop in 1,000,000 bills.
constexpr int kGeneratedBillsPerDay = 274;

// Creates the file at path, keyed with password. Throws StoreError when the file already exists or
// cannot be written; nothing is left behind on failure. What killed runs for the same path left beside it is
// removed first, unless another run is writing it now; the paths removed go to leftoversRemoved, when given.
void createDataFile(const QString& path, const QString& password, const NewDataOptions& options = {},
                    QStringList* leftoversRemoved = nullptr);

}  // namespace kv
