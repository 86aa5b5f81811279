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
    err = readFailure(db);
    return false;
}

}  // namespace

PageRanking::PageRanking(sqlite3* db) : db_(db) {
    fts5_api* api = ftsApi(db);
    ready_ = api && api->iVersion >= 2 &&
             api->xCreateFunction(api, "zemlo_counts", this, &PageRanking::collect, nullptr) == SQLITE_OK;
}

namespace {

// No page has more words than this: a paper's text is at most 64 MiB. An
// offset beyond it, or one that goes back, comes from a damaged index, and
// the lists are not read further.
constexpr int kMostOffset = 1 << 26;

bool sane(int offset) { return offset >= 0 && offset <= kMostOffset; }

// The occurrences left in a phrase's position list after the first: one
// varint each, so the bytes that end a varint. Only for a table of one
// column, whose lists hold no column changes.
int endsOfVarints(const Fts5PhraseIter& it) {
    int count = 0;
    for (const unsigned char* p = it.a; p < it.b; ++p) count += *p < 0x80;
    return count;
}

// Calls `use` with each offset after the first (`offset`), from the rest
// of the list: each varint is the distance from the one before plus 2; 0
// and 1 (a column change) never come in a list of one column. False when
// the list is not of that form.
template <typename Use>
bool eachOffset(const Fts5PhraseIter& it, int offset, Use use) {
    if (!sane(offset)) return false;
    for (const unsigned char* p = it.a; p < it.b;) {
        uint32_t value = *p++;
        if (value & 0x80) {
            value &= 0x7f;
            int used = 1;
            do {
                if (p >= it.b || used == 5) return false;
                value = (value << 7) | (*p & 0x7f);
                ++used;
            } while (*p++ & 0x80);
        }
        if (value < 2 || value - 2 > static_cast<uint32_t>(kMostOffset - offset)) return false;
        offset += static_cast<int>(value - 2);
        use(offset);
    }
    return true;
}

bool readOffsets(const Fts5PhraseIter& it, int offset, std::vector<int>& out) {
    const std::size_t had = out.size();
    out.resize(had + static_cast<std::size_t>(endsOfVarints(it)));
    int* to = out.data() + had;
    return eachOffset(it, offset, [&](int next) { *to++ = next; });
}

// How often the words, at `lists[j]` each, follow each other at `shift[j]`
// from the first: the phrase they make. Each next word's offsets are marked
// in `seen` with a number of their own, so a start is kept or dropped
// without a branch (a merge of the lists mispredicts most of its steps) and
// the marks need no clearing. -1 when a list is not ascending offsets of a
// page.
int adjacent(std::vector<std::vector<int>>& lists, const int* shift, std::size_t words, std::vector<uint32_t>& seen,
             uint32_t& mark) {
    for (std::size_t j = 0; j < words; ++j)
        for (std::size_t k = 0; k < lists[j].size(); ++k)
            if (!sane(lists[j][k]) || (k > 0 && lists[j][k] < lists[j][k - 1])) return -1;
    std::vector<int>& starts = lists[0];
    std::size_t count = starts.size();
    for (std::size_t j = 1; j < words && count > 0; ++j) {
        const std::vector<int>& list = lists[j];
        if (list.empty()) return 0;
        const auto size = static_cast<std::size_t>(list.back()) + 1;  // ascending
        if (seen.size() < size) seen.resize(size);
        if (++mark == 0) {  // the numbers went round: no mark can be trusted
            std::fill(seen.begin(), seen.end(), 0);
            mark = 1;
        }
        uint32_t* const marks = seen.data();
        const uint32_t now = mark;
        for (const int offset : list) marks[offset] = now;
        std::size_t kept = 0;
        int* const at = starts.data();
        const int distance = shift[j];
        for (std::size_t k = 0; k < count; ++k) {
            const auto want = static_cast<std::size_t>(at[k] + distance);
            at[kept] = at[k];
            kept += want < size && marks[want] == now;
        }
        count = kept;
    }
    return static_cast<int>(count);
}

}  // namespace

