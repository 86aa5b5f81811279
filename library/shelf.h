// The library in memory: references, stored papers, collections and a title,
// with the operations that change them, citation keys and merging, search and
// ordering, the shelf text and the shelf file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/step.h"
#include "library/change.h"
#include "library/entrylist.h"
#include "library/keyindex.h"
#include "bib/entry.h"

namespace zemlo {
class MappedFile;
namespace zip {
struct RecordedCrc;
}

// Bytes that never change once made, shared by every copy: copying a paper
// or a stored snapshot copies a pointer, not the bytes. The bytes are a
// string of their own or a view into something larger that their owner
// keeps alive (a paper inside a mapped shelf file). An empty value holds no
// bytes. Assigning new bytes replaces the buffer, so other holders of the
// old one keep what they had. Bytes read from a shelf file carry what the
// file recorded for them (their CRC-32, and whether they were found to match
// it), shared by every copy, so that a save never puts a fresh CRC-32 over
// bytes that failed their old one.
class Bytes {
public:
    Bytes() = default;
    Bytes(std::string bytes) {
        auto own = std::make_shared<const std::string>(std::move(bytes));
        view_ = *own;
        owner_ = std::move(own);
    }
    Bytes(const char* text) : Bytes(std::string(text)) {}
    // `view` stays valid while `owner` lives.
    Bytes(std::string_view view, std::shared_ptr<const void> owner) : owner_(std::move(owner)), view_(view) {}
    Bytes(Bytes bytes, std::shared_ptr<zip::RecordedCrc> recorded) : Bytes(std::move(bytes)) {
        recorded_ = std::move(recorded);
    }

    std::size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    const char* data() const { return view_.data(); }
    operator std::string_view() const { return view_; }
    void clear() { *this = Bytes(); }
    // Whether both hold the very same bytes (not merely equal ones).
    bool shares(const Bytes& other) const { return view_.data() == other.view_.data() && size() == other.size(); }
    // The bytes' identity, for counting shared buffers once.
    const void* id() const { return view_.data(); }
    // What the file the bytes were read from recorded for them; null for
    // bytes made here.
    zip::RecordedCrc* recorded() const { return recorded_.get(); }

    friend bool operator==(const Bytes& a, std::string_view b) {
        return (a.data() == b.data() && a.size() == b.size()) || a.view_ == b;
    }

private:
    std::shared_ptr<const void> owner_;
    std::string_view view_{""};  // never a null pointer
    std::shared_ptr<zip::RecordedCrc> recorded_;
};

// One stored paper: a file-name-safe name unique on the shelf and the bytes,
// shared between the shelf and the undo history.
struct Doc {
    std::string name;
    Bytes data;
};

// An export file rewritten after every save of the shelf: the whole shelf,
// or one collection or tag. The path is relative to the shelf's folder
// (library/kept.h). `sha256` records what the shelf last wrote there (hex;
// empty when nothing is known), so a file edited since is not overwritten.
struct KeptExport {
    std::string path;
    std::string collection;
    std::string tag;
    std::string sha256;
    bool operator==(const KeptExport&) const = default;
};

// What merging a batch of imported entries did.
struct MergeCounts {
    int32_t added = 0;
    int32_t updated = 0;
    int32_t alreadyHere = 0;
    // One line for each entry that went into an entry of another key:
    // "dd2 merged into dd1 (same DOI)".
    std::vector<std::string> notes;
    // The keys of entries that kept a differing value of the other side in
    // their note (folding in another shelf), in merge order.
    std::vector<std::string> conflicts;
    // One line for each incoming key that is not a valid key (validKey):
    // "not a valid key: a b -- filed as smith2020deep".
    std::vector<std::string> refused;
};

// A search and filter request; the default one matches every entry.
struct Query {
    std::string text;
    std::vector<std::string> tags;
    std::string collection;
    bool unreadOnly = false;
    bool withPaper = false;
    bool withoutPaper = false;
};

// The order of a selection. Any value other than Author..Venue sorts as Added.
enum class Sort : int { Added = 0, Author = 1, Year = 2, Title = 3, Venue = 4 };

class Shelf {
public:
    // The position that names no entry.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    bool dirty = false;
    EntryList entries;
    std::vector<Doc> docs;
    std::vector<Collection> collections;
    KeyIndex index;  // key -> position
    std::string title;
    std::vector<KeptExport> kept;
    // LaTeX that BibTeX files bring in @preamble (definitions their fields
    // use), each text once, in the order first met; written first on export.
    std::vector<std::string> preambles;

