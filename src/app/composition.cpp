#include "app/composition.h"

#include "app/application.h"
#include "database/ui/file_menu_commands.h"
#include "database/ui/survey_commands_ui.h"
#include "database/ui/survey_form_commands.h"
#include "import/ui/import_commands.h"
#include "processing/ui/processing_commands.h"

namespace korvel::ui {

void connect_commands(Application& app) {
    connect_shell_commands(app);
    connect_file_menu_commands(app);
    connect_survey_form_commands(app);
    connect_survey_commands(app);
    connect_processing_commands(app);
    connect_import_commands(app);
    // Other subsystems attach their commands here, e.g. connect_qc_commands(app).
}

}  // namespace korvel::ui
