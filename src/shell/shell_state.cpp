/*
 * Keeps the main form's captions, lists and visibility and the menu bar in step with the run state
 * and the user's preferences. Everything works on one ShellState: its run values, form controls,
 * menus and prefs, with Interaction for dialogs, busy cursor and yielding. reset_run_state and
 * configure_for_data_type first fill the combo lists, then call apply_preferences. That order
 * matters, since apply_preferences builds the preference menus from those list entries and records
 * the chosen positions. The two functions then select the output combos by those positions.
 * set_working_mode shows one store frame at a time, first running the hooks that bring the mask,
 * statistics or threshold display up to date.
 */
#include "shell/shell_state.h"
#include "shell/resistivity_only.h"

#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/recent_files.h"
#include "shell/threshold_captions.h"

#include <filesystem>

namespace korvel {

namespace {

// Hourglass for the length of a mode switch, restored on every exit path.
class BusyGuard {
public:
    // Set in the constructor and cleared in the destructor, so an early return or exception inside
    // the guarded block still ends the busy state.
    explicit BusyGuard(Interaction& ui) : ui_(ui) { ui_.set_busy(true); }
    ~BusyGuard() { ui_.set_busy(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    Interaction& ui_;
};

// Caption and visibility are set together; callers that pass no visibility make the label visible.
void set_label(FormState& form, const std::string& name, const std::string& text,
               bool visible = true) {
    auto& c = form[name];
    c.text = text;
    c.visible = visible;
}

// True when there is no survey data to work on, which is when mask regeneration is skipped.
bool database_is_new_or_closed(const RunState& run) {
    return !run.database_open || run.new_database;
}

// Lists that follow the data type: output variables 0-3, mask variables,
// repeat types.
void fill_data_type_lists(ShellState& shell, const WindowRange& windows) {
    auto& run = shell.run;
    auto& form = shell.form;
    // The first three output-variable combos share one list and the fourth has its own; every
    // selection here goes back to the first entry.
    const bool rip = is_rip(run.survey_array_type);
    if (is_time_domain(run.survey_data_type)) {
        const auto vars = time_output_variables(run.mask_channel_label, run.survey_receiver_model,
                                                windows, rip);
        for (int i = 0; i < 3; ++i)
            form["Combo_outputvariable_" + std::to_string(i)].set_entries(vars, 0);
        form["Combo_outputvariable_3"].set_entries(
            time_output_variables_3(run.survey_receiver_model, windows), 0);
        form["Combo_maskvariable"].set_entries(
            time_mask_variables(run.mask_channel_label, run.mask_channel, windows), 0);
        form["Combo_repeattype"].set_entries(time_repeat_types(run.mask_channel_label), 0);
    } else {
        const auto vars = complex_output_variables(rip);
        for (int i = 0; i < 3; ++i)
            form["Combo_outputvariable_" + std::to_string(i)].set_entries(vars, 0);
        form["Combo_outputvariable_3"].set_entries(complex_output_variables_3(), 0);
        form["Combo_maskvariable"].set_entries(complex_mask_variables(), 0);
        form["Combo_repeattype"].set_entries(complex_repeat_types(), 0);
    }
}

// The Type B columns and failure counts of the time channel (raw phase)
// and M (DC phase); a survey of resistivities only has neither.
void show_chargeability_columns(FormState& form, bool on) {
    // These are the eight column labels for the second and third Type B quantities; the loop below
    // covers threshold boxes 16 to 23.
    for (const char* n : {"Label_typeB_1", "Label_typeB_2", "Label_failcount_3", "Label_failcount_5", "Label_nummask_2",
                          "Label_nummask_3", "Label_ptsmask_2", "Label_ptsmask_3"})
        form[n].visible = on;
    for (int box = 16; box <= 23; ++box) form["Text_threshold_" + std::to_string(box)].visible = on;
}

void time_domain_labels(ShellState& shell, bool resistivity_only) {
    auto& form = shell.form;
    const std::string& label = shell.run.mask_channel_label;
    set_label(form, "Label_basefreq_heading", "On-time(s)");
    set_label(form, "Label_typeB_0", "App Res");
    set_label(form, "Label_typeB_1", label);
    set_label(form, "Label_typeB_2", "M");
    set_label(form, "Label_threshold_2", "Minimum Vp (mV)");
    set_label(form, "Label_threshold_3", "Maximum Vp (mV)");
    set_label(form, "Label_threshold_4", "Max SD Mx/Mx (%)");
    // Threshold 5 has no time-domain meaning here, so its label and box are both hidden.
    set_label(form, "Label_threshold_5", "", false);
    form["Text_threshold_5"].visible = false;
    // The window-bit limits and minimum window count only show for IPR receivers.
    const bool ipr = is_ipr(shell.run.survey_receiver_model);
    set_label(form, "Label_bits_0", "Min Wi", ipr);
    set_label(form, "Label_bits_1", "Max Wi", ipr);
    set_label(form, "Label_threshold_8", "Min Number of Windows", ipr);
    form["Text_threshold_8"].visible = ipr;
    for (const char* n : {"Label_threshold_9", "Label_threshold_10"}) form[n].visible = false;
    for (const char* n : {"Text_threshold_9", "Text_threshold_10"}) form[n].visible = false;
    // Resistivities only: the decay checks cannot apply, and are not shown.
    // The captions are set with them, as the window shows every label as
    // the form holds it.
    set_label(form, "Label_decaymisfit", kMaxDecayMisfitCaption, !resistivity_only);
    set_label(form, "Label_decaydeviation", kMaxDecayDeviationCaption, !resistivity_only);
    for (const char* n : {"Text_decaymisfit", "Label_decaymask_0", "Text_decaydeviation", "Label_decaymask_1"})
        form[n].visible = !resistivity_only;
    set_label(form, "Label_failcount_3", label);
    set_label(form, "Label_failcount_5", "M");
    // The phase-sign labels belong to complex resistivity only.
    form["Label_failcount_4"].visible = false;
    form["Label_failcount_6"].visible = false;
    show_chargeability_columns(form, !resistivity_only);
}

void complex_labels(ShellState& shell) {
    auto& form = shell.form;
    set_label(form, "Label_basefreq_heading", "Freq (Hz)");
    set_label(form, "Label_typeB_0", "App Res");
    set_label(form, "Label_typeB_1", "Raw Phase");
    set_label(form, "Label_typeB_2", "DC Phase");
    set_label(form, "Label_threshold_2", "Min Signal (mV)");
    set_label(form, "Label_threshold_3", "Max Signal (mV)");
    set_label(form, "Label_threshold_4", "Raw Phase Max SD");
    set_label(form, "Label_threshold_5", "Max SEM (mrad)");
    form["Text_threshold_5"].visible = true;
    set_label(form, "Label_bits_0", "Min bits");
    set_label(form, "Label_bits_1", "Max bits");
    set_label(form, "Label_threshold_8", "Min resolution bits");
    set_label(form, "Label_threshold_9", "Min Rx Volts (V)");
    set_label(form, "Label_threshold_10", "Max EM coupling");
    for (const char* n : {"Text_threshold_8", "Text_threshold_9", "Text_threshold_10"})
        form[n].visible = true;
    // The decay-curve thresholds are for time-domain readings only.
    set_label(form, "Label_decaymisfit", kMaxDecayMisfitCaption, false);
    set_label(form, "Label_decaydeviation", kMaxDecayDeviationCaption, false);
    for (const char* n : {"Text_decaymisfit", "Label_decaymask_0", "Text_decaydeviation", "Label_decaymask_1"})
        form[n].visible = false;
    set_label(form, "Label_failcount_3", "Raw");
    set_label(form, "Label_failcount_5", "DC");
    // The phase sign after "Raw" and "DC".
    set_label(form, "Label_failcount_4", "\u03A6");
    set_label(form, "Label_failcount_6", "\u03A6");
    show_chargeability_columns(form, true);
}

// First entry whose text contains `wanted`; the first entry when none does.
int position_containing(const std::vector<std::string>& texts, const std::string& wanted) {
    // Plain substring search: "M1" finds "M12". An empty wanted text matches the first entry,
    // since find("") always succeeds.
    for (int i = 0; i < static_cast<int>(texts.size()); ++i)
        if (texts[i].find(wanted) != std::string::npos) return i;
    return 0;
}

std::vector<std::string> texts_of(const EntryList& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& e : list) out.push_back(e.text);
    return out;
}

// One menu item per list entry, the preferred one checked; returns its position.
int fill_preference_menu(MenuState& menus, const std::string& group, const EntryList& list,
                         const std::string& preference) {
    // The group's old items are dropped, so the menu always mirrors the list as it stands.
    auto& items = menus.group(group);
    items.clear();
    for (const auto& e : list) items.push_back({e.text, e.code, false, true, true});
    // The search runs on entry texts only, so codes play no part in choosing the checked item.
    const int chosen = list.empty() ? 0 : position_containing(texts_of(list), preference);
    menus.check_only(group, chosen);
    return chosen;
}

}  // namespace

std::string version_label(const std::string& version_text) {
    // Builds the caption shown in Label_version from the version text.
    return "Version " + version_text + " April 2005";
}

void show_file_menu(ShellState& shell, bool show) {
    auto& menus = shell.menus;
    // Exit follows the show flag in both directions. When showing while the section frame is
    // visible, the function stops here and the other file items stay hidden.
    menus.show("menu_exit", show);
    if (show && shell.form.at("Frame_section").visible && shell.form.has("Frame_section")) return;
    menus.show_all({"menu_new_database", "menu_new_from_receiver_file", "menu_open_database", "menu_open_server_survey",
                    "menu_close_database",
                    "menu_sep_preferences", "menu_sep_print", "menu_options", "menu_sep_edit",
                    "menu_delete_line", "menu_sep_exit"},
                   show);
    for (auto& item : menus.group(kGroupRecentFiles)) item.visible = show;
}

void reset_run_state(ShellState& shell, Interaction& ui) {
    auto& run = shell.run;
    auto& form = shell.form;
    auto& menus = shell.menus;

    // Puts back the compiled version text in case anything changed it during the run.
    run.version_text = kVersionText;
    set_label(form, "Label_version", version_label(run.version_text));

    auto& coord = form["Combo_coord"];
    // Selection -1 leaves no convention chosen, so the user must pick one for the next import.
    coord.set_entries(coordinate_convention_list(), -1);
    coord.visible = true;
    set_label(form, "Label_coord", "Tx/Rx Coordinate Convention");

    auto& basefreq = form["Combo_basefrequency"];
    basefreq.clear();
    basefreq.visible = true;
    set_label(form, "Label_basefrequency", "Base Frequency to read");

    // A reset state counts as a new database until a survey is opened. database_is_new_or_closed
    // then keeps set_working_mode from regenerating a mask.
    run.new_database = true;
    run.survey_data_type.clear();
    run.survey_array_type.clear();
    run.survey_receiver_model.clear();
    run.header_file_path.clear();
    // With the channel unset, configure_for_data_type later picks the receiver's default channel.
    run.mask_channel = kMaskChannelUnset;
    run.mask_channel_label.clear();
    run.abort_requested = false;
    run.mask_up_to_date = false;
    run.thresholds_changed = false;
    run.header_accepted = false;
    run.statistics_current = false;
    run.threshold_display_current = false;
    menus.check("menu_select_channels", false);
    menus.check("menu_override_spacing", false);

    auto& receiver = form["Combo_receiver"];
    receiver.set_entries(receiver_list(), -1);
    receiver.enabled = true;
    auto& datatype = form["Combo_datatype"];
    datatype.set_entries(data_type_list(), -1);
    datatype.enabled = true;

    // Only the import frame stays visible, which puts the form back in import mode.
    for (int m = 0; m < kModeCount; ++m) form[store_frame_name(m)].visible = (m == kModeImport);
    basefreq.enabled = true;
    form["Text_aspacing"].enabled = true;
    form["Combo_arraytype"].enabled = true;
    form["Frame_createdatabase"].visible = false;
    form["Frame_open"].visible = true;
    form["Picture_open"].visible = true;

    show_file_menu(shell, true);
    // Every menu a section display hid, as a survey opened over it ends it.
    menus.show_all({"menu_import_ip_data", "menu_define_survey", "menu_line_header",
                    "menu_time_channels", "menu_output", "menu_thresholds",
                    "menu_recalc_chargeabilities", "menu_flip_polarity", "menu_database",
                    "menu_statistics"});
    // These commands need an open survey, so they stay disabled until one is configured.
    menus.enable_all({"menu_define_survey", "menu_line_header", "menu_time_channels",
                      "menu_output", "menu_thresholds", "menu_recalc_resistivity",
                      "menu_recalc_chargeabilities", "menu_flip_polarity", "menu_database",
                      "menu_statistics"},
                     false);
    menus.show_all({"menu_select_time_channel", "menu_sep_time_channel"}, false);
    menus.group(kGroupTimeChannel).clear();
    menus.group(kGroupDeleteLine).clear();
    apply_database_state(menus, DatabaseState::none);
    menus.show("menu_sep_recent_files", true);
    menus.caption = main_caption(false, {});
    run.time_channel_menu_count = 1;
    run.line_menu_count = 1;

    form["Text_filelist"].text.clear();
    form["Frame_section"].visible = false;

    for (int i = 0; i < 3; ++i)
        form["Combo_outputvalue_" + std::to_string(i)].set_entries(output_value_list(), 0);
    // Entry 8 is chosen by code, not position, for the second output value.
    form["Combo_outputvalue_1"].select_code(8);  // "No. Valid Readings"
    // An empty window range, because no survey's windows are known yet.
    fill_data_type_lists(shell, WindowRange{});

    form["Combo_arraytype"].set_entries(array_type_list(), 0);
    for (const char* n : {"Combo_channel_0", "Combo_channel_1"})
        form[n].set_entries({{"Ex", 0}, {"Ey", 1}}, 0);
    for (const char* n : {"Combo_transmitter_0", "Combo_transmitter_1"}) form[n].clear();
    form["Frame_readstats"].visible = false;

    // Must come last: it builds the preference menus from the combo entries filled above and
    // writes the preference file.
    apply_preferences(shell, ui);
}

void set_receiver_list_for_survey(ShellState& shell) {
    auto& receiver = shell.form["Combo_receiver"];
    const std::string model = trim_text(shell.run.survey_receiver_model);
    // GDP surveys may switch between the two GDP models: GDP-16 is selected when the survey says
    // so, and any other GDP model selects GDP-32.
    if (is_gdp(model)) {
        receiver.set_entries({{"GDP-16", 1}, {"GDP-32", 2}}, model == "GDP-16" ? 0 : 1);
        receiver.enabled = true;
    } else {
        int code = 0;
        // Code stays 0 when the model is not in the receiver list; if a name repeats, the last
        // match wins.
        for (const auto& e : receiver_list())
            if (e.text == model) code = e.code;
        receiver.set_entries({{model, code}}, 0);
        // A non-GDP survey's receiver is fixed, so the single-entry combo is locked.
        receiver.enabled = false;
    }
}

void configure_for_data_type(ShellState& shell, const WindowRange& windows,
                             const std::string& a_spacing_text, Interaction& ui) {
    auto& run = shell.run;
    auto& form = shell.form;
    auto& menus = shell.menus;

    form["Text_aspacing"].text = a_spacing_text;

    if (is_time_domain(run.survey_data_type)) {
        menus.show_all({"menu_decoupling_method", "menu_remove_phase_flips",
                        "menu_recalc_decoupled_phase", "menu_flip_polarity"},
                       false);
        menus.show_all({"menu_chargeability_method", "menu_recalc_chargeabilities",
                        "menu_recalc_decay_curves", "menu_select_time_channel", "menu_sep_time_channel"});
        // An existing channel choice is kept, so reconfiguring does not undo the user's time
        // channel.
        if (run.mask_channel == kMaskChannelUnset)
            run.mask_channel = default_mask_channel(run.survey_receiver_model);
        run.mask_channel_label = mask_channel_label(run.mask_channel, run.survey_receiver_model);
        auto& items = menus.group(kGroupTimeChannel);
        items.clear();
        for (const auto& t : time_channel_menu(run.survey_receiver_model, windows, run.mask_channel))
            items.push_back({t.caption, t.channel, t.checked, true, true});
        // Records how many time-channel items were built, for code that counts menu entries.
        run.time_channel_menu_count = static_cast<int>(items.size());
        fill_data_type_lists(shell, windows);
        // Decay checks and the chargeability columns are hidden for a four-electrode survey with
        // no decay windows.
        time_domain_labels(shell, is_resistivity_only(run.survey_array_type, windows));
        menus.enable("menu_time_channels", true);
    } else {
        menus.show_all({"menu_decoupling_method", "menu_remove_phase_flips",
                        "menu_recalc_decoupled_phase"});
        menus.show_all({"menu_chargeability_method", "menu_recalc_chargeabilities", "menu_recalc_decay_curves",
                        "menu_flip_polarity", "menu_select_time_channel", "menu_sep_time_channel"},
                       false);
        menus.group(kGroupTimeChannel).clear();
        run.time_channel_menu_count = 1;
        fill_data_type_lists(shell, windows);
        complex_labels(shell);
        menus.enable("menu_time_channels", false);
    }

    // Polarity flipping is offered for RIP surveys even after the time-domain branch hid it.
    if (is_rip(run.survey_array_type)) {
        menus.show("menu_flip_polarity", true);
        menus.enable("menu_flip_polarity", true);
    }
    // Rebuilds the preference menus from the lists just filled; this also sets the preferred
    // indices used below.
    apply_preferences(shell, ui);
    for (int i = 0; i < 3; ++i) {
        auto& value = form["Combo_outputvalue_" + std::to_string(i)];
        // An output value position beyond the list falls back to 0. An output variable position
        // out of range leaves the list's first entry selected, as filled above.
        value.selected = shell.prefs.preferred_output_value < static_cast<int>(value.entries.size())
                             ? shell.prefs.preferred_output_value
                             : 0;
        auto& variable = form["Combo_outputvariable_" + std::to_string(i)];
        if (shell.prefs.preferred_output_variable < static_cast<int>(variable.entries.size()))
            variable.selected = shell.prefs.preferred_output_variable;
    }
    // -1 only when the fourth variable list is empty.
    form["Combo_outputvariable_3"].selected = form["Combo_outputvariable_3"].entries.empty() ? -1 : 0;

    // Location import applies only to gradient-array surveys.
    menus.show("menu_import_locations", trim_text(run.survey_array_type) == kGradientArray);
}

void set_working_mode(ShellState& shell, int mode, const ShellHooks& hooks, Interaction& ui) {
    auto& run = shell.run;
    auto& form = shell.form;
    auto& menus = shell.menus;
    const auto call = [](const std::function<void()>& hook) {
        if (hook) hook();
    };

    // Leaving the thresholds frame with a stale mask rebuilds it first, so other frames do not see
    // outdated masking. This check reads the frame shown before the switch.
    if (form.visible_mode() == kModeThresholds && !run.mask_up_to_date &&
        !database_is_new_or_closed(run)) {
        call(hooks.regenerate_mask);
    }

    // Yielding before and after the busy block lets the form repaint around the switch.
    ui.yield();
    {
        BusyGuard busy(ui);

        if (mode == kModeImport && run.database_open) {
            set_receiver_list_for_survey(shell);
            auto& datatype = form["Combo_datatype"];
            // The combo is locked to the survey's own data type. Code 0 stands for time domain and
            // 1 for the other type, matching how the type is tested.
            datatype.set_entries({{trim_text(run.survey_data_type),
                                   is_time_domain(run.survey_data_type) ? 0 : 1}},
                                 0);
            datatype.enabled = false;
            if (is_time_domain(run.survey_data_type)) {
                // Time-domain surveys have no base frequency to choose.
                form["Combo_basefrequency"].visible = false;
                form["Label_basefrequency"].visible = false;
            }
            const std::string array = trim_text(run.survey_array_type);
            // The coordinate convention is asked only for GDP surveys that are neither gradient
            // nor RIP arrays; its selection is cleared so the user must pick it again.
            const bool coord = is_gdp(run.survey_receiver_model) && array != kGradientArray &&
                               array != kRip;
            form["Combo_coord"].visible = coord;
            form["Label_coord"].visible = coord;
            form["Combo_coord"].selected = -1;
        }

        // Applied only on entering the output frame, so the user's choices are not overwritten
        // while staying in it.
        if (mode == kModeOutput && run.database_open && form.visible_mode() != kModeOutput) {
            auto& value = form["Combo_outputvalue_0"];
            if (shell.prefs.preferred_output_value < static_cast<int>(value.entries.size()))
                value.selected = shell.prefs.preferred_output_value;
            auto& variable = form["Combo_outputvariable_0"];
            if (shell.prefs.preferred_output_variable < static_cast<int>(variable.entries.size()))
                variable.selected = shell.prefs.preferred_output_variable;
        }

        for (int m = 0; m < kModeCount; ++m) form[store_frame_name(m)].visible = (m == mode);

        // Statistics are computed lazily, on entering their frame and only when stale.
        if (mode == kModeStatistics && run.database_open && !run.statistics_current)
            call(hooks.compute_statistics);

        const bool thresholds = mode == kModeThresholds;
        if (thresholds) {
            form["Command_cancelchanges"].enabled = false;
            // A mask rebuild takes precedence; the display refresh is only needed when the mask is
            // current but the display is not.
            if (!run.mask_up_to_date)
                call(hooks.regenerate_mask);
            else if (!run.threshold_display_current)
                call(hooks.refresh_threshold_display);
        }
        menus.enable_all({"menu_thresholds_null", "menu_thresholds_default", "menu_select_time_channel"},
                         thresholds);
        // A threshold file is read or written from any frame of an open
        // survey: the command shows the thresholds frame first.
        menus.enable_all({"menu_read_thresholds", "menu_write_thresholds"}, thresholds || run.database_open);
        form["Frame_readstats"].visible = false;
    }
    ui.yield();
}

void apply_preferences(ShellState& shell, Interaction& ui) {
    auto& prefs = shell.prefs;
    auto& menus = shell.menus;
    auto& form = shell.form;
    const bool time_domain = is_time_domain(shell.run.survey_data_type);

    // The recent-file menu is rebuilt from prefs and the survey name.
    rebuild_recent_file_menu(menus, prefs, shell.survey_name);
    // Each preferred position comes from matching the stored caption against the current list by
    // substring, so it follows the list when the data type changes.
    prefs.preferred_output_value = fill_preference_menu(
        menus, kGroupOutputValue, form["Combo_outputvalue_0"].entries, prefs.output_value);
    prefs.preferred_output_variable =
        fill_preference_menu(menus, kGroupOutputVariable, form["Combo_outputvariable_0"].entries,
                             time_domain ? prefs.output_time_variable
                                         : prefs.output_frequency_variable);
    prefs.default_plot =
        fill_preference_menu(menus, kGroupDefaultPlot, form["Combo_repeattype"].entries,
                             time_domain ? prefs.time_plot : prefs.frequency_plot);

    // Any method other than weighted checks the simple-sum item.
    const bool weighted = prefs.chargeability_method == kChargeabilityWeighted;
    menus.check("menu_weighted_average", weighted);
    menus.check("menu_simple_sum", !weighted);
    menus.check("menu_convention_geosoft", prefs.geosoft_convention);
    menus.check("menu_convention_zonge", !prefs.geosoft_convention);
    menus.check("menu_coloured_lines", prefs.coloured_lines);
    menus.check("menu_dashed_lines", prefs.dashed_lines);
    menus.check("menu_line_markers", prefs.line_markers);

    // The preferences are written back on every call while a preference path is known.
    if (!shell.prefs_path.empty()) write_preferences(shell.prefs_path, prefs, shell.run, ui);

    std::error_code ec;
    const std::string picture = trim_text(prefs.opening_picture);
    // The picture is used only when it names an existing regular file. Filesystem errors go to ec
    // and count as no picture.
    form["Picture_open"].text =
        (!picture.empty() && std::filesystem::is_regular_file(picture, ec)) ? picture : "";
}

ResizeDecision decide_main_window_resize(int width_twips, int height_twips, bool minimised,
                                         bool in_progress) {
    ResizeDecision d;
    // Returns the default-constructed decision while minimised or during a resize already under
    // way, so nested resize events do nothing.
    if (minimised || in_progress) return d;
    const int area_w = width_twips - kFrameWidthTwips;
    const int area_h = height_twips - kFrameHeightTwips;
    // Both client-area dimensions must exceed their minimums strictly; otherwise the window is
    // sized back.
    if (area_w > kMinAreaWidthTwips && area_h > kMinAreaHeightTwips) {
        d.kind = ResizeDecision::Kind::accept;
        d.area_width = area_w;
        d.area_height = area_h;
    } else {
        d.kind = ResizeDecision::Kind::spring_back;
    }
    return d;
}

bool command_keeps_notes_window(const std::string& menu_name) {
    // Exact name matches only; the time-channel group name covers every item in that group.
    static const char* const keep[] = {
        "menu_whats_new",  "menu_show_processing_log", "menu_coloured_lines",
        "menu_dashed_lines", "menu_line_markers",       "menu_opening_picture",
        "menu_import_locations", "menu_transform_location", kGroupTimeChannel};
    for (const char* k : keep)
        if (menu_name == k) return true;
    return false;
}

void choose_preference_item(ShellState& shell, const std::string& group, int index) {
    auto& items = shell.menus.group(group);
    // An index outside the group is ignored and nothing changes.
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    shell.menus.check_only(group, index);
    const std::string& caption = items[index].caption;
    const bool time_domain = is_time_domain(shell.run.survey_data_type);
    auto& prefs = shell.prefs;
    if (group == kGroupOutputValue) {
        // Both the caption and the position are stored. apply_preferences finds the caption again
        // by substring when lists are rebuilt.
        prefs.output_value = caption;
        prefs.preferred_output_value = index;
    } else if (group == kGroupOutputVariable) {
        (time_domain ? prefs.output_time_variable : prefs.output_frequency_variable) = caption;
        prefs.preferred_output_variable = index;
    } else if (group == kGroupDefaultPlot) {
        (time_domain ? prefs.time_plot : prefs.frequency_plot) = caption;
        prefs.default_plot = index;
    }
}

void ask_max_nlevel(ShellState& shell, Interaction& ui) {
    const auto answer = ui.input_box("Enter maximum N level", "Maximum N Level",
                                     std::to_string(shell.prefs.max_nlevel));
    // A cancelled dialog or a blank answer leaves the level unchanged.
    if (!answer) return;
    const std::string text = trim_text(*answer);
    if (text.empty()) return;
    double value = 0;
    const bool numeric = parse_number(text, value);
    // A number below 1 gets its own message. For example, "0.5" is numeric but below 1, while
    // "abc" fails parsing and gets the general message below.
    if (numeric && value < 1) {
        ui.message("The Maximum N level must be 1 or larger");
        return;
    }
    // Numbers are passed through whole_number with bounds 1 and INT32_MAX; an empty result is
    // reported as invalid.
    const auto level = numeric ? whole_number(value, 1, INT32_MAX) : std::nullopt;
    if (!level) {
        ui.message("The specified value is not valid");
        return;
    }
    shell.prefs.max_nlevel = static_cast<int>(*level);
}

void choose_checked_pair(ShellState& shell, const std::string& menu_name) {
    static const std::pair<const char*, const char*> pairs[] = {
        {"menu_weighted_average", "menu_simple_sum"},
        {"menu_standard_decoupling", "menu_coggon_decoupling"},
        {"menu_magnitude_phase", "menu_real_imaginary"},
        {"menu_convention_geosoft", "menu_convention_zonge"}};
    // Each pair acts as a radio group: the chosen item is checked and its partner unchecked. Names
    // in no pair change nothing here.
    for (const auto& [a, b] : pairs) {
        if (menu_name != a && menu_name != b) continue;
        shell.menus.check(a, menu_name == a);
        shell.menus.check(b, menu_name == b);
    }
    // Of the four pairs, only the chargeability pair is stored in prefs here.
    if (menu_name == "menu_weighted_average")
        shell.prefs.chargeability_method = kChargeabilityWeighted;
    if (menu_name == "menu_simple_sum") shell.prefs.chargeability_method = kChargeabilitySimpleSum;
}

void toggle_line_style(ShellState& shell, const std::string& menu_name) {
    bool* flag = nullptr;
    if (menu_name == "menu_coloured_lines") flag = &shell.prefs.coloured_lines;
    if (menu_name == "menu_dashed_lines") flag = &shell.prefs.dashed_lines;
    if (menu_name == "menu_line_markers") flag = &shell.prefs.line_markers;
    // Names other than the three line-style items are ignored.
    if (!flag) return;
    *flag = !*flag;
    shell.menus.check(menu_name, *flag);
}

std::optional<int> calendar_days_to_add(const std::string& text) {
    const std::string t = trim_text(text);
    double days = 0;
    // Empty, non-numeric and below-1 texts all give no count.
    if (t.empty() || !parse_number(t, days) || days < 1) return std::nullopt;
    // A day count beyond any calendar is no count at all.
    if (days > 3'000'000) return std::nullopt;
    // The cast truncates fractions: "2.7" gives 2 days.
    return static_cast<int>(days);
}

}  // namespace korvel
