// The BibTeX reader. One forward pass over the text: everything outside an
// entry is skipped up to the next '@', then the word after '@' decides what
// follows (a comment, a preamble, a string macro or an entry). The read
// position only moves forward and a value's bytes are looked at a fixed
// number of times, so the time is linear in the input whatever its shape.
//
// A value is read in two steps. First its pieces are found: spans of the
// text (a braced or quoted piece, a digit run, an undefined macro's name)
// or a macro's stored value, each marked with whether it holds whitespace
// that squeezing would change. Then the value is built straight onto the
// entry's scratch bytes, right after its field name; a run with nothing to
// squeeze is copied in bulk, and the scans for brackets and whitespace runs
// look at sixteen bytes at a time where SSE2 is there. Squeezing turns a
// whitespace run into a space unless the value already ends in one (or, for
// a field, is still empty), which gives the same text as squeezing and
// trimming the finished value.
//
// The finished entry's fields (each name right before its value, and the
// slots that find them) are copied into large chunks shared by every entry
// of the call, rather than into an allocation per entry or per value: a
// file of a million entries would otherwise take millions of small blocks,
// each a trip through malloc and, on fresh memory, a page fault.
//
// Warnings quote the entry's type and key. Hostile input can make those
// megabytes long and repeat them per bad field, so a quoted word is cut at
// kQuoteMax bytes and at most kWarningMax warnings are kept per call; past
// that one closing warning says the rest were left out.
//
// String macros can be defined in terms of each other, each doubling the
// last, so a few lines could expand to terabytes. All macro uses in one call
// together may copy at most 64 MiB plus the size of the text; past that a
// macro is left as its name, as if it were undefined, with one warning.
//
// Memory: besides the text, a call holds what it returns (the fields in the
// shared chunks, of which only each chunk's tail goes unused), the scratch
// of the entry being read and the piece list of the value being read. A
// file that is one huge value therefore needs about twice its size while it
// is read.
#include "bib/reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/bigbuffer.h"
#include "base/text.h"

