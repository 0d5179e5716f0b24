/*
 * Moves survey header values between HeaderFileData and the text fields of a paged header form,
 * checks what the user typed, and reads or writes the form's side files. header_to_form fills
 * every field from the header and marks the form saved, and form_to_header writes the fields back,
 * keeping any map or grid number the user left exactly as shown. validate_header_page checks one
 * named page, and store_header_message runs the receiver checks and then every page in turn.
 * HeaderFormFlow keeps the current page number and the Next/Previous enabled flags, and checks the
 * page being left before it moves. The transform (.rot), topography (.xyz) and comment (.txt)
 * helpers each open a chooser and then parse the chosen file into the fields, points or comments.
 */
#include "database/header_form.h"

#include "shell/text_file.h"

#include "database/header_text.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/run_state.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel {

using namespace header_text;

namespace {

// Exact, case-sensitive match by linear search, so a header value that differs only in case or
// spacing is treated as not in the list.
bool in_list(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A field the user may leave blank must otherwise hold a number.
bool blank_or_numeric(const std::string& text) {
    // Whitespace-only text counts as blank and passes.
    return trimmed(text).empty() || is_numeric(text);
}

// A non-blank text passes only when dmy_to_day_number can turn it into a day number.
bool blank_or_date(const std::string& text) {
    return trimmed(text).empty() || dmy_to_day_number(text).has_value();
}

// Plain decimal text with no grouping; a negative value keeps its minus sign.
std::string whole_text(long v) { return std::to_string(v); }

// How the form shows the map and grid numbers.
std::string shown_origin(double v) { return fixed(v, 1); }
// These formats also decide what counts as "left as shown" in shown_or_typed, so changing a digit
// count changes which stored values form_to_header keeps unrounded.
std::string shown_azimuth(double v) { return fixed(v, 2); }
std::string shown_elevation(double v) { return fixed(v, 1); }

// An explicit label wins; otherwise the channel name comes from the stored channel, or from the
// receiver's default when unset. Because the thresholds are const here, the default is never
// written back, unlike in threshold_page_labels.
std::string mask_label(const Thresholds& t, const std::string& receiver) {
    if (!trimmed(t.mask_channel_label).empty()) return trimmed(t.mask_channel_label);
    return mask_channel_name(t.mask_channel == kMaskChannelUnset ? default_mask_channel(receiver)
                                                                 : t.mask_channel,
                             receiver);
}

// A map list shows the value the header holds, whether or not the list
// offers it; only a header without one shows the list's choice.
std::string map_list_value(const std::vector<std::string>& list, const std::string& value, bool last) {
    // Example: a blank projection gives list.back() when last is true (header_to_form) and
    // list.front() when it is false (read_transform_file); a value not in the list is still shown
    // as it is.
    const std::string t = trimmed(value);
    if (!t.empty()) return t;
    return last ? list.back() : list.front();
}

// A number field left as it was shown keeps the value it was shown from:
// the form shows fewer digits than the header may hold.
double shown_or_typed(const std::string& text, const std::string& shown, double value) {
    // Example: a stored 1234.56 is shown as "1234.6"; if the text is still "1234.6", 1234.56 is
    // returned, "1300" gives 1300, and text that is not a number gives 0.0.
    return text == shown ? value : number_of(text).value_or(0.0);
}

// ok reports whether read_all_lines succeeded; the vector is returned either way, holding whatever
// the reader left in it.
std::vector<std::string> file_lines(const std::string& path, bool& ok) {
    std::vector<std::string> lines;
    ok = read_all_lines(path, lines);
    return lines;
}

}  // namespace

// The zone and the four origins start as "0" because Geographic Info validation requires numbers
// there, so an untouched form passes that page.
HeaderFormFields initial_header_form_fields() {
    HeaderFormFields f;
    f.array_type = "Dipole-Dipole";
    f.map_projection = "AMG";
    f.hemisphere = "Southern";
    f.datum = "AGD66";
    f.spheroid = "ANS";
    f.zone = f.map_easting = f.map_northing = f.local_easting = f.local_northing = "0";
    return f;
}

// Only the user-defined entry takes its name from state; any other selection is used as typed,
// trimmed.
std::string effective_receiver_model(const HeaderFormFields& fields, const HeaderFormState& state) {
    return fields.receiver_model == header_lists::user_defined ? trimmed(state.user_receiver_model)
                                                               : trimmed(fields.receiver_model);
}

// Starts from the initial fields, so the array type and the map lists fall back to their defaults
// when the header holds nothing usable. Clears header_unsaved, which start_done_message checks.
HeaderFormFields header_to_form(const HeaderFileData& data, const std::string& survey_lines_text,
                                HeaderFormState& state) {
    const SurveyHeader& h = data.header;
    HeaderFormFields f = initial_header_form_fields();
    f.project_name = trimmed(h.survey_name);
    f.contact = trimmed(h.contact);
    f.contractor = trimmed(h.contractor);
    f.report_number = trimmed(h.report_number);
    f.cost_code = trimmed(h.cost_code);
    f.generator = trimmed(h.generator);
    f.job_number = trimmed(h.job_number);
    f.map_sheets = trimmed(h.map_sheets);
    f.operator_name = trimmed(h.operator_name);
    f.rx_serial = trimmed(h.rx_serial);
    f.tx_model = trimmed(h.tx_model);
    f.tx_serial = trimmed(h.tx_serial);
    f.topo_comment = trimmed(h.topo_comment);
    f.mask_description = trimmed(data.thresholds.description);
    f.comments = trimmed(h.comments);
    f.survey_lines = survey_lines_text;

    f.survey_cost = whole_text(h.cost);
    f.production_days = whole_text(h.production_days);
    f.production_hours = whole_text(h.production_hours);
    f.production_cost = whole_text(h.production_cost);
    f.production_rate = whole_text(h.production_rate);
    // Day number 0 means no date and is shown blank; form_to_header turns a blank or unreadable
    // date back into 0.
    f.start_date = h.start_date == 0 ? std::string{} : day_number_to_dmy(h.start_date);
    f.finish_date = h.finish_date == 0 ? std::string{} : day_number_to_dmy(h.finish_date);

    const std::string model = trimmed(h.rx_model);
    // A model found in the receiver list, other than the user-defined entry itself, is selected
    // directly.
    if (!model.empty() && in_list(header_lists::receivers, model) && model != header_lists::user_defined) {
        f.receiver_model = model;
    } else {
        // A model of its own is the user-defined receiver.
        if (!model.empty()) state.user_receiver_model = cut(model, 16);
        // When the header has no model, a user model left in state from earlier still selects the
        // user-defined entry; otherwise the selection is blank, which Survey Info validation
        // rejects.
        f.receiver_model = trimmed(state.user_receiver_model).empty() ? std::string{}
                                                                      : header_lists::user_defined;
    }
    // rx_model_label is worked out after the selection, so it shows the user model's name when the
    // user-defined entry is chosen.
    f.rx_model_label = effective_receiver_model(f, state);

    const std::string mode = trimmed(h.data_type);
    if (mode.empty()) f.survey_mode.clear();
    else f.survey_mode = in_list(header_lists::survey_modes, mode) ? mode : header_lists::survey_modes.back();
    const std::string array = trimmed(h.array_type);
    f.array_type = in_list(header_lists::array_types, array) ? array : "Dipole-Dipole";
    f.downhole = h.downhole == 1;
    // A non-positive spacing is shown blank, and Survey Info validation then asks for a positive
    // number.
    f.a_spacing = h.a_spacing <= 0 ? std::string{} : general_number_single(h.a_spacing);

    // Only the projection falls back to the last list entry; hemisphere, datum and spheroid fall
    // back to the first.
    f.map_projection = map_list_value(header_lists::projections, h.map_projection, true);
    f.hemisphere = map_list_value(header_lists::hemispheres, h.hemisphere, false);
    f.datum = map_list_value(header_lists::datums, h.datum, false);
    f.spheroid = map_list_value(header_lists::spheroids, h.spheroid, false);

    f.local_easting = shown_origin(h.local_x_origin);
    f.local_northing = shown_origin(h.local_y_origin);
    f.map_easting = shown_origin(h.map_x_origin);
    f.map_northing = shown_origin(h.map_y_origin);
    f.azimuth = shown_azimuth(h.grid_azimuth);
    f.zone = whole_text(h.map_zone);

    // Unset thresholds are shown blank; form_to_header turns a blank back into kNullValue.
    for (int i = 0; i < kThresholdCount; ++i)
        f.thresholds[i] = data.thresholds.is_set(i) ? threshold_number(data.thresholds.values[i]) : "";

    f.elevation_datum = shown_elevation(h.elevation);
    f.topography = h.topography;
    state.header_unsaved = false;
    return f;
}

// Copies every form field back into the header. Text fields are trimmed, numbers that cannot be
// read become 0, and dates that cannot be read become day 0.
void form_to_header(const HeaderFormFields& f, const HeaderFormState& state, HeaderFileData& data) {
    SurveyHeader& h = data.header;
    for (int i = 0; i < kThresholdCount; ++i)
        data.thresholds.values[i] = number_of(f.thresholds[i]).value_or(kNullValue);
    // Trimmed first and then cut, so the 80 characters are all content.
    data.thresholds.description = cut(trimmed(f.mask_description), 80);

    h.survey_name = trimmed(f.project_name);
    h.contact = trimmed(f.contact);
    h.report_number = trimmed(f.report_number);
    h.cost_code = trimmed(f.cost_code);
    h.contractor = trimmed(f.contractor);
    h.operator_name = trimmed(f.operator_name);
    h.job_number = trimmed(f.job_number);
    h.generator = trimmed(f.generator);
    h.rx_serial = trimmed(f.rx_serial);
    h.tx_model = trimmed(f.tx_model);
    h.tx_serial = trimmed(f.tx_serial);
    h.map_sheets = trimmed(f.map_sheets);
    h.topo_comment = trimmed(f.topo_comment);
    // The comments are the one text kept untrimmed, so their leading blanks and line ends survive.
    h.comments = f.comments;

    // Blank or unreadable text becomes 0 before it is rounded with round_even.
    auto whole = [](const std::string& t) { return round_even(number_of(t).value_or(0.0)); };
    h.cost = whole(f.survey_cost);
    h.production_days = whole(f.production_days);
    h.production_hours = whole(f.production_hours);
    h.production_cost = whole(f.production_cost);
    h.production_rate = whole(f.production_rate);
    h.map_zone = whole(f.zone);
    h.start_date = dmy_to_day_number(f.start_date).value_or(0.0);
    h.finish_date = dmy_to_day_number(f.finish_date).value_or(0.0);

    h.data_type = trimmed(f.survey_mode);
    h.array_type = trimmed(f.array_type);
    h.downhole = f.downhole ? 1 : 0;
    auto single = [](const std::string& t) { return static_cast<float>(number_of(t).value_or(0.0)); };
    // Unlike the values below, the spacing is always re-read from its text, so any digits the form
    // did not show are lost.
    h.a_spacing = single(f.a_spacing);
    // Values the user left as shown stay exactly as they were.
    h.elevation = static_cast<float>(shown_or_typed(f.elevation_datum, shown_elevation(h.elevation), h.elevation));
    h.grid_azimuth = static_cast<float>(shown_or_typed(f.azimuth, shown_azimuth(h.grid_azimuth), h.grid_azimuth));
    h.local_x_origin = shown_or_typed(f.local_easting, shown_origin(h.local_x_origin), h.local_x_origin);
    h.local_y_origin = shown_or_typed(f.local_northing, shown_origin(h.local_y_origin), h.local_y_origin);
    h.map_x_origin = shown_or_typed(f.map_easting, shown_origin(h.map_x_origin), h.map_x_origin);
    h.map_y_origin = shown_or_typed(f.map_northing, shown_origin(h.map_y_origin), h.map_y_origin);
    // Stores the user model's name, not the user-defined list entry, when that entry is selected.
    h.rx_model = effective_receiver_model(f, state);
    h.topography = f.topography;
    h.map_projection = f.map_projection;
    h.hemisphere = f.hemisphere;
    h.datum = f.datum;
    h.spheroid = f.spheroid;
    // Called last, so it sees every value assigned above.
    fit_survey_header_widths(h);
}

// Returns the first failing message for the named page, or empty when it passes. An
// already-accepted header skips every check, and an unknown page name passes.
std::string validate_header_page(const std::string& page, const HeaderFormFields& f,
                                 const HeaderFormState& state, const Thresholds& thresholds,
                                 bool header_accepted) {
    if (header_accepted) return {};
    const std::string receiver = effective_receiver_model(f, state);
    const std::string mode = trimmed(f.survey_mode);
    if (page == "Survey Info") {
        if (!blank_or_numeric(f.survey_cost)) return "Survey Cost must be numeric";
        if (!blank_or_date(f.start_date)) return "Survey Start date is not valid";
        if (!blank_or_date(f.finish_date)) return "Survey Finish date is not valid";
        if (!blank_or_numeric(f.production_cost)) return "Survey Production Cost must be numeric";
        if (!blank_or_numeric(f.production_rate)) return "Survey Production Rate must be numeric";
        // Unlike the other numbers on this page, the spacing may not be blank: a blank text fails
        // as not numeric.
        const auto spacing = number_of(f.a_spacing);
        if (!spacing) return "Survey a Spacing must be numeric";
        if (*spacing <= 0) return "Survey a Spacing must be positive";
        if (mode.empty()) return "You must select a survey configuration before continuing";
        if (trimmed(f.array_type).empty()) return "You must select a survey array type before continuing";
        if (trimmed(f.receiver_model).empty() || receiver.empty())
            return "You must select a receiver type before continuing";
        // Receivers are matched by upper-cased prefix, so a user model such as "elrec 2" gets the
        // same limits as a listed one.
        const std::string u = upper(receiver);
        if (starts_with(u, "ELR")) {
            if (mode != "Time Domain") return "Only time-domain mode is currently supported for the Elrec receiver";
            if (trimmed(f.array_type) == "RIP") return "RIP mode is not currently supported for the Elrec receiver";
        }
        if ((starts_with(u, "IPR") || starts_with(u, "HUN")) && mode != "Time Domain")
            return mode + " mode is not currently supported for " + receiver + " receivers";
        if (starts_with(u, "HUN") && trimmed(f.array_type) == "Gradient Array")
            return "Gradient array operating mode is not currently supported for " + receiver + " receivers";
        return {};
    }
    if (page == "Contractor Info") {
        if (!blank_or_numeric(f.production_days)) return "Survey Production days must be numeric";
        if (!blank_or_numeric(f.production_hours)) return "Survey Production hours must be numeric";
        return {};
    }
    if (page == "Topo Info") {
        if (!blank_or_numeric(f.elevation_datum)) return "Survey Elevation must be numeric";
        return {};
    }
    // Fills values as it goes and stops at the first text that is neither blank nor a number.
    // Indices from 12 are grouped four to a row caption: 12–15 resistivity, 16–19 mask or raw
    // phase, 20 onward M or decoupled phase. Example: i = 17 gives row caption (17 − 12) % 4 = 1
    // in the second group.
    if (page == "Threshold Info") {
        const bool time_domain = mode == "Time Domain";
        std::array<double, kThresholdCount> values;
        for (int i = 0; i < kThresholdCount; ++i) {
            const std::string& text = f.thresholds[i];
            values[i] = number_of(text).value_or(kNullValue);
            if (blank_or_numeric(text)) continue;
            if (i < kTypeACount)
                return "The type A threshold is invalid for " + header_form_type_a_caption(i, mode, receiver);
            if (i == 11) return "The Minimum Number of Repeats threshold is invalid";
            const std::string row = kTypeBRowCaptions[(i - 12) % 4];
            if (i <= 15) return "The type B Apparent Resistivity threshold is invalid for " + row;
            if (i <= 19)
                return time_domain ? "The type B " + mask_label(thresholds, receiver) + " threshold is invalid for " + row
                                   : "The type B Raw Phase threshold is invalid for " + row;
            return time_domain ? "The type B M threshold is invalid for " + row
                               : "The type B Decoupled Phase threshold is invalid for " + row;
        }
        // The range check runs only once every text is numeric, with blanks passed as kNullValue,
        // and its own wording is replaced here by a generic message.
        if (!threshold_range_message(values).empty()) return "Thresholds are not valid";
        return {};
    }
    // The zone must be a number from 0 to 99, the azimuth may be blank, and each origin must be a
    // number and cannot be blank.
    if (page == "Geographic Info") {
        const auto zone = number_of(f.zone);
        if (!zone) return "Map zone must be a number";
        if (*zone < 0 || *zone > 99) return "Map zone is invalid";
        if (!blank_or_numeric(f.azimuth)) return "Local grid azimuth must be a number";
        if (!is_numeric(f.local_easting)) return "Local grid easting origin must be a number";
        if (!is_numeric(f.local_northing)) return "Local grid northing origin must be a number";
        if (!is_numeric(f.map_easting)) return "Map grid easting origin must be a number";
        if (!is_numeric(f.map_northing)) return "Map grid northing origin must be a number";
        return {};
    }
    return {};
}

// The receiver and mode checks come before the per-page checks and are not skipped for an accepted
// header, so an Elrec or IPR receiver in a mode other than Time Domain is always refused. The
// pages are then checked in form order and the first message wins.
std::string store_header_message(const HeaderFormFields& f, const HeaderFormState& state,
                                 const Thresholds& thresholds, bool header_accepted) {
    if (trimmed(f.receiver_model).empty()) return "You must select a receiver type before continuing";
    if (trimmed(f.survey_mode).empty()) return "You must select a receiver operating mode before continuing";
    const std::string receiver = effective_receiver_model(f, state);
    const std::string u = upper(receiver);
    if ((starts_with(u, "ELR") || starts_with(u, "IPR")) && trimmed(f.survey_mode) != "Time Domain")
        return "The " + receiver + " does not support the " + trimmed(f.survey_mode) + " operating mode";
    for (const char* page : {"Survey Info", "Contractor Info", "Topo Info", "Threshold Info", "Geographic Info"}) {
        std::string m = validate_header_page(page, f, state, thresholds, header_accepted);
        if (!m.empty()) return m;
    }
    return {};
}

// Storing is required when the form has unsaved changes, or when there is neither a header file
// path nor an accepted header.
std::string start_done_message(const HeaderFormFields& f, const HeaderFormState& state,
                               const RunState& run) {
    if (trimmed(f.receiver_model).empty()) return "You must select a receiver type before continuing";
    if (trimmed(f.survey_mode).empty()) return "You must select a receiver operating mode before continuing";
    if (state.header_unsaved || (run.header_file_path.empty() && !run.header_accepted))
        return "You must store header file before continuing";
    return {};
}

// Builds the captions for the threshold page. When there is no mask label and no mask channel, the
// receiver's default channel is written into t, so this call changes the thresholds it is given.
ThresholdPageLabels threshold_page_labels(const std::string& survey_mode,
                                          const std::string& receiver_model, Thresholds& t) {
    ThresholdPageLabels l;
    const std::string mode = trimmed(survey_mode);
    for (int i = 0; i < kTypeACount; ++i) {
        l.type_a[i] = header_form_type_a_caption(i, mode, receiver_model);
        l.type_a_visible[i] = true;
    }
    if (mode != "Time Domain") {
        l.type_b_heads = {"Apparent Resistivity", "Raw Phase", "Decoupled Phase"};
        return l;
    }
    std::string head = trimmed(t.mask_channel_label);
    if (head.empty()) {
        if (t.mask_channel == kMaskChannelUnset) t.mask_channel = default_mask_channel(receiver_model);
        head = mask_channel_name(t.mask_channel, receiver_model);
    }
    l.type_b_heads = {"Apparent Resistivity", head, "M"};
    // In time-domain mode type-A rows 5, 9 and 10 are hidden; row 8 is shown and WI takes row 5's
    // place only for receivers whose name starts with IPR.
    const bool ipr = starts_with(upper(trimmed(receiver_model)), "IPR");
    l.type_a_visible[5] = false;
    l.type_a_visible[8] = ipr;
    l.wi_in_place_of_5 = ipr;
    l.type_a_visible[9] = false;
    l.type_a_visible[10] = false;
    return l;
}

// A cancelled box counts as blank, so the prompt repeats until a name of 1 to 16 characters is
// given; 16 is the same limit header_to_form cuts to.
std::string ask_user_receiver_model(const std::string& current, Interaction& ui) {
    for (;;) {
        const auto answer = ui.input_box("Enter Receiver Model Name", "Define Receiver Model", current);
        const std::string name = trimmed(answer.value_or(""));
        if (name.empty()) ui.message("You cannot use a blank for a model name");
        else if (name.size() > 16) ui.message("You cannot use a model name with more than 16 characters");
        else return name;
    }
}

// Moves forward from pages 2 to 6 and refuses any other page. Page 4 moves on without a check,
// page 5 builds the threshold captions (and may set the mask channel) before page 6 opens, and
// page 6 also waits until changed thresholds are written. Reaching page 7 disables Next, and any
// successful move enables Previous.
bool HeaderFormFlow::next(HeaderFormFields& f, const HeaderFormState& state, Thresholds& thresholds,
                          const RunState& run, Interaction& ui, ThresholdPageLabels* relabel) {
    auto check = [&](const char* p) {
        const std::string m = validate_header_page(p, f, state, thresholds, run.header_accepted);
        if (!m.empty()) ui.message(m);
        return m.empty();
    };
    int to = 0;
    switch (page) {
    case 2:
        if (!check("Survey Info")) return false;
        f.rx_model_label = effective_receiver_model(f, state);
        to = 3;
        break;
    case 3:
        if (!check("Contractor Info")) return false;
        to = 4;
        break;
    case 4: to = 5; break;
    case 5: {
        if (!check("Geographic Info")) return false;
        const ThresholdPageLabels l =
            threshold_page_labels(f.survey_mode, effective_receiver_model(f, state), thresholds);
        if (relabel) *relabel = l;
        to = 6;
        break;
    }
    case 6:
        if (!check("Threshold Info")) return false;
        if (run.thresholds_changed) {
            ui.message("You must write thresholds before continuing");
            return false;
        }
        to = 7;
        break;
    default: return false;
    }
    page = to;
    if (to == 7) next_enabled = false;
    previous_enabled = true;
    return true;
}

// Moves back from pages 3 to 7, checking the page being left; page 7 is checked as Topo Info.
// Reaching page 2 disables Previous, and any successful move enables Next.
bool HeaderFormFlow::previous(const HeaderFormFields& f, const HeaderFormState& state,
                              const Thresholds& thresholds, const RunState& run, Interaction& ui) {
    auto check = [&](const char* p) {
        const std::string m = validate_header_page(p, f, state, thresholds, run.header_accepted);
        if (!m.empty()) ui.message(m);
        return m.empty();
    };
    int to = 0;
    switch (page) {
    case 3:
        if (!check("Contractor Info")) return false;
        to = 2;
        break;
    case 4: to = 3; break;
    case 5:
        if (!check("Geographic Info")) return false;
        to = 4;
        break;
    case 6:
        if (!check("Threshold Info")) return false;
        if (run.thresholds_changed) {
            ui.message("You must write thresholds before continuing");
            return false;
        }
        to = 5;
        break;
    case 7:
        if (!check("Topo Info")) return false;
        to = 6;
        break;
    default: return false;
    }
    page = to;
    if (to == 2) previous_enabled = false;
    next_enabled = true;
    return true;
}

bool HeaderFormFlow::done(const HeaderFormFields& f, const HeaderFormState& state,
                          const Thresholds& thresholds, const RunState& run, Interaction& ui) {
    // The index is the page number; pages 0, 1, 4, 8 and 9 have no check.
    const char* checks[10] = {nullptr, nullptr, "Survey Info", "Contractor Info", nullptr,
                              "Geographic Info", "Threshold Info", "Topo Info", nullptr, nullptr};
    if (page >= 0 && page < 10 && checks[page]) {
        const std::string m = validate_header_page(checks[page], f, state, thresholds, run.header_accepted);
        if (!m.empty()) {
            ui.message(m);
            return false;
        }
    }
    if (page == 6 && run.thresholds_changed) {
        ui.message("You must store thresholds before continuing");
        return false;
    }
    // A successful finish resets the flow to page 1, as cancel does.
    cancel();
    return true;
}

// Page 1 is the starting page: Previous is off and Next is on.
void HeaderFormFlow::cancel() {
    page = 1;
    previous_enabled = false;
    next_enabled = true;
}

// Reads a transform in one of two layouts, chosen by the first line. A non-numeric first line is
// the projection followed by seven lines (eight in all); otherwise there are seven values followed
// by projection, hemisphere, datum and spheroid (eleven in all). In the old layout, hemisphere,
// datum and spheroid keep the header's current values.
int read_transform_file(const std::string& path, HeaderFormFields& f, SurveyHeader& header,
                        Interaction& ui) {
    bool ok = false;
    std::vector<std::string> lines = file_lines(path, ok);
    if (!ok || lines.empty()) {
        ui.message("Could not read transform from file");
        return -1;
    }
    const bool old_layout = !is_numeric(lines[0]);
    if (lines.size() < (old_layout ? 8u : 11u)) {
        ui.message("Could not read transform from file");
        return -1;
    }
    // Only the leading number of each line is kept, re-formatted as general_number text.
    auto num = [](const std::string& t) { return general_number(leading_number(t)); };
    std::string projection = header.map_projection, hemisphere = header.hemisphere,
                datum = header.datum, spheroid = header.spheroid;
    int at = 0;
    if (old_layout) projection = trimmed(lines[at++]);
    f.azimuth = num(lines[at++]);
    f.local_easting = num(lines[at++]);
    f.local_northing = num(lines[at++]);
    f.map_easting = num(lines[at++]);
    f.map_northing = num(lines[at++]);
    f.zone = num(lines[at++]);
    f.map_sheets = trimmed(lines[at++]);
    if (!old_layout) {
        projection = trimmed(lines[at++]);
        hemisphere = trimmed(lines[at++]);
        datum = trimmed(lines[at++]);
        spheroid = trimmed(lines[at++]);
    }
    header.map_projection = projection;
    header.hemisphere = hemisphere;
    header.datum = datum;
    header.spheroid = spheroid;
    // A blank map value falls back to the first list entry here, the projection included.
    f.map_projection = map_list_value(header_lists::projections, projection, false);
    f.hemisphere = map_list_value(header_lists::hemispheres, hemisphere, false);
    f.datum = map_list_value(header_lists::datums, datum, false);
    f.spheroid = map_list_value(header_lists::spheroids, spheroid, false);
    return 0;
}

// Writes the eleven lines in the order read_transform_file expects for its newer layout, each
// ending CR LF. The azimuth on the first line is what lets the reader tell this layout from the
// old one.
int write_transform_file(const std::string& path, const HeaderFormFields& f, Interaction& ui) {
    std::string text;
    for (const std::string* v : {&f.azimuth, &f.local_easting, &f.local_northing, &f.map_easting,
                                 &f.map_northing, &f.zone, &f.map_sheets, &f.map_projection,
                                 &f.hemisphere, &f.datum, &f.spheroid})
        text += *v + "\r\n";
    std::string error;
    if (!write_whole_file(path, text, error)) {
        ui.message(write_failure_message("Could not write transform from file", path, error));
        return -1;
    }
    return 0;
}

int read_topography_file(const std::string& path, std::vector<TopoPoint>& points, Interaction& ui) {
    points.clear();
    bool ok = false;
    const std::vector<std::string> lines = file_lines(path, ok);
    if (!ok) {
        ui.message("Error reading topo file on line " + format_signed_int(1));
        return -1;
    }
    auto fail = [&](const char* what, std::size_t line_number) {
        ui.message(std::string(what) + format_signed_int(static_cast<long long>(line_number)));
        points.clear();
        return -1;
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string line = lines[n];
        // A blank line (often the last) holds no point.
        if (trimmed(line).empty()) continue;
        TopoPoint p;
        if (contains(upper(line), "LINE")) {
            // Successive next_token calls take successive tokens off the working copy, so what
            // remains afterwards is the text that follows.
            p.easting = next_token(line);
            const auto v = number_of(line);
            if (trimmed(line).empty() || !v) return fail("Error decoding line number on line ", n + 1);
            p.northing = general_number(*v);
        } else {
            p.easting = next_token(line);
            if (!is_numeric(p.easting)) return fail("Error decoding local easting on line ", n + 1);
            const auto north = number_of(next_token(line));
            if (!north) return fail("Error decoding local northing on line ", n + 1);
            const auto elevation = number_of(next_token(line));
            if (!elevation) return fail("Error decoding elevation on line ", n + 1);
            p.northing = general_number(*north);
            p.elevation = general_number(*elevation);
        }
        points.push_back(std::move(p));
    }
    return 0;
}

// Every line, the last included, gets a CR LF, and the comments are replaced only when the file
// could be read.
int read_comment_file(const std::string& path, std::string& comments, Interaction& ui) {
    bool ok = false;
    const std::vector<std::string> lines = file_lines(path, ok);
    if (!ok) {
        ui.message("Error reading text file ");
        return -1;
    }
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    comments = text;
    return 0;
}

namespace {

// -2 when nothing was chosen or the file does not exist.
int choose_existing(std::string proposed, const char* filter, const char* title, std::string& path,
                    Interaction& ui) {
    // proposed is taken by value because choose_file rewrites it with the chosen path. A cancelled
    // chooser and a missing file both give -2 and leave path unchanged.
    if (choose_file(ui, proposed, filter, title) != 0) return -2;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(proposed, ec)) {
        ui.message("The specified file does not exist");
        return -2;
    }
    path = proposed;
    return 0;
}

constexpr const char* kTransformFilter = "Transform Files (*.rot)|*.rot|All files (*.*)|*.*";
constexpr const char* kTransformTitle = "Enter Name Coordinate Transform File";

}  // namespace

