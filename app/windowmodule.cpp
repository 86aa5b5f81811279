// Loads the window module from the executable's own folder (found through
// /proc/self/exe, so a link to the executable or a relative start works)
// and calls one of its two entries. The module is never unloaded: the
// window's libraries keep handlers and threads until the process ends.
#include "app/windowmodule.h"

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

#include "base/text.h"

namespace zemlo {

namespace {

using Entry = int (*)(const std::vector<std::string>*);

std::string moduleFolder() {
    std::string folder = ".";
    if (char* self = realpath("/proc/self/exe", nullptr)) {
        folder = self;
        std::free(self);
        folder.resize(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
        if (folder.empty()) folder = "/";
    }
    return folder;
}

int runEntry(const char* name, const std::vector<std::string>& args, const char* file = kWindowModule) {
    const std::string path = moduleFolder() + "/" + file;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    Entry entry = module ? reinterpret_cast<Entry>(dlsym(module, name)) : nullptr;
    if (!entry) {
        const char* why = dlerror();
        std::fprintf(stderr, "%s\n", terminalSafe("cannot load " + path + ": " + (why ? why : "no entry")).c_str());
        return 1;
    }
    return entry(&args);
}

}  // namespace

int runWindowFromModule(const std::vector<std::string>& args) { return runEntry("zemlo_cite_window", args); }

int runPdfJobFromModule(const std::vector<std::string>& operands) { return runEntry("zemlo_cite_pdf", operands); }

int runTextJobFromModule(const std::vector<std::string>& operands) {
    return runEntry("zemlo_cite_text", operands, kTextModule);
}

int runGrepJobFromModule(const std::vector<std::string>& operands) {
    return runEntry("zemlo_cite_grep", operands, kTextModule);
}

}  // namespace zemlo
