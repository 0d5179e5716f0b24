/*
 * Tests the survey database layer against real survey files: header and comment storage, the line
 * list, renaming, moving and deleting lines across the readings tables, duplicate-reading removal,
 * copying base lines into survey lines, cancelling with Esc, and the processing log. Each test
 * gets a fresh file from the SurveyStore fixture, which opens db_ in SetUp and closes and deletes
 * it in TearDown. GradientStore changes only the gradient() flag passed when that file is made.
 * The helpers add_line and add_readings seed rows with plain SQL, so each test sets up its own
 * tables, and count checks them afterwards. ScriptedInteraction stands in for the user and records
 * every message, so expected texts can be compared exactly.
 */
#include "database/engine.h"
#include "database/schema.h"
#include "database/baseline_copy.h"
#include "database/duplicate_readings.h"
#include "database/line_store.h"
#include "database/processing_log.h"
#include "database/survey_header_store.h"
#include "scripted_interaction.h"
#include "survey_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace korvel;
using korvel::testing::ScriptedInteraction;

namespace {

// Fixture shared by every TEST_F here; each test starts from a newly made survey file and leaves
// nothing behind.
class SurveyStore : public ::testing::Test {
protected:
    // gradient() is virtual and is called from SetUp, after construction is complete, so the
    // GradientStore override takes effect and its tests get a file made with the flag set to true.
    void SetUp() override { path_ = korvel::testing::fresh_survey_file("korvel_store_test.mdb", db_, gradient()); }
    void TearDown() override {
        // The database is closed before its file is removed, so the file is no longer open when it
        // is deleted.
        db_.close();
        std::filesystem::remove(path_);
    }
    // Hook for subclasses; the base fixture makes a file with the flag false.
    virtual bool gradient() const { return false; }

    // Only ID, Line and aSpacing are given; every other column keeps its table default, which
    // LineListFromTheTable relies on when it reads FixedTxX back as kNullValue.
    void add_line(long long id, const std::string& name) {
        db_.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing) VALUES (?, ?, ?)",
                    {Value(id), Value(name), Value(25.0)});
    }
    // A header block, a reading block and two readings with their mask rows.
    void add_readings(const std::string& line, long long first_id) {
        // The header block, its header data row and the reading block all share first_id; the two
        // readings and their mask rows use first_id and first_id + 1, so callers space first_id
        // values apart (1 and 10, or 1 and 3) to keep IDs unique.
        db_.execute("INSERT INTO [Header Block Table] (ID, SurveyLine) VALUES (?, ?)", {Value(first_id), Value(line)});
        db_.execute("INSERT INTO [Header Data Table] (ID, HeaderID) VALUES (?, ?)", {Value(first_id), Value(first_id)});
        db_.execute("INSERT INTO [Readings Block Table] (ID, SurveyLine) VALUES (?, ?)", {Value(first_id), Value(line)});
        for (long long id = first_id; id < first_id + 2; ++id) {
            // ReadingChannel is set to the ID, so the two readings of one call never share a
            // channel and are never duplicates by time and channel, even though both have the same
            // ReadingDateTime.
            db_.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, ReadingChannel, ReadingDateTime) "
                        "VALUES (?, ?, ?, ?)", {Value(id), Value(line), Value(id), Value(45000.5)});
            db_.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine) VALUES (?, ?)", {Value(id), Value(line)});
        }
    }
    long long count(const std::string& table, const std::string& column, const std::string& value) {
        // Table and column names are spliced into the SQL text, but the value is bound as a
        // parameter, so names with an apostrophe such as O'Brien need no quoting.
        return db_.scalar_long("SELECT COUNT(*) FROM [" + table + "] WHERE " + column + " = ?", {Value(value)});
    }

    Database db_;
    std::string path_;
};

// The same fixture with the file made for Gradient Array work, used by the transmitter, base-line
// and Esc tests.
class GradientStore : public SurveyStore {
protected:
    bool gradient() const override { return true; }
};

}  // namespace

