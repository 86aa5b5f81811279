// The shelf as one line-oriented UTF-8 text: a header line, the title, then
// one block per entry and per collection. A block starts with an unindented
// line ("entry KEY", "collection NAME") and goes on with indented lines:
// "@" lines for the shelf's own data and "name = value" lines for fields.
//
// The reader is lenient: it drops carriage returns, skips blank and "#"
// lines, accepts tabs as indentation, ignores lines it does not know, and
// only rejects a text without the header or an entry without a key.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/shelf.h"

namespace zemlo {

namespace {

constexpr std::string_view kHeader = "zemlo cite ";

// Lines split at LF with every CR dropped; a last piece without a final LF
// counts only when it is not empty.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(std::move(cur));
            cur.clear();
        } else if (c != '\r') {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
    return lines;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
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

void appendFlat(std::string& out, const std::string& value) {
    for (char c : value) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
}

}  // namespace

std::string Shelf::serialize() const {
    std::string out;
    out.reserve(64 + entries.size() * 256);
    out += "zemlo cite 1\n";
    if (!title.empty()) out += "title " + title + "\n";
    for (const Entry& e : entries) {
        out += "\nentry " + e.key + "\n";
        out += "  @type " + e.type + "\n";
        if (!e.added.empty()) out += "  @added " + e.added + "\n";
        if (e.read) out += "  @read\n";
        for (const std::string& tag : e.tags) out += "  @tag " + tag + "\n";
        for (const std::string& name : e.docs) out += "  @doc " + name + "\n";
        if (!e.note.empty()) {
            for (const std::string& line : splitLines(e.note + "\n")) {
                out += line.empty() ? "  @note\n" : "  @note " + line + "\n";
            }
        }
        for (const Field& f : e.fields) {
            out += "  " + f.name + " = ";
            appendFlat(out, f.value);
            out += '\n';
        }
    }
    for (const Collection& c : collections) {
        out += "\ncollection " + c.name + "\n";
        for (const std::string& key : c.keys) out += "  @key " + key + "\n";
    }
    return out;
}

bool Shelf::parse(const std::string& text, std::string& err) {
    entries.clear();
    collections.clear();
    index.clear();
    title.clear();

    std::vector<std::string> lines = splitLines(text);
    if (lines.empty() || !std::string_view(lines[0]).starts_with(kHeader)) {
        err = "not a zemlo shelf";
        return false;
    }

    Entry* entry = nullptr;
    Collection* coll = nullptr;
    // Entry::set scans the fields; an entry with very many fields uses this
    // name index instead, so reading stays linear.
    std::unordered_map<std::string, std::size_t> fieldIndex;
    auto setField = [&](std::string name, std::string_view v) {
        constexpr std::size_t kIndexFrom = 16;
        if (entry->fields.size() < kIndexFrom) {
            entry->set(name, v);
            return;
        }
        if (fieldIndex.empty())
            for (std::size_t i = 0; i < entry->fields.size(); ++i) fieldIndex.emplace(entry->fields[i].name, i);
        auto [it, fresh] = fieldIndex.emplace(name, entry->fields.size());
        if (fresh)
            entry->fields.push_back(Field{std::move(name), std::string(v)});
        else
            entry->fields[it->second].value = v;
    };
    for (std::size_t n = 1; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        if (line.empty()) continue;
        bool top = line[0] != ' ' && line[0] != '\t';
        std::string_view d = line;
        if (top) {
            d = trim(line);
        } else {
            while (!d.empty() && (d.front() == ' ' || d.front() == '\t')) d.remove_prefix(1);
        }
        if (d.empty() || d.front() == '#') continue;

        std::string_view value;
        if (top) {
            entry = nullptr;
            coll = nullptr;
            fieldIndex.clear();
            if (field(d, "entry", value)) {
                if (value.empty()) {
                    err = "an entry with no key";
                    return false;
                }
                entries.emplace_back();
                entry = &entries.back();
                entry->key = std::string(value);
            } else if (field(d, "collection", value)) {
                collections.push_back(Collection{std::string(value), {}});
                coll = &collections.back();
            } else if (field(d, "title", value)) {
                title = std::string(value);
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
            std::string name = lower(trim(d.substr(0, eq)));
            if (name.empty()) continue;
            setField(std::move(name), d.substr(eq + 3));
        } else if (coll) {
            if (field(d, "@key", value) && !value.empty()) coll->keys.emplace_back(value);
        }
    }

    reindex();
    for (Collection& c : collections)
        std::erase_if(c.keys, [&](const std::string& k) { return !index.count(k); });
    dirty = false;
    return true;
}

}  // namespace zemlo
