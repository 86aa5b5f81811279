// SQLite in WAL mode, so the window can search while a background thread
// writes (each thread opens its own TextIndex). Every statement's result is
// checked; a prepared statement lives in an RAII holder for its call.
// Writers wait for each other (5 s at a time, and a few more tries for a
// write transaction, unless told to stop); a failed write is rolled back whole, so a paper is in
// the index with all its pages or not at all.
#include "fulltext/index.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <sqlite3.h>

#include "fulltext/ranking.h"
#include "fulltext/statement.h"

namespace zemlo::fulltext {

namespace {

constexpr int kApplicationId = 0x7a636674;  // "zcft"
constexpr int kVersion = 2;  // 2: prefix indexes
constexpr int kBusyMilliseconds = 5000;
constexpr int kBusyStep = 20;  // milliseconds between two looks at a busy file
constexpr int kWriteTries = 6;  // a write waits this many busy timeouts at most
constexpr uint64_t kLargestWrite = 65536;  // more than one write of SQLite's: a page, a WAL frame

// The file system's reasons in the words the program uses elsewhere.
std::string systemReason(int code) {
    switch (code) {
    case ENOSPC: return "no space left";
    case EFBIG: return "file too large";
    case EDQUOT: return "over the disk quota";
    case EROFS: return "read-only file system";
    case EACCES:
    case EPERM: return "permission denied";
    case EIO: return "input/output error";
    default: break;
    }
    std::string words = std::strerror(code);
    for (char& c : words) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return words;
}

// Whether the usual causes of a failed write hold for the index's files:
// no space left in their folder, or one of them at the file size limit.
// SQLite does not always keep the errno of a failed write, so they are
// looked at directly.
std::string diagnosed(const std::string& path) {
    const std::filesystem::path file(path);
    struct statvfs fs {};
    if (statvfs(file.parent_path().c_str(), &fs) == 0 && fs.f_bavail == 0) return systemReason(ENOSPC);
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            struct stat st {};
            // A write crossing the limit stops at it; one page short of it
            // counts too, for a write that would have begun beyond it.
            if (::stat((path + suffix).c_str(), &st) == 0 &&
                static_cast<uint64_t>(st.st_size) + kLargestWrite >= static_cast<uint64_t>(limit.rlim_cur))
                return systemReason(EFBIG);
        }
    }
    return {};
}

// The errno SQLite keeps is that of its last failing system call, so it is
// asked only when the failure was one.
std::string reasonOf(sqlite3* db) {
    const int code = sqlite3_errcode(db);
    if (code == SQLITE_FULL) return systemReason(ENOSPC);
    if (code == SQLITE_IOERR || code == SQLITE_CANTOPEN) {
        if (const int system = sqlite3_system_errno(db); system != 0) return systemReason(system);
        const char* path = sqlite3_db_filename(db, "main");
        if (std::string why = path && *path ? diagnosed(path) : std::string(); !why.empty()) return why;
        return systemReason(EIO);
    }
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "another program keeps it busy";
    case SQLITE_READONLY: return "read-only";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "damaged";
    case SQLITE_NOMEM: return "out of memory";
    case SQLITE_INTERRUPT: return "interrupted";
    default: return sqlite3_errmsg(db);
    }
}

// Reasons that only a write can have.
bool lackOfRoom(const std::string& reason) {
    return reason == systemReason(ENOSPC) || reason == systemReason(EFBIG) || reason == systemReason(EDQUOT);
}

void removeFiles(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

}  // namespace

// A read that fails for lack of room is a read that had to write: the
// files SQLite keeps beside the index while it is open.
std::string readFailure(sqlite3* db) {
    const std::string reason = reasonOf(db);
    return (lackOfRoom(reason) ? "the papers' index cannot be written: " : "the papers' index cannot be read: ") + reason;
}

std::string writeFailure(sqlite3* db) { return "the papers' index cannot be written: " + reasonOf(db); }

TextIndex::TextIndex() = default;

int TextIndex::waitBusy(void* self, int count) {
    if (static_cast<const TextIndex*>(self)->stopped() || count >= kBusyMilliseconds / kBusyStep) return 0;
    sqlite3_sleep(kBusyStep);
    return 1;
}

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
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    err = writeFailure(db_);
    failed_ = sqlite3_errcode(db_);
    return false;
}

