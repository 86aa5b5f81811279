// Printed bibliographies in the world's scripts: characters the chosen fonts
// lack come from fallback faces found through fontconfig, right-to-left
// text is set in reading order, every font is embedded as a subset, and the
// text copies back out as it was printed. Checked with poppler's pdftotext
// and pdffonts and with qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "library/shelf.h"
#include "pdf/pdf.h"
#include "support/testutil.h"

using namespace zemlo;

namespace {

const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// The fallback fonts the scripts below need, from Debian's font packages.
const std::string kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string kArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
const std::string kHebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
const std::string kDevanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";

Entry article(const std::string& key, const std::string& author, const std::string& title) {
    Entry e;
    e.key = key;
    e.assignFields({{"author", author}, {"title", title}, {"journal", "Journal"}, {"year", "2021"}});
    return e;
}

// Whitespace-free text, so line breaks and the spacing pdftotext guesses
// do not matter.
std::string compact(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\f') out += c;
    return out;
}

class PrintScripts : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& path : {kSerif, kMono, kCjk, kArabic, kHebrew, kDevanagari})
            if (!testutil::fileExists(path)) GTEST_SKIP() << path << " not installed";
        options.serifFont = kSerif;
        options.monoFont = kMono;
    }
    void printAll() {
        std::vector<uint64_t> all(shelf.entries.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = i;
        std::string error;
        ASSERT_TRUE(exportBibliographyPdf(out, shelf, all, options, error)) << error;
    }
    std::string text(bool layout = false) {
        const auto got = layout ? testutil::run({"pdftotext", "-layout", out, "-"}) : testutil::run({"pdftotext", out, "-"});
        EXPECT_EQ(got.code, 0) << got.err;
        return got.out;
    }

    testutil::TempDir dir;
    std::string out = dir / "bib.pdf";
    Shelf shelf;
    PdfOptions options;
};

}  // namespace

TEST_F(PrintScripts, EveryScriptCopiesBackAsPrinted) {
    const struct {
        const char* author;
        const char* title;
    } cases[] = {
        {"王, 小明", "深度学习的研究"},
        {"山田, 太郎", "日本語の論文について"},
        {"김, 민준", "한국어 논문 연구"},
        {"Παπαδόπουλος, Γιώργος", "Ελληνική φιλοσοφία"},
        {"Иванов, Пётр", "Русская литература"},
        {"शर्मा, राज", "हिन्दी साहित्य"},
    };
    for (const auto& c : cases) shelf.entries.push_back(article("k" + std::to_string(shelf.entries.size()), c.author, c.title));
    printAll();
    const std::string got = compact(text());
    for (const auto& c : cases) EXPECT_NE(got.find(compact(c.title)), std::string::npos) << c.title << "\n" << got;
    // No glyph stands for a character it was not printed for.
    EXPECT_EQ(got.find("\xEF\xBF\xBD"), std::string::npos) << got;
}

TEST_F(PrintScripts, RightToLeftTextIsSetInReadingOrder) {
    // Arabic joins its letters and Hebrew does not; both read right to left
    // inside a line that is otherwise Latin.
    shelf.entries.push_back(article("a", "Haddad, Sami", "كتاب الموسيقى الكبير"));
    shelf.entries.push_back(article("h", "Levi, Dana", "ספר הזוהר"));
    printAll();
    const std::string got = compact(text());
    EXPECT_NE(got.find(compact("كتاب الموسيقى الكبير")), std::string::npos) << got;
    EXPECT_NE(got.find(compact("ספר הזוהר")), std::string::npos) << got;

    // Drawn right to left: poppler's word boxes list each word's glyphs as
    // they stand on the page, left to right, so a word reads backwards there,
    // and the title's first word stands to the right of its second.
    const auto boxes = testutil::run({"pdftotext", "-bbox", out, "-"});
    ASSERT_EQ(boxes.code, 0) << boxes.err;
    const auto left = [&](const std::string& word) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(boxes.out, m, std::regex("<word xMin=\"([0-9.]+)\"[^>]*>" + word + "\\.?</word>")))
            << word << "\n" << boxes.out;
        return m.empty() ? 0.0f : std::stof(m[1].str());
    };
    EXPECT_GT(left("רפס"), left("רהוזה"));
    EXPECT_GT(left("باتك"), left("ىقيسوملا"));
}

