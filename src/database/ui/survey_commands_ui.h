#pragma once
// The survey's lines and its creation in the main window: the line list
// loaded when a database opens, "&Line Header", "Delete S&urvey Line",
// "&Remove Duplicate Records", "Copy BaseLine to SurveyLine", the
// processing log, and "&New Database ..." with its "Create Database" frame.

#include "database/survey_commands.h"

namespace korvel::ui {

class DatabaseApp;

// The core's view of the application's survey values.
SurveyWork survey_work(DatabaseApp& app);

// The line header form in import mode over app.lines.current: true when
// the user pressed Done (what the import workflow's line header hook asks).
bool import_line_header(DatabaseApp& app);

// "&New Database ...": the header form, then the create frame.
void new_database(DatabaseApp& app);
// The create frame's "Create Database".
void create_database(DatabaseApp& app);

void connect_survey_commands(DatabaseApp& app);

}  // namespace korvel::ui
