// The dialog plumbing without a real dialog: the program search, the
// arguments given to zenity and kdialog, how an exit status becomes an
// answer, the hand-over from the waiting thread to the event queue (with tiny
// fake dialog scripts), path completion on a folder tree, and the file names
// and links written for the system viewer.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "app/actions.h"
#include "app/dialogs.h"
#include "support/testutil.h"

namespace zemlo {
namespace {

using testutil::TempDir;

// The shebang and mode 0755 make the file executable, which findProgram requires before it accepts
// a file.
void writeScript(const std::string& path, const std::string& body) {
    testutil::writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

TEST(DialogProgram, FindsZenityBeforeKdialogAndOnlyExecutableFiles) {
    TempDir a, b;
    // The search runs over a colon-separated list of folders, and finding nothing gives an empty
    // string.
    EXPECT_EQ(dialogs::findProgram(a.path() + ":" + b.path()), "");

    testutil::writeFile(a / "zenity", "not executable");
    writeScript(b / "kdialog", "exit 0\n");
    // The non-executable zenity in the first folder is skipped in favour of the executable
    // kdialog.
    EXPECT_EQ(dialogs::findProgram(a.path() + ":" + b.path()), b / "kdialog");

    writeScript(b / "zenity", "exit 0\n");
    // Once an executable zenity exists, it is chosen over kdialog in the same folder.
    EXPECT_EQ(dialogs::findProgram(a.path() + ":" + b.path()), b / "zenity");
    // An empty search list behaves like ".".
    EXPECT_EQ(dialogs::findProgram(""), dialogs::findProgram("."));
}

TEST(DialogProgram, ArgumentsForZenityAndKdialog) {
    const std::vector<dialogs::Filter> filters{{"bibtex", "bib"}, {"all files", "*"}};
    // zenity gets "--save" only when saving, and one "--file-filter=label | *.ext" per filter; the
    // "*" pattern stays bare. kdialog gets the start folder, and all filters joined by newlines as
    // "pattern|label".
    EXPECT_EQ(dialogs::commandFor("/usr/bin/zenity", true, filters, "/home/me"),
              (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--title=zemlo cite", "--save",
                                        "--file-filter=bibtex | *.bib", "--file-filter=all files | *"}));
    EXPECT_EQ(dialogs::commandFor("/usr/bin/zenity", false, {{"all files", "*"}}, "/home/me"),
              (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--title=zemlo cite",
                                        "--file-filter=all files | *"}));
    EXPECT_EQ(dialogs::commandFor("/opt/kde/kdialog", false, filters, "/home/me"),
              (std::vector<std::string>{"/opt/kde/kdialog", "--title", "zemlo cite", "--getopenfilename",
                                        "/home/me", "*.bib|bibtex\n*|all files"}));
}

TEST(DialogProgram, ExitStatusBecomesAnOutcome) {
    struct Case {
        int status;
        std::string output;
        dialogs::Answer::Outcome outcome;
        std::string path;
    };
    // Statuses are in wait() form, with the exit code in the high byte (x << 8). Exit 0 with a
    // path gives Chosen, and the trailing newline is stripped. Exit 0 with only a newline, or exit
    // 1, gives Cancelled. Other exit codes give Failed. A raw signal status such as SIGKILL gives
    // Failed even when some output was written.
    const Case cases[] = {
        {0 << 8, "/home/me/a b.bib\n", dialogs::Answer::Chosen, "/home/me/a b.bib"},
        {0 << 8, "/home/me/x.zeshelf", dialogs::Answer::Chosen, "/home/me/x.zeshelf"},
        {0 << 8, "\n", dialogs::Answer::Cancelled, ""},
        {1 << 8, "", dialogs::Answer::Cancelled, ""},
        {5 << 8, "", dialogs::Answer::Failed, ""},
        {127 << 8, "", dialogs::Answer::Failed, ""},
        {SIGKILL, "/half", dialogs::Answer::Failed, "/half"},
    };
    for (const Case& c : cases) {
        std::string out = c.output;
        EXPECT_EQ(dialogs::outcomeOf(c.status, out), c.outcome) << c.output;
        if (c.outcome == dialogs::Answer::Chosen) {
            EXPECT_EQ(out, c.path);
        }
    }
}

class DialogThread : public ::testing::Test {
protected:
    // The events subsystem provides the queue and the custom event type that answers arrive
    // through.
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }

    // Waits for the dialog event and takes its answer.
    std::unique_ptr<dialogs::Answer> waitAnswer() {
        SDL_Event event;
        // Polls in 100 ms slices for up to 10 s and skips unrelated events. It returns null on
        // timeout, so a lost answer fails the ASSERT instead of hanging the test.
        const Uint64 until = SDL_GetTicks64() + 10000;
        while (SDL_GetTicks64() < until) {
            if (SDL_WaitEventTimeout(&event, 100) && event.type == dialogs::eventType()) return dialogs::take(event);
        }
        return nullptr;
    }
};

