// Storing IPR-12 dumps: rows, masks, lines, window table, and the file
// rolled back as a whole on every failure.

#include "database/baseline_copy.h"
#include "database/engine.h"
#include "database/lifecycle.h"
#include "database/line_info.h"
#include "database/line_list.h"
#include "database/line_store.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "import/ipr_import.h"
#include "processing/chargeability.h"
#include "processing/recalculate.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdio>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedInteraction;

// Joins a bare file name onto the compiled-in test data directory. import() uses it only for
// relative names, so tests that write their own dump pass an absolute path and bypass it.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// The line header dialog as the user answers it: Done, Done on an existing
// line (append), or Cancel.
enum class Dialog { done, append, cancel };

// Import hooks that script the line header dialog and count the other callbacks. When through_form
// is set, the base class dialog runs against the fixture's ScriptedInteraction, so the test must
// script each form and any follow-up prompt there instead.
struct TestHooks : ImportHooks {
    bool through_form = false;  // the program's line header form, scripted in ui
    // Answers are taken from the front, one per dialog opening. With none left, the dialog answers
    // Done, so tests that queue nothing accept every line header as offered.
    std::deque<Dialog> answers;
    std::vector<std::string> asked;  // the line name the dialog opened on
    std::vector<LineHeader> offered;  // the line header the dialog opened on
    int stored = 0, abandoned = 0, summaries = 0;
    // The most recent counters passed to stats_changed. Tests read it after import() returns, so
    // it holds the totals as last reported.
    ReadStats last;
    // Records what the dialog opened on before answering, so tests can check both which lines
    // asked and what header they were offered. Only Cancel returns false; it also sets
    // flags.cancelled, and Append sets flags.append_to_existing_line.
    bool line_header_dialog(ImportContext& ctx, LineFormFlags& flags) override {
        if (through_form) return ImportHooks::line_header_dialog(ctx, flags);
        asked.push_back(ctx.lines.current.line);
        offered.push_back(ctx.lines.current);
        const Dialog a = answers.empty() ? Dialog::done : answers.front();
        if (!answers.empty()) answers.pop_front();
        flags.append_to_existing_line = a == Dialog::append;
        flags.cancelled = a == Dialog::cancel;
        return a != Dialog::cancel;
    }
    void stats_changed(const ReadStats& s) override { last = s; }
    void data_stored() override { ++stored; }
    void import_abandoned() override { ++abandoned; }
    void refresh_survey_summary() override { ++summaries; }
};

// Fixture holding one survey database and the in-memory state an import reads and updates. Each
// import() call builds a fresh ImportContext over the same members, so a second import in one test
// sees the lines, window table and survey header left by the first.
class IprImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name carries the process ID and the test name, so each test gets its own
        // survey.mdb and concurrent runs do not share files.
        dir = fs::temp_directory_path() /
              ("korvel_ipr_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left under the same name by an earlier run that did not reach TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Closes the database first so its file is released before the directory holding it is
        // deleted.
        db.close();
        fs::remove_all(dir);
    }

    // Creates survey.mdb with the schema and the Time Domain columns for the given array, then
    // sets the receiver model, data and array types and the survey a spacing. Scaled tests pass
    // the spacing already multiplied by the scale factor, because the import compares each file's
    // spacing with this value.
    void make_survey(const std::string& array = "Dipole-Dipole", float a = 25) {
        db.create((dir / "survey.mdb").string());
        create_schema(db, array);
        add_data_type_columns(db, "Time Domain", array);
        run.survey_receiver_model = "IPR-12";
        run.survey_data_type = "Time Domain";
        run.survey_array_type = array;
        im.survey_a_spacing = a;
    }

    // Runs one import with the fixture state. A zero yield interval makes the import yield to the
    // interaction at every chance, which the escape test counts on. The result is kImportStored on
    // success and negative on failure; the tests see -2 for rollbacks after storing began.
    int import(const std::string& file) {
        im.import_file_path = fs::path(file).is_absolute() ? file : data(file);
        ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
        ctx.yield_interval = std::chrono::milliseconds(0);
        return import_ipr_file(ctx);
    }

    // The optional condition is pasted into the SQL unchanged, so callers quote text values
    // themselves, as in "SurveyLine = '100N'".
    long long count(const std::string& table, const std::string& where = "") {
        return db.scalar_long("SELECT COUNT(*) FROM [" + table + "]" + (where.empty() ? "" : " WHERE " + where));
    }

    // Every row of every table the import writes, for "exactly as before".
    std::map<std::string, std::vector<std::vector<Value>>> snapshot() {
        // Reads all eight tables ordered by ID. Comparing two snapshots then catches any row
        // added, removed or changed, in any table.
        std::map<std::string, std::vector<std::vector<Value>>> s;
        for (const char* t : {"Readings Block Table", "Readings Data Table", "Mask Flag Table", "Line List Table",
                              "Readings Ordinate Table", "Header Block Table", "Survey Data Files", "Survey Header"})
            s[t] = db.query(std::string("SELECT * FROM [") + t + "] ORDER BY ID");
        return s;
    }

    // The column order here fixes the indices the tests use: 0 line, 1–4 C1, C2, P1, P2, 5 plot
    // point, 6 N level, 7 sense, 8 apparent resistivity, 9 total chargeability, 10 Mu, 11–13 M1,
    // M4, M14, 14 field mask, 15 channel, then bits, cycles, Vp, current and base frequency. at(0)
    // throws if the ID is absent.
    std::vector<Value> reading(long long id) {
        return db.query(
            "SELECT SurveyLine, C1, C2, P1, P2, PlotPoint, NLevel, ReadingSense, ApparentResistivity, "
            "TotalChargeability, Mu, M1, M4, M14, FieldMask, ReadingChannel, ResolutionBits, NumberCycles, "
            "PrimaryVoltage, TransmitterCurrent, BaseFrequency FROM [Readings Data Table] WHERE ID = ?",
            {id})
            .at(0);
    }

    fs::path dir;
    Database db;
    RunState run;
    // The header, lines and windows are in-memory copies that an import changes. The rollback
    // tests check that they return to their earlier values along with the tables.
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    ScriptedInteraction ui;
    TestHooks hooks;
};

