#pragma once
// Which subsystem's commands the program connects, and in what order.

namespace korvel::ui {

class Application;

void connect_commands(Application& app);

}  // namespace korvel::ui