// Comments are stored in rows of up to 255 characters: 255 characters give one row and 256 give
// two (255 + 1). Blank fields come back trimmed.
TEST_F(SurveyStore, HeaderRoundTripWithCommentRowsAndTopography) {
    SurveyHeader h;
    h.data_type = "Time Domain";
    h.array_type = "Pole-Dipole";
    h.survey_name = "Blue Hill";
    h.a_spacing = 12.5f;
    h.start_date = 45000;
    h.map_x_origin = 512345.25;
    h.cost = 1200;
    h.comments = std::string(255, 'c');
    h.topography = {{"LINE", "1000", ""}, {"1", "2", "3"}};
    // Version "4.01" is stored as "V4.01", and an empty plot point method is stored as "Geosoft".
    store_survey_header(db_, h, "4.01", true);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Survey Comments]"), 1);
    EXPECT_EQ(db_.scalar("SELECT KorvelVersion FROM [Survey Header]").as_text(), "V4.01");
    EXPECT_EQ(db_.scalar("SELECT SurveyPlotPointMethod FROM [Survey Header]").as_text(), "Geosoft");
    // The empty elevation of the first topography point is stored as a single blank.
    EXPECT_EQ(db_.scalar("SELECT Elevation FROM [Topo Table] WHERE ID = 1").as_text(), " ");

    // Stored again: one header row, comments replaced.
    h.comments = std::string(256, 'd');
    h.array_type = "Dipole-Dipole";
    // The second store leaves one header row and two comment rows, not three, so it replaces the
    // old comments rather than adding to them.
    store_survey_header(db_, h, "4.01", false);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Survey Header]"), 1);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Survey Comments]"), 2);
    EXPECT_EQ(db_.scalar("SELECT SurveyPlotPointMethod FROM [Survey Header]").as_text(), "Geosoft");

    SurveyHeader back;
    ASSERT_TRUE(load_survey_header(db_, back));
    EXPECT_EQ(back.survey_name, "Blue Hill");
    EXPECT_EQ(back.a_spacing, 12.5f);
    EXPECT_EQ(back.start_date, 45000);
    EXPECT_EQ(back.map_x_origin, 512345.25);
    EXPECT_EQ(back.cost, 1200);
    EXPECT_EQ(back.comments, std::string(256, 'd'));
    EXPECT_EQ(back.topography, (std::vector<TopoPoint>{{"LINE", "1000", ""}, {"1", "2", "3"}}));
    // contact was never set; it is written as a single blank and trimmed again on load.
    EXPECT_EQ(back.contact, "");  // stored as one blank, read trimmed
    EXPECT_TRUE(uses_geosoft_convention(back));
}

// Each text is cut to its column width: survey name 64, cost code 16 and job number 10. For
// example, 70 'n' characters come back as 64.
TEST_F(SurveyStore, StoredTextsAreCutToTheirWidths) {
    SurveyHeader h;
    h.survey_name = std::string(70, 'n');
    h.cost_code = std::string(20, 'c');
    h.job_number = std::string(12, 'j');
    store_survey_header(db_, h, "4.01", true);
    const auto row = db_.query("SELECT SurveyName, SurveyCostCode, SurveyJobNumber FROM [Survey Header]").at(0);
    EXPECT_EQ(row[0].as_text(), std::string(64, 'n'));
    EXPECT_EQ(row[1].as_text(), std::string(16, 'c'));
    EXPECT_EQ(row[2].as_text(), std::string(10, 'j'));
}

// Any stored value other than Zonge counts as the Geosoft convention, including empty and blank. "
// Zonge " is also Zonge, so the comparison ignores surrounding blanks.
TEST(PlotPointConventionOfAHeader, GeosoftUnlessZongeIsStored) {
    const std::pair<const char*, bool> cases[] = {{"", true}, {" ", true}, {"Geosoft", true}, {"Zonge", false},
                                                  {" Zonge ", false}};
    for (const auto& [stored, geosoft] : cases) {
        SurveyHeader h;
        h.plot_point_method = stored;
        EXPECT_EQ(uses_geosoft_convention(h), geosoft) << "'" << stored << "'";
    }
}