TEST_F(IprImportTest, DipoleDipoleFileStoresEveryReading) {
    make_survey();
    // Preset as a header file would leave it. The checks at the end show the import replaces this
    // value rather than appending to it.
    header.survey_lines = "L1";  // as a header file gave it
    // On failure, prints every dialog text shown, which usually names the reason.
    ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.messages().back(), "Finished importing data");

    // One block row per reading, so the two tables grow together.
    EXPECT_EQ(count("Readings Block Table"), 24);
    EXPECT_EQ(count("Readings Data Table"), 24);
    // Every reading has its mask row under the same ID, with its position.
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] d JOIN [Mask Flag Table] m ON m.ID = d.ID "
                             "AND m.SurveyLine = d.SurveyLine AND m.PlotPoint = d.PlotPoint AND m.NLevel = d.NLevel "
                             "WHERE m.Mask_A = 'RAW' AND m.Mask_D = 'RAW' AND m.FieldMask = 'RAW' AND m.Mask_U = '    '"),
              24);
    // Lines: "100.0N" stored as 100N, "12.5" as 125; the second header of
    // 100N asks nothing.
    EXPECT_EQ(hooks.asked, (std::vector<std::string>{"100N", "125"}));
    // Columns are selected in a fixed order so that line_rows[i][0..7] map to line, spacing, base
    // frequency, array, data type, receiver model, operator and job number.
    const auto line_rows = db.query("SELECT Line, aSpacing, BaseFrequency, ArrayType, DataType, RxModel, Operator, "
                                    "JobNumber FROM [Line List Table] ORDER BY ID");
    ASSERT_EQ(line_rows.size(), 2u);
    EXPECT_EQ(line_rows[0][0].as_text(), "100N");
    EXPECT_EQ(line_rows[1][0].as_text(), "125");
    EXPECT_EQ(line_rows[0][1].as_double(), 25);
    EXPECT_EQ(line_rows[0][2].as_double(), 2000);
    EXPECT_EQ(line_rows[0][3].as_text(), "Dipole-Dipole");
    EXPECT_EQ(line_rows[0][4].as_text(), "Time Domain");
    EXPECT_EQ(line_rows[0][5].as_text(), "IPR-12");
    EXPECT_EQ(line_rows[0][6].as_text(), "RJM");
    EXPECT_EQ(line_rows[0][7].as_text(), "2417");
    // 18 + 6 = 24, so every reading belongs to one of the two lines.
    EXPECT_EQ(count("Readings Data Table", "SurveyLine = '100N'"), 18);
    EXPECT_EQ(count("Readings Data Table", "SurveyLine = '125'"), 6);

    // The 2000 ms window table with the header's Mx window.
    const auto ord = db.query("SELECT ID, Ordinate FROM [Readings Ordinate Table] ORDER BY ID");
    // Twenty ordinates. The first nonzero one, 20, sits at index 4, and windows.first() reports
    // that same 4. The last four entries repeat 690 and 1050, the Mx window bounds.
    ASSERT_EQ(ord.size(), 20u);
    EXPECT_EQ(ord[3][1].as_double(), 0);
    EXPECT_EQ(ord[4][1].as_double(), 20);
    EXPECT_EQ(ord[14][1].as_double(), 360);
    EXPECT_EQ(ord[15][1].as_double(), 50);
    EXPECT_EQ(ord[16][1].as_double(), 690);
    EXPECT_EQ(ord[17][1].as_double(), 1050);
    EXPECT_EQ(ord[18][1].as_double(), 690);
    EXPECT_EQ(ord[19][1].as_double(), 1050);
    EXPECT_EQ(windows.first(), 4);

    // First reading: dipole 1 of the block C1 = 0, C2 = 25, P = 50, 75.
    const auto r = reading(1);
    EXPECT_EQ(r[0].as_text(), "100N");
    EXPECT_EQ(r[1].as_double(), 0);
    EXPECT_EQ(r[2].as_double(), 25);
    EXPECT_EQ(r[3].as_double(), 50);
    EXPECT_EQ(r[4].as_double(), 75);
    EXPECT_EQ(r[5].as_double(), 37.5);
    EXPECT_EQ(r[6].as_long(), 1);
    EXPECT_EQ(r[7].as_long(), 1);
    // pi a n(n+1)(n+2) |Vp| / 1000 / I with pi = 3.1415926.
    const double k = 3.1415926 * 25 * 1 * 2 * 3;
    EXPECT_NEAR(r[8].as_double(), k * 125.4 / 1000 / 1.5, 1e-3);
    // Weighted average over windows 4..14 of the 2000 ms table.
    const WindowTable t = WindowTable::from_ordinates(
        {0, 0, 0, 0, 20, 40, 40, 80, 80, 140, 140, 230, 230, 360, 360, 50, 690, 1050, 690, 1050});
    std::vector<float> m(15, 0);
    const float file_m[] = {24.00f, 22.32f, 20.76f, 19.30f, 17.95f, 16.70f, 15.53f,
                            14.44f, 13.43f, 12.49f, 11.62f, 10.80f, 10.05f, 9.34f};
    for (int i = 1; i <= 14; ++i) m[static_cast<size_t>(i)] = file_m[i - 1];
    EXPECT_NEAR(r[9].as_double(), compute_chargeabilities(t, m, ChargeabilityMethod::weighted_average).total, 1e-4);
    EXPECT_EQ(r[10].as_double(), -99999);
    // M1, M4 and M14 are stored as the file's windows 1, 4 and 14 unchanged: 24.00, 19.30 and
    // 9.34.
    EXPECT_FLOAT_EQ(static_cast<float>(r[11].as_double()), 24.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(r[12].as_double()), 19.30f);
    EXPECT_FLOAT_EQ(static_cast<float>(r[13].as_double()), 9.34f);
    EXPECT_EQ(r[14].as_text(), "RAW");
    EXPECT_EQ(r[15].as_long(), 1);
    EXPECT_EQ(r[16].as_long(), 16);
    EXPECT_EQ(r[17].as_long(), 8);
    EXPECT_FLOAT_EQ(static_cast<float>(r[18].as_double()), 125.4f);
    EXPECT_FLOAT_EQ(static_cast<float>(r[19].as_double()), 1.5f);
    EXPECT_EQ(r[20].as_double(), 2000);
    // Dipole 6: N level 6, plot point (25 + 175) / 2.
    const auto r6 = reading(6);
    // For dipole 6, P1 = 25 + 6 × 25 = 175, so the plot point is (25 + 175) / 2 = 100 and the
    // level is 6.
    EXPECT_EQ(r6[6].as_long(), 6);
    EXPECT_EQ(r6[5].as_double(), 100);

    // The file is registered once; one survey-wide header row.
    EXPECT_EQ(count("Survey Data Files"), 1);
    // The single header row holds the values of the file's last line, 125, with block number 3.
    const auto hdr = db.query("SELECT ID, Operator, JobNumber, SurveyLine, BlockNumber FROM [Header Block Table]");
    ASSERT_EQ(hdr.size(), 1u);
    EXPECT_EQ(hdr[0][0].as_long(), 1);
    EXPECT_EQ(hdr[0][3].as_text(), "125");
    EXPECT_EQ(hdr[0][4].as_long(), 3);
    // Counters and what the survey header learned.
    EXPECT_EQ(hooks.last.header_count, 3);
    EXPECT_EQ(hooks.last.blocks_read, 4);
    EXPECT_EQ(hooks.last.data_count, 24);
    EXPECT_EQ(hooks.last.readings_skipped, 0);
    EXPECT_EQ(hooks.stored, 1);
    EXPECT_EQ(hooks.summaries, 1);
    EXPECT_EQ(header.base_frequency, 2000);
    EXPECT_GT(header.finish_date, header.start_date);
    // The survey header names the survey's lines, as the line list does.
    EXPECT_EQ(header.survey_lines, "125,100N");
    EXPECT_EQ(db.scalar("SELECT SurveyLineNumber FROM [Survey Header]").as_text(), "125,100N");
}

