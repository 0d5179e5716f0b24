/*
 * Tests the preferences file round trip and the tidying done on read, the maximum N level prompt,
 * menus kept in step with preferences, the recent files list and its menu, the run log and the
 * release notes. Files go under a per-test temporary folder. ScriptedInteraction supplies scripted
 * answers and records every prompt and message shown, so tests can check what the user would have
 * seen. The preferences file is a header, a blank line, four "File n:" lines, a blank line, then
 * "Key : value" lines, each ended by CRLF.
 */
#include "shell/interaction.h"
#include "shell/preferences.h"
#include "shell/recent_files.h"
#include "shell/release_notes.h"
#include "shell/run_log.h"
#include "shell/shell_state.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

using namespace korvel;
namespace fs = std::filesystem;

namespace {

// The folder name carries the process id and the current test's name, so concurrent runs and
// separate tests never share a folder.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("korvel_shell_" + std::to_string(::getpid()) +
                 "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that stopped before the destructor ran.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // Only joins the name; subfolders in it are not created here.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::string read_all(const std::string& path) {
    // Binary mode keeps CRLF line ends intact for the byte-for-byte comparisons.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const std::string& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before it is read.
    std::ofstream(path, std::ios::binary) << text;
}

// A valid file whose lines after the recent files are `body`.
std::string file_with(const std::string& body) {
    // All four recent entries are empty, so only body supplies settings.
    return "KORVEL user preferences\r\n\r\nFile 1: \r\nFile 2: \r\nFile 3: \r\nFile 4: \r\n\r\n" + body;
}

}  // namespace

TEST(Preferences, MissingFileIsWrittenWithDefaultsAndReadBack) {
    TempDir dir;
    // The cfg/korvel folders do not exist yet; writing the defaults has to create them.
    const std::string path = dir.file("cfg/korvel/korvel.prf");
    RunState run;
    korvel::testing::ScriptedInteraction ui;
    const Preferences p = read_preferences(path, run, ui);
    ASSERT_TRUE(fs::exists(path));
    // The written file must match the default text for an empty mask channel label exactly.
    EXPECT_EQ(read_all(path), default_preferences_text(""));
    // A missing file is handled without asking or telling the user anything.
    EXPECT_TRUE(ui.texts().empty());
    EXPECT_TRUE(p.coloured_lines);
    EXPECT_FALSE(p.dashed_lines);
    EXPECT_FALSE(p.line_markers);
    EXPECT_EQ(p.chargeability_method, kChargeabilityWeighted);
    EXPECT_TRUE(p.geosoft_convention);
    EXPECT_EQ(p.max_nlevel, 12);  // the file's "Max nLevel : 8" is not taken
    EXPECT_EQ(p.output_value, "Mean");
    EXPECT_EQ(p.decay, (AxisLimits{true, 0, 20}));
    EXPECT_EQ(p.total_chargeability, (AxisLimits{true, -10, 10}));
    EXPECT_EQ(p.recent_files, (std::array<std::string, 4>{}));
}

