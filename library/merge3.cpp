// Three versions of one shelf merged into one. What theirs changed is found
// by comparing each of its entries with base's entry of the same key; the
// two lists mostly hold the same keys in the same order, so base is walked
// alongside theirs and the key index is asked only where they part. Only
// the entries theirs changed are looked up in ours, so a merge costs one
// comparison per entry plus what the changes touch.
//
// Papers are matched by name and told apart by their bytes: a paper both
// sides hold under one name with different bytes is kept twice, theirs'
// under a free name that its entries follow. Nothing is taken out of ours
// that theirs did not take out of what ours still holds as base had it.
#include "library/merge3.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zemlo {

namespace {

bool sameFields(const Entry& a, const Entry& b) {
    const Entry::Fields x = a.fields(), y = b.fields();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const Field f = x[i], g = y[i];
        if (f.name != g.name || f.value != g.value) return false;
    }
    return true;
}

// The same reference, whatever day it came onto each shelf.
bool sameContent(const Entry& a, const Entry& b) {
    return a.read == b.read && a.key == b.key && a.type == b.type && a.note == b.note && a.tags == b.tags &&
           a.docs == b.docs && sameFields(a, b);
}

bool sameEntry(const Entry& a, const Entry& b) { return a.added == b.added && sameContent(a, b); }

bool sameBytes(const Bytes& a, const Bytes& b) { return a.shares(b) || a == std::string_view(b); }

template <class List, class Value>
bool contains(const List& list, const Value& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Keeps a line in the note unless the note holds it already.
void keepInNote(Entry& e, const std::string& line) {
    const std::string lines = "\n" + e.note + "\n";
    if (lines.find("\n" + line + "\n") != std::string::npos) return;
    e.note += (e.note.empty() ? "" : "\n") + line;
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "" : ", ") + s;
    return out;
}

// The first position of every name in a list of papers.
std::unordered_map<std::string, std::size_t> byName(const std::vector<Doc>& docs) {
    std::unordered_map<std::string, std::size_t> at;
    at.reserve(docs.size());
    for (std::size_t i = 0; i < docs.size(); ++i) at.emplace(docs[i].name, i);
    return at;
}

// A name numbered as Shelf::attach numbers a taken one, free in `taken`.
std::string freeName(const std::string& name, const std::unordered_set<std::string>& taken) {
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    for (unsigned long n = 2;; ++n)
        if (std::string next = stem + " (" + std::to_string(n) + ")" + ext; !taken.count(next)) return next;
}

// A key free on both shelves, made from `key` by the suffixes makeKey
// uses: b to z, then -2, -3, ...
std::string freeKey(const std::string& key, const Shelf& ours, const Shelf& theirs) {
    auto isFree = [&](const std::string& k) {
        return ours.indexOf(k) == Shelf::npos && theirs.indexOf(k) == Shelf::npos;
    };
    for (char c = 'b'; c <= 'z'; ++c)
        if (std::string k = key + c; isFree(k)) return k;
    for (unsigned long n = 2;; ++n)
        if (std::string k = key + "-" + std::to_string(n); isFree(k)) return k;
}

class Merger {
public:
    Merger(const Shelf& base, Shelf& ours, const Shelf& theirs, const MergeOptions& options)
        : base_(base), ours_(ours), theirs_(theirs), options_(options) {}

    MergeReport run() {
        for (const Collection& c : ours_.collections)
            if (const Collection* b = base_.collection(c.name);
                b && b->keys == c.keys && std::as_const(ours_).collection(c.name) == &c)
                asBase_.insert(c.name);
        mergePapers();
        const std::size_t docsBefore = ours_.docs.size();
        mergeEntries();
        mergeCollections();
        mergeKept();
        mergeTitle();
        mergePreambles();
        settlePapers(docsBefore);
        if (changed_) ours_.dirty = true;
        return std::move(report_);
    }

private:
    const Shelf& base_;
    Shelf& ours_;
    const Shelf& theirs_;
    const MergeOptions& options_;
    MergeReport report_;
    bool changed_ = false;
    const bool baseUnique_ = base_.index.size() == base_.entries.size();
    // Which base entries an entry of theirs has the key of, and how many.
    std::vector<bool> met_;
    std::size_t metCount_ = 0;