// A second import of the same file with Append on both lines. New readings take new IDs 25–48
// instead of replacing the first 24. The file entry, window table and header row are not
// duplicated.
TEST_F(IprImportTest, SecondImportOfTheSameFileAddsRowsAgain) {
    make_survey();
    ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored);
    // Both of the file's lines now exist, so each dialog answers Append.
    hooks.answers = {Dialog::append, Dialog::append};
    ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Data Table"), 48);
    EXPECT_EQ(count("Mask Flag Table"), 48);
    EXPECT_EQ(db.scalar_long("SELECT MAX(ID) FROM [Readings Data Table]"), 48);
    EXPECT_EQ(count("Line List Table"), 2);      // appended to the existing lines
    EXPECT_EQ(count("Survey Data Files"), 1);    // the same path is listed once
    EXPECT_EQ(count("Readings Ordinate Table"), 20);
    EXPECT_EQ(count("Header Block Table"), 1);
}

// The same double import, but through the real line header form. Each form is finished with Done.
// On the second import, each form is followed by the existing-line prompt, answered Yes.
// script_done proves every scripted step was consumed.
TEST_F(IprImportTest, LineHeaderFormAsksToAppendToAnExistingLine) {
    make_survey();
    hooks.through_form = true;
    auto done = [this](LineInfoForm& f) { return f.done(ui); };
    ui.line_form(done).line_form(done);
    ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.line_forms, 2);
    ui.line_form(done).answer(Answer::yes).line_form(done).answer(Answer::yes);
    ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.line_forms, 4);
    EXPECT_TRUE(ui.script_done());
    EXPECT_EQ(count("Line List Table"), 2);
    EXPECT_EQ(count("Readings Data Table"), 48);
    // Scans every text shown for the existing-line question.
    bool asked = false;
    for (const auto& t : ui.texts())
        asked |= t == "That line number already exists in the database, do you wish to append data to this line?";
    EXPECT_TRUE(asked);
}

