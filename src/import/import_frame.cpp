/*
 * Handles the import frame: it builds the file dialog filters from the receiver model, decides
 * when the store button is enabled, and runs the two steps of an import. select_ip_data_file calls
 * choose_and_scan, which checks the frame's spacing and array type, asks for files, and runs the
 * Geosoft and Geoterrex tests, the channel scans, the convention question and the ELREC or GDP
 * scans. It returns whether the file may be stored at once. store_ip_data then checks the data
 * type, convention, base frequency and file kind, and sends the file to the reader its flags or
 * model select. Afterwards it resets the frame's flags from the returned status. Both steps share
 * ctx's ImportState and RunState and the frame's flags.
 */
#include "import/import_frame.h"

#include "import/file_kind.h"
#include "import/batch_gdp.h"

#include "import/elrec_import.h"
#include "import/geosoft_import.h"
#include "import/geoterrex_import.h"
#include "import/huntec_import.h"
#include "import/ipr_format.h"
#include "import/ipr_import.h"
#include "import/rip_locations.h"
#include "database/survey_header.h"
#include "processing/chargeability.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <filesystem>

namespace korvel {

namespace {

// Gradient and RIP arrays need no GDP coordinate convention, and with them complex resistivity
// needs only a base frequency.
bool is_gradient_or_rip(const std::string& array) {
    const std::string a = trim(array);
    return a == "Gradient Array" || a == "RIP";
}

std::string model_of(const ImportCommand& cmd) { return trim(cmd.ctx.run.survey_receiver_model); }

// The run's data type wins; the frame's is used only while the run's is blank.
std::string effective_data_type(const ImportCommand& cmd) {
    const std::string t = trim(cmd.ctx.run.survey_data_type);
    return t.empty() ? trim(cmd.frame.data_type) : t;
}

// An index of -1, or one past the list's end, means no frequency is chosen.
bool chosen_base_frequency(const ImportFrame& f) {
    return f.base_frequency_index >= 0 && f.base_frequency_index < static_cast<int>(f.base_frequencies.size());
}

}  // namespace

// The choice rests on the first three characters of the trimmed model, or the whole model when it
// is shorter. GDP, IPR and ELR must match in case; HUN is matched in any case after the file-kind
// switch. Example: "huntec" gives "hun", which becomes "HUN" and the Huntec filter, while "ipr-12"
// misses "IPR" and reaches the switch.
std::string ip_file_filter(const std::string& receiver_model) {
    const std::string m = trim(receiver_model);
    const std::string first3 = m.substr(0, std::min<size_t>(3, m.size()));
    if (first3 == "GDP")
        return "GDP Files (*.raw)|*.raw|GEOSOFT Files (*.dat)|*.dat|GEOTERREX Files (*.gtx)|*.gtx|All files (*.*)|*.*";
    if (first3 == "IPR")
        return "Scintrex Files (*.dmp)|*.dmp|GEOSOFT Files (*.dat)|*.dat|GEOTERREX Files (*.gtx)|*.gtx|All files "
               "(*.*)|*.*";
    if (first3 == "ELR")
        return "ELREC Files (*.asc;*.dmp;*.wtx)|*.asc;*.dmp;*.wtx|GEOSOFT Files (*.dat)|*.dat|All files (*.*)|*.*";
    switch (expected_file_kind(m, false, false)) {
        case ReceiverFileKind::syscal: return "Syscal Files (*.bin;*.txt;*.csv)|*.bin;*.txt;*.csv|All files (*.*)|*.*";
        case ReceiverFileKind::abem_ls: return "ABEM Terrameter LS Files (*.txt)|*.txt|All files (*.*)|*.*";
        case ReceiverFileKind::das1: return "DAS-1 Files (*.Data)|*.Data;*.data|All files (*.*)|*.*";
        case ReceiverFileKind::sting: return "SuperSting Files (*.stg)|*.stg|All files (*.*)|*.*";
        case ReceiverFileKind::res2dinv: return "Res2dinv Files (*.dat)|*.dat|All files (*.*)|*.*";
        default: break;
    }
    if (to_upper(first3) == "HUN")
        return "HUNTEC Files (*.dat)|*.dat|GEOSOFT Files (*.dat)|*.dat|GEOTERREX Files (*.gtx)|*.gtx|All files "
               "(*.*)|*.*";
    return "GEOSOFT Files (*.dat)|*.dat|GEOTERREX Files (*.gtx)|*.gtx|All files (*.*)|*.*";
}

std::string receiver_files_filter() {
    return "Receiver Files (*.bin;*.txt;*.csv;*.Data;*.data;*.stg;*.dat)|*.bin;*.txt;*.csv;*.Data;*.data;*.stg;*.dat|"
           "Syscal Files (*.bin;*.txt;*.csv)|*.bin;*.txt;*.csv|"
           "ABEM Terrameter LS Files (*.txt)|*.txt|"
           "DAS-1 Files (*.Data)|*.Data;*.data|"
           "SuperSting Files (*.stg)|*.stg|"
           "Res2dinv Files (*.dat)|*.dat|"
           "All files (*.*)|*.*";
}

// The button needs a shown, chosen convention, or a shown, chosen frequency. Example: convention
// hidden and frequency shown with index 0 of one entry gives true through b. With both hidden this
// is always false, so only a scan can enable the button.
bool store_button_enabled(const ImportFrame& f) {
    const bool coord_chosen = f.coord_index >= 0;
    const bool freq_chosen = chosen_base_frequency(f);
    const bool a = f.coord_visible && coord_chosen && ((!f.base_frequency_visible && f.file_chosen) || freq_chosen);
    const bool b = f.base_frequency_visible && freq_chosen && (!f.coord_visible || coord_chosen);
    return a || b;
}

// A cancel or blank answer keeps the old factor, and so does a value that is not a number or is
// zero or less, each after a message.
void scale_coordinates_on_input(ImportState& im, Interaction& ui) {
    const auto answer = ui.input_box("Enter scale factor", "Scale Coordintaes When Importing Data",
                                     format_general(im.import_scale_factor));
    if (!answer || trim(*answer).empty()) return;
    double v = 0;
    if (!parse_number(*answer, v)) {
        ui.message("That value was not a valid number");
        return;
    }
    if (v <= 0) {
        ui.message("The scale value must be positive");
        return;
    }
    im.import_scale_factor = v;
}

// Only positive widths count. Example: widths 20, 20, 40 and 0 with a first delay of 30 give "3
// windows of 20 to 40 ms from 30 ms".
std::string decay_windows_text(const WindowTable& windows) {
    float narrowest = 0, widest = 0;
    int used = 0;
    for (const float w : windows.widths()) {
        if (!(w > 0)) continue;
        narrowest = used == 0 ? w : std::min(narrowest, w);
        widest = used == 0 ? w : std::max(widest, w);
        ++used;
    }
    if (used == 0) return "none (resistivity only)";
    std::string text = std::to_string(used) + (used == 1 ? " window of " : " windows of ") +
                       format_general_single(narrowest);
    if (widest != narrowest) text += " to " + format_general_single(widest);
    return text + " ms from " + format_general_single(windows.first_delay()) + " ms";
}

// Shows a stored survey's own settings with every field locked. The convention and frequency are
// hidden, so store_button_enabled cannot enable the button from this frame.
void show_stated_positions_survey(ImportFrame& f, const SurveyHeader& header, const WindowTable& windows) {
    f.receiver = trim(header.rx_model);
    f.receiver_enabled = false;
    // A survey without decay windows holds resistivities only, whatever
    // data type its header carries for the program's time-domain paths.
    f.data_type = windows.empty() ? kResistivityOnlyDataType : trim(header.data_type);
    f.data_type_enabled = false;
    f.array_type = trim(header.array_type);
    f.array_type_enabled = false;
    f.a_spacing_text = format_general_single(header.a_spacing);
    f.a_spacing_enabled = false;
    f.coord_visible = false;
    f.coord_index = -1;
    f.base_frequency_visible = false;
    f.windows_visible = true;
    f.windows_text = decay_windows_text(windows);
}

void import_choice_changed(ImportFrame& f) { f.store_enabled = f.file_chosen && store_button_enabled(f); }

namespace {

// Returns true when the chosen file may be stored at once; false means an error, a cancel, a file
// already stored by a GDP scan, or a wait for the store button.
bool choose_and_scan(ImportCommand& cmd) {
    ImportFrame& f = cmd.frame;
    ImportState& im = cmd.ctx.import;
    RunState& run = cmd.ctx.run;
    Interaction& ui = cmd.ctx.ui;
    double spacing = 0;
    // Both checks come before the file dialog, so a bad frame asks for no file.
    if (!parse_number(f.a_spacing_text, spacing)) {
        ui.message("The a Spacing is invalid");
        return false;
    }
    if (trim(f.array_type).empty()) {
        ui.message("The selected array type is invalid");
        return false;
    }
    // Frame values reach the run state only from fields the user could edit.
    if (f.a_spacing_enabled) im.survey_a_spacing = static_cast<float>(spacing);
    if (f.array_type_enabled) run.survey_array_type = f.array_type;
    const std::string model = model_of(cmd);
    const std::string array = trim(run.survey_array_type);

    FileRequest request;
    request.title = "Enter Name of IP Raw Data File";
    request.filter = ip_file_filter(model);
    request.initial_folder = ".";
    request.must_exist = true;
    request.allow_multiple = true;
    const auto chosen = ui.choose_files(request);
    // No choice also clears the busy state and re-enables the windows, which the caller may have
    // turned off.
    if (chosen.empty()) {
        ui.message("No file was chosen");
        ui.set_busy(false);
        cmd.ctx.hooks.windows_enabled(true);
        return false;
    }
    // Only the Geosoft DAT import goes on to the rest of a multiple choice.
    im.import_file_path = chosen.front();
    // The files after the first are kept for the Geosoft import, and more_files records whether
    // there are any.
    im.remaining_selection.assign(chosen.begin() + 1, chosen.end());
    im.more_files = !im.remaining_selection.empty();
    f.file_chosen = true;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(im.import_file_path, ec)) {
        ui.message("That file does not exist");
        return false;
    }

