/*
 * Runs the repeat editor's commands over a shared RepeatEditorState and RepeatContext: opening an
 * editor on a station, captioning it, and setting which form controls show for the survey type and
 * for the grid or plot view. Clicks on cells and toggle boxes go to RepeatEditor, and the phase
 * boxes are refreshed when something changed. Stepping, Done and the RIP choosers write an edited
 * station through save_station before the editor leaves it, and the saved flag this sets makes
 * close_editor count pass and fail again. The RIP choosers check a new transmitter and channel
 * against the database, and for the editor's chooser they load the line again and reopen on the
 * same receiver.
 */
#include "qc/repeat_editor_commands.h"

#include "database/engine.h"
#include "processing/geometry.h"
#include "qc/masks.h"
#include "shell/form_state.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// Slot of a row's values read as the receiver ID.
constexpr std::size_t kRxIdSlot = 29;

// Trimmed before comparing, so padded stored text still matches.
bool is_type(const std::string& value, const char* type) { return trim(value) == type; }
bool rip(const RepeatSurvey& s) { return is_type(s.survey.array_type, "RIP"); }
bool gradient(const RepeatSurvey& s) { return is_type(s.survey.array_type, "Gradient Array"); }
bool time_domain(const RepeatSurvey& s) { return is_type(s.survey.data_type, "Time Domain"); }

// Empty when the form has no such control.
std::string chosen_text(const FormState& form, const std::string& name) {
    return form.has(name) ? form.at(name).selected_text() : std::string{};
}

// 0 for a level index outside level_values.
double level_value(const LineArrays& a, int n) {
    return n >= 0 && n < static_cast<int>(a.level_values.size()) ? a.level_values[static_cast<std::size_t>(n)] : 0;
}

// The average raw and decoupled phase of the used readings, for the boxes
// beside the plot of a complex-resistivity station.
void show_station_boxes(FormState& form, const RepeatEditorState& s) {
    // Only complex-resistivity stations fill these boxes; a closed editor or a time-domain survey
    // leaves them empty.
    if (!s.shown || time_domain(s.survey)) {
        form["Text_raw"].text.clear();
        form["Text_dc"].text.clear();
        return;
    }
    // The cells are picked by fixed row and column index, so any change to the statistics table's
    // layout changes what these boxes show.
    const auto rows = repeat_statistics_rows(s.editor);
    form["Text_raw"].text = rows[2][2];
    form["Text_dc"].text = rows[2][3];
}

void show_controls(FormState& form, const RepeatEditorState& s) {
    form["Frame_repeat"].visible = s.shown;
    // Captions are set on every call, so they hold whatever else changed them.
    for (auto [name, caption] : {std::pair{"Label_graph", "Graph"}, std::pair{"Label_raw", "Raw Phz"},
                                 std::pair{"Label_dc", "DC Phz"}, std::pair{"Label_transmitter_1", "Transmitter"},
                                 std::pair{"Label_channel_1", "Channel"}})
        form[name].text = caption;
    const bool is_rip = rip(s.survey);
    // RIP shows only the N and S buttons, the two steps with a row step and no column step; the
    // diagonals and previous and next are hidden.
    for (const RepeatStep& step : kRepeatSteps)
        form[step.control].visible = !is_rip || (step.column_step == 0 && step.row_step != 0);
    // The caption names the view a press switches to.
    form["Command_display_repeats"].text = s.plot_shown ? "Display Data" : "Display Plot";
    // The editor's RIP choosers show only with the grids, not the plot.
    for (const char* n : {"Label_transmitter_1", "Combo_transmitter_1", "Label_channel_1", "Combo_channel_1"})
        form[n].visible = is_rip && !s.plot_shown;
    for (const char* n : {"Label_graph", "Combo_repeattype", "Frame_repeat_plot", "Frame_toggle", "wdgraph_repeats"})
        form[n].visible = s.plot_shown;
    for (const char* n : {"Label_raw", "Text_raw", "Label_dc", "Text_dc"})
        form[n].visible = s.plot_shown && !time_domain(s.survey);
    for (const char* n : {"Grid_repeats", "Grid_repeatstats"}) form[n].visible = !s.plot_shown;
    // Runs last so that a hidden editor also clears the boxes.
    show_station_boxes(form, s);
}

