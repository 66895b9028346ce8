#include "store/datafile.h"
#include "store/serverstore.h"
#include "store/settings.h"

namespace kv {

std::unique_ptr<DataStore> openDataStore(const StoreSettings& settings)
{
    if (!settings.server.isEmpty())
        return std::make_unique<ServerStore>(settings.server);
    return std::make_unique<DataFileStore>(settings);
}

}  // namespace kv
