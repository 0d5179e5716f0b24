#pragma once
// The File-menu database commands: Open, the recent files, Save, Save As, Close.

namespace korvel::ui {

class Application;

void connect_file_menu_commands(Application& app);

}  // namespace korvel::ui