TEST_F(SurveyStore, LineListFromTheTable) {
    add_line(1, "10");
    add_line(2, "9");
    add_line(3, "100A");
    add_line(4, "2.5");
    SurveyHeader h;
    const LineList list = load_line_list(db_, h);
    // "9" sorts before "10", so the order is not plain text order; "100A" and "2.5" come after the
    // whole numbers.
    EXPECT_EQ(list.names(), (std::vector<std::string>{"9", "10", "100A", "2.5"}));
    EXPECT_EQ(list.lines[0].a_spacing, 25.0);
    EXPECT_EQ(list.lines[0].fixed_tx_x, kNullValue);

    ScriptedInteraction ui;
    LineHeader one;
    // An unknown line returns -1 and shows exactly one message naming it.
    EXPECT_EQ(load_line(db_, "77", one, ui), -1);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Line : 77 could not be located in database"});
}

TEST_F(SurveyStore, RenamingALineWithAnApostropheReachesEveryTable) {
    add_line(1, "100");
    add_line(2, "200");
    add_readings("100", 1);
    add_readings("200", 10);
    SurveyHeader h;
    h.array_type = "Pole-Dipole";
    LineList list = load_line_list(db_, h);
    list.current_line = "100";
    // store_line locates the row to update through list.current_line; the form fields carry the
    // new values.
    LineFormFields f = line_header_to_fields(list.lines[0]);
    f.line = "O'Brien";
    // Compass suffixes set the sign: "250W" is stored as -250 and "100n" as 100.
    f.fixed_tx_x = "250W";
    f.fixed_tx_y = "100n";
    ScriptedInteraction ui;
    // The rename must reach SurveyLine in all four readings tables and the line list row; no row
    // keeps the old name "100".
    ASSERT_EQ(store_line(db_, list, h, f, {"Pole-Dipole", false}, ui), 0);
    for (const char* table : {"Header Block Table", "Readings Block Table", "Mask Flag Table", "Readings Data Table"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(table, "SurveyLine", "100"), 0);
        EXPECT_GT(count(table, "SurveyLine", "O'Brien"), 0);
    }
    EXPECT_EQ(count("Line List Table", "Line", "O'Brien"), 1);
    EXPECT_EQ(db_.scalar_double("SELECT FixedTxX FROM [Line List Table] WHERE Line = ?", {Value("O'Brien")}), -250);
    EXPECT_EQ(db_.scalar_double("SELECT FixedTxY FROM [Line List Table] WHERE Line = ?", {Value("O'Brien")}), 100);
    // After the rename the list is sorted again, and current_line follows the new name.
    EXPECT_EQ(list.names(), (std::vector<std::string>{"200", "O'Brien"}));
    EXPECT_EQ(list.current_line, "O'Brien");

    // current_line no longer matches any row, so store_line returns -1 with the not-located
    // message.
    list.current_line = "gone";
    EXPECT_EQ(store_line(db_, list, h, f, {"Pole-Dipole", false}, ui), -1);
    EXPECT_EQ(ui.messages().back(), "Line : gone could not be located in database");
}

TEST_F(GradientStore, MovingTheTransmitterMovesTheReadings) {
    add_line(1, "100");
    add_readings("100", 1);
    // Readings of line "200" have no line list row; they act as a control that must stay
    // untouched.
    add_readings("200", 10);
    db_.execute("UPDATE [Line List Table] SET FixedTxX = 0, FixedTxX2 = 1000, FixedTxY = 50");
    SurveyHeader h;
    LineList list = load_line_list(db_, h);
    list.current_line = "100";
    LineFormFields f = line_header_to_fields(list.lines[0]);
    f.fixed_tx_x2 = "1200";
    ScriptedInteraction ui;
    ASSERT_EQ(store_line(db_, list, h, f, {"Gradient Array", false}, ui), 0);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE SurveyLine = '100' AND C2 = 1200 "
                              "AND C1 = 0 AND TransmitterLine = 50"), 2);
    // Only the two readings of line "100" got a C2, so line "200" was not touched.
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE C2 IS NOT NULL"), 2);
}

