/*
 * Tests how the shell's menus and form follow the database and the working mode. It covers which
 * commands are shown and enabled with no database, an existing one or a new one, and which frame
 * each working mode shows. It checks which hooks run on entering or leaving the thresholds mode,
 * and how the import and thresholds frames adapt to the survey. It also covers small rules for the
 * file menu, main-window resizing, the notes window and the date picker. Fixture starts from
 * reset_run_state, and open applies the database state to the menus before configuring for a
 * survey with windows 1 to 14 and spacing 25.
 */
#include "shell/interaction.h"
#include "shell/shell_state.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

struct Fixture {
    ShellState shell;
    korvel::testing::ScriptedInteraction ui;
    Fixture() { reset_run_state(shell, ui); }
    // apply_database_state runs before configure_for_data_type. The tests then read both the menu
    // state it sets and the survey-dependent items that configure adds.
    void open(DatabaseState state, const char* data_type = "Time Domain",
              const char* array = "Dipole-Dipole", const char* receiver = "IPR-12") {
        shell.run.database_open = true;
        shell.run.new_database = state == DatabaseState::new_database;
        shell.run.survey_data_type = data_type;
        shell.run.survey_array_type = array;
        shell.run.survey_receiver_model = receiver;
        apply_database_state(shell.menus, state);
        configure_for_data_type(shell, {1, 14, true}, "25", ui);
    }
};

// These commands are enabled only for an existing database. They are disabled with no database and
// for a new one.
const char* const kDatabaseCommands[] = {
    "menu_define_survey", "menu_line_header",  "menu_recalc_resistivity", "menu_output",
    "menu_statistics",    "menu_thresholds",   "menu_recalc_chargeabilities"};

}  // namespace

TEST(MenuState, NoDatabase) {
    Fixture f;
    const auto& m = f.shell.menus;
    for (const char* hidden : {"menu_save_database", "menu_save_database_as", "menu_close_database",
                               "menu_options", "menu_delete_line", "menu_select_time_channel",
                               "menu_sep_time_channel", "menu_import_locations"})
        EXPECT_FALSE(m.visible(hidden)) << hidden;
    for (const char* off : kDatabaseCommands) EXPECT_FALSE(m.enabled(off)) << off;
    EXPECT_FALSE(m.enabled("menu_database"));
    EXPECT_FALSE(m.enabled("menu_time_channels"));
    for (const char* on : {"menu_new_database", "menu_open_database", "menu_print_setup",
                           "menu_print", "menu_exit", "menu_preferences", "menu_help"}) {
        EXPECT_TRUE(m.visible(on)) << on;
        EXPECT_TRUE(m.enabled(on)) << on;
    }
    // With no database, after reset_run_state, the caption is the bare title, the opening frame
    // shows and the version label is filled in.
    EXPECT_EQ(m.caption, "IP DATABASE");
    EXPECT_EQ(f.shell.form.showing_frame(), "Frame_open");
    EXPECT_EQ(f.shell.form.at("Label_version").text, "Version 4.01 April 2005");
}

TEST(MenuState, ExistingAndNewDatabase) {
    Fixture open;
    open.open(DatabaseState::open);
    for (const char* on : kDatabaseCommands) EXPECT_TRUE(open.shell.menus.enabled(on)) << on;
    for (const char* shown : {"menu_save_database", "menu_save_database_as", "menu_close_database",
                              "menu_options", "menu_delete_line", "menu_sep_edit"})
        EXPECT_TRUE(open.shell.menus.visible(shown)) << shown;
    EXPECT_TRUE(open.shell.menus.enabled("menu_time_channels"));  // time domain

    // A new database can import data and reach the database menu, but none of kDatabaseCommands,
    // and it can still be closed.
    Fixture fresh;
    fresh.open(DatabaseState::new_database);
    EXPECT_TRUE(fresh.shell.menus.enabled("menu_import_ip_data"));
    EXPECT_TRUE(fresh.shell.menus.enabled("menu_database"));
    for (const char* off : kDatabaseCommands) EXPECT_FALSE(fresh.shell.menus.enabled(off)) << off;
    EXPECT_TRUE(fresh.shell.menus.visible("menu_close_database"));

    // Closing resets everything to "no database".
    reset_run_state(open.shell, open.ui);
    for (const char* off : kDatabaseCommands) EXPECT_FALSE(open.shell.menus.enabled(off)) << off;
    EXPECT_FALSE(open.shell.menus.visible("menu_close_database"));
    EXPECT_FALSE(open.shell.menus.visible("menu_select_time_channel"));
    EXPECT_TRUE(open.shell.menus.group(kGroupTimeChannel).empty());

    // With the first argument true, the caption gets the path appended after a blank.
    EXPECT_EQ(main_caption(true, "/data/north.mdb"), "IP DATABASE /data/north.mdb");
}

