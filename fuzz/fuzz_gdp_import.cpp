// The GDP raw-file reader: the input cut into blocks, every block checked in
// both column layouts, then the whole file stored into a fresh survey (in
// memory) of the data type and array its first data block names, with every
// question answered Yes.

#include "fuzz_survey.h"
#include "fuzz_support.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/gdp_import.h"
#include "import/import_store.h"
#include "processing/chargeability.h"
#include "shell/run_state.h"

#include <cstdlib>
#include <string_view>

namespace {

void check_every_block(const korvel::GdpFile& file) {
    for (const auto& block : file.blocks) {
        for (bool gdp32 : {false, true}) {
            korvel::GdpDecodeContext c;
            c.gdp32 = gdp32;
            c.coordinate_convention = 3;
            c.header_a_spacing = 25;
            korvel::GdpBlockValues v;
            const int status = korvel::check_gdp_block(block, c, v);
            if ((status < 0) != !v.messages.empty()) std::abort();
        }
    }
}

void import_gdp_into_fresh_survey(const std::string& path, std::string_view text) {
    const std::string type = text.find("\nCR") != std::string_view::npos ? "Complex Resistivity" : "Time Domain";
    const std::string array = text.find("Grd") != std::string_view::npos ? "Gradient Array" : "Dipole-Dipole";
    korvel::Database db;
    korvel::fuzz::open_fresh_survey(db, array, type);
    korvel::RunState run;
    run.survey_receiver_model = "GDP-32";
    run.survey_data_type = type;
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
    korvel::GdpScanSession session;
    if (korvel::load_gdp_session(session, path, 1, ui) < 0) return;
    check_every_block(session.file);
    const int status = korvel::gdp_import_command(ctx, session);
    // Whatever the file held, the import ends with no transaction open, and
    // a file that was not stored left nothing behind.
    if (db.in_transaction()) std::abort();
    if (status < 0 && db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".raw");
    import_gdp_into_fresh_survey(path, {reinterpret_cast<const char*>(data), size});
    return 0;
}
