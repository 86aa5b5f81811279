// Reading a paper's metadata out of its PDF bytes.
//
// No PDF structure is parsed. read() looks, in order of preference, at the
// XMP packet (dc:title, dc:creator, prism:*), at the document information
// keys /Title and /Author (the longest string value anywhere in the file),
// counts "/Type /Page" dictionaries, and looks for a DOI first in the raw
// bytes and then in the first /FlateDecode streams, inflated under a stream
// count and byte budget so a hostile file cannot make it do unbounded work.
// Files run to hundreds of megabytes and reading them is bound by memory
// speed, so everything wanted from the whole file (the packet's start, the
// information values, page dictionaries, the first DOI, the streams) is
// gathered in a single pass (pdfsift.cpp), each kind of landmark taken step
// by step as its occurrences arrive in file order, exactly as a search of
// its own from the start would take them. DOI candidates are only looked at
// closely once their first bytes match, and findDoi stays linear even when
// long runs of DOI characters overlap many "10." candidates.

#include "pdf/pdfmeta.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "codec/zip.h"
#include "pdf/pdfsift.h"
#include "pdf/pdfstrings.h"
#include "pdf/pdfxref.h"

namespace zemlo {

namespace pdfmeta {

namespace {

constexpr size_t kNpos = std::string_view::npos;
constexpr size_t kMaxPacket = 200000;
constexpr int kMaxStreams = 60;
constexpr size_t kMaxInflated = 12582911;  // the scan stops once the total passes this
// Authors kept from the information dictionary, as many as rdfItems keeps
// from the XMP packet: enough for any collaboration, few enough that a value
// of millions of ";" costs no more than that many strings.
constexpr size_t kMaxAuthors = 10000;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDoiByte(unsigned char c) {
    return isLetter(c) || isDigit(c) || (c != 0 && std::string_view("-._;()/:<>+[]").find(char(c)) != kNpos);
}

bool isTrimmable(unsigned char c) {
    return c != 0 && std::string_view(",-.:;)]>").find(char(c)) != kNpos;
}

constexpr char kOpeners[3] = {'(', '[', '<'};
constexpr char kClosers[3] = {')', ']', '>'};
constexpr size_t kMaxDoi = 199;

// The run of DOI bytes after a "/" and its trailing run of trimmable bytes.
// Every "10." candidate whose "/" falls inside the same run extends to the
// same end, so the run is measured once and shared.
struct DoiRun {
    size_t from = kNpos;  // the "/" the run was measured from
    size_t end = 0;       // first byte after the run
    size_t tail = 0;      // start of the trailing trimmable bytes
    std::array<size_t, 3> closers{};                    // per kind, in the tail
    std::array<std::vector<size_t>, 3> firstClosers;    // their first positions

    bool covers(size_t slash) const { return from != kNpos && slash >= from && slash < end; }

    void measure(std::string_view text, size_t slash) {
        from = slash;
        end = slash + 1;
        while (end < text.size() && isDoiByte(text[end])) ++end;
        tail = end;
        while (tail > slash && isTrimmable(text[tail - 1])) --tail;
        for (int k = 0; k < 3; ++k) {
            closers[k] = 0;
            firstClosers[k].clear();
        }
        for (size_t i = tail; i < end; ++i) {
            for (int k = 0; k < 3; ++k) {
                if (text[i] != kClosers[k]) continue;
                ++closers[k];
                if (firstClosers[k].size() <= kMaxDoi) firstClosers[k].push_back(i);
            }
        }
    }
};

// The end of the candidate starting at p after trimming: punctuation at the
// end goes, and so does each closing bracket that has more of its kind than
// opening ones. The tail holds no opening brackets, so the closer where the
// trimming stops is found by counting instead of walking the tail.
size_t trimmedEnd(std::string_view text, size_t p, const DoiRun& run) {
    size_t stop = run.tail;
    for (int k = 0; k < 3; ++k) {
        long balance = 0;  // openers minus closers before the tail
        for (size_t i = p; i < run.tail; ++i) {
            if (text[i] == kOpeners[k]) ++balance;
            else if (text[i] == kClosers[k]) --balance;
        }
        long kept = std::min<long>(balance, long(run.closers[k]));
        if (kept >= 1) stop = std::max(stop, run.firstClosers[k][size_t(kept) - 1] + 1);
    }
    return stop;
}

// The DOI candidates of one text, tried in increasing order of position.
class DoiScanner {
public:
    explicit DoiScanner(std::string_view text) : text_(text) {}