TEST(WorkingMode, EachModeShowsItsFrameAndThresholdEntriesFollow) {
    Fixture f;
    f.open(DatabaseState::open);
    // Frame_open is hidden first, and the checks then expect showing_frame to give each mode's
    // store frame.
    f.shell.form["Frame_open"].visible = false;
    f.shell.run.mask_up_to_date = true;
    f.shell.run.statistics_current = true;
    const char* threshold_entries[] = {"menu_thresholds_null", "menu_thresholds_default",
                                       "menu_select_time_channel"};
    // Reading and writing a threshold file open the thresholds frame themselves.
    const char* file_entries[] = {"menu_read_thresholds", "menu_write_thresholds"};
    // The order reaches all four modes, entering 2 from 0 and leaving it for 1 and 3, so each
    // threshold entry is seen turning on and off.
    for (int mode : {3, 0, 2, 1, 2, 3}) {
        set_working_mode(f.shell, mode, {}, f.ui);
        EXPECT_EQ(f.shell.form.showing_frame(), store_frame_name(mode));
        EXPECT_EQ(f.shell.form.visible_mode(), mode);
        for (const char* e : threshold_entries)
            EXPECT_EQ(f.shell.menus.enabled(e), mode == 2) << e << " in mode " << mode;
        for (const char* e : file_entries) EXPECT_TRUE(f.shell.menus.enabled(e)) << e << " in mode " << mode;
    }
    // No mode switch leaves the interaction busy.
    EXPECT_FALSE(f.ui.busy());
}

TEST(WorkingMode, LeavingThresholdsAfterAnEditRegeneratesTheMaskFirst) {
    Fixture f;
    f.open(DatabaseState::open);
    f.shell.run.mask_up_to_date = true;
    f.shell.run.threshold_display_current = true;
    std::vector<std::string> calls;
    ShellHooks hooks;
    hooks.regenerate_mask = [&] {
        calls.push_back("mask while " + f.shell.form.showing_frame());
        f.shell.run.mask_up_to_date = true;
    };
    hooks.compute_statistics = [&] { calls.push_back("statistics"); };
    hooks.refresh_threshold_display = [&] { calls.push_back("display"); };
    f.shell.form["Frame_open"].visible = false;

    // Entering mode 2 with a current mask and display calls no hook.
    set_working_mode(f.shell, 2, hooks, f.ui);
    EXPECT_TRUE(calls.empty());
    f.shell.run.mask_up_to_date = false;  // a threshold edit
    // When the thresholds mode is left with a stale mask, the mask is regenerated while
    // Frame_store_2 still shows, and only then are statistics computed.
    set_working_mode(f.shell, 3, hooks, f.ui);
    EXPECT_EQ(calls, (std::vector<std::string>{"mask while Frame_store_2", "statistics"}));

    // A new database has no readings to mask.
    calls.clear();
    f.shell.run.new_database = true;
    set_working_mode(f.shell, 2, hooks, f.ui);
    f.shell.run.mask_up_to_date = false;
    f.shell.run.statistics_current = true;
    // Leaving mode 2 of a new database, even with a stale mask, runs neither the mask hook nor the
    // statistics hook.
    set_working_mode(f.shell, 0, hooks, f.ui);
    EXPECT_TRUE(calls.empty());

    // Entering threshold mode: a stale mask is regenerated, else a stale display refreshed.
    f.shell.run.new_database = false;
    // Only the mask hook runs here, and it marks the mask current. The next entry, with a stale
    // display, therefore reaches the display hook instead.
    set_working_mode(f.shell, 2, hooks, f.ui);
    EXPECT_EQ(calls, (std::vector<std::string>{"mask while Frame_store_2"}));
    f.shell.run.threshold_display_current = false;
    set_working_mode(f.shell, 2, hooks, f.ui);
    EXPECT_EQ(calls.back(), "display");
}

