// The IPR-12 dump reader: its channel scan, then the whole import: the file is
// stored into a fresh survey database in memory whose array type is the one
// the file's header names (as a user sets up the survey for the files), with
// every question answered Yes.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "import/ipr_format.h"
#include "import/ipr_import.h"

#include <string_view>

namespace {

// The survey's array: the first one the file's header names.
std::string survey_array_for(std::string_view text) {
    const size_t at = text.find("Array");
    const std::string_view line = at == std::string_view::npos ? "" : text.substr(at, text.find('\n', at) - at);
    if (line.find("Gradient") != std::string_view::npos) return "Gradient Array";
    if (line.find("Pole") != std::string_view::npos) return "Pole-Dipole";
    return "Dipole-Dipole";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".dmp");
    // The channel scan that channel selection runs before a gradient import.
    korvel::fuzz::QuietInteraction ui;
    int highest_channel = 0;
    korvel::scan_ipr_channels(path, highest_channel, ui);
    korvel::fuzz::import_into_fresh_survey(&korvel::import_ipr_file, path, survey_array_for({reinterpret_cast<const char*>(data), size}));
    return 0;
}