int choose_and_read_transform(HeaderFormFields& fields, SurveyHeader& header, Interaction& ui) {
    std::string path;
    // The -2 from the chooser is passed on unchanged, so callers can tell a cancel from a read
    // failure (-1).
    if (const int s = choose_existing("*.rot", kTransformFilter, kTransformTitle, path, ui); s != 0) return s;
    return read_transform_file(path, fields, header, ui);
}

int choose_and_write_transform(const HeaderFormFields& fields, Interaction& ui) {
    std::string path = "*.rot";
    // A cancelled save gives -1 here, not the -2 the read helpers return.
    if (choose_file(ui, path, kTransformFilter, kTransformTitle, true) != 0) return -1;
    // The chosen folder is kept when the extension is added.
    if (file_extension(path).empty()) path = file_folder(path) + file_stem(path) + ".rot";
    std::error_code ec;
    // An error while checking counts as no file, so no overwrite question is asked and the write
    // itself reports any failure.
    if (std::filesystem::exists(path, ec) &&
        ui.ask_overwrite("The specified file already exists, overwrite?") != Answer::yes)
        return -1;
    return write_transform_file(path, fields, ui);
}

int choose_and_read_topography(std::vector<TopoPoint>& points, Interaction& ui) {
    std::string path;
    if (const int s = choose_existing("*.xyz", "Topography XYZ Files (*.xyz)|*.xyz|All files (*.*)|*.*",
                                      "Enter Name of Topography xyz File", path, ui);
        s != 0)
        return s;
    // Like the transform, a cancel or missing file gives -2 and a bad file gives -1.
    return read_topography_file(path, points, ui);
}

int choose_and_read_comments(std::string& comments, Interaction& ui) {
    std::string path;
    if (const int s = choose_existing("*.txt", "Text Files (*.txt)|*.txt|All files (*.*)|*.*",
                                      "Enter Name of Text File", path, ui);
        s != 0)
        return s;
    // The comments are replaced only when the chosen file is read successfully.
    return read_comment_file(path, comments, ui);
}

}  // namespace korvel
