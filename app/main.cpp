#include <csignal>

#include "app/app_main.h"

int main(int argc, char** argv) {
    // A file size limit (ulimit -f) makes a write that passes it fail with
    // EFBIG, reported like a full disk, instead of killing the program and
    // whatever it had not saved.
    std::signal(SIGXFSZ, SIG_IGN);
    return zemlo::appMain(argc, argv);
}
