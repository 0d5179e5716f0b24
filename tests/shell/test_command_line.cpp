/*
 * Checks that parse_command_line turns an argument list into an action, a survey path and an error
 * text. It also checks the version line and the start of the help text.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

using namespace korvel;
using Action = CommandLine::Action;

TEST(CommandLine, WhatTheArgumentsAskFor) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string survey;
    };
    const Case cases[] = {
        {{}, Action::run, ""},
        {{"north.mdb"}, Action::run, "north.mdb"},
        {{"--", "-odd name.mdb"}, Action::run, "-odd name.mdb"},
        {{"--help"}, Action::help, ""},
        {{"north.mdb", "-h"}, Action::help, ""},
        {{"--bogus", "--version"}, Action::version, ""},  // help and version win anywhere
        {{"-v"}, Action::version, ""},
        {{"--", "--help"}, Action::run, "--help"},  // a file after "--", not an option
        {{"--bogus"}, Action::error, ""},
        {{"a.mdb", "b.mdb"}, Action::error, ""},
    };
    // Each case also requires the error text to be empty exactly when the action is not error. The
    // first argument, or "(none)", labels a failing check.
    for (const Case& c : cases) {
        const CommandLine line = parse_command_line(c.args);
        const std::string where = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(line.action, c.action) << where;
        EXPECT_EQ(line.survey_path, c.survey) << where;
        EXPECT_EQ(line.error.empty(), c.action != Action::error) << where;
    }
    EXPECT_EQ(parse_command_line({"--bogus"}).error, "unknown option '--bogus'");
}

TEST(CommandLine, HelpAndVersionTexts) {
    EXPECT_EQ(version_line(), "korvel 4.01\n");
    // rfind at position 0 returning 0 means the help text begins with the usage line.
    EXPECT_EQ(command_line_help().rfind("Usage: korvel [SURVEY.mdb]\n", 0), 0u);
}
