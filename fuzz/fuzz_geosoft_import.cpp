// The Geosoft DAT import driven through the whole import into a fresh
// dipole-dipole survey, complex resistivity when the file names a MAG
// column, with the definitions taken as read and every question answered
// Yes.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "import/geosoft_import.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
    const bool complex = text.find("MAG") != std::string_view::npos;
    const std::string path = korvel::fuzz::scratch_file(data, size, ".dat");
    korvel::fuzz::import_into_fresh_survey(&korvel::import_geosoft_files, path, "Dipole-Dipole",
                                           complex ? "Complex Resistivity" : "Time Domain");
    return 0;
}