TEST_F(DialogThread, AnswersArriveAsEventsWithTheirKind) {
    TempDir dir;
    // The second argument is echoed: it reaches the program as one word,
    // untouched by any shell.
    writeScript(dir / "chooser", "printf '%s\\n' \"$2\"\n");
    // The path embeds a "$(touch ...)" command substitution. If the arguments passed through a
    // shell, "pwned" would be created, so its absence shows the argument vector reaches the
    // program directly.
    const std::string tricky = dir.path() + "/my file $(touch " + dir.path() + "/pwned).bib";
    // start returns once the program is launched; the answer comes later as an event that carries
    // the given kind.
    ASSERT_TRUE(dialogs::start({dir / "chooser", "--x", tricky}, "import"));
    auto answer = waitAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, "import");
    EXPECT_EQ(answer->outcome, dialogs::Answer::Chosen);
    EXPECT_EQ(answer->path, tricky);
    EXPECT_FALSE(testutil::fileExists(dir / "pwned"));

    writeScript(dir / "cancel", "exit 1\n");
    ASSERT_TRUE(dialogs::start({dir / "cancel"}, "open"));
    answer = waitAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, "open");
    EXPECT_EQ(answer->outcome, dialogs::Answer::Cancelled);
    EXPECT_EQ(answer->path, "");

    // A program that cannot be run fails in the child: the answer says so.
    ASSERT_TRUE(dialogs::start({dir / "no-such-program"}, "save"));
    answer = waitAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, dialogs::Answer::Failed);
}

TEST_F(DialogThread, OtherEventsCarryNoAnswer) {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    // take returns null for any other event type, and for the dialog type when data1 is null.
    EXPECT_EQ(dialogs::take(event), nullptr);
    event.type = dialogs::eventType();
    event.user.data1 = nullptr;
    EXPECT_EQ(dialogs::take(event), nullptr);
}

TEST(PathCompletion, ExtendsAsFarAsTheMatchesAgree) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "alpha").c_str(), 0755), 0);
    testutil::writeFile(dir / "alpine.bib", "");
    testutil::writeFile(dir / "beta.pdf", "");
    testutil::writeFile(dir / ".hidden", "");
    testutil::writeFile(dir / "alpha/inner.zeshelf", "");
    const std::string d = dir.path() + "/";

    struct Case {
        std::string partial;
        std::string text;
        std::vector<std::string> candidates;
    };
    // Completion extends the text to the longest prefix all matches share ("al" gives "alp" from
    // "alpha/" and "alpine.bib"). Folders get a trailing "/". Dot files appear only when the
    // partial name starts with ".". No match, or a missing folder, leaves the text as typed with
    // no candidates.
    const Case cases[] = {
        {d + "al", d + "alp", {"alpha/", "alpine.bib"}},
        {d + "alph", d + "alpha/", {"alpha/"}},
        {d + "alpha/", d + "alpha/inner.zeshelf", {"inner.zeshelf"}},
        {d + "b", d + "beta.pdf", {"beta.pdf"}},
        {d, d, {"alpha/", "alpine.bib", "beta.pdf"}},
        {d + ".h", d + ".hidden", {".hidden"}},
        {d + "zz", d + "zz", {}},
        {d + "missing/x", d + "missing/x", {}},
    };
    for (const Case& c : cases) {
        const dialogs::Completion got = dialogs::complete(c.partial);
        EXPECT_EQ(got.text, c.text) << c.partial;
        EXPECT_EQ(got.candidates, c.candidates) << c.partial;
    }
}

TEST(FileNames, StoredPaperNamesStayInsideTheFolder) {
    // "../" and "..\" prefixes are dropped, names that are only dots or empty become "document",
    // and a trailing slash, an embedded NUL or a slash after one becomes "_".
    const std::pair<std::string, std::string> cases[] = {
        {"paper.pdf", "paper.pdf"},
        {"smith 2020 (2).pdf", "smith 2020 (2).pdf"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\evil.pdf", "evil.pdf"},
        {"..", "document"},
        {".", "document"},
        {"", "document"},
        {"folder/", "folder_"},
        {std::string("a\0/..", 5), "a__.."},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(plainFileName(name), expected) << name;
}

TEST(FileLinks, WellFormedAndPercentEncoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/me/.local/share/quasmere/zemlo-cite/open/paper.pdf",
         "file:///home/me/.local/share/quasmere/zemlo-cite/open/paper.pdf"},
        {"/tmp/a b.pdf", "file:///tmp/a%20b.pdf"},
        {"/tmp/#1?x=y&z%.pdf", "file:///tmp/%231%3Fx%3Dy%26z%25.pdf"},
        {"/tmp/caf\xC3\xA9.pdf", "file:///tmp/caf%C3%A9.pdf"},
        {"//tmp/x.pdf", "file:///tmp/x.pdf"},
        {"/tmp/a\\b.pdf", "file:///tmp/a%5Cb.pdf"},
        {"C:/Users/me/x.pdf", "file:///C:/Users/me/x.pdf"},
    };
    for (const auto& [path, link] : cases) EXPECT_EQ(dialogs::fileUrl(path), link) << path;
}

}  // namespace
}  // namespace zemlo
