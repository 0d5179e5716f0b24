#pragma once
// The File-menu database commands: Open, the recent files, Save, Save As, Close.

namespace korvel::ui {

class DatabaseApp;

void connect_file_menu_commands(DatabaseApp& app);

}  // namespace korvel::ui