// Writes an edited station; the statistics no longer agree with the codes.
void save_station(RepeatContext& c, RepeatEditorState& s) {
    // Does nothing when no edit is pending or no database is open, so callers may call it
    // unconditionally.
    if (!s.editor.is_open() || !s.editor.edited() || !c.db) return;
    s.editor.save(*c.db, c.arrays);
    // Makes close_editor count pass and fail again from the database.
    s.saved = true;
    c.run.statistics_current = false;
}

// Same order as the fields of GradientPositions, which show_gradient_positions and
// typed_gradient_positions both rely on.
const char* const kGradientBoxes[6] = {"Text_TxX1", "Text_TxX2", "Text_TxY", "Text_RxX1", "Text_RxX2", "Text_RxY"};

void close_editor(RepeatContext& c, RepeatEditorState& s) {
    MaskCounts& counts = c.thresholds.counts;
    // Counts are made again only when a station was written since the editor came up; otherwise
    // the counts already held are kept.
    if (c.db && s.saved) counts = count_pass_fail(*c.db, c.survey.survey.array_type);
    // The Type A failures are those of the last application, as stored.
    if (c.db && counts.valid) {
        counts.failed = stored_failure_counts(*c.db);
        // -1 marks each Type A threshold that is not set.
        for (int i = 0; i < kTypeACount; ++i)
            if (!c.survey.thresholds.is_set(i)) counts.failed[static_cast<std::size_t>(i)] = -1;
        show_counts(c.form, counts);
    }
    // shown must be false before show_controls, so the frame and the phase boxes go down.
    s.shown = false;
    s.plot_shown = false;
    s.saved = false;
    s.toggle_offset = 0;
    hide_gradient_positions(c.form, s);
    show_controls(c.form, s);
}

}  // namespace

// point is empty when p is outside 1..num_plot_points. RIP captions read the section's choosers
// (index 0), and take the receiver ID from the cell's first row, or the level value when the cell
// has no row.
std::string repeat_editor_caption(const LineArrays& a, const RepeatSurvey& s, int n, int p, const FormState& form) {
    const std::string point = p >= 1 && p <= a.num_plot_points ? format_number(a.plot_point(p), "0.0") : "";
    if (gradient(s)) return "Plot Point : " + point + "  Line : " + format_signed(level_value(a, n));
    if (rip(s)) {
        const int first = a.cell_first_row(n, p);
        const double rx = first >= 1 ? a.row(first).values[kRxIdSlot] : level_value(a, n);
        return "Station : " + format_number(rx, "0") + " Transmitter ID : " + chosen_text(form, "Combo_transmitter_0") +
               " Channel : " + chosen_text(form, "Combo_channel_0");
    }
    // A stated level beyond the n's is named by its shape, as the section's row is.
    if (is_type(s.survey.array_type, kStatedPositionsArray) && n >= kShapeLevelBase)
        return "Plot Point : " + point + "  Level : " + stated_level_label(n);
    return "Plot Point : " + point + "  n : " + std::to_string(n);
}

bool open_repeat_editor(RepeatContext& c, RepeatEditorState& s, int n, int p) {
    // Opened into a local first, so a station with no reading leaves the shown editor as it was.
    RepeatEditor editor;
    if (!editor.open(c.arrays, c.survey, n, p)) return false;
    if (!s.shown) {
        // Brought up from the section: the grids first, the default graph
        // ready for the plot. Stepping keeps the user's graph and view.
        s.plot_shown = false;
        s.saved = false;
        // The default graph is chosen only when the thresholds mode is showing and the index names
        // an entry of the combo.
        if (c.form.visible_mode() == kModeThresholds) {
            ControlState& graphs = c.form["Combo_repeattype"];
            if (c.default_plot >= 0 && c.default_plot < static_cast<int>(graphs.entries.size()))
                graphs.selected = c.default_plot;
        }
    }
    // The gradient frame showed a reading of the previous station.
    hide_gradient_positions(c.form, s);
    s.editor = std::move(editor);
    s.survey = c.survey;
    s.channel_label = c.channel_label;
    s.caption = repeat_editor_caption(c.arrays, c.survey, n, p, c.form);
    // The new station can hold fewer readings, so the scroll starts again at 0.
    s.toggle_offset = 0;
    s.shown = true;
    show_controls(c.form, s);
    return true;
}

