// The store's reads: a task by oid or UID, every task into records or into the folder's block,
// the read ahead an open starts, and the read of a large store shared among several connections.
#include "pim/store_read.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "pim/task_columns.h"
#include "pim/task_store.h"

namespace dev {

std::string FieldRangeQuery() {
    return "SELECT " + ColumnList(0, kFieldColumns) + " FROM tasks WHERE oid >= ?1 AND oid < ?2 ORDER BY oid";
}

FieldRows AddFieldRows(sqlite3_stmt* stmt, TaskBlock& tasks, std::string& why) {
    // The texts are read in place from the row and copied once, into the block.
    auto text = [stmt](int column) {
        const void* p = sqlite3_column_text16(stmt, column);
        if (p == nullptr) return std::u16string_view();
        return std::u16string_view(static_cast<const char16_t*>(p),
                                   size_t(sqlite3_column_bytes16(stmt, column)) / sizeof(char16_t));
    };
    int rc;
    LONG oid = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!ColumnOid(stmt, kOid, oid, why)) return FieldRows::OidOutOfRange;
        const std::u16string_view subject = text(kSubject);
        const std::u16string_view categories = text(kCategories);
        const std::u16string_view note = text(kNote);
        if (!tasks.Add(oid, subject, categories, note, ColumnDate(stmt, kDue), ColumnDate(stmt, kStart),
                       ColumnDate(stmt, kReminder), sqlite3_column_int(stmt, kReminderSet) != 0,
                       sqlite3_column_int(stmt, kComplete) != 0, ColumnDate(stmt, kCompleted),
                       LONG(sqlite3_column_int(stmt, kImportance))))
            return FieldRows::TooLong;
    }
    return rc == SQLITE_DONE ? FieldRows::Ok : FieldRows::Failed;
}

namespace {

// What a task takes of the file at the least, and the most tasks or characters a read reserves
// room for ahead.
constexpr uint64_t kLeastTaskBytes = 64;
constexpr uint64_t kLargestReserve = uint64_t(1) << 26;

struct StoreHeader {
    unsigned char bytes[100];
};

// The first 100 bytes of the store's file, read through the connection's own file while it
// holds its read lock: the change counter, page count, schema cookie and marker in them tell
// two connections whether they read the same store at the same commit.
bool ReadStoreHeader(sqlite3* db, StoreHeader& header) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr)
        return false;
    return file->pMethods->xRead(file, header.bytes, int(sizeof header.bytes), 0) == SQLITE_OK;
}

// From this file size on, a read of every task is shared between connections (see ReadInTwo);
// below it, a second connection and its thread cost more than they save (whole runs side by
// side: the split pays from about 1.5 MiB, 6,000 tasks, as the check aside does). From
// kThirdReaderSize a third connection reads too, and from kFourthReaderSize a fourth.
constexpr uint64_t kSplitReadSize = 1536 * 1024;
constexpr uint64_t kThirdReaderSize = 8 * 1024 * 1024;
constexpr uint64_t kFourthReaderSize = 64 * 1024 * 1024;
constexpr int kMostHelpingReaders = 3;

StoreReadSplit g_readSplit = StoreReadSplit::WhenProcessorsSpare;

int ProcessorsAllowed() {
    static const int count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }();
    return count;
}

// How many connections beside the store's own share a read of every task of a file of this
// size: each wants a processor of its own, beside the store's connection and the open's
// integrity check.
int HelpingReaders(uint64_t bytes) {
    switch (g_readSplit) {
    case StoreReadSplit::Never: return 0;
    case StoreReadSplit::Always: return kMostHelpingReaders;
    case StoreReadSplit::WhenProcessorsSpare: break;
    }
    const int wanted = bytes >= kFourthReaderSize ? 3 : bytes >= kThirdReaderSize ? 2 : bytes >= kSplitReadSize ? 1 : 0;
    if (wanted == 0) return 0;  // a small file asks nothing of the system
    return std::max(0, std::min(wanted, ProcessorsAllowed() - 2));
}

