// The window and the printed bibliography, reached from the command line.
// They need SDL, FreeType and HarfBuzz, which bring some sixty shared
// libraries with them; so they live in a module beside the executable,
// loaded only by the runs that want them, and the other jobs start without
// loading any of those libraries.
#pragma once

#include <string>
#include <vector>

namespace zemlo {

// The file name of the module, looked for in the executable's folder.
inline constexpr const char* kWindowModule = "zemlo-cite-window.so";

// windowRun(args) and jobPdf(operands), run from the module.
int runWindowFromModule(const std::vector<std::string>& args);
int runPdfJobFromModule(const std::vector<std::string>& operands);

// The papers' text (poppler, SQLite) is a module of its own too, loaded by
// --text (the extractor process) and --grep.
inline constexpr const char* kTextModule = "zemlo-cite-text.so";
int runTextJobFromModule(const std::vector<std::string>& operands);
int runGrepJobFromModule(const std::vector<std::string>& operands);

}  // namespace zemlo