// All 8 readings of rejected.dmp are stored, and the five rejected ones are marked SKPF in the
// mask table and in the readings' FieldMask. readings_skipped counts those five even though their
// rows exist.
TEST_F(IprImportTest, RejectedReadingsAreStoredAsSkpf) {
    make_survey();
    ASSERT_EQ(import("rejected.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Data Table"), 8);
    // "3X", contact resistance 9999, apparent resistivity 9999999, and the
    // two readings of the block ended by "*x".
    EXPECT_EQ(count("Mask Flag Table", "FieldMask = 'SKPF' AND Mask_A = 'SKPF' AND Mask_D = 'SKPF'"), 5);
    EXPECT_EQ(count("Readings Data Table", "FieldMask = 'SKPF'"), 5);
    // One of the five is the reading on channel 3 of block 1.
    EXPECT_EQ(count("Readings Data Table", "FieldMask = 'SKPF' AND ReadingChannel = 3 AND BlockNumber = 1"), 1);
    EXPECT_EQ(hooks.last.readings_skipped, 5);
}

// With a scale factor of 0.3048, coordinates are stored in scaled units, and south and west
// positions are negative. The survey spacing is scaled the same way so the file's spacing passes
// the check. The line name keeps its "S".
TEST_F(IprImportTest, SouthAndWestAtScaleFactor) {
    make_survey("Dipole-Dipole", 25 * 0.3048f);
    im.import_scale_factor = 0.3048;
    ASSERT_EQ(import("south_west.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    const auto r = reading(1);
    EXPECT_NEAR(r[1].as_double(), -150 * 0.3048, 1e-9);  // C1: the smaller of C1, C2
    EXPECT_NEAR(r[3].as_double(), -100 * 0.3048, 1e-9);  // P1 of dipole 1
    EXPECT_EQ(r[6].as_long(), 1);
    EXPECT_EQ(r[0].as_text(), "100S");
}

// A block with a 3 s on-time is skipped with one message, and the file's other 6 readings are
// stored. The window table still matches the 2000 ms table of the first test.
TEST_F(IprImportTest, OnTimeOfThreeSecondsSkipsOnlyThatBlock) {
    make_survey();
    ASSERT_EQ(import("ontime_3s.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.messages().front(), "A data block with an invalid time-base has been encountered and will be ignored");
    EXPECT_EQ(count("Readings Data Table"), 6);
    EXPECT_EQ(hooks.last.blocks_skipped, 1);
    EXPECT_EQ(db.scalar_double("SELECT Ordinate FROM [Readings Ordinate Table] WHERE ID = 4"), 20);
}

// Deselecting channel 2 drops its 4 readings (24 → 20) from the data table, but every block row is
// still written.
TEST_F(IprImportTest, ChannelSelectionKeepsTheBlockRows) {
    make_survey();
    im.channel_selection_on = true;
    im.channel_selected[2] = 0;
    ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored);
    EXPECT_EQ(count("Readings Block Table"), 24);
    EXPECT_EQ(count("Readings Data Table"), 20);
    EXPECT_EQ(count("Readings Data Table", "ReadingChannel = 2"), 0);
}

// After one good import, each failing file must leave all eight tables exactly as the snapshot
// shows and no transaction open. It must also show exactly the listed messages, in order.
TEST_F(IprImportTest, EachFailureLeavesTheDatabaseAsItWas) {
    make_survey();
    ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored);
    const auto before = snapshot();

    struct Case {
        const char* file;
        std::vector<std::string> messages;  // every message of the failed import, in order
    };
    const Case cases[] = {
        {"receiver_change.dmp",
         {"Error decoding block :  1 at block ID :  1 at line :  1",
          "The receiver type has changed from IPR-12 to IPR-11"}},
        // One box: the file, its line, the reason, the line itself, and that
        // nothing of the file was kept.
        {"bad_vp.dmp",
         {"bad_vp.dmp, line 19: Vp is not numeric abc\n"
          "   2:      abc   -12.3   18.25    0.35     2.4    0.00       8            150.2\n"
          "Nothing of bad_vp.dmp was stored."}},
        {"dd_spacing_50.dmp",
         {"dd_spacing_50.dmp, line 14: Survey a Spacing has changed from  25 to :  50\n"
          "Nothing of dd_spacing_50.dmp was stored."}},
        {"not_ipr.dmp", {"The block starting on line :  1 does not start with a valid line"}},
        {"no_header_terminator_long.dmp", {"The block starting on line :  1 has more than 64 lines"}},
        {"long_line.dmp",
         {"Error decoding block :  1 at block ID :  1 at line :  1", "Not enough lines in block"}},
        {"empty.dmp", {"No valid data was found to import from this file"}},
        {"no_such_file.dmp", {"An error occurred reading data file\nThat file does not exist"}},
    };
    for (const auto& c : cases) {
        ScriptedInteraction fresh;
        // A fresh interaction per case, so messages() holds only this import's messages for the
        // exact comparison.
        std::swap(ui, fresh);
        // Refilled each time, because a case may use answers before failing. Append is needed
        // because the file's lines may already exist.
        hooks.answers = {Dialog::append, Dialog::append};
        EXPECT_LT(import(c.file), 0) << c.file;
        EXPECT_EQ(ui.messages(), c.messages) << c.file;
        EXPECT_EQ(snapshot(), before) << c.file;
        EXPECT_FALSE(db.in_transaction());
    }
    // The binary file is refused the same way (its first line is noise).
    ASSERT_LT(import("binary.dmp"), 0);
    EXPECT_EQ(snapshot(), before);
}

// The end of the file (its register entry, the window table, the header
// row, the survey header record) belongs to the import's one transaction:
// a failure there, after every reading is written, keeps nothing of the
// file, in the database or in memory.
TEST_F(IprImportTest, FailureAfterTheReadingsAreWrittenKeepsNothing) {
    // For each table written at the very end of an import, inserts into that table are made to
    // fail after every reading is written. The whole file must then be undone: tables,
    // transaction, window table, survey header, line list and busy state. Without the trigger, a
    // retry of the same file must store it once.
    for (const char* table : {"Survey Data Files", "Readings Ordinate Table", "Header Block Table", "Survey Header"}) {
        SCOPED_TRACE(table);
        // Closing first lets the file be deleted, so make_survey starts from an empty database
        // each round.
        db.close();
        fs::remove(dir / "survey.mdb");
        make_survey();
        // The previous round's successful import filled these, so they are reset to make the "as
        // before" checks meaningful.
        header = SurveyHeader{};
        windows = WindowTable{};
        lines = LineList{};
        const auto before = snapshot();
        // The SQLite RAISE(ABORT, ...) aborts the inserting statement with the text "disk full",
        // which the last message must contain.
        db.execute(std::string("CREATE TRIGGER fail_at_end BEFORE INSERT ON [") + table +
                   "] BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        ScriptedInteraction fresh;
        std::swap(ui, fresh);
        EXPECT_EQ(import("dd_two_lines.dmp"), -2);
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(db.in_transaction());
        ASSERT_FALSE(ui.messages().empty());
        EXPECT_NE(ui.messages().back().find("disk full"), std::string::npos) << ui.messages().back();
        EXPECT_TRUE(windows.empty());
        EXPECT_EQ(header.base_frequency, SurveyHeader{}.base_frequency);
        EXPECT_EQ(header.start_date, SurveyHeader{}.start_date);
        // A retry must not find the file's lines listed and offer to append to them.
        EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines.names());
        EXPECT_FALSE(ui.busy());
        // Without the fault the same file is stored once, whole.
        db.execute("DROP TRIGGER fail_at_end");
        // Cleared so each dialog answers Done; the fresh database has no lines to append to.
        hooks.answers = {};
        ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
        EXPECT_EQ(count("Readings Data Table"), 24);
        EXPECT_EQ(count("Survey Data Files"), 1);
        EXPECT_EQ(header.base_frequency, 2000);
    }
}

// The yield callback requests an abort on the fourth yield, during the import of dd_two_lines.dmp.
// That import returns -2, reports the cancel, calls import_abandoned once, and leaves
// rejected.dmp's data as it was.
TEST_F(IprImportTest, EscapeInTheMiddleOfAFile) {
    make_survey();
    ASSERT_EQ(import("rejected.dmp"), kImportStored);
    const auto before = snapshot();
    int yields = 0;
    ui.on_yield = [&] {
        if (++yields == 4) run.abort_requested = true;
    };
    hooks.answers = {Dialog::done};
    EXPECT_EQ(import("dd_two_lines.dmp"), -2);
    EXPECT_EQ(ui.messages().back(), "Import cancelled by user");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(hooks.abandoned, 1);
    EXPECT_FALSE(ui.busy());
}

// "Done for Every Line" in the first line's header: the file's later lines
// take it under their own names without the form, and an existing line
// still asks about appending. The next file asks again.
TEST_F(IprImportTest, OneLineHeaderForEveryLineOfTheFile) {
    make_survey();
    hooks.through_form = true;
    bool offered = false;
    // Records whether the form offered "Done for Every Line", then takes it.
    auto every = [&](LineInfoForm& f) {
        offered = f.offers_every_line();
        return f.done_for_every_line(ui);
    };
    ui.line_form(every);
    ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_TRUE(offered);
    // One form for a file of two lines, and both lines are listed.
    EXPECT_EQ(ui.line_forms, 1);
    EXPECT_EQ(count("Line List Table"), 2);
    // The second import shows the form once. Each of the two existing lines still asks to append,
    // answered Yes both times.
    ui.line_form(every).answer(Answer::yes).answer(Answer::yes);
    ASSERT_EQ(import("dd_two_lines.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.line_forms, 2);
    EXPECT_TRUE(ui.script_done());
    EXPECT_EQ(count("Line List Table"), 2);
    EXPECT_EQ(count("Readings Data Table"), 48);
}

// The first line is accepted and the second cancelled. The first line's readings, both lines (in
// the table and in memory) and the file entry are all undone.
TEST_F(IprImportTest, CancelledLineHeaderRollsBack) {
    make_survey();
    hooks.answers = {Dialog::done, Dialog::cancel};
    EXPECT_EQ(import("dd_two_lines.dmp"), -2);
    // One message says why, with no decode error before it.
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Storage of this line cancelled by user"});
    EXPECT_EQ(count("Readings Data Table"), 0);
    EXPECT_EQ(count("Line List Table"), 0);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines.names());
    EXPECT_EQ(count("Survey Data Files"), 0);
}

// Answering No to the gradient position warning fails the whole import with nothing stored. rfind
// with position 0 checks that the first text begins with the warning.
TEST_F(IprImportTest, GradientWarningAnsweredNoRollsBack) {
    make_survey("Gradient Array", 25);
    ui.answer(Answer::no);
    EXPECT_EQ(import("grad_outside.dmp"), -2);
    ASSERT_GE(ui.texts().size(), 2u);
    EXPECT_EQ(ui.texts()[0].rfind("Warning : P2 is 425", 0), 0u) << ui.texts()[0];
    EXPECT_EQ(ui.messages().back(), "An error occured while storing block  1");
    EXPECT_EQ(count("Readings Data Table"), 0);
}

// For a gradient reading, the plot point is the midpoint of P1 and P2: (25 + 50) / 2 = 37.5. The
// level and the base line are the line's 200. The sense is -1 because (400 − (−400)) × (25 − 50) =
// −20000 < 0.
TEST_F(IprImportTest, GradientReadings) {
    make_survey("Gradient Array", 25);
    hooks.answers = {Dialog::done};
    ASSERT_EQ(import("grad.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    const auto r = db.query(
        "SELECT C1, C2, P1, P2, PlotPoint, NLevel, ReadingSense, BaseLine, TransmitterLine FROM "
        "[Readings Data Table] WHERE ReadingChannel = 2")
                       .at(0);
    EXPECT_EQ(r[0].as_double(), -400);
    EXPECT_EQ(r[1].as_double(), 400);
    EXPECT_EQ(r[2].as_double(), 25);
    EXPECT_EQ(r[3].as_double(), 50);
    EXPECT_EQ(r[4].as_double(), 37.5);
    EXPECT_EQ(r[5].as_long(), 200);
    EXPECT_EQ(r[6].as_long(), -1);  // (C2 - C1)(P1 - P2) < 0
    EXPECT_EQ(r[7].as_double(), 200);
    EXPECT_EQ(r[8].as_double(), 0);
}

// A gradient line's header opens on the transmitter electrodes its first
// data block names (C1 400W, C2 400E on line 0N), and the line keeps them.
TEST_F(IprImportTest, GradientLineHeaderOffersTheTransmitterOfTheFile) {
    make_survey("Gradient Array", 25);
    ASSERT_EQ(import("grad.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    ASSERT_EQ(hooks.offered.size(), 1u);
    EXPECT_EQ(hooks.offered[0].fixed_tx_x, -400);
    EXPECT_EQ(hooks.offered[0].fixed_tx_x2, 400);
    EXPECT_EQ(hooks.offered[0].fixed_tx_y, 0);
    EXPECT_EQ(db.query("SELECT FixedTxX, FixedTxX2, FixedTxY FROM [Line List Table]"),
              (std::vector<std::vector<Value>>{{Value(-400.0), Value(400.0), Value(0.0)}}));
    EXPECT_EQ(count("Readings Data Table", "ReadingChannel = 2"), 1);  // the block read ahead is stored once
}

// Lines 200N and 200S lie on opposite sides of the base line: their levels
// (the section's rows) must differ, or their readings would share stations.
TEST_F(IprImportTest, GradientLinesNorthAndSouthGetTheirOwnLevels) {
    make_survey("Gradient Array", 25);
    ASSERT_EQ(import("grad.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    // Rewrites the first "200N" of grad.dmp as "200S" and imports the copy as a second file.
    std::ifstream in(data("grad.dmp"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.replace(text.find("200N"), 4, "200S");
    const fs::path south = dir / "grad_south.dmp";
    std::ofstream(south, std::ios::binary) << text;
    ASSERT_EQ(import(south.string()), kImportStored) << ::testing::PrintToString(ui.texts());
    // Ordered by level: 200S at −200, then 200N at 200. Their 4 mask rows carry the negative level
    // too.
    EXPECT_EQ(db.query("SELECT DISTINCT SurveyLine, NLevel FROM [Readings Data Table] ORDER BY NLevel"),
              (std::vector<std::vector<Value>>{{Value(std::string("200S")), Value(-200LL)}, {Value(std::string("200N")), Value(200LL)}}));
    EXPECT_EQ(count("Mask Flag Table", "NLevel = -200"), 4);
}

// A gradient survey in feet: transmitter on line 200S between 2000W and
// 2000E, receivers on lines 400N and 600N. Voltages made from a known
// resistivity give it back on import and on recalculation, which needs the
// lines south and west of the origin on the negative side.
TEST_F(IprImportTest, GradientLinesSouthAndWestAreNegativeAndGiveTheResistivityBack) {
    // Builds a dump in feet. Each receiver line gets a header, a station row of six positions and
    // a transmitter row. Five dipoles follow, with Vp taken from the half-space potential ρI/(2πr)
    // of C1 and C2 at P1 and P2. For 400N, y = 121.92 m and the transmitter line is at −60.96 m.
    make_survey("Gradient Array", 100 * 0.3048f);  // dipoles of 100 ft
    im.import_scale_factor = 0.3048;
    const double feet = 0.3048, rho = 10000, current = 1.5;  // ohm-m, A
    const double positions[] = {-300, -200, -100, 0, 100, 200};
    auto field = [](const char* f, double v) {
        // Formats one number with the given printf format into a short buffer.
        char b[32];
        std::snprintf(b, sizeof b, f, v);
        return std::string(b);
    };
    // Right-aligns to width w; text already w wide or wider is left as it is.
    auto right = [](const std::string& t, std::size_t w) { return std::string(w - std::min(w, t.size()), ' ') + t; };
    // Writes the absolute value with W for negative and E otherwise, eight characters wide, so
    // −2000 becomes "   2000W".
    auto coord = [&](double v) { return right(field("%g", std::fabs(v)) + (v < 0 ? "W" : "E"), 8); };
    std::string text;
    for (const char* line : {"400N", "600N"}) {
        // std::stod reads the leading number and stops at the letter, so "400N" gives 400.
        const double y = std::stod(line) * feet, ty = -200 * feet;
        for (const std::string& h :
             {std::string("        S C I N T R E X    I P R - 1 2     D A T A   D U M P"), std::string("IPR-12  Version 6.20"),
              std::string("Job Number : 2417        Date: 14/03/97"), std::string("Operator   : RJM         Serial # 9411"),
              "P-Line     : " + std::string(line) + "        Units: ft",
              std::string("Array      : Gradient        Mx    : 690 ms to 1050 ms"), std::string("Tx Model   : IPC-7/2.5kW"),
              std::string("Rx Gain    : Auto      Filter : 60 Hz"), std::string("Stack      : 8"),
              std::string("Delay      : 50 ms"), std::string("Comment    : none"), std::string("Dump Format: Full"),
              std::string("*")})
            text += h + "\r\n";
        text += right("0E", 7) + "|";
        for (double p : positions) text += coord(p);
        text += "\r\nTx     " + right("200S", 8) + coord(-2000) + coord(2000) + field("%8.1f", current * 1000) +
                field("%8.1f", 2.0) + "  10:32:15     \r\n";
        for (int d = 1; d < 6; ++d) {
            const double p1 = positions[d - 1] * feet, p2 = positions[d] * feet, c1 = -2000 * feet, c2 = 2000 * feet;
            auto r = [&](double c, double p) { return std::sqrt((c - p) * (c - p) + (y - ty) * (y - ty)); };
            const double g = std::fabs(1 / r(c1, p1) - 1 / r(c1, p2) - 1 / r(c2, p1) + 1 / r(c2, p2));
            // The current is multiplied by 1000 so that Vp comes out in millivolts.
            const double vp = rho * current * 1000 * g / (2 * 3.1415926);  // mV
            text += right(std::to_string(d), 4) + ": " + field("%8.2f", vp) + field("%8.1f", -12.3) +
                    field("%8.2f", 18.25) + field("%8.2f", 0.35) + field("%8.1f", 2.4) + "    0.00" + field("%8.0f", 8) +
                    std::string(9, ' ') + field("%8.1f", 150.2) + "\r\n";
            text += "         24.00   22.32   20.76   19.30   17.95   16.70   15.53   3.1\r\n"
                    "         14.44   13.43   12.49   11.62   10.80   10.05    9.34               16\r\n";
        }
        text += "*\r\n";
    }
    const fs::path file = dir / "feet.dmp";
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_EQ(import(file.string()), kImportStored) << ::testing::PrintToString(ui.texts());

    // One row per line, with the smallest and largest resistivity, so a single mismatch on either
    // side fails.
    const auto rows = db.query("SELECT SurveyLine, BaseLine, TransmitterLine, NLevel, MIN(ApparentResistivity), "
                               "MAX(ApparentResistivity), COUNT(*) FROM [Readings Data Table] GROUP BY SurveyLine "
                               "ORDER BY SurveyLine");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) {
        const std::string line = r[0].as_text();
        SCOPED_TRACE(line);
        EXPECT_NEAR(r[1].as_double(), std::stod(line) * feet, 1e-9);
        EXPECT_NEAR(r[2].as_double(), -200 * feet, 1e-9);
        // The level is the scaled northing rounded: 400 × 0.3048 = 121.92 → 122, and 600 × 0.3048
        // = 182.88 → 183.
        EXPECT_EQ(r[3].as_long(), std::lround(std::stod(line) * feet));
        EXPECT_NEAR(r[4].as_double(), rho, rho * 1e-4);
        EXPECT_NEAR(r[5].as_double(), rho, rho * 1e-4);
        EXPECT_EQ(r[6].as_long(), 5);
    }
    // The recalculation takes the lines as stored and keeps the values.
    db.execute("UPDATE [Readings Data Table] SET ApparentResistivity = 0");
    ResistivitySurvey survey;
    survey.array = ArrayType::gradient;
    survey.a_spacing = 100 * feet;
    ASSERT_EQ(recalculate_apparent_resistivity_rows(db, ui, survey, {}), 10);
    EXPECT_NEAR(db.scalar_double("SELECT MIN(ApparentResistivity) FROM [Readings Data Table]"), rho, rho * 1e-4);
    EXPECT_NEAR(db.scalar_double("SELECT MAX(ApparentResistivity) FROM [Readings Data Table]"), rho, rho * 1e-4);
}

// Line maintenance between imports: the readings of 200N copied onto their
// base line 200, line 200N deleted, then another line imported. The new
// blocks must not take the IDs of the moved readings' blocks, or their
// readings would be taken for the same blocks and replaced.
TEST_F(IprImportTest, BaseLineCopyThenDeleteThenImportKeepsEveryReading) {
    make_survey("Gradient Array", 25);
    ASSERT_EQ(import("grad.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    ASSERT_EQ(count("Readings Data Table", "SurveyLine = '200N'"), 4);
    ASSERT_EQ(copy_baseline_to_line(db, "Gradient Array", ui), 0);
    EXPECT_EQ(count("Readings Data Table", "SurveyLine = '200'"), 4);
    EXPECT_EQ(count("Readings Block Table", "SurveyLine = '200'"), 4);  // the blocks went with them
    delete_survey_line(db, "200N", ui);
    EXPECT_EQ(count("Readings Block Table"), 4);
    const auto line_200 = db.query("SELECT * FROM [Readings Data Table] WHERE SurveyLine = '200' ORDER BY ID");

    std::ifstream in(data("grad.dmp"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.replace(text.find("200N"), 4, "300N");
    const fs::path other = dir / "grad_300.dmp";
    std::ofstream(other, std::ios::binary) << text;
    // Does what import() does, with the absolute path of the rewritten copy.
    im.import_file_path = other.string();
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    ctx.yield_interval = std::chrono::milliseconds(0);
    ASSERT_EQ(import_ipr_file(ctx), kImportStored) << ::testing::PrintToString(ui.texts());

    EXPECT_EQ(db.query("SELECT * FROM [Readings Data Table] WHERE SurveyLine = '200' ORDER BY ID"), line_200);
    EXPECT_EQ(count("Readings Data Table", "SurveyLine = '300N'"), 4);
    EXPECT_EQ(count("Readings Data Table"), 8);
    EXPECT_EQ(count("Mask Flag Table"), 8);
    // Every block ID belongs to one block: no reading names a block of another line.
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] r JOIN [Readings Block Table] b "
                             "ON b.ID = r.ReadingID WHERE b.SurveyLine <> r.SurveyLine"),
              0);
}

// With survey_database set, the import updates the open survey object. It sets current_file_id to
// the second file's entry and brings the readings recordset to 8 + 24 = 32. A failed third import
// rereads it, so it still shows 32, and only two files are registered.
TEST_F(IprImportTest, OpenSurveyRegistersTheFileAndRereadsItsSetsOnRollback) {
    make_survey();
    db.close();
    SurveyDatabase sdb;
    sdb.db.open((dir / "survey.mdb").string());
    sdb.sets.readings = Recordset(sdb.db, "[Readings Data Table]");
    ImportContext ctx{sdb.db, run, header, lines, windows, im, ui, hooks};
    ctx.yield_interval = std::chrono::milliseconds(0);
    ctx.survey_database = &sdb;
    im.import_file_path = data("rejected.dmp");
    ASSERT_EQ(import_ipr_file(ctx), kImportStored);
    im.import_file_path = data("dd_two_lines.dmp");
    ASSERT_EQ(import_ipr_file(ctx), kImportStored);
    EXPECT_EQ(sdb.current_file_id, 2);
    EXPECT_EQ(sdb.sets.readings.record_count(), 32);
    im.import_file_path = data("bad_vp.dmp");
    // If a line header dialog opens for bad_vp.dmp, it appends.
    hooks.answers = {Dialog::append};
    EXPECT_EQ(import_ipr_file(ctx), -2);
    EXPECT_EQ(sdb.sets.readings.record_count(), 32);
    EXPECT_EQ(sdb.db.scalar_long("SELECT COUNT(*) FROM [Survey Data Files]"), 2);
}

// In every case the output drops the dots and any zeros right after a dot: "10.05" gives "105" and
// "1.0.0" gives "1".
TEST(ImportServices, LineNames) {
    struct C { const char* in; const char* out; };
    for (const C c : {C{"100.0N", "100N"}, C{"12.5", "125"}, C{"100N", "100N"}, C{"10.05", "105"},
                      C{"1.0.0", "1"}})
        EXPECT_EQ(import_line_name(c.in), c.out) << c.in;
}

// Answering No to the duplicate prompt and Yes to the follow-up skips block 7. Both later
// duplicates, data or header, are then replaced without a box, so only two boxes appear in all.
TEST(ImportServices, DuplicatePromptAndItsOneTimeFollowUp) {
    ImportState im;
    im.survey_line = "100N";
    ScriptedInteraction ui;
    ui.answer(Answer::no).answer(Answer::yes);
    EXPECT_EQ(ask_duplicate(im, ui, DuplicateKind::data_record, 7), DuplicateAnswer::skip);
    // Every later duplicate is replaced without asking.
    EXPECT_EQ(ask_duplicate(im, ui, DuplicateKind::data_record, 8), DuplicateAnswer::replace);
    EXPECT_EQ(ask_duplicate(im, ui, DuplicateKind::header_record, 9), DuplicateAnswer::replace);
    ASSERT_EQ(ui.shown().size(), 2u);
    EXPECT_EQ(ui.shown()[0].title,
              "This data record block is already in the database, replace existing record? ");
    EXPECT_EQ(ui.shown()[0].text, "This data record block is already in the database, replace existing record?\n"
                                  "Block ID :  7 Line : 100N                            "
                                  "(If No is selected this record will be skipped)");
    EXPECT_EQ(ui.shown()[1].title, "Duplication Prompting?");

    // Cancel at the follow-up keeps asking, and the follow-up is not asked again.
    ImportState again;
    // The four answers map to four boxes: Yes (replace), then Cancel to the follow-up, then No
    // (skip), then Cancel (cancel). The follow-up appears only once.
    again.survey_line = "7";
    ScriptedInteraction ui2;
    ui2.answer(Answer::yes).answer(Answer::cancel).answer(Answer::no).answer(Answer::cancel);
    EXPECT_EQ(ask_duplicate(again, ui2, DuplicateKind::header_record, 1), DuplicateAnswer::replace);
    EXPECT_EQ(ask_duplicate(again, ui2, DuplicateKind::header_record, 2), DuplicateAnswer::skip);
    EXPECT_EQ(ask_duplicate(again, ui2, DuplicateKind::header_record, 3), DuplicateAnswer::cancel);
    EXPECT_EQ(ui2.shown().size(), 4u);
    EXPECT_EQ(ui2.shown()[0].text, "This header record is already in the database, replace existing record?\n"
                                   "Block ID :  1 Line : 7                               "
                                   " (If No is selected this record will be skipped)");
    EXPECT_TRUE(ui2.script_done());
}

}  // namespace
}  // namespace korvel