namespace zemlo::bib {
namespace {

constexpr std::size_t kQuoteMax = 200;
constexpr std::size_t kWarningMax = 1000;
constexpr std::size_t kExpansionBase = std::size_t(64) << 20;

// Byte classes. The two stop classes are the bytes a braced or a quoted
// piece cannot copy in bulk.
enum : std::uint8_t { kSpace = 1, kNameChar = 2, kBraceStop = 4, kQuoteStop = 8 };

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        t[c] = kSpace | kBraceStop | kQuoteStop;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kNameChar;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kNameChar;
    for (int c = '0'; c <= '9'; ++c) t[c] = kNameChar;
    for (unsigned char c : {'+', '-', '.', '/', ':', '_'}) t[c] = kNameChar;
    for (unsigned char c : {'{', '}', '\\'}) t[c] = kBraceStop | kQuoteStop;
    t['"'] = kQuoteStop;
    return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

bool is(char c, std::uint8_t cls) { return kClasses[static_cast<unsigned char>(c)] & cls; }
bool isSpace(char c) { return is(c, kSpace); }
bool isNameChar(char c) { return is(c, kNameChar); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

// A word for a warning, cut short (on a UTF-8 character boundary) when it is
// too long to repeat.
std::string quoted(std::string_view word) {
    if (word.size() <= kQuoteMax) return std::string(word);
    std::size_t cut = kQuoteMax;
    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
    return join({word.substr(0, cut), "..."});
}


// One piece of a value: bytes to append, and how.
struct Piece {
    enum Kind : std::uint8_t {
        kRaw,      // copied as they are
        kSqueeze,  // whitespace runs squeezed on the way
        kLower,    // a bare word, lower-cased on the way
    };
    const char* data;
    std::size_t size;
    Kind kind;
};

// Where the fields of the entries read in one call live: each entry's slots
// and bytes carved in turn from chunks of a few megabytes that never move,
// kept alive by every entry that uses them.
class FieldChunks {
public:
    // Copies the fields (slots with offsets into `bytes`, each name laid
    // out before its value by Entry::Slot::appendName) into a chunk and
    // points the entry at them.
    static void place(std::shared_ptr<FieldChunks>& chunks, Entry& entry, const std::vector<Entry::Slot>& slots,
                      std::string_view bytes) {
        if (!chunks) chunks = std::make_shared<FieldChunks>();
        FieldChunks& c = *chunks;
        const std::size_t slotBytes = slots.size() * sizeof(Entry::Slot);
        char* at = c.room(slotBytes + bytes.size());
        auto* placed = reinterpret_cast<Entry::Slot*>(at);
        std::uninitialized_copy(slots.begin(), slots.end(), placed);
        std::copy(bytes.begin(), bytes.end(), at + slotBytes);
        entry.shareFields(placed, static_cast<std::uint32_t>(slots.size()), at + slotBytes, 0, chunks);
    }

private:
    // `n` bytes at a slot-aligned place.
    char* room(std::size_t n) {
        constexpr std::size_t kAlign = alignof(Entry::Slot);
        n = (n + kAlign - 1) & ~(kAlign - 1);
        if (left_ < n) {
            // Chunks of 4 MiB: large enough for huge pages. The bytes are
            // left uninitialised; they are written before they are read.
            constexpr std::size_t kChunk = std::size_t(4) << 20;
            const std::size_t size = std::max(n, kChunk);
            chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
            adviseHugePages(chunks_.back().get(), size);
            next_ = chunks_.back().get();
            left_ = size;
        }
        char* at = next_;
        next_ += n;
        left_ -= n;
        return at;
    }

    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

class Parser {
public:
    Parser(std::string_view text, const Step& step)
        : s_(text), step_(step), expansionLeft_(kExpansionBase + text.size()) {}

    bool run(std::vector<Entry>& entries, std::vector<std::string>& warnings, std::string& error);
    // Where each entry read begins (its '@'), for naming repeated keys.
    void noteStarts() { noteStarts_ = true; }
    // Where the preambles' texts go; without it they are skipped.
    void keepPreambles(std::vector<std::string>& out) { preambles_ = &out; }
    void nameRepeats(const std::vector<Entry>& entries, std::size_t first, std::vector<std::string>& out) const;

private:
    bool atEnd() const { return pos_ >= s_.size(); }
    void skipSpace() {
        while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
    }
    // The longest run of name characters at the position, lower-cased into
    // `out`.
    void readName(std::string& out) {
        std::size_t start = pos_;
        while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
        out.assign(s_.data() + start, pos_ - start);
        for (char& c : out) c = lower(c);
    }
    template <class MakeText>
    void warn(MakeText make);
    void skipBody(bool bothKinds, char opener, char closer);
    void readEntry(std::vector<Entry>& entries, char closer, std::size_t at);
    bool scanPiece(bool quoted, Piece& piece);
    bool spendExpansion(std::size_t bytes);
    void readValue(std::string& out, bool trimmed);
    void setField(std::size_t valueAt);
    void reserveEntries(std::vector<Entry>& entries) const;

    std::string_view s_;
    const Step& step_;
    std::size_t pos_ = 0;
    std::map<std::string, std::string, std::less<>> macros_;
    std::size_t expansionLeft_;  // bytes that macro uses may still copy
    bool expansionSpent_ = false;
    std::vector<std::string>* warnings_ = nullptr;
    std::size_t warned_ = 0;
    std::string type_;   // lower-cased type of the current '@' item
    std::string name_;   // scratch for field and macro names
    std::string word_;   // scratch for a bare word inside a value
    std::vector<Piece> pieces_;  // the pieces of the value being read
    // The fields of the entry being read: names and values in `bytes_`, each
    // name before its value as Entry::Slot::appendName lays it out (a
    // repeated name is written again before its new value), found through
    // `slots_` (offsets into `bytes_`).
    std::string bytes_;
    std::vector<Entry::Slot> slots_;
    // Name to position in slots_, built once an entry has many fields, so
    // an entry of a hundred thousand fields is not read in quadratic time.
    std::unordered_map<std::string, std::size_t> fieldIndex_;
    std::shared_ptr<FieldChunks> chunks_;  // where finished entries' fields go
    bool noteStarts_ = false;
    std::vector<std::size_t> starts_;  // of the entries read, with noteStarts
    std::vector<std::string>* preambles_ = nullptr;
};

// `make` builds the text, and is only called while warnings are still kept.
template <class MakeText>
void Parser::warn(MakeText make) {
    if (warned_ < kWarningMax) {
        warnings_->push_back(make());
    } else if (warned_ == kWarningMax) {
        warnings_->push_back(join({"more than ", std::to_string(kWarningMax),
                                   " problems; the rest are not listed"}));
    }
    ++warned_;
}

// Skips a bracketed body whose opener has just been passed. With
// `bothKinds`, braces and parentheses both count; otherwise only `opener`
// and `closer`. A backslash hides the byte after it.
void Parser::skipBody(bool bothKinds, char opener, char closer) {
    std::size_t depth = 1;
    while (pos_ < s_.size()) {
        char c = s_[pos_++];
        if (c == '\\') {
            if (pos_ < s_.size()) ++pos_;
        } else if (bothKinds ? (c == '{' || c == '(') : c == opener) {
            ++depth;
        } else if (bothKinds ? (c == '}' || c == ')') : c == closer) {
            if (--depth == 0) return;
        }
    }
}

#if defined(__SSE2__)
// Whitespace other than a single space: bytes 9 to 13 (tab to carriage
// return), and a space followed by whitespace. `next` is the block one byte
// on from `v`.
__m128i squeezePoints(__m128i v, __m128i next) {
    auto tabToReturn = [](__m128i x) {
        const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8(9));
        return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t);
    };
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i nextIsSpace = _mm_or_si128(_mm_cmpeq_epi8(next, space), tabToReturn(next));
    return _mm_or_si128(tabToReturn(v), _mm_and_si128(_mm_cmpeq_epi8(v, space), nextIsSpace));
}

// Moves `p` over whole 16-byte blocks in which `marks` picks no byte, to the
// first picked byte or to within 16 bytes of `end`. Reads one byte beyond
// each block, never at or past `end`.
template <class Marks>
const char* skipUnmarked(const char* p, const char* end, Marks marks) {
    while (end - p > 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const unsigned picked = static_cast<unsigned>(_mm_movemask_epi8(marks(v, next)));
        if (picked) return p + __builtin_ctz(picked);
        p += 16;
    }
    return p;
}
#endif

// Moves over the bytes inside a braced or quoted piece that need no
// attention: everything but brackets, backslashes, double quotes (in a
// quoted piece) and squeeze points. Sixteen bytes at a time where SSE2 is
// there; the byte loop does the rest either way.
const char* skipPlain(const char* p, [[maybe_unused]] const char* end, [[maybe_unused]] bool quoted) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8(quoted ? '"' : '{');
    return skipUnmarked(p, end, [&](__m128i v, __m128i next) {
        const __m128i brackets = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('{')), _mm_cmpeq_epi8(v, _mm_set1_epi8('}'))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(v, quote)));
        return _mm_or_si128(brackets, squeezePoints(v, next));
    });