bool show_gradient_positions(FormState& form, RepeatEditorState& s, int reading) {
    // Refused for non-gradient surveys and for rows past the station's readings.
    if (!s.shown || !gradient(s.survey) || reading < 0 || reading >= s.editor.reading_count()) return false;
    const GradientPositions g = gradient_positions_of(s.editor.reading(reading));
    const std::string* texts[6] = {&g.tx_c1, &g.tx_c2, &g.tx_y, &g.rx_p1, &g.rx_p2, &g.rx_y};
    for (int k = 0; k < 6; ++k) form[kGradientBoxes[k]].text = *texts[k];
    form["Text_RxX1"].enabled = form["Text_RxX2"].enabled = false;  // the receiver positions are locked
    // Enabled again by gradient_box_changed once a box is typed into.
    form["Command_save_gradient"].enabled = false;
    form["Frame_gradient"].visible = true;
    s.gradient_reading = reading;
    return true;
}

void gradient_box_changed(FormState& form) { form["Command_save_gradient"].enabled = true; }

GradientPositions typed_gradient_positions(const FormState& form) {
    // A missing control gives an empty text.
    const auto text = [&form](int k) { return form.has(kGradientBoxes[k]) ? form.at(kGradientBoxes[k]).text : ""; };
    return GradientPositions{text(0), text(1), text(2), text(3), text(4), text(5)};
}

void hide_gradient_positions(FormState& form, RepeatEditorState& s) {
    form["Frame_gradient"].visible = false;
    s.gradient_reading = -1;
}

void save_edited_station(RepeatContext& c, RepeatEditorState& s) { save_station(c, s); }

bool repeat_cell_clicked(FormState& form, RepeatEditorState& s, int reading, int column, bool right_button) {
    if (!s.shown) return false;
    // Boxes are refreshed only on a change, since the phase averages follow the used readings.
    const bool changed = right_button ? s.editor.click_all_like(reading, column) : s.editor.click(reading, column);
    if (changed) show_station_boxes(form, s);
    return changed;
}

// Box i stands for reading toggle_offset + i. With 5 readings and offset 0, boxes 5 to 11 are
// hidden and never ticked.
std::array<ToggleBox, kToggleBoxes> toggle_boxes(const RepeatEditorState& s) {
    std::array<ToggleBox, kToggleBoxes> boxes{};
    const int count = s.shown ? s.editor.reading_count() : 0;
    for (int i = 0; i < kToggleBoxes; ++i) {
        ToggleBox& b = boxes[static_cast<std::size_t>(i)];
        b.reading = s.toggle_offset + i;
        b.shown = b.reading < count;
        b.ticked = b.shown && s.editor.ticked(b.reading);
    }
    return boxes;
}

int toggle_scroll_maximum(const RepeatEditorState& s) {
    // The largest offset that still fills every box: 20 readings give 8; 12 or fewer give 0.
    return s.shown ? std::max(0, s.editor.reading_count() - kToggleBoxes) : 0;
}

void set_toggle_offset(RepeatEditorState& s, int value) {
    s.toggle_offset = std::clamp(value, 0, toggle_scroll_maximum(s));
}

bool repeat_toggle_clicked(FormState& form, RepeatEditorState& s, int box) {
    if (!s.shown || box < 0 || box >= kToggleBoxes) return false;
    const int reading = s.toggle_offset + box;
    // A box past the last reading, or a reading the rule refuses, changes nothing.
    if (reading >= s.editor.reading_count() || !s.editor.toggle(reading)) return false;
    show_station_boxes(form, s);
    return true;
}

void display_repeats(RepeatContext& c, RepeatEditorState& s) {
    if (!s.shown) return;
    s.plot_shown = !s.plot_shown;
    // Each view starts its toggle boxes at the first reading.
    s.toggle_offset = 0;
    show_controls(c.form, s);
}

bool step_repeat_station(RepeatContext& c, RepeatEditorState& s, int row_step, int column_step) {
    if (!s.shown) return false;
    // Saved before the search, so the edits are written even when no other station is found and
    // the editor stays where it was.
    save_station(c, s);
    int n = s.editor.level(), p = s.editor.plot_point_index();
    // Only the section of a line that is neither gradient nor RIP hides its empty levels, so only
    // there do steps skip them.
    if (!neighbouring_station(c.arrays, n, p, row_step, column_step, !gradient(c.survey) && !rip(c.survey)))
        return false;
    return open_repeat_editor(c, s, n, p);
}

