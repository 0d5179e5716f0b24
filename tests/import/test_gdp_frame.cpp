// GDP files through the import frame: the frequency list, the scan form
// opened when a file is chosen and again by "Store IP data in Database",
// and the questions a store asks only once.

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/gdp_frame.h"
#include "import/gdp_import.h"
#include "import/import_frame.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedInteraction;

// Resolves a fixture name against the KORVEL_TEST_DATA directory macro, so each test names its raw
// files by base name only.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// Accepts every line-header dialog without consulting a script, so a store through the frame never
// stops at the per-line question.
struct DoneHooks : ImportHooks {
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

class GdpFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the running test's name give each test its own database file, so
        // tests never share rows.
        path = fs::temp_directory_path() / ("korvel_gdpframe_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mdb");
        // Removing any leftover file first lets create start from an empty survey.
        fs::remove(path);
        db.create(path.string());
        run.new_database = true;
        // The hook counts its calls so a test can check that a store adds the data-type columns
        // exactly once. It still does the real work, using the survey type and array held in the
        // run state.
        cmd.add_data_type_columns = [this] {
            ++columns_added;
            add_data_type_columns(db, run.survey_data_type, run.survey_array_type);
        };
        // Stays at zero when the scan form is cancelled, so tests use it to tell whether a store
        // went through.
        cmd.refresh_after_store = [this] { ++refreshes; };
        // The scan form: each opening plays the next queued action.
        add_gdp_reader(cmd, [this](ImportContext& c, GdpScanSession& s) {
            // The session is copied before the queued action runs. Each entry therefore shows what
            // the frame prepared for that opening, such as locations already read, not what the
            // action changed afterwards.
            sessions.push_back(s);
            // Each opening consumes one queued action, so a test queues one entry for every
            // opening it expects.
            auto action = forms.front();
            forms.erase(forms.begin());
            // A negative result stands for a cancelled or failed form. Any other result comes from
            // the import itself, and the frame acts on it.
            return action(c, s);
        });
    }
    void TearDown() override {
        db.close();
        fs::remove(path);
    }
    // Creates the schema for the array and sets the receiver in both the run and the frame. The
    // frame's type, array and a-spacing text are set as a user would pick them, so call this
    // before a file is chosen.
    void survey(const std::string& receiver, const std::string& type, const std::string& array, const char* a) {
        create_schema(db, array);
        run.survey_receiver_model = receiver;
        frame.receiver = receiver;
        frame.data_type = type;
        frame.array_type = array;
        frame.a_spacing_text = a;
    }
    static int cancel(ImportContext&, GdpScanSession&) { return -1; }
    // Runs the real store on the session the frame loaded, so what the form stores is what the
    // frame's choices produced.
    static int import(ImportContext& c, GdpScanSession& s) { return gdp_import_command(c, s); }
    long long readings() { return db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"); }

    fs::path path;
    Database db;
    RunState run;
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    ScriptedInteraction ui;
    DoneHooks hooks;
    // Built from members declared above it; members are initialized in declaration order, so it
    // must stay below them, and cmd below it.
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    ImportFrame frame;
    ImportMenuChecks menu;
    ImportCommand cmd{frame, menu, ctx, {}, {}, {}, {}, {}};
    std::vector<std::function<int(ImportContext&, GdpScanSession&)>> forms;
    std::vector<GdpScanSession> sessions;
    int columns_added = 0;
    int refreshes = 0;  // the frame's view refreshed after a store
};

TEST_F(GdpFrameTest, TwoFrequenciesWaitForAChoiceThenTheFormStores) {
    survey("GDP-32", "Complex Resistivity", "Dipole-Dipole", "50");
    forms = {cancel, import};
    ui.files({data("cr_two_freq.raw")}).input("lowest");
    EXPECT_FALSE(select_ip_data_file(cmd));
    // Two labels leave the index at -1 until the user picks one, unlike the single-label case,
    // which is chosen by itself.
    EXPECT_EQ(frame.base_frequencies, (std::vector<std::string>{"  0.5Hz", "  4.0Hz"}));
    EXPECT_EQ(frame.base_frequency_index, -1);
    EXPECT_TRUE(frame.coord_visible);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].file.blocks.size(), 4u);
    EXPECT_EQ(readings(), 0);
    EXPECT_EQ(refreshes, 0);  // the form was cancelled

    // The choices a user makes after the cancelled form: the first convention and index 1, "
    // 4.0Hz". The store then opens the form a second time, and only the two 4 Hz readings are
    // written.
    frame.coord_index = 0;
    frame.base_frequency_index = 1;
    EXPECT_EQ(store_ip_data(cmd), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(columns_added, 1);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE BaseFrequency = 4"), 2);
    EXPECT_EQ(readings(), 2);
    EXPECT_EQ(ui.messages().back(), "Finished importing data");
    EXPECT_EQ(refreshes, 1);
}