    // Both flags are cleared before the tests, which may set them, so they describe this file
    // alone.
    im.geosoft_file = false;
    im.geoterrex_file = false;
    if (cmd.tests.geosoft_test && cmd.tests.geosoft_test(im) < 0) return false;
    if (im.geosoft_file) {
        // A Geosoft file that is not time-domain data needs a base frequency; the answer becomes
        // the frame's only entry and is selected.
        if (effective_data_type(cmd) != "Time Domain") {
            const auto answer = ui.input_box("Enter base frequency for this datafile", "Define Base Frequency",
                                             format_general(im.survey_base_frequency));
            double v = 0;
            if (!answer || !parse_number(*answer, v)) {
                ui.message("The base frequency entered was not a valid number : " + answer.value_or(""));
                return false;
            }
            im.survey_base_frequency = static_cast<float>(v);
            f.base_frequencies = {trim(*answer)};
            f.base_frequency_index = 0;
        }
        f.coord_visible = false;
    } else if (model.rfind("GDP", 0) == 0 && !is_gradient_or_rip(array)) {
        f.coord_visible = true;
    }
    // The Geoterrex test runs only when the Geosoft test did not claim the file; a negative result
    // from either ends the choice.
    if (!im.geosoft_file && cmd.tests.geoterrex_test && cmd.tests.geoterrex_test(im) < 0) return false;
    // A Geoterrex file carries its own geometry: no convention to choose,
    // and none of the receivers' own scans applies to it.
    if (im.geoterrex_file) f.coord_visible = false;
    const bool own_scans = !im.geosoft_file && !im.geoterrex_file;
    // The GDP frequency scan runs only while the frequency field is shown and editable, and only
    // for a file in the receiver's own format.
    if (f.base_frequency_visible && f.base_frequency_enabled && !im.geosoft_file && !im.geoterrex_file &&
        cmd.tests.scan_gdp_frequencies && cmd.tests.scan_gdp_frequencies(f, im) < 0)
        return false;