    // The length of the DOI whose "10." is at p, or 0 when none starts there.
    size_t lengthAt(size_t p) {
        size_t q = p + 3;
        while (q < text_.size() && q - (p + 3) < 10 && isDigit(text_[q])) ++q;
        size_t digits = q - (p + 3);
        if (digits < 4 || digits > 9 || q >= text_.size() || text_[q] != '/') return 0;
        if (p > 0 && (isDigit(text_[p - 1]) || text_[p - 1] == '.')) return 0;
        if (!run_.covers(q)) run_.measure(text_, q);
        // Trimming cannot reach back past the tail, so a candidate whose
        // tail starts too far away can never be short enough.
        if (run_.tail - p > kMaxDoi) return 0;
        size_t len = trimmedEnd(text_, p, run_) - p;
        return len >= 9 && len <= kMaxDoi ? len : 0;
    }

private:
    std::string_view text_;
    DoiRun run_;
};

// True when a page dictionary's "/Page" follows at v, after whitespace.
bool isPageType(std::string_view bytes, size_t v) {
    while (v < bytes.size() && isSpace(bytes[v])) ++v;
    return bytes.compare(v, 5, "/Page") == 0 && (v + 5 >= bytes.size() || !isLetter(bytes[v + 5]));
}

// The streams read() inflates when it found no DOI otherwise, found from
// every occurrence of "stream" fed in increasing order of position: each stream
// runs from its data to the next "endstream", and what lies inside it is
// passed over. Only the first kMaxStreams compressed, non-empty streams can
// ever be inflated, so no more are kept.
class StreamFinder {
public:
    explicit StreamFinder(std::string_view bytes) : bytes_(bytes) {}

    void seen(size_t q) {
        if (spans_.size() == size_t(kMaxStreams)) return;
        if (open_) {
            // The first "endstream" at or after the data ends the stream.
            if (q < data_ + 3 || bytes_.compare(q - 3, 3, "end") != 0) return;
            open_ = false;
            from_ = q + 6;
            if (compressed_ && q - 3 != data_) spans_.push_back({data_, q - 3});
            return;
        }
        if (q < from_) return;
        const size_t lo = q > 900 ? q - 900 : 0;
        compressed_ = findBytes(bytes_.substr(lo, q - lo), "/FlateDecode") != kNpos;
        data_ = q + 6;
        if (data_ < bytes_.size() && bytes_[data_] == '\r') ++data_;
        if (data_ < bytes_.size() && bytes_[data_] == '\n') ++data_;
        open_ = true;
    }