    // Look-ups (shelf.cpp).
    std::size_t indexOf(const std::string& key) const;
    Entry* find(const std::string& key);
    const Entry* find(const std::string& key) const;
    const Doc* doc(const std::string& name) const;
    std::size_t docBytes() const;
    Collection* collection(const std::string& name);
    const Collection* collection(const std::string& name) const;

    // Changes (shelf.cpp).
    std::string add(Entry e);
    void reindex();
    // Renames an entry; every collection, crossref, xref and related value
    // that named the old key names the new one.
    bool rekey(const std::string& from, const std::string& to);
    void erase(const std::string& key);
    // Erases every entry of the list in one pass over the shelf.
    void erase(const std::vector<std::string>& keys);
    void clear();
    // Stores a paper under a safe name unique on the shelf; "" when no entry
    // has the key.
    std::string attach(const std::string& key, const std::string& fileName, std::string bytes);
    bool detach(const std::string& key, const std::string& name);
    void addToCollection(const std::string& name, const std::string& key);
    // Adds each preamble text the shelf lacks (empty ones are not kept), in
    // order; true when one was added. A recording sees the change.
    bool addPreambles(const std::vector<std::string>& texts);
    void removeFromCollection(const std::string& name, const std::string& key);

    // Recording changes (journal.cpp). While recording, every operation
    // above that changes entries or collections, and the non-const `find` and
    // `collection`, first keep a copy of what they are given as it was when
    // recording began; entries changed by any other way are not seen.
    // `recorded` ends the recording and gives what changed, leaving out what
    // was touched but came out the same in the shelf text. `clear` and
    // `parse` end a recording without a result.
    void record();
    ShelfChange recorded();
    void stopRecording();
    bool recording() const { return journal_.on; }
    // Makes the shelf read as before the change (`undo`) or as after it.
    // False, with the shelf unchanged, when the shelf does not hold the
    // change's other side. The title, the papers and `dirty` stay.
    bool apply(const ShelfChange& change, bool undo);

    // Citation keys and merging (keys.cpp). makeKey never returns `current`
    // nor a key another entry has.
    std::string makeKey(const Entry& entry, const std::string& current) const;
    MergeCounts merge(std::vector<Entry> incoming, bool overwrite);
    // Gives every entry the key makeKey proposes, as rekey would one by one;
    // returns how many were renamed.
    std::size_t rebuildKeys();

    // Search, filters and ordering (search.cpp).
    bool matches(const Entry& entry, const Query& query) const;
    // With `tags`, select also sets it to what tagCounts() gives, counted in
    // the same pass over the entries.
    using TagCounts = std::vector<std::pair<std::string, int32_t>>;
    // With `tally`, select also counts the whole shelf's unread entries and
    // entries without papers, in the same pass.
    struct Tally {
        int32_t unread = 0;
        int32_t noPaper = 0;
    };
    // How select learns which entries changed since it last ran. `anywhere`:
    // it takes every entry's fingerprint, so edits made in any way are seen.
    // `noted`: the caller changes entries only through this class's
    // operations (the non-const `find` included) and recorded changes, and
    // select looks only at the entries those noted as changed.
    enum class Edits { anywhere, noted };
    std::vector<std::size_t> select(const Query& query, Sort sort, bool reverse, TagCounts* tags = nullptr,
                                    Edits edits = Edits::anywhere, Tally* tally = nullptr) const;
    TagCounts tagCounts() const;
    // Rows of an earlier select the caller is done with: the next select
    // fills their memory rather than fresh memory (at a million rows, fresh
    // memory costs a page fault every 512 of them).
    void recycleRows(std::vector<std::size_t> rows) const { cache_.spareRows = std::move(rows); }

    // The shelf text (shelftext.cpp). parse leaves `docs` alone. The
    // entries' fields are views into the text, which `owner` keeps alive;
    // without an owner the text is copied once for all of them. `step`
    // hears how many bytes of the text are read; reading does not stop
    // early.
    std::string serialize() const;
    // The same text handed to `put` in pieces of about `piece` bytes as it
    // is made, so that it is never all in memory at once.
    void serializeInPieces(std::size_t piece, const std::function<void(std::string_view)>& put) const;
    bool parse(std::string_view text, std::string& err);
    bool parse(std::string_view text, std::shared_ptr<const void> owner, std::string& err, const Step& step = {});

