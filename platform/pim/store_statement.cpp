// The store's statement wrapper and its queries of one value.
#include "pim/store_statement.h"

#include <cstring>

namespace dev {

// Statements are prepared on first use, when Ready finds stmt_ null; a failed prepare leaves it
// null, so the next use tries again. The one-value queries instead prepare, step once and finalize
// within the call. Failure texts come from the connection's latest error, so they must be read
// before another call on it.
bool StoreStatement::Prepare() {
    if (sqlite3_prepare_v3(db_, sql_.c_str(), -1, prepareFlags_, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return false;
    }
    for (int c = 0; c < kColumnCount; ++c)
        params_[c] = sqlite3_bind_parameter_index(stmt_, (std::string(":") + kColumnNames[c]).c_str());
    return true;
}

// Only a row counts as success: an empty result also returns false, and value then keeps what it
// held.
bool QueryInt(sqlite3* db, const char* sql, int64_t& value, std::string& why) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    if (rc != SQLITE_ROW) why = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW;
}

bool QueryText(sqlite3* db, const char* sql, std::string& value, std::string& why) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        // SQLite owns the text until the finalize below, so it is copied first; NULL becomes an
        // empty string.
        value = text ? reinterpret_cast<const char*>(text) : "";
    } else {
        why = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW;
}

std::string ReadFailure(sqlite3* db) {
    // The low byte is the primary code, so extended codes share its case: SQLITE_READONLY_DBMOVED,
    // 1032, gives 8, SQLITE_READONLY.
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_NOTADB: return "it is not an SQLite database";
    case SQLITE_CORRUPT: return std::string("it is damaged: ") + sqlite3_errmsg(db);
    case SQLITE_FULL: return "the disk is full";
    case SQLITE_READONLY: return std::string("it cannot be written: ") + sqlite3_errmsg(db);
    default: return std::string("cannot read it: ") + sqlite3_errmsg(db);
    }
}

std::string CheckReportLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    constexpr size_t kLongest = 160;
    // The dots come on top of the limit: 200 bytes become 163, while exactly 160 stay whole.
    if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
    return text;
}

std::string SystemError(int error) { return std::strerror(error); }

}  // namespace dev