    // The compressed streams as [data, endstream) pairs, in file order. A
    // stream left open at the end of the file is not among them.
    const std::vector<std::pair<size_t, size_t>>& spans() const { return spans_; }

private:
    std::string_view bytes_;
    std::vector<std::pair<size_t, size_t>> spans_;
    size_t from_ = 0;  // where the next stream may start
    bool open_ = false;
    bool compressed_ = false;
    size_t data_ = 0;
};

// What read() needs from every part of the file but the XMP packet,
// gathered in one pass: where the packet starts, the information values,
// the page dictionaries, the first DOI in the raw bytes and the streams.
struct Landmarks {
    size_t xmpmeta = kNpos;  // the first "<x:xmpmeta"
    size_t rdf = kNpos;      // the first "<rdf:RDF"
    int pages = 0;
    std::string doi;
    std::string title;   // the longest /Title string
    std::string author;  // the longest /Author string
    bool encrypted = false;  // the file names an /Encrypt dictionary
    std::vector<std::pair<size_t, size_t>> streams;
};

// "/Encrypt" as a key with its value, an object reference or a dictionary,
// and not the start of a longer name such as /EncryptMetadata.
bool isEncryptKey(std::string_view bytes, size_t p) {
    size_t q = p + 8;
    if (q < bytes.size() && isLetter(bytes[q])) return false;
    while (q < bytes.size() && isSpace(bytes[q])) ++q;
    return q < bytes.size() && (isDigit(bytes[q]) || bytes[q] == '<');
}

Landmarks findLandmarks(std::string_view bytes, const ReadAt& readAt, size_t piece) {
    Landmarks lm;
    DoiScanner doi(bytes);
    bool doiFound = false;
    LongestValue title(bytes, "/Title"), author(bytes, "/Author");
    StreamFinder streams(bytes);
    static constexpr std::array<std::string_view, 8> kNeedles = {"<x:xmpmeta", "<rdf:RDF", "/Type", "10.",
                                                                 "/Title", "/Author", "/Encrypt", "stream"};
    findEach(bytes, kNeedles, readAt, piece, [&](size_t k, size_t p) {
        switch (k) {
        case 0:
            if (lm.xmpmeta == kNpos) lm.xmpmeta = p;
            break;
        case 1:
            if (lm.rdf == kNpos) lm.rdf = p;
            break;
        case 2:
            // "/Type" then "/Page", with or without whitespace between,
            // and not the start of a longer name such as /Pages.
            if (isPageType(bytes, p + 5)) ++lm.pages;
            break;
        case 3:
            if (doiFound) break;
            if (size_t len = doi.lengthAt(p)) {
                lm.doi = bytes.substr(p, len);
                doiFound = true;
            }
            break;
        case 4:
            title.seen(p);
            break;
        case 5:
            author.seen(p);
            break;
        case 6:
            if (isEncryptKey(bytes, p)) lm.encrypted = true;
            break;
        default:
            streams.seen(p);
        }
    });
    lm.title = title.longest();
    lm.author = author.longest();
    lm.streams = streams.spans();
    return lm;
}

std::string xmpText(std::string_view packet, std::string_view name) {
    return squeeze(unescapeXml(xmlTag(packet, name)));
}

// The packet starts at s: at the first "<x:xmpmeta", else the first
// "<rdf:RDF".
void readXmp(std::string_view bytes, size_t s, Meta& m) {
    if (s == kNpos) return;
    size_t e = findBytes(bytes, "</x:xmpmeta>", s);
    if (e == kNpos) e = findBytes(bytes, "</rdf:RDF>", s);
    if (e == kNpos) e = std::min(bytes.size(), s + kMaxPacket);
    std::string_view packet = bytes.substr(s, e - s);

    std::string title = xmlTag(packet, "dc:title");
    if (!title.empty()) {
        std::vector<std::string> items = rdfItems(title);
        if (!items.empty()) {
            m.title = items.front();
            m.fromXmp = true;
        }
    }
    std::string creator = xmlTag(packet, "dc:creator");
    if (!creator.empty()) {
        m.authors = rdfItems(creator);
        if (!m.authors.empty()) m.fromXmp = true;
    }

    std::string d = xmpText(packet, "prism:doi");
    if (d.empty()) {
        std::string id = xmlTag(packet, "dc:identifier");
        if (!id.empty()) d = findDoi(unescapeXml(id));
    }
    if (!d.empty()) {
        std::string found = findDoi(d);
        m.doi = found.empty() ? d : found;
    }

    std::string journal = xmpText(packet, "prism:publicationName");
    if (!journal.empty()) m.journal = journal;

    std::string date = xmpText(packet, "prism:coverDate");
    if (date.empty()) date = xmpText(packet, "xmp:CreateDate");
    if (date.size() > 3 && isDigit(date[0])) m.year = date.substr(0, 4);
}

bool foldAsciiEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (isLetter(x) ? x | 0x20 : x) == (isLetter(y) ? y | 0x20 : y);
           });
}

// A title found by scanning may be any string that follows a /Title key
// anywhere in the file; only one of several words is taken as the paper's.
bool multiWord(const std::string& t) { return t.size() > 6 && t.find(' ') != std::string::npos; }

// The information dictionary's own /Title is the paper's title, even one
// word long, unless it is the name of the file it was made from
// ("paper.dvi", "figure.graffle") or the placeholder "Untitled".
bool plausibleTitle(const std::string& t) {
    if (t.empty() || foldAsciiEquals(t, "untitled")) return false;
    if (t.find(' ') != std::string::npos) return true;
    const size_t dot = t.rfind('.');
    if (dot == std::string::npos || dot == 0 || t.size() - dot - 1 < 2 || t.size() - dot - 1 > 8) return true;
    return !std::all_of(t.begin() + long(dot) + 1, t.end(), [](char c) { return isLetter(c) || isDigit(c); });
}

// The names of an /Author value, at most kMaxAuthors of them.
std::vector<std::string> splitAuthors(const std::string& a) {
    std::vector<std::string> names;
    size_t start = 0;
    size_t i = 0;
    auto cut = [&](size_t end, size_t next) {
        std::string name(trim(std::string_view(a).substr(start, end - start)));
        if (!name.empty()) names.push_back(std::move(name));
        start = i = next;
    };
    while (i < a.size() && names.size() < kMaxAuthors) {
        if (a[i] == ';') cut(i, i + 1);
        else if (a.compare(i, 5, " and ") == 0) cut(i, i + 5);
        else ++i;
    }
    if (names.size() < kMaxAuthors) cut(a.size(), a.size());
    return names;
}

