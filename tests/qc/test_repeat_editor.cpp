#include "qc/repeat_editor.h"

#include "stats_survey.h"

namespace korvel {
namespace {

class RepeatEditorTest : public StatsSurvey {
protected:
    LineArrays arrays;
    RepeatSurvey survey;
    RepeatEditor editor;
    int flagged = 0;

    void SetUp() override {
        StatsSurvey::SetUp();
        add_line("100");
        // station (plot point 0, n 1): three readings, the last flagged in the field
        add_reading("100", 0, 1, 10);
        add_reading("100", 0, 1, 20);
        flagged = add_reading("100", 0, 1, 30, 45000.5, "SKPF");
        add_reading("100", 25, 1, 40);
        add_reading("100", 50, 2, 50);
        survey.survey = LineLoadSurvey{"Dipole-Dipole", "Time Domain", -1, WindowRange{}};
        survey.receiver_model = "IPR-12";
    }
    void load_and_open() {
        arrays = LineArrays{};
        ASSERT_EQ(load_survey_line(db, arrays, survey.survey, "100", "", ui), 0);
        ASSERT_TRUE(editor.open(arrays, survey, 1, 1));
        ASSERT_EQ(editor.reading_count(), 3);
    }
    std::string stored(int id, const char* column) {
        return db.scalar("SELECT " + std::string(column) + " FROM [Mask Flag Table] WHERE ID = ?", {Value(id)})
            .as_text();
    }
    static constexpr int kAppRes = kRepeatStatusColumns[0];
    static constexpr int kChannel = kRepeatStatusColumns[1];
};

TEST_F(RepeatEditorTest, OpeningShowsTheStoredCodesAndChangesNothing) {
    load_and_open();
    EXPECT_EQ(editor.codes(0).data_type, "RAW");
    EXPECT_EQ(editor.codes(0).status[0], "PASS");
    EXPECT_EQ(editor.codes(2).data_type, "FLAG");
    EXPECT_EQ(editor.codes(2).status[2], "FLAG");
    EXPECT_TRUE(editor.ticked(0));
    EXPECT_FALSE(editor.ticked(2));
    EXPECT_FALSE(editor.edited());
    // the statistics grid: the two used readings
    const CellStatistics s = editor.statistics(2);
    EXPECT_EQ(s.count, 2);
    EXPECT_DOUBLE_EQ(s.mean, 15);
}

TEST_F(RepeatEditorTest, ScriptedClicksSetTheUserCodesAnApplicationWouldKeep) {
    load_and_open();
    // "PASS" twice on a reading without a user code: back to "PASS", blank user code
    ASSERT_TRUE(editor.click(0, kAppRes));
    EXPECT_EQ(editor.codes(0).status[0], "SKIP");
    EXPECT_EQ(editor.reading(0).user_masks[2].text(), "SKP");
    ASSERT_TRUE(editor.click(0, kAppRes));
    EXPECT_EQ(editor.codes(0).status[0], "PASS");
    EXPECT_TRUE(editor.reading(0).user_masks[2].blank());

    // "DATA TYPE" keeps answering after a click: RAW -> SKIP -> RAW
    ASSERT_TRUE(editor.click(1, kRepeatDataTypeColumn));
    EXPECT_EQ(editor.codes(1).data_type, "SKIP");
    EXPECT_EQ(editor.codes(1).status[1], "SKIP");  // skipped as a whole
    EXPECT_FALSE(editor.ticked(1));
    ASSERT_TRUE(editor.click(1, kRepeatDataTypeColumn));
    EXPECT_EQ(editor.codes(1).data_type, "RAW");
    EXPECT_EQ(editor.codes(1).status[1], "PASS");
    EXPECT_TRUE(editor.toggle(1));  // the toggle box takes the same rule
    EXPECT_EQ(editor.codes(1).data_type, "SKIP");

    // a field-flagged reading used by the user: FLAG -> USEF, its codes used
    ASSERT_TRUE(editor.click(2, kRepeatDataTypeColumn));
    EXPECT_EQ(editor.codes(2).data_type, "USEF");
    EXPECT_EQ(editor.codes(2).status[0], "PASS");
    EXPECT_TRUE(editor.ticked(2));

    // columns past the status columns do not respond
    EXPECT_FALSE(editor.click(0, 7));
    EXPECT_FALSE(editor.click(5, kAppRes));

    // a right click: every "PASS" of the channel column becomes "SKIP"
    ASSERT_TRUE(editor.click_all_like(0, kChannel));
    EXPECT_EQ(editor.codes(0).status[1], "SKIP");
    EXPECT_EQ(editor.codes(2).status[1], "SKIP");
    EXPECT_EQ(editor.codes(1).status[1], "SKIP");  // skipped as a whole already

    ASSERT_TRUE(editor.edited());
    EXPECT_EQ(editor.save(db, arrays), 3);
    EXPECT_FALSE(editor.edited());
    const int first = 1;
    EXPECT_EQ(stored(first, "Mask_UC"), "SKP");
    EXPECT_EQ(stored(first, "Mask_C"), "SKP");
    EXPECT_EQ(stored(first, "Mask_B"), "RAW");
    EXPECT_EQ(stored(first + 1, "Mask_U"), "SKP");
    EXPECT_EQ(stored(flagged, "Mask_U"), "RAW");
    EXPECT_EQ(stored(flagged, "Mask_A"), "RAW");
    EXPECT_EQ(stored(first, "Mask_UB"), "    ");
    // the loaded arrays hold what was written
    EXPECT_EQ(arrays.row(arrays.cell_first_row(1, 1)).masks[3].text(), "SKP");
}

TEST_F(RepeatEditorTest, TypeAAndTypeBFailuresAndTheirOverrides) {
    survey.thresholds.values[0] = 2;  // minimum current 2 A: every reading (1.5 A) fails
    load_and_open();
    EXPECT_EQ(editor.codes(0).status[0], "SKPA");
    EXPECT_TRUE(editor.fails_threshold(0, 0));
    EXPECT_EQ(editor.codes(2).status[0], "FLAG");  // a field flag stays
    ASSERT_TRUE(editor.click(0, kAppRes));
    EXPECT_EQ(editor.codes(0).status[0], "USEA");
    EXPECT_EQ(editor.reading(0).masks[2].text(), "RAWA");
    ASSERT_TRUE(editor.click(0, kAppRes));
    EXPECT_EQ(editor.codes(0).status[0], "SKPA");

    // Type B: at least three used readings per station (each variable holding a value)
    db.execute("UPDATE [Readings Data Table] SET Mx = 5, TotalChargeability = 6");
    survey.thresholds.values[0] = kNullValue;
    survey.thresholds.values[11] = 3;
    load_and_open();
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(editor.codes(i).status[static_cast<std::size_t>(k)], "SKPB");
    ASSERT_TRUE(editor.click(1, kAppRes));
    EXPECT_EQ(editor.codes(1).status[0], "USEB");
    EXPECT_EQ(editor.reading(1).user_masks[2].text(), "RAWB");
    // using the flagged reading gives the station its third reading: Type B passes
    ASSERT_TRUE(editor.click(2, kRepeatDataTypeColumn));
    EXPECT_EQ(editor.codes(0).status[0], "PASS");
    EXPECT_EQ(editor.codes(2).status[2], "PASS");
}

TEST_F(RepeatEditorTest, DecayLimitsFailTypeAAsTheApplicationDoes) {
    db.execute("UPDATE [Readings Data Table] SET DecayMisfit = 5, DecayDeviation = 5");
    db.execute("UPDATE [Readings Data Table] SET DecayMisfit = 40 WHERE ID = 2");
    load_and_open();
    EXPECT_EQ(editor.codes(1).status[0], "PASS");  // no decay limit set
    survey.thresholds.max_decay_misfit = 30;
    load_and_open();
    EXPECT_EQ(editor.codes(0).status[0], "PASS");
    EXPECT_EQ(editor.codes(1).status[0], "SKPA");
}

TEST_F(RepeatEditorTest, StationSteppingSkipsEmptyCellsAndWraps) {
    load_and_open();
    int n = 1, p = 1;
    ASSERT_TRUE(neighbouring_station(arrays, n, p, 0, 1));  // next
    EXPECT_EQ(std::make_pair(n, p), std::make_pair(1, 2));
    ASSERT_TRUE(neighbouring_station(arrays, n, p, 0, 1));  // past the row's last station: next row
    EXPECT_EQ(std::make_pair(n, p), std::make_pair(2, 3));
    ASSERT_TRUE(neighbouring_station(arrays, n, p, 0, 1));  // past the grid's end: back to the start
    EXPECT_EQ(std::make_pair(n, p), std::make_pair(1, 1));
    ASSERT_TRUE(neighbouring_station(arrays, n, p, 0, -1));  // previous wraps backwards
    EXPECT_EQ(std::make_pair(n, p), std::make_pair(2, 3));
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Fields a reading leaves empty are missing values: "N/A" in the grid, and
// out of the station's statistics (an empty selected channel, M12 here).
TEST_F(RepeatEditorTest, EmptyFieldsShowNotAvailable) {
    survey.survey.mask_channel = 12;
    survey.survey.windows = WindowRange{12, 12, false};
    db.execute("UPDATE [Readings Data Table] SET M12 = 4 WHERE ID = 1");
    db.execute("UPDATE [Readings Data Table] SET BlockNumber = 17 WHERE ID = 2");
    db.execute("UPDATE [Readings Data Table] SET BlockNumber = NULL WHERE ID = 1");
    load_and_open();
    const auto header = repeat_grid_header(survey, "M12");
    struct Case { int reading; const char* column; const char* text; };
    const Case cases[] = {
        {0, "M12 (mV/V)", "4.00"}, {1, "M12 (mV/V)", "N/A"}, {1, "M (mV/V)", "N/A"},
        {1, "Self Potential (mV)", "N/A"}, {1, "Contact Resistance (K.Ohm)", "N/A"},
        {0, "Line Number", "N/A"}, {1, "Line Number", "17 "}, {1, "Number of cycles", "8 "},
    };
    for (const Case& c : cases) {
        const auto at = std::find(header.begin(), header.end(), c.column);
        ASSERT_NE(at, header.end()) << c.column;
        EXPECT_EQ(repeat_grid_row(editor, survey, c.reading)[static_cast<std::size_t>(at - header.begin())], c.text)
            << c.reading << " " << c.column;
    }
    const CellStatistics channel = editor.statistics(0);
    EXPECT_EQ(channel.count, 1);
    EXPECT_DOUBLE_EQ(channel.mean, 4);
}

// Line 200 has stations at levels 1 and 3 only: the section hides level 2,
// and stepping counts the shown levels, diagonal steps and wraps included.
TEST_F(RepeatEditorTest, SteppingCountsTheShownLevelsOnly) {
    add_line("200");
    for (const auto& [pp, n] : {std::pair{0.0, 1}, {25.0, 1}, {50.0, 1}, {0.0, 3}}) add_reading("200", pp, n, 10);
    arrays = LineArrays{};
    ASSERT_EQ(load_survey_line(db, arrays, survey.survey, "200", "", ui), 0);
    ASSERT_EQ(arrays.num_levels, 3);
    struct Case { int n, p, row_step, column_step; bool found; int to_n, to_p; };
    const Case cases[] = {
        {1, 1, 1, 1, true, 1, 3},    // SE: level 3 at point 2 is empty, the wrap lands on level 1
        {1, 3, 1, -1, true, 1, 1},   // SW: past the shown levels back to level 1
        {1, 3, 0, 1, true, 3, 1},    // next: the last point wraps to the next shown level
        {3, 1, -1, 0, true, 1, 1},   // N: over the hidden level
        {1, 2, 1, 0, false, 1, 2},   // S: no other station in the column
    };
    for (const Case& c : cases) {
        int n = c.n, p = c.p;
        EXPECT_EQ(neighbouring_station(arrays, n, p, c.row_step, c.column_step, true), c.found)
            << c.n << "," << c.p << " by " << c.row_step << "," << c.column_step;
        EXPECT_EQ(std::make_pair(n, p), std::make_pair(c.to_n, c.to_p))
            << c.n << "," << c.p << " by " << c.row_step << "," << c.column_step;
    }
}

TEST_F(RepeatEditorTest, GridTextsMarkFailingValues) {
    survey.thresholds.values[0] = 2;
    load_and_open();
    const auto header = repeat_grid_header(survey, "Mx");
    const auto row = repeat_grid_row(editor, survey, 0);
    ASSERT_EQ(row.size(), header.size());
    EXPECT_EQ(header[3], "Mx (mV/V)");
    EXPECT_EQ(row[0], " RAW");
    EXPECT_EQ(row[1], "10.00");
    EXPECT_EQ(row[2], "SKPA");
    EXPECT_EQ(header[7], "Line Number");
    EXPECT_EQ(row[7], "1 ");  // the reading's block number
    EXPECT_EQ(row[9], "*1.50 ");  // transmitter current below threshold 0
    EXPECT_EQ(row[12], "N/A");  // Vp: a field the reading leaves empty is a missing value
    const auto stats = repeat_statistics_rows(editor);
    EXPECT_EQ(stats[0][0], " MIN");
    EXPECT_EQ(stats[0][1], "N/A");  // every reading failed Type A: none used
}

}  // namespace
}  // namespace korvel
