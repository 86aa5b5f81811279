// SQLite in WAL mode, so the window can search while a background thread
// writes (each thread opens its own TextIndex). Every statement's result is
// checked; a prepared statement lives in an RAII holder for its call.
#include "fulltext/index.h"

#include <cstdlib>
#include <filesystem>

#include <sqlite3.h>

#include "fulltext/ranking.h"
#include "fulltext/statement.h"

namespace zemlo::fulltext {

namespace {

constexpr int kApplicationId = 0x7a636674;  // "zcft"
constexpr int kVersion = 2;  // 2: prefix indexes

void removeFiles(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

}  // namespace

TextIndex::TextIndex() = default;

TextIndex::~TextIndex() {
    ranking_.reset();
    sqlite3_close(db_);
}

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

// Inside one write transaction, so two connections opening a fresh file at
// once make the tables once: the second finds them made.
bool TextIndex::create(std::string& err) {
    if (!exec("BEGIN IMMEDIATE", err)) return false;
    int tables = -1;
    {
        Statement count(db_, "SELECT count(*) FROM sqlite_master");
        if (count.ok() && count.step() == SQLITE_ROW) tables = sqlite3_column_int(count.get(), 0);
    }
    const std::string sql = "CREATE TABLE papers(id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE,"
                            " pages INTEGER NOT NULL, reason TEXT NOT NULL);"
                            "CREATE VIRTUAL TABLE pages USING fts5(text, prefix = '2 3 4 5 6',"
                            " tokenize = 'unicode61 remove_diacritics 2');"
                            "PRAGMA application_id = " + std::to_string(kApplicationId) + ";"
                            "PRAGMA user_version = " + std::to_string(kVersion) + ";";
    if (tables != 0 || !exec(sql.c_str(), err)) {
        std::string ignored;
        exec("ROLLBACK", ignored);
        return tables > 0;  // made meanwhile by another connection: checked next
    }
    return exec("COMMIT", err);
}

// Whether the open file is ours, of this version, with both tables
// readable; a fresh empty file gets the tables. Replace: the file is not
// ours or is damaged. Fail: something passing, such as another connection
// holding a lock, which is no reason to throw the file away.
TextIndex::Check TextIndex::check(std::string& err) {
    auto failure = [&](const char* what) {
        const int code = sqlite3_errcode(db_);
        err = std::string("text index: ") + what + ": " + sqlite3_errmsg(db_);
        return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_NOMEM || code == SQLITE_IOERR ||
                       code == SQLITE_CANTOPEN || code == SQLITE_READONLY || code == SQLITE_FULL
                   ? Check::fail
                   : Check::replace;
    };
    sqlite3_busy_timeout(db_, 5000);
    for (int pass = 0; pass < 2; ++pass) {
        int app = -1, ver = -1, tables = -1;
        {
            Statement id(db_, "PRAGMA application_id");
            Statement version(db_, "PRAGMA user_version");
            Statement count(db_, "SELECT count(*) FROM sqlite_master");
            if (!id.ok() || !version.ok() || !count.ok() || id.step() != SQLITE_ROW ||
                version.step() != SQLITE_ROW || count.step() != SQLITE_ROW)
                return failure("cannot read");
            app = sqlite3_column_int(id.get(), 0);
            ver = sqlite3_column_int(version.get(), 0);
            tables = sqlite3_column_int(count.get(), 0);
        }
        if (app == kApplicationId && ver == kVersion) break;
        if (app != 0 || ver != 0 || tables != 0 || pass > 0) {
            err = "text index: a foreign database";
            return Check::replace;
        }
        if (!create(err)) return failure("cannot make the tables");
    }
    {
        Statement papers(db_, "SELECT id, hash, pages, reason FROM papers LIMIT 1");
        Statement pages(db_, "SELECT rowid, text FROM pages WHERE pages MATCH 'x' LIMIT 1");
        if (!papers.ok() || !pages.ok()) return failure("tables missing");
        const int a = papers.step();
        if (a != SQLITE_ROW && a != SQLITE_DONE) return failure("damaged");
        const int b = pages.step();
        if (b != SQLITE_ROW && b != SQLITE_DONE) return failure("damaged");
    }
    // WAL lets the window read while the indexer writes; when another
    // connection keeps the file from switching now, a later opening will.
    // A cache of 32 MiB keeps the lists of the commonest words, which a
    // search reads whole, instead of reading them from the file each time.
    std::string ignored;
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -32768", ignored);
    return Check::ok;
}

bool TextIndex::open(const std::string& path, std::string& err) {
    ranking_.reset();
    sqlite3_close(db_);
    db_ = nullptr;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Check result = Check::fail;
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK) {
            result = check(err);
            if (result == Check::ok) {
                ranking_ = std::make_unique<PageRanking>(db_);
                return true;
            }
        } else {
            err = std::string("text index: ") + (db_ ? sqlite3_errmsg(db_) : "cannot open " + path);
        }
        sqlite3_close(db_);
        db_ = nullptr;
        if (result != Check::replace) return false;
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
    return endTransaction(ok, err);
}

bool TextIndex::endTransaction(bool ok, std::string& err) {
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
    return endTransaction(ok, err);
}

bool TextIndex::search(const std::string& query, std::vector<Hit>& hits, std::string& err) {
    hits.clear();
    if (query.empty()) return true;
    std::string failure;
    if (ranking_ && ranking_->rank(query, hits, failure)) return true;
    if (!failure.empty()) {
        err = failure;
        return false;
    }
    return searchBm25(query, hits, err);
}

bool TextIndex::searchBm25(const std::string& query, std::vector<Hit>& hits, std::string& err) {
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

void TextIndex::interrupt() { sqlite3_interrupt(db_); }

std::string TextIndex::pageText(int64_t row) {
    Statement st(db_, "SELECT text FROM pages WHERE rowid = ?1");
    if (!st.ok()) return {};
    st.integer(1, row);
    return st.step() == SQLITE_ROW ? st.column(0) : std::string();
}

}  // namespace zemlo::fulltext
