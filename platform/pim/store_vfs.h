// The file system SQLite sees for a task store: the host's own, but for a rollback journal or a
// write-ahead log left beside a store, which SQLite would apply to whatever file now has the
// store's name. Neither names the database it belongs to, so this pairs them with the store by
// the identity its transactions write before SQLite may read them, and refuses the ones that do
// not belong.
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

// The nonce of the journal the last transaction on the store at dbPath began in this process,
// noted as its header was written, and forgets it; 0 when none was begun since.
uint32_t TakeJournalNonce(const std::string& dbPath);

// Whether a journal was paired with the store at dbPath and applied since the last call.
bool TakeAppliedJournal(const std::string& dbPath);

// A file at the store's journal name that SQLite would not apply: nothing there, the store's own
// leftover (removed now), or anything else (why says what; it is left as it is). The caller holds
// the store's write lock, so that no other connection's journal is taken for a leftover.
enum class LeftoverJournal { None, Removed, Foreign };
LeftoverJournal RemoveLeftoverJournal(const std::string& dbPath, std::string& why);

}  // namespace dev
