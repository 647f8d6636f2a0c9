// The task store: one SQLite file holding the device's tasks, the deletions a sync reads and the
// sync's records, and the one class that reads and writes it.
//
// The file is SQLite's own format, nothing added: a copy of it alone, taken between writes, is
// the whole store. Its header says what it is: the schema's version (user_version,
// kStoreSchemaVersion) and the identity of the transaction that last wrote it (application_id:
// that transaction's journal nonce, random, never 0 in a store of this version). A store is used
// only when its schema is exactly what the store's steps leave for its version; its texts are
// UTF-16 (a store made here; an older one may hold UTF-8, which SQLite converts).
//
// Durability. Every change is one transaction with a rollback journal (journal mode DELETE) and
// synchronous EXTRA: the journal is on disk before the file is written, the file before the
// journal is deleted, which commits it, and the folder after that, so a change is on disk when
// its call returns and nothing lies beside the file between transactions. A failure of that last
// sync comes after the commit and is told as NotDurable, not as a failure. The first writes of
// every transaction are the application id, as it was and then as the journal's nonce, so that
// the file's first page is the first one its journal saves and the file names the journal that
// undoes it. A journal a crash left beside the file is applied only when it pairs with the file
// (store_vfs.cpp), and the full integrity check runs after; a blank one the store left is
// removed; anything else is refused and both files are left as they are. A store of the first
// version kept a write-ahead log: it is folded into the file once, after every check, and the
// store goes on with a journal.
//
// Trust. An open only reads until the file has passed every check (what the path names, the
// schema, the integrity check); a file that fails one is closed untouched, and a store that
// could not be made is taken away again. Every write looks at the path first (CheckFile). Every
// value is bound; no text ever becomes SQL.
//
// The class is defined room by room: the file's checks and the open (store_file.cpp), the schema
// and its upgrade (store_schema.cpp), the reads (store_read.cpp), the writes (task_store.cpp)
// and the sync's records (sync_records.cpp).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pim/store_check_record.h"
#include "pim/task_block.h"
#include "pim/task_record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dev {

enum class StoreResult {
    Ok,
    NotFound,  // no task with that oid
    Conflict,  // a task with that oid exists already
    Failed,    // the store refused (busy, full, a read or write error); the reason says which
    NotDurable,  // the change is in the store, but the disk reported an error in making it durable
                 // (the folder's sync after the commit failed); the reason says so
};

// What the store's path names now, against the file the store has open.
enum class StoreFileState {
    Same,      // the open file, and it may be written
    ReadOnly,  // the open file, but its mode no longer lets this process write it
    Linked,    // the open file, but it has another name now (a hard link)
    Gone,      // nothing is at the path: the file was deleted or moved away
    Replaced,  // another file is at the path
    Unknown,   // the path cannot be looked at (a folder on the way is unreadable, ...)
};

// Whether Open may make a missing file.
enum class StoreOpenMode { CreateWhenMissing, ExistingOnly };
// Whether the open also reads every task for the first LoadAll into a block, while the store's
// integrity check runs (the program's Logon, which lists the tasks next).
enum class StoreReadAhead { None, Tasks };
// What the caller does with the store: one only read (a list, an export) may be a store that
// cannot be written (a read-only mount or mode), which is then opened read-only; a store that can
// be written is opened for writing either way, so that a journal a crash left is applied.
enum class StoreUse { Writing, Reading };
// Whether the open runs the integrity check that reads every page every time (the device's own
// open), or skips it for a file unchanged since a full check passed, as the record of that check
// in the user's cache folder says, and keeps that record (the store tool: a script's hundred
// adds pay for one check). The record vouches only for the file exactly as it was checked or as
// this store's own commits left it, for a day and kWritesBetweenFullChecks writes at most.
enum class StoreCheck { Always, UnlessRecorded };

// Whether a read of every task of a large store is shared among connections in threads of their
// own: by default with as many as the file's size asks for (up to four) and the processors allow,
// one each beside the store's own connection and the open's integrity check; Always shares it
// among four, whatever the size; tests choose.
enum class StoreReadSplit { WhenProcessorsSpare, Always, Never };
void SetStoreReadSplit(StoreReadSplit split);