#else
    return p;
#endif
}

// The first squeeze point at or after `p`: whitespace other than a single
// space followed by something else.
const char* nextSqueezePoint(const char* p, const char* end) {
#if defined(__SSE2__)
    p = skipUnmarked(p, end, [](__m128i v, __m128i next) { return squeezePoints(v, next); });
#endif
    for (; p < end; ++p) {
        if (!isSpace(*p)) continue;
        if (*p != ' ' || (p + 1 < end && isSpace(p[1]))) return p;
    }
    return end;
}

// Finds the end of a braced piece (its '{' just passed) or a quoted piece
// (its '"' just passed) and moves past the closer. Braces nest; a backslash
// hides the byte after it from the counting, unless that byte is whitespace
// (which is never a bracket). The piece needs squeezing when it starts with
// whitespace or holds whitespace other than single spaces. Returns false
// when the text ends first; the piece then runs to the end.
bool Parser::scanPiece(bool quoted, Piece& piece) {
    const std::uint8_t stops = quoted ? kQuoteStop : kBraceStop;
    const char* const begin = s_.data() + pos_;
    const char* const end = s_.data() + s_.size();
    const char* p = begin;
    bool squeeze = p < end && isSpace(*p);
    bool closed = false;
    std::int64_t depth = quoted ? 0 : 1;
    while (p < end) {
        p = skipPlain(p, end, quoted);
        while (p < end && !is(*p, stops)) ++p;
        if (p == end) break;
        const char c = *p;
        if (c == ' ') {
            ++p;
            if (p < end && isSpace(*p)) squeeze = true;
        } else if (isSpace(c)) {
            squeeze = true;
            ++p;
        } else if (c == '\\') {
            ++p;
            if (p < end && !isSpace(*p)) ++p;
        } else if (c == '{') {
            ++depth;
            ++p;
        } else if (c == '}') {
            if (!quoted && depth == 1) {
                closed = true;
                break;
            }
            --depth;
            ++p;
        } else if (depth <= 0) {  // a double quote, outside braces
            closed = true;
            break;
        } else {
            ++p;
        }
    }
    piece = Piece{begin, static_cast<std::size_t>(p - begin), squeeze ? Piece::kSqueeze : Piece::kRaw};
    pos_ = static_cast<std::size_t>(p - s_.data()) + (closed ? 1 : 0);
    return closed;
}