    if (array == "Gradient Array") {
        // Channels are scanned only for own-format files from receivers other than Huntec, with
        // the menu's channel selection on: GDP files through the test hook, all other models
        // through the IPR scan.
        if (own_scans && to_upper(model).find("HUNTEC") == std::string::npos && cmd.menu.select_channels) {
            int status = 0;
            if (model.find("GDP") != std::string::npos) {
                if (cmd.tests.scan_gdp_channels) status = cmd.tests.scan_gdp_channels(im);
            } else {
                status = scan_ipr_channels(im.import_file_path, im.highest_channel, ui);
            }
            if (status < 0) return false;
            im.channel_selection_on = true;
        }
        im.a_spacing_override_on = cmd.menu.override_a_spacing;
        if (!cmd.menu.select_channels) im.channel_selection_on = false;
    } else {
        // Other arrays turn off the override and channel selection, with a message for each menu
        // item that was on. Every channel except channel 0 is then selected.
        if (cmd.menu.override_a_spacing)
            ui.message("The a-spacing override has not been implemented for this survey configuration");
        cmd.menu.override_a_spacing = false;
        im.a_spacing_override_on = false;
        if (cmd.menu.select_channels)
            ui.message("Channel selection has not been implemented for this survey configuration");
        cmd.menu.select_channels = false;
        im.channel_selection_on = false;
        im.channel_selected.fill(1);
        im.channel_selected[0] = 0;
    }
    // A GDP file in its own format on a non-gradient, non-RIP array needs a convention before any
    // scan; Lowest, Centre, Highest or Closest is asked for when the frame has none.
    if (own_scans && model.rfind("GDP", 0) == 0 && !is_gradient_or_rip(array)) {
        // The scan may store the file: without a convention its readings
        // would sit off their electrodes, so the user is asked for one.
        if (f.coord_index < 0) {
            const auto answer = ui.input_box("Enter the Tx/Rx coordinate convention of this file: Lowest, Centre, "
                                             "Highest or Closest",
                                             "Tx/Rx Coordinate Convention", "");
            const auto chosen = answer ? parse_gdp_convention(*answer) : std::nullopt;
            if (!chosen) {
                ui.message("The input coordinate convention has not been specified");
                return false;
            }
            f.coord_index = *chosen;
        }
        im.coordinate_convention = f.coord_index;
    }

