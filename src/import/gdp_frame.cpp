#include "import/gdp_frame.h"

#include "import/gdp_import.h"
#include "import/import_frame.h"
#include "import/rip_locations.h"
#include "shell/interaction.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

namespace korvel {

namespace {

// Loads the chosen file and shows the form over it.
int open_scan_form(ImportCommand& cmd, const GdpScanForm& form, bool from_store) {
    ImportContext& ctx = cmd.ctx;
    GdpScanSession session;
    if (load_gdp_session(session, ctx.import.import_file_path, ctx.import.coordinate_convention, ctx.ui) < 0)
        return -1;
    // "Store IP data in Database" has asked for the channels and read the
    // location files already.
    session.channels_chosen = from_store;
    session.locations_read = from_store;
    session.channel_dialog = cmd.channel_dialog;
    session.add_data_type_columns = cmd.add_data_type_columns;
    session.read_rip_locations = [&ctx] { return read_rip_location_files(ctx.db, ctx.ui); };
    if (trim(ctx.run.survey_data_type).empty() && !trim(cmd.frame.data_type).empty())
        ctx.run.survey_data_type = trim(cmd.frame.data_type);
    const int status = form ? form(ctx, session) : gdp_import_command(ctx, session);
    return status;
}

}  // namespace

void add_gdp_reader(ImportCommand& cmd, GdpScanForm form) {
    Interaction& ui = cmd.ctx.ui;
    cmd.tests.scan_gdp_frequencies = [&ui](ImportFrame& f, ImportState& im) {
        std::vector<std::string> labels;
        if (scan_gdp_frequencies(im.import_file_path, labels, ui) < 0) return -1;
        f.base_frequencies = labels;
        f.base_frequency_index = labels.size() == 1 ? 0 : -1;
        return 0;
    };
    cmd.tests.scan_gdp_channels = [&ui](ImportState& im) {
        return scan_gdp_channels(im.import_file_path, im.highest_channel, ui);
    };
    // A file the form stored when it was chosen is not stored again.
    cmd.tests.scan_problems = [&cmd, form](ImportFrame&, ImportState&) {
        return open_scan_form(cmd, form, false) > 0 ? kImportStored : kImportFailed;
    };
    cmd.gdp_store = [&cmd, form](ImportContext&) { return open_scan_form(cmd, form, true); };
}

}  // namespace korvel