    // Theirs' paper names that are another name in ours.
    std::unordered_map<std::string, std::string> paperNamed_;
    // Ours' papers theirs removed, to go unless an entry still names them.
    std::vector<std::string> papersGone_;
    // Ours' papers before entries were erased, which takes their papers.
    std::vector<Doc> papersBefore_;
    // Ours' collections as base had them, before entries were erased.
    std::unordered_set<std::string> asBase_;
    // Keys of theirs given another key in ours.
    std::unordered_map<std::string, std::string> keyNamed_;
    // Keys of ours' entries that took something of theirs, papers' names too.
    std::vector<std::string> touched_;

    void line(std::string text) { report_.lines.push_back(std::move(text)); }

    std::string paperName(const std::string& name) const {
        const auto it = paperNamed_.find(name);
        return it == paperNamed_.end() ? name : it->second;
    }
    std::string keyName(const std::string& key) const {
        const auto it = keyNamed_.find(key);
        return it == keyNamed_.end() ? key : it->second;
    }
    // Theirs' entry with its papers named as in ours.
    Entry mapped(const Entry& t) const {
        Entry e = t;
        if (!paperNamed_.empty())
            for (std::string& name : e.docs) name = paperName(name);
        return e;
    }

    void mergePapers() {
        const auto ourAt = byName(ours_.docs);
        const auto baseAt = byName(base_.docs);
        const auto theirAt = byName(theirs_.docs);
        std::unordered_set<std::string> taken;
        for (const Doc& d : ours_.docs) taken.insert(d.name);
        for (const Doc& d : theirs_.docs) taken.insert(d.name);
        for (std::size_t i = 0; i < theirs_.docs.size(); ++i) {
            const Doc& t = theirs_.docs[i];
            if (theirAt.at(t.name) != i) continue;
            const auto b = baseAt.find(t.name);
            const Bytes* was = b == baseAt.end() ? nullptr : &base_.docs[b->second].data;
            const auto o = ourAt.find(t.name);
            if (o == ourAt.end()) {
                // Ours took out what theirs left alone: an entry brought
                // back may want it, which settlePapers sees to.
                if (was && sameBytes(*was, t.data)) continue;
                // Both sides stored the same paper, each under its own name.
                if (const Doc* same = !was ? newInOurs(t.data, baseAt) : nullptr) {
                    paperNamed_.emplace(t.name, same->name);
                    continue;
                }
                ours_.docs.push_back(t);
                changed_ = true;
                continue;
            }
            Doc& mine = ours_.docs[o->second];
            if (sameBytes(mine.data, t.data) || (was && sameBytes(*was, t.data))) continue;
            if (was && sameBytes(*was, mine.data)) {
                mine.data = t.data;
                changed_ = true;
                continue;
            }
            // A copy merged in before is the same paper.
            const auto same = std::find_if(ours_.docs.begin(), ours_.docs.end(),
                                           [&](const Doc& d) { return sameBytes(d.data, t.data); });
            if (same != ours_.docs.end()) {
                paperNamed_.emplace(t.name, same->name);
                continue;
            }
            std::string name = freeName(t.name, taken);
            taken.insert(name);
            line("paper " + t.name + " differs here and in " + options_.theirName + ": the one from " +
                 options_.theirName + " is now " + name);
            paperNamed_.emplace(t.name, name);
            ours_.docs.push_back(Doc{std::move(name), t.data});
            changed_ = true;
        }
        for (const Doc& d : ours_.docs) {
            if (theirAt.count(d.name)) continue;
            const auto b = baseAt.find(d.name);
            if (b != baseAt.end() && sameBytes(base_.docs[b->second].data, d.data)) papersGone_.push_back(d.name);
        }
        papersBefore_ = ours_.docs;
    }

    // A paper of ours with these bytes that base did not have (by its name
    // and bytes); compared only where the sizes agree.
    const Doc* newInOurs(const Bytes& bytes, const std::unordered_map<std::string, std::size_t>& baseAt) const {
        for (const Doc& d : ours_.docs) {
            if (d.data.size() != bytes.size() || !sameBytes(d.data, bytes)) continue;
            const auto b = baseAt.find(d.name);
            if (b == baseAt.end() || !sameBytes(base_.docs[b->second].data, d.data)) return &d;
        }
        return nullptr;
    }

