// The ELREC 6 / IP-6 text kinds driven through the scan and then the store,
// as the import frame runs them, into a fresh survey whose array type the
// input's first byte picks.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "import/elrec_import.h"

namespace {

int scan_then_store(korvel::ImportContext& ctx) {
    if (korvel::import_elrec_file(ctx, korvel::ElrecMode::scan) < 0) return -1;
    return korvel::import_elrec_file(ctx, korvel::ElrecMode::store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const arrays[] = {"Dipole-Dipole", "Pole-Dipole", "Gradient Array"};
    const std::string array = arrays[size > 0 ? data[0] % 3 : 0];
    const std::string path = korvel::fuzz::scratch_file(data, size, ".asc");
    korvel::fuzz::import_into_fresh_survey(&scan_then_store, path, array, "Time Domain", "ELREC 6");
    return 0;
}
