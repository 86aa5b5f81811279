// Reading a PDF's object structure from the end of the file backwards:
// "startxref" gives the newest cross-reference section, a classic table or
// a cross-reference stream (its /W widths, /Index ranges and PNG
// predictors); /XRefStm and /Prev lead to older sections, and the first
// entry seen for an object number wins. Objects inside object streams are
// found through the stream's /N pairs and /First offset. When the sections
// cannot be read, the table is rebuilt by scanning for "N G obj" headers
// and trailers, as viewers do with damaged files.
//
// Everything is bounded: sections followed, entries kept, objects fetched,
// reference chains, the page tree's size and depth, and the bytes inflated
// in all, so a hostile file costs milliseconds and a few megabytes.

#include "pdf/pdfxref.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "codec/zip.h"
#include "pdf/pdfobjects.h"
#include "pdf/pdfstrings.h"

namespace zemlo {

namespace pdfmeta {

namespace {

constexpr std::size_t kNpos = std::string_view::npos;
// Caps on the work one file can cause: 8u << 20 is 8,388,608 entries, 96u << 20 is 96 MiB inflated
// over all streams, and every fetch call counts, failed ones included.
constexpr int kMaxSections = 64;
constexpr std::size_t kMaxEntries = 8u << 20;
constexpr std::size_t kMaxInflatedTotal = 96u << 20;
constexpr std::size_t kMaxObjectStreams = 4096;
constexpr int kMaxFetches = 200000;
constexpr std::size_t kMaxObjectsMade = 4u << 20;  // by all parses of one file together
constexpr int kMaxRefChain = 16;
constexpr int kMaxTreeDepth = 64;
constexpr std::size_t kMaxXmp = 4u << 20;

// One row of cross-reference data, from a table, a stream, an object stream's list or the rebuild
// scan, which always gives type 1 with generation 0.
struct XrefEntry {
    uint32_t num = 0;
    uint8_t type = 0;  // 0 free, 1 at an offset, 2 inside an object stream
    uint64_t a = 0;    // the offset, or the object stream's number
    uint32_t b = 0;    // the generation, or the index in the object stream
};

// The member offsets already include /First, so each indexes data directly.
struct ObjectStream {
    std::string data;
    std::vector<std::pair<uint32_t, std::size_t>> members;  // number, offset in data
};

bool isWhite(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Holds only a view of the bytes, which must outlive it. open must run first: find, fetch and
// resolve need entries_ sorted by settle, and the fetch, parse and inflate budgets are shared by
// every later call, countPages included.
class Document {
public:
    explicit Document(std::string_view bytes) : b_(bytes) {}

    // On failure everything the sections left is discarded, cached object streams too since they
    // were found through the old entries. The budgets are not reset, so both attempts together
    // stay within them.
    bool open(bool& rebuilt) {
        if (readSections() && trailer_.get("Root")) return true;
        entries_.clear();
        streams_.clear();
        trailer_ = Object();
        rebuilt = true;
        return rebuild() && trailer_.get("Root");
    }

    const Object& trailer() const { return trailer_; }
    std::size_t size() const { return entries_.size(); }

    // The object a reference names (following chains of references), or
    // `o` itself when it is not a reference; null when it cannot be read.
    const Object* resolve(const Object* o, Object& holder) {
        // Each step overwrites holder and points o at it; at most 16 references in a chain are
        // fetched, and one that cannot be fetched gives null.
        for (int i = 0; o && o->is(Object::Kind::ref); ++i) {
            if (i == kMaxRefChain || !fetch(o->num, holder)) return nullptr;
            o = &holder;
        }
        return o;
    }

    // Reads object num; a stream's dictionary is read, and its data is
    // found by streamData.
    bool fetch(uint32_t num, Object& out, std::size_t* streamAt = nullptr) {
        // The counter rises before the lookup, so missing and failed objects use up the budget
        // too.
        if (++fetches_ > kMaxFetches) return false;
        const XrefEntry* e = find(num);
        if (!e || e->type == 0) return false;
        if (e->type == 1) {
            if (e->a >= b_.size()) return false;
            std::size_t pos = std::size_t(e->a);
            uint32_t n, g;
            // The header at the offset must name the number asked for; its generation is not
            // compared.
            if (!parseIndirect(b_, pos, n, g, out, budget_) || n != num) return false;
            // pos now stands just past the dictionary, where streamData expects the stream
            // keyword.
            if (streamAt) *streamAt = pos;
            return true;
        }
        if (streamAt) return false;  // streams are never inside object streams
        const ObjectStream* os = objectStream(uint32_t(e->a));
        if (!os) return false;
        // The member is found by its number in the stream's list, not by the entry's index.
        for (const auto& [n, offset] : os->members) {
            if (n != num) continue;
            std::size_t pos = offset;
            return parseObject(os->data, pos, out, budget_);
        }
        return false;
    }

    // The decoded data of the stream whose dictionary `dict` ends at pos.
    bool streamData(const Object& dict, std::size_t pos, std::size_t limit, std::string& out) {
        skipSpace(b_, pos);
        if (b_.compare(pos, 6, "stream") != 0) return false;
        pos += 6;
        // Accepts CR LF, LF, or a lone CR after the keyword.
        if (pos < b_.size() && b_[pos] == '\r') ++pos;
        if (pos < b_.size() && b_[pos] == '\n') ++pos;
        std::size_t end = kNpos;
        Object holder;
        const Object* len = resolve(dict.get("Length"), holder);
        // /Length may be indirect. It is used only when count gives a non-negative value limited
        // to the bytes left and "endstream" follows after white space; otherwise the keyword is
        // searched for.
        const int64_t n = len ? len->count(int64_t(b_.size() - pos)) : -1;
        if (n >= 0) {
            std::size_t after = pos + std::size_t(n);
            skipSpace(b_, after);
            if (b_.compare(after, 9, "endstream") == 0) end = pos + std::size_t(n);
        }
        if (end == kNpos) {
            end = findBytes(b_, "endstream", pos);
            if (end == kNpos) return false;
            // Searching drops one end-of-line marker before the keyword: data ending
            // "abc\r\nendstream" gives "abc".
            if (end > pos && b_[end - 1] == '\n') --end;
            if (end > pos && b_[end - 1] == '\r') --end;
        }
        return decode(dict, b_.substr(pos, end - pos), limit, out);
    }

private:
    // Binary search by number; valid only after settle, which leaves at most one entry per number.
    const XrefEntry* find(uint32_t num) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), num,
                                   [](const XrefEntry& e, uint32_t n) { return e.num < n; });
        return it != entries_.end() && it->num == num ? &*it : nullptr;
    }