    // The base entry of theirs' entry, found beside the last one met where
    // the lists agree (where base holds a key twice, the later entry).
    const Entry* baseOf(const Entry& t, std::size_t& cursor) {
        std::size_t at = Shelf::npos;
        if (baseUnique_ && cursor < base_.entries.size() && base_.entries[cursor].key == t.key)
            at = cursor;
        else
            at = base_.indexOf(t.key);
        if (at == Shelf::npos) return nullptr;
        cursor = at + 1;
        if (!met_[at]) ++metCount_;
        met_[at] = true;
        return &base_.entries[at];
    }

    void mergeEntries() {
        std::vector<std::size_t> incoming;  // positions in theirs of entries ours does not have
        std::size_t cursor = 0;
        met_.assign(base_.entries.size(), false);
        const bool unique = theirs_.index.size() == theirs_.entries.size();
        for (std::size_t i = 0; i < theirs_.entries.size(); ++i) {
            const Entry& t = theirs_.entries[i];
            if (!unique && theirs_.indexOf(t.key) != i) continue;  // a key twice: the later one counts
            const Entry* b = baseOf(t, cursor);
            if (b && sameEntry(*b, t)) continue;
            const std::size_t at = ours_.indexOf(t.key);
            if (at == Shelf::npos) {
                incoming.push_back(i);
                continue;
            }
            Entry theirs = mapped(t);
            const Entry& now = ours_.entries[at];
            if (sameEntry(now, theirs)) continue;
            if (!b) {
                if (!sameContent(now, theirs)) incoming.push_back(i);  // both added one key, differently
                continue;
            }
            Entry& o = *ours_.find(t.key);
            touched_.push_back(t.key);
            if (sameEntry(o, *b)) {
                o = std::move(theirs);
                // A paper both sides changed stays beside theirs' copy.
                for (std::size_t k = o.docs.size(); k-- > 0;)
                    if (o.docs[k] != t.docs[k] && contains(b->docs, t.docs[k]))
                        o.docs.insert(o.docs.begin() + std::ptrdiff_t(k), t.docs[k]);
                ++report_.merged;
                changed_ = true;
            } else {
                mergeEntry(*b, o, t, theirs);
            }
        }
        eraseGone();
        for (std::size_t i : incoming) {
            const Entry& t = theirs_.entries[i];
            Entry e = mapped(t);
            if (base_.find(t.key))
                line(t.key + " brought back: erased here but changed in " + options_.theirName);
            else if (ours_.indexOf(t.key) != Shelf::npos) {
                e.key = freeKey(t.key, ours_, theirs_);
                keyNamed_.emplace(t.key, e.key);
                line(t.key + " was added here and in " + options_.theirName + ": the one from " +
                     options_.theirName + " is now " + e.key);
            }
            const std::string key = ours_.add(std::move(e));
            if (key != t.key) keyNamed_[t.key] = key;
            if (t.added.empty()) ours_.find(key)->added.clear();  // as theirs has it, not dated today
            touched_.push_back(key);
            ++report_.merged;
            changed_ = true;
        }
    }

    // Entries theirs erased go from ours unless ours changed them.
    void eraseGone() {
        if (metCount_ == base_.entries.size()) return;  // every base entry is still in theirs
        std::vector<std::string> gone;
        for (std::size_t i = 0; i < base_.entries.size(); ++i) {
            if (met_[i]) continue;
            const Entry& b = base_.entries[i];
            // Where keys are unique, a base entry theirs did not meet is gone from theirs.
            if (!baseUnique_ && (base_.indexOf(b.key) != i || theirs_.indexOf(b.key) != Shelf::npos)) continue;
            const std::size_t at = ours_.indexOf(b.key);
            if (at == Shelf::npos) continue;
            if (sameEntry(ours_.entries[at], b))
                gone.push_back(b.key);
            else
                line(b.key + " kept: erased in " + options_.theirName + " but changed here");
        }
        if (gone.empty()) return;
        ours_.erase(gone);
        report_.merged += static_cast<int32_t>(gone.size());
        changed_ = true;
    }

