// The import frame's commands: the checks of its two buttons in their
// order, the import options, the store-button rule.

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/geosoft_import.h"
#include "import/geoterrex_import.h"
#include "import/import_frame.h"
#include "processing/chargeability.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedInteraction;

// Joins a fixture name onto the KORVEL_TEST_DATA directory; the tests give these paths to the
// scripted file chooser and compare them with im.import_file_path.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// Accepts a new line's header dialog without showing anything, so a store that reaches that dialog
// carries on as if the user had confirmed it.
struct NewLineHooks : ImportHooks {
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

// Each test gets its own empty database with the Dipole-Dipole schema, a run state for a new
// IPR-12 survey, and a frame already set to Time Domain, Dipole-Dipole and an a-spacing of 25, so
// a test only changes the field it checks.
class ImportFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs and separate tests on different
        // files; the remove before create clears a file left by an earlier run that stopped early.
        path = fs::temp_directory_path() /
               ("korvel_frame_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mdb");
        fs::remove(path);
        db.create(path.string());
        create_schema(db, "Dipole-Dipole");
        run.survey_receiver_model = "IPR-12";
        run.new_database = true;
        frame.data_type = "Time Domain";
        frame.array_type = "Dipole-Dipole";
        frame.a_spacing_text = "25";
        // Counts the call and then really adds the data-type columns, so a test can see whether a
        // store got as far as preparing the table while the readings still have their columns to
        // land in.
        cmd.add_data_type_columns = [this] {
            ++columns_added;
            add_data_type_columns(db, run.survey_data_type, run.survey_array_type);
        };
        // Only counts; tests compare it with the number of stores that finished.
        cmd.refresh_after_store = [this] { ++refreshes; };
    }
    void TearDown() override {
        db.close();
        fs::remove(path);
    }

    fs::path path;
    Database db;
    RunState run;
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    ScriptedInteraction ui;
    NewLineHooks hooks;
    // ctx and cmd hold references to the members above them, and members are built in declaration
    // order, so these two must stay below everything they name.
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    ImportFrame frame;
    ImportMenuChecks menu;
    // Tests replace parts of cmd per case (tests, channel_dialog) and SetUp sets its two
    // callbacks, so each test starts from the same command.
    ImportCommand cmd{frame, menu, ctx, {}, {}, {}, {}, {}};
    int columns_added = 0;
    int refreshes = 0;  // the frame's view refreshed after a store
};

// An ELREC file is only scanned on selection; the readings reach the table on the second call,
// store_ip_data, which also turns the store button off and refreshes the view once.
TEST_F(ImportFrameTest, ElrecFileIsScannedThenWaitsForTheStoreButton) {
    run.survey_receiver_model = "ELREC 6";
    ui.files({data("elrec_lines.asc")});
    EXPECT_FALSE(select_ip_data_file(cmd));  // not stored at once
    EXPECT_EQ(ui.messages().back(), "Finished scanning data file");
    EXPECT_TRUE(frame.store_enabled);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Survey Data Files]"), 0);
    EXPECT_EQ(refreshes, 0);  // a scan stores nothing to show
    EXPECT_EQ(store_ip_data(cmd), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 5);
    EXPECT_FALSE(frame.store_enabled);
    EXPECT_EQ(refreshes, 1);

    // A scan that fails leaves the store button off.
    ui.files({data("elrec_array5.asc")});
    // A finished store leaves the array type disabled, so it is turned back on before the second
    // selection.
    frame.array_type_enabled = true;
    EXPECT_FALSE(select_ip_data_file(cmd));
    EXPECT_FALSE(frame.store_enabled);
}