TEST_F(SurveyStore, DeletingALineEmptiesItFromEveryTable) {
    add_line(1, "O'Hara");
    add_line(2, "200");
    add_readings("O'Hara", 1);
    add_readings("200", 10);
    ScriptedInteraction ui;
    // The name is given with surrounding blanks and still matches "O'Hara", so it is trimmed
    // before the delete.
    delete_survey_line(db_, " O'Hara ", ui);
    EXPECT_EQ(count("Line List Table", "Line", "O'Hara"), 0);
    for (const char* table : {"Header Block Table", "Readings Block Table", "Mask Flag Table", "Readings Data Table"})
        EXPECT_EQ(count(table, "SurveyLine", "O'Hara"), 0) << table;
    // One header data row remains out of two, so the deleted line's header data goes with its
    // header block even though that table has no SurveyLine column.
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Header Data Table]"), 1);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 2);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]"), 2);
    // A blank name deletes nothing; the line list keeps its one remaining row.
    delete_survey_line(db_, "  ", ui);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 1);
}

TEST_F(SurveyStore, DuplicateReadingsByTimeAndChannel) {
    ScriptedInteraction ui;
    // On an empty readings table the call returns -1 and says there is nothing to check.
    EXPECT_EQ(remove_duplicate_readings(db_, "IPR-12", ui), -1);
    EXPECT_EQ(ui.messages().back(), "No data records found");

    // Two files overlapping by one reading time: the second copy of each
    // channel of that reading goes; times equal to the second count as one.
    const double t = 45000.25;
    // 0.2 s after t, expressed in days. The other times are 0.001 day (86.4 s) apart, so they stay
    // distinct.
    const double same_second = t + 0.2 / 86400.0;
    long long id = 0;
    // 4 times x 3 channels = 12 rows with IDs 1 to 12. The last time falls in the same second as
    // t, so its rows (IDs 10 to 12) are copies of IDs 4 to 6 and are the three that go.
    for (double time : {t - 0.001, t, t + 0.001, same_second})
        for (int channel = 1; channel <= 3; ++channel) {
            ++id;
            db_.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, ReadingChannel, ReadingDateTime) "
                        "VALUES (?, '1', ?, ?)", {Value(id), Value(channel), Value(time)});
            db_.execute("INSERT INTO [Mask Flag Table] (ID) VALUES (?)", {Value(id)});
        }
    EXPECT_EQ(remove_duplicate_readings(db_, "IPR-12", ui), 3);
    // The count is printed after two blanks.
    EXPECT_EQ(ui.messages().back(), "Number of data records deleted :  3");
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ID > 9"), 0);
    // Each deleted reading takes its mask row with it: 12 - 3 = 9.
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]"), 9);
}

// For "ELREC 6" duplicates are matched on block, line, plot point, cycles, channel and primary
// voltage, with no reading time at all.
TEST_F(SurveyStore, DuplicateElrecReadings) {
    for (long long id = 1; id <= 4; ++id) {
        db_.execute("INSERT INTO [Readings Data Table] (ID, BlockNumber, SurveyLine, PlotPoint, NumberCycles, "
                    "PrimaryVoltage, ReadingChannel) VALUES (?, 3, 'L1', 150, 8, ?, 1)",
                    {Value(id), Value(id == 4 ? 99.0 : 12.5)});
        db_.execute("INSERT INTO [Mask Flag Table] (ID) VALUES (?)", {Value(id)});
    }
    ScriptedInteraction ui;
    // Two of the three matching rows go and the lowest ID stays, leaving two rows in all.
    EXPECT_EQ(remove_duplicate_readings(db_, "ELREC 6", ui), 2);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Number of data records deleted :  2"});
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 2);
    EXPECT_EQ(db_.scalar_long("SELECT MIN(ID) FROM [Readings Data Table]"), 1);
}