    // Sorts the entries by number, keeping the first one read for each.
    void settle() {
        // A stable sort keeps insertion order among equal numbers and unique keeps the first of
        // each run, so whatever is added first for a number wins.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const XrefEntry& x, const XrefEntry& y) { return x.num < y.num; });
        entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                   [](const XrefEntry& x, const XrefEntry& y) { return x.num == y.num; }),
                       entries_.end());
    }

    bool add(const XrefEntry& e) {
        // readTable and readStreamEntries stop and fail at the cap.
        if (entries_.size() >= kMaxEntries) return false;
        entries_.push_back(e);
        return true;
    }

    bool readSections() {
        // Only the last 2048 bytes are searched for the final startxref, which gives the newest
        // section's offset.
        const std::size_t tail = b_.size() > 2048 ? b_.size() - 2048 : 0;
        std::size_t at = b_.substr(tail).rfind("startxref");
        if (at == kNpos) return false;
        at += tail;
        at += 9;
        skipSpace(b_, at);
        uint64_t offset;
        if (!readUnsigned(b_, at, offset)) return false;
        std::set<uint64_t> seen;
        bool first = true;
        // Sections are followed newest first through /Prev; seen stops loops, and an offset past
        // the end ends the walk. Only the first section's failure is fatal; a bad older one ends
        // the chain keeping what was read.
        for (int i = 0; i < kMaxSections && offset < b_.size() && seen.insert(offset).second; ++i) {
            Object trailer;
            if (!readSection(std::size_t(offset), trailer)) {
                if (first) return false;
                break;
            }
            if (first) trailer_ = trailer;
            first = false;
            // A hybrid file's table names a stream with the newer objects.
            if (const Object* stm = trailer.get("XRefStm")) {
                const int64_t o = stm->count(int64_t(b_.size()) - 1);
                Object ignored;
                // These entries are added after the table's and before older sections', so they
                // lose to the table on a shared number and win over everything older.
                if (o >= 0 && seen.insert(uint64_t(o)).second) readSection(std::size_t(o), ignored);
            }
            const Object* prev = trailer.get("Prev");
            const int64_t p = prev ? prev->count(int64_t(b_.size()) - 1) : -1;
            if (p < 0) break;
            offset = uint64_t(p);
        }
        // Entries were added newest first, so settle keeps the newest entry for each number.
        settle();
        return true;
    }

    bool readSection(std::size_t pos, Object& trailer) {
        skipSpace(b_, pos);
        // A classic table starts with "xref"; anything else must be a cross-reference stream,
        // whose dictionary serves as the trailer.
        if (b_.compare(pos, 4, "xref") == 0) return readTable(pos + 4, trailer);
        uint32_t num, gen;
        std::size_t p = pos;
        if (!parseIndirect(b_, p, num, gen, trailer, budget_) || !trailer.is(Object::Kind::dict) ||
            !trailer.get("Type") || !trailer.get("Type")->isName("XRef"))
            return false;
        std::string data;
        if (!streamData(trailer, p, remaining(), data)) return false;
        return readStreamEntries(trailer, data);
    }

    bool readTable(std::size_t pos, Object& trailer) {
        // Subsections of "start count" rows repeat until the trailer keyword, whose dictionary
        // ends the section.
        for (;;) {
            skipSpace(b_, pos);
            if (b_.compare(pos, 7, "trailer") == 0) {
                pos += 7;
                return parseObject(b_, pos, trailer, budget_) && trailer.is(Object::Kind::dict);
            }
            uint64_t start, count;
            if (!readUnsigned(b_, pos, start)) return false;
            skipSpace(b_, pos);
            if (!readUnsigned(b_, pos, count)) return false;
            // Each entry takes 20 bytes; a count the file cannot hold is a lie.
            if (count > (b_.size() - pos) / 18 + 1 || start + count > UINT32_MAX) return false;
            // Rows are read as white-space separated fields, not fixed columns, so rows with odd
            // line endings still parse.
            for (uint64_t k = 0; k < count; ++k) {
                skipSpace(b_, pos);
                uint64_t offset, gen;
                if (!readUnsigned(b_, pos, offset)) return false;
                skipSpace(b_, pos);
                if (!readUnsigned(b_, pos, gen)) return false;
                skipSpace(b_, pos);
                if (pos >= b_.size() || (b_[pos] != 'n' && b_[pos] != 'f')) return false;
                const bool used = b_[pos++] == 'n';
                // Free rows are kept as type 0, so they hide older entries for the same number;
                // fetch refuses them.
                if (!add({uint32_t(start + k), uint8_t(used ? 1 : 0), offset, uint32_t(gen)})) return false;
            }
        }
    }

    bool readStreamEntries(const Object& dict, const std::string& data) {
        const Object* w = dict.get("W");
        if (!w || !w->is(Object::Kind::array) || w->items.size() != 3) return false;
        int widths[3];
        int rowBytes = 0;
        for (int k = 0; k < 3; ++k) {
            // Each /W width must be 0 to 8 bytes, enough for a 64-bit field.
            widths[k] = int(w->items[k].count(8));
            if (widths[k] < 0) return false;
            rowBytes += widths[k];
        }
        if (rowBytes == 0) return false;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        const Object* index = dict.get("Index");
        // /Index holds (start, count) pairs, a trailing odd item ignored; without it the stream
        // covers 0 up to /Size.
        if (index && index->is(Object::Kind::array)) {
            for (std::size_t k = 0; k + 1 < index->items.size(); k += 2) {
                const int64_t s = index->items[k].count(UINT32_MAX), n = index->items[k + 1].count(UINT32_MAX);
                if (s < 0 || n < 0) return false;
                ranges.emplace_back(s, n);
            }
        } else {
            const Object* size = dict.get("Size");
            const int64_t n = size ? size->count(UINT32_MAX) : -1;
            if (n < 0) return false;
            ranges.emplace_back(0, n);
        }
        std::size_t at = 0;
        for (const auto& [start, count] : ranges) {
            for (uint64_t k = 0; k < count && start + k <= UINT32_MAX; ++k) {
                // Rows past the end of the data end the section without failure, keeping those
                // read.
                if (at + std::size_t(rowBytes) > data.size()) return true;
                uint64_t field[3];
                for (int f = 0; f < 3; ++f) {
                    field[f] = 0;
                    // Fields are big-endian: with /W [1 2 1] the row 01 00 0F 00 gives type 1,
                    // offset 15, generation 0.
                    for (int j = 0; j < widths[f]; ++j) field[f] = field[f] << 8 | uint8_t(data[at++]);
                }
                // A zero-width type field means type 1; for type 2 the second field is the object
                // stream's number and the third the index in it.
                const uint64_t type = widths[0] == 0 ? 1 : field[0];
                if (type > 2) continue;  // unknown kinds are null objects
                if (!add({uint32_t(start + k), uint8_t(type), field[1], uint32_t(field[2])})) return false;
            }
        }
        return true;
    }

    // A damaged file: every "N G obj" header, the later one winning, and
    // the newest trailer that names a catalogue, from a "trailer" keyword
    // or a cross-reference stream's dictionary.
    bool rebuild() {
        std::vector<std::pair<uint32_t, std::size_t>> found;
        // Each "obj" must be followed by white space, a delimiter that can start an object, or the
        // end of the file, and be preceded by white space, which rules out "endobj".
        for (std::size_t p = findBytes(b_, "obj"); p != kNpos; p = findBytes(b_, "obj", p + 3)) {
            if (p + 3 < b_.size() && !isWhite(b_[p + 3]) && b_[p + 3] != '<' && b_[p + 3] != '[' &&
                b_[p + 3] != '/' && b_[p + 3] != '(')
                continue;
            std::size_t q = p;
            if (q == 0 || !isWhite(b_[q - 1])) continue;
            while (q > 0 && isWhite(b_[q - 1])) --q;
            const std::size_t genEnd = q;
            while (q > 0 && isDigit(b_[q - 1])) --q;
            if (q == genEnd || q == 0 || !isWhite(b_[q - 1])) continue;
            while (q > 0 && isWhite(b_[q - 1])) --q;
            const std::size_t numEnd = q;
            while (q > 0 && isDigit(b_[q - 1])) --q;
            // Walking back matched digits, white space, digits, white space; the number must start
            // the file or follow white space or '>'. q is its first digit, the offset
            // parseIndirect expects.
            if (q == numEnd || (q > 0 && !isWhite(b_[q - 1]) && b_[q - 1] != '>')) continue;
            std::size_t r = q;
            uint64_t num;
            if (!readUnsigned(b_, r, num) || num > UINT32_MAX) continue;
            found.emplace_back(uint32_t(num), q);
            if (found.size() >= kMaxEntries) break;
        }
        // Headers are pushed last first, so after settle the header nearest the end of the file
        // wins for each number, as an incremental update's would.
        for (auto it = found.rbegin(); it != found.rend(); ++it) entries_.push_back({it->first, 1, it->second, 0});
        settle();

        // The last few trailers, newest first.
        std::vector<std::size_t> trailers;
        for (std::size_t p = findBytes(b_, "trailer"); p != kNpos; p = findBytes(b_, "trailer", p + 7)) {
            // Only the last 64 "trailer" positions are kept.
            if (trailers.size() == std::size_t(kMaxSections)) trailers.erase(trailers.begin());
            trailers.push_back(p);
        }
        // The newest trailer that parses as a dictionary with /Root is taken.
        for (auto it = trailers.rbegin(); it != trailers.rend() && !trailer_.get("Root"); ++it) {
            std::size_t q = *it + 7;
            Object t;
            if (parseObject(b_, q, t, budget_) && t.is(Object::Kind::dict) && t.get("Root")) trailer_ = std::move(t);
        }
        // Cross-reference streams stand in for trailers, and object streams
        // hold objects the scan cannot see: the objects that name either
        // type are found from where those names occur, newest first.
        std::vector<std::size_t> marks;
        for (std::string_view name : {"/XRef", "/ObjStm"})
            for (std::size_t p = findBytes(b_, name); p != kNpos && marks.size() < 2 * kMaxObjectStreams;
                 p = findBytes(b_, name, p + name.size()))
                marks.push_back(p);
        // Marks are visited from the end of the file backwards, so the newest streams come first.
        std::sort(marks.rbegin(), marks.rend());
        std::set<uint32_t> examined;
        std::vector<XrefEntry> inner;
        for (std::size_t mark : marks) {
            // found is in file order, so this is the last header before the mark: with headers at
            // 4800 and 5200, a mark at 5000 belongs to the one at 4800.
            auto holder = std::upper_bound(found.begin(), found.end(), mark,
                                           [](std::size_t p, const std::pair<uint32_t, std::size_t>& f) {
                                               return p < f.second;
                                           });
            if (holder == found.begin()) continue;
            const auto [num, at] = *--holder;
            const XrefEntry* e = find(num);
            // The header must be the one kept for its number, and each number is examined once.
            if (!e || e->a != at || !examined.insert(num).second) continue;
            Object dict;
            if (!fetch(num, dict) || !dict.is(Object::Kind::dict) || !dict.get("Type")) continue;
            // A cross-reference stream's dictionary stands in for the trailer only when no trailer
            // with /Root was found.
            if (dict.get("Type")->isName("XRef") && !trailer_.get("Root") && dict.get("Root")) trailer_ = dict;
            // Each member becomes a type 2 entry: the stream's number and the member's position in
            // its list.
            if (dict.get("Type")->isName("ObjStm"))
                if (const ObjectStream* os = objectStream(num))
                    for (std::size_t k = 0; k < os->members.size(); ++k)
                        inner.push_back({os->members[k].first, 2, num, uint32_t(k)});
        }
        // Objects written directly win over copies inside object streams.
        entries_.insert(entries_.end(), inner.begin(), inner.end());
        settle();
        return true;
    }

    const ObjectStream* objectStream(uint32_t num) {
        auto it = streams_.find(num);
        if (it != streams_.end()) return it->second.get();
        if (streams_.size() >= kMaxObjectStreams) return nullptr;
        // A failed read leaves its null slot, so it is not retried and still counts toward the
        // 4096 cap.
        std::unique_ptr<ObjectStream>& slot = streams_[num];  // null while being read: no loops
        const XrefEntry* e = find(num);
        Object dict;
        std::size_t pos;
        // The stream must be written directly at an offset; fetch given pos also refuses
        // object-stream members.
        if (!e || e->type != 1 || !fetch(num, dict, &pos) || !dict.is(Object::Kind::dict)) return nullptr;
        auto os = std::make_unique<ObjectStream>();
        const Object* n = dict.get("N");
        const Object* first = dict.get("First");
        // /N is capped at 1,000,000 pairs, and /First must be an offset inside the decoded data.
        const int64_t count = n ? n->count(1000000) : -1;
        if (count < 0 || !first || !streamData(dict, pos, remaining(), os->data)) return nullptr;
        const int64_t base = first->count(int64_t(os->data.size()));
        if (base < 0) return nullptr;
        std::size_t at = 0;
        // Pairs of object number and offset relative to /First; the first unreadable or
        // out-of-range pair ends the list, keeping those before it.
        for (int64_t k = 0; k < count; ++k) {
            uint64_t objNum, offset;
            skipSpace(os->data, at);
            if (!readUnsigned(os->data, at, objNum)) break;
            skipSpace(os->data, at);
            if (!readUnsigned(os->data, at, offset)) break;
            if (objNum > UINT32_MAX || offset > os->data.size() - std::size_t(base)) break;
            os->members.emplace_back(uint32_t(objNum), std::size_t(base) + std::size_t(offset));
        }
        slot = std::move(os);
        return slot.get();
    }

    // What is left of the 96 MiB; inflated_ is clamped so the subtraction cannot wrap.
    std::size_t remaining() const { return kMaxInflatedTotal - std::min(inflated_, kMaxInflatedTotal); }

    // Stream data through its filters: none, or FlateDecode with an
    // optional PNG predictor.
    bool decode(const Object& dict, std::string_view raw, std::size_t limit, std::string& out) {
        out.clear();
        const Object* filter = dict.get("Filter");
        const Object* parms = dict.get("DecodeParms");
        // An array of filters is accepted only with one entry, taken with the first /DecodeParms
        // entry; an empty array means no filter.
        if (filter && filter->is(Object::Kind::array)) {
            if (filter->items.size() > 1) return false;
            filter = filter->items.empty() ? nullptr : &filter->items[0];
            if (parms && parms->is(Object::Kind::array)) parms = parms->items.empty() ? nullptr : &parms->items[0];
        }
        if (!filter) {
            if (raw.size() > limit) return false;
            out.assign(raw);
            return true;
        }
        // FlateDecode and its abbreviation Fl are the only filters read; anything else fails the
        // stream.
        if (!filter->isName("FlateDecode") && !filter->isName("Fl")) return false;
        if (raw.size() > 1) {
            const unsigned b0 = uint8_t(raw[0]), b1 = uint8_t(raw[1]);
            // A zlib header is recognised by method 8 in the low nibble and a 16-bit value
            // divisible by 31, as 0x78 0x9C gives 30876 = 31 × 996; those two bytes are dropped.
            if ((b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0) raw.remove_prefix(2);
        }
        std::string err;
        const bool ok = zip::inflate(raw.data(), raw.size(), 0, limit, out, err);
        // Inflated bytes count against the budget even when inflating fails.
        inflated_ += out.size();
        // A stream whose checksum or end is damaged still gives its bytes.
        if (!ok && (err == zip::kPastLimit || out.empty())) return false;
        return unpredict(parms && parms->is(Object::Kind::dict) ? parms : nullptr, out);
    }

    // Undoes the PNG predictors (10 to 15) row by row, in place.
    static bool unpredict(const Object* parms, std::string& data) {
        const Object* p = parms ? parms->get("Predictor") : nullptr;
        const int64_t predictor = p ? p->count(15) : 1;
        if (predictor == 2) return false;  // the TIFF predictor: not used for these streams
        if (predictor < 10) return true;
        // parms is non-null whenever this runs, since a predictor of 10 or more was read from it.
        auto param = [&](const char* key, int64_t fallback, int64_t limit) {
            const Object* o = parms->get(key);
            return o ? o->count(limit) : fallback;
        };
        const int64_t columns = param("Columns", 1, 1 << 20), colors = param("Colors", 1, 32),
                      bits = param("BitsPerComponent", 8, 16);
        if (columns <= 0 || colors <= 0 || bits <= 0) return false;
        // bpp is bytes per pixel rounded up, at least 1; row is bytes per row. With /Columns 4 and
        // the defaults, row is 4 and bpp 1, so each row takes 5 bytes with its tag.
        const std::size_t bpp = std::size_t(std::max<int64_t>(1, (colors * bits + 7) / 8));
        const std::size_t row = std::size_t((columns * colors * bits + 7) / 8);
        std::string out;
        out.reserve(data.size());
        std::string prior(row, '\0'), cur(row, '\0');
        // Each row starts with a tag byte naming its filter; a trailing partial row is dropped,
        // and the row above starts as zeros.
        for (std::size_t at = 0; at + 1 + row <= data.size(); at += 1 + row) {
            const int type = uint8_t(data[at]);
            for (std::size_t i = 0; i < row; ++i) {
                const int x = uint8_t(data[at + 1 + i]);
                const int left = i >= bpp ? uint8_t(cur[i - bpp]) : 0, up = uint8_t(prior[i]);
                const int upLeft = i >= bpp ? uint8_t(prior[i - bpp]) : 0;
                int v = x;
                // Tags 1 to 4 add left, up, their average, or the Paeth choice; other tags leave
                // the byte. For tag 2, 00 00 05 00 under 01 00 0F 00 gives 01 00 14 00.
                if (type == 1) v = x + left;
                else if (type == 2) v = x + up;
                else if (type == 3) v = x + (left + up) / 2;
                else if (type == 4) {
                    const int pa = std::abs(up - upLeft), pb = std::abs(left - upLeft),
                              pc = std::abs(left + up - 2 * upLeft);
                    // Ties go to left, then up, then upper left.
                    v = x + (pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft);
                }
                cur[i] = char(v & 0xFF);
            }
            out += cur;
            prior.swap(cur);
        }
        data.swap(out);
        return true;
    }

    std::string_view b_;
    std::vector<XrefEntry> entries_;
    Object trailer_;
    std::map<uint32_t, std::unique_ptr<ObjectStream>> streams_;
    std::size_t inflated_ = 0;
    int fetches_ = 0;
    std::size_t budget_ = kMaxObjectsMade;
};