TEST_F(GdpFrameTest, FormThatStoresWhenTheFileIsChosenIsNotStoredAgain) {
    survey("GDP-16", "Time Domain", "Dipole-Dipole", "25");
    forms = {import};
    ui.files({data("dd_td.raw")}).input("centre");
    EXPECT_FALSE(select_ip_data_file(cmd));
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_EQ(frame.coord_index, 1);  // the answer is the frame's choice
    EXPECT_EQ(readings(), 6);
    EXPECT_EQ(refreshes, 1);
    // Store stays off because the scan form already stored this file.
    EXPECT_FALSE(frame.store_enabled);
    // A single label is chosen by itself.
    EXPECT_EQ(frame.base_frequency_index, 0);
}

TEST_F(GdpFrameTest, StoreAsksForTheLocationsOnce) {
    survey("GDP-16", "Time Domain", "RIP", "50");
    forms = {cancel, import};
    ui.files({data("rip_td.raw")});
    EXPECT_FALSE(select_ip_data_file(cmd));
    // The store asks twice, each time with a Yes and then a file: first the transmitter file, then
    // the receiver file. script_done shows no further question followed.
    ui.answer(Answer::yes).files({data("rip_tx.txc")}).answer(Answer::yes).files({data("rip_rx.stn")});
    EXPECT_EQ(store_ip_data(cmd), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_TRUE(ui.script_done());
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(sessions[1].locations_read);
    EXPECT_EQ(readings(), 4);
}

TEST_F(GdpFrameTest, StoreAsksForTheChannelsOnce) {
    survey("GDP-16", "Time Domain", "Gradient Array", "20");
    menu.select_channels = true;
    int dialogs = 0;
    // The dialog receives the highest channel, 3, and an array indexed directly by channel number.
    // Setting entry 2 to zero drops channel 2, so 2 readings remain.
    cmd.channel_dialog = [&dialogs](int highest, std::array<int, kMaxChannels + 1>& selected) {
        ++dialogs;
        EXPECT_EQ(highest, 3);
        selected[2] = 0;
        return true;
    };
    forms = {cancel, import};
    ui.files({data("grad_td.raw")});
    EXPECT_FALSE(select_ip_data_file(cmd));
    // Choosing the file does not ask for channels; only the store does.
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(store_ip_data(cmd), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(readings(), 2);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReadingChannel = 2"), 0);
}

// The store button is offered for a chosen file until it is stored: not
// after the scan form stored it, whatever convention is chosen then; after a
// cancelled form, once the choices are made.
TEST_F(GdpFrameTest, StoreIsOfferedOnlyForAFileNotYetStored) {
    survey("GDP-16", "Time Domain", "Dipole-Dipole", "25");
    frame.coord_index = 0;  // chosen before the file
    forms = {import};
    ui.files({data("dd_td.raw")});
    EXPECT_FALSE(select_ip_data_file(cmd));
    EXPECT_EQ(readings(), 6);
    EXPECT_FALSE(frame.store_enabled);
    frame.coord_index = 1;
    // Re-evaluates the store button after a choice changes; it stays off because the file is
    // already stored.
    import_choice_changed(frame);
    EXPECT_FALSE(frame.store_enabled);

    forms = {cancel};
    // The convention question is dismissed with no answer, and the frame holds no convention
    // either.
    ui.files({data("dd_td.raw")}).input(std::nullopt);
    frame.coord_index = -1;
    EXPECT_FALSE(select_ip_data_file(cmd));
    EXPECT_FALSE(frame.store_enabled);  // no convention yet
    EXPECT_EQ(ui.messages().back(), "The input coordinate convention has not been specified");
    frame.coord_index = 0;
    import_choice_changed(frame);
    EXPECT_TRUE(frame.store_enabled);
    // Still the six rows from the first store; the cancelled form wrote nothing.
    EXPECT_EQ(readings(), 6);
}

}  // namespace
}  // namespace korvel