int PageRanking::occurrences(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase, bool first,
                             std::vector<int>* offsets) {
    Fts5PhraseIter it;
    int column = 0, offset = 0;
    if (api->xPhraseFirst(fts, phrase, &it, &column, &offset) != SQLITE_OK) return -1;
    if (offsets) offsets->clear();
    if (column == 0 && readLists_ && !first && it.a && it.a <= it.b) {
        if (!offsets) return 1 + endsOfVarints(it);
        offsets->push_back(offset);
        if (!readOffsets(it, offset, *offsets)) failed_ = true;
        return static_cast<int>(offsets->size());
    }
    const Fts5PhraseIter start = it;
    const int firstOffset = offset;
    int count = 0;
    for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
        ++count;
        if (offsets) offsets->push_back(offset);
    }
    if (first) {
        bool same = count > 0 && start.a && start.a <= start.b && 1 + endsOfVarints(start) == count;
        if (same && offsets) {
            std::vector<int> read{firstOffset};
            same = readOffsets(start, firstOffset, read) && read == *offsets;
        }
        if (!same) readLists_ = false;
    }
    return count;
}

// Two words, as most phrases are: the second's offsets are marked and the
// first's tested straight from their lists, without making lists of them.
int PageRanking::pairs(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase) {
    Fts5PhraseIter one, two;
    int column1 = 0, offset1 = 0, column2 = 0, offset2 = 0;
    if (api->xPhraseFirst(fts, phrase, &one, &column1, &offset1) != SQLITE_OK ||
        api->xPhraseFirst(fts, phrase + 1, &two, &column2, &offset2) != SQLITE_OK)
        return -1;
    if (column1 != 0 || column2 != 0 || !one.a || one.a > one.b || !two.a || two.a > two.b) {
        failed_ = true;  // a word missing from a page all the words are on, or lists not as read here
        return 0;
    }
    if (!sane(offset1) || !sane(offset2)) {
        failed_ = true;
        return 0;
    }
    if (++mark_ == 0) {  // the numbers went round: no mark can be trusted
        std::fill(seen_.begin(), seen_.end(), 0);
        mark_ = 1;
    }
    const uint32_t now = mark_;
    auto markAt = [&](int offset) {
        const auto at = static_cast<std::size_t>(offset);
        if (at >= seen_.size()) seen_.resize(at + at / 2 + 64);
        seen_[at] = now;
    };
    markAt(offset2);
    int count = 0;
    const int distance = shift_[static_cast<std::size_t>(phrase) + 1];
    auto test = [&](int offset) {
        const auto want = static_cast<std::size_t>(offset + distance);
        count += want < seen_.size() && seen_[want] == now;
    };
    if (!eachOffset(two, offset2, markAt)) failed_ = true;
    test(offset1);
    if (!eachOffset(one, offset1, test)) failed_ = true;
    return count;
}

