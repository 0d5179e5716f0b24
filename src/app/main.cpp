#include "app/application.h"
#include "app/composition.h"
#include "database/ui/file_menu_commands.h"
#include "shell/command_line.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> arguments(int argc, char* argv[]) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char* argv[]) {
    using korvel::CommandLine;
    // Help and the version answer before any window system is needed.
    const CommandLine asked = korvel::parse_command_line(arguments(argc, argv));
    if (asked.action == CommandLine::Action::help) {
        std::fputs(korvel::command_line_help().c_str(), stdout);
        return 0;
    }
    if (asked.action == CommandLine::Action::version) {
        std::fputs(korvel::version_line().c_str(), stdout);
        return 0;
    }

    QApplication qt(argc, argv);  // takes Qt's own options out of argv
    QApplication::setApplicationName("korvel");
    QApplication::setOrganizationName("korvel");
    QApplication::setStyle("Fusion");

    const CommandLine line = korvel::parse_command_line(arguments(argc, argv));
    if (line.action == CommandLine::Action::error) {
        std::fprintf(stderr, "korvel: %s\nTry 'korvel --help'.\n", line.error.c_str());
        return 2;
    }

    korvel::ui::Application app;
    korvel::ui::connect_commands(app);
    app.start_up(QApplication::applicationDirPath().toStdString());
    if (!line.survey_path.empty()) korvel::ui::open_survey_file(app, line.survey_path);
    return qt.exec();
}
