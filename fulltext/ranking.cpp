// The score is bm25 as FTS5 computes it (k1 = 1.2, b = 0.75, one column):
// -sum over the query's phrases of idf * f * (k1 + 1) / (f + k1 * (1 - b +
// b * length / average length)), with idf = log((pages - n + 0.5) / (n +
// 0.5)), or 1e-6 where that is not positive, n the pages holding the
// phrase and f its occurrences on the page. The terms are summed in the
// same order with the same operations, so the scores are the same numbers.
// The page lengths come from FTS5's own table of them (one varint per
// column); anything unexpected there and the caller asks bm25() instead.
#include "fulltext/ranking.h"

#include <algorithm>
#include <cmath>

#include <sqlite3.h>

#include "fulltext/statement.h"

namespace zemlo::fulltext {

namespace {

fts5_api* ftsApi(sqlite3* db) {
    fts5_api* api = nullptr;
    Statement st(db, "SELECT fts5(?1)");
    if (!st.ok()) return nullptr;
    sqlite3_bind_pointer(st.get(), 1, &api, "fts5_api_ptr", nullptr);
    st.step();
    return api;
}

// A varint as SQLite writes them: seven bits a byte, high bit set on all
// but the last. Page lengths need at most four bytes.
bool readVarint(const unsigned char* p, int size, int64_t& value) {
    value = 0;
    for (int i = 0; i < size && i < 8; ++i) {
        value = (value << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) return true;
    }
    return false;
}

bool fail(sqlite3* db, std::string& err) {
    err = std::string("text index: ") + sqlite3_errmsg(db);
    return false;
}

}  // namespace

PageRanking::PageRanking(sqlite3* db) : db_(db) {
    fts5_api* api = ftsApi(db);
    ready_ = api && api->iVersion >= 2 &&
             api->xCreateFunction(api, "zemlo_counts", this, &PageRanking::collect, nullptr) == SQLITE_OK;
}

namespace {

// The occurrences left in a phrase's position list after the first: one
// varint each, so the bytes that end a varint. Only for a table of one
// column, whose lists hold no column changes.
int endsOfVarints(const Fts5PhraseIter& it) {
    int count = 0;
    for (const unsigned char* p = it.a; p < it.b; ++p) count += *p < 0x80;
    return count;
}

}  // namespace

// Walking a list by xPhraseNext costs a call per occurrence, which for a
// word on every page is most of the query; the list's bytes are counted
// instead, after checking on the query's first page that both agree.
void PageRanking::collect(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    auto* self = static_cast<PageRanking*>(api->xUserData(fts));
    const int n = api->xPhraseCount(fts);
    const bool first = self->phrases_ == 0;
    if (first) {
        self->phrases_ = n;
        self->countBytes_ = api->xColumnCount(fts) == 1;
    }
    if (n != self->phrases_) self->failed_ = true;
    for (int i = 0; i < n; ++i) {
        Fts5PhraseIter it;
        int column = 0, offset = 0, count = 0;
        const int rc = api->xPhraseFirst(fts, i, &it, &column, &offset);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
        if (column == 0 && self->countBytes_ && !first && it.a && it.a <= it.b) {
            count = 1 + endsOfVarints(it);
        } else {
            const Fts5PhraseIter start = it;
            for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) ++count;
            if (first && (count == 0 || !start.a || start.a > start.b || 1 + endsOfVarints(start) != count))
                self->countBytes_ = false;
        }
        self->counts_.push_back(count);
    }
    sqlite3_result_null(ctx);
}

// Reads the page lengths again, and forgets the phrase counts, when the
// index changed since they were read.
bool PageRanking::refresh(std::string& err) {
    int64_t version = -1;
    {
        Statement st(db_, "PRAGMA data_version");
        if (!st.ok() || st.step() != SQLITE_ROW) return fail(db_, err);
        version = sqlite3_column_int64(st.get(), 0);
    }
    const int64_t own = sqlite3_total_changes64(db_);
    if (version == dataVersion_ && own == ownChanges_) return true;
    dataVersion_ = -1;
    pagesWith_.clear();
    rows_.clear();
    lengths_.clear();
    Statement st(db_, "SELECT id, sz FROM pages_docsize ORDER BY id");
    if (!st.ok()) return fail(db_, err);
    int rc;
    int64_t total = 0;
    while ((rc = st.step()) == SQLITE_ROW) {
        int64_t length = 0;
        if (!readVarint(static_cast<const unsigned char*>(sqlite3_column_blob(st.get(), 1)),
                        sqlite3_column_bytes(st.get(), 1), length))
            return false;  // not the layout this reads: leave it to bm25()
        rows_.push_back(sqlite3_column_int64(st.get(), 0));
        lengths_.push_back(static_cast<int32_t>(length));
        total += length;
    }
    if (rc != SQLITE_DONE) return fail(db_, err);
    averageLength_ = rows_.empty() ? 0 : static_cast<double>(total) / static_cast<double>(rows_.size());
    dataVersion_ = version;
    ownChanges_ = own;
    return true;
}

