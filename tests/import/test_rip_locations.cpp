// RIP location files: their lines, the tables they fill, the questions
// before them, and a RIP GDP file stored against them.

#include "database/engine.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "database/line_list.h"
#include "import/gdp_import.h"
#include "import/import_store.h"
#include "import/rip_locations.h"
#include "processing/chargeability.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedInteraction;

// Fixture paths are joined under the directory named by KORVEL_TEST_DATA.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

TEST(RipLocationLine, FieldsAndTheirMessages) {
    using R = RipLocationLine::Result;
    struct Case {
        RipLocationKind kind;
        const char* line;
        R result;
        long id;
        const char* error;
    };
    // Blank lines and lines starting with ! are ignored; IDs are rounded half to even, so 7.5
    // gives 8 and 6.5 gives 6, and a field past the fourth value does not stop a row.
    const Case cases[] = {
        {RipLocationKind::transmitter, "  ", R::ignored, 0, ""},
        {RipLocationKind::transmitter, "  ! comment 1 2 3 4", R::ignored, 0, ""},
        {RipLocationKind::transmitter, "7.5 1 2 3 4", R::row, 8, ""},
        {RipLocationKind::transmitter, "6.5,1,2,3,4,extra", R::row, 6, ""},
        {RipLocationKind::transmitter, "T5 1 2 3 4", R::invalid, 0, "Transmitter ID is not numeric : T5"},
        {RipLocationKind::transmitter, "5 1 2 x 4", R::invalid, 0, "Second Transmitter easting not numeric : x"},
        {RipLocationKind::receiver, "3 1 2 3", R::invalid, 0, "Receiver azimuth not numeric : "},
        {RipLocationKind::receiver, "3 1 n", R::invalid, 0, "Receiver northing not numeric : n"},
        {RipLocationKind::receiver, "40000 1 2 3 4", R::invalid, 0, "Receiver ID is outside -32768 to 32767 : 40000"},
    };
    // Each error names the field and quotes its text; a missing field, such as the receiver's
    // fourth value in "3 1 2 3", is quoted as empty.
    for (const Case& c : cases) {
        const RipLocationLine l = parse_rip_location_line(c.kind, c.line);
        EXPECT_EQ(l.result, c.result) << c.line;
        EXPECT_EQ(l.error, c.error) << c.line;
        if (c.result == R::row) {
            EXPECT_EQ(l.id, c.id) << c.line;
        }
    }
    // Tab, semicolon, apostrophe and a comma with spaces around it all separate fields, and the
    // four values follow the ID in the order they appear.
    const RipLocationLine l = parse_rip_location_line(RipLocationKind::receiver, "1001\t1500;2500'320 , 45");
    ASSERT_EQ(l.result, R::row);
    EXPECT_EQ(l.values, (std::array<double, 4>{1500, 2500, 320, 45}));
}

// Each test gets its own directory, named by process ID and test name, holding a fresh survey with
// the RIP schema and the Time Domain columns for RIP.
class RipTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("korvel_rip_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left under the same name by an earlier run is cleared before the survey is
        // made.
        fs::remove_all(dir);
        fs::create_directories(dir);
        db.create((dir / "survey.mdb").string());
        create_schema(db, "RIP");
        add_data_type_columns(db, "Time Domain", "RIP");
    }
    void TearDown() override {
        // The survey is closed before its directory is removed.
        db.close();
        fs::remove_all(dir);
    }
    // Table names are bracketed because they contain spaces.
    long long count(const std::string& table) { return db.scalar_long("SELECT COUNT(*) FROM [" + table + "]"); }

    fs::path dir;
    Database db;
    ScriptedInteraction ui;
};

TEST_F(RipTest, FilesFillTheTablesOnceAndKeepRowsBeforeABadLine) {
    // The script answers the transmitter question, picks the transmitter file, answers the
    // receiver question and picks the short receiver file, in that order.
    ui.answer(Answer::yes).files({data("rip_tx.txc")}).answer(Answer::yes).files({data("rip_rx_short.stn")});
    // The bad receiver line makes the whole call return -1, yet the rows already stored are kept.
    EXPECT_EQ(read_rip_location_files(db, ui), -1);
    EXPECT_TRUE(ui.script_done());
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{
                                 "Duplicate Transmitter ID encountered, second definition will be ignored :  5",
                                 "Receiver azimuth not numeric : "}));
    EXPECT_EQ(db.query("SELECT ID FROM [Transmitter Location Table] ORDER BY ID"),
              (std::vector<std::vector<Value>>{{5LL}, {6LL}, {8LL}}));
    // The transmitter file defines ID 5 twice; the second definition is reported and skipped, so
    // 3000 is the first definition's value.
    EXPECT_DOUBLE_EQ(db.scalar_double("SELECT TxNorth2 FROM [Transmitter Location Table] WHERE ID = 5"), 3000);
    // The receiver before the bad line stays.
    EXPECT_EQ(count("Receiver Location Table"), 1);
    // The receiver dialog proposes the transmitter file.
    EXPECT_EQ(ui.last_file_request().file_name, data("rip_tx.txc"));
    // The receiver file request starts from the transmitter file just read.
    EXPECT_EQ(ui.last_file_request().title, "Select Receiver Location File");

    // The same transmitter file again adds nothing, one message per line.
    ScriptedInteraction again;
    // Loading the same file again returns 0 though every row is refused: the three stored IDs and
    // the in-file duplicate each give a message, four in all.
    EXPECT_EQ(load_rip_location_file(db, RipLocationKind::transmitter, data("rip_tx.txc"), again), 0);
    EXPECT_EQ(again.messages().size(), 4u);
    EXPECT_EQ(count("Transmitter Location Table"), 3);
}