// Each failing call stops at its first failed check, so the four messages come in the order the
// checks run: a-spacing text, array type, a file chosen, the file existing.
TEST_F(ImportFrameTest, SelectChecksInOrder) {
    frame.a_spacing_text = "2x5";
    EXPECT_FALSE(select_ip_data_file(cmd));
    frame.a_spacing_text = "25";
    frame.array_type = "";
    EXPECT_FALSE(select_ip_data_file(cmd));
    frame.array_type = "Dipole-Dipole";
    ui.files({});
    EXPECT_FALSE(select_ip_data_file(cmd));
    ui.files({data("no_such_file.dmp")});
    EXPECT_FALSE(select_ip_data_file(cmd));
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"The a Spacing is invalid", "The selected array type is invalid",
                                                       "No file was chosen", "That file does not exist"}));
    // The request made for the missing file records the dialog's title, the filter used for an
    // IPR-12 survey, and that several files may be chosen but each must exist.
    const FileRequest& r = ui.last_file_request();
    EXPECT_EQ(r.title, "Enter Name of IP Raw Data File");
    EXPECT_EQ(r.filter,
              "Scintrex Files (*.dmp)|*.dmp|GEOSOFT Files (*.dat)|*.dat|GEOTERREX Files (*.gtx)|*.gtx|All files "
              "(*.*)|*.*");
    EXPECT_TRUE(r.allow_multiple);
    EXPECT_TRUE(r.must_exist);
}

// Three files are chosen; the import path is set to the first only, and the store then writes that
// file's 24 readings and one file record.
TEST_F(ImportFrameTest, TimeDomainDumpIsStoredAtOnceAndOnlyTheFirstOfSeveral) {
    menu.override_a_spacing = true;
    menu.select_channels = true;
    ui.files({data("dd_two_lines.dmp"), data("rejected.dmp"), data("ontime_2s.dmp")});
    EXPECT_TRUE(select_ip_data_file(cmd));
    EXPECT_EQ(ui.messages(),
              (std::vector<std::string>{"The a-spacing override has not been implemented for this survey configuration",
                                        "Channel selection has not been implemented for this survey configuration"}));
    // Both menu options are reported as unimplemented and switched off, so neither applies to the
    // store that follows.
    EXPECT_FALSE(menu.override_a_spacing);
    EXPECT_FALSE(menu.select_channels);
    EXPECT_EQ(im.import_file_path, data("dd_two_lines.dmp"));
    EXPECT_TRUE(frame.stats_visible);
    EXPECT_EQ(im.survey_a_spacing, 25);

    EXPECT_EQ(store_ip_data(cmd), kImportStored) << ::testing::PrintToString(ui.texts());
    // The first store of a new database adds the data-type columns once, clears new_database and
    // locks data type, receiver and array type.
    EXPECT_EQ(columns_added, 1);
    EXPECT_FALSE(run.new_database);
    EXPECT_FALSE(frame.data_type_enabled);
    EXPECT_FALSE(frame.receiver_enabled);
    EXPECT_FALSE(frame.array_type_enabled);  // fixed once a store has finished
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(frame.store_enabled);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 24);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Survey Data Files]"), 1);
    EXPECT_EQ(ui.messages().back(), "Finished importing data");
}

// With channel selection on, selecting a gradient dump scans it for its highest channel; 4 matches
// what scan_ipr_channels finds in grad.dmp.
TEST_F(ImportFrameTest, GradientChannelScanAndDialog) {
    frame.array_type = "Gradient Array";
    menu.select_channels = true;
    ui.files({data("grad.dmp")});
    EXPECT_TRUE(select_ip_data_file(cmd));
    EXPECT_TRUE(im.channel_selection_on);
    EXPECT_EQ(im.highest_channel, 4);
    // "Cancel" in the channel dialog stops before anything is written.
    int shown_with = 0;
    // Records the highest channel it was offered and answers false, as Cancel would.
    cmd.channel_dialog = [&](int highest, std::array<int, kMaxChannels + 1>&) {
        shown_with = highest;
        return false;
    };
    // -1 with columns_added still 0 shows that the cancel comes before the data-type columns are
    // added.
    EXPECT_EQ(store_ip_data(cmd), -1);
    EXPECT_EQ(shown_with, 4);
    EXPECT_EQ(columns_added, 0);
}