// The number of pages: the root's /Count when it is plausible, else the
// leaves of the page tree, counted with bounds on its size and depth.
int countPages(Document& doc, const Object& pagesRef) {
    Object holder;
    const Object* root = doc.resolve(&pagesRef, holder);
    if (!root || !root->is(Object::Kind::dict)) return -1;
    const Object* count = root->get("Count");
    Object countHolder;
    count = doc.resolve(count, countHolder);
    // /Count may be indirect; it is used only when count accepts it within the number of entries
    // plus one.
    const int64_t n = count ? count->count(int64_t(doc.size()) + 1) : -1;
    if (n >= 0) return int(n);

    int pages = 0;
    std::set<uint32_t> visited;
    // Otherwise a depth-first walk: kids are pushed in reverse so they leave the stack left to
    // right, and each node without /Kids counts as one page.
    std::vector<std::pair<Object, int>> todo{{*root, 0}};
    while (!todo.empty() && visited.size() < std::size_t(kMaxFetches)) {
        auto [node, depth] = std::move(todo.back());
        todo.pop_back();
        const Object* kids = node.get("Kids");
        if (!kids) {
            ++pages;
            continue;
        }
        // A node with a malformed /Kids, or one 64 levels down, adds nothing.
        if (!kids->is(Object::Kind::array) || depth >= kMaxTreeDepth) continue;
        for (auto it = kids->items.rbegin(); it != kids->items.rend(); ++it) {
            // Only references are followed, each number once, which stops cycles and shared
            // subtrees; the visited count also bounds the walk.
            if (!it->is(Object::Kind::ref) || !visited.insert(it->num).second) continue;
            Object kid;
            if (doc.fetch(it->num, kid) && kid.is(Object::Kind::dict)) todo.emplace_back(std::move(kid), depth + 1);
        }
    }
    return pages;
}

