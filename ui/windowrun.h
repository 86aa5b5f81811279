// The window run and its screenshot branch: the second scan of the command
// line for window options, loading the screen fonts into the App, the
// `--shot` run and its `--do` command script.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/config.h"

namespace zemlo {

// What the second scan of the command line finds besides the two settings
// it switches directly (`--no-splash`, `--zen`).
struct WindowOptions {
    std::string shelf;     // the last entry that is not empty and not an option
    std::string shotPath;  // --shot <out.png>
    std::string script;    // --do "cmd;cmd;..."
    int shotWidth = 1500;  // --size WxH
    int shotHeight = 950;
    bool splashShot = false;  // --splash-shot
};

// The number at the start of text, read like atoi (leading spaces, a sign,
// digits; 0 when there are none), held to the range of int.
int leadingInt(std::string_view text);

// Walks the arguments once; `--no-splash` and `--zen` change `config`.
WindowOptions scanWindowOptions(const std::vector<std::string>& args, Config& config);

// Runs a `--do` script piece by piece, reporting on `report` (standard
// error in the program).
void runScript(App& app, const std::string& script, std::FILE* report);

// The `--shot` run, entered once the window, renderer and preferences folder
// exist; returns the exit code. Ends with the App's stop order. `load`,
// when given, is the shelf's load already started.
int shotRun(App& app, const WindowOptions& options, ShelfLoad* load = nullptr);

}  // namespace zemlo