// Walking a list by xPhraseNext costs a call per occurrence, which for a
// word on every page is most of the query; the list's bytes are read
// instead, after checking on the query's first page that both agree. A
// phrase asked for as its words (see `rank`) is counted here from their
// offsets.
void PageRanking::collect(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    auto* self = static_cast<PageRanking*>(api->xUserData(fts));
    const int n = api->xPhraseCount(fts);
    const bool first = self->phrases_ == 0;
    if (first) {
        self->phrases_ = n;
        self->readLists_ = api->xColumnCount(fts) == 1;
        self->shift_.assign(static_cast<std::size_t>(n), 0);
        int i = 0;
        for (const int words : self->groups_) {
            if (words > 1 && api->xColumnCount(fts) != 1) self->failed_ = true;
            for (int j = 1; j < words && i + j < n; ++j) {
                const int size = api->xPhraseSize(fts, i + j - 1);
                if (size < 1) self->failed_ = true;
                self->shift_[static_cast<std::size_t>(i + j)] = self->shift_[static_cast<std::size_t>(i + j - 1)] + size;
            }
            i += words;
        }
        if (i != n) self->failed_ = true;
    }
    if (n != self->phrases_ || self->failed_) {
        self->failed_ = true;
        sqlite3_result_null(ctx);
        return;
    }
    int i = 0;
    for (const int words : self->groups_) {
        int count = 0;
        if (words == 1) {
            count = self->occurrences(api, fts, i, first, nullptr);
        } else if (words == 2 && self->readLists_ && !first) {
            count = self->pairs(api, fts, i);
        } else {
            if (self->lists_.size() < static_cast<std::size_t>(words)) self->lists_.resize(static_cast<std::size_t>(words));
            for (int j = 0; j < words && count >= 0; ++j)
                count = self->occurrences(api, fts, i + j, first, &self->lists_[static_cast<std::size_t>(j)]);
            if (count >= 0)
                count = adjacent(self->lists_, self->shift_.data() + i, static_cast<std::size_t>(words), self->seen_,
                                 self->mark_);
        }
        if (count < 0) {
            sqlite3_result_error_code(ctx, SQLITE_ERROR);
            return;
        }
        self->counts_.push_back(count);
        i += words;
    }
    self->matched_.push_back(api->xRowid(fts));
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

// The pages matching `asked`, each with the counts of the query's phrases,
// into matched_ and counts_.
bool PageRanking::matchPages(const std::string& asked, std::string& err) {
    matched_.clear();
    counts_.clear();
    phrases_ = 0;
    failed_ = false;
    readLists_ = false;
    Statement st(db_, "SELECT zemlo_counts(pages) FROM pages WHERE pages MATCH ?1");
    if (!st.ok()) return fail(db_, err);
    st.text(1, asked);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE || fail(db_, err);
}

// A phrase of common words is on most pages with each word, and FTS5
// matching it walks all their offsets in a slow general way: the phrase is
// asked for as its words instead, and `collect` counts where they follow
// each other. Should that go wrong, the phrase is asked for as it is.
bool PageRanking::rank(const std::string& query, std::vector<TextIndex::Hit>& hits, std::string& err) {
    hits.clear();
    std::vector<std::string> split;
    if (!ready_ || !splitPhrases(query, split) || split.empty()) return false;
    ReadTransaction reading(db_);
    if (!refresh(err) || dataVersion_ < 0) return false;

    std::string words;
    const bool asWords = phraseWords(split, words, groups_);
    if (!asWords) groups_.assign(split.size(), 1);
    if (!matchPages(asWords ? words : query, err)) return false;
    if (asWords && failed_) {
        groups_.assign(split.size(), 1);
        if (!matchPages(query, err)) return false;
    }
    if (matched_.empty()) return true;
    if (failed_ || counts_.size() != matched_.size() * split.size()) return false;
    // Pages with all the words but not as the phrase are dropped.
    std::vector<int64_t>& rows = matched_;
    if (asWords) {
        std::size_t kept = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            bool all = true;
            for (std::size_t i = 0; i < split.size(); ++i) all = all && counts_[r * split.size() + i] > 0;
            if (!all) continue;
            rows[kept] = rows[r];
            std::copy_n(counts_.begin() + static_cast<std::ptrdiff_t>(r * split.size()), split.size(),
                        counts_.begin() + static_cast<std::ptrdiff_t>(kept * split.size()));
            ++kept;
        }
        rows.resize(kept);
        counts_.resize(kept * split.size());
        if (rows.empty()) return true;
    }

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

bool phraseWords(const std::vector<std::string>& phrases, std::string& query, std::vector<int>& words) {
    query.clear();
    words.clear();
    bool some = false;
    for (const std::string& phrase : phrases) {
        const bool prefix = phrase.size() >= 4 && phrase.compare(phrase.size() - 2, 2, " *") == 0;
        const std::string inside = phrase.substr(1, phrase.size() - (prefix ? 4 : 2));
        int count = 0;
        for (std::size_t i = 0; i < inside.size();) {
            const std::size_t end = std::min(inside.find(' ', i), inside.size());
            if (end > i) {
                if (!query.empty()) query += ' ';
                query += '"' + inside.substr(i, end - i) + '"';
                ++count;
            }
            i = end + 1;
        }
        if (count == 0) return false;
        if (prefix) query += " *";
        words.push_back(count);
        some = some || count > 1;
    }
    return some;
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
