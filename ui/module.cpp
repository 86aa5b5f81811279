// The two entries of the window module (see windowmodule.h).
#include <string>
#include <vector>

#include "app/app_main.h"
#include "app/printjob.h"

extern "C" __attribute__((visibility("default"))) int zemlo_cite_window(const std::vector<std::string>* args) {
    return zemlo::windowRun(*args);
}

extern "C" __attribute__((visibility("default"))) int zemlo_cite_pdf(const std::vector<std::string>* operands) {
    return zemlo::jobPdf(*operands);
}
