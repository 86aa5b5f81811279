// SQLite in WAL mode, so the window can search while a background thread
// writes (each thread opens its own TextIndex). Every statement's result is
// checked; a prepared statement lives in an RAII holder for its call.
#include "fulltext/index.h"

#include <cstdlib>
#include <filesystem>

#include <sqlite3.h>

namespace zemlo::fulltext {

namespace {

constexpr int kApplicationId = 0x7a636674;  // "zcft"
constexpr int kVersion = 1;

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) == SQLITE_OK; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(st_); }
    bool ok() const { return ok_; }
    sqlite3_stmt* get() const { return st_; }
    void text(int i, const std::string& s) { sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
    void integer(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
    int step() { return sqlite3_step(st_); }
    std::string column(int i) {
        const unsigned char* t = sqlite3_column_text(st_, i);
        return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st_, i))) : std::string();
    }

private:
    sqlite3_stmt* st_ = nullptr;
    bool ok_ = false;
};

void removeFiles(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

}  // namespace

TextIndex::~TextIndex() { sqlite3_close(db_); }

std::string TextIndex::defaultPath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.cache";
    } else {
        base = "/tmp";
    }
    return base + "/zemlo-cite/fulltext.db";
}

bool TextIndex::exec(const char* sql, std::string& err) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    err = std::string("text index: ") + (message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
}

bool TextIndex::create(std::string& err) {
    const std::string sql = "BEGIN;"
                            "CREATE TABLE papers(id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE,"
                            " pages INTEGER NOT NULL, reason TEXT NOT NULL);"
                            "CREATE VIRTUAL TABLE pages USING fts5(text, tokenize = 'unicode61 remove_diacritics 2');"
                            "PRAGMA application_id = " + std::to_string(kApplicationId) + ";"
                            "PRAGMA user_version = " + std::to_string(kVersion) + ";"
                            "COMMIT;";
    return exec(sql.c_str(), err);
}

// Ours, of this version, with both tables readable. A fresh empty file
// gets the tables.
bool TextIndex::usable(std::string& err) {
    if (!exec("PRAGMA busy_timeout = 5000", err)) return false;
    int app = -1, ver = -1, tables = -1;
    {
        Statement id(db_, "PRAGMA application_id");
        Statement version(db_, "PRAGMA user_version");
        Statement count(db_, "SELECT count(*) FROM sqlite_master");
        if (!id.ok() || !version.ok() || !count.ok() || id.step() != SQLITE_ROW || version.step() != SQLITE_ROW ||
            count.step() != SQLITE_ROW) {
            err = "text index: not a database";
            return false;
        }
        app = sqlite3_column_int(id.get(), 0);
        ver = sqlite3_column_int(version.get(), 0);
        tables = sqlite3_column_int(count.get(), 0);
    }
    if (app == 0 && ver == 0) {
        if (tables != 0) {
            err = "text index: a foreign database";
            return false;
        }
        if (!exec("PRAGMA journal_mode = WAL", err) || !create(err)) return false;
    } else if (app != kApplicationId || ver != kVersion) {
        err = "text index: a foreign database";
        return false;
    }
    {
        Statement papers(db_, "SELECT id, hash, pages, reason FROM papers LIMIT 1");
        Statement pages(db_, "SELECT rowid, text FROM pages WHERE pages MATCH 'x' LIMIT 1");
        if (!papers.ok() || !pages.ok()) {
            err = "text index: tables missing";
            return false;
        }
        const int a = papers.step(), b = pages.step();
        if ((a != SQLITE_ROW && a != SQLITE_DONE) || (b != SQLITE_ROW && b != SQLITE_DONE)) {
            err = "text index: damaged";
            return false;
        }
    }
    return exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", err);
}

bool TextIndex::open(const std::string& path, std::string& err) {
    sqlite3_close(db_);
    db_ = nullptr;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK &&
            usable(err))
            return true;
        if (err.empty()) err = std::string("text index: ") + (db_ ? sqlite3_errmsg(db_) : "cannot open " + path);
        sqlite3_close(db_);
        db_ = nullptr;
        removeFiles(path);  // a cache: made anew rather than trusted
    }
    return false;
}

int64_t TextIndex::find(const std::string& hash, std::string* reason) {
    Statement st(db_, "SELECT id, reason FROM papers WHERE hash = ?1");
    if (!st.ok()) return -1;
    st.text(1, hash);
    if (st.step() != SQLITE_ROW) return -1;
    if (reason) *reason = st.column(1);
    return sqlite3_column_int64(st.get(), 0);
}

