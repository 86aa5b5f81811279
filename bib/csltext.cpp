// LaTeX source and CSL rich text, names for citation processors.
//
// cslText marks the groups that survive as markup with control bytes the
// field text cannot hold (any it holds are dropped first), lets display()
// turn everything else into plain text, and then turns the marks into
// tags. A brace group counts as case protection when it stands outside
// every other protecting group and does not begin with a backslash (those
// are special characters such as {\"U}) and is not a command's argument.
#include "bib/csltext.h"

#include <cstring>

#include "base/text.h"
#include "bib/latex.h"
#include "bib/names.h"

namespace zemlo::bib {

namespace {

// The marks: one opening byte per kind, one closing byte for all, and one
// for a tie (an unescaped "~"), which becomes a no-break space.
enum : char { kNocase = 1, kItalic, kBold, kSmallCaps, kSup, kSub, kLastKind = kSub };
constexpr char kClose = 0x0e;
constexpr char kTie = 0x0f;

const char* const kOpenTag[] = {"", "<span class=\"nocase\">", "<i>", "<b>",
                                "<span style=\"font-variant:small-caps;\">", "<sup>", "<sub>"};
const char* const kCloseTag[] = {"", "</span>", "</i>", "</b>", "</span>", "</sup>", "</sub>"};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char commandKind(std::string_view name) {
    if (name == "emph" || name == "textit" || name == "mkbibemph") return kItalic;
    if (name == "textbf" || name == "mkbibbold") return kBold;
    if (name == "textsc") return kSmallCaps;
    if (name == "textsuperscript" || name == "mkbibsuperscript") return kSup;
    if (name == "textsubscript" || name == "mkbibsubscript") return kSub;
    return 0;
}

// The LaTeX source with the groups that become markup replaced by marks.
std::string markGroups(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    std::string stack;  // per open brace: its mark, or 0 for a plain brace
    int nocaseOpen = 0;
    auto openPlain = [&] {
        out += '{';
        stack += '\0';
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c)) {
            ++i;
            continue;
        }
        if (c == '\\' && i + 1 < s.size()) {
            const char b = s[i + 1];
            if (!isLetter(b)) {
                out += c;
                out += b;
                i += 2;
                // An accent's braced argument, as in \'{e}.
                if (i < s.size() && s[i] == '{' && std::strchr("'`^\"~=.", b)) {
                    openPlain();
                    ++i;
                }
                continue;
            }
            std::size_t j = i + 1;
            while (j < s.size() && isLetter(s[j])) ++j;
            std::size_t k = j;
            while (k < s.size() && s[k] == ' ') ++k;
            const char kind = commandKind(s.substr(i + 1, j - i - 1));
            if (kind && k < s.size() && s[k] == '{') {
                out += kind;
                stack += kind;
                i = k + 1;
                continue;
            }
            out.append(s, i, j - i);
            i = j;
            if (i < s.size() && s[i] == '{') {
                openPlain();
                ++i;
            }
            continue;
        }
        if (c == '{') {
            const bool special = i + 1 < s.size() && s[i + 1] == '\\';
            if (nocaseOpen == 0 && !special) {
                out += kNocase;
                stack += kNocase;
                ++nocaseOpen;
            } else {
                openPlain();
            }
        } else if (c == '}') {
            if (stack.empty()) {
                out += '}';
            } else {
                const char kind = stack.back();
                stack.pop_back();
                if (kind == kNocase) --nocaseOpen;
                out += kind ? kClose : '}';
            }
        } else if (c == '~') {
            out += kTie;
        } else {
            out += c;
        }
        ++i;
    }
    for (char kind : stack)
        if (kind) out += kClose;
    return out;
}

// Whether the text at `at` begins with `tag`.
bool tagAt(std::string_view s, std::size_t at, std::string_view tag) { return s.substr(at, tag.size()) == tag; }

struct RichTag {
    const char* tag;
    const char* latex;  // opening LaTeX; empty for a closing tag
};

const RichTag kRichTags[] = {
    {"<span class=\"nocase\">", "{"},
    {"<span style=\"font-variant:small-caps;\">", "\\textsc{"},
    {"<span style=\"font-variant: small-caps;\">", "\\textsc{"},
    {"<sc>", "\\textsc{"},
    {"<i>", "\\emph{"},
    {"<em>", "\\emph{"},
    {"<b>", "\\textbf{"},
    {"<strong>", "\\textbf{"},
    {"<sup>", "\\textsuperscript{"},
    {"<sub>", "\\textsubscript{"},
    {"</span>", ""},
    {"</sc>", ""},
    {"</i>", ""},
    {"</em>", ""},
    {"</b>", ""},
    {"</strong>", ""},
    {"</sup>", ""},
    {"</sub>", ""},
};

bool startsLower(std::string_view word) { return !word.empty() && word[0] >= 'a' && word[0] <= 'z'; }

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Whether the whole part is one brace group: "{World Health Organization}".
bool oneGroup(std::string_view part) {
    if (part.size() < 2 || part.front() != '{' || part.back() != '}') return false;
    int depth = 0;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '\\') {
            ++i;
            continue;
        }
        if (part[i] == '{') ++depth;
        if (part[i] == '}' && --depth == 0) return i + 1 == part.size();
    }
    return false;
}

}  // namespace

