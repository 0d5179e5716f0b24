#pragma once
// The repeat editor as a command set: it is laid over the section on one
// station, takes clicks on its code columns and toggle boxes, switches
// between its grids and the station's plot, steps to neighbouring
// stations, and ends with Done or Cancel. It also holds the RIP
// transmitter and channel choosers of the section and the editor.
//
// The frame only shows RepeatEditorState and these working-form controls:
// Frame_repeat (up while the editor is), Command_display_repeats ("Display
// Plot" / "Display Data"), the step buttons of kRepeatSteps,
// Command_done_repeats, Command_cancel_repeats, Label_transmitter_1,
// Combo_transmitter_1, Label_channel_1, Combo_channel_1, Label_graph,
// Combo_repeattype, Label_raw, Text_raw, Label_dc, Text_dc, Frame_repeat_plot
// (the plot and its toggle column), Frame_toggle, wdgraph_repeats, Grid_repeats and Grid_repeatstats.

#include "qc/repeat_editor.h"
#include "qc/section_view.h"
#include "qc/threshold_frame.h"

#include <array>
#include <string>

namespace korvel {

class Database;
class FormState;
class Interaction;
struct RunState;

// The step buttons: control, row step, column step.
struct RepeatStep {
    const char* control;
    int row_step;
    int column_step;
};
inline constexpr RepeatStep kRepeatSteps[8] = {
    {"Command_repeat_n", -1, 0},  {"Command_repeat_s", 1, 0},           {"Command_repeat_nw", -1, -1},
    {"Command_repeat_ne", -1, 1}, {"Command_repeat_sw", 1, -1},         {"Command_repeat_se", 1, 1},
    {"Command_previous_repeat", 0, -1}, {"Command_next_repeat", 0, 1}};

inline constexpr int kToggleBoxes = 12;  // Check_repeat(0..11)

// The editor and what its frame shows; run-wide, owned by the application.
struct RepeatEditorState {
    RepeatEditor editor;
    RepeatSurvey survey;
    std::string caption;        // the frame's caption for the station
    std::string channel_label;  // the selected time channel's name
    bool shown = false;         // the editor is up
    bool plot_shown = false;    // the plot in place of the grids
    int toggle_offset = 0;      // HScroll_repeat
    bool saved = false;         // a station was saved since the editor came up
    int gradient_reading = -1;  // the reading Frame_gradient shows, -1 none
};

// The RIP choice: the entry last accepted in each chooser, and the guard
// that keeps the choosers' handlers out while the program sets a choice.
struct RipChoice {
    int transmitter = 0;
    int channel = 0;
    bool guard = false;
};

// Everything a repeat editor command works with.
struct RepeatContext {
    FormState& form;
    RunState& run;
    LineArrays& arrays;
    ThresholdState& thresholds;  // the counts the thresholds frame shows
    Database* db;                // null while no database is open
    Interaction& ui;
    RepeatSurvey survey;         // the survey, receiver and thresholds now
    std::string channel_label;   // the selected time channel's name
    int default_plot = 0;        // the entry checked in the default-plot menu
};

// The caption for station (n, p) of the loaded line.
std::string repeat_editor_caption(const LineArrays& arrays, const RepeatSurvey& survey, int n, int p,
                                  const FormState& form);

// Opens the editor on station (n, p) and brings it up; false (nothing
// changed) when the station holds no reading.
bool open_repeat_editor(RepeatContext& c, RepeatEditorState& s, int n, int p);

// A press on a cell of Grid_repeats (reading from 0, grid column); the
// right button changes every reading of the column that shows the same
// code. False when the cell does not respond.
bool repeat_cell_clicked(FormState& form, RepeatEditorState& s, int reading, int column, bool right_button);

// The toggle boxes as they are drawn: which reading each stands for,
// whether it shows and whether it is ticked.
struct ToggleBox {
    int reading = -1;
    bool shown = false;
    bool ticked = false;
};
std::array<ToggleBox, kToggleBoxes> toggle_boxes(const RepeatEditorState& s);
// The scroll bar: shown for more than twelve readings, 0..readings-12.
int toggle_scroll_maximum(const RepeatEditorState& s);
void set_toggle_offset(RepeatEditorState& s, int value);
// Check_repeat(box) clicked: the "DATA TYPE" rule on its reading.
bool repeat_toggle_clicked(FormState& form, RepeatEditorState& s, int box);

// Gradient surveys: a reading row of Grid_repeats chosen shows its
// transmitter and receiver positions in Frame_gradient (Text_TxX1,
// Text_TxX2, Text_TxY, Text_RxX1, Text_RxX2, Text_RxY), "Save Changes"
// (Command_save_gradient) disabled until a box changes. False for other
// surveys and rows that hold no reading.
bool show_gradient_positions(FormState& form, RepeatEditorState& s, int reading);
// A position box typed into.
void gradient_box_changed(FormState& form);
// The boxes as typed.
GradientPositions typed_gradient_positions(const FormState& form);
// "x": the frame hidden.
void hide_gradient_positions(FormState& form, RepeatEditorState& s);
// Before "Save Changes" writes a reading: an edited station is saved
// first, since the line is loaded again after the write.
void save_edited_station(RepeatContext& c, RepeatEditorState& s);

// "Display Plot" / "Display Data".
void display_repeats(RepeatContext& c, RepeatEditorState& s);

// A step button: an edited station is saved first, then the neighbouring
// station with readings opens. False when no other station holds readings.
bool step_repeat_station(RepeatContext& c, RepeatEditorState& s, int row_step, int column_step);

// "Done": an edited station is saved; when codes were saved the pass and
// fail counts are made again and the statistics go stale; the thresholds
// frame shows the stored Type A failure counts; the editor goes down.
void done_repeat_editor(RepeatContext& c, RepeatEditorState& s);
// "Cancel" (and Esc): the editor goes down without saving the station's
// edits. Stations saved while stepping stay saved, and their counts are
// made again as Done would.
void cancel_repeat_editor(RepeatContext& c, RepeatEditorState& s);

// ---------------------------------------------------------------- RIP choosers

enum class RipChooser { transmitter, channel };
enum class RipOutcome { ignored, refused, accepted };

// Readings of one transmitter and channel entry ("IP Az :  90").
long long rip_combination_count(Database& db, const std::string& channel_entry, const std::string& transmitter);

// Combo_transmitter(i) or Combo_channel(i) (i 0 section, 1 repeat editor)
// chosen. Ignored while the guard is set or for the choice last accepted;
// refused (message shown, chooser put back) when the combination holds no
// reading; accepted otherwise, the choice copied to the other chooser. For
// i = 1 an edited station is saved first, and on acceptance the line of
// the new combination is loaded and the editor opens again on the same
// receiver. For i = 0 the caller rebuilds the section.
RipOutcome rip_choice_clicked(RepeatContext& c, RepeatEditorState& s, RipChoice& rip, int i, RipChooser which);

}  // namespace korvel
