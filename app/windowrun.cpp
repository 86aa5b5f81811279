// The window run. This build has no window yet: it says so and fails, so a
// script never mistakes it for a session that ran.
#include <cstdio>

#include "app/app_main.h"

namespace zemlo {

int windowRun(const std::vector<std::string>&) {
    std::fputs("the window is not built yet; see --help for the command-line jobs\n", stderr);
    return 1;
}

}  // namespace zemlo