// A read of every task in kSharedReadRanges ranges of oids, shared by several connections: the
// store's own takes them from the lowest up and the others from the highest down, until they
// meet. The ones on the faster processors so read more, and none waits long for the others.
constexpr int kSharedReadRanges = 32;

class RangeClaims {
public:
    // The next range from below or from above, or -1 when every range is taken.
    int Lowest() {
        std::lock_guard<std::mutex> lock(mutex_);
        return low_ <= high_ ? low_++ : -1;
    }
    int Highest() {
        std::lock_guard<std::mutex> lock(mutex_);
        return low_ <= high_ ? high_-- : -1;
    }

private:
    std::mutex mutex_;
    int low_ = 0;
    int high_ = kSharedReadRanges - 1;
};

// The first oid of each range, and one past the last one's: bounds[k] <= oid < bounds[k + 1].
// The oids are SQLite's 64-bit values, which a damaged store may hold beyond an oid's 32 bits:
// the arithmetic is done in 128 bits, and highest must be below the largest 64-bit value.
struct OidRanges {
    int64_t bounds[kSharedReadRanges + 1];
    OidRanges(int64_t lowest, int64_t highest) {
        const __int128 span = __int128(highest) - lowest + 1;
        for (int k = 0; k <= kSharedReadRanges; ++k) bounds[k] = int64_t(lowest + span * k / kSharedReadRanges);
    }
};

// The other connections' part, each in a thread of its own: the ranges from the highest down,
// each into a block of its own. The caller holds a read lock on the store from before this
// starts until after Finish, and gives the file header it reads under that lock: a connection
// reads only when its header is the same, and takes no lock it would have to wait for, since a
// writer waiting on the caller's lock would keep it waiting. A range none could read is left to
// the caller. Each range's block is written only by the thread that claimed it, and read after
// Finish.
class TopDownRead {
public:
    TopDownRead(const std::string& sqliteName, const StoreHeader* header, const OidRanges& ranges,
                RangeClaims& claims, int readers)
        : ranges_(ranges), claims_(claims) {
        if (header == nullptr) return;
        expected_ = *header;
        for (int i = 0; i < readers; ++i) threads_.emplace_back([this, sqliteName] { Read(sqliteName); });
    }
    ~TopDownRead() { Finish(); }
    TopDownRead(const TopDownRead&) = delete;
    TopDownRead& operator=(const TopDownRead&) = delete;

    // Stops them taking more ranges (a range one is reading is read to its end).
    void Stop() { stop_.store(true); }
    // Waits for them; each has closed its connection.
    void Finish() {
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    // A range one of them read, or null when none took it or could read it (after Finish).
    const TaskBlock* Range(int k) const { return read_[k] ? &blocks_[k] : nullptr; }

private:
    void Read(const std::string& sqliteName) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(sqliteName.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, StoreVfsName()) ==
            SQLITE_OK) {
            sqlite3_exec(db, kStoreCacheSize, nullptr, nullptr, nullptr);
            ReadRanges(db);
        }
        sqlite3_close_v2(db);
    }

    void ReadRanges(sqlite3* db) {
        const std::string sql = FieldRangeQuery();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return;
        }
        // The read lock is taken by the first read; the header is compared under it.
        StoreHeader found{};
        std::string ignored;
        int64_t count = 0;
        const bool same = QueryInt(db, "SELECT count(*) FROM sqlite_schema", count, ignored) &&
                          ReadStoreHeader(db, found) && std::memcmp(found.bytes, expected_.bytes, sizeof found.bytes) == 0;
        for (int k; same && !stop_.load() && (k = claims_.Highest()) >= 0;) {
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 1, ranges_.bounds[k]);
            sqlite3_bind_int64(stmt, 2, ranges_.bounds[k + 1]);
            if (AddFieldRows(stmt, blocks_[k], ignored) != FieldRows::Ok) break;
            read_[k] = true;
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }

    const OidRanges& ranges_;
    RangeClaims& claims_;
    StoreHeader expected_{};
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    TaskBlock blocks_[kSharedReadRanges];
    bool read_[kSharedReadRanges] = {};
};

}  // namespace

void SetStoreReadSplit(StoreReadSplit split) { g_readSplit = split; }