std::string infoText(Document& doc, const Object& info, const char* key) {
    Object holder;
    const Object* v = doc.resolve(info.get(key), holder);
    // Only string values are returned; any other or unreadable value gives an empty string.
    return v && v->is(Object::Kind::string) ? squeeze(v->text) : std::string();
}

}  // namespace

Structure readStructure(std::string_view bytes) {
    Structure s;
    Document doc(bytes);
    // Without a trailer naming /Root from the sections or the scan, everything stays at its
    // default.
    if (!doc.open(s.rebuilt)) return s;
    const Object trailer = doc.trailer();
    s.encrypted = trailer.get("Encrypt") != nullptr;
    Object rootHolder;
    const Object* root = doc.resolve(trailer.get("Root"), rootHolder);
    if (!root || !root->is(Object::Kind::dict)) return s;
    s.found = true;
    const Object catalog = *root;
    if (const Object* pages = catalog.get("Pages")) s.pages = countPages(doc, *pages);
    // In an encrypted file strings and streams are encrypted but the object structure is not, so
    // the page count is read while title, author and XMP are not.
    if (s.encrypted) return s;
    Object infoHolder;
    if (const Object* info = doc.resolve(trailer.get("Info"), infoHolder); info && info->is(Object::Kind::dict)) {
        const Object dict = *info;
        s.title = infoText(doc, dict, "Title");
        s.author = infoText(doc, dict, "Author");
    }
    // Streams are always indirect objects, so only a reference is followed; the packet is capped
    // at 4 MiB by kMaxXmp.
    if (const Object* meta = catalog.get("Metadata"); meta && meta->is(Object::Kind::ref)) {
        Object dict;
        std::size_t pos;
        if (doc.fetch(meta->num, dict, &pos) && dict.is(Object::Kind::dict))
            doc.streamData(dict, pos, kMaxXmp, s.xmp);
    }
    return s;
}

}  // namespace pdfmeta

}  // namespace zemlo