TEST_F(SurveyStore, DuplicatesAmongManyReadings) {
    // 100,000 readings, every tenth reading time stored twice.
    db_.begin();
    Statement add = db_.prepare("INSERT INTO [Readings Data Table] (ID, SurveyLine, ReadingChannel, ReadingDateTime) "
                                "VALUES (?, '1', ?, ?)");
    Statement mask = db_.prepare("INSERT INTO [Mask Flag Table] (ID) VALUES (?)");
    long long id = 0;
    long long copies = 0;
    for (int reading = 0; id < 100000; ++reading) {
        // Reading times are one minute apart (1/1440 of a day).
        const double time = 45000 + reading / 1440.0;
        // Every reading whose number is a multiple of 10 is written twice, five channels each
        // time. Only the second pass (k == 1) counts as a copy. Readings 0 to 9 give 55 rows, 5 of
        // them copies.
        const int times = reading % 10 == 0 ? 2 : 1;
        // The id < 100000 checks stop the insert exactly at 100,000 rows, even part way through a
        // reading.
        for (int k = 0; k < times && id < 100000; ++k)
            for (int channel = 1; channel <= 5 && id < 100000; ++channel) {
                ++id;
                if (k == 1) ++copies;
                add.bind(1, id).bind(2, channel).bind(3, time);
                add.execute();
                add.reset();
                mask.bind(1, id);
                mask.execute();
                mask.reset();
            }
    }
    db_.commit();
    ScriptedInteraction ui;
    // The removal must report exactly the number of second-pass rows and drop their mask rows too.
    EXPECT_EQ(remove_duplicate_readings(db_, "GDP-32", ui), copies);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 100000 - copies);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]"), 100000 - copies);
}

TEST_F(GradientStore, CopyBaseLineToSurveyLine) {
    ScriptedInteraction ui;
    // On any array type other than Gradient Array the copy refuses with -1 and one message, before
    // touching the tables.
    EXPECT_EQ(copy_baseline_to_line(db_, "Dipole-Dipole", ui), -1);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"This option is only valid for Gradient Array surveys"});

    add_line(1, "1");
    add_readings("1", 1);
    db_.execute("UPDATE [Readings Data Table] SET BaseLine = 100 WHERE ID = 1");
    db_.execute("UPDATE [Readings Data Table] SET BaseLine = -50 WHERE ID = 2");
    ASSERT_EQ(copy_baseline_to_line(db_, "Gradient Array", ui), 0);
    EXPECT_EQ(db_.scalar("SELECT SurveyLine FROM [Readings Data Table] WHERE ID = 1").as_text(), "100");
    // BaseLine is copied into NLevel as well as SurveyLine.
    EXPECT_EQ(db_.scalar_long("SELECT NLevel FROM [Readings Data Table] WHERE ID = 2"), -50);
    EXPECT_EQ(db_.scalar("SELECT SurveyLine FROM [Mask Flag Table] WHERE ID = 2").as_text(), "-50");
    SurveyHeader h;
    // The copied base lines become line names of their own, sorted in with the existing "1".
    EXPECT_EQ(load_line_list(db_, h).names(), (std::vector<std::string>{"-50", "1", "100"}));
}

