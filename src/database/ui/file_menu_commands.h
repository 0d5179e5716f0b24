#pragma once
// The File-menu database commands: Open, the recent files, Save, Save As, Close.

#include <string>

namespace korvel::ui {

class DatabaseApp;

void connect_file_menu_commands(DatabaseApp& app);

// Opens the survey at `path` as File > Open opens a chosen file, as a
// command of its own (the program's command line).
void open_survey_file(DatabaseApp& app, const std::string& path);

}  // namespace korvel::ui