    // Works into `o` what theirs changed of one entry since `b`; `t` is
    // theirs' entry as read, `theirs` the same with its papers as ours
    // names them.
    void mergeEntry(const Entry& b, Entry& o, const Entry& t, const Entry& theirs) {
        const Entry before = o;
        std::vector<std::string> clashes;
        std::vector<std::string> others;
        auto clash = [&](std::string_view name, std::string_view value) {
            clashes.emplace_back(name);
            others.push_back("from " + options_.theirName + ": " + std::string(name) + " = {" + std::string(value) +
                             "}");
        };
        if (t.type != b.type && o.type != t.type) {
            if (o.type == b.type)
                o.type = t.type;
            else
                clash("@type", t.type);
        }
        if (t.added != b.added && o.added == b.added) o.added = t.added;
        if (t.read != b.read) o.read = t.read;
        if (t.note != b.note && o.note != t.note) {
            if (o.note == b.note)
                o.note = t.note;
            else if (!b.note.empty() && o.note.starts_with(b.note) && t.note.starts_with(b.note) &&
                     t.note[b.note.size()] == '\n') {
                // Both wrote on below what was there.
                const std::string_view more = std::string_view(t.note).substr(b.note.size());
                if (!o.note.ends_with(more)) o.note += more;
            } else
                clash("@note", t.note);
        }
        for (const std::string& tag : b.tags)
            if (!contains(t.tags, tag)) std::erase(o.tags, tag);
        for (const std::string& tag : t.tags)
            if (!contains(b.tags, tag) && !contains(o.tags, tag)) o.tags.push_back(tag);
        for (const std::string& name : b.docs)
            if (!contains(t.docs, name)) std::erase(o.docs, name);
        for (std::size_t i = 0; i < t.docs.size(); ++i) {
            const std::string& name = theirs.docs[i];
            if ((name != t.docs[i] || !contains(b.docs, t.docs[i])) && !contains(o.docs, name))
                o.docs.push_back(name);
        }
        mergeFields(b, o, t, clash);
        for (const std::string& other : others) keepInNote(o, other);
        if (!clashes.empty()) {
            ++report_.conflicts;
            line("conflict in " + o.key + ": " + joined(clashes));
            if (options_.tagConflicts && !contains(o.tags, "conflict")) o.tags.emplace_back("conflict");
        }
        if (!sameEntry(before, o)) {
            ++report_.merged;
            changed_ = true;
        }
    }

