// The Geosoft DAT import driven through the whole import into a fresh
// survey, complex resistivity when the file names a MAG column,
// with the definitions taken as read and every question answered Yes.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "database/survey_header.h"
#include "import/geosoft_import.h"
#include "shell/run_state.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
    const bool complex = text.find("MAG") != std::string_view::npos;
    const std::string path = korvel::fuzz::scratch_file(data, size, ".dat");
    const std::string type = complex ? "Complex Resistivity" : "Time Domain";
    korvel::Database db;
    korvel::fuzz::open_fresh_survey(db, "Dipole-Dipole", type);
    korvel::RunState run;
    run.survey_receiver_model = "IPR-12";
    run.survey_data_type = type;
    korvel::SurveyHeader header;
    korvel::LineList lines;
    korvel::WindowTable windows;
    korvel::ImportState im;
    im.import_file_path = path;
    im.survey_base_frequency = 0.125f;
    korvel::fuzz::QuietInteraction ui;
    korvel::fuzz::AcceptingHooks hooks;
    korvel::ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    ctx.yield_interval = std::chrono::milliseconds(0);
    const int status = korvel::import_geosoft_files(ctx);
    if (db.in_transaction()) std::abort();
    if (status != 0 && db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]") != 0) std::abort();
    return 0;
}
