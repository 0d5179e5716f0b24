/*
 * Turns the working form's choices into a section request and drives the section frame over the
 * working mode. display_section reads the request, points the repeat-graph list at the matching
 * graph, hides the station grid and the menus in kSectionHiddenMenus, then loads the chosen line
 * and its masks and builds the table; the colour and histogram commands are enabled only when that
 * table has valid colour classes. save_gradient_reading writes one gradient reading and loads the
 * whole line again, and close_section undoes the frame and menu changes.
 */
#include "qc/section_commands.h"

#include "database/engine.h"
#include "shell/interaction.h"
#include "shell/keep_alive.h"
#include "shell/text_utils.h"

#include <exception>

namespace korvel {

namespace {

// The list's chosen entry, else its first entry, so a RIP chooser nobody touched still names a
// transmitter or channel; empty text when the list has no entries.
std::string chosen_or_first(const ControlState& list) {
    if (list.selected >= 0) return list.selected_text();
    return list.entries.empty() ? std::string{} : list.entries.front().text;
}

}  // namespace

// Variable 0 gives graph code 1, variable 1 gives code 2 and variable 2 gives code 0
// (kGraphAppRes); any other variable has no matching graph.
int repeat_type_for_variable(int variable) {
    switch (variable) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0;
    default: return -1;
    }
}

SectionRequest section_request(const SectionContext& c) {
    FormState& form = c.shell.form;
    SectionRequest r;
    r.survey = c.survey;
    // -1 when no variable is chosen, which display_section refuses with a message.
    r.variable = form["Combo_outputvariable_1"].selected_code(-1);
    r.variable_caption = trim_text(form["Combo_outputvariable_1"].selected_text());
    r.value_code = form["Combo_outputvalue_1"].selected;
    // No value chosen: the mean is shown.
    if (r.value_code < 0) r.value_code = kValueMean;
    // Thresholds count as applied whenever the current-mask label holds any text that is not
    // blank.
    r.thresholds_applied = !trim_text(form["Label_currentmask"].text).empty();
    r.channel_label = c.shell.run.mask_channel_label;
    r.rip_transmitter = chosen_or_first(form["Combo_transmitter_0"]);
    r.rip_channel = chosen_or_first(form["Combo_channel_0"]);
    r.marks = c.marks;
    return r;
}

std::optional<SectionTable> display_section(SectionContext& c) {
    FormState& form = c.shell.form;
    const SectionRequest r = section_request(c);
    // Done before the variable check, but only for a variable that has a graph, so a refused
    // request leaves the repeat type as it was.
    if (const int graph = repeat_type_for_variable(r.variable); graph >= 0) form["Combo_repeattype"].select_code(graph);
    if (r.variable < 0) {
        c.ui.message("Please select which variable to display");
        return std::nullopt;
    }
    form["Grid_station_values"].visible = false;
    // Disabled here so that every early return below leaves them off; only a table with valid
    // classes turns them on again.
    form["Command_colsect_0"].enabled = false;
    form["Command_hist"].enabled = false;
    form["Label_section_caption"].text = section_caption(r);
    form["Label_section_caption"].visible = !form["Label_section_caption"].text.empty();
    form["Frame_section"].visible = true;
    // The File menu stays as it is: the same entries in the same places
    // over a section as anywhere else.
    for (const char* name : kSectionHiddenMenus) c.shell.menus.show(name, false);
    // With no database open, the frame is shown but nothing is loaded and no message is given.
    if (!c.db) return std::nullopt;
    try {
        // A threshold-based count needs the mask definitions; an empty table stops before the line
        // is loaded.
        if (r.thresholds_applied && c.db->scalar_long("SELECT COUNT(*) FROM [Mask Definition Table]") == 0) {
            c.ui.message("There is no current mask set, please read one from file");
            return std::nullopt;
        }
        LineLoadSurvey load = c.survey;
        load.section_shown = true;
        std::string line, tx;
        // Gradient surveys load every line at once; RIP surveys load by the chosen channel and
        // transmitter; every other survey loads the line list's selection.
        if (trim_text(load.array_type) == "Gradient Array") {
            line = "ALL";
        } else if (trim_text(load.array_type) == "RIP") {
            line = r.rip_channel;
            tx = r.rip_transmitter;
        } else {
            line = form["Combo_linelist_1"].selected_text();
        }
        // A negative result is a failed load: the arrays are cleared so the grid shows nothing.
        if (load_survey_line(*c.db, c.arrays, load, line, tx, c.ui) < 0) {
            c.arrays.clear_arrays();
            return std::nullopt;
        }
        if (!c.arrays.masks_loaded) load_line_masks(*c.db, c.arrays);
        if (c.marks) c.marks->line_loaded(c.arrays.min_block, c.arrays.max_block, c.arrays.min_date, c.arrays.max_date);
        KeepAlive turn(c.ui);
        // The callback lets the interface stay responsive while the table walks the cells.
        SectionTable t = build_section_table(c.arrays, r, [&turn] { turn(); });
        const bool classes = t.classes.valid;
        form["Command_colsect_0"].enabled = classes;
        form["Command_hist"].enabled = classes;
        return t;
    } catch (const std::exception& e) {
        c.ui.message(std::string("An error occured while generating data: ") + e.what());
        return std::nullopt;
    }
}

bool save_gradient_reading(SectionContext& c, int row, const GradientPositions& boxes) {
    // row is counted from 1; a row outside the loaded line returns false without any message.
    if (!c.db || row < 1 || row > c.arrays.num_rows()) return false;
    const std::string refusal = save_gradient_positions(*c.db, c.arrays, row, boxes, c.survey.data_type);
    if (!refusal.empty()) {
        c.ui.message(refusal);
        return false;
    }
    electrode_correction_saved(c.shell.run, c.arrays);
    LineLoadSurvey load = c.survey;
    load.section_shown = true;
    // Loaded again as "ALL", as display_section does for gradient surveys; the load's result is
    // not checked, so true means only that the positions were written.
    load_survey_line(*c.db, c.arrays, load, "ALL", "", c.ui);
    return true;
}

void close_section(ShellState& shell) {
    shell.form["Frame_section"].visible = false;
    for (const char* name : kSectionHiddenMenus) shell.menus.show(name, true);
}

}  // namespace korvel
