// Hostile BibTeX: string macros defined in terms of each other double with
// every definition, so forty lines would expand to terabytes. Reading such a
// file must finish in bounded memory. The parse runs in a child process with
// its address space limited, so a fault shows as a failed test, not as a
// machine out of memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bib/reader.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Runs `body` in a child limited to `limitBytes` of address space; its exit
// code, or 128 + signal.
template <class Body>
int inLimitedChild(std::size_t limitBytes, Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{limitBytes, limitBytes};
        setrlimit(RLIMIT_AS, &limit);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BibHardening, DoublingStringMacrosStayBounded) {
    if (kSanitized) GTEST_SKIP() << "the address space limit does not suit AddressSanitizer";
    std::string text = "@string{s0 = \"xxxxxxxxxxxxxxxx\"}\n";
    for (int i = 1; i < 40; ++i)
        text += "@string{s" + std::to_string(i) + " = s" + std::to_string(i - 1) + " # s" + std::to_string(i - 1) + "}\n";
    text += "@misc{bomb, title = s39}\n@misc{after, title = {Still read}}\n";

    const int code = inLimitedChild(std::size_t(1) << 30, [&] {
        std::vector<zemlo::Entry> entries;
        std::vector<std::string> warnings;
        std::string error;
        try {
            if (!zemlo::bib::parse(text, entries, warnings, error)) return 1;
        } catch (...) {
            return 2;  // out of memory
        }
        if (entries.size() != 2 || entries[1].key != "after") return 3;
        if (entries[1].fields().empty() || entries[1].fields()[0].value != "Still read") return 4;
        return 0;
    });
    EXPECT_EQ(code, 0) << "1: rejected, 2: ran out of memory, 3: entries lost, 4: later value wrong";
}

}  // namespace