// With a GDP-32 survey, a file the Geoterrex test accepts skips the receiver's scan (scans stays
// 0) and hides the coordinate convention, then stores 3 readings.
TEST_F(ImportFrameTest, GeoterrexFileSkipsTheReceiversScansAndIsStoredAtOnce) {
    run.survey_receiver_model = "GDP-32";
    frame.base_frequency_visible = false;
    int scans = 0;
    cmd.tests.geoterrex_test = [this](ImportState& s) { return geoterrex_file_test(s, ui); };
    cmd.tests.scan_problems = [&scans](ImportFrame&, ImportState&) { return ++scans, 0; };
    ui.files({data("dd.gtx")});
    EXPECT_TRUE(select_ip_data_file(cmd));
    EXPECT_TRUE(im.geoterrex_file);
    EXPECT_FALSE(frame.coord_visible);
    EXPECT_EQ(scans, 0);
    EXPECT_EQ(store_ip_data(cmd), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 3);

    // An IPR dump afterwards is not taken for a Geoterrex file (a GDP
    // survey's file: the convention is asked for, and not given).
    ui.files({data("dd_two_lines.dmp")}).input(std::nullopt);
    select_ip_data_file(cmd);
    EXPECT_FALSE(im.geoterrex_file);
}

// Of two Geosoft files the first is taken and the rest wait in remaining_selection, to be stored
// in the same store call.
TEST_F(ImportFrameTest, GeosoftFileIsStoredAtOnceWithoutTheReceiversChecks) {
    run.survey_receiver_model = "GDP-32";
    cmd.tests.geosoft_test = [this](ImportState& s) { return geosoft_file_test(s, ui); };
    ui.files({data("own_dd.dat"), data("own_pd.dat")});
    EXPECT_TRUE(select_ip_data_file(cmd));
    EXPECT_TRUE(im.geosoft_file);
    EXPECT_EQ(im.remaining_selection, std::vector<std::string>{data("own_pd.dat")});
    // The second file names another array: the whole selection rolls back.
    EXPECT_EQ(store_ip_data(cmd), -2);
    EXPECT_EQ(ui.messages().back(), "Survey Configuration has changed from Dipole-Dipole to : PLDP");
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 0);
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(frame.array_type_enabled);  // nothing stored: the array type may still change

    // A single Dipole-Dipole file then stores its 4 readings, so the failed selection left nothing
    // behind.
    ui.files({data("own_dd.dat")});
    EXPECT_TRUE(select_ip_data_file(cmd));
    EXPECT_EQ(store_ip_data(cmd), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 4);
    EXPECT_EQ(refreshes, 1);
}

// Each case clears the survey's data type so the frame's value is the one checked, and each fails
// with exactly one message, from the first check it reaches.
TEST_F(ImportFrameTest, StoreChecksInOrder) {
    struct Case { std::string data_type; std::string receiver; std::string message; };
    const Case cases[] = {
        {"", "IPR-12", "The data type has not been specified"},
        {"Frequency Domain", "IPR-12", "The selected data type has not yet been implemented"},
        {"Complex Resistivity", "IPR-12", "The selected data type has not yet been implemented"},
        {"Complex Resistivity", "ELREC 6", "The selected data type has not yet been implemented"},
        {"Time Domain", "GDP-32", "The input coordinate convention has not been specified"},
    };
    for (const auto& c : cases) {
        ScriptedInteraction fresh;
        // Swapping keeps ui the same object, so ctx's reference stays valid while the recorded
        // messages are emptied.
        std::swap(ui, fresh);
        run.survey_data_type.clear();
        frame.data_type = c.data_type;
        run.survey_receiver_model = c.receiver;
        EXPECT_EQ(store_ip_data(cmd), -1) << c.message;
        EXPECT_EQ(ui.messages(), std::vector<std::string>{c.message});
    }
    EXPECT_EQ(columns_added, 0);
    EXPECT_EQ(refreshes, 0);
    run.survey_data_type = "Complex Resistivity";
    run.survey_receiver_model = "GDP-32";
    // With a convention chosen the next check, the base frequency, is reported; the chosen index
    // is still copied to im.coordinate_convention although the store fails.
    frame.coord_index = 1;
    ScriptedInteraction fresh;
    std::swap(ui, fresh);
    EXPECT_EQ(store_ip_data(cmd), -1);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"The input base frequency has not been specified"});
    EXPECT_EQ(im.coordinate_convention, 1);
}