TEST(Preferences, WrittenFileReadsBackTheSame) {
    TempDir dir;
    const std::string path = dir.file("korvel.prf");
    RunState run;
    // The mask channel label goes into the key names, for example "Auto Scale M12".
    run.mask_channel_label = "M12";
    korvel::testing::ScriptedInteraction ui;

    Preferences p;
    // Entries with a comma and backslashes check that paths are written and read back verbatim.
    p.recent_files = {"/surveys/north, block 2.mdb", "C:\\data\\south.mdb", "", ""};
    p.opening_picture = "/home/geo/pictures/crew.png";
    p.output_frequency_variable = "Raw Phase (mrad)";
    p.output_time_variable = "Total Chargeability (mV/V)";
    p.output_value = "Median";
    p.frequency_plot = "Spectral Plot";
    p.time_plot = "Time Decay Plot";
    p.time_slice = "M3";
    p.chargeability_method = kChargeabilitySimpleSum;
    p.plot_skipped = false;
    p.coloured_lines = false;
    p.dashed_lines = true;
    p.line_markers = true;
    p.geosoft_convention = false;
    p.phase = {false, -50.5, 75};
    p.spectral_real = {false, -20, 30};
    p.spectral_imag = {false, -5, 0.25};
    p.decay = {false, 1, 40};
    p.resistivity = {false, 10, 5000};
    p.raw_phase = {true, -30, 12};
    p.decoupled_phase = {false, -8, 9};
    p.mask_channel = {false, -4, 44};
    p.total_chargeability = {false, -2, 22};
    p.form_width = 12000;
    p.form_height = 9000;
    p.scan_form_width = 11000;
    p.scan_form_height = 8000;
    ASSERT_TRUE(write_preferences(path, p, run, ui));

    const std::string text = read_all(path);
    // Non-negative numbers are written after an extra space, and fractions lose the leading zero,
    // so 0.25 appears as ".25".
    EXPECT_NE(text.find("Auto Scale M12 : no\r\nMinimum M12 Value : -4\r\nMaximum M12 Value :  44\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Minimum Imag Value : -5\r\nMaximum Imag Value :  .25\r\n"), std::string::npos);
    EXPECT_NE(text.find("Chargeability Method : Simple Sum\r\n"), std::string::npos);

    // Read back under another mask channel: its limits still come back.
    run.mask_channel_label = "Newmont M";
    // The mask channel limits are still read back under a different label.
    Preferences back = read_preferences(path, run, ui);
    // preferred_output_value is copied across first, so the comparison covers only what the file
    // round-trips.
    back.preferred_output_value = p.preferred_output_value;
    EXPECT_EQ(back, p);

    // The file is replaced whole: no half-written copy is left beside it, and
    // a write that cannot land (the path is a folder) reports failure.
    std::vector<std::string> names;
    // After the write the folder holds only the preferences file.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{fs::path(path).filename().string()});
    const std::string folder = fs::path(path).parent_path().string() + "/as_folder";
    fs::create_directories(folder + "/inside");
    // A path naming a folder fails the write and leaves the folder and its contents in place.
    EXPECT_FALSE(write_preferences(folder, p, run, ui));
    EXPECT_TRUE(fs::is_directory(folder + "/inside"));
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(Preferences, LimitsAreTidiedAfterReading) {
    TempDir dir;
    const std::string path = dir.file("korvel.prf");
    // Decay 30/20 is swapped to 20..30, equal phase limits fall back to -100..100, real 9/1 is
    // swapped, and equal raw-phase limits stay as read.
    write_all(path, file_with("Minimum Decay Value :  30\r\nMaximum Decay Value :  20\r\n"
                              "Minimum Phase Value :  5\r\nMaximum Phase Value :  5\r\n"
                              "Minimum Real Value :  9\r\nMaximum Real Value :  1\r\n"
                              "Minimum Raw Phase Value :  7\r\nMaximum Raw Phase Value :  7\r\n"
                              "Max nLevel : 3\r\nForm Width : abc\r\n"
                              // Too large for the field: not a number for it.
                              "Form Height : 0111111111111111111111111111111111111111111\r\n"));
    RunState run;
    korvel::testing::ScriptedInteraction ui;
    const Preferences p = read_preferences(path, run, ui);
    EXPECT_EQ(p.decay.minimum, 20);
    EXPECT_EQ(p.decay.maximum, 30);
    EXPECT_EQ(p.phase.minimum, -100);
    EXPECT_EQ(p.phase.maximum, 100);
    EXPECT_EQ(p.spectral_real.minimum, 1);  // swapped, then a real range
    EXPECT_EQ(p.spectral_real.maximum, 9);
    EXPECT_EQ(p.raw_phase.minimum, 7);      // equal limits stand outside phase/real/imag
    EXPECT_EQ(p.raw_phase.maximum, 7);
    // Max nLevel from the file is ignored, as in the missing-file test.
    EXPECT_EQ(p.max_nlevel, 12);
    EXPECT_EQ(p.form_width, 0);             // not a number: the default stays
    EXPECT_EQ(p.form_height, 0);
}

TEST(Preferences, InvalidFileKeepsDefaults) {
    TempDir dir;
    const std::string path = dir.file("korvel.prf");
    // The first line is not the header, so the dashed lines setting on the next line is never
    // applied.
    write_all(path, "something else\r\nUse dashed lines : yes\r\n");
    RunState run;
    korvel::testing::ScriptedInteraction ui;
    const Preferences p = read_preferences(path, run, ui);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Preference file is invalid"});
    EXPECT_EQ(p, Preferences{});
}

TEST(Preferences, MaximumNLevelEntry) {
    // A nullopt answer means the prompt was cancelled, and message is the second thing expected to
    // be shown.
    struct Case { std::optional<std::string> answer; int expected; const char* message; };
    // " 7.6 " is trimmed and rounded to 8, while "2.5" rounds half to even and gives 2. An empty
    // answer or a cancel keeps 12 without a message, and "9e99" parses but is too large.
    const Case cases[] = {
        {"20", 20, nullptr},
        {" 7.6 ", 8, nullptr},
        {"2.5", 2, nullptr},  // halves to the even number
        {"", 12, nullptr},
        {std::nullopt, 12, nullptr},
        {"ten", 12, "The specified value is not valid"},
        {"9e99", 12, "The specified value is not valid"},  // does not fit
        {"0", 12, "The Maximum N level must be 1 or larger"},
        {"-4", 12, "The Maximum N level must be 1 or larger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or("<cancel>"));
        ShellState shell;
        korvel::testing::ScriptedInteraction ui;
        ui.input(c.answer);
        ask_max_nlevel(shell, ui);
        EXPECT_EQ(shell.prefs.max_nlevel, c.expected);
        // The prompt is always the first item shown, with any error as the second.
        ASSERT_EQ(ui.shown().size(), c.message ? 2u : 1u);
        EXPECT_EQ(ui.shown()[0].text, "Enter maximum N level");
        EXPECT_EQ(ui.shown()[0].title, "Maximum N Level");
        if (c.message) {
            EXPECT_EQ(ui.shown()[1].text, c.message);
        }
    }
}

TEST(Preferences, MenusFollowThePreferencesAndChoices) {
    ShellState shell;
    korvel::testing::ScriptedInteraction ui;
    shell.prefs.output_value = "Median";
    shell.prefs.output_frequency_variable = "Apparent Resistivity";
    shell.prefs.frequency_plot = "Phase Plot";
    // Building the menus sets the preferred indexes. "Median" is entry 1 of the 11 output values,
    // "Apparent Resistivity" is first matched by entry 2, and "Phase Plot" gives plot 4.
    reset_run_state(shell, ui);
    const auto& values = shell.menus.group(kGroupOutputValue);
    ASSERT_EQ(values.size(), 11u);
    EXPECT_TRUE(values[1].checked);
    EXPECT_EQ(shell.prefs.preferred_output_value, 1);
    EXPECT_EQ(shell.prefs.preferred_output_variable, 2);  // first entry containing it
    EXPECT_EQ(shell.prefs.default_plot, 4);

    // Choosing entry 6 stores its caption as the output value and moves the check mark from entry
    // 1.
    choose_preference_item(shell, kGroupOutputValue, 6);
    EXPECT_EQ(shell.prefs.output_value, "Standard Deviation");
    EXPECT_FALSE(shell.menus.group(kGroupOutputValue)[1].checked);
    EXPECT_TRUE(shell.menus.group(kGroupOutputValue)[6].checked);

    // A name no entry holds selects the first entry.
    shell.prefs.output_value = "Nonsense";
    apply_preferences(shell, ui);
    EXPECT_EQ(shell.prefs.preferred_output_value, 0);

    // Checking one item of the pair unchecks its partner and sets the chargeability method to
    // match.
    choose_checked_pair(shell, "menu_simple_sum");
    EXPECT_TRUE(shell.menus.checked("menu_simple_sum"));
    EXPECT_FALSE(shell.menus.checked("menu_weighted_average"));
    EXPECT_EQ(shell.prefs.chargeability_method, kChargeabilitySimpleSum);
    // Toggling flips both the preference and its menu check.
    toggle_line_style(shell, "menu_dashed_lines");
    EXPECT_TRUE(shell.prefs.dashed_lines);
    EXPECT_TRUE(shell.menus.checked("menu_dashed_lines"));
}

TEST(RecentFiles, MoveUpAndDropTheOldest) {
    Preferences p;
    // Each new path goes to the front, so after four the newest is at index 0.
    for (const char* path : {"/s/a.mdb", "/s/b.mdb", "/s/c.mdb", "/s/d.mdb"}) update_recent_files(p, path);
    EXPECT_EQ(p.recent_files, (std::array<std::string, 4>{"/s/d.mdb", "/s/c.mdb", "/s/b.mdb", "/s/a.mdb"}));

    // The match at index 2 moves to the front in the new spelling and the entries above it shift
    // down, so none is dropped.
    update_recent_files(p, " /S/B.MDB ");  // entry 3, compared trimmed and in upper case
    EXPECT_EQ(p.recent_files, (std::array<std::string, 4>{" /S/B.MDB ", "/s/d.mdb", "/s/c.mdb", "/s/a.mdb"}));

    // A new path with the list full pushes out the oldest, a.mdb.
    update_recent_files(p, "/s/e.mdb");
    EXPECT_EQ(p.recent_files, (std::array<std::string, 4>{"/s/e.mdb", " /S/B.MDB ", "/s/d.mdb", "/s/c.mdb"}));

    MenuState menus;
    rebuild_recent_file_menu(menus, p);
    const auto& items = menus.group(kGroupRecentFiles);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].caption, "&1 /s/e.mdb");
    // The caption shows the entry trimmed, behind an &n prefix numbered from 1.
    EXPECT_EQ(items[1].caption, "&2 /S/B.MDB");
    // The separator before Exit shows only while the list has entries.
    EXPECT_TRUE(menus.visible("menu_sep_exit"));

    Preferences few;
    few.recent_files = {"/x.mdb", "", "/z.mdb", ""};  // a gap ends the list
    rebuild_recent_file_menu(menus, few);
    EXPECT_EQ(menus.group(kGroupRecentFiles).size(), 1u);
    Preferences ampersand;
    ampersand.recent_files = {"/data/R&D/a.mdb", "", "", ""};  // shown as it is, no shortcut letter
    rebuild_recent_file_menu(menus, ampersand);
    // The ampersand is doubled so the menu shows it literally.
    EXPECT_EQ(menus.group(kGroupRecentFiles)[0].caption, "&1 /data/R&&D/a.mdb");
    rebuild_recent_file_menu(menus, Preferences{});
    EXPECT_TRUE(menus.group(kGroupRecentFiles).empty());
    EXPECT_FALSE(menus.visible("menu_sep_exit"));
}

