#pragma once
// What the stock panels need from the main window.

#include "store/datastore.h"

namespace kv {

class StockHost {
public:
    virtual ~StockHost() = default;
    // Reloads the sales panel's item list.
    virtual void AddList() = 0;
    // The stock list button: shows the stock list panel and reloads its grid.
    virtual void showStockList() = 0;
    // One item changed: its entry of the sales panel's item list shows it (the whole list is read again
    // when the entry is not there).
    virtual void stockItemChanged(const StockListRow& item) = 0;
};

}  // namespace kv