std::string cslText(std::string_view latex) {
    const std::string shown = display(markGroups(latex));
    std::string out;
    out.reserve(shown.size() + 16);
    std::string open;  // kinds of the tags written and not yet closed
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        if (c >= kNocase && c <= kLastKind) {
            // A group left empty by display is no markup at all.
            if (i + 1 < shown.size() && shown[i + 1] == kClose) {
                ++i;
                continue;
            }
            out += kOpenTag[int(c)];
            open += c;
        } else if (c == kTie) {
            out += "\u00a0";
        } else if (c == kClose) {
            if (open.empty()) continue;
            out += kCloseTag[int(open.back())];
            open.pop_back();
        } else {
            out += c;
        }
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) out += kCloseTag[int(*it)];
    return out;
}

std::string latexFromCsl(std::string_view rich) {
    std::string out;
    int open = 0;
    std::size_t runStart = 0;
    auto flush = [&](std::size_t end) {
        if (end > runStart) out += escape(rich.substr(runStart, end - runStart));
    };
    for (std::size_t i = 0; i < rich.size(); ++i) {
        if (rich[i] != '<') continue;
        const RichTag* found = nullptr;
        for (const RichTag& t : kRichTags)
            if (tagAt(rich, i, t.tag)) {
                found = &t;
                break;
            }
        if (!found || (!*found->latex && open == 0)) continue;
        flush(i);
        if (*found->latex) {
            out += found->latex;
            ++open;
        } else {
            out += '}';
            --open;
        }
        i += std::strlen(found->tag) - 1;
        runStart = i + 1;
    }
    flush(rich.size());
    out.append(std::size_t(open), '}');
    return out;
}

std::vector<CslName> cslNames(std::string_view field) {
    std::vector<CslName> out;
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = 0; i <= field.size(); ++i) {
        const bool end = i == field.size();
        if (!end) {
            if (field[i] == '{') ++depth;
            if (field[i] == '}') --depth;
            if (depth != 0 || field.substr(i, 5) != " and ") continue;
        }
        const std::string_view part = trim(field.substr(start, i - start));
        start = end ? i : i + 5;
        if (!end) i += 4;
        if (part.empty()) continue;
        CslName name;
        if (oneGroup(part)) {
            name.literal = display(part);
            if (!name.literal.empty()) out.push_back(std::move(name));
            continue;
        }
        for (Name& n : parseNames(part)) {
            name.family = std::move(n.last);
            name.given = std::move(n.first);
            name.particle = std::move(n.von);
            name.suffix = std::move(n.jr);
            out.push_back(std::move(name));
            break;
        }
    }
    return out;
}

std::string bibtexName(const CslName& name) {
    if (!name.literal.empty()) return "{" + escape(name.literal) + "}";
    auto guarded = [](std::string s) {
        return s.find(',') != std::string::npos || s.find(" and ") != std::string::npos ? "{" + s + "}" : s;
    };
    const std::string family = guarded(escape(name.family));
    const std::string given = guarded(escape(name.given));
    const std::string particle = guarded(escape(name.particle));
    const std::string suffix = guarded(escape(name.suffix));

    // "Given von Family" reads back with the particle apart when every
    // particle word is lower case, no given word is, and the family is one
    // word; the comma form would fold the particle into the family.
    if (suffix.empty() && !particle.empty() && !given.empty() && words(family).size() == 1) {
        bool fits = true;
        for (std::string_view w : words(particle)) fits = fits && startsLower(w);
        for (std::string_view w : words(given)) fits = fits && !startsLower(w);
        if (fits) return given + " " + particle + " " + family;
    }
    const std::string last = particle.empty() ? family : particle + " " + family;
    if (!suffix.empty()) return last + ", " + suffix + ", " + given;
    if (!given.empty()) return last + ", " + given;
    // A surname of several words alone keeps them together with a comma.
    return words(last).size() > 1 ? last + "," : last;
}

std::string bibtexPages(std::string_view pages) {
    constexpr std::string_view kEnDash = "\u2013";
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    out.reserve(pages.size() + 2);
    for (std::size_t i = 0; i < pages.size();) {
        const std::size_t dash = pages[i] == '-' ? 1 : pages.substr(i).starts_with(kEnDash) ? kEnDash.size() : 0;
        if (dash && i > 0 && digit(pages[i - 1]) && i + dash < pages.size() && digit(pages[i + dash])) {
            out += "--";
            i += dash;
            continue;
        }
        out += pages[i++];
    }
    return out;
}

int monthNumber(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (!text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string_view::npos) {
        const int n = std::stoi(std::string(text));
        return n >= 1 && n <= 12 ? n : 0;
    }
    static const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                          "july",    "august",   "september", "october", "november", "december"};
    if (text.size() < 3) return 0;
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (int m = 0; m < 12; ++m) {
        const std::string_view full = kMonths[m];
        if (lower == full || lower == full.substr(0, 3) || (m == 8 && lower == "sept")) return m + 1;
    }
    return 0;
}

}  // namespace zemlo::bib