TEST_F(GradientStore, EscStopsEachSurveyEditAndLeavesTheSurveyAsItWas) {
    add_line(1, "1");
    add_line(2, "2");
    add_readings("1", 1);
    add_readings("2", 3);
    // Two lines of readings over three base lines, every tenth a copy of the one before.
    db_.begin();
    Statement add = db_.prepare("INSERT INTO [Readings Data Table] (ID, SurveyLine, ReadingChannel, ReadingDateTime, "
                                "BaseLine) VALUES (?, ?, 1, ?, ?)");
    Statement mask = db_.prepare("INSERT INTO [Mask Flag Table] (ID, SurveyLine) VALUES (?, ?)");
    for (long long id = 5; id <= 4004; ++id) {
        const std::string line = id % 2 ? "1" : "2";
        // For each ID divisible by 10 the time is computed from ID - 1, so it shares a second with
        // the reading before it.
        add.bind(1, id).bind(2, line).bind(3, 45001 + static_cast<double>(id - (id % 10 == 0)) / 86400.0)
            .bind(4, 100.0 * static_cast<double>(id % 3));
        add.execute();
        add.reset();
        mask.bind(1, id).bind(2, line);
        mask.execute();
        mask.reset();
    }
    db_.commit();
    // Snapshot of every table the edits can change, ordered by rowid, used to prove that a
    // cancelled edit left them exactly as they were.
    auto dump = [&] {
        std::vector<std::vector<std::vector<Value>>> tables;
        for (const char* t : {"Readings Data Table", "Mask Flag Table", "Line List Table", "Header Block Table",
                              "Header Data Table", "Readings Block Table"})
            tables.push_back(db_.query(std::string("SELECT * FROM [") + t + "] ORDER BY rowid"));
        return tables;
    };
    const auto before = dump();
    const struct {
        const char* command;
        long long walked;  // the N of "n of N"
        std::function<void(Interaction&, EscWatch)> run;
    } cases[] = {
        {"Delete Survey Line", 2 * 2002, [&](Interaction& ui, EscWatch esc) { delete_survey_line(db_, "1", ui, esc); }},
        {"Remove Duplicate Records", 4004,
         [&](Interaction& ui, EscWatch esc) { remove_duplicate_readings(db_, "IPR-12", ui, esc); }},
        {"Copy BaseLine to SurveyLine", 4 * 4004,
         [&](Interaction& ui, EscWatch esc) { copy_baseline_to_line(db_, "Gradient Array", ui, esc); }},
    };
    for (const auto& c : cases) {
        ScriptedInteraction ui;
        bool esc = false;
        // The first yield to the interface raises the Esc flag the watch reads, so each command is
        // stopped at its first check.
        ui.on_yield = [&] { esc = true; };
        try {
            c.run(ui, {&esc, std::chrono::milliseconds(0)});
            ADD_FAILURE() << c.command << " ran to its end";
        } catch (const DbError& e) {
            // Cancelling surfaces as a DbError of kind cancelled; running to the end is a failure.
            EXPECT_EQ(e.kind(), DbError::Kind::cancelled) << c.command;
        }
        EXPECT_EQ(ui.yields, 1) << c.command;
        // A cancelled command must leave every table unchanged and no transaction open.
        EXPECT_EQ(dump(), before) << c.command;
        EXPECT_FALSE(db_.in_transaction());
        // "n of N" while it ran, and nothing once it stopped.
        const auto& shown = ui.progress_reports();
        ASSERT_GE(shown.size(), 3u) << c.command;
        EXPECT_EQ(shown.front().total, c.walked) << c.command;
        EXPECT_GT(shown[shown.size() - 2].done, 0) << c.command;
        // The last report, with total 0, clears the progress display after the stop.
        EXPECT_EQ(shown.back().total, 0) << c.command;
        // Without Esc it changes the survey (undone for the next).
        esc = false;
        ui.on_yield = nullptr;
        // The second run happens inside a transaction that is rolled back, so each case starts
        // from the same tables. The commands must also work when a transaction is already open.
        db_.begin();
        c.run(ui, {&esc, std::chrono::milliseconds(0)});
        EXPECT_NE(dump(), before) << c.command;
        db_.rollback();
    }
}