// The frame's statement of a survey's decay windows: their count, one
// width or the range of uneven ones, the first window's start; unused
// (zero) widths are not windows.
TEST(ImportOptions, DecayWindowsText) {
    // Widths and delay build a window table; trailing zero widths are not counted, so {20, 40,
    // 260, 0} reads as 3 uneven windows, 20 to 260 ms, and an empty list as resistivity only.
    const struct {
        std::vector<float> widths;
        float delay;
        const char* text;
    } cases[] = {
        {{80, 80, 80}, 240, "3 windows of 80 ms from 240 ms"},
        {{20, 40, 260, 0}, 10, "3 windows of 20 to 260 ms from 10 ms"},
        {{260}, 0, "1 window of 260 ms from 0 ms"},
        {{}, 0, "none (resistivity only)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decay_windows_text(WindowTable::from_widths(c.widths, c.delay, 0, 0, 0, 0)), c.text);
}

TEST(ImportOptions, ScaleFactorInput) {
    ImportState im;
    ScriptedInteraction ui;
    // "0" and "-2" are refused as not positive, "abc" as not a number, "" and nullopt end the
    // prompt without a message; only 0.3048 is kept.
    ui.input("0").input("abc").input("").input(std::nullopt).input("-2").input("0.3048");
    for (int i = 0; i < 6; ++i) scale_coordinates_on_input(im, ui);
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"The scale value must be positive",
                                                       "That value was not a valid number",
                                                       "The scale value must be positive"}));
    EXPECT_EQ(im.import_scale_factor, 0.3048);
    EXPECT_EQ(ui.shown().front().text, "Enter scale factor");
    EXPECT_EQ(ui.shown().front().title, "Scale Coordintaes When Importing Data");
}

TEST(ImportOptions, StoreButtonRule) {
    // A visible list with no selection (index -1) turns the button off. With the frequency list
    // hidden a file must also be chosen; with it shown and chosen the button is on even before a
    // file.
    struct Case { bool coord_visible; int coord; bool freq_visible; int freq; bool file; bool enabled; };
    const Case cases[] = {
        {true, 0, false, -1, true, true},    // convention chosen, no frequency list, a file chosen
        {true, 0, false, -1, false, false},  // ... but no file yet
        {true, 0, true, 0, false, true},     // both chosen
        {true, -1, true, 0, true, false},    // convention shown, not chosen
        {false, -1, true, 0, true, true},    // frequency only
        {false, -1, true, -1, true, false},
    };
    for (const auto& c : cases) {
        ImportFrame f;
        f.coord_visible = c.coord_visible;
        f.coord_index = c.coord;
        f.base_frequency_visible = c.freq_visible;
        f.base_frequencies = {"0.125Hz"};
        f.base_frequency_index = c.freq;
        f.file_chosen = c.file;
        EXPECT_EQ(store_button_enabled(f), c.enabled);
    }
    // The filter's first entry follows the receiver model; with no model only the Geosoft,
    // Geoterrex and all-files entries remain.
    EXPECT_EQ(ip_file_filter("HUNTEC MK IV").substr(0, 20), "HUNTEC Files (*.dat)");
    EXPECT_EQ(ip_file_filter("GDP-16").substr(0, 17), "GDP Files (*.raw)");
    EXPECT_EQ(ip_file_filter("ELREC 6").substr(0, 30), "ELREC Files (*.asc;*.dmp;*.wtx");
    EXPECT_EQ(ip_file_filter(""), "GEOSOFT Files (*.dat)|*.dat|GEOTERREX Files (*.gtx)|*.gtx|All files (*.*)|*.*");
}

}  // namespace
}  // namespace korvel
