#include "loader_survey.h"

#include "database/threshold_store.h"
#include "qc/masks.h"
#include "shell/run_log.h"
#include "shell/run_state.h"

#include <cstdio>
#include <fstream>

using namespace korvel;

namespace {

class Masks : public LoaderSurvey {
public:
    // Type B line by line and all lines together, on one survey.
    void type_b_together_and_line_by_line();
    // The counts an application gives against those read from the table.
    void counts_follow_the_codes_as_spelt();

    Thresholds t;
    RunState run;
    MaskCounts counts;

    void SetUp() override { make("Time Domain", "Dipole-Dipole"); }

    int apply() {
        MaskJob job{db, t, arrays, survey, "IPR-12", {"L1"}, {}, {}, run, ui};
        return apply_thresholds(job, counts);
    }
    std::string codes(long id) {
        std::string s;
        for (const char* c : {"Mask_A", "Mask_B", "Mask_C", "Mask_D"}) s += mask(id, c) + (c[5] == 'D' ? "" : " ");
        return s;
    }
};

std::map<std::string, double> reading(double current, double ar = 100, double mx = 10) {
    return {{"TransmitterCurrent", current}, {"ApparentResistivity", ar}, {"Mx", mx},
            {"TotalChargeability", mx}, {"NumberCycles", 20}, {"ResolutionBits", 12}};
}

}  // namespace

TEST_F(Masks, NoThresholdLeavesFieldFlagsAndUserOverridesOnly) {
    add(1, "L1", 100, 1, reading(1), "RAW");
    add(2, "L1", 100, 1, reading(1), "SKPF");
    add(3, "L1", 200, 1, reading(1));
    set_mask(1, "Mask_A", "SKPA");  // left over from an earlier application
    set_mask(3, "Mask_U", "SKP");
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(codes(1), "RAW RAW RAW RAW");
    EXPECT_EQ(codes(2), "SKPF SKPF SKPF SKPF");
    EXPECT_EQ(codes(3), "SKP SKP SKP SKP");
    EXPECT_EQ(counts.masked[4], 2);  // field column: SKPF or SKP in Mask_A
    EXPECT_EQ(counts.total, 3);
    EXPECT_EQ(counts.points, 2);
}

TEST_F(Masks, TypeAFailsReadingsAndCountsEachThreshold) {
    t.values[0] = 2;    // min current
    t.values[1] = 1.6 * 10;  // max current
    t.values[7] = 16;   // min cycles
    add(1, "L1", 100, 1, reading(1));                  // below min current
    add(2, "L1", 100, 1, reading(kNullValue));         // no current: never fails 0 or 1
    add(3, "L1", 100, 1, {{"TransmitterCurrent", 16}, {"NumberCycles", 3}});  // 16 is not above 16; cycles fail
    add(4, "L1", 100, 1, {{"TransmitterCurrent", 1}, {"NumberCycles", 3}});   // fails two thresholds
    add(5, "L1", 100, 1, reading(1), "SKPF");
    set_mask(4, "Mask_U", "RAW");  // a user RAW does not protect from Type A
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(mask(1, "Mask_A"), "SKPA");
    EXPECT_EQ(mask(2, "Mask_A"), "RAW");
    EXPECT_EQ(mask(3, "Mask_A"), "SKPA");
    EXPECT_EQ(mask(4, "Mask_A"), "SKPA");
    EXPECT_EQ(mask(5, "Mask_A"), "SKPF");
    EXPECT_EQ(counts.failed[0], 3);   // 1, 4 and the field-flagged 5
    EXPECT_EQ(counts.failed[1], 0);
    EXPECT_EQ(counts.failed[7], 2);
    EXPECT_EQ(counts.failed[2], -1);  // not set: not tested
    EXPECT_EQ(stored_failure_counts(db)[0], 3);
    Thresholds stored;
    ASSERT_TRUE(load_thresholds(db, stored));
    EXPECT_FLOAT_EQ(static_cast<float>(stored.values[1]), 16.0f);
}

TEST_F(Masks, ColumnPrecisionDecidesTheLimit) {
    t.values[1] = 1.6;  // max current
    add(1, "L1", 100, 1, {{"TransmitterCurrent", 1.6}});
    add(2, "L1", 100, 1, {{"TransmitterCurrent", 1.61}});
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(mask(1, "Mask_A"), "RAW");
    EXPECT_EQ(mask(2, "Mask_A"), "SKPA");
}

