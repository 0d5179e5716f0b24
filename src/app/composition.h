#pragma once
// Which subsystem's commands the program connects, and in what order.

#include <string>

namespace korvel::ui {

class Application;

// Every subsystem's commands, then the entries not built yet.
void connect_commands(Application& app);

// True for an entry whose command is not built yet: choosing it says so.
bool not_available_yet(const std::string& menu_name);

}  // namespace korvel::ui
