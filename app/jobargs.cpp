// The command line taken apart (see jobargs.h). The job table lists each
// job's options, so the usage, the check of a command line and the jobs
// themselves agree on them.
#include "app/jobargs.h"

#include <algorithm>

namespace zemlo {

namespace {

// These are shared by several job rows, so each job names the same option and value words.
const JobFlag kCollection{"--collection", "a name"};
const JobFlag kTag{"--tag", "a name"};

// The window's own options, with their values.
const JobFlag kWindowFlags[] = {
    {"--shot", "an output .png"}, {"--size", "a size WxH"}, {"--do", "commands"},
    {"--no-splash", nullptr},     {"--zen", nullptr},       {"--splash-shot", nullptr},
};

// The length test keeps a bare "--" and the short "-h" from counting as options here.
bool isOption(std::string_view a) { return a.size() > 2 && a.starts_with("--"); }

std::string unknown(std::string_view option) { return "unknown option " + std::string(option) + " (see --help)"; }

}  // namespace

// The table is built once on first use, so the pointers that jobRow hands out stay valid for the
// rest of the run.
const std::vector<JobRow>& jobRows() {
    // The comparison order is part of the behaviour.
    static const std::vector<JobRow> kJobs = {
        {"--read", 1, "a pdf", {}},
        {"--import", 2, "<in.bib> <shelf>", {}},
        {"--add", 2, "<shelf> <paper.pdf>", {}},
        {"--export", 1, "a shelf", {{"--cited", "a document"}, kCollection, kTag, {"--biblatex", nullptr}}},
        {"--list", 1, "a shelf", {kCollection, kTag}},
        {"--check", 1, "a shelf", {}},
        {"--extract", 1, "a shelf", {}},
        {"--keep", 1, "a shelf", {kCollection, kTag, {"--drop", nullptr}}},
        {"--pdf", 1, "a shelf", {kCollection, kTag}},
        {"--grep", 2, "<shelf> <words>", {}},
        {"--text", 1, "a pdf", {}},
        {"--merge", 3, "<base> <ours> <theirs>", {}},
        {"--show", 1, "a shelf", {}},
        {"--git-setup", 0, "", {}},
    };
    return kJobs;
}

// This is an exact, case-sensitive match, and the first matching row is returned.
const JobRow* jobRow(std::string_view option) {
    for (const JobRow& row : jobRows())
        if (option == row.option) return &row;
    return nullptr;
}

bool JobArgs::has(std::string_view option) const {
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == option; });
}

std::string JobArgs::get(std::string_view option) const {
    // The scan runs from the back, so a repeated option gives its last value: "--tag a --tag b"
    // yields "b".
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == option) return it->second;
    return {};
}

bool splitJobArgs(const JobRow& row, const std::vector<std::string>& args, JobArgs& out, std::string& err) {
    // out is reset first, so after a refusal it holds only what came before the failing argument.
    out = {};
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--", even "--x" is an operand.
        if (optionsEnd || !a.starts_with("--")) {
            out.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        // Only the options of this row are accepted, so an option another job takes is still
        // refused here.
        const auto flag = std::find_if(row.flags.begin(), row.flags.end(),
                                       [&](const JobFlag& f) { return a == f.name; });
        if (flag == row.flags.end()) {
            err = unknown(a);
            return false;
        }
        if (!flag->value) {
            out.options.emplace_back(a, std::string());
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value even if it starts with "--": "--tag --list"
            // gives the tag "--list".
            out.options.emplace_back(a, args[++i]);
        } else {
            err = "missing " + std::string(flag->value) + " after " + a;
            return false;
        }
    }
    return true;
}

CommandLine readCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    // Help and version win wherever they stand, up to a bare "--"; the
    // first of them is the one.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h" || a == "--version") {
            line.run = a == "--version" ? CommandLine::Run::version : CommandLine::Run::help;
            return line;
        }
    }
    std::size_t at = 0;
    // The scan stops at the first job option, at "--", or at the end. The value of a window option
    // is stepped over, so in "--do --list" the word --list is a value, not the job.
    for (; at < args.size() && args[at] != "--"; ++at) {
        if ((line.job = jobRow(args[at]))) break;
        if (const JobFlag* f = std::find_if(std::begin(kWindowFlags), std::end(kWindowFlags),
                                            [&](const JobFlag& w) { return args[at] == w.name; });
            f != std::end(kWindowFlags) && f->value)
            ++at;  // a window option's value is never a job option
    }
    // Without a job, every option up to "--" must be a window option, and one with a value must
    // have an argument after it.
    if (!line.job) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--") break;
            if (!isOption(a)) continue;
            const JobFlag* f = std::find_if(std::begin(kWindowFlags), std::end(kWindowFlags),
                                            [&](const JobFlag& w) { return a == w.name; });
            if (f == std::end(kWindowFlags)) {
                line.run = CommandLine::Run::refused;
                line.error = unknown(a);
                return line;
            }
            if (f->value && ++i >= args.size()) {
                line.run = CommandLine::Run::refused;
                line.error = "missing " + std::string(f->value) + " after " + a;
                return line;
            }
        }
        line.run = CommandLine::Run::window;
        return line;
    }
    // Options before the job option are the job's as much as those after
    // it; a path there is skipped, as it always was.
    for (std::size_t i = 0; i < at; ++i) {
        if (!args[i].starts_with("--")) continue;
        line.jobLine.push_back(args[i]);
        const auto flag = std::find_if(line.job->flags.begin(), line.job->flags.end(),
                                       [&](const JobFlag& f) { return args[i] == f.name; });
        if (flag != line.job->flags.end() && flag->value && i + 1 < at) line.jobLine.push_back(args[++i]);
    }
    // Because line.job is set, at names the job option, and that option itself is skipped: "--tag
    // x --list s" gives the job line "--tag x s".
    line.jobLine.insert(line.jobLine.end(), args.begin() + static_cast<long>(at) + 1, args.end());
    if (!splitJobArgs(*line.job, line.jobLine, line.jobArgs, line.error)) {
        line.run = CommandLine::Run::refused;
        return line;
    }
    line.run = CommandLine::Run::job;
    return line;
}

}  // namespace zemlo