TEST(RunLog, EachStartRewritesTheLog) {
    TempDir dir;
    const std::string path = dir.file("korvel.log");
    {
        // The first run's lines must not survive the second open.
        RunLog log;
        ASSERT_TRUE(log.open(path, "12/03/2024 10:00:00"));
        log.line("start stats");
        log.timing("program stats", 4);
    }
    RunLog log;
    ASSERT_TRUE(log.open(path, "12/03/2024 11:30:00"));
    log.timing("generate_mask_A", 2);
    log.close();
    // Open truncates the file and writes a header with the given time stamp, and timing writes the
    // name, two spaces, then the seconds.
    EXPECT_EQ(read_all(path), "Log file for KORVEL : 12/03/2024 11:30:00\r\ngenerate_mask_A  2\r\n");

    // A folder that cannot exist (its parent is a file): the run goes on without a log.
    RunLog nowhere;
    // The parent path is a file, so open fails and later lines are dropped quietly.
    EXPECT_FALSE(nowhere.open(path + "/korvel.log", "x"));
    nowhere.line("ignored");
    // The difference is rounded up, so 2.2 s gives 3. An end earlier than the start gains a day: 1
    // + 86400 - 86399 = 2.
    EXPECT_EQ(elapsed_seconds(10.4, 12.6), 3);
    EXPECT_EQ(elapsed_seconds(86399.0, 1.0), 2);  // past midnight
}