TEST(WorkingMode, ImportFrameFollowsTheSurvey) {
    struct Case { const char* receiver; const char* array; bool coord; size_t receivers; bool receiver_enabled; };
    // Only GDP-16 with Dipole-Dipole shows the coordinate choice. GDP receivers get an enabled
    // receiver combo with two entries, and IPR-12 a single disabled one. In each case the survey's
    // receiver is the selected text and no coordinate is selected.
    const Case cases[] = {
        {"GDP-32", "Gradient Array", false, 2, true},
        {"GDP-16", "Dipole-Dipole", true, 2, true},
        {"GDP-32", "RIP", false, 2, true},
        {"IPR-12", "Dipole-Dipole", false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.receiver) + " " + c.array);
        Fixture f;
        f.open(DatabaseState::open, "Time Domain", c.array, c.receiver);
        set_working_mode(f.shell, 0, {}, f.ui);
        const auto& form = f.shell.form;
        EXPECT_EQ(form.at("Combo_coord").visible, c.coord);
        EXPECT_EQ(form.at("Label_coord").visible, c.coord);
        EXPECT_EQ(form.at("Combo_coord").selected, -1);
        EXPECT_EQ(form.at("Combo_receiver").entries.size(), c.receivers);
        EXPECT_EQ(form.at("Combo_receiver").enabled, c.receiver_enabled);
        EXPECT_EQ(form.at("Combo_receiver").selected_text(), c.receiver);
        EXPECT_FALSE(form.at("Combo_basefrequency").visible);  // time domain
        EXPECT_EQ(form.at("Combo_datatype").entries, (EntryList{{"Time Domain", 0}}));
        EXPECT_FALSE(form.at("Combo_datatype").enabled);
    }
}

// A multi-electrode survey without decay windows: the thresholds frame
// shows no time channel or M column and no decay check; with windows, or
// on the next survey, they are back.
TEST(WorkingMode, ThresholdsOfAResistivityOnlySurveyShowWhatApplies) {
    Fixture f;
    auto& form = f.shell.form;
    const char* const chargeability[] = {"Label_typeB_1", "Label_typeB_2", "Label_failcount_3", "Label_failcount_5",
                                         "Label_nummask_2", "Label_ptsmask_3", "Text_threshold_16", "Text_threshold_23",
                                         "Text_decaymisfit", "Label_decaydeviation"};
    const char* const always[] = {"Label_typeB_0", "Label_nummask_1", "Label_nummask_4", "Text_threshold_12"};
    struct Case {
        const char* array;
        WindowRange windows;
        bool shown;
    };
    // The last case repeats the first after two that show the columns, so configure_for_data_type
    // must hide them again rather than keep the earlier state. A range whose last window is before
    // its first means no windows.
    for (const Case& c : {Case{"Electrode Positions", {1, 0, false}, false}, Case{"Electrode Positions", {0, 19, false}, true},
                          Case{"Dipole-Dipole", {1, 0, false}, true}, Case{"Electrode Positions", {1, 0, false}, false}}) {
        SCOPED_TRACE(std::string(c.array) + (c.windows.last < c.windows.first ? " without windows" : " with windows"));
        f.shell.run.database_open = true;
        f.shell.run.survey_data_type = "Time Domain";
        f.shell.run.survey_array_type = c.array;
        f.shell.run.survey_receiver_model = "Syscal Pro";
        configure_for_data_type(f.shell, c.windows, "1", f.ui);
        for (const char* n : chargeability) EXPECT_EQ(form[n].visible, c.shown) << n;
        for (const char* n : always) EXPECT_TRUE(form[n].visible) << n;
        // The window shows a label as the form holds it: a caption left
        // empty here is a blank label there.
        EXPECT_EQ(form["Label_decaymisfit"].text, "Max decay misfit (%)");
        EXPECT_EQ(form["Label_decaydeviation"].text, "Max decay deviation (%)");
    }
    // A complex-resistivity survey opened next shows its phase columns.
    f.shell.run.survey_data_type = "Complex Resistivity";
    // Switching to complex resistivity shows the phase threshold columns even without windows,
    // although the survey before hid them.
    configure_for_data_type(f.shell, {1, 0, false}, "1", f.ui);
    for (const char* n : {"Label_typeB_1", "Label_typeB_2", "Text_threshold_16", "Label_nummask_3"})
        EXPECT_TRUE(form[n].visible) << n;
}

