#pragma once
// The Output menu, the output frame's buttons and grid, and "&Archive File"
// of the File menu (a survey built from an archive).

namespace korvel::ui {

class OutputApp;

void connect_output_commands(OutputApp& app);

}  // namespace korvel::ui