bool TextIndex::beginWrite(std::string& err) {
    for (int attempt = 1;; ++attempt) {
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        const int code = sqlite3_errcode(db_);
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || attempt == kWriteTries || stopped()) {
            err = writeFailure(db_);
            failed_ = code;
            return false;
        }
    }
}

// Inside one write transaction, so two connections opening a fresh file at
// once make the tables once: the second finds them made. SQLITE_OK, or the
// code of what failed (taken before the rollback, which clears it).
int TextIndex::create(std::string& err) {
    if (!beginWrite(err)) return failed_;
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
    int code = SQLITE_OK;
    if (tables < 0) {
        err = readFailure(db_);
        code = sqlite3_errcode(db_);
    } else if (tables == 0 && !exec(sql.c_str(), err)) {
        code = sqlite3_errcode(db_);
    }
    if (tables != 0 || code != SQLITE_OK) {
        std::string ignored;
        exec("ROLLBACK", ignored);
        return code;  // OK when made meanwhile by another connection: checked next
    }
    return endTransaction(true, err) ? SQLITE_OK : failed_;
}

// Whether the open file is ours, of this version, with both tables
// readable; a fresh empty file gets the tables. Replace: the file is not
// ours or is damaged. Fail: something passing, such as another connection
// holding a lock, which is no reason to throw the file away.
TextIndex::Check TextIndex::check(std::string& err) {
    auto passing = [](int code) {
        return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_NOMEM || code == SQLITE_IOERR ||
               code == SQLITE_CANTOPEN || code == SQLITE_READONLY || code == SQLITE_FULL;
    };
    auto failure = [&]() {
        err = readFailure(db_);
        return passing(sqlite3_errcode(db_)) ? Check::fail : Check::replace;
    };
    sqlite3_busy_handler(db_, &TextIndex::waitBusy, this);
    for (int pass = 0; pass < 2; ++pass) {
        int app = -1, ver = -1, tables = -1;
        {
            Statement id(db_, "PRAGMA application_id");
            Statement version(db_, "PRAGMA user_version");
            Statement count(db_, "SELECT count(*) FROM sqlite_master");
            if (!id.ok() || !version.ok() || !count.ok() || id.step() != SQLITE_ROW ||
                version.step() != SQLITE_ROW || count.step() != SQLITE_ROW)
                return failure();
            app = sqlite3_column_int(id.get(), 0);
            ver = sqlite3_column_int(version.get(), 0);
            tables = sqlite3_column_int(count.get(), 0);
        }
        if (app == kApplicationId && ver == kVersion) break;
        if (app != 0 || ver != 0 || tables != 0 || pass > 0) {
            err = "the papers' index cannot be read: not an index of this program";
            return Check::replace;
        }
        if (const int code = create(err); code != SQLITE_OK) return passing(code) ? Check::fail : Check::replace;
    }
    {
        Statement papers(db_, "SELECT id, hash, pages, reason FROM papers LIMIT 1");
        Statement pages(db_, "SELECT rowid, text FROM pages WHERE pages MATCH 'x' LIMIT 1");
        if (!papers.ok() || !pages.ok()) return failure();
        const int a = papers.step();
        if (a != SQLITE_ROW && a != SQLITE_DONE) return failure();
        const int b = pages.step();
        if (b != SQLITE_ROW && b != SQLITE_DONE) return failure();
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
            err = db_ ? readFailure(db_) : "the papers' index cannot be read: out of memory";
        }
        sqlite3_close(db_);
        db_ = nullptr;
        if (result != Check::replace) return false;
        removeFiles(path);  // a cache: made anew rather than trusted
    }
    return false;
}

bool TextIndex::find(const std::string& hash, int64_t& id, std::string& err, std::string* reason) {
    id = -1;
    Statement st(db_, "SELECT id, reason FROM papers WHERE hash = ?1");
    if (!st.ok()) {
        err = readFailure(db_);
        return false;
    }
    st.text(1, hash);
    const int rc = st.step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
        err = readFailure(db_);
        return false;
    }
    if (reason) *reason = st.column(1);
    id = sqlite3_column_int64(st.get(), 0);
    return true;
}

