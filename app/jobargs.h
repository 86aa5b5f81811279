// The command line taken apart: which job runs, its operands and the
// options it was given. Every argument that begins with "--" is an option
// (a bare "--" ends the options, so a file named "--x" can still be named);
// an option nobody takes, or one the chosen job does not take, is refused
// before anything runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zemlo {

// An option a job takes; `value` names its value in the message when the
// value is missing ("a name"), nullptr for a flag.
struct JobFlag {
    const char* name;
    const char* value;
};

struct JobRow {
    const char* option;
    std::size_t operands;      // needed before the job starts
    const char* missing;       // the role words when they are not there
    std::vector<JobFlag> flags;  // the options the job takes
};

// The jobs in the order the scan compares them; nullptr when `option` is
// not a job option.
const std::vector<JobRow>& jobRows();
const JobRow* jobRow(std::string_view option);

struct JobArgs {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;  // as given, in order

    bool has(std::string_view option) const;
    // The value of the last `option` given; empty when it was not given.
    std::string get(std::string_view option) const;
};

// The arguments that follow a job option, split into operands and the
// options of `row`. False, with the message and the exit code (2) when an
// argument is an option the job does not take ("unknown option --x (see
// --help)") or an option lacks its value ("missing a name after --tag").
bool splitJobArgs(const JobRow& row, const std::vector<std::string>& args, JobArgs& out, std::string& err);

// What the whole command line asks for.
struct CommandLine {
    enum class Run { help, version, job, window, refused } run = Run::window;
    const JobRow* job = nullptr;
    JobArgs jobArgs;   // Run::job
    // The job's options given before the job option, then every argument
    // after it: what splitJobArgs takes apart into jobArgs.
    std::vector<std::string> jobLine;
    std::string error;  // Run::refused: the message; the exit code is 2
};

// The first of --help, -h and --version anywhere, else the first job
// option decides the run; without any
// the window runs, which takes only its own options (--shot, --size and
// --do with a value; --no-splash, --zen, --splash-shot).
CommandLine readCommandLine(const std::vector<std::string>& args);

}  // namespace zemlo
