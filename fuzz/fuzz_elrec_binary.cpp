// The two ELREC binary kinds: the record decoder on the input as it stands
// (the kind the file test finds, or, when it finds neither, the kind the
// first byte picks, so that damaged headers are decoded too), then the
// whole store into a fresh survey.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "import/elrec_format.h"
#include "import/elrec_import.h"

#include <string_view>

namespace {

int store(korvel::ImportContext& ctx) { return korvel::import_elrec_file(ctx, korvel::ElrecMode::store); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    int kind = korvel::detect_elrec_format(bytes).kind;
    if (kind != korvel::kElrecBinary5 && kind != korvel::kElrecBinary6)
        kind = size > 0 && (data[0] & 1) ? korvel::kElrecBinary6 : korvel::kElrecBinary5;
    korvel::ElrecSurvey survey;
    korvel::ElrecReader reader(bytes, kind, survey);
    if (!reader.read_header()) {
        korvel::ElrecRecord r;
        std::string error;
        // Each record moves the reader on; a file cannot hold more records than bytes.
        for (size_t n = 0; n <= size && reader.next(r, error) == korvel::ElrecReader::record_read; ++n) {
        }
    }
    const std::string path = korvel::fuzz::scratch_file(data, size, ".dmp");
    korvel::fuzz::import_into_fresh_survey(&store, path, "Dipole-Dipole", "Time Domain", "ELREC 6");
    return 0;
}
