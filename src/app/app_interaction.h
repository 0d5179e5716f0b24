#pragma once
// The Qt answerer's questions that other subsystems' dialogs answer.

namespace korvel::ui {

class QtInteraction;

// The time-channel form and the line header form.
void attach_subsystem_dialogs(QtInteraction& ui);

}  // namespace korvel::ui
