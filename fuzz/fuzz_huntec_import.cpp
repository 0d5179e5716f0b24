// The Huntec Mk IV reader driven through the whole import into a fresh
// survey whose array type the input's first byte picks.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "import/huntec_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const arrays[] = {"Dipole-Dipole", "Pole-Dipole", "Gradient Array"};
    const std::string array = arrays[size > 0 ? data[0] % 3 : 0];
    const std::string path = korvel::fuzz::scratch_file(data, size, ".dat");
    korvel::fuzz::import_into_fresh_survey(&korvel::import_huntec_file, path, array, "Time Domain", "HUNTEC MK IV");
    return 0;
}