bool TextIndex::forget(const std::string& hash, std::string& err) {
    int64_t id = -1;
    if (!find(hash, id, err)) return false;
    if (id < 0) return true;
    if (!beginWrite(err)) return false;
    Statement pages(db_, "DELETE FROM pages WHERE rowid >= ?1 AND rowid < ?2");
    Statement paper(db_, "DELETE FROM papers WHERE id = ?1");
    bool ok = pages.ok() && paper.ok();
    if (ok) {
        pages.integer(1, id * kPageSlots);
        pages.integer(2, (id + 1) * kPageSlots);
        paper.integer(1, id);
        ok = pages.step() == SQLITE_DONE && paper.step() == SQLITE_DONE;
    }
    if (!ok) err = writeFailure(db_);
    return endTransaction(ok, err);
}

// The paper's row is looked up inside the write transaction: what another
// program stored since this one last looked is seen, and its id kept.
bool TextIndex::store(const std::string& hash, const std::vector<std::string>* pages, const std::string& reason,
                      std::string& err) {
    if (!beginWrite(err)) return false;
    int64_t id = -1;
    std::string had;
    bool ok = find(hash, id, err, &had);
    if (ok && id >= 0 && !pages && had.empty()) return endTransaction(true, err);  // text already: kept
    const int64_t count = pages ? static_cast<int64_t>(pages->size()) : 0;
    if (ok && id >= 0) {
        Statement old(db_, "DELETE FROM pages WHERE rowid >= ?1 AND rowid < ?2");
        Statement paper(db_, "UPDATE papers SET pages = ?2, reason = ?3 WHERE id = ?1");
        ok = old.ok() && paper.ok();
        if (ok) {
            old.integer(1, id * kPageSlots);
            old.integer(2, (id + 1) * kPageSlots);
            paper.integer(1, id);
            paper.integer(2, count);
            paper.text(3, reason);
            ok = old.step() == SQLITE_DONE && paper.step() == SQLITE_DONE;
        }
        if (!ok) err = writeFailure(db_);
    } else if (ok) {
        Statement paper(db_, "INSERT INTO papers(hash, pages, reason) VALUES (?1, ?2, ?3)");
        ok = paper.ok();
        if (ok) {
            paper.text(1, hash);
            paper.integer(2, count);
            paper.text(3, reason);
            ok = paper.step() == SQLITE_DONE;
        }
        if (!ok) err = writeFailure(db_);
        id = sqlite3_last_insert_rowid(db_);
    }
    if (ok && pages) {
        Statement page(db_, "INSERT INTO pages(rowid, text) VALUES (?1, ?2)");
        ok = page.ok();
        for (size_t i = 0; ok && i < pages->size() && i + 1 < static_cast<size_t>(kPageSlots); ++i) {
            if ((*pages)[i].empty()) continue;
            sqlite3_reset(page.get());
            page.integer(1, id * kPageSlots + static_cast<int64_t>(i) + 1);
            page.text(2, (*pages)[i]);
            ok = page.step() == SQLITE_DONE;
        }
        if (!ok) err = writeFailure(db_);
    }
    return endTransaction(ok, err);
}

bool TextIndex::put(const std::string& hash, const std::vector<std::string>& pages, std::string& err) {
    return store(hash, &pages, {}, err);
}

bool TextIndex::putNotIndexed(const std::string& hash, const std::string& reason, std::string& err) {
    return store(hash, nullptr, reason.empty() ? std::string("broken") : reason, err);
}

bool TextIndex::endTransaction(bool ok, std::string& err) {
    if (ok) {
        for (int attempt = 1; attempt <= kWriteTries && (attempt == 1 || !stopped()); ++attempt) {
            if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
            const int code = sqlite3_errcode(db_);
            if (code != SQLITE_BUSY && code != SQLITE_LOCKED) break;  // else readers kept it: once more
        }
        err = writeFailure(db_);
        failed_ = sqlite3_errcode(db_);
    }
    if (err.empty()) err = writeFailure(db_);
    // A failed commit may leave the transaction open, and every later
    // write would fail with "cannot start a transaction within a
    // transaction".
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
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
        err = readFailure(db_);
        return false;
    }
    st.text(1, query);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const int64_t row = sqlite3_column_int64(st.get(), 0);
        hits.push_back({row / kPageSlots, static_cast<int>(row % kPageSlots), sqlite3_column_double(st.get(), 1), row});
    }
    if (rc != SQLITE_DONE) {
        err = readFailure(db_);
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