bool PageRanking::pagesWith(const std::string& phrase, int64_t& pages, std::string& err) {
    if (auto it = pagesWith_.find(phrase); it != pagesWith_.end()) {
        pages = it->second;
        return true;
    }
    Statement st(db_, "SELECT count(*) FROM pages WHERE pages MATCH ?1");
    if (!st.ok()) return fail(db_, err);
    st.text(1, phrase);
    if (st.step() != SQLITE_ROW) return fail(db_, err);
    pages = sqlite3_column_int64(st.get(), 0);
    pagesWith_[phrase] = pages;
    return true;
}

namespace {

// One read transaction for the page lengths, the phrase counts and the
// matching pages, so all come from the same state of the index.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) {
        ok_ = sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    ~ReadTransaction() {
        if (ok_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* db_;
    bool ok_ = false;
};

}  // namespace

bool PageRanking::rank(const std::string& query, std::vector<TextIndex::Hit>& hits, std::string& err) {
    hits.clear();
    std::vector<std::string> split;
    if (!ready_ || !splitPhrases(query, split) || split.empty()) return false;
    ReadTransaction reading(db_);
    if (!refresh(err) || dataVersion_ < 0) return false;

    std::vector<int64_t>& rows = matched_;
    rows.clear();
    counts_.clear();
    phrases_ = 0;
    failed_ = false;
    countBytes_ = false;
    {
        Statement st(db_, "SELECT rowid, zemlo_counts(pages) FROM pages WHERE pages MATCH ?1");
        if (!st.ok()) return fail(db_, err);
        st.text(1, query);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(st.get(), 0));
        if (rc != SQLITE_DONE) return fail(db_, err);
    }
    if (rows.empty()) return true;
    if (failed_ || phrases_ != static_cast<int>(split.size()) || counts_.size() != rows.size() * split.size())
        return false;

    // One phrase holds on exactly the matching pages: no count needed.
    const auto pageCount = static_cast<int64_t>(rows_.size());
    std::vector<double> idf(split.size());
    for (std::size_t i = 0; i < split.size(); ++i) {
        int64_t n = static_cast<int64_t>(rows.size());
        if (split.size() > 1 && !pagesWith(split[i], n, err)) return false;
        double value = std::log((static_cast<double>(pageCount - n) + 0.5) / (static_cast<double>(n) + 0.5));
        idf[i] = value <= 0.0 ? 1e-6 : value;
    }

    const double k1 = 1.2, b = 0.75;
    hits.reserve(rows.size());
    std::size_t at = 0;  // rows come ascending, as the lengths are kept
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int64_t row = rows[r];
        if (at < rows_.size() && rows_[at] < row) {
            if (at + 1 < rows_.size() && rows_[at + 1] >= row)
                ++at;  // the next page, as for a word on most pages
            else
                at = static_cast<std::size_t>(std::lower_bound(rows_.begin() + static_cast<std::ptrdiff_t>(at),
                                                               rows_.end(), row) - rows_.begin());
        } else if (at >= rows_.size() || rows_[at] > row) {
            at = static_cast<std::size_t>(std::lower_bound(rows_.begin(), rows_.end(), row) - rows_.begin());
        }
        if (at >= rows_.size() || rows_[at] != row) return false;
        const double length = static_cast<double>(lengths_[at]);
        double score = 0.0;
        for (std::size_t i = 0; i < split.size(); ++i) {
            const double f = static_cast<double>(counts_[r * split.size() + i]);
            score += idf[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / averageLength_)));
        }
        hits.push_back({row / TextIndex::kPageSlots, static_cast<int>(row % TextIndex::kPageSlots), -1.0 * score, row});
    }
    return true;
}

bool splitPhrases(const std::string& query, std::vector<std::string>& phrases) {
    phrases.clear();
    std::size_t i = 0;
    while (i < query.size()) {
        if (query[i] == ' ' && !phrases.empty()) ++i;
        if (i >= query.size() || query[i] != '"') return false;
        std::size_t end = i + 1;
        for (;; ++end) {
            if (end >= query.size()) return false;
            if (query[end] != '"') continue;
            if (end + 1 < query.size() && query[end + 1] == '"') {
                ++end;
                continue;
            }
            break;
        }
        ++end;
        if (query.compare(end, 2, " *") == 0) end += 2;
        phrases.push_back(query.substr(i, end - i));
        i = end;
    }
    return true;
}

}  // namespace zemlo::fulltext