    template <class Clash>
    static void mergeFields(const Entry& b, Entry& o, const Entry& t, const Clash& clash) {
        const Entry::Fields fields = t.fields();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field f = fields[i];
            bool twice = false;  // a name twice: the first counts, as for get and set
            for (std::size_t j = 0; j < i && !twice; ++j) twice = fields[j].name == f.name;
            if (twice) continue;
            const bool inBase = b.has(f.name);
            const std::string_view was = b.get(f.name);
            if (inBase && was == f.value) continue;
            const bool inOurs = o.has(f.name);
            const std::string_view mine = o.get(f.name);
            if (inOurs && mine == f.value) continue;
            if (inOurs == inBase && mine == was)
                o.set(f.name, f.value);
            else
                clash(f.name, f.value);
        }
        for (const Field f : b.fields()) {
            if (t.has(f.name) || !o.has(f.name)) continue;
            if (o.get(f.name) == f.value)
                o.unset(f.name);
            else
                clash(f.name, "");
        }
    }

    void mergeCollections() {
        for (std::size_t i = 0; i < theirs_.collections.size(); ++i) {
            const Collection& t = theirs_.collections[i];
            if (theirs_.collection(t.name) != &t) continue;
            const Collection* b = base_.collection(t.name);
            if (b && b->keys == t.keys) continue;
            std::unordered_set<std::string_view> inBase, inTheirs;
            if (b) inBase.insert(b->keys.begin(), b->keys.end());
            inTheirs.insert(t.keys.begin(), t.keys.end());
            std::vector<std::string> adds;
            for (const std::string& key : t.keys)
                if (!inBase.count(key)) adds.push_back(keyName(key));
            std::unordered_set<std::string> removes;
            if (b)
                for (const std::string& key : b->keys)
                    if (!inTheirs.count(key)) removes.insert(key);
            const Collection* now = std::as_const(ours_).collection(t.name);
            if (!now || (b && asBase_.count(t.name)))
                takeCollection(t, !now);  // in theirs' order too
            else
                changeCollection(t.name, adds, removes);
        }
        // Collections theirs no longer has lose the keys base had; the
        // collection itself stays, as removing a key leaves it.
        for (std::size_t i = 0; i < base_.collections.size(); ++i) {
            const Collection& b = base_.collections[i];
            if (base_.collection(b.name) != &b || theirs_.collection(b.name)) continue;
            changeCollection(b.name, {}, std::unordered_set<std::string>(b.keys.begin(), b.keys.end()));
        }
    }

    // Ours' collection of this name, unchanged since base or not there,
    // becomes theirs.
    void takeCollection(const Collection& t, bool create) {
        std::vector<std::string> keys;
        keys.reserve(t.keys.size());
        for (const std::string& key : t.keys)
            if (std::string k = keyName(key); ours_.indexOf(k) != Shelf::npos) keys.push_back(std::move(k));
        if (create) ours_.collections.push_back(Collection{t.name, {}});  // appended: a recording sees it
        ours_.collection(t.name)->keys = std::move(keys);
        changed_ = true;
    }

    void changeCollection(const std::string& name, const std::vector<std::string>& adds,
                          const std::unordered_set<std::string>& removes) {
        const Collection* now = std::as_const(ours_).collection(name);
        if (!now) return;
        const bool dropsSome = std::any_of(now->keys.begin(), now->keys.end(),
                                                  [&](const std::string& k) { return removes.count(k) > 0; });
        const std::unordered_set<std::string_view> have(now->keys.begin(), now->keys.end());
        std::vector<std::string> fresh;
        for (const std::string& key : adds)
            if (!have.count(key) && ours_.indexOf(key) != Shelf::npos && !contains(fresh, key)) fresh.push_back(key);
        if (!dropsSome && fresh.empty()) return;
        Collection& c = *ours_.collection(name);
        if (dropsSome) std::erase_if(c.keys, [&](const std::string& k) { return removes.count(k) > 0; });
        c.keys.insert(c.keys.end(), fresh.begin(), fresh.end());
        changed_ = true;
    }

    // What a kept export holds, leaving out the record of what was last
    // written to its file.
    static bool sameExport(const KeptExport& a, const KeptExport& b) {
        return a.path == b.path && a.collection == b.collection && a.tag == b.tag;
    }

    void mergeKept() {
        auto byPath = [](const std::vector<KeptExport>& list, const std::string& path) -> const KeptExport* {
            for (const KeptExport& k : list)
                if (k.path == path) return &k;
            return nullptr;
        };
        for (const KeptExport& t : theirs_.kept) {
            if (byPath(theirs_.kept, t.path) != &t) continue;
            const KeptExport* b = byPath(base_.kept, t.path);
            if (b && *b == t) continue;
            const KeptExport* o = byPath(ours_.kept, t.path);
            if (!o) {
                ours_.kept.push_back(t);
                changed_ = true;
                continue;
            }
            KeptExport& mine = ours_.kept[std::size_t(o - ours_.kept.data())];
            if (!sameExport(mine, t)) {
                if (b && sameExport(mine, *b)) {
                    mine.collection = t.collection;
                    mine.tag = t.tag;
                    changed_ = true;
                } else {
                    ++report_.otherConflicts;
                    line("keep " + t.path + " changed here and in " + options_.theirName + ": this one is kept");
                }
            }
            // The record of what was last written to the file is theirs when
            // they changed it: the file is as the later writer left it.
            if (t.sha256 != (b ? b->sha256 : std::string()) && mine.sha256 != t.sha256) {
                mine.sha256 = t.sha256;
                changed_ = true;
            }
        }
        const std::size_t count = ours_.kept.size();
        std::erase_if(ours_.kept, [&](const KeptExport& o) {
            const KeptExport* b = byPath(base_.kept, o.path);
            return b && sameExport(*b, o) && !byPath(theirs_.kept, o.path);
        });
        if (ours_.kept.size() != count) changed_ = true;
    }

    // Preambles are a set: theirs' new ones join ours, and one theirs
    // dropped goes (ours still holding it as base did).
    void mergePreambles() {
        auto holds = [](const std::vector<std::string>& list, const std::string& text) {
            return std::find(list.begin(), list.end(), text) != list.end();
        };
        const std::size_t count = ours_.preambles.size();
        std::erase_if(ours_.preambles, [&](const std::string& o) {
            return holds(base_.preambles, o) && !holds(theirs_.preambles, o);
        });
        std::vector<std::string> fresh;
        for (const std::string& t : theirs_.preambles)
            if (!holds(base_.preambles, t)) fresh.push_back(t);
        if (ours_.addPreambles(fresh) || ours_.preambles.size() != count) changed_ = true;
    }

    void mergeTitle() {
        if (theirs_.title == base_.title || ours_.title == theirs_.title) return;
        if (ours_.title == base_.title) {
            ours_.title = theirs_.title;
            changed_ = true;
        } else {
            ++report_.otherConflicts;
            line("title changed here and in " + options_.theirName + ": this one is kept (" + options_.theirName +
                 ": " + theirs_.title + ")");
        }
    }

    // Papers theirs removed go unless an entry of ours names them; papers
    // an entry names that ours lacks (taken away with an erased entry
    // another names too, or left out where ours had removed them) come back.
    void settlePapers(std::size_t docsBefore) {
        std::unordered_set<std::string> present;
        for (const Doc& d : ours_.docs) present.insert(d.name);
        std::unordered_set<std::string> doubtful(papersGone_.begin(), papersGone_.end());
        const bool dropped = ours_.docs.size() < docsBefore;
        if (dropped)
            for (const Doc& d : papersBefore_)
                if (!present.count(d.name)) doubtful.insert(d.name);
        std::unordered_set<std::string> named;
        auto note = [&](const Entry& e) {
            for (const std::string& name : e.docs)
                if (doubtful.count(name) || !present.count(name)) named.insert(name);
        };
        if (!doubtful.empty())
            for (const Entry& e : ours_.entries) note(e);
        else
            for (const std::string& key : touched_)
                if (const Entry* e = std::as_const(ours_).find(key)) note(*e);

        if (!papersGone_.empty()) {
            const std::unordered_set<std::string> gone(papersGone_.begin(), papersGone_.end());
            const std::size_t count = ours_.docs.size();
            std::erase_if(ours_.docs, [&](const Doc& d) { return gone.count(d.name) && !named.count(d.name); });
            if (ours_.docs.size() != count) changed_ = true;
        }
        for (const std::string& name : named) {
            if (present.count(name)) continue;
            const Bytes* bytes = nullptr;
            for (const Doc& d : papersBefore_)
                if (d.name == name) bytes = &d.data;
            for (const Doc& d : theirs_.docs)
                if (!bytes && paperName(d.name) == name) bytes = &d.data;
            if (!bytes) continue;  // named but on no shelf: as the entry was
            ours_.docs.push_back(Doc{name, *bytes});
            present.insert(name);
            changed_ = true;
        }
    }
};

}  // namespace