    f.stats_visible = true;
    im.stats.visible = true;
    int status = 0;
    bool gdp_scan = false;
    // The ELREC 6 scan enables the store button when it returns zero or more.
    if (own_scans && model == "ELREC 6") {
        status = import_elrec_file(cmd.ctx, ElrecMode::scan);
        f.store_enabled = status >= 0;
    } else if (cmd.tests.scan_problems && own_scans && model.find("GDP") != std::string::npos) {
        status = cmd.tests.scan_problems(f, im);
        gdp_scan = true;
    }
    ui.yield();
    cmd.ctx.hooks.windows_enabled(true);
    if (status < 0) return false;
    // The GDP scan form stored the file itself: it is not offered again.
    if (gdp_scan && status > 0) {
        f.store_enabled = false;
        f.file_chosen = false;
        if (cmd.refresh_after_store) cmd.refresh_after_store();
        return false;
    }

    const std::string type = effective_data_type(cmd);
    const bool freq = chosen_base_frequency(f);
    const bool coord = f.coord_index >= 0;
    // Store at once for a Geosoft file, for a Geoterrex file of time-domain data, and for complex
    // resistivity with a chosen frequency plus either a convention or a gradient or RIP array.
    // Time-domain data also qualifies unless the model is ELREC 6 or starts with GDP. Example:
    // "IPR-12" time domain gives true, while "ELREC 6" waits for the button its scan enabled.
    return im.geosoft_file || (im.geoterrex_file && type == "Time Domain") ||
           (type == "Complex Resistivity" && freq && coord) ||
           (type == "Complex Resistivity" && is_gradient_or_rip(array) && freq) ||
           (type == "Time Domain" && model != "ELREC 6" && model.rfind("GDP", 0) != 0);
}

}  // namespace

bool select_ip_data_file(ImportCommand& cmd) {
    ImportFrame& f = cmd.frame;
    const bool store_now = choose_and_scan(cmd);
    // A file not stored at once waits for the store button: enabled by a
    // scan that passed (ELREC) or by the frame's choices once made.
    if (!store_now && f.file_chosen) f.store_enabled = f.store_enabled || store_button_enabled(f);
    return store_now;
}

