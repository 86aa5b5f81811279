// A prepared SQLite statement for the length of one call: finalized on
// every path out.
#pragma once

#include <cstdint>
#include <string>

#include <sqlite3.h>

namespace zemlo::fulltext {

class Statement {
public:
    // Length -1 reads `sql` up to its NUL; when preparing fails, ok() is false and st_ may stay
    // null, which sqlite3_finalize in the destructor accepts.
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) == SQLITE_OK; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(st_); }
    bool ok() const { return ok_; }
    sqlite3_stmt* get() const { return st_; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `s` may be gone before step().
    void text(int i, const std::string& s) { sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
    void integer(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
    int step() { return sqlite3_step(st_); }
    // A NULL value comes back empty; the length comes from sqlite3_column_bytes, so bytes after an
    // embedded NUL are kept.
    std::string column(int i) {
        const unsigned char* t = sqlite3_column_text(st_, i);
        return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st_, i))) : std::string();
    }

private:
    sqlite3_stmt* st_ = nullptr;
    bool ok_ = false;
};

}  // namespace zemlo::fulltext
