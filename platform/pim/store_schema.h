// The store's schema: the steps that make each version, and the check that a file's schema is
// exactly what they leave. Inside the store only.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace dev {

// Whether the open file's schema is exactly the one its version's steps leave (version 0: an
// empty database, which the steps make a store); why says what differs when not.
bool SchemaIsOurs(sqlite3* db, int64_t version, std::string& why);

}  // namespace dev
