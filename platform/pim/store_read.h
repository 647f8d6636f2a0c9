// The store's reads of every task, and the integrity check an open runs beside its first read.
// Inside the store only.
#pragma once
#include <sqlite3.h>
#include <sys/types.h>

#include <string>
#include <thread>

#include "pim/store_statement.h"
#include "pim/store_vfs.h"
#include "pim/task_block.h"

namespace dev {

// How a read of the tasks' rows ended.
enum class FieldRows : int { Ok, Failed, OidOutOfRange, TooLong };

// From this size on a store's integrity check runs in a thread of its own; below it, starting the
// thread and a second connection cost more than the check saves (whole runs side by side: the
// thread pays from about 1.5 MiB, 6,000 tasks).
constexpr off_t kCheckAsideSize = 1536 * 1024;

// PRAGMA quick_check on a connection of its own, in a thread of its own. On a large
// store the check reads every page, which takes about as long as reading the tasks: the open
// goes on with its other checks and its first read of the tasks meanwhile, and waits for the
// verdict before it writes anything or reports anything, so that what it decides and says is
// what it would have decided with the check run first.
class IntegrityCheck {
public:
    // With aside false nothing runs, and Wait leaves the check to the caller.
    IntegrityCheck(const std::string& sqliteName, int busyTimeout, bool aside) {
        if (!aside) return;
        // Read and write, though it only reads: on a read-only connection SQLite's check leaves the
        // tables' CHECK constraints unchecked.
        if (sqlite3_open_v2(sqliteName.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, StoreVfsName()) !=
            SQLITE_OK) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, busyTimeout);
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);  // it only reads
        // The check reads each page once: a small cache keeps the open's peak memory low.
        sqlite3_exec(db_, kStoreCacheSize, nullptr, nullptr, nullptr);
        thread_ = std::thread([this] { ran_ = QueryText(db_, "PRAGMA quick_check", verdict_, detail_); });
    }
    ~IntegrityCheck() {
        if (thread_.joinable()) {
            sqlite3_interrupt(db_);
            thread_.join();
        }
        Close();
    }
    IntegrityCheck(const IntegrityCheck&) = delete;
    IntegrityCheck& operator=(const IntegrityCheck&) = delete;

    // Waits for the check and closes its connection, which holds no lock after that. False when
    // it did not run on the file whose marker is given (its connection could not be opened, or
    // the path named another file by then): the caller runs the check itself. Otherwise ran says
    // whether the query ran, and verdict (when it did) or failure (when it did not) what it found.
    bool Wait(int64_t marker, bool& ran, std::string& verdict, std::string& failure) {
        if (!db_) return false;
        thread_.join();
        int64_t checked = 0;
        std::string ignored;
        const bool same = marker != 0 && QueryInt(db_, "PRAGMA application_id", checked, ignored) && checked == marker;
        ran = ran_;
        verdict = verdict_;
        if (!ran) failure = ReadFailure(db_);
        Close();
        return same;
    }

private:
    void Close() {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    sqlite3* db_ = nullptr;
    std::thread thread_;
    bool ran_ = false;
    std::string verdict_, detail_;
};

// The device's fields of the tasks with ?1 <= oid < ?2, for a read shared between two
// connections (see TopDownRead): both ask it alike.
std::string FieldRangeQuery();

// The rows of a statement that selects the device's fields, on any connection, added to the
// block: Failed when a step fails (the statement's connection says why), OidOutOfRange (why says
// which) or TooLong when the texts outgrow the block.
FieldRows AddFieldRows(sqlite3_stmt* stmt, TaskBlock& tasks, std::string& why);

}  // namespace dev