// The end of a string that a value is being appended to, seen as the value
// so far.
struct ValueTail {
    std::string& s;
    std::size_t start;
    void append(const char* p, std::size_t n) { s.append(p, n); }
    void push_back(char c) { s.push_back(c); }
    void pop_back() { s.pop_back(); }
    bool empty() const { return s.size() == start; }
    char back() const { return s.back(); }
};

// Writes the pieces of a value to `out` (a ValueTail), squeezing
// whitespace: a run becomes one space, and none at all where the value
// already ends in a space or, when `trimmed`, is still empty.
template <class Out>
void buildValue(const std::vector<Piece>& pieces, Out& out, bool trimmed) {
    for (const Piece& piece : pieces) {
        const char* p = piece.data;
        const char* const end = p + piece.size;
        if (piece.kind == Piece::kRaw) {
            out.append(p, piece.size);
        } else if (piece.kind == Piece::kLower) {
            for (; p < end; ++p) out.push_back(lower(*p));
        } else {
            // Only the first byte can be a single space that squeezing
            // changes; after that, runs up to the next squeeze point are
            // copied whole.
            bool atRun = isSpace(*p);
            while (p < end) {
                if (!atRun) {
                    const char* run = p;
                    p = nextSqueezePoint(p, end);
                    out.append(run, static_cast<std::size_t>(p - run));
                    if (p == end) break;
                }
                while (p < end && isSpace(*p)) ++p;
                if (out.empty() ? !trimmed : out.back() != ' ') out.push_back(' ');
                atRun = false;
            }
        }
    }
    if (trimmed && !out.empty() && out.back() == ' ') out.pop_back();
}

// Takes `bytes` from the expansion budget; false, with one warning, once it
// is spent.
bool Parser::spendExpansion(std::size_t bytes) {
    if (bytes <= expansionLeft_) {
        expansionLeft_ -= bytes;
        return true;
    }
    if (!expansionSpent_) {
        expansionSpent_ = true;
        warn([] {
            return join({"string macros expand to more than ", std::to_string(kExpansionBase >> 20),
                         " MiB beyond the file's size; later uses are left as their names"});
        });
    }
    return false;
}

