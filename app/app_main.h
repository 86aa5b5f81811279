// The program's entry: the first scan of the command line, which runs a job
// when it finds a job option and starts the window otherwise.
#pragma once

#include <string>
#include <vector>

namespace zemlo {

inline constexpr const char* kVersion = "0.1.0";

int appMain(int argc, char** argv);

// The usage text with the version filled in.
std::string usageText();

// The window run: everything without a job option ends here (through the
// window module, windowmodule.h).
int windowRun(const std::vector<std::string>& args);

}  // namespace zemlo