// How a read of the tasks' rows ended (defined with the reads).
enum class FieldRows : int;

// The schema version this build writes; a store with a higher one is refused.
constexpr int kStoreSchemaVersion = 5;
// Whether the schema written in the source, which an open compares a store with first, is
// exactly what the schema's steps make with this SQLite (for the store's tests).
bool CurrentSchemaIsWhatTheStepsMake(std::string& why);

class StoreStatement;

// What an import did, task by task.
struct ImportCounts {
    int added = 0, updated = 0, unchanged = 0;
};
// Whether the incoming copy of a task is newer than the stored one.
using NewerTest = std::function<bool(const TaskRecord& stored, const TaskRecord& incoming)>;
// Where an import takes its tasks from: task index of those it was given the count of.
using ImportSource = std::function<TaskRecord(size_t index)>;

// The sync's records (pim/sync_records.h).
struct SyncCollection;
struct SyncItem;
struct TaskDeletion;
struct SyncChange;

class TaskStore {
public:
    // Opens the store at path, creating the file (mode 0600) and its folder (0700) when the file
    // does not exist. A file that is not a task store, fails its check, has a newer schema or
    // another schema than the store's steps leave, has more than one name, cannot be read and
    // written, or has a journal or log beside it that is not its own is left exactly as it was:
    // the result is null and why says why, ending "the file is left as it was". A store that
    // could not be made is taken away again with the folders made for it, and why ends
    // "nothing was made". With ExistingOnly a missing file is refused rather than made. With
    // Reading, a store that cannot be written is opened read-only, and every write refused.
    static std::unique_ptr<TaskStore> Open(const std::string& path, std::string& why,
                                           StoreOpenMode mode = StoreOpenMode::CreateWhenMissing,
                                           StoreReadAhead readAhead = StoreReadAhead::None,
                                           StoreUse use = StoreUse::Writing,
                                           StoreCheck check = StoreCheck::Always);
    ~TaskStore();
    TaskStore(const TaskStore&) = delete;
    TaskStore& operator=(const TaskStore&) = delete;

    const std::string& Path() const { return path_; }
    // Whether the open ran the integrity check (false when a record of an earlier one vouched).
    bool CheckedAtOpen() const { return checkedAtOpen_; }

    // One stat of the path, compared with the file opened. SQLite keeps its file open, so a write
    // to a file deleted or replaced meanwhile would seem to succeed and be lost; every write
    // asks this first and is refused unless the answer is Same. why says what is wrong.
    StoreFileState CheckFile(std::string& why) const;