TEST_F(RipTest, QuestionsDeclinedOrCancelled) {
    // Declining both files is not a failure and returns 0; a cancel at either question, an empty
    // file choice, or giving up after a missing file returns -1.
    ui.answer(Answer::no).answer(Answer::no);
    EXPECT_EQ(read_rip_location_files(db, ui), 0);
    ui.answer(Answer::cancel);
    EXPECT_EQ(read_rip_location_files(db, ui), -1);
    ui.answer(Answer::no).answer(Answer::cancel);
    EXPECT_EQ(read_rip_location_files(db, ui), -1);
    ui.answer(Answer::yes).files({});
    EXPECT_EQ(read_rip_location_files(db, ui), -1);
    // A name that does not exist: try again, then give up.
    ui.answer(Answer::yes).files({data("none.txc")}).answer(Answer::yes).files({data("none.txc")}).answer(Answer::no);
    EXPECT_EQ(read_rip_location_files(db, ui), -1);
    // script_done confirms every scripted answer was used, so no question was skipped.
    EXPECT_TRUE(ui.script_done());
    EXPECT_EQ(count("Transmitter Location Table"), 0);
    EXPECT_EQ(count("Receiver Location Table"), 0);
}

// NoDialog accepts the line header dialog as it stands, letting the import run without questions.
struct NoDialog : ImportHooks {
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

TEST_F(RipTest, RipGdpFileStoredAgainstTheLocations) {
    ScriptedInteraction setup;
    // Both location tables are filled before the GDP file, so the store can place each reading.
    ASSERT_EQ(load_rip_location_file(db, RipLocationKind::transmitter, data("rip_tx.txc"), setup), 0);
    ASSERT_EQ(load_rip_location_file(db, RipLocationKind::receiver, data("rip_rx.stn"), setup), 0);
    RunState run;
    run.survey_receiver_model = "GDP-16";
    run.survey_data_type = "Time Domain";
    run.survey_array_type = "RIP";
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    im.survey_a_spacing = 50;
    NoDialog hooks;
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    GdpScanSession session;
    // The store asks for the location files: both declined here.
    ui.answer(Answer::no).answer(Answer::no);
    // The session reaches read_rip_location_files through this callback when it asks for the
    // locations.
    session.read_rip_locations = [&] { return read_rip_location_files(db, ui); };
    ASSERT_EQ(load_gdp_session(session, data("rip_td.raw"), 0, ui), 0);
    ASSERT_EQ(gdp_import_command(ctx, session), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Data Table"), 4);
    const auto r = db.query("SELECT C1, C2, P1, P2, PlotPoint, TxID, RxID, RxAzimuth, Mx, SurveyLine FROM "
                            "[Readings Data Table] WHERE BlockNumber = 3 AND ReadingChannel = 1");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r[0][0].as_double(), 1000);  // the wire's centre
    EXPECT_DOUBLE_EQ(r[0][1].as_double(), 2500);
    EXPECT_DOUBLE_EQ(r[0][2].as_double(), 1600);  // receiver 2001
    EXPECT_DOUBLE_EQ(r[0][3].as_double(), 2500);
    // The plot point is the receiver ID, and the survey line is the transmitter ID as text.
    EXPECT_DOUBLE_EQ(r[0][4].as_double(), 2001);
    EXPECT_EQ(r[0][5].as_long(), 5);
    EXPECT_EQ(r[0][6].as_long(), 2001);
    EXPECT_DOUBLE_EQ(r[0][7].as_double(), 90);
    EXPECT_NEAR(r[0][8].as_double(), -10, 1e-6);  // RIP: the field negated
    EXPECT_EQ(r[0][9].as_text(), "5");
    // Two mask flag rows of type Ex are written for transmitter 5 and receiver 2001.
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table] WHERE TxID = 5 AND RxID = 2001 AND "
                             "ReadingDataType = 'Ex'"),
              2);

    // A receiver that matches neither the line nor the next one stops the
    // file; nothing of it is kept.
    ScriptedInteraction ui2;
    ImportContext ctx2{db, run, header, lines, windows, im, ui2, hooks};
    // Marking the locations as read keeps the store from asking for them again, so ui2 needs no
    // script.
    session.locations_read = true;
    ASSERT_EQ(load_gdp_session(session, data("rip_mismatch.raw"), 0, ui2), 0);
    im.survey_base_frequency = 0;
    EXPECT_EQ(gdp_import_command(ctx2, session), -1);
    EXPECT_EQ(ui2.messages().back(), "Receiver location  1500 does not match line defined in header  1001");
    // The count stays at 4: the mismatched file adds no readings to the earlier ones.
    EXPECT_EQ(count("Readings Data Table"), 4);
}

}  // namespace
}  // namespace korvel
