#pragma once
// What the program's command line asks for: a survey to open, help or the
// version.

#include <string>
#include <vector>

namespace korvel {

struct CommandLine {
    enum class Action { run, help, version, error };
    Action action = Action::run;
    std::string survey_path;  // empty: start at the opening frame
    std::string error;        // why the line was refused
};

// `args` without the program's name. --help and --version win wherever they
// stand; "--" ends the options.
CommandLine parse_command_line(const std::vector<std::string>& args);

// The answers to --help and --version, as printed on standard output.
std::string command_line_help();
std::string version_line();

}  // namespace korvel
