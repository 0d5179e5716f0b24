#pragma once
// The section display's commands: "Display Results" builds the section of
// the chosen line, variable and value over the working form; "Done" puts
// the menus and the working mode back.

#include "qc/section_view.h"
#include "shell/shell_state.h"

#include <optional>

namespace korvel {

class Database;
class Interaction;

struct SectionContext {
    ShellState& shell;
    LineArrays& arrays;
    Database* db;                      // nullptr while no survey is open
    LineLoadSurvey survey;
    SectionSelection* marks = nullptr;  // told the loaded line's block and date range
    Interaction& ui;
};

// The request the working form's choices make (variable, value, line, RIP
// choosers, whether a threshold set is current).
SectionRequest section_request(const SectionContext& c);

// "Display Results" and every refresh of the section: the frame shown over
// the working mode, the line loaded with its masks, the table built. Empty
// when it stopped (its message shown; a failed load leaves the grid empty).
std::optional<SectionTable> display_section(SectionContext& c);

// The repeat-graph code that matches a displayed variable, -1 for none.
int repeat_type_for_variable(int variable);

// "Done": frame hidden, menus and the working mode back.
void close_section(ShellState& shell);

// The gradient position frame's "Save Changes" for row slot `row` of the
// loaded line: checked, written, then the line loaded again (its plot point
// moved, so the cells no longer index the rows) and the statistics and the
// masks marked stale. False after the refusal's message (nothing written).
bool save_gradient_reading(SectionContext& c, int row, const GradientPositions& boxes);

// Menu entries hidden while the section shows.
inline constexpr const char* kSectionHiddenMenus[] = {"menu_import_ip_data", "menu_define_survey", "menu_database",
                                                      "menu_output",         "menu_thresholds",    "menu_statistics"};

}  // namespace korvel