TEST_F(SurveyStore, ProcessingLog) {
    // An empty log is just the heading followed by a blank line.
    EXPECT_EQ(processing_log_text(db_), "Processing Information\r\n\r\n");
    db_.execute("INSERT INTO [Processing Details] (ID, Operation, Parameter_1, Parameter_2, Parameter_3, "
                "ProcessingDateTime) VALUES (1, 'Chargeability', '2', '40', '800', 45001.5)");
    db_.execute("INSERT INTO [Processing Details] (ID, Operation, Parameter_1, Parameter_2, ProcessingDateTime) "
                "VALUES (2, 'Decoupled Phase', '1', '0', 45000)");
    // An operation the log does not know adds no text.
    db_.execute("INSERT INTO [Processing Details] (ID, Operation, ProcessingDateTime) VALUES (3, 'Other', 44000)");
    // Entries are ordered by ProcessingDateTime, not ID, so ID 2 comes first. A whole-number time
    // shows only the day, while 45001.5 also shows 12:00:00. The stored parameter values are
    // turned into sentences.
    EXPECT_EQ(processing_log_text(db_),
              "Processing Information\r\n\r\n"
              "Decoupled Phase calculated on 15/03/2023\r\n\r\n"
              "    Decoupled Phase computed using Coggon's formula\r\n"
              "    Decoupled Phase computed using magnitude and phase\r\n\r\n"
              "Chargeability calculated on 16/03/2023 12:00:00\r\n\r\n"
              "    Chargeability computed using simple sum\r\n"
              "    User defined chargeability start time : 40\r\n"
              "    User defined chargeability end time : 800\r\n\r\n");
}

// Imports, thresholds and header edits write their own lines: a file a row
// of its own (imported again, its row is overwritten), the thresholds and
// the header one row each.
TEST_F(SurveyStore, ImportsThresholdsAndHeaderEditsAreLogged) {
    // Three imports are recorded, two of them of line100.dmp from different folders.
    record_import(db_, "/data/field/line100.dmp", 240, 45000);
    record_import(db_, "/data/field/line200.dmp", 12, 45000.25);
    // Same file name as the first import: its row is overwritten with the new count, time and
    // folder, so only two import rows remain.
    record_import(db_, "/data/again/line100.dmp", 250, 45001);
    record_thresholds_applied(db_, "/data/strict.udt", "Strict set", 45002);
    record_header_edit(db_, 45003);
    // A second header edit overwrites the first, so 2 imports + 1 threshold + 1 header row = 4.
    record_header_edit(db_, 45004);
    EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [Processing Details]"), 4);
    // Entries are ordered by time. The file name and its folder are shown apart, and 45000.25
    // shows 06:00:00.
    EXPECT_EQ(processing_log_text(db_),
              "Processing Information\r\n\r\n"
              "File line200.dmp imported on 15/03/2023 06:00:00\r\n"
              "    Readings stored : 12\r\n"
              "    From : /data/field/\r\n\r\n"
              "File line100.dmp imported on 16/03/2023\r\n"
              "    Readings stored : 250\r\n"
              "    From : /data/again/\r\n\r\n"
              "Thresholds applied on 17/03/2023\r\n"
              "    Threshold file : /data/strict.udt\r\n"
              "    Description : Strict set\r\n\r\n"
              "Survey header edited on 19/03/2023\r\n\r\n");
}

TEST_F(SurveyStore, NumericLineNamesBecomeOneLineOnOpen) {
    add_line(1, "007");
    add_line(2, "7.0");
    add_line(3, "12.5");
    add_readings("007", 1);
    add_readings("7.0", 10);
    // "007" and "7.0" are both rewritten to "7", giving 2 changes; "12.5" is left as it is.
    EXPECT_EQ(normalise_line_names(db_), 2);
    for (const char* table : {"Header Block Table", "Readings Block Table", "Mask Flag Table", "Readings Data Table"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(db_.scalar_long("SELECT COUNT(*) FROM [" + std::string(table) + "] WHERE SurveyLine <> '7'"), 0);
    }
    SurveyHeader h;
    // The two rows that both became "7" are listed as one line.
    EXPECT_EQ(load_line_list(db_, h).names(), (std::vector<std::string>{"7", "12.5"}));
}