// Reads the value after '=' and appends it to `out`: pieces joined by '#',
// whitespace squeezed, and trimmed when `trimmed`.
void Parser::readValue(std::string& out, bool trimmed) {
    pieces_.clear();
    std::size_t total = 0;
    for (;;) {
        skipSpace();
        if (atEnd()) break;
        const char c = s_[pos_];
        Piece piece;
        bool last = false;
        if (c == '{' || c == '"') {
            ++pos_;
            last = !scanPiece(c == '"', piece) && c == '"';
        } else if (isDigit(c)) {
            std::size_t start = pos_;
            while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
            piece = Piece{s_.data() + start, pos_ - start, Piece::kRaw};
        } else {
            std::size_t start = pos_;
            readName(word_);
            if (word_.empty()) break;
            auto it = macros_.find(word_);
            if (it != macros_.end() && spendExpansion(it->second.size())) {
                // A stored value is squeezed already; only its start can
                // meet a space before it.
                const std::string& v = it->second;
                piece = Piece{v.data(), v.size(),
                              !v.empty() && v[0] == ' ' ? Piece::kSqueeze : Piece::kRaw};
            } else {
                piece = Piece{s_.data() + start, pos_ - start, Piece::kLower};
            }
        }
        pieces_.push_back(piece);
        total += piece.size;
        if (last) break;
        skipSpace();
        if (atEnd() || s_[pos_] != '#') break;
        ++pos_;
    }
    // Squeezing only ever shortens the pieces.
    out.reserve(out.size() + total);
    ValueTail tail{out, out.size()};
    buildValue(pieces_, tail, trimmed);
}

void Parser::readEntry(std::vector<Entry>& entries, char closer, std::size_t at) {
    bytes_.clear();
    slots_.clear();
    fieldIndex_.clear();
    Entry entry;
    entry.type = type_;
    skipSpace();
    std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != closer && s_[pos_] != '\n') ++pos_;
    entry.key = std::string(trim(s_.substr(start, pos_ - start)));

    for (;;) {
        if (atEnd()) {
            warn([&] {
                return join({"@", quoted(type_), "{", quoted(entry.key),
                             "} ends without a closing brace"});
            });
            break;
        }
        char c = s_[pos_];
        if (isSpace(c) || c == ',') {
            ++pos_;
            continue;
        }
        if (c == closer) {
            ++pos_;
            break;
        }
        readName(name_);
        if (name_.empty()) {
            ++pos_;
            continue;
        }
        skipSpace();
        if (!atEnd() && s_[pos_] == '=') {
            ++pos_;
            Entry::Slot::appendName(bytes_, name_);
            const std::size_t valueAt = bytes_.size();
            readValue(bytes_, true);
            setField(valueAt);
        } else {
            warn([&] {
                return join({"field '", quoted(name_), "' in @", quoted(type_), "{",
                             quoted(entry.key), "} has no value"});
            });
        }
    }
    if (entry.key.empty() && slots_.empty()) return;
    if (!slots_.empty()) FieldChunks::place(chunks_, entry, slots_, bytes_);
    entries.push_back(std::move(entry));
    if (noteStarts_) starts_.push_back(at);
    // The scratch of one huge entry is not kept for the small ones after it.
    constexpr std::size_t kScratchKept = std::size_t(16) << 20;
    if (bytes_.capacity() > kScratchKept) std::string().swap(bytes_);
}

