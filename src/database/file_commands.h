#pragma once
// The File-menu commands on databases: Open, a recent-file entry, Save,
// Save As and Close, with every check, question and message they give, and
// the common preamble that New, Open, a recent file, Close and the archive
// read run first. The ui only calls these; the rest of the program takes
// part through the hooks (an empty hook is skipped).

#include "database/lifecycle.h"

#include <functional>
#include <string>

namespace korvel {

class Interaction;
struct ShellState;

struct FileCommandHooks {
    std::function<void()> close_notes_window;
    // The mask flags of an open database that is not new are stale.
    std::function<void()> regenerate_mask;
    // The whole reset: the shell's reset_run_state and every other part's.
    std::function<void()> reset_run_state;
    // A database has just opened: survey header into memory and the forms,
    // the line list, the thresholds on the threshold frame.
    std::function<void()> load_survey;
    std::function<void()> configure_for_data_type;
    std::function<void(int)> set_working_mode;
    OpenHooks open;    // passed to open_database
    CloseHooks close;  // passed to close_database
};

struct FileCommandContext {
    ShellState& shell;
    SurveyDatabase& sdb;
    Interaction& ui;
    FileCommandHooks hooks;
};

inline constexpr const char* kDatabaseFilter = "Database Files (*.mdb)|*.mdb|All files (*.*)|*.*";
// The working form's button that shows the statistics results.
inline constexpr const char* kDisplayResultsButton = "Command_displayresults";

// Closes the open database and hides the entries only an open database
// offers. Returns close_database's status.
int close_open_database(FileCommandContext& c);
// Opens run.database_path; on success shows the entries close hid and
// enables "&Output" and "Display Results". Returns open_database's status.
int open_current_database(FileCommandContext& c);

// Steps 1-5 of the preamble; `regenerate_first` for New, Open, a recent
// file, the archive read and Save As. False when the open database could
// not be closed (the command stops).
bool file_command_preamble(FileCommandContext& c, bool regenerate_first);

// Opens the database at `path`, or the one the user chooses when it is
// empty, with the read-only copy, the backup copy and the survey loaded
// into the forms; with no database open afterwards the opening frame shows.
void choose_and_open_database(FileCommandContext& c, const std::string& path);

void open_database_command(FileCommandContext& c);
// Recent-file entry `index` (0 = the most recent).
void open_recent_file_command(FileCommandContext& c, int index);
// Opens the database at `path` the way File > Open opens a chosen file (the
// program's command line).
void open_database_file_command(FileCommandContext& c, const std::string& path);
void close_database_command(FileCommandContext& c);
void save_database_command(FileCommandContext& c);
void save_database_as_command(FileCommandContext& c);

}  // namespace korvel
