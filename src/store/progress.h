#pragma once
// How long work (a backup, a check, reading every bill) tells its caller how far it is.

#include <QtGlobal>
#include <functional>

namespace kv {

// Reports progress of long work: done out of total (total 0 when unknown). Returning false stops the
// work, which then fails with a StoreError saying it was stopped.
using ProgressFn = std::function<bool(qint64 done, qint64 total)>;

}  // namespace kv