MergeReport mergeThreeWay(const Shelf& base, Shelf& ours, const Shelf& theirs, const MergeOptions& options) {
    return Merger(base, ours, theirs, options).run();
}

namespace {

// What two shelves hold alike, as the base of their three-way merge: an
// entry both hold keeps the fields, tags and papers both give it alike;
// what they hold differently is not in it (an empty type and note, unread),
// so the merge sees both sides as having changed it. Ours' added date and
// theirs' title are the base's, so those stay as ours has them.
Shelf commonOf(const Shelf& ours, const Shelf& theirs) {
    Shelf base;
    base.title = theirs.title;
    for (const Entry& o : ours.entries) {
        const Entry* t = theirs.find(o.key);
        if (!t || ours.find(o.key) != &o) continue;
        Entry b;
        b.key = o.key;
        b.added = o.added;
        b.type = o.type == t->type ? o.type : std::string();
        b.note = o.note == t->note ? o.note : std::string();
        for (const Field f : o.fields())
            if (t->has(f.name) && t->get(f.name) == f.value && !b.has(f.name)) b.set(f.name, f.value);
        for (const std::string& tag : o.tags)
            if (contains(t->tags, tag)) b.tags.push_back(tag);
        for (const std::string& name : o.docs)
            if (contains(t->docs, name)) b.docs.push_back(name);
        base.entries.push_back(std::move(b));
    }
    base.reindex();
    for (const Collection& c : ours.collections) {
        const Collection* t = theirs.collection(c.name);
        if (!t || ours.collection(c.name) != &c) continue;
        Collection b{c.name, {}};
        for (const std::string& key : c.keys)
            if (contains(t->keys, key)) b.keys.push_back(key);
        base.collections.push_back(std::move(b));
    }
    for (const Doc& d : ours.docs)
        if (const Doc* t = theirs.doc(d.name); t && sameBytes(t->data, d.data)) base.docs.push_back(d);
    for (const KeptExport& k : ours.kept)
        if (contains(theirs.kept, k)) base.kept.push_back(k);
    return base;
}

}  // namespace

MergeReport mergeTwoWay(Shelf& ours, const Shelf& theirs, const MergeOptions& options) {
    const Shelf base = commonOf(ours, theirs);
    return Merger(base, ours, theirs, options).run();
}

}  // namespace zemlo