// Returns -1 when a check fails or a reader cannot start; otherwise the reader's status, or 0 when
// no reader matches the model.
int store_ip_data(ImportCommand& cmd) {
    ImportFrame& f = cmd.frame;
    ImportContext& ctx = cmd.ctx;
    ImportState& im = ctx.import;
    RunState& run = ctx.run;
    Interaction& ui = ctx.ui;
    // The frame's data type fills the run's only when that is blank; a chosen one stays.
    if (trim(run.survey_data_type).empty()) run.survey_data_type = trim(f.data_type);
    // The convention is reset here and set again below only for GDP files.
    im.coordinate_convention = 0;
    run.survey_array_type = trim(f.array_type);
    double spacing = 0;
    if (parse_number(f.a_spacing_text, spacing)) im.survey_a_spacing = static_cast<float>(spacing);
    const std::string model = model_of(cmd);
    const std::string array = trim(run.survey_array_type);
    const std::string type = trim(run.survey_data_type);

    // A Geosoft file skips the data type, convention and frequency checks; it keeps the base
    // frequency asked for when it was chosen.
    if (!im.geosoft_file) {
        if (trim(f.data_type).empty() && type.empty()) {
            ui.message("The data type has not been specified");
            return -1;
        }
        if (type == "Frequency Domain") {
            ui.message("The selected data type has not yet been implemented");
            return -1;
        }
        if (im.geoterrex_file) {
            // Checked by the reader against the file's own domain.
        } else if (model.rfind("GDP", 0) == 0 && !is_gradient_or_rip(array)) {
            if (f.coord_index < 0) {
                ui.message("The input coordinate convention has not been specified");
                return -1;
            }
            im.coordinate_convention = f.coord_index;
        } else if ((model.rfind("IPR", 0) == 0 || model.rfind("ELR", 0) == 0) && type != "Time Domain") {
            ui.message("The selected data type has not yet been implemented");
            return -1;
        }
        // Only complex resistivity keeps a base frequency: the leading number of the chosen
        // entry's text. Every other type stores 0.
        if (type != "Complex Resistivity") {
            im.survey_base_frequency = 0;
        } else if (!chosen_base_frequency(f)) {
            ui.message("The input base frequency has not been specified");
            return -1;
        } else {
            im.survey_base_frequency =
                static_cast<float>(leading_number(f.base_frequencies[static_cast<size_t>(f.base_frequency_index)]));
        }
    }
    // The channel dialog runs for non-Huntec receivers with channel selection on; a false answer
    // stops the store.
    if (to_upper(model).find("HUNTEC") == std::string::npos && im.channel_selection_on && cmd.channel_dialog &&
        !cmd.channel_dialog(im.highest_channel, im.channel_selected))
        return -1;

    // A file of another kind is named for what it is, before any reader fails on it.
    if (const auto wrong = wrong_file_kind_message(im.import_file_path,
                                                   expected_file_kind(model, im.geosoft_file, im.geoterrex_file))) {
        ui.message(*wrong);
        return -1;
    }
    ctx.hooks.windows_enabled(false);
    // The data type columns are added at the first store into a new database, and the receiver
    // field stays editable only for GDP models.
    if (run.new_database) {
        if (cmd.add_data_type_columns) cmd.add_data_type_columns();
        run.new_database = false;
        f.receiver_enabled = model.rfind("GDP", 0) == 0;
        f.data_type_enabled = false;
    }
    // The locations go in before the readings' transaction, and are asked
    // for once: the GDP store below does not ask again.
    if (array == "RIP" && read_rip_location_files(ctx.db, ui) < 0) {
        ctx.hooks.windows_enabled(true);
        return -1;
    }
    // The stats are cleared before the reader runs, so they show this file alone.
    im.stats.reset();
    im.survey_line.clear();
    f.stats_visible = true;
    im.stats.visible = true;
    ctx.hooks.stats_changed(im.stats);

    // The first match wins: Geosoft, then Geoterrex, then the GDP hook, then GDP without a hook,
    // then any model containing IPR, then ELREC 6, then Huntec in any case, then the electrode
    // file kinds. A model matching none leaves status 0.
    int status = 0;
    if (im.geosoft_file) {
        status = import_geosoft_files(ctx);
    } else if (im.geoterrex_file) {
        status = import_geoterrex_file(ctx);
    } else if (model.find("GDP") != std::string::npos && cmd.gdp_store) {
        status = cmd.gdp_store(ctx);
    } else if (model.find("GDP") != std::string::npos) {
        // Their readers come with their own commands; nothing is read here.
        ui.message("Files of this kind cannot be imported by this version of the program");
        status = -1;
    } else if (model.find("IPR") != std::string::npos) {
        status = import_ipr_file(ctx);
    } else if (model == "ELREC 6") {
        status = import_elrec_file(ctx, ElrecMode::store);
    } else if (to_upper(model).find("HUNTEC") != std::string::npos) {
        status = import_huntec_file(ctx);
    } else if (is_electrode_file_kind(expected_file_kind(model, false, false))) {
        status = import_electrode_file(ctx);
    }
    // The reader enabled the windows for its closing messages; the yield
    // must not let a click start another command.
    ctx.hooks.windows_enabled(false);
    ui.yield();
    // New readings carry only their field flags until the masks are made again.
    if (status >= 0) run.mask_up_to_date = false;
    if (status > 0 && cmd.refresh_after_store) cmd.refresh_after_store();
    // A stored file is not offered for storing again; a rolled-back one is,
    // once the frame's choices are made again.
    if (status > 0) f.file_chosen = false;
    // A finished store fixes the array type (the stored readings have it).
    if (status >= 0) {
        f.array_type_enabled = false;
        f.coord_index = -1;
    }
    // An abandoned import also hides the stats and clears the convention, so it must be chosen
    // again.
    if (status == kImportAbandoned) {
        f.stats_visible = false;
        f.coord_index = -1;
    }
    // The button stays off after every store attempt until a new choice enables it.
    f.store_enabled = false;
    ui.set_busy(false);
    ctx.hooks.windows_enabled(true);
    return status;
}

}  // namespace korvel
