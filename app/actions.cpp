#include "app/actions.h"

#include <filesystem>
#include <system_error>

#include "base/files.h"

namespace zemlo {

std::string plainFileName(std::string_view docName) {
    std::string name = baseName(docName);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
        name = safeName(docName);
    return name;
}

Extracted extractPapers(const Shelf& shelf, const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // an existing folder or a failure is fine
    Extracted count;
    for (const Doc& d : shelf.docs) {
        if (writeInPlace(folder + "/" + plainFileName(d.name), d.data, shelf.mappedFile()))
            ++count.written;
        else
            ++count.failed;
    }
    return count;
}

}  // namespace zemlo