    // The shelf file, a zip archive (archive.cpp). Loaded papers are copies
    // of the file's bytes, or with PaperBytes::mapped, views of the file
    // mapped read-only: nothing is copied, which suits a job that loads,
    // perhaps saves, and finishes; but the views would see another program
    // rewriting the file in place. A shelf kept open for long is loaded
    // PaperBytes::kept: views of the file held under a read lease, which
    // become a private copy when another program opens the file to write it
    // (FileLease), or copies where no lease is to be had. With
    // PaperBytes::none the papers are listed by name only, with no bytes:
    // for a job that reads the shelf text and nothing else, which never
    // reads or unpacks a paper; such a shelf refuses to be saved.
    // Reading checks the shelf text's CRC-32; a mismatch fails the load with
    // "shelf: damaged (its check fails)".
    enum class PaperBytes { copied, mapped, kept, none };
    // `step` hears how many bytes of the file are written, or of the shelf
    // text read.
    bool save(const std::string& path, std::string& err, const Step& step = {});
    bool load(const std::string& path, std::string& err, PaperBytes papers = PaperBytes::copied,
              const Step& step = {});
    // The file a PaperBytes::mapped or kept load viewed, or null.
    const MappedFile* mappedFile() const { return mappedFrom_.get(); }
    // The shelf text the last load read, what keeps it alive (the file's
    // mapping, or the text inflated) and the file mapped (or null); handed
    // over once, to a caller that keeps that version of the file.
    struct LoadedText {
        std::string_view text;
        std::shared_ptr<const void> owner;
        std::shared_ptr<const MappedFile> file;
    };
    LoadedText takeLoadedText() { return std::exchange(loadedText_, LoadedText{}); }

private:
    // At least as many bytes as the shelf text has.
    std::size_t textSizeBound() const;
    // Rewrites collection keys and key-naming fields through old -> new.
    void renameReferences(const std::unordered_map<std::string, std::string>& renamed);
    // What `select` derives from one entry: its tags and marks, with a
    // fingerprint of the entry data they came from. Its search text and its
    // sort text in the last order asked for lie in SelectCache's texts.
    struct Derived {
        uint64_t print = 0;
        bool built = false;
        bool read = false;
        bool paper = false;
        // Which sort text is made: bit 1 << Sort value of its order.
        uint8_t ready = 0;
        // The entry's tags as indices into tagNames_: the first few here,
        // where counting them costs no extra memory access, the rest in
        // SelectCache::farTags[far - 1].
        static constexpr std::size_t kNearTags = 6;
        uint32_t tagCount = 0;
        uint32_t nearTags[kNearTags];
        uint32_t far = 0;
    };
    // A change of the entries as select needs it: the positions that went
    // or changed, before, and those that came or changed, after, ascending.
    struct Edit {
        std::size_t countBefore = 0;
        std::size_t countAfter = 0;
        std::vector<std::size_t> gone;
        std::vector<std::size_t> came;
    };
    // Everything select keeps between calls, on the one thread that uses
    // the shelf (search.cpp). Derived texts live in `pool`, reached from a
    // position through `slot`, so moving entries moves only slot numbers.
    struct SelectCache {
        std::vector<Derived> pool;
        // Texts of the pool slots end to end in one buffer, each where its
        // Span says; a text made again is appended, and `waste` counts the
        // bytes no span covers any more. Spans are there for every slot once
        // `fit` was called with the pool's size.
        struct Texts {
            struct Span {
                uint64_t at = 0;
                uint32_t size = 0;
                bool made = false;
            };
            std::string bytes;
            std::vector<Span> spans;
            std::size_t waste = 0;
            void fit(std::size_t slots) {
                if (spans.size() < slots) spans.resize(slots);
            }
            void drop(std::size_t slot);
            std::string_view of(std::size_t slot) const {
                return std::string_view(bytes.data() + spans[slot].at, spans[slot].size);
            }
            // Writes the made texts again in the order of `slots` (the
            // shelf's order), leaving out waste.
            void pack(const std::vector<uint32_t>& slots);
        };
        Texts hays;
        Texts sorts;
        std::vector<std::vector<uint32_t>> farTags;
        std::vector<uint32_t> slot;
        std::vector<uint32_t> spare;  // pool slots no position uses
        // Every position in the order of one column and direction, from the
        // last select that sorted the whole shelf; a later select takes its
        // rows from it in order, and edits are worked into it.
        int column = -1;
        bool reverse = false;
        std::vector<std::size_t> order;
        // The search words and filters of the last select, and per position
        // whether the entry may hold the words (0: it is known not to) and
        // whether it was selected (`hit`, `hits` of them). Edits move these
        // along, so a select with the same words and filters, and no
        // collection, looks again only at the entries that changed.
        std::vector<std::string> lastWords;
        std::vector<std::string> lastTags;
        bool lastUnread = false, lastWithPaper = false, lastWithoutPaper = false;
        bool hitsKept = false;
        std::vector<unsigned char> mayHold;
        std::vector<unsigned char> hit;
        std::size_t hits = 0;
        // Positions whose entries came or changed in the noted edits.
        std::vector<std::size_t> stale;
        // Memory for the next select's rows (recycleRows).
        std::vector<std::size_t> spareRows;
        // Every tag name derived texts have met, and its index there.
        std::vector<std::string> tagNames;
        std::unordered_map<std::string, uint32_t> tagIndex;
        // The whole shelf's tag counts (per tag index, and as names) and
        // tally: what the built texts at the positions hold, kept up to date
        // through edits once counted.
        bool counted = false;
        std::vector<int32_t> perTag;
        TagCounts tagCounts;
        Tally tally;
        // Whether the kept texts match the entries but for `edits`, the
        // changes noted since the last select.
        bool noted = false;
        std::vector<Edit> edits;
    };
    mutable SelectCache cache_;
    // Sets `changed` when the entry's texts had to be derived again or moved.
    Derived& derived(std::size_t pos, std::size_t& shift, bool& changed) const;
    void deriveInto(const Entry& e, Derived& d, uint64_t print) const;
    // Adds (by +1) or takes away (-1) a built text's tags and marks from
    // the kept counts.
    void countIn(const Derived& d, int by) const;
    std::string_view hayOf(std::size_t pos) const;
    // The sort text stays where it is until the next text is made.
    std::string_view sortKeyOf(std::size_t pos, int column) const;
    // Works the noted edits into the kept texts, order and search state;
    // false when they do not fit what is kept.
    bool takeEdits() const;
    // A change select must know of: noted when it is one of a recording or
    // `apply`, otherwise select can no longer rely on what was noted.
    void noteEdit(Edit edit);
    // The change as select needs it, read forward or backward (journal.cpp).
    static Edit editOf(const ShelfChange& change, bool undo);
    void editedUnnoted() { cache_.noted = false; }
    // The file a mapped load left the papers in; save copies those of them
    // that are still there from it, file to file.
    std::shared_ptr<const MappedFile> mappedFrom_;
    // Loaded with PaperBytes::none: the papers have no bytes.
    bool papersLeftOut_ = false;
    LoadedText loadedText_;

