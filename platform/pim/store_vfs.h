// The file system SQLite sees for a task store: the host's own, but for a rollback journal or a
// write-ahead log left beside a store, which SQLite would apply to whatever file now has the
// store's name. Neither names the database it belongs to, so this pairs them with the store
// before SQLite may read them, and refuses the ones that do not belong.
#pragma once
#include <cstdint>
#include <string>

namespace dev {

// The name to open a store with (sqlite3_open_v2's zVfs); registered on first use. Null when
// SQLite has no host file system to build on.
const char* StoreVfsName();

// Why the last leftover journal or log that SQLite tried to apply to the file at dbPath was
// refused, and forgets it; empty when none was refused.
std::string TakeRefusedLeftover(const std::string& dbPath);

// The store's own marker in its file header (SQLite's application id): a random number chosen
// when the store is made. A journal pairs with its file only when its copy of the file's first
// page carries the same one.
int32_t NewStoreMarker();

}  // namespace dev
