#pragma once
// Records (store/records.h) over the data file.

#include "store/records.h"

#include <memory>

namespace kv {

std::unique_ptr<Records> openFileRecords(const DataLocation& location);

}  // namespace kv