TEST(ReleaseNotes, HeadingsAndNoteCounts) {
    const std::pair<const char*, size_t> expected[] = {
        {"Version 4.01: April 2005", 12},
        {"Version 3.17: 8/4/2004", 1},  {"Version 3.16: 18/6/2003", 1}, {"Version 3.15: 1/10/2002", 1},
        {"Version 3.14: 17/1/2002", 2}, {"Version 3.13: 12/11/2001", 4}, {"Version 3.12: 8/11/2001", 9},
        {"Version 3.11: 25/9/2001", 1}, {"Version 3.10: 21/8/2001", 4}, {"Version 3.09: 31/7/2001", 1},
        {"Version 3.08: 16/7/2001", 2}, {"Version 3.05: 19/6/2001", 1}, {"Version 3.04: 22/11/99", 2},
        {"Version 3.03: 30/6/99", 2},   {"Version 3.02: 18/3/99", 2},   {"Version 2.11: 16/11/98", 1},
        {"Version 2.10: 8/10/98", 2},   {"Version 2.09: 2/7/98", 2},    {"Version 2.08: 18/6/98", 1},
        {"Version 2.07: 11/6/98", 1},   {"Version 2.06: 5/6/98", 2},    {"Version 2.03: 3/12/97", 1},
        {"Version 2.02: 27/11/97", 1},  {"Version 2.01: 24/10/97", 2},  {"Version 1.53: 12/6/97", 3},
        {"Version 1.52:", 3},           {"Version 1.51:", 2},           {"Version 1.5:", 1},
        {"Version 1.49:", 2}};
    // Headings run newest first, and each must have exactly the listed number of notes.
    const auto& notes = release_notes();
    ASSERT_EQ(notes.size(), std::size(expected));
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].heading, expected[i].first);
        EXPECT_EQ(notes[i].notes.size(), expected[i].second) << notes[i].heading;
    }
    const std::string text = release_notes_text();
    // The newest heading is the program's own version.
    EXPECT_EQ(text.rfind(std::string("Version ") + kVersionText + ": April 2005\r\n\r\n", 0), 0u);
    // Each heading is separated from the notes before it and after it by a blank line.
    EXPECT_NE(text.find("\r\n\r\nVersion 3.17: 8/4/2004\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\nVersion 3.16: 18/6/2003\r\n\r\n"), std::string::npos);
    // The text ends with a blank line.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}
