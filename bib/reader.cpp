// The BibTeX reader. One forward pass over the text: everything outside an
// entry is skipped up to the next '@', then the word after '@' decides what
// follows (a comment, a preamble, a string macro or an entry). Nothing is
// ever read twice, so the time is linear in the input whatever its shape.
//
// Values are built into one reusable buffer and whitespace is squeezed while
// the pieces are appended: a whitespace byte becomes a space unless the
// buffer already ends in one. Only whitespace ever turns into a space, so
// this gives the same text as squeezing the finished value.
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
#include "bib/reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <unordered_map>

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

std::string_view trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b])) ++b;
    while (e > b && isSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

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

class Parser {
public:
    explicit Parser(std::string_view text)
        : s_(text), expansionLeft_(kExpansionBase + text.size()) {}

    bool run(std::vector<Entry>& entries, std::vector<std::string>& warnings, std::string& error);

private:
    bool atEnd() const { return pos_ >= s_.size(); }
    void skipSpace() {
        while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
    }
    // The longest run of name characters at the position, lower-cased into
    // `out`.
    void readName(std::string& out) {
        out.clear();
        std::size_t start = pos_;
        while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
        out.assign(s_.data() + start, pos_ - start);
        for (char& c : out) c = lower(c);
    }
    template <class MakeText>
    void warn(MakeText make);
    void skipBody(bool bothKinds, char opener, char closer);
    void readEntry(std::vector<Entry>& entries, char closer);
    void appendSqueezed(std::string_view piece);
    bool readPiece(bool quoted);
    bool spendExpansion(std::size_t bytes);
    void readValue();
    void setField(std::string_view value);
    void reserveEntries(std::vector<Entry>& entries) const;

    std::string_view s_;
    std::size_t pos_ = 0;
    std::map<std::string, std::string, std::less<>> macros_;
    std::size_t expansionLeft_;  // bytes that macro uses may still copy
    bool expansionSpent_ = false;
    std::vector<std::string>* warnings_ = nullptr;
    std::size_t warned_ = 0;
    std::string type_;   // lower-cased type of the current '@' item
    std::string name_;   // scratch for field and macro names
    std::string word_;   // scratch for a bare word inside a value
    std::string value_;  // the value being read, squeezed as it grows
    // The fields of the entry being read. Collected here and moved into the
    // entry at its end, so each entry allocates its field list once.
    std::vector<Field> fields_;
    // Name to position in fields_, built once an entry has many fields, so
    // an entry of a hundred thousand fields is not read in quadratic time.
    std::unordered_map<std::string, std::size_t> fieldIndex_;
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

void Parser::appendSqueezed(std::string_view piece) {
    const char* p = piece.data();
    const char* end = p + piece.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !isSpace(*p)) ++p;
        value_.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        while (p < end && isSpace(*p)) ++p;
        if (value_.empty() || value_.back() != ' ') value_.push_back(' ');
    }
}

