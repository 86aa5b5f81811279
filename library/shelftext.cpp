// The shelf as one line-oriented UTF-8 text: a header line, the title, the
// BibTeX preambles (a line each), then one block per entry, per collection and per kept export. A block starts
// with an unindented line ("entry KEY", "collection NAME", "keep PATH") and
// goes on with indented lines:
// "@" lines for the shelf's own data and "name = value" lines for fields.
//
// The reader is lenient: it drops carriage returns, skips blank and "#"
// lines, accepts tabs as indentation, ignores lines it does not know, and
// only rejects a text without the header or an entry without a key.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "base/bigbuffer.h"
#include "base/text.h"
#include "library/shelf.h"

namespace zemlo {

namespace {

constexpr std::string_view kHeader = "zemlo cite ";


// Reads a text line by line: split at LF with every CR dropped; a last piece
// without a final LF counts only when it is not empty. Lines are views into
// the text, or into a scratch copy for a line that held a CR. Most texts
// hold no CR at all, and one look over the whole text spares looking for
// one in every line.
class Lines {
public:
    explicit Lines(std::string_view text)
        : rest_(text), size_(text.size()), crs_(text.find('\r') != std::string_view::npos) {}

    bool next(std::string_view& line) {
        if (rest_.empty()) return false;
        const std::size_t lf = rest_.find('\n');
        line = rest_.substr(0, lf);
        rest_.remove_prefix(lf == std::string_view::npos ? rest_.size() : lf + 1);
        if (crs_ && line.find('\r') != std::string_view::npos) {
            scratch_.clear();
            for (char c : line)
                if (c != '\r') scratch_ += c;
            line = scratch_;
        }
        return true;
    }
    // How many bytes of the text are read.
    std::size_t done() const { return size_ - rest_.size(); }

private:
    std::string_view rest_;
    std::size_t size_;
    bool crs_;
    std::string scratch_;
};

// How many entry blocks and field lines a text holds at most, for sizing
// the room they take. Entry blocks begin with the lines that begin with "e".
// Field lines are among the indented lines, less those that two spaces and
// "@" begin (no field line does); only a line that a carriage return begins
// escapes the count. Counted sixteen bytes at a time where SSE2 is there:
// a call per line, which a look for "\nentry " costs, would take longer.
struct LineCounts {
    std::size_t entries = 0;
    std::size_t fields = 0;
};

LineCounts countLines(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    LineCounts count;
    std::size_t i = 1;
#if defined(__SSE2__) && defined(__x86_64__)
    auto load = [p](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
    auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // Matches are added up per byte lane (a match is -1, so subtracting adds
    // one) and the lanes summed before any of them can pass 255.
    __m128i entries = _mm_setzero_si128(), fields = _mm_setzero_si128();
    unsigned added = 0;
    auto sum = [](__m128i lanes) {
        const __m128i s = _mm_sad_epu8(lanes, _mm_setzero_si128());
        return std::size_t(_mm_cvtsi128_si64(s)) + std::size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
    };
    auto flush = [&] {
        count.entries += sum(entries);
        count.fields += sum(fields);
        entries = fields = _mm_setzero_si128();
        added = 0;
    };
    for (; i + 18 <= n; i += 16) {
        const __m128i start = is(load(i - 1), '\n');
        if (!_mm_movemask_epi8(start)) continue;
        const __m128i here = load(i);
        const __m128i space = is(here, ' ');
        const __m128i atLine = _mm_and_si128(_mm_and_si128(space, is(load(i + 1), ' ')), is(load(i + 2), '@'));
        const __m128i indented = _mm_andnot_si128(atLine, _mm_or_si128(space, is(here, '\t')));
        entries = _mm_sub_epi8(entries, _mm_and_si128(start, is(here, 'e')));
        fields = _mm_sub_epi8(fields, _mm_and_si128(start, indented));
        if (++added == 255) flush();
    }
    flush();
#endif
    for (; i < n; ++i) {
        if (p[i - 1] != '\n') continue;
        count.entries += p[i] == 'e';
        const bool atLine = i + 2 < n && p[i] == ' ' && p[i + 1] == ' ' && p[i + 2] == '@';
        count.fields += (p[i] == ' ' || p[i] == '\t') && !atLine;
    }
    return count;
}

// The blanks around a line's parts: a line ends at its LF, so only spaces,
// tabs and a CR left by another system's line ends count.
constexpr std::string_view kLineBlanks = " \t\r";

bool hasUpper(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// True when the line is the word alone or the word, one space and a value.
bool field(std::string_view line, std::string_view word, std::string_view& value) {
    if (!line.starts_with(word)) return false;
    if (line.size() == word.size()) {
        value = {};
        return true;
    }
    if (line[word.size()] != ' ') return false;
    value = line.substr(word.size() + 1);
    return true;
}

// Where the fields of the entries read from one text are: the text and the
// slots of every entry, kept alive by any entry that still uses them. The
// slots are carved from one chunk that holds as many as the text has field
// lines at most (only fields on lines in the text as they are take slots,
// and countLines misses none of those), mapped at once so that filling it
// takes no page fault per page and maps next to nothing unused.
class SharedFields {
public:
    SharedFields(std::shared_ptr<const void> text, std::size_t fieldLines)
        : text_(std::move(text)), fieldLines_(fieldLines) {}

    // The chunk for every field line, not yet made ready (see FillAhead).
    std::pair<void*, std::size_t> reserve() {
        grow(fieldLines_);
        return {next_, left_ * sizeof(Entry::Slot)};
    }

    Entry::Slot* room(std::size_t n) {
        if (left_ < n) {
            // Only a miscount could come here twice.
            grow(std::max(n, fieldLines_));
            prepareForFill(next_, left_ * sizeof(Entry::Slot));
        }
        Entry::Slot* at = next_;
        next_ += n;
        left_ -= n;
        return at;
    }

private:
    void grow(std::size_t size) {
        chunks_.push_back(std::unique_ptr<Entry::Slot[]>(new Entry::Slot[size]));
        next_ = chunks_.back().get();
        left_ = size;
    }
    std::shared_ptr<const void> text_;
    std::size_t fieldLines_;
    std::vector<std::unique_ptr<Entry::Slot[]>> chunks_;
    Entry::Slot* next_ = nullptr;
    std::size_t left_ = 0;
};

// Points the entry at its fields, views into the text, with slots from
// `shared`. Each name ends where its line has " = ", right before its value;
// an entry where that is not so (blanks before "=", or a name given twice),
// whose views span more than offsets can count, or with a name too long for
// a slot to hold its size, copies its fields into a block of its own.
void shareFields(Entry& entry, const std::vector<Field>& list, const std::shared_ptr<SharedFields>& shared) {
    constexpr uint8_t kGap = 3;
    if (list.empty()) return;
    const char* low = list.front().value.data();
    const char* high = low;
    bool regular = true;
    for (const Field& f : list) {
        regular = regular && f.value.data() == f.name.data() + f.name.size() + kGap &&
                  f.name.size() < Entry::Slot::kLongName;
        low = std::min(low, f.value.data());
        high = std::max(high, f.value.data() + f.value.size());
    }
    if (!regular || std::size_t(high - low) > UINT32_MAX) {
        entry.assignFields(list);
        return;
    }
    Entry::Slot* slots = shared->room(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        slots[i] = Entry::Slot{static_cast<uint32_t>(list[i].value.data() - low),
                               static_cast<uint32_t>(list[i].value.size()), Entry::Slot::tagOf(list[i].name)};
    entry.shareFields(slots, static_cast<uint32_t>(list.size()), low, kGap, shared);
}

// The value on one line: line ends become blanks. Most values hold none and
// are appended whole.
void appendFlat(std::string& out, std::string_view value) {
    const std::size_t at = out.size();
    out += value;
    for (std::size_t i = at; i < out.size(); ++i)
        if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
}

}  // namespace

void appendEntryText(std::string& out, const Entry& e) {
    auto line = [&out](std::string_view head, std::string_view value) {
        out += head;
        out += value;
        out += '\n';
    };
    line("\nentry ", e.key);
    line("  @type ", e.type);
    if (!e.added.empty()) line("  @added ", e.added);
    if (e.read) out += "  @read\n";
    for (const std::string& tag : e.tags) line("  @tag ", tag);
    for (const std::string& name : e.docs) line("  @doc ", name);
    if (!e.note.empty()) {
        // One "@note" line per line of the note, carriage returns dropped.
        std::string_view rest = e.note;
        for (;;) {
            const std::size_t lf = rest.find('\n');
            const std::string_view piece = rest.substr(0, lf);
            const std::size_t start = out.size();
            out += "  @note ";
            for (char c : piece)
                if (c != '\r') out += c;
            if (out.size() == start + 8) out.pop_back();  // an empty line: no blank after "@note"
            out += '\n';
            if (lf == std::string_view::npos) break;
            rest.remove_prefix(lf + 1);
        }
    }
    for (const Field f : e.fields()) {
        out += "  ";
        out += f.name;
        out += " = ";
        appendFlat(out, f.value);
        out += '\n';
    }
}

namespace {

// Writes the shelf text to `out`, calling `blockDone` after each block.
template <class BlockDone>
void writeText(const Shelf& shelf, std::string& out, BlockDone blockDone) {
    auto line = [&out](std::string_view head, std::string_view value) {
        out += head;
        out += value;
        out += '\n';
    };
    out += "zemlo cite 1\n";
    if (!shelf.title.empty()) line("title ", shelf.title);
    for (const std::string& text : shelf.preambles) {
        out += "preamble ";
        appendFlat(out, text);
        out += '\n';
    }
    for (const Entry& e : shelf.entries) {
        appendEntryText(out, e);
        blockDone();
    }
    for (const Collection& c : shelf.collections) {
        line("\ncollection ", c.name);
        for (const std::string& key : c.keys) line("  @key ", key);
        blockDone();
    }
    for (const KeptExport& k : shelf.kept) {
        line("\nkeep ", k.path);
        if (!k.collection.empty()) line("  @collection ", k.collection);
        if (!k.tag.empty()) line("  @tag ", k.tag);
        if (!k.sha256.empty()) line("  @sha256 ", k.sha256);
        blockDone();
    }
}

}  // namespace

void Shelf::serializeInPieces(std::size_t piece, const std::function<void(std::string_view)>& put) const {
    std::string out;
    out.reserve(piece + piece / 4);
    writeText(*this, out, [&] {
        if (out.size() < piece) return;
        put(out);
        out.clear();
    });
    if (!out.empty()) put(out);
}

std::size_t Shelf::textSizeBound() const {
    std::size_t size = 64 + title.size();
    for (const std::string& text : preambles) size += 10 + text.size();
    for (const Entry& e : entries) {
        size += 48 + e.key.size() + e.type.size() + e.added.size() + e.note.size();
        for (const std::string& tag : e.tags) size += 8 + tag.size();
        for (const std::string& name : e.docs) size += 8 + name.size();
        for (const Field f : e.fields()) size += 6 + f.name.size() + f.value.size();
        if (!e.note.empty()) size += 8 * (1 + std::size_t(std::count(e.note.begin(), e.note.end(), '\n')));
    }
    for (const Collection& c : collections) {
        size += 16 + c.name.size();
        for (const std::string& key : c.keys) size += 8 + key.size();
    }
    return size;
}

std::string Shelf::serialize() const {
    // Sized first, so the text is built in one buffer without regrowing.
    std::string out;
    out.reserve(textSizeBound());
    writeText(*this, out, [] {});
    return out;
}

bool Shelf::parse(std::string_view text, std::string& err) {
    auto own = std::make_shared<const std::string>(text);
    return parse(*own, own, err);
}

bool Shelf::parse(std::string_view text, std::shared_ptr<const void> owner, std::string& err, const Step& step) {
    stopRecording();
    cache_ = SelectCache{};
    entries.clear();
    collections.clear();
    index.clear();
    title.clear();
    kept.clear();
    preambles.clear();

    // Room for every entry block at once: one block of entries, filled
    // front to back.
    const LineCounts counts = countLines(text);
    const auto shared = std::make_shared<SharedFields>(std::move(owner), counts.fields);
    // The entries and their slots are made ready on another thread while
    // they are filled here; it is done (joined) before `shared` can go.
    const FillAhead ready({entries.reserveRoom(counts.entries), shared->reserve()});
    prepareForRead(text.data(), text.size());
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line) || !line.starts_with(kHeader)) {
        err = "not a zemlo shelf";
        return false;
    }

    Entry* entry = nullptr;
    Collection* coll = nullptr;
    KeptExport* keep = nullptr;
    // The fields of the entry being read, as views into the text; bytes
    // that are not in the text as the field holds them (a name with
    // capitals, a line that held a carriage return) are kept in `held`, and
    // such an entry copies its fields into a block of its own. An entry
    // with very many fields finds a repeated name through `fieldIndex`, so
    // reading stays linear.
    std::vector<Field> pending;
    std::deque<std::string> held;
    std::unordered_map<std::string_view, std::size_t> fieldIndex;
    auto inText = [&](std::string_view s) {
        return s.data() >= text.data() && s.data() + s.size() <= text.data() + text.size();
    };
    auto setField = [&](std::string_view name, std::string_view v) {
        constexpr std::size_t kIndexFrom = 16;
        if (pending.size() < kIndexFrom) {
            for (Field& f : pending)
                if (f.name.size() == name.size() && f.name[0] == name[0] && f.name == name) {
                    f.value = v;
                    return;
                }
            pending.push_back(Field{name, v});
            return;
        }
        if (fieldIndex.empty())
            for (std::size_t i = 0; i < pending.size(); ++i) fieldIndex.emplace(pending[i].name, i);
        auto [it, fresh] = fieldIndex.emplace(name, pending.size());
        if (fresh)
            pending.push_back(Field{name, v});
        else
            pending[it->second].value = v;
    };
    auto finishEntry = [&] {
        if (entry) {
            if (held.empty())
                shareFields(*entry, pending, shared);
            else
                entry->assignFields(pending);
        }
        entry = nullptr;
        pending.clear();
        held.clear();
        fieldIndex.clear();
    };
    while (lines.next(line)) {
        if (line.empty()) continue;
        bool top = line[0] != ' ' && line[0] != '\t';
        std::string_view d = line;
        if (top) {
            d = trim(line, kLineBlanks);
        } else {
            while (!d.empty() && (d.front() == ' ' || d.front() == '\t')) d.remove_prefix(1);
        }
        if (d.empty() || d.front() == '#') continue;

        std::string_view value;
        if (top) {
            finishEntry();
            coll = nullptr;
            keep = nullptr;
            if (field(d, "entry", value)) {
                if (value.empty()) {
                    err = "an entry with no key";
                    return false;
                }
                if (step && entries.size() % kStepEvery == 0) step(lines.done(), text.size());
                entries.emplace_back();
                entry = &entries.back();
                entry->key = std::string(value);
            } else if (field(d, "collection", value)) {
                collections.push_back(Collection{std::string(value), {}});
                coll = &collections.back();
            } else if (field(d, "keep", value) && !value.empty()) {
                kept.push_back(KeptExport{std::string(value), {}, {}, {}});
                keep = &kept.back();
            } else if (field(d, "title", value)) {
                title = std::string(value);
            } else if (field(d, "preamble", value)) {
                addPreambles({std::string(value)});
            }
            continue;
        }

        if (entry) {
            if (d.front() == '@') {
                if (field(d, "@type", value)) {
                    entry->type = value.empty() ? "misc" : std::string(value);
                } else if (field(d, "@added", value)) {
                    entry->added = std::string(value);
                } else if (field(d, "@read", value)) {
                    entry->read = true;
                } else if (field(d, "@tag", value)) {
                    if (!value.empty()) entry->tags.emplace_back(value);
                } else if (field(d, "@doc", value)) {
                    if (!value.empty()) entry->docs.push_back(safeName(value));
                } else if (field(d, "@note", value)) {
                    if (!entry->note.empty()) entry->note += '\n';
                    entry->note += value;
                }
                continue;
            }
            std::size_t eq = d.find(" = ");
            if (eq == std::string_view::npos) continue;
            std::string_view name = trim(d.substr(0, eq), kLineBlanks);
            // A name holding a blank or "=" could not be written back as
            // the same line (another " = " would split it elsewhere); no
            // name read from BibTeX or typed in the window holds one.
            if (name.empty() || name.find_first_of(" \t=") != std::string_view::npos) continue;
            std::string_view v = d.substr(eq + 3);
            if (hasUpper(name)) name = held.emplace_back(lower(name));
            if (!inText(name)) name = held.emplace_back(name);
            if (!inText(v)) v = held.emplace_back(v);
            setField(name, v);
        } else if (coll) {
            if (field(d, "@key", value) && !value.empty()) coll->keys.emplace_back(value);
        } else if (keep) {
            if (field(d, "@collection", value)) keep->collection = std::string(value);
            if (field(d, "@tag", value)) keep->tag = std::string(value);
            if (field(d, "@sha256", value)) keep->sha256 = std::string(value);
        }
    }

    finishEntry();
    if (step) step(text.size(), text.size());
    reindex();
    for (Collection& c : collections)
        std::erase_if(c.keys, [&](const std::string& k) { return !index.count(k); });
    dirty = false;
    return true;
}

}  // namespace zemlo
