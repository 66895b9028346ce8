#pragma once
// The tables of a new data server.

#include <QString>

namespace kv {

// Makes the three tables (the file's names and fields, numbers as bigint or double precision, texts as
// text, each with its order column), their indexes, and the counter record A = 100001, B = 1, in one
// transaction, in the first schema of the connection's search path. Refuses (StoreError::CannotOpen) when
// any of the three tables is there already; nothing is changed then.
void initServer(const QString& connection);

}  // namespace kv