StoreResult TaskStore::LoadAll(std::vector<TaskRecord>& tasks, std::string& why) {
    tasks.clear();
    sqlite3_stmt* stmt = selectAll_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    int rc;
    bool inRange = true;
    LONG oid = 0;
    while (inRange && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        inRange = ColumnOid(stmt, kOid, oid, why);
        if (inRange) tasks.push_back(ReadTask(stmt));
    }
    if (rc != SQLITE_DONE && inRange) why = ErrorText();
    selectAll_->Done();
    if (!inRange || rc != SQLITE_DONE) {
        tasks.clear();
        return StoreResult::Failed;
    }
    return StoreResult::Ok;
}

bool TaskStore::ReadChangeMarks(ChangeMarks& marks) {
    std::string ignored;
    marks.own = sqlite3_total_changes64(db_);
    return QueryInt(db_, "PRAGMA data_version", marks.others, ignored);
}

// Reads every task into a block kept for the first LoadAll; a read that fails keeps nothing, and
// that LoadAll reads again and reports.
void TaskStore::ReadAhead() {
    auto block = std::make_unique<TaskBlock>();
    std::string ignored;
    // Inside the open's read transaction when it has one.
    const bool ownTransaction = sqlite3_get_autocommit(db_) != 0;
    if (ownTransaction && !Execute("BEGIN", ignored)) return;
    if (ReadChangeMarks(readAheadMarks_) && ReadBlock(*block, ignored) == StoreResult::Ok) readAhead_ = std::move(block);
    if (ownTransaction) Execute("COMMIT", ignored);
}

StoreResult TaskStore::LoadAll(TaskBlock& tasks, std::string& why) {
    if (std::unique_ptr<TaskBlock> ahead = std::move(readAhead_)) {
        ChangeMarks now;
        if (ReadChangeMarks(now) && now == readAheadMarks_) {
            tasks = std::move(*ahead);
            return StoreResult::Ok;
        }
    }
    return ReadBlock(tasks, why);
}

// Past this many tasks written since a block was read, Refresh reads every task again.
constexpr size_t kMostChangesKept = 100000;

void TaskStore::NoteChange(void* store, int, const char* database, const char* table, long long rowid) {
    auto* self = static_cast<TaskStore*>(store);
    if (self->tooManyChanges_ || std::strcmp(database, "main") != 0 || std::strcmp(table, "tasks") != 0) return;
    if (self->changedSinceBlock_.size() >= kMostChangesKept) {
        self->tooManyChanges_ = true;
        self->changedSinceBlock_.clear();
        return;
    }
    self->changedSinceBlock_.push_back(rowid);
}

void TaskStore::StartBlockMark(BlockMark& mark, int64_t others) {
    changedSinceBlock_.clear();
    tooManyChanges_ = false;
    blockOthers_ = others;
    mark.serial = ++blockSerial_;
}

// The mark is taken in the read's own transaction, so that what other connections had written
// when it was counted is exactly what the block holds. A read inside a transaction of the
// caller's is left unmarked.
StoreResult TaskStore::LoadAll(TaskBlock& tasks, BlockMark& mark, std::string& why) {
    mark = {};
    if (!noteChanges_) {
        sqlite3_update_hook(db_, &TaskStore::NoteChange, this);
        noteChanges_ = true;
    }
    ChangeMarks now;
    if (std::unique_ptr<TaskBlock> ahead = std::move(readAhead_)) {
        if (ReadChangeMarks(now) && now == readAheadMarks_) {
            tasks = std::move(*ahead);
            StartBlockMark(mark, now.others);
            return StoreResult::Ok;
        }
    }
    const bool ownTransaction = sqlite3_get_autocommit(db_) != 0;
    if (ownTransaction && !Execute("BEGIN", why)) return StoreResult::Failed;
    const bool counted = ReadChangeMarks(now);
    const StoreResult read = ReadBlock(tasks, why);
    std::string ignored;
    if (ownTransaction) Execute("COMMIT", ignored);
    if (read == StoreResult::Ok && counted && ownTransaction) StartBlockMark(mark, now.others);
    return read;
}

