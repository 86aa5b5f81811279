// The file dialogs of the window, supplied by a dialog program (zenity or
// kdialog) since SDL 2 has none: the program is started as a child, waited
// for on a thread of its own, and its answer handed to the main thread as an
// SDL user event. Also the file-name completion of the ":" command line,
// which stands in for the dialogs where no dialog program is found, and the
// names and links of files the program writes for the system to open.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

namespace zemlo::dialogs {

// A file-type filter: a name and a pattern ("zeshelf", or "*" for any file).
struct Filter {
    std::string name;
    std::string pattern;
};

// The first of "zenity" and "kdialog" found in the folders of `searchPath`
// (a PATH-style list), as a full path; empty when neither is there.
std::string findProgram(std::string_view searchPath);

// The arguments that show the dialog with `program` (kdialog's form when its
// base name is "kdialog", zenity's otherwise), starting in `startDir`.
std::vector<std::string> commandFor(const std::string& program, bool save, const std::vector<Filter>& filters,
                                    const std::string& startDir);

// A dialog's answer as it reaches the main thread.
struct Answer {
    enum Outcome { Chosen, Cancelled, Failed };
    std::string kind;  // the request's kind
    std::string path;  // the chosen path when Chosen
    Outcome outcome = Failed;
};

// The outcome of a finished dialog program from its wait status and what it
// printed: exit 0 with a path is a choice (the final line feed dropped), exit
// 1 or exit 0 with nothing is a cancel, anything else a failure.
Answer::Outcome outcomeOf(int waitStatus, std::string& output);

// The event type of dialog answers, registered with SDL the first time.
Uint32 eventType();

// Starts argv[0] (a full path) with the arguments, its output read through a
// pipe; a thread of its own waits for it and pushes one event of eventType()
// whose data1 owns a new Answer for `kind`. False, with nothing pushed, when
// the program could not be started.
bool start(const std::vector<std::string>& argv, const std::string& kind);

// Takes the answer out of a dialog event (the event gives up ownership);
// null for every other event.
std::unique_ptr<Answer> take(const SDL_Event& event);

// Completing a partly typed path against the file system.
struct Completion {
    std::string text;                     // the path, extended as far as all matches agree
    std::vector<std::string> candidates;  // matching names, sorted; folders end in "/"
};

// Completes the last component of `partial` among the names in its folder
// ("." when it has none). A single matching folder gets a final "/"; hidden
// names match only when the component starts with ".".
Completion complete(const std::string& partial);

// A well-formed file link for an absolute path: "file://" and the path where
// it starts with "/", "file:///" and the path before a drive letter; on
// Windows backslashes become slashes. Bytes other than letters, digits,
// "-._~/:" are percent-encoded.
std::string fileUrl(std::string_view path);

}  // namespace zemlo::dialogs
