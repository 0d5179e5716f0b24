#pragma once
// The state the application shell keeps for the whole run: run-wide flags,
// the preferences, the menus and the working form. The application object
// owns one and passes it by reference.

#include "shell/form_state.h"
#include "shell/menu_model.h"
#include "shell/preferences.h"
#include "shell/run_state.h"

#include <functional>
#include <string>

namespace korvel {

class Interaction;

struct ShellState {
    RunState run;
    Preferences prefs;
    std::string prefs_path;  // korvel.prf; empty: preferences are not written
    MenuState menus;
    FormState form;
};

// Work other subsystems do at the shell's request; an empty hook does nothing.
struct ShellHooks {
    std::function<void()> regenerate_mask;            // mask flags from the thresholds
    std::function<void()> compute_statistics;         // survey statistics for the data type
    std::function<void()> refresh_threshold_display;  // threshold frame from the thresholds
};

// The version label of the opening frame and the About box.
std::string version_label(const std::string& version_text);

// Fills every fixed list, shows the opening frame, sets the menus for "no
// database" and clears the shell's run-wide values; ends by applying the
// preferences. Other subsystems reset their own state beside it.
void reset_run_state(ShellState& shell, Interaction& ui);

// Menus and lists for the survey's data type, array type and receiver
// (read from shell.run), the windows in use and the survey a spacing.
void configure_for_data_type(ShellState& shell, const WindowRange& windows,
                             const std::string& a_spacing_text, Interaction& ui);

// Shows the frame of a mode (0 import, 1 output, 2 thresholds, 3 statistics).
void set_working_mode(ShellState& shell, int mode, const ShellHooks& hooks, Interaction& ui);

// Shows or hides the File-menu entries a section display must not offer.
void show_file_menu(ShellState& shell, bool show);

// The receiver list of an open survey: the one model, fixed, or both GDP
// models with the survey's selected.
void set_receiver_list_for_survey(ShellState& shell);

// Preferences to menus and lists: the "Output Value", "Output Variable" and
// "Default Plot" items, methods and conventions, the recent files and the
// opening picture; then writes the preferences file.
void apply_preferences(ShellState& shell, Interaction& ui);

}  // namespace korvel
