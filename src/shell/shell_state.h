#pragma once
// The state the application shell keeps for the whole run: run-wide flags,
// the preferences, the menus and the working form. The application object
// owns one and passes it by reference.

#include "shell/form_state.h"
#include "shell/menu_model.h"
#include "shell/preferences.h"
#include "shell/run_state.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

// "&Print" when the printer cannot be opened (none installed, or a file
// that cannot be written).
inline constexpr const char* kNoPrinterMessage =
    "The printer could not be opened, so nothing was printed. Choose a printer or a file with Print Setup.";

class Interaction;

struct ShellState {
    RunState run;
    Preferences prefs;
    std::string prefs_path;  // korvel.prf; empty: preferences are not written
    MenuState menus;
    FormState form;
    // How the recent-files list names a survey address; the database layer,
    // which knows addresses of surveys on a server, sets it. Unset: the
    // address as it is.
    std::function<std::string(const std::string&)> survey_name;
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

// Preferences menu commands.
// An "Output Value", "Output Variable" or "Default Plot" entry: checks it
// alone and keeps its caption as the preference of the current data type.
void choose_preference_item(ShellState& shell, const std::string& group, int index);
// "Maximum N Level": asks for the value and checks it.
void ask_max_nlevel(ShellState& shell, Interaction& ui);
// "Weigted Average" / "Simple Sum" and the two decoupling pairs: checks the
// entry and unchecks its partner.
void choose_checked_pair(ShellState& shell, const std::string& menu_name);
// "Use Coloured Lines", "Use Dashed Lines", "Use Line Markers".
void toggle_line_style(ShellState& shell, const std::string& menu_name);

// The date picker's "Add": the whole days to move on, or nothing (a beep)
// when the box is empty, not numeric or below 1. Fractions are dropped.
std::optional<int> calendar_days_to_add(const std::string& text);

// Sizes of the main window, in twips (15 twips = 1 pixel at 96 dpi).
inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kFrameWidthTwips = 210;    // window width less working area
inline constexpr int kFrameHeightTwips = 820;   // window height less working area
inline constexpr int kMinAreaWidthTwips = 8895;
inline constexpr int kMinAreaHeightTwips = 6405;
inline constexpr int kMinWindowWidthTwips = 9106;
inline constexpr int kMinWindowHeightTwips = 7226;

struct ResizeDecision {
    enum class Kind { ignore, accept, spring_back } kind = Kind::ignore;
    int area_width = 0;   // accept: the working area to remember
    int area_height = 0;
};

// What a resize of the main window to this size does: nothing while
// minimised or already resizing, remember the working area when both
// dimensions leave room for it, otherwise spring back to the smallest size.
ResizeDecision decide_main_window_resize(int width_twips, int height_twips, bool minimised,
                                         bool in_progress);

// The notes window stays open across these commands; every other menu
// command closes it first.
bool command_keeps_notes_window(const std::string& menu_name);

}  // namespace korvel