bool TextIndex::forget(const std::string& hash, std::string& err) {
    const int64_t id = find(hash);
    if (id < 0) return true;
    if (!exec("SAVEPOINT forget", err)) return false;
    Statement pages(db_, "DELETE FROM pages WHERE rowid >= ?1 AND rowid < ?2");
    Statement paper(db_, "DELETE FROM papers WHERE id = ?1");
    bool ok = pages.ok() && paper.ok();
    if (ok) {
        pages.integer(1, id * kPageSlots);
        pages.integer(2, (id + 1) * kPageSlots);
        paper.integer(1, id);
        ok = pages.step() == SQLITE_DONE && paper.step() == SQLITE_DONE;
    }
    if (!ok) {
        err = std::string("text index: ") + sqlite3_errmsg(db_);
        std::string ignored;
        exec("ROLLBACK TO forget; RELEASE forget", ignored);
        return false;
    }
    return exec("RELEASE forget", err);
}

bool TextIndex::put(const std::string& hash, const std::vector<std::string>& pages, std::string& err) {
    if (!exec("BEGIN IMMEDIATE", err)) return false;
    bool ok = forget(hash, err);
    Statement paper(db_, "INSERT INTO papers(hash, pages, reason) VALUES (?1, ?2, '')");
    Statement page(db_, "INSERT INTO pages(rowid, text) VALUES (?1, ?2)");
    ok = ok && paper.ok() && page.ok();
    if (ok) {
        paper.text(1, hash);
        paper.integer(2, static_cast<int64_t>(pages.size()));
        ok = paper.step() == SQLITE_DONE;
    }
    const int64_t id = sqlite3_last_insert_rowid(db_);
    for (size_t i = 0; ok && i < pages.size() && i + 1 < static_cast<size_t>(kPageSlots); ++i) {
        if (pages[i].empty()) continue;
        sqlite3_reset(page.get());
        page.integer(1, id * kPageSlots + static_cast<int64_t>(i) + 1);
        page.text(2, pages[i]);
        ok = page.step() == SQLITE_DONE;
    }
    if (!ok) {
        if (err.empty()) err = std::string("text index: ") + sqlite3_errmsg(db_);
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    }
    return exec("COMMIT", err);
}

bool TextIndex::putNotIndexed(const std::string& hash, const std::string& reason, std::string& err) {
    if (!exec("BEGIN IMMEDIATE", err)) return false;
    bool ok = forget(hash, err);
    Statement paper(db_, "INSERT INTO papers(hash, pages, reason) VALUES (?1, 0, ?2)");
    ok = ok && paper.ok();
    if (ok) {
        paper.text(1, hash);
        paper.text(2, reason.empty() ? std::string("broken") : reason);
        ok = paper.step() == SQLITE_DONE;
    }
    if (!ok) {
        if (err.empty()) err = std::string("text index: ") + sqlite3_errmsg(db_);
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    }
    return exec("COMMIT", err);
}

bool TextIndex::search(const std::string& query, std::vector<Hit>& hits, std::string& err) {
    hits.clear();
    if (query.empty()) return true;
    Statement st(db_, "SELECT rowid, bm25(pages) FROM pages WHERE pages MATCH ?1");
    if (!st.ok()) {
        err = std::string("text index: ") + sqlite3_errmsg(db_);
        return false;
    }
    st.text(1, query);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const int64_t row = sqlite3_column_int64(st.get(), 0);
        hits.push_back({row / kPageSlots, static_cast<int>(row % kPageSlots), sqlite3_column_double(st.get(), 1), row});
    }
    if (rc != SQLITE_DONE) {
        err = std::string("text index: ") + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

std::string TextIndex::passage(const std::string& query, int64_t row, const std::string& open,
                               const std::string& close, int words) {
    Statement st(db_, "SELECT snippet(pages, 0, ?2, ?3, '…', ?4) FROM pages WHERE pages MATCH ?1 AND rowid = ?5");
    if (!st.ok()) return {};
    st.text(1, query);
    st.text(2, open);
    st.text(3, close);
    st.integer(4, words);
    st.integer(5, row);
    return st.step() == SQLITE_ROW ? st.column(0) : std::string();
}

std::string TextIndex::pageText(int64_t row) {
    Statement st(db_, "SELECT text FROM pages WHERE rowid = ?1");
    if (!st.ok()) return {};
    st.integer(1, row);
    return st.step() == SQLITE_ROW ? st.column(0) : std::string();
}

}  // namespace zemlo::fulltext