    // Every task, by oid, read in one consistent snapshot.
    StoreResult LoadAll(std::vector<TaskRecord>& tasks, std::string& why);
    // The same, into one compact block (the folder's snapshot). The first one after an open that
    // read ahead gives what the open read, unless the store changed since.
    StoreResult LoadAll(TaskBlock& tasks, std::string& why);
    // Where a block that LoadAll or Refresh gave stands against the store; serial 0 for none.
    struct BlockMark {
        uint64_t serial = 0;
    };
    // LoadAll into a block, marked for Refresh.
    StoreResult LoadAll(TaskBlock& tasks, BlockMark& mark, std::string& why);
    // Makes a block that the last LoadAll or Refresh with a mark gave (with that mark) what LoadAll
    // would give now, and moves the mark on. When no other connection has written the store since,
    // only the tasks this store has written since are read again, each put at its place or taken
    // out; else, and for any other block, every task is read again. A block whose refresh failed
    // is left half done: it is to be read again whole.
    StoreResult Refresh(TaskBlock& tasks, BlockMark& mark, std::string& why);
    StoreResult Load(LONG oid, TaskRecord& task, std::string& why);
    StoreResult LoadByUid(const std::string& uid, TaskRecord& task, std::string& why);
    // A task with oid 0 is added and given a new oid, UID and times; any other has the device's
    // fields changed in place (NotFound when it is no longer there): a change of a field moves
    // its modification time and sequence, fields as they were write nothing. task comes back as
    // the store holds it. One transaction, durable when it returns.
    // With asRead (the task as it was read before it was changed), only the fields that differ
    // from it are written, over the task as the store holds it now, so that a change another
    // process saved meanwhile to another field stays.
    StoreResult Save(TaskRecord& task, std::string& why, const TaskRecord* asRead = nullptr);
    // Save, AddAll and Delete refuse (Failed) when the path no longer names the open, writable
    // file; another process's write transaction is waited for up to the busy timeout.
    // Adds tasks in one transaction: those with oid 0 get new oids, the others keep theirs
    // (Conflict when one is taken). On failure nothing is added and *failedIndex names the task
    // that failed, or is SIZE_MAX when the transaction itself could not begin or be committed.
    StoreResult AddAll(std::vector<TaskRecord>& tasks, std::string& why, size_t* failedIndex = nullptr);
    // Tasks from another program, by UID, in one transaction: a UID the store lacks is added; one
    // it has is replaced whole (fields, times, sequence, iCalendar text, as they come) when newer
    // says the incoming copy is newer, else left. tasks come back as the store holds them.
    StoreResult Import(std::vector<TaskRecord>& tasks, const NewerTest& newer, ImportCounts& counts, std::string& why);
    // The same for count tasks taken from source one at a time, in the order of their indexes: each
    // is written and let go before the next is taken, so that the tasks of a large file need not
    // all be held as records at once. The same one transaction, counts and failures.
    StoreResult Import(size_t count, const ImportSource& source, const NewerTest& newer, ImportCounts& counts,
                       std::string& why);
    // Deletes the task and records its UID and the time for a sync.
    StoreResult Delete(LONG oid, std::string& why);

    // The sync's records. LoadSyncCollection gives NotFound when the store never synced.
    StoreResult LoadSyncCollection(SyncCollection& collection, std::string& why);
    StoreResult LoadSyncItems(std::vector<SyncItem>& items, std::string& why);
    StoreResult LoadDeletions(std::vector<TaskDeletion>& deletions, std::string& why);
    // The changes, and then the collection when given, in one transaction. A change whose task is
    // no longer as expected is left out and counted in skipped; only
    // its item is still recorded when it stands (itemStands).
    StoreResult ApplySync(const std::vector<SyncChange>& changes, const SyncCollection* collection, int& skipped,
                          std::string& why);

    // The reminders' records. AnswerReminder sets the task's acknowledgement and snooze alarm
    // (UTC seconds, 0: none) and moves its modification time, not its sequence, so that the next
    // sync carries the answer; NotFound when the task is gone. These writes, like every other,
    // may give NotDurable: the change is in the store.
    StoreResult AnswerReminder(LONG oid, int64_t acknowledged, int64_t snoozed, std::string& why);
    // Up to when (UTC seconds) reminders have been looked at on this machine, by the device or
    // the host's watcher; nothing (Ok, no value) before the first time.
    StoreResult LoadRemindersSeen(std::optional<int64_t>& seen, std::string& why);
    StoreResult SaveRemindersSeen(int64_t seen, std::string& why);
    // A mark that moves whenever this connection or another has changed the store; false when it
    // cannot be read. Cheap, for a reader that reads the tasks again only after a change.
    bool ReadChangeMark(std::pair<int64_t, int64_t>& mark);
    // The tasks that may remind: reminder on, with a time, not complete; by oid. What the
    // reminders' schedule reads, so that it reads no more of a large store than it needs.
    StoreResult LoadReminding(std::vector<TaskRecord>& tasks, std::string& why);

private:
    friend class StoreOpening;
    TaskStore(sqlite3* db, std::string path, dev_t device, ino_t inode);

    // The file (store_file.cpp).
    bool CheckBeforeWrite(std::string& why) const;
    void LookBeforeWrite();
    void VouchAfterCommit(StoreResult committed);

    // The schema (store_schema.cpp).
    bool UpgradeSchema(std::string& why);

