// The task store's one wrapper of an SQLite statement, and the few queries of one value that the
// store's rooms share. Inside the store only.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "pim/task_columns.h"

namespace dev {

// A statement of the store, prepared when it is first used (a run that only reads the list
// parses none of the statements that write) and finalized with it. The statements the store
// keeps for its life are made with kKeptStatement; one made for a call and dropped after it
// takes no flags.
constexpr unsigned kKeptStatement = SQLITE_PREPARE_PERSISTENT;

class StoreStatement {
public:
    StoreStatement(sqlite3* db, std::string sql, unsigned prepareFlags = 0)
        : db_(db), sql_(std::move(sql)), prepareFlags_(prepareFlags) {}
    ~StoreStatement() { sqlite3_finalize(stmt_); }
    StoreStatement(const StoreStatement&) = delete;
    StoreStatement& operator=(const StoreStatement&) = delete;

    // Whether the statement is prepared (preparing it now when it was not).
    bool Ready() { return stmt_ != nullptr || Prepare(); }
    // The statement reset and its values cleared, ready to be bound and run; null when it cannot
    // be prepared (the connection says why).
    sqlite3_stmt* Fresh() {
        if (!Ready()) return nullptr;
        Reset();
        return stmt_;
    }
    // Reset and its values cleared, ready to run again with new values.
    void Reset() {
        if (stmt_ == nullptr) return;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // Reset after its last step: it holds no lock and no row of the file after this.
    void Done() {
        if (stmt_) sqlite3_reset(stmt_);
    }

    // Each task column's parameter index in the statement (":subject"), 0 for one it does not bind.
    const int* Params() const { return params_; }

    // Values by place (?1, ?2, ...), and a step; the statement is prepared first when needed.
    void Text(int index, const std::string& text) {
        if (Ready()) sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void Int(int index, int64_t value) {
        if (Ready()) sqlite3_bind_int64(stmt_, index, value);
    }
    int Step() { return Ready() ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
    // The current row's columns.
    std::string TextAt(int column) const {
        const unsigned char* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt_, column))) : "";
    }
    int64_t IntAt(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    bool Prepare();

    sqlite3* db_;
    std::string sql_;
    unsigned prepareFlags_;
    sqlite3_stmt* stmt_ = nullptr;
    int params_[kColumnCount] = {};
};

// Runs a query whose first column of its one row is an integer (or a text).
bool QueryInt(sqlite3* db, const char* sql, int64_t& value, std::string& why);
bool QueryText(sqlite3* db, const char* sql, std::string& value, std::string& why);

// Why a read of the file failed, in one line.
std::string ReadFailure(sqlite3* db);
// SQLite's check reports one problem a line; the store's reason is one line.
std::string CheckReportLine(std::string text);
std::string SystemError(int error);

// The page cache of each of the store's connections: the store reads its tasks whole, in one
// pass, and writes a task at a time, so pages it read are seldom read again.
constexpr char kStoreCacheSize[] = "PRAGMA cache_size = -256";  // in KiB
// The cache of the store's connection while its open reads a file small enough that the
// integrity check runs on that connection too (below kCheckAsideSize, store_read.h): nothing is
// written then, and a page read again costs less than a fresh page of memory for each (whole runs
// side by side: an empty store and 1,000 tasks start in 0.92–0.95 and 0.96–1.00 of the time with
// 256 KiB and a transaction of their own each).
constexpr char kOpenCacheSize[] = "PRAGMA cache_size = -128";  // in KiB

// The page size of a new store. Every start reads the whole file twice, once for the open's
// integrity check and once for the tasks, a page at a time: 32 KiB pages take an eighth of the
// reads of SQLite's 4 KiB and a check of fewer, fuller pages (whole runs side by side: 10,000
// tasks with their iCalendar texts start in 0.77 of the time, 1,000,000 tasks in 0.92, an empty
// store the same), for about a millisecond more a one-task write. A store made with other pages
// keeps them.
constexpr char kStorePageSize[] = "PRAGMA page_size = 32768";

}  // namespace dev