StoreResult TaskStore::Refresh(TaskBlock& tasks, BlockMark& mark, std::string& why) {
    if (mark.serial == 0 || mark.serial != blockSerial_ || tooManyChanges_ || !sqlite3_get_autocommit(db_))
        return LoadAll(tasks, mark, why);
    if (!Execute("BEGIN", why)) return StoreResult::Failed;
    std::string ignored;
    ChangeMarks now;
    if (!ReadChangeMarks(now) || now.others != blockOthers_) {
        Execute("COMMIT", ignored);
        return LoadAll(tasks, mark, why);
    }
    std::vector<int64_t> oids = std::move(changedSinceBlock_);
    std::sort(oids.begin(), oids.end());
    oids.erase(std::unique(oids.begin(), oids.end()), oids.end());
    StoreResult result = StoreResult::Ok;
    for (size_t i = 0; i < oids.size() && result == StoreResult::Ok; ++i) {
        TaskRecord task;
        const StoreResult one = Load(LONG(oids[i]), task, why);
        if (one == StoreResult::NotFound) {
            tasks.Remove(LONG(oids[i]));
        } else if (one != StoreResult::Ok) {
            result = one;
        } else if (!tasks.Put(task)) {
            why = "its tasks' texts are too long to be read at once";
            result = StoreResult::Failed;
        }
    }
    Execute("COMMIT", ignored);
    if (result != StoreResult::Ok) {
        mark = {};
        return result;
    }
    why.clear();
    StartBlockMark(mark, now.others);
    return StoreResult::Ok;
}

// Room for every task of the file, so that the block is never copied into a larger one while it
// fills: the file's size bounds both the tasks (each takes more than kLeastTaskBytes of it, its
// UID and the UID's index entry alone do) and their texts (two bytes a character at the least).
// Room reserved and never written costs no memory. Gives the file's size.
uint64_t TaskStore::ReserveForAll(TaskBlock& tasks) {
    int64_t pages = 0, pageSize = 0;
    std::string ignored;
    if (!QueryInt(db_, "PRAGMA page_count", pages, ignored) || !QueryInt(db_, "PRAGMA page_size", pageSize, ignored))
        return 0;
    const uint64_t bytes = uint64_t(std::max<int64_t>(pages, 0)) * uint64_t(std::max<int64_t>(pageSize, 0));
    tasks.reserve(size_t(std::min<uint64_t>(bytes / kLeastTaskBytes, kLargestReserve)),
                  size_t(std::min<uint64_t>(bytes / 2, kLargestReserve)));
    return bytes;
}

StoreResult TaskStore::ReadBlock(TaskBlock& tasks, std::string& why) {
    tasks.clear();
    const uint64_t bytes = ReserveForAll(tasks);
    // A write transaction's own changes are seen by its connection only.
    const int helping = sqlite3_txn_state(db_, "main") != SQLITE_TXN_WRITE ? HelpingReaders(bytes) : 0;
    const FieldRows read = helping > 0 ? ReadInTwo(tasks, helping, why) : ReadAllFields(tasks, why);
    if (read == FieldRows::Ok) return StoreResult::Ok;
    if (read == FieldRows::TooLong) why = "its tasks' texts are too long to be read at once";
    tasks.clear();
    return StoreResult::Failed;
}