// Entry::set on the scratch fields, for the name in `name_` followed by its
// value at `valueAt`: the first field of this name takes the value, or a new
// field is appended.
void Parser::setField(std::size_t valueAt) {
    const Entry::Slot slot{static_cast<std::uint32_t>(valueAt), static_cast<std::uint32_t>(bytes_.size() - valueAt),
                           Entry::Slot::tagOf(name_)};
    auto nameOf = [&](const Entry::Slot& t) { return t.nameBefore(bytes_.data() + t.value, 0); };
    constexpr std::size_t kIndexFrom = 16;
    if (slots_.size() < kIndexFrom) {
        for (Entry::Slot& t : slots_) {
            if (t.tag == slot.tag && nameOf(t) == name_) {
                t = slot;
                return;
            }
        }
    } else {
        if (fieldIndex_.empty())
            for (std::size_t i = 0; i < slots_.size(); ++i) fieldIndex_.emplace(nameOf(slots_[i]), i);
        auto [it, fresh] = fieldIndex_.emplace(name_, slots_.size());
        if (!fresh) {
            slots_[it->second] = slot;
            return;
        }
    }
    slots_.push_back(slot);
}

// Room for one entry per '@' (a cheap memchr count), so a large file does
// not move its entries again and again as the list grows. Capped so that a
// text of bare '@' bytes reserves little.
void Parser::reserveEntries(std::vector<Entry>& entries) const {
    std::size_t ats = 0;
    for (std::size_t at = s_.find('@'); at != std::string_view::npos; at = s_.find('@', at + 1))
        ++ats;
    // Grow at least twofold, so that many calls appending to one list stay
    // linear.
    std::size_t need = entries.size() + std::min(ats, s_.size() / 64);
    if (need <= entries.capacity()) return;
    entries.reserve(std::max(need, 2 * entries.capacity()));
    adviseHugePages(entries.data() + entries.size(), (entries.capacity() - entries.size()) * sizeof(Entry));
}

bool Parser::run(std::vector<Entry>& entries, std::vector<std::string>& warnings,
                 std::string& error) {
    warnings_ = &warnings;
    reserveEntries(entries);
    std::size_t sinceStep = 0;
    while (pos_ < s_.size()) {
        if (step_ && ++sinceStep == kStepEvery) {
            sinceStep = 0;
            if (!step_(pos_, s_.size())) {
                error = "stopped";
                return false;
            }
        }
        const std::size_t at = s_.find('@', pos_);
        if (at == std::string_view::npos) {
            pos_ = s_.size();
            break;
        }
        pos_ = at + 1;
        skipSpace();
        readName(type_);
        if (type_.empty()) {
            warn([] { return std::string("a stray '@' with no entry type after it"); });
            continue;
        }
        skipSpace();
        bool comment = type_ == "comment";
        if (atEnd()) {
            if (!comment) warn([&] { return join({"@", quoted(type_), " with no body"}); });
            break;
        }
        char opener = s_[pos_];
        if (opener != '{' && opener != '(') {
            if (!comment) warn([&] { return join({"@", quoted(type_), " with no body"}); });
            continue;
        }
        ++pos_;
        char closer = opener == '{' ? '}' : ')';
        if (comment) {
            skipBody(false, opener, closer);
        } else if (type_ == "preamble") {
            // Read as BibTeX reads it: a value like a field's, whose
            // pieces are joined and whitespace squeezed and trimmed.
            if (preambles_) {
                std::string text;
                readValue(text, true);
                if (!text.empty()) preambles_->push_back(std::move(text));
            }
            skipBody(true, opener, closer);
        } else if (type_ == "string") {
            skipSpace();
            readName(name_);
            skipSpace();
            if (!atEnd() && s_[pos_] == '=') {
                ++pos_;
                std::string value;
                readValue(value, false);
                macros_.insert_or_assign(name_, std::move(value));
            }
            skipBody(true, opener, closer);
        } else {
            readEntry(entries, closer, at);
        }
    }
    if (entries.empty() && !s_.empty() && s_.find('@') == std::string_view::npos) {
        error = "no BibTeX entries here -- nothing in the file begins with '@'";
        return false;
    }
    return true;
}