TEST(TypeA, TestsFollowDataTypeAndReceiver) {
    Thresholds t;
    t.values[4] = 1;   // SD: percent of Mx in the time domain
    t.values[8] = 8;   // resolution
    t.values[9] = 11;  // voltage: complex resistivity only
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TypeAInputs in{nan, nan, 0.2f, 10.0f, nan, nan, nan, 0, 5, nan};
    EXPECT_EQ(type_a_failures(in, t, true, true), (1u << 4) | (1u << 8));  // 2% of Mx; 0 bits < 8 for IPR
    EXPECT_EQ(type_a_failures(in, t, true, false), 1u << 4);
    EXPECT_EQ(type_a_failures(in, t, false, false), 1u << 9);  // SD 0.2 below 1; 0 bits untested; 5 V < 11
}

// Measurements at stated electrode positions keep the receiver's stacking
// deviation in percent, without an Mx: the deviation threshold takes it as
// it is, through the mask application as in the repeat editor's rows.
class StatedMasks : public Masks {
public:
    void SetUp() override { make("Time Domain", "Electrode Positions"); }
};

TEST_F(StatedMasks, TheDeviationThresholdTakesTheStackingDeviationInPercent) {
    t.values[4] = 1;
    add(1, "L1", 100, 1, {{"StandardDeviation", 0.4}, {"ApparentResistivity", 80}});
    add(2, "L1", 100, 1, {{"StandardDeviation", 2.5}, {"ApparentResistivity", 80}});
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(mask(1, "Mask_A"), "RAW");
    EXPECT_EQ(mask(2, "Mask_A"), "SKPA");
    EXPECT_EQ(counts.failed[4], 1);
    TypeAInputs in{};
    in.std_dev = 2.5f;
    in.mx = std::numeric_limits<float>::quiet_NaN();
    in.deviation_in_percent = true;
    EXPECT_EQ(type_a_failures(in, t, true, false), 1u << 4);
    in.deviation_in_percent = false;  // relative to a missing Mx: no test
    EXPECT_EQ(type_a_failures(in, t, true, false), 0u);
}

TEST_F(Masks, TypeBFailsSmallStationsInAllThreeVariables) {
    t.values[11] = 3;
    add(1, "L1", 100, 1, reading(1));
    add(2, "L1", 100, 1, reading(1));
    for (long id = 3; id <= 5; ++id) add(id, "L1", 200, 1, reading(1));
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(codes(1), "RAW SKPB SKPB SKPB");
    EXPECT_EQ(codes(2), "RAW SKPB SKPB SKPB");
    EXPECT_EQ(codes(3), "RAW RAW RAW RAW");
    EXPECT_EQ(counts.points_masked[1], 1);
    EXPECT_EQ(counts.masked[1], 2);
    // the status bar counted the lines of the Type B pass, and was cleared at the end
    const auto& p = ui.progress_reports();
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p.front().done, 0);
    EXPECT_EQ(p.front().total, 1);
    EXPECT_EQ(p.back().total, 0);
}

TEST_F(Masks, VariableZeroFailureAlsoSkipsVariableOne) {
    t.values[18] = 5;  // max range of the channel
    add(1, "L1", 100, 1, reading(1, 100, 10));
    add(2, "L1", 100, 1, reading(1, 100, 30));
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(codes(1), "RAW RAW SKPB SKPB");
}

TEST_F(Masks, UserOverridesAroundTypeB) {
    t.values[11] = 3;
    add(1, "L1", 100, 1, reading(1));
    add(2, "L1", 200, 1, reading(1));
    add(3, "L1", 200, 1, reading(1));
    add(4, "L1", 200, 1, reading(1));
    set_mask(1, "Mask_UB", "RAWB");  // brought back after Type B
    set_mask(2, "Mask_UB", "SKP");   // skipped before Type B: station 200 then has 2 used app res
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(mask(1, "Mask_B"), "RAWB");
    EXPECT_EQ(mask(1, "Mask_C"), "SKPB");
    EXPECT_EQ(mask(2, "Mask_B"), "SKP");
    EXPECT_EQ(mask(3, "Mask_B"), "SKPB");
    EXPECT_EQ(mask(3, "Mask_C"), "RAW");
}

TEST_F(Masks, LinesMissingFromTheLineListAreTestedToo) {
    t.values[11] = 2;
    add(1, "L1", 100, 1, reading(1));
    add(2, "L7", 100, 1, reading(1));  // not in the job's line list
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(mask(2, "Mask_B"), "SKPB");
}

