// The task store's file: one SQLite database holding the tasks table.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pim/task_record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dev {

enum class StoreResult {
    Ok,
    NotFound,  // no task with that oid
    Conflict,  // a task with that oid exists already
    Failed,    // the store refused (busy, full, a read or write error); the reason says which
};

// The schema version this build writes; a store with a higher one is refused.
constexpr int kStoreSchemaVersion = 1;

class TaskStore {
public:
    // Opens the store at path, creating the file (mode 0600) and its folder (0700) when the file
    // does not exist. A file that is not a task store, fails its check, has a newer schema or
    // cannot be read and written is left exactly as it was: the result is null and why says why.
    static std::unique_ptr<TaskStore> Open(const std::string& path, std::string& why);
    ~TaskStore();
    TaskStore(const TaskStore&) = delete;
    TaskStore& operator=(const TaskStore&) = delete;

    const std::string& Path() const { return path_; }

    // Every task, by oid, read in one consistent snapshot.
    StoreResult LoadAll(std::vector<TaskRecord>& tasks, std::string& why);
    StoreResult Load(LONG oid, TaskRecord& task, std::string& why);
    // A task with oid 0 is added and given a new oid; any other is changed in place (NotFound
    // when it is no longer there). One transaction, durable when it returns.
    StoreResult Save(TaskRecord& task, std::string& why);
    // Adds tasks in one transaction: those with oid 0 get new oids, the others keep theirs
    // (Conflict when one is taken). On failure nothing is added and *failedIndex names the task.
    StoreResult AddAll(std::vector<TaskRecord>& tasks, std::string& why, size_t* failedIndex = nullptr);
    StoreResult Delete(LONG oid, std::string& why);

private:
    class Statement;
    TaskStore(sqlite3* db, std::string path);
    StoreResult Insert(TaskRecord& task, std::string& why);
    StoreResult Update(const TaskRecord& task, std::string& why);
    bool Execute(const char* sql, std::string& why);
    std::string ErrorText() const;

    sqlite3* db_;
    std::string path_;
    std::unique_ptr<Statement> selectAll_, selectOne_, insert_, update_, remove_;
};

}  // namespace dev
