/*
 * Handles GDP receiver files for the korvel-batch run, with the command line standing in for the
 * interactive choices. run_batch calls gdp_batch_refusal for each file before its transaction
 * starts, so a missing convention or an open frequency choice stops the run early. Inside the
 * transaction it calls load_batch_locations once for RIP surveys, then import_gdp_batch_file for
 * each file. import_gdp_batch_file loads the scan session, sets the survey's base frequency from
 * the flags, and marks the channel and location steps as done before the shared import command
 * runs.
 */
#include "import/batch_gdp.h"

#include "import/gdp_import.h"
#include "import/import_store.h"
#include "import/rip_locations.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

namespace korvel {

namespace {

// Gradient and RIP surveys import without a coordinate convention. Every other array type,
// including an empty name, needs --convention.
bool needs_convention(const std::string& array) { return array != "Gradient Array" && array != "RIP"; }

}  // namespace

// Input is trimmed and upper-cased, so " Centre " and "center" both give 1. Each word has a digit
// alias that maps to the same index. Anything else, including empty text, gives nullopt.
std::optional<int> parse_gdp_convention(const std::string& text) {
    const std::string t = to_upper(trim(text));
    if (t == "LOWEST" || t == "0") return 0;
    if (t == "CENTRE" || t == "CENTER" || t == "1") return 1;
    if (t == "HIGHEST" || t == "2") return 2;
    if (t == "CLOSEST" || t == "3") return 3;
    return std::nullopt;
}

std::string gdp_batch_refusal(const std::string& file, const BatchGdpOptions& o, const std::string& array,
                              Interaction& ui) {
    if (needs_convention(array) && !o.convention)
        return "The input coordinate convention has not been specified; give --convention=lowest, centre, highest "
               "or closest";
    // Once either frequency flag is given, the flags already say which blocks to load, so the file
    // is not scanned.
    if (o.base_frequency || o.every_frequency) return "";
    std::vector<std::string> labels;
    // A negative result from the scan refuses the file, and the refusal names it.
    if (scan_gdp_frequencies(file, labels, ui) < 0) return file + ": Error scanning file for frequencies";
    // With no frequency labels, or only one, there is nothing to choose.
    if (labels.size() <= 1) return "";
    std::string list;
    // The labels are joined with ", ", each trimmed. For example, labels " 1 Hz" and "4 Hz" give
    // "1 Hz, 4 Hz".
    for (const auto& l : labels) list += (list.empty() ? "" : ", ") + trim(l);
    return file + ": holds several frequencies (" + list +
           "); give --base-frequency=HZ to import one of them or --every-frequency";
}

// The first failing file returns -1. When the transmitter file fails, the receiver file is not
// read.
int load_batch_locations(Database& db, const BatchGdpOptions& o, Interaction& ui) {
    if (!o.transmitter_file.empty() &&
        load_rip_location_file(db, RipLocationKind::transmitter, o.transmitter_file, ui) < 0)
        return -1;
    if (!o.receiver_file.empty() && load_rip_location_file(db, RipLocationKind::receiver, o.receiver_file, ui) < 0)
        return -1;
    return 0;
}

int import_gdp_batch_file(ImportContext& ctx, const BatchGdpOptions& o) {
    ImportState& im = ctx.import;
    const bool cr = trim(ctx.run.survey_data_type) == "Complex Resistivity";
    GdpScanSession session;
    // The convention falls back to 0 when absent; gdp_batch_refusal lets that happen only for
    // gradient and RIP arrays.
    if (load_gdp_session(session, im.import_file_path, o.convention.value_or(0), ctx.ui) < 0) return -1;
    // The survey keeps a time base in ms for time-domain data, the
    // frequency itself for complex resistivity.
    auto base_of = [cr](double f) { return cr ? f : static_cast<double>(gdp_time_base(f)); };
    // An explicit frequency takes priority. Otherwise the value is 0 for every frequency or a file
    // without labels, else the first label's frequency. For time-domain data each value goes
    // through gdp_time_base first.
    if (o.base_frequency) im.survey_base_frequency = static_cast<float>(base_of(*o.base_frequency));
    else if (o.every_frequency || session.file.frequency_labels.empty()) im.survey_base_frequency = 0;
    else im.survey_base_frequency = static_cast<float>(base_of(gdp_label_frequency(session.file.frequency_labels[0])));
    // The command line has chosen the channels already.
    session.channels_chosen = true;
    // Location files, when given, were loaded by load_batch_locations before any file of a RIP
    // run, so the session skips that step.
    session.locations_read = true;
    return gdp_import_command(ctx, session);
}

}  // namespace korvel
