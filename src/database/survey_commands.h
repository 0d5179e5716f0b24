#pragma once
// The commands on the open survey's header and lines: loading them when a
// database opens, the working-form lists and menu entries of the lines,
// "Delete S&urvey Line", "&Remove Duplicate Records", "Copy BaseLine to
// SurveyLine", "&Line Header", and the "Create Database" step of
// "&New Database ...". The ui calls these; the rest of the program takes
// part through hooks (an empty hook is skipped).

#include "database/file_commands.h"
#include "database/line_list.h"
#include "database/survey_header.h"
#include "database/thresholds.h"

#include <functional>
#include <string>

namespace korvel {

struct ShellState;

// What the commands work on, owned by the application.
struct SurveyWork {
    ShellState& shell;
    SurveyDatabase& sdb;
    SurveyHeader& header;
    Thresholds& thresholds;
    LineList& lines;
    LineFormFlags& line_flags;
    Interaction& ui;
};

struct SurveyCommandHooks {
    std::function<void()> close_notes_window;
    std::function<void()> regenerate_mask;
    std::function<void()> compute_statistics;
    std::function<void(int)> set_working_mode;
    // "&Save Database": close and re-open.
    std::function<void()> save_database;
    // "&Save Database" after a base-line copy reads the survey again.
    std::function<void()> reopen_database;
};

// The run-wide survey texts follow the header's data type, array type and
// receiver model.
void survey_texts_from_header(RunState& run, const SurveyHeader& header);

// "&New Database ..." after the header form was accepted: the working
// form's copy of the header's thresholds (the set's name in
// Label_currentmask), its array type and a spacing.
void show_accepted_header(SurveyWork& w);

// New and Open start clean: nothing of the survey or file before them (its
// header, thresholds and threshold file, lines, the line header last
// offered) stays to be shown or stored in the next one.
void reset_survey_values(SurveyWork& w);

// A database has opened: the header and the line list into memory and the forms.
void load_survey(SurveyWork& w);

// The line list read again and shown: the working-form lists, the survey
// lines, the "Delete S&urvey Line" entries and, for RIP surveys, the
// transmitter and channel lists.
void refresh_line_list(SurveyWork& w);

// The "Delete S&urvey Line" entry at index.
void delete_line_command(SurveyWork& w, int index, const SurveyCommandHooks& hooks);
void remove_duplicates_command(SurveyWork& w, const SurveyCommandHooks& hooks);
void copy_baseline_command(SurveyWork& w, const SurveyCommandHooks& hooks);

// "&Line Header": the line header form in edit mode over the open survey.
void line_header_command(SurveyWork& w);

// The survey header written into the open database: the header row with
// the plot-point convention the menu shows.
void store_header_in_database(SurveyWork& w);

// "Create Database" of the create frame. Returns 0 when the new database
// is open, -1 otherwise (its message shown).
struct CreateDatabaseRequest {
    std::string root_name;  // "Database Root Name"
    std::string folder;     // "Database Location"
};
// The database path the request names (folder, root name without its
// extension, ".mdb").
std::string requested_database_path(const CreateDatabaseRequest& request);
int create_database_command(SurveyWork& w, FileCommandContext& files, const CreateDatabaseRequest& request);

// The steps New Database takes once its path is settled, shared with the
// batch program so that a survey made either way is the same file: the
// tables for the header's array type, the open procedure as a new database
// (open: open_database with the caller's hooks), then the survey header
// record and the thresholds. Returns 0; -1 after "An error occured while
// creating the database: " with the engine's text, or after the open's own
// message.
int create_survey_database(RunState& run, SurveyDatabase& sdb, Interaction& ui, const std::string& path,
                           const SurveyHeader& header, const Thresholds& thresholds, bool geosoft_convention,
                           const std::function<int()>& open);

// The create frame's proposal: the header file's name without folder and
// extension, and its folder.
CreateDatabaseRequest proposed_database(const std::string& header_file_path);

// The text of the create frame.
inline constexpr const char* kCreateDatabaseText =
    "Korvel will now create a new database to store your IP data using the name and location specified "
    "below. By default the header information file (*.iph) will have the same root name as the database "
    "file (*.mdb) . If the root name or location specified below are not suitable, please change them "
    "before proceeding.";

}  // namespace korvel