// The text of the string objects in a content stream, glued together
// within one text object (BT ... ET), since producers split words, lines
// and DOIs over TJ arrays and separate text operators; the end of a text
// object, a dictionary or a broken string puts a space in between, so a DOI
// does not run on into text shown elsewhere on the page. The text replaces
// what `text` held, keeping its memory.
void contentStrings(std::string_view content, std::string& text) {
    text.clear();
    std::string s;
    bool apart = false;
    size_t i = 0;
    while (i < content.size()) {
        char c = content[i];
        if (c == '<' && i + 1 < content.size() && content[i + 1] == '<') {
            i += 2;
            apart = true;
        } else if (c == '(' || c == '<') {
            if (readPdfString(content, i, s)) {
                if (apart && !text.empty()) text += ' ';
                text += s;
                apart = false;
            } else {
                ++i;
                apart = true;
            }
        } else if (isLetter(c)) {
            size_t start = i;
            while (i < content.size() && isLetter(content[i])) ++i;
            if (content.substr(start, i - start) == "ET") apart = true;
        } else {
            ++i;
        }
    }
}

// Looks for a DOI in the first compressed streams; true when one was found.
bool scanStreams(std::string_view bytes, const std::vector<std::pair<size_t, size_t>>& spans, Meta& m) {
    int counted = 0;
    size_t total = 0;
    std::string out, text, err;  // kept across streams, so their memory is reused
    for (const auto& [data, end] : spans) {
        std::string_view raw = bytes.substr(data, end - data);
        if (raw.size() > 1) {
            unsigned b0 = uint8_t(raw[0]), b1 = uint8_t(raw[1]);
            if ((b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0) raw.remove_prefix(2);
        }
        // Decoding stops one byte past the budget, so a small stream that
        // would inflate to gigabytes costs no more than the budget; what was
        // decoded up to there is still searched.
        size_t budget = kMaxInflated + 1 - total;
        out.clear();
        err.clear();
        bool ok = zip::inflate(raw.data(), raw.size(), 0, budget, out, err);
        if (ok || err == zip::kPastLimit) {
            total += out.size();
            // The strings first: in page content a DOI is followed by
            // operators such as ")]TJ", which the raw bytes would glue on.
            contentStrings(out, text);
            std::string d = findDoi(text);
            if (d.empty()) d = findDoi(out);
            if (!d.empty()) {
                m.doi = d;
                m.doiInText = true;
                return true;
            }
        }
        if (++counted >= kMaxStreams || total > kMaxInflated) return false;
    }
    return false;
}

}  // namespace

std::string findDoi(std::string_view text) {
    DoiScanner scan(text);
    size_t from = 0;
    size_t p;
    while ((p = findBytes(text, "10.", from)) != kNpos) {
        from = p + 3;
        if (size_t len = scan.lengthAt(p)) return std::string(text.substr(p, len));
    }
    return {};
}

Meta read(std::string_view bytes) { return read(bytes, nullptr); }

Meta read(std::string_view bytes, const ReadAt& readAt, size_t piece) {
    Meta m;
    if (bytes.size() <= 7 || bytes.substr(0, 5) != "%PDF-") return m;

    // The structure names the document's own information dictionary, page
    // tree and XMP packet; the landmarks found by scanning stand in for
    // whatever a damaged file does not give that way.
    const Structure st = readStructure(bytes);
    const Landmarks lm = findLandmarks(bytes, readAt, piece);
    const size_t own = st.xmp.empty() ? kNpos : std::min(findBytes(st.xmp, "<x:xmpmeta"), findBytes(st.xmp, "<rdf:RDF"));
    if (own != kNpos) readXmp(st.xmp, own, m);
    else readXmp(bytes, lm.xmpmeta != kNpos ? lm.xmpmeta : lm.rdf, m);
    m.pages = st.found && st.pages >= 0 ? st.pages : lm.pages;

    // An encrypted file's strings and streams are ciphertext: its title
    // and authors can only come from an XMP packet left in the clear.
    if (lm.encrypted || st.encrypted) return m;
    const std::string& author = st.found ? st.author : lm.author;
    if (m.title.empty() && (st.found ? plausibleTitle(st.title) : multiWord(lm.title))) {
        m.title = st.found ? st.title : lm.title;
        m.fromInfo = true;
    }
    if (m.authors.empty() && author.size() > 2) {
        m.authors = splitAuthors(author);
        if (!m.authors.empty()) m.fromInfo = true;
    }

    if (m.doi.empty()) {
        m.doi = lm.doi;
        if (!m.doi.empty()) {
            m.doiInText = true;
            return m;
        }
    }
    if (m.doi.empty()) scanStreams(bytes, lm.streams, m);
    return m;
}

}  // namespace pdfmeta

}  // namespace zemlo