TEST(FileMenu, SectionDisplayHidesAndRestoresEntries) {
    Fixture f;
    f.open(DatabaseState::open);
    f.shell.prefs.recent_files = {"/a.mdb", "/b.mdb", "", ""};
    // apply_preferences runs first, so the recent-file group reflects prefs before show_file_menu
    // hides it.
    apply_preferences(f.shell, f.ui);
    show_file_menu(f.shell, false);
    for (const char* n : {"menu_exit", "menu_new_database", "menu_open_database",
                          "menu_close_database", "menu_options", "menu_delete_line"})
        EXPECT_FALSE(f.shell.menus.visible(n)) << n;
    for (const auto& item : f.shell.menus.group(kGroupRecentFiles)) EXPECT_FALSE(item.visible);

    // While the section shows, showing the menu again brings back only Exit.
    f.shell.form["Frame_section"].visible = true;
    // While Frame_section shows, the restore brings back Exit only. Once the frame is hidden, the
    // same call restores the rest, recent files included.
    show_file_menu(f.shell, true);
    EXPECT_TRUE(f.shell.menus.visible("menu_exit"));
    EXPECT_FALSE(f.shell.menus.visible("menu_open_database"));
    f.shell.form["Frame_section"].visible = false;
    show_file_menu(f.shell, true);
    EXPECT_TRUE(f.shell.menus.visible("menu_open_database"));
    for (const auto& item : f.shell.menus.group(kGroupRecentFiles)) EXPECT_TRUE(item.visible);
}

TEST(MainWindow, ResizeRule) {
    using Kind = ResizeDecision::Kind;
    // A size of 9106 by 7226 or more is accepted, and one unit less in either dimension springs
    // back. The area is the size minus 210 across and 820 down. If either flag is true, the resize
    // is ignored.
    EXPECT_EQ(decide_main_window_resize(9106, 7226, false, false).kind, Kind::accept);
    const auto big = decide_main_window_resize(15000, 12000, false, false);
    EXPECT_EQ(big.kind, Kind::accept);
    EXPECT_EQ(big.area_width, 15000 - 210);
    EXPECT_EQ(big.area_height, 12000 - 820);
    EXPECT_EQ(decide_main_window_resize(9105, 9000, false, false).kind, Kind::spring_back);
    EXPECT_EQ(decide_main_window_resize(12000, 7225, false, false).kind, Kind::spring_back);
    EXPECT_EQ(decide_main_window_resize(100, 100, true, false).kind, Kind::ignore);
    EXPECT_EQ(decide_main_window_resize(100, 100, false, true).kind, Kind::ignore);
}

TEST(NotesWindow, CommandsThatKeepItOpen) {
    for (const char* keep : {"menu_whats_new", "menu_show_processing_log", "menu_coloured_lines",
                             "menu_opening_picture", "menu_select_time_channel",
                             "menu_import_locations", "menu_transform_location"})
        EXPECT_TRUE(command_keeps_notes_window(keep)) << keep;
    for (const char* close : {"menu_about", "menu_print", "menu_open_database", "menu_statistics",
                              "menu_output_variable"})
        EXPECT_FALSE(command_keeps_notes_window(close)) << close;
}

TEST(DatePicker, DaysToAdd) {
    struct Case { const char* text; std::optional<int> days; };
    // Surrounding blanks are trimmed and a fraction is cut, so 2.5 gives 2. No value comes from 0,
    // -3, 0.9 (which cuts to 0), text that is not a number, or 1e9.
    const Case cases[] = {{"14", 14}, {" 3 ", 3}, {"1", 1}, {"2.5", 2}, {"0", std::nullopt},
                          {"-3", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
                          {"0.9", std::nullopt}, {"1e9", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(calendar_days_to_add(c.text), c.days) << c.text;
}
