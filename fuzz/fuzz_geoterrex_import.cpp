// The Geoterrex reader driven through the whole import into a fresh
// time-domain survey whose array type the file's header names, with every
// question answered Yes.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "import/geoterrex_import.h"
#include "shell/text_utils.h"

#include <string_view>

namespace {

std::string survey_array_for(std::string_view text) {
    const std::string upper = korvel::to_upper(text.substr(0, 4096));
    if (upper.find("POLE-DIPOLE") != std::string::npos) return "Pole-Dipole";
    if (upper.find("POLE-POLE") != std::string::npos) return "Pole-Pole";
    return "Dipole-Dipole";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".gtx");
    korvel::fuzz::import_into_fresh_survey(&korvel::import_geoterrex_file, path,
                                           survey_array_for({reinterpret_cast<const char*>(data), size}));
    return 0;
}