// Copies a braced piece (its '{' just passed) or a quoted piece (its '"'
// just passed) onto value_, squeezing whitespace on the way, and moves past
// the closer. Braces nest; a backslash hides the byte after it from the
// counting (that byte is still copied, and squeezed if it is whitespace).
// Returns false when the text ends first.
bool Parser::readPiece(bool quoted) {
    const std::uint8_t stops = quoted ? kQuoteStop : kBraceStop;
    const std::size_t n = s_.size();
    std::int64_t depth = quoted ? 0 : 1;
    while (pos_ < n) {
        // Copy a run in bulk. A single space between two other bytes needs
        // no squeezing, so it stays inside the run.
        std::size_t run = pos_;
        while (pos_ < n) {
            if (!is(s_[pos_], stops)) {
                ++pos_;
            } else if (s_[pos_] == ' ' && pos_ > run && pos_ + 1 < n && !isSpace(s_[pos_ + 1])) {
                ++pos_;
            } else {
                break;
            }
        }
        value_.append(s_.data() + run, pos_ - run);
        if (pos_ == n) break;
        char c = s_[pos_];
        if (isSpace(c)) {
            while (pos_ < n && isSpace(s_[pos_])) ++pos_;
            if (value_.empty() || value_.back() != ' ') value_.push_back(' ');
            continue;
        }
        ++pos_;
        if (c == '\\') {
            value_.push_back(c);
            if (pos_ < n && !isSpace(s_[pos_])) value_.push_back(s_[pos_++]);
        } else if (c == '{') {
            ++depth;
            value_.push_back(c);
        } else if (c == '}') {
            if (!quoted && depth == 1) return true;
            --depth;
            value_.push_back(c);
        } else if (depth <= 0) {  // a double quote, outside braces
            return true;
        } else {
            value_.push_back(c);
        }
    }
    return false;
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

// Reads the value after '=' into value_: pieces joined by '#', whitespace
// squeezed, not trimmed.
void Parser::readValue() {
    value_.clear();
    for (;;) {
        skipSpace();
        if (atEnd()) return;
        char c = s_[pos_];
        if (c == '{' || c == '"') {
            ++pos_;
            if (!readPiece(c == '"') && c == '"') return;
        } else if (isDigit(c)) {
            std::size_t start = pos_;
            while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
            value_.append(s_.data() + start, pos_ - start);
        } else {
            readName(word_);
            if (word_.empty()) return;
            auto it = macros_.find(word_);
            if (it != macros_.end() && spendExpansion(it->second.size())) {
                appendSqueezed(it->second);
            } else {
                appendSqueezed(word_);
            }
        }
        skipSpace();
        if (atEnd() || s_[pos_] != '#') return;
        ++pos_;
    }
}

void Parser::readEntry(std::vector<Entry>& entries, char closer) {
    fields_.clear();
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
            readValue();
            setField(trim(value_));
        } else {
            warn([&] {
                return join({"field '", quoted(name_), "' in @", quoted(type_), "{",
                             quoted(entry.key), "} has no value"});
            });
        }
    }
    if (entry.key.empty() && fields_.empty()) return;
    entry.fields.reserve(fields_.size());
    for (Field& f : fields_) entry.fields.push_back(std::move(f));
    fields_.clear();
    fieldIndex_.clear();
    entries.push_back(std::move(entry));
}

// Entry::set on the scratch list: the first field of this name takes the
// value, or a new field is appended.
void Parser::setField(std::string_view value) {
    constexpr std::size_t kIndexFrom = 16;
    if (fields_.size() < kIndexFrom) {
        for (Field& f : fields_) {
            if (f.name == name_) {
                f.value.assign(value);
                return;
            }
        }
    } else {
        if (fieldIndex_.empty())
            for (std::size_t i = 0; i < fields_.size(); ++i) fieldIndex_.emplace(fields_[i].name, i);
        auto [it, fresh] = fieldIndex_.emplace(name_, fields_.size());
        if (!fresh) {
            fields_[it->second].value.assign(value);
            return;
        }
    }
    fields_.push_back(Field{name_, std::string(value)});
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
    if (need > entries.capacity()) entries.reserve(std::max(need, 2 * entries.capacity()));
}

bool Parser::run(std::vector<Entry>& entries, std::vector<std::string>& warnings,
                 std::string& error) {
    warnings_ = &warnings;
    reserveEntries(entries);
    while (pos_ < s_.size()) {
        std::size_t at = s_.find('@', pos_);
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
            skipBody(true, opener, closer);
        } else if (type_ == "string") {
            skipSpace();
            readName(name_);
            skipSpace();
            if (!atEnd() && s_[pos_] == '=') {
                ++pos_;
                readValue();
                macros_.insert_or_assign(name_, value_);
            }
            skipBody(true, opener, closer);
        } else {
            readEntry(entries, closer);
        }
    }
    if (entries.empty() && !s_.empty() && s_.find('@') == std::string_view::npos) {
        error = "no BibTeX entries here -- nothing in the file begins with '@'";
        return false;
    }
    return true;
}

}  // namespace

bool parse(std::string_view text, std::vector<Entry>& entries,
           std::vector<std::string>& warnings, std::string& error) {
    return Parser(text).run(entries, warnings, error);
}

}  // namespace zemlo::bib
