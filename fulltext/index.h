// The text index: one SQLite file in the per-user cache folder that lasts
// between runs and is shared by every shelf. Papers are named by their
// content hash (fulltext/hash.h); each has a row in `papers`, with its page
// count or the reason it is not indexed, and one row per page in an FTS5
// table whose rowid is the paper's id times kPageSlots plus the page
// number, so a search finds papers and pages without reading any text.
// The file is only a cache: a file that is not ours, of another version or
// damaged is deleted and made anew, never trusted. Several programs may
// write it at once (two windows, --grep): a paper keeps its id once it is
// in, so ids one program has read stay true while another adds the same
// paper again. Failures say why in plain words ("the papers' index cannot
// be written: no space left").
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace zemlo::fulltext {

class PageRanking;

// Why the last call on `db` failed, as the index's failure to be read or
// written: "the papers' index cannot be written: no space left".
std::string readFailure(sqlite3* db);
std::string writeFailure(sqlite3* db);

class TextIndex {
public:
    static constexpr int64_t kPageSlots = 65536;  // pages indexed per paper at most

    TextIndex();
    TextIndex(const TextIndex&) = delete;
    TextIndex& operator=(const TextIndex&) = delete;
    ~TextIndex();

    // $XDG_CACHE_HOME/zemlo-cite/fulltext.db, or ~/.cache/... without it.
    static std::string defaultPath();
    // Opens or creates the index, creating its folder; an unusable file is
    // replaced.
    bool open(const std::string& path, std::string& err);
    bool isOpen() const { return db_ != nullptr; }

    // `id` is the paper's id when the index knows it (indexed or not), else
    // -1; `reason` is empty for an indexed paper. False when the index
    // cannot be read.
    bool find(const std::string& hash, int64_t& id, std::string& err, std::string* reason = nullptr);
    // Records a paper's pages, replacing what was there, under the id it
    // had; waits for other programs writing the index.
    bool put(const std::string& hash, const std::vector<std::string>& pages, std::string& err);
    // Records why a paper has no text, unless it has text already (the
    // same bytes that another program read).
    bool putNotIndexed(const std::string& hash, const std::string& reason, std::string& err);
    bool forget(const std::string& hash, std::string& err);

    struct Hit {
        int64_t paper;  // id
        int page;       // from 1
        double rank;    // bm25: lower is better
        int64_t row;
    };
    // Every page matching an FTS5 query (fulltext/ftsquery.h), ascending by
    // row, ranked by bm25 (fulltext/ranking.h).
    bool search(const std::string& query, std::vector<Hit>& hits, std::string& err);
    // The same with FTS5's bm25() on every page: what `search` does for a
    // query or an index it cannot rank itself.
    bool searchBm25(const std::string& query, std::vector<Hit>& hits, std::string& err);
    // The best passage of one matching page, matched words between `open`
    // and `close`, about `words` words long.
    std::string passage(const std::string& query, int64_t row, const std::string& open, const std::string& close,
                        int words = 16);
    // One page's text.
    std::string pageText(int64_t row);
    // Ends the search running on this connection, from another thread; it
    // fails with "interrupted". Only while the index is open.
    void interrupt();
    // While `*stop` is set, a write gives up waiting for other programs
    // (null: never).
    void stopWaitingWhen(const std::atomic<bool>* stop) { stop_ = stop; }

private:
    enum class Check { ok, replace, fail };
    Check check(std::string& err);
    int create(std::string& err);
    static int waitBusy(void* self, int count);
    bool stopped() const { return stop_ && stop_->load(); }
    bool exec(const char* sql, std::string& err);
    // BEGIN IMMEDIATE, waiting for other writers several times the busy
    // timeout before giving up, unless told to stop.
    bool beginWrite(std::string& err);
    // Commits the open transaction when `ok`, else rolls it back with the
    // database's reason in `err` (unless one is there already); a commit
    // that fails is rolled back too.
    bool endTransaction(bool ok, std::string& err);
    bool store(const std::string& hash, const std::vector<std::string>* pages, const std::string& reason,
               std::string& err);
    sqlite3* db_ = nullptr;
    int failed_ = 0;  // the code of the last write that failed, kept past its rollback
    const std::atomic<bool>* stop_ = nullptr;
    std::unique_ptr<PageRanking> ranking_;
};

}  // namespace zemlo::fulltext