// Keys that entries[first..] carry more than once, found through one hash
// table of entry numbers, each named with the lines its entries begin on
// (counted in one pass up to the last of them).
void Parser::nameRepeats(const std::vector<Entry>& entries, std::size_t first, std::vector<std::string>& out) const {
    const std::size_t n = entries.size() - first;
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    // A slot: the entry number + 1 (0 when empty) and the key's hash, so
    // that other keys' entries are rarely visited.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t hash = 0;
    };
    std::vector<Slot> table(size);
    std::vector<std::pair<std::size_t, std::size_t>> repeats;  // (first entry of the key, a later one)
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& key = entries[first + i].key;
        if (key.empty()) continue;
        const std::size_t full = std::hash<std::string_view>{}(key);
        const auto hash = static_cast<std::uint32_t>(full >> 32);
        for (std::size_t slot = full & (size - 1);; slot = (slot + 1) & (size - 1)) {
            Slot& t = table[slot];
            if (t.entry == 0) {
                t = Slot{static_cast<std::uint32_t>(i + 1), hash};
                break;
            }
            if (t.hash == hash && entries[first + t.entry - 1].key == key) {
                repeats.emplace_back(t.entry - 1, i);
                break;
            }
        }
    }
    if (repeats.empty()) return;
    std::sort(repeats.begin(), repeats.end());

    // Line numbers of every entry named, in text order.
    std::vector<std::size_t> named;
    for (const auto& [a, b] : repeats) {
        named.push_back(a);
        named.push_back(b);
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    std::unordered_map<std::size_t, std::size_t> lineOf;
    std::size_t line = 1, counted = 0;
    for (const std::size_t i : named) {
        line += static_cast<std::size_t>(std::count(s_.begin() + counted, s_.begin() + starts_[i], '\n'));
        counted = starts_[i];
        lineOf[i] = line;
    }

    constexpr std::size_t kLinesListed = 10;
    std::size_t told = 0;
    for (std::size_t r = 0; r < repeats.size();) {
        std::size_t end = r;
        while (end < repeats.size() && repeats[end].first == repeats[r].first) ++end;
        if (told++ == kWarningMax) {
            out.push_back(join({"more than ", std::to_string(kWarningMax),
                                " keys appear more than once; the rest are not listed"}));
            return;
        }
        const std::size_t times = end - r + 1;
        std::string text = join({"key ", quoted(entries[first + repeats[r].first].key), " appears ",
                                 times == 2 ? std::string("twice") : std::to_string(times) + " times", " (lines ",
                                 std::to_string(lineOf[repeats[r].first])});
        const std::size_t listed = std::min(times, kLinesListed);
        for (std::size_t k = 1; k < listed; ++k)
            text += join({k + 1 == listed && listed == times ? " and " : ", ",
                          std::to_string(lineOf[repeats[r + k - 1].second])});
        if (listed < times) text += join({" and ", std::to_string(times - listed), " more"});
        out.push_back(text + ")");
        r = end;
    }
}

}  // namespace

bool isBibtexText(std::string_view bytes) {
    return !bytes.starts_with("%PDF-") && bytes.find('\0') == std::string_view::npos;
}

bool parse(std::string_view text, std::vector<Entry>& entries,
           std::vector<std::string>& warnings, std::string& error, const Step& step) {
    return Parser(text, step).run(entries, warnings, error);
}

bool parse(std::string_view text, std::vector<Entry>& entries, std::vector<std::string>& warnings,
           std::vector<std::string>& repeated, std::string& error, const Step& step) {
    std::vector<std::string> preambles;
    return parse(text, entries, warnings, repeated, preambles, error, step);
}

bool parse(std::string_view text, std::vector<Entry>& entries, std::vector<std::string>& warnings,
           std::vector<std::string>& repeated, std::vector<std::string>& preambles, std::string& error,
           const Step& step) {
    const std::size_t first = entries.size();
    Parser parser(text, step);
    parser.noteStarts();
    parser.keepPreambles(preambles);
    if (!parser.run(entries, warnings, error)) return false;
    parser.nameRepeats(entries, first, repeated);
    return true;
}

}  // namespace zemlo::bib
