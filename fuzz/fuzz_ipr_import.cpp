// The IPR-12 dump reader driven through the whole import: the file is
// stored into a fresh survey database in memory whose array type is the one
// the file's header names (as a user sets up the survey for the files), with
// every question answered Yes.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "import/ipr_import.h"
#include "shell/run_state.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <map>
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

void import_into_fresh_survey(const std::string& path, const std::string& array) {
    korvel::Database db;
    korvel::fuzz::open_fresh_survey(db, array);
    korvel::RunState run;
    run.survey_receiver_model = "IPR-12";
    run.survey_data_type = "Time Domain";
    run.survey_array_type = array;
    korvel::SurveyHeader header;
    header.array_type = array;
    korvel::LineList lines;
    korvel::WindowTable windows;
    korvel::ImportState im;
    im.survey_a_spacing = 25;
    im.import_file_path = path;
    korvel::fuzz::QuietInteraction ui;
    korvel::fuzz::AcceptingHooks hooks;
    korvel::ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    ctx.yield_interval = std::chrono::milliseconds(0);
    const int status = korvel::import_ipr_file(ctx);
    // Whatever the file held, the import ends with no transaction open.
    if (db.in_transaction()) std::abort();
    if (status != 0 && db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".dmp");
    import_into_fresh_survey(path, survey_array_for({reinterpret_cast<const char*>(data), size}));
    return 0;
}