    // The reads (store_read.cpp).
    void ReadAhead();
    StoreResult ReadBlock(TaskBlock& tasks, std::string& why);
    FieldRows ReadAllFields(TaskBlock& tasks, std::string& why);
    FieldRows ReadInTwo(TaskBlock& tasks, int helping, std::string& why);
    FieldRows ReadRange(int64_t from, int64_t to, TaskBlock& tasks, std::string& why);
    FieldRows RunFieldQuery(StoreStatement& query, sqlite3_stmt* stmt, TaskBlock& tasks, std::string& why);
    FieldRows Unprepared(std::string& why) const;
    uint64_t ReserveForAll(TaskBlock& tasks);
    // What the store's changes counted when the block was read: its own (SQLite's total changes)
    // and other connections' (PRAGMA data_version).
    struct ChangeMarks {
        int64_t own = 0;
        int64_t others = 0;
        bool operator==(const ChangeMarks&) const = default;
    };
    bool ReadChangeMarks(ChangeMarks& marks);
    // The update hook's record of the tasks this connection writes, for Refresh: the oids written
    // since the marked block was read, none kept past kMostChangesKept.
    static void NoteChange(void* store, int op, const char* database, const char* table, long long rowid);
    void StartBlockMark(BlockMark& mark, int64_t others);
    StoreResult LoadOne(StoreStatement& query, const TaskRecord& key, TaskRecord& task, std::string& why);

    // The writes (task_store.cpp).
    void MakeStatements();
    bool FreeOid(LONG& oid, std::string& why);
    bool BeginWrite(std::string& why);
    bool BeginImmediate();
    bool StampTransaction(std::string& why);
    StoreResult Commit(std::string& why);
    StoreResult CommitTransaction(std::string& why);
    std::string WriteFailure() const;
    bool Change(StoreStatement& statement, const TaskRecord& task, std::string& why, int* changed = nullptr);
    StoreResult Insert(TaskRecord& task, std::string& why);
    StoreResult Update(TaskRecord& task, const TaskRecord* asRead, std::string& why);
    StoreResult CompleteOccurrence(TaskRecord& task, std::string& why);
    StoreResult ImportOne(TaskRecord& incoming, const NewerTest& newer, ImportCounts& counts,
                          std::optional<TaskRecord>& left, std::string& why);
    bool Execute(const char* sql, std::string& why);
    std::string ErrorText() const;

    // The sync's records (sync_records.cpp).
    struct SyncStatements;
    StoreResult ApplySyncChange(const SyncChange& change, SyncStatements& statements, bool& applied, std::string& why);

    sqlite3* db_;
    std::string path_;
    dev_t device_;  // the file opened, as stat named it then
    ino_t inode_;
    std::string sqliteName_;  // the file's name as SQLite has it (a full path)
    int32_t marker_ = 0;  // the file's application id: the nonce of the transaction that last wrote it
    bool readOnly_ = false;  // opened for reading only: every write is refused
    bool checkedAtOpen_ = true;
    // With StoreCheck::UnlessRecorded: the record that vouches for the file as it is (after a full
    // check passed, or the record that let the open skip it), and whether the transaction under
    // way began on that file.
    std::optional<StoreCheckRecord> vouched_;
    bool writingOnVouched_ = false;
    std::unique_ptr<TaskBlock> readAhead_;  // what the open read, until the first LoadAll of a block
    ChangeMarks readAheadMarks_;
    bool noteChanges_ = false;  // the update hook is set
    std::vector<int64_t> changedSinceBlock_;
    bool tooManyChanges_ = false;
    uint64_t blockSerial_ = 0;   // the mark of the last block read or refreshed with a mark
    int64_t blockOthers_ = 0;    // other connections' changes as counted then (PRAGMA data_version)
    std::unique_ptr<StoreStatement> selectFields_, selectFieldsRange_, selectAll_, selectOne_, selectByUid_, insert_,
        update_, updateAll_, remove_, recordDeletion_, freeOidUp_, freeOidDown_;
};

}  // namespace dev
