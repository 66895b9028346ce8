#pragma once
// Records (store/records.h) on the data server.

#include "store/records.h"

#include <memory>

namespace kv {

std::unique_ptr<Records> openServerRecords(const DataLocation& location);

}  // namespace kv
