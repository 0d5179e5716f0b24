// The Geoterrex reader driven through the whole import into a fresh
// time-domain survey whose array type the file's header names, with every
// question answered Yes.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "database/survey_header.h"
#include "import/geoterrex_import.h"
#include "shell/run_state.h"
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
    const std::string array = survey_array_for({reinterpret_cast<const char*>(data), size});
    korvel::Database db;
    korvel::fuzz::open_fresh_survey(db, array);
    korvel::RunState run;
    run.survey_receiver_model = "IPR-12";
    run.survey_data_type = "Time Domain";
    run.survey_array_type = array;
    korvel::SurveyHeader header;
    korvel::LineList lines;
    korvel::WindowTable windows;
    korvel::ImportState im;
    im.import_file_path = path;
    korvel::fuzz::QuietInteraction ui;
    korvel::fuzz::AcceptingHooks hooks;
    korvel::ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    ctx.yield_interval = std::chrono::milliseconds(0);
    const int status = korvel::import_geoterrex_file(ctx);
    // Whatever the file held, the import ends with no transaction open and
    // a failed file leaves no reading behind.
    if (db.in_transaction()) std::abort();
    if (status != 0 && db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]") != 0) std::abort();
    return 0;
}