TEST_F(PrintScripts, ARightToLeftReferenceKeepsItsDirectionOnEveryLine) {
    // An Arabic author and title, the title ending in a long run of Latin
    // words: the reference is a right-to-left paragraph, so its last line,
    // all Latin, still ends (on its left) with the final full stop.
    shelf.entries.push_back(article("rtl", "\u062D\u062F\u0627\u062F, \u0633\u0627\u0645\u064A",
                                    "\u0645\u064A\u0643\u0627\u0646\u064A\u0643\u0627 \u0627\u0644\u0643\u0645 "
                                    "naïve café and a long tail of plain latin words that is sure to fill more "
                                    "than one printed line"));
    printAll();
    const auto boxes = testutil::run({"pdftotext", "-bbox", out, "-"});
    ASSERT_EQ(boxes.code, 0) << boxes.err;
    struct Word {
        float x, y;
        std::string text;
    };
    std::vector<Word> words;
    static const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    for (auto it = std::sregex_iterator(boxes.out.begin(), boxes.out.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({std::stof((*it)[1].str()), std::stof((*it)[2].str()), (*it)[3].str()});
    // The reference's last line: the one holding "Journal".
    float y = -1;
    for (const Word& w : words)
        if (w.text.find("Journal") != std::string::npos) y = w.y;
    ASSERT_GE(y, 0) << boxes.out;
    std::vector<Word> last;
    for (const Word& w : words)
        if (w.y == y) last.push_back(w);
    std::sort(last.begin(), last.end(), [](const Word& a, const Word& b) { return a.x < b.x; });
    EXPECT_EQ(last.front().text.front(), '.') << last.front().text;
    EXPECT_EQ(last.back().text, "Journal");
    // No part ends in two full stops.
    for (const Word& w : words) EXPECT_EQ(w.text.find(".."), std::string::npos) << w.text;
}

TEST_F(PrintScripts, FallbackFacesAreEmbeddedSubsetFontsOfTheirOwn) {
    shelf.entries.push_back(article("wang2020", "王, 小明", "深度学习的研究"));
    shelf.entries.push_back(article("haddad2021", "Haddad, Sami", "كتاب الموسيقى and ספר הזוהר"));
    printAll();

    const auto check = testutil::run({"qpdf", "--check", out});
    EXPECT_EQ(check.code, 0) << check.out << check.err;

    const auto fonts = testutil::run({"pdffonts", out});
    ASSERT_EQ(fonts.code, 0) << fonts.err;
    // Two primaries plus the fallbacks fontconfig chose for Han, Arabic and
    // Hebrew (one face may serve several scripts).
    static const std::regex row("\n([A-Z]{6})\\+(\\S+) +CID (?:TrueType|Type 0C \\(OT\\)) +Identity-H +(\\w+) +(\\w+) +(\\w+)");
    int rows = 0;
    std::string names;
    for (auto it = std::sregex_iterator(fonts.out.begin(), fonts.out.end(), row); it != std::sregex_iterator(); ++it) {
        ++rows;
        names += (*it)[2].str() + " ";
        EXPECT_EQ((*it)[3].str(), "yes") << "embedded: " << (*it)[2].str();
        EXPECT_EQ((*it)[4].str(), "yes") << "subset: " << (*it)[2].str();
        EXPECT_EQ((*it)[5].str(), "yes") << "unicode map: " << (*it)[2].str();
    }
    EXPECT_GE(rows, 4) << fonts.out;
    EXPECT_EQ(names.find("ZemloSerif ZemloMono "), 0u) << names;
    EXPECT_NE(fonts.out.find("WenQuanYi"), std::string::npos) << fonts.out;
    // The CJK font file alone is 5 MB; with glyph IDs kept, its subset still
    // carries a width and location entry for every glyph below the highest
    // one used, which compress to almost nothing.
    EXPECT_LT(std::filesystem::file_size(out), 100u * 1024) << fonts.out;

    const std::string got = compact(text());
    EXPECT_NE(got.find("深度学习的研究"), std::string::npos) << got;
    EXPECT_NE(got.find("王"), std::string::npos) << got;
}

TEST_F(PrintScripts, ACharacterNoFontHasIsNotCopiedAsAnother) {
    // U+10FFFD is a private-use character no installed font draws.
    shelf.entries.push_back(article("x", "Lind, Mia", "Before \xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBD after"));
    printAll();
    const std::string got = compact(text());
    EXPECT_NE(got.find("Before"), std::string::npos) << got;
    EXPECT_NE(got.find("after"), std::string::npos) << got;
    EXPECT_EQ(got.find("BeforeBB"), std::string::npos) << got;
    const auto check = testutil::run({"qpdf", "--check", out});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
}

TEST_F(PrintScripts, LongIdeographicTitlesWrapInsideTheColumn) {
    std::string title;
    for (int i = 0; i < 12; ++i) title += "深度学习的文献管理研究";  // 132 characters, no spaces
    shelf.entries.push_back(article("wang", "王, 小明", title));
    printAll();
    const auto boxes = testutil::run({"pdftotext", "-bbox", out, "-"});
    ASSERT_EQ(boxes.code, 0) << boxes.err;
    static const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    int lines = 0;
    for (auto it = std::sregex_iterator(boxes.out.begin(), boxes.out.end(), word); it != std::sregex_iterator(); ++it) {
        EXPECT_LE(std::stof((*it)[2].str()), 612 - 54 + 0.5f) << (*it)[3].str();
        if ((*it)[3].str().find("深度") != std::string::npos) ++lines;
    }
    EXPECT_GE(lines, 3) << boxes.out;
    EXPECT_NE(compact(text()).find(title), std::string::npos);
}
