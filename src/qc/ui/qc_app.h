#pragma once
// The quality control subsystem's part of the application object. It builds on the
// import layer alone; the import layer is a virtual base so that
// src/app/application.h can join the subsystems that stand side by side.

#include "import/ui/import_app.h"
#include "qc/data_selection.h"
#include "qc/section_view.h"
#include "qc/repeat_editor_commands.h"
#include "qc/statistics_view.h"
#include "qc/threshold_frame.h"

#include <functional>

namespace korvel::ui {

class QcApp : public virtual ImportApp {
public:
    StatisticsView statistics;  // the survey statistics, their line and date selection
    // The section's block, date and code marking: the one selection the line
    // loader keeps with the loaded line.
    SectionSelection& section_marks = line_arrays.selection;
    RepeatEditorState repeat;  // the repeat editor's station and what its frame shows
    RipChoice rip_choice;      // the RIP transmitter and channel last accepted
    ThresholdState threshold_state;  // counts and options of the thresholds frame
    // What a threshold command works with, as things stand now.
    ThresholdContext threshold_context();

    // The repeat editor on a station of the loaded line (n level index, p
    // plot-point index, as RepeatEditor::open takes them); the section's
    // double click calls it when set.
    std::function<void(int n, int p)> open_station_editor;
    // The site map of a gradient survey, opened modally by "Data Locations".
    std::function<void()> open_site_map;
    // Builds the section again from the working form's choices (after the
    // repeat editor closes, a gradient position save, ...).
    std::function<void()> refresh_section;
    // The gradient position frame's "Save Changes" on row slot `row` of the
    // loaded line: false after the refusal's message. A save reloads the
    // line and marks the statistics and the masks stale.
    std::function<bool(int row, const GradientPositions& boxes)> save_gradient_reading;
    // What a repeat editor command works with, as things stand now.
    RepeatContext repeat_context();
    // The repeat editor closed (Done or Cancel) on the station at (n, p):
    // the section is drawn again with that station selected.
    std::function<void(int n, int p)> repeat_editor_closed;
};

// The thresholds frame, the Thresholds menu, the mask options of the
// Database menu and the mask regeneration the shell asks for.
void connect_qc_commands(QcApp& app);
// The repeat editor frame over the section and its commands.
void connect_repeat_editor_commands(QcApp& app);

// The section frame over the working form: data and colour sections, the
// histogram, the station listing and the way to the repeat editor.
void connect_section_commands(QcApp& app);

}  // namespace korvel::ui
