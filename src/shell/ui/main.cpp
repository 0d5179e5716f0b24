/*
 * Starts the program: it sets up Qt, builds the Application, lets the shell and then each
 * subsystem attach their commands, and only then runs start_up and the event loop.
 */
#include "database/ui/file_menu_commands.h"
#include "database/ui/survey_commands_ui.h"
#include "database/ui/survey_form_commands.h"
#include "import/ui/import_commands.h"
#include "processing/ui/processing_commands.h"
#include "shell/ui/application.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName("korvel");
    QApplication::setOrganizationName("korvel");
    QApplication::setStyle("Fusion");

    korvel::ui::Application app;
    korvel::ui::connect_shell_commands(app);
    korvel::ui::connect_file_menu_commands(app);
    korvel::ui::connect_survey_form_commands(app);
    korvel::ui::connect_survey_commands(app);
    korvel::ui::connect_processing_commands(app);
    korvel::ui::connect_import_commands(app);
    // Other subsystems attach their commands here, e.g. connect_qc_commands(app).

    app.start_up(QApplication::applicationDirPath().toStdString());
    // Returns once the event loop ends, with its exit code.
    return qt.exec();
}