TEST_F(Masks, MissingMaskRowsAreReportedOnce) {
    t.values[11] = 2;
    add(1, "L1", 100, 1, reading(1));
    add(2, "L1", 200, 1, reading(1));
    add(3, "L1", 300, 1, reading(1));
    db.execute("DELETE FROM [Mask Flag Table] WHERE ID > 1");
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"no match: 2 readings have no mask flag row; left out as not used"});
}

// Esc or an engine failure part way: every code and the stored set as before.
TEST_F(Masks, CancelOrFailureLeavesEverythingAsItWas) {
    db.begin();
    for (long id = 1; id <= 9000; ++id) add(id, "L1", 100.0 * (id % 50), 1, reading(id % 3 ? 1 : 5));
    db.commit();
    set_mask(7, "Mask_A", "SKPA");
    store_thresholds(db, t);
    const auto before = all_masks();
    const auto definition = db.query("SELECT * FROM [Mask Definition Table]");
    t.values[0] = 2;
    t.values[11] = 5;

    ui.on_yield = [&] { run.abort_requested = true; };
    // The count has left the status bar by the time the message shows.
    long long shown_total = -1;
    ui.on_message = [&](const std::string&) { shown_total = ui.progress_reports().back().total; };
    EXPECT_EQ(apply(), -1);
    EXPECT_EQ(shown_total, 0);
    EXPECT_EQ(all_masks(), before);
    EXPECT_EQ(db.query("SELECT * FROM [Mask Definition Table]"), definition);
    EXPECT_EQ(ui.messages().back(), "Applying the thresholds was cancelled; no mask flag was changed");

    ui.on_yield = nullptr;
    // The engine refuses the Type B write of one late row.
    db.execute("CREATE TRIGGER refuse BEFORE UPDATE OF Mask_B ON [Mask Flag Table] WHEN NEW.ID = 8999 "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    t.values[11] = 500;
    EXPECT_EQ(apply(), -1);
    EXPECT_EQ(all_masks(), before);
    EXPECT_EQ(db.query("SELECT * FROM [Mask Definition Table]"), definition);
    EXPECT_FALSE(db.in_transaction());
}

TEST(TypeA, DecayThresholdsFailTimeDomainReadingsBeyondThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float null_mark = static_cast<float>(kNullValue);
    struct Case {
        double max_misfit, max_deviation;
        float misfit, deviation;
        bool time_domain;
        unsigned expected;
    };
    const Case cases[] = {
        {kNullValue, kNullValue, 500, 500, true, 0},                      // unset: no test
        {20, kNullValue, 20, 500, true, 0},                               // at the limit passes
        {20, kNullValue, 20.5f, 500, true, kDecayMisfitFailure},
        {20, 30, 25, 31, true, kDecayMisfitFailure | kDecayDeviationFailure},
        {kNullValue, 30, 99, 31, true, kDecayDeviationFailure},
        {20, 30, null_mark, nan, true, 0},                                // no value fails nothing
        {20, 30, 25, 31, false, 0},                                       // complex resistivity
    };
    for (const Case& c : cases) {
        Thresholds t;
        t.max_decay_misfit = c.max_misfit;
        t.max_decay_deviation = c.max_deviation;
        TypeAInputs in{nan, nan, nan, nan, nan, nan, nan, 12, nan, nan, c.misfit, c.deviation};
        EXPECT_EQ(type_a_failures(in, t, c.time_domain, true), c.expected) << c.misfit << " " << c.deviation;
    }
}

TEST_F(Masks, DecayThresholdsMaskAndCountOnlyWhenSet) {
    auto decay = [](double misfit, double deviation) {
        auto r = reading(5);
        r["DecayMisfit"] = misfit;
        r["DecayDeviation"] = deviation;
        return r;
    };
    add(1, "L1", 100, 1, decay(5, 5));
    add(2, "L1", 100, 1, decay(50, 5));
    add(3, "L1", 200, 1, decay(5, 80));
    add(4, "L1", 200, 1, decay(kNullValue, kNullValue));
    // Without them the set masks as it always did.
    ASSERT_EQ(apply(), 0);
    for (long id = 1; id <= 4; ++id) EXPECT_EQ(codes(id), "RAW RAW RAW RAW") << id;
    EXPECT_EQ(counts.decay_failed, (std::array<long long, 2>{-1, -1}));

    t.max_decay_misfit = 20;
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(mask(2, "Mask_A"), "SKPA");
    EXPECT_EQ(mask(3, "Mask_A"), "RAW");
    EXPECT_EQ(counts.decay_failed, (std::array<long long, 2>{1, -1}));
    EXPECT_EQ(counts.masked[0], 1);

    t.max_decay_deviation = 40;
    ASSERT_EQ(apply(), 0);
    EXPECT_EQ(mask(3, "Mask_A"), "SKPA");
    EXPECT_EQ(mask(4, "Mask_A"), "RAW");
    EXPECT_EQ(counts.decay_failed, (std::array<long long, 2>{1, 1}));
}

TEST_F(Masks, SurveySetKeepsItsDecayThresholds) {
    // A survey whose threshold table predates them reads them unset.
    t.max_decay_misfit = 12.5;
    store_thresholds(db, t);
    Thresholds back;
    ASSERT_TRUE(load_thresholds(db, back));
    EXPECT_EQ(back.max_decay_misfit, kNullValue);
    // Once the table has them they are stored and read back.
    for (const char* c : {"DecayMisfitMax", "DecayDeviationMax"})
        db.execute(std::string("ALTER TABLE [Mask Definition Table] ADD COLUMN ") + c + " SINGLE");
    store_thresholds(db, t);
    ASSERT_TRUE(load_thresholds(db, back));
    EXPECT_EQ(back.max_decay_misfit, 12.5);
    EXPECT_EQ(back.max_decay_deviation, kNullValue);
    set_null_thresholds(t);
    EXPECT_FALSE(t.decay_set());
}

// The run log names each step of the application in the order the steps run.
TEST_F(Masks, RunLogNamesTheStepsInOrder) {
    add(1, "L1", 100, 1, reading(1));
    add(2, "L1", 100, 1, reading(3));
    t.values[0] = 2;
    t.values[11] = 3;
    const std::string path = ::testing::TempDir() + "masks_log_" + std::to_string(::getpid()) + ".log";
    RunLog log;
    ASSERT_TRUE(log.open(path, "now"));
    MaskJob job{db, t, arrays, survey, "IPR-12", {"L1"}, {}, {}, run, ui, &log};
    ASSERT_EQ(apply_thresholds(job, counts), 0);
    log.close();
    std::ifstream in(path);
    std::vector<std::string> names;
    std::string line;
    std::getline(in, line);  // the log's own first line
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        names.push_back(line.substr(0, line.find_first_of(" \t", 1)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{" ", "Generating", " ", "initialise_thresholds_A",
                                               "initialise_thresholds_U", "generate_mask_A", "initialise_thresholds_B",
                                               "initialise_thresholds_UA", "get_survey_line", "get_current_mask",
                                               "initialise_thresholds_UB", "set_pass_fail"}));
    std::remove(path.c_str());
}

// The counts of points read the readings beside their Mask Flag rows in
// stored order; rows out of that order, missing or without a reading must
// count as the join of the two tables on ID counts them.
TEST_F(Masks, PointCountsFollowTheJoinWhateverTheRowOrder) {
    add(1, "L1", 100, 1, reading(1));
    add(2, "L1", 100, 1, reading(1), "SKPF");
    add(3, "L1", 200, 1, reading(1));
    add(4, "L1", 300, 1, reading(1), "SKPF");
    add(5, "L1", 300, 2, reading(1));
    add(6, "L1", 400, 2, reading(1));
    set_mask(5, "Mask_B", "SKPB");
    set_mask(6, "Mask_C", "SKPB");
    set_mask(3, "Mask_A", "SKPA");
    db.execute("DELETE FROM [Mask Flag Table] WHERE ID = 1");  // a reading without its row
    // Row 3 moved behind the others, and a row whose reading is gone.
    db.execute("CREATE TEMP TABLE moved AS SELECT * FROM [Mask Flag Table] WHERE ID = 3");
    db.execute("DELETE FROM [Mask Flag Table] WHERE ID = 3");
    db.execute("INSERT INTO [Mask Flag Table] SELECT * FROM temp.moved");
    db.execute("INSERT INTO [Mask Flag Table] (ID, FieldMask, Mask_A, Mask_B, Mask_C, Mask_D) "
               "VALUES (99, 'RAW', 'RAW', 'RAW', 'RAW', 'RAW')");
    const MaskCounts c = count_pass_fail(db, "Dipole-Dipole");
    const auto joined = db.query(
        "SELECT COUNT(*), SUM(f), SUM(a), SUM(b), SUM(c), SUM(d) FROM (SELECT MAX(r.FieldMask LIKE 'RAW*') AS f, "
        "MAX(COALESCE(m.Mask_A LIKE 'RAW*', 0)) AS a, MAX(COALESCE(m.Mask_B LIKE 'RAW*', 0)) AS b, "
        "MAX(COALESCE(m.Mask_C LIKE 'RAW*', 0)) AS c, MAX(COALESCE(m.Mask_D LIKE 'RAW*', 0)) AS d "
        "FROM [Readings Data Table] AS r LEFT JOIN [Mask Flag Table] AS m ON m.ID = r.ID "
        "GROUP BY r.SurveyLine, r.PlotPoint, r.NLevel)");
    ASSERT_EQ(joined.size(), 1u);
    const long long points = joined[0][0].as_long_or(-1);
    EXPECT_EQ(points, 5);
    EXPECT_EQ(c.points, points);
    EXPECT_EQ(c.points_masked[4], points - joined[0][1].as_long_or(-1));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(c.points_masked[static_cast<std::size_t>(k)], points - joined[0][static_cast<std::size_t>(k + 2)].as_long_or(-1))
            << "Mask column " << k;
    // Points 100/1 (no row for 1, 2 field-skipped), 300/1 (field-skipped)
    // and 200/1 (Type A) are used under no Type A code.
    EXPECT_EQ(c.points_masked[0], 3);
}

// Each reading's failures reach the Mask Flag row of its ID wherever that
// row is stored, with the table's unique ID index or without it; a reading
// without a row counts under its thresholds and is reported, a row without
// a reading keeps its codes.
TEST_F(Masks, TypeAFindsEachReadingsRowWhateverTheRowOrder) {
    for (const bool unique_index : {true, false}) {
        SCOPED_TRACE(unique_index ? "unique ID index" : "no unique ID index");
        db.execute("DELETE FROM [Readings Data Table]");
        db.execute("DELETE FROM [Mask Flag Table]");
        if (!unique_index) db.execute("DROP INDEX IF EXISTS [Mask Flag Index]");
        const std::size_t messages_before = ui.messages().size();
        t = Thresholds{};
        t.values[0] = 2;  // min current
        add(1, "L1", 100, 1, reading(5));
        add(2, "L1", 100, 1, reading(1));
        add(3, "L1", 200, 1, reading(5));
        add(4, "L1", 200, 1, reading(1));
        add(5, "L1", 300, 1, reading(1));
        db.execute("CREATE TEMP TABLE IF NOT EXISTS moved AS SELECT * FROM [Mask Flag Table] WHERE 0");
        db.execute("DELETE FROM temp.moved");
        db.execute("INSERT INTO temp.moved SELECT * FROM [Mask Flag Table] WHERE ID = 2");
        db.execute("DELETE FROM [Mask Flag Table] WHERE ID IN (2, 5)");
        db.execute("INSERT INTO [Mask Flag Table] SELECT * FROM temp.moved");
        add_mask(99, "L1", 900, 1);
        ASSERT_EQ(apply(), 0);
        EXPECT_EQ(codes(1), "RAW RAW RAW RAW");
        EXPECT_EQ(codes(2), "SKPA SKPA SKPA SKPA");
        EXPECT_EQ(codes(3), "RAW RAW RAW RAW");
        EXPECT_EQ(codes(4), "SKPA SKPA SKPA SKPA");
        EXPECT_EQ(codes(99), "RAW RAW RAW RAW");
        EXPECT_EQ(counts.failed[0], 3);  // 2, 4 and 5, which has no row
        // The counts the pass gathered are those a later count finds.
        const MaskCounts again = count_pass_fail(db, "Dipole-Dipole");
        EXPECT_EQ(counts.points, 3);
        EXPECT_EQ(counts.points, again.points);
        EXPECT_EQ(counts.points_masked, again.points_masked);
        EXPECT_EQ(counts.masked, again.masked);
        const auto m = ui.messages();
        ASSERT_EQ(m.size(), messages_before + 1);
        EXPECT_EQ(m.back(), "no match: 1 reading has no mask flag row; left out as not used");
    }
}

// Type B reads every line in one ordered pass and writes each row once
// where each reading's row is known by its ID; without the unique ID index
// it loads and writes line by line. Both must leave the same codes and say
// the same things, whatever the lines hold: lines only the readings name,
// a listed line without readings, a name with a blank after it, a level
// outside the grid, a reading without a plot point, a reading without its
// row, rows out of ID order, user codes on both sides of Type B, a code
// stored with a blank after it, and (the
// second case) a row that is the row of two readings on two lines.
// The same on a survey server, whose engine sorts a missing plot point
// last and reads the lines' names in its own collation.
class ServerMasks : public Masks {
public:
    void SetUp() override {
        const char* url = std::getenv("KORVEL_TEST_PG_URL");
        if (!url) GTEST_SKIP() << "no test server: scripts/test.sh starts one";
        server = url;
    }
};

void Masks::type_b_together_and_line_by_line() {
    for (const bool shared_row : {false, true}) {
        SCOPED_TRACE(shared_row ? "a row of two readings" : "a row per reading");
        make("Time Domain", "Dipole-Dipole");
        add_line("L1");
        add_line("L2");
        add_line("L4");  // no readings
        long id = 100;   // descending: the Mask Flag rows stored out of ID order
        auto station = [&](const std::string& line, double pp, long n, std::vector<double> rhos, double current = 5) {
            for (double rho : rhos) add(id--, line, pp, n, reading(current, rho, 10 + rho / 100));
        };
        station("L1", 100, 1, {100, 101, 102});
        station("L1", 100, 2, {100, 300, 101});        // range too wide
        station("L1", 200, 1, {100, 101});             // too few
        station("L1", 300, 1, {100, 101, 102}, 0.5);   // Type A fails one
        station("L1", 300, 0, {100, 101, 102});        // level outside the grid
        station("L2", 100, 1, {100, 101, 102});
        station("L2", 150, 1, {100, 101, 102, 103});
        station("L2 ", 100, 1, {100});                 // not line L2
        station("L3", 100, 1, {100, 101, 102});        // only the readings name it
        station("L5", 100, 1, {100, 101, 102});
        db.execute("UPDATE [Readings Data Table] SET PlotPoint = NULL WHERE ID = ?", {Value(id + 1)});
        set_mask(99, "Mask_UB", "SKP");
        set_mask(96, "Mask_UB", "RAWB");
        set_mask(93, "Mask_UC", "RAWA");
        db.execute("DELETE FROM [Mask Flag Table] WHERE ID = 90");
        db.execute("UPDATE [Mask Flag Table] SET Mask_A = 'RAW ' WHERE ID = 97");  // Type B alone changes it
        if (shared_row) {
            // Reading 85 of L2 takes the ID of reading 98 of L1.
            db.execute("UPDATE [Readings Data Table] SET ID = 98 WHERE ID = 85");
            db.execute("DELETE FROM [Mask Flag Table] WHERE ID = 85");
        }
        const auto before = all_masks();
        const auto codes_before = db.query("SELECT ID, Mask_A, Mask_B, Mask_C, Mask_D FROM [Mask Flag Table]");
        t = Thresholds{};
        t.values[0] = 1;    // minimum current
        t.values[11] = 3;   // minimum repeats
        t.values[14] = 50;  // apparent resistivity range
        t.values[18] = 1;   // channel range
        auto apply_all = [&] {
            const auto said_before = ui.messages().size();
            MaskJob job{db, t, arrays, survey, "IPR-12", {"L1", "L2", "L4"}, {}, {}, run, ui};
            EXPECT_EQ(apply_thresholds(job, counts), 0);
            const auto said = ui.messages();
            return std::make_pair(all_masks(), std::vector<std::string>(said.begin() + static_cast<long>(said_before), said.end()));
        };
        const auto together = apply_all();
        const MaskCounts together_counts = counts;
        EXPECT_NE(together.first, before);
        // The same survey as it was, its rows without the unique ID index.
        for (const auto& row : codes_before)
            db.execute("UPDATE [Mask Flag Table] SET Mask_A = ?, Mask_B = ?, Mask_C = ?, Mask_D = ? WHERE ID = ?",
                       {row[1], row[2], row[3], row[4], row[0]});
        ASSERT_EQ(all_masks(), before);
        db.execute("DROP INDEX [Mask Flag Index]");
        const auto line_by_line = apply_all();
        EXPECT_EQ(together.first, line_by_line.first);
        EXPECT_EQ(together.second, line_by_line.second);
        EXPECT_EQ(together_counts.masked, counts.masked);
        EXPECT_EQ(together_counts.points_masked, counts.points_masked);
        db.close();
    }
}

TEST_F(Masks, TypeBReadingLinesTogetherLeavesWhatLineByLineLeaves) { type_b_together_and_line_by_line(); }
TEST_F(ServerMasks, TypeBReadingLinesTogetherLeavesWhatLineByLineLeaves) { type_b_together_and_line_by_line(); }

// An application counts the codes it leaves without reading them back: a
// code it did not rewrite keeps its spelling in the table (a blank after
// it, more than four letters), and the counts must be those of the table
// as spelt, with lower case, numbers and nulls rewritten. "SKP " and
// "SKPFX" are no field-column codes there, though they stand for SKP and
// SKPF in every layer.
void Masks::counts_follow_the_codes_as_spelt() {
    make("Time Domain", "Dipole-Dipole");
    add_line("L1");
    struct Row {
        long id;
        double pp, current;
        const char* field;
        const char* user;
        std::vector<const char*> stored;  // Mask_A .. Mask_D; nullptr: null
        const char* after;                // the codes the application leaves
    };
    const std::vector<Row> rows = {
        // Station 100: three used readings, Type B passes.
        {1, 100, 5, "RAW", " ", {"RAW ", "RAW ", "RAW  ", "RAW "}, "RAW  RAW  RAW   RAW "},
        {2, 100, 5, "RAW", " ", {"raw", "RAW", "RAW", "RAW"}, "RAW RAW RAW RAW"},
        {3, 100, 5, "RAW", " ", {"RAW", "RAWXY", "5", nullptr}, "RAW RAW RAW RAW"},
        // Station 200: too few readings, Type B rewrites Mask_B .. Mask_D alone.
        {4, 200, 5, "RAW", " ", {"RAW  ", "RAW", "RAW", "RAW"}, "RAW   SKPB SKPB SKPB"},
        {5, 200, 5, "RAW", " ", {nullptr, "Raw", "RAW", "RAW"}, "RAW SKPB SKPB SKPB"},
        // Station 300: nothing used, nothing rewritten.
        {6, 300, 5, "SKPF", " ", {"SKPFX", "SKPF ", "SKPF", "SKPF"}, "SKPFX SKPF  SKPF SKPF"},
        {7, 300, 5, "RAW", "SKP", {"SKP ", "SKP", "SKP", "SKP "}, "SKP  SKP SKP SKP "},
        {8, 300, 1, "RAW", " ", {"SKPA ", "SKPA", "SKPA", "SKPA"}, "SKPA  SKPA SKPA SKPA"},
    };
    for (const Row& r : rows) {
        add(r.id, "L1", r.pp, 1, reading(r.current), r.field);
        set_mask(r.id, "Mask_U", r.user);
        for (int c = 0; c < 4; ++c)
            db.execute(std::string("UPDATE [Mask Flag Table] SET ") + "Mask_" + "ABCD"[c] + " = ? WHERE ID = ?",
                       {r.stored[static_cast<std::size_t>(c)] ? Value(r.stored[static_cast<std::size_t>(c)]) : Value(),
                        Value(r.id)});
    }
    // Rewritten last row first: a survey server then keeps them in the
    // reverse of their stored order.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        db.execute("UPDATE [Mask Flag Table] SET SurveyLine = SurveyLine WHERE ID = ?", {Value(r->id)});
    t = Thresholds{};
    t.values[0] = 2;   // minimum current
    t.values[11] = 3;  // minimum repeats
    ASSERT_EQ(apply(), 0);
    for (const Row& r : rows) EXPECT_EQ(codes(r.id), r.after) << "reading " << r.id;
    const MaskCounts table = count_pass_fail(db, "Dipole-Dipole");
    EXPECT_EQ(counts.masked, table.masked);
    EXPECT_EQ(counts.points_masked, table.points_masked);
    EXPECT_EQ(counts.points, table.points);
    // Mask_A skips 6, 7 and 8, none of them as the field column's SKPF or SKP.
    EXPECT_EQ(counts.masked, (std::array<long long, 5>{3, 5, 5, 5, 0}));
}

TEST_F(Masks, CountsFollowTheCodesAsSpelt) { counts_follow_the_codes_as_spelt(); }
TEST_F(ServerMasks, CountsFollowTheCodesAsSpelt) { counts_follow_the_codes_as_spelt(); }