void done_repeat_editor(RepeatContext& c, RepeatEditorState& s) {
    if (!s.shown) return;
    save_station(c, s);
    close_editor(c, s);
}

void cancel_repeat_editor(RepeatContext& c, RepeatEditorState& s) {
    if (!s.shown) return;
    // The station's unsaved edits are dropped; stations already saved while stepping stay written.
    close_editor(c, s);
}

// ---------------------------------------------------------------- RIP choosers

namespace {

// The channel entry gives the data type and azimuth, and the trimmed transmitter text is read as a
// number; a null receiver counts over every receiver.
long long count_readings(Database& db, const std::string& channel_entry, const std::string& transmitter,
                         const double* receiver) {
    const RipChannel ch = split_rip_channel(channel_entry);
    std::string sql = "SELECT COUNT(*) FROM [Readings Data Table] WHERE ReadingDataType = ? AND TxID = ? AND "
                      "RxAzimuth = ?";
    if (!receiver)
        return db.scalar_long(sql, {Value(ch.data_type), Value(to_double(trim(transmitter))), Value(ch.azimuth)});
    return db.scalar_long(sql + " AND RxID = ?", {Value(ch.data_type), Value(to_double(trim(transmitter))),
                                                  Value(ch.azimuth), Value(*receiver)});
}

}  // namespace

long long rip_combination_count(Database& db, const std::string& channel_entry, const std::string& transmitter) {
    return count_readings(db, channel_entry, transmitter, nullptr);
}

RipOutcome rip_choice_clicked(RepeatContext& c, RepeatEditorState& s, RipChoice& rip, int i, RipChooser which) {
    // The guard is up while this code sets a chooser itself, so the handler that this call raises
    // is ignored.
    if (rip.guard || (i != 0 && i != 1)) return RipOutcome::ignored;
    const std::string kind = which == RipChooser::transmitter ? "Combo_transmitter_" : "Combo_channel_";
    const std::string box = kind + std::to_string(i), other = kind + std::to_string(1 - i);
    int& last = which == RipChooser::transmitter ? rip.transmitter : rip.channel;
    const int chosen = c.form[box].selected;
    if (chosen == last) return RipOutcome::ignored;
    // Only the editor's chooser (i = 1) on an open editor saves and reloads; the section's chooser
    // just syncs.
    const bool editor = i == 1 && s.shown;
    if (editor) save_station(c, s);

    const std::string tx = chosen_text(c.form, "Combo_transmitter_" + std::to_string(i));
    const std::string channel = chosen_text(c.form, "Combo_channel_" + std::to_string(i));
    // The editor stays on its receiver: the new combination must hold
    // readings of that receiver, or there would be nothing to open.
    double receiver = 0;
    // The editor keeps its receiver, taken from the first reading's receiver ID slot.
    if (editor) receiver = s.editor.reading(0).values[kRxIdSlot];
    if (!c.db || count_readings(*c.db, channel, tx, editor ? &receiver : nullptr) == 0) {
        c.ui.message("There is no data defined for that configuration for the current Receiver ID");
        rip.guard = true;
        // Put back under the guard so that this reset is not handled as a new choice.
        c.form[box].selected = last;
        rip.guard = false;
        return RipOutcome::refused;
    }
    last = chosen;
    rip.guard = true;
    // The other chooser follows the accepted choice, under the guard.
    c.form[other].selected = chosen;
    rip.guard = false;
    if (!editor) return RipOutcome::accepted;

    LineLoadSurvey survey = c.survey.survey;
    survey.section_shown = false;
    // The loaded arrays are cleared before the line of the new combination is loaded into them.
    c.arrays.invalidate();
    if (load_survey_line(*c.db, c.arrays, survey, channel, tx, c.ui) != 0) {
        // A load that returns non-zero leaves no line, so the editor closes.
        cancel_repeat_editor(c, s);
        return RipOutcome::accepted;
    }
    // Opens on the first level whose value equals the receiver ID, at plot point 1; the editor
    // closes when no level matches or that station holds no reading.
    for (int n = 1; n <= c.arrays.num_levels; ++n)
        if (level_value(c.arrays, n) == receiver && open_repeat_editor(c, s, n, 1)) return RipOutcome::accepted;
    cancel_repeat_editor(c, s);
    return RipOutcome::accepted;
}

}  // namespace korvel
