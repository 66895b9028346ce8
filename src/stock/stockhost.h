#pragma once
// What the stock panels need from the main window.

namespace kv {

class StockHost {
public:
    virtual ~StockHost() = default;
    // Reloads the sales panel's item list.
    virtual void AddList() = 0;
    // The stock list button: shows the stock list panel and reloads its grid.
    virtual void showStockList() = 0;
};

}  // namespace kv