// Every task read on several connections at once, sharing the oids' ranges (see TopDownRead):
// the store's own connection reads the lowest ranges, into the block, and the helping ones the
// highest, each into a block of its own that is added after. The store's connection takes its
// read lock first and keeps it until the others are done, so that no write can be committed
// between them: all read the store as it was at one moment. A range no other connection could
// read is read by the store's, so that what the read gives and says is what one read on one
// connection would have.
FieldRows TaskStore::ReadInTwo(TaskBlock& tasks, int helping, std::string& why) {
    const bool ownTransaction = sqlite3_get_autocommit(db_) != 0;
    if (ownTransaction && !Execute("BEGIN", why)) return FieldRows::Failed;
    int64_t lowest = 0, highest = 0;
    std::string ignored;
    FieldRows read = FieldRows::Ok;
    if (!QueryInt(db_, "SELECT min(oid) FROM tasks", lowest, ignored) ||
        !QueryInt(db_, "SELECT max(oid) FROM tasks", highest, ignored) || highest <= lowest ||
        highest == std::numeric_limits<int64_t>::max()) {
        read = ReadAllFields(tasks, why);
    } else {
        const OidRanges ranges(lowest, highest);
        RangeClaims claims;
        StoreHeader header{};
        const char* name = sqlite3_db_filename(db_, "main");
        TopDownRead top(name ? name : path_, ReadStoreHeader(db_, header) ? &header : nullptr, ranges, claims,
                        helping);
        int k = 0;
        for (int claimed; read == FieldRows::Ok && (claimed = claims.Lowest()) >= 0; k = claimed + 1)
            read = ReadRange(ranges.bounds[claimed], ranges.bounds[claimed + 1], tasks, why);
        top.Stop();
        top.Finish();
        for (; read == FieldRows::Ok && k < kSharedReadRanges; ++k) {
            if (const TaskBlock* range = top.Range(k))
                read = tasks.Append(*range) ? FieldRows::Ok : FieldRows::TooLong;
            else
                read = ReadRange(ranges.bounds[k], ranges.bounds[k + 1], tasks, why);
        }
    }
    if (ownTransaction) Execute("COMMIT", ignored);
    return read;
}

// Every task, added to the block.
FieldRows TaskStore::ReadAllFields(TaskBlock& tasks, std::string& why) {
    sqlite3_stmt* stmt = selectFields_->Fresh();
    return stmt ? RunFieldQuery(*selectFields_, stmt, tasks, why) : Unprepared(why);
}

// The tasks with from <= oid < to, added to the block.
FieldRows TaskStore::ReadRange(int64_t from, int64_t to, TaskBlock& tasks, std::string& why) {
    sqlite3_stmt* stmt = selectFieldsRange_->Fresh();
    if (stmt == nullptr) return Unprepared(why);
    sqlite3_bind_int64(stmt, 1, from);
    sqlite3_bind_int64(stmt, 2, to);
    return RunFieldQuery(*selectFieldsRange_, stmt, tasks, why);
}

// Runs one of the store's own queries of the device's fields, made fresh and bound by the
// caller, to its end, adding its rows to the block, and resets it; a step that fails says why.
FieldRows TaskStore::RunFieldQuery(StoreStatement& query, sqlite3_stmt* stmt, TaskBlock& tasks, std::string& why) {
    const FieldRows read = AddFieldRows(stmt, tasks, why);
    if (read == FieldRows::Failed) why = ErrorText();
    query.Done();
    return read;
}

FieldRows TaskStore::Unprepared(std::string& why) const {
    why = ErrorText();
    return FieldRows::Failed;
}

// One task by a statement that selects every column of at most one row.
StoreResult TaskStore::LoadOne(StoreStatement& query, const TaskRecord& key, TaskRecord& task, std::string& why) {
    sqlite3_stmt* stmt = query.Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    BindTaskValues(stmt, query.Params(), key);
    int rc = sqlite3_step(stmt);
    StoreResult result = StoreResult::Ok;
    if (rc == SQLITE_ROW) {
        LONG stored = 0;
        if (ColumnOid(stmt, kOid, stored, why))
            task = ReadTask(stmt);
        else
            result = StoreResult::Failed;
    } else if (rc == SQLITE_DONE) {
        why = key.uid.empty() ? "no task has the oid " + std::to_string(key.oid) : "no task has the uid " + key.uid;
        result = StoreResult::NotFound;
    } else {
        why = ErrorText();
        result = StoreResult::Failed;
    }
    query.Done();
    return result;
}

StoreResult TaskStore::Load(LONG oid, TaskRecord& task, std::string& why) {
    TaskRecord key;
    key.oid = oid;
    return LoadOne(*selectOne_, key, task, why);
}

StoreResult TaskStore::LoadByUid(const std::string& uid, TaskRecord& task, std::string& why) {
    TaskRecord key;
    key.uid = uid;
    return LoadOne(*selectByUid_, key, task, why);
}

}  // namespace dev
