/*
 * Holds what all DataStore engines share: list forms of the streaming readers, and the factories
 * that choose an engine.
 */
#include "store/file/datafile.h"
#include "store/server/serverstore.h"
#include "store/settings.h"

namespace kv {

std::vector<ItemListRow> DataStore::itemList()
{
    std::vector<ItemListRow> rows;
    // Each row the reader hands over is moved into the vector.
    readItemList([&](ItemListRow&& row) { rows.push_back(std::move(row)); });
    return rows;
}

std::vector<StockListRow> DataStore::stockList()
{
    std::vector<StockListRow> rows;
    readStockList([&](StockListRow&& row) { rows.push_back(std::move(row)); });
    return rows;
}

std::unique_ptr<DataStore> openDataStore(const StoreSettings& settings)
{
    // A non-empty server string selects the server store; otherwise the store is over the data
    // file.
    if (!settings.server.isEmpty())
        return std::make_unique<ServerStore>(settings.server);
    return std::make_unique<DataFileStore>(settings);
}

std::unique_ptr<DataStore> openDataFile(const QString& path, const QString& password)
{
    return std::make_unique<DataFileStore>(path, password);
}

}  // namespace kv
