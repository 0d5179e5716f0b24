#include "app/application.h"

#include "app/app_interaction.h"
#include "app/working_frames.h"
#include "shell/ui/main_menu.h"

namespace korvel::ui {

Application::Application() {
    MainMenu& working = working_form();
    working.install_frame("Frame_store_0", build_import_frame());
    // Frame_store_2, the thresholds frame, comes with the quality control's commands.
    working.install_frame("Frame_store_3", build_statistics_frame());
    attach_subsystem_dialogs(qt_interaction());
}

}  // namespace korvel::ui