    // What a recording keeps (journal.cpp): the numbers of entries and
    // collections when it began, the entries and collections touched since,
    // as they were, by their position then, and the positions then of the
    // entries erased since. Entries keep their order and are only appended,
    // so those are all it takes to tell an entry's position then from now.
    struct Journal {
        static constexpr uint32_t kNew = UINT32_MAX;
        bool on = false;
        std::size_t entries = 0;
        std::size_t collections = 0;
        std::vector<std::size_t> erased;      // ascending
        std::vector<std::size_t> erasedLess;  // erased[i] - i, ascending too
        std::unordered_map<std::size_t, Entry> entriesWere;
        std::unordered_map<std::size_t, Collection> collectionsWere;
        std::vector<std::string> preambles;
        // The position then of the entry now at `pos`, kNew for one added.
        std::size_t was(std::size_t pos) const;
    };
    Journal journal_;
    // Keep the entry or collection at this position as it was, once.
    void touch(std::size_t pos);
    void touchCollection(std::size_t pos);
    // Entries at these ascending positions are about to go.
    void erasing(const std::vector<std::size_t>& positions);
};

// Appends the block of one entry as the shelf text has it (shelftext.cpp).
void appendEntryText(std::string& out, const Entry& e);

// A name usable as a file name and a zip member name (at most 120 bytes).
std::string safeName(std::string_view text);

// What keeps a key from being cited in LaTeX: "a space", "a comma" or "a
// brace" (any blank counts as a space); empty when the key can be cited.
std::string_view keyFault(std::string_view key);
// Whether a key typed or imported may be stored: not empty, and no blank
// or comma in it ("not a valid key: " and the key otherwise).
bool validKey(std::string_view key);

// Text reduced to lower-case ASCII letters and digits, common accented
// letters transliterated, everything else dropped.
std::string foldAscii(std::string_view text);

// Text as the search compares it, appended to `out`: ASCII letters in lower
// case and the accented letters foldAscii transliterates as it does them
// ("Komödie" as "komodie"); every other byte as it is.
void appendSearchFold(std::string& out, std::string_view text);

}  // namespace zemlo
