#include "qc/data_selection.h"

#include "processing/recalculate.h"
#include "qc/section_view.h"
#include "stats_survey.h"
#include "shell/run_state.h"

namespace korvel {
namespace {

class SelectionTest : public StatsSurvey {
protected:
    StatisticsDates dates;
    RunState run;

    void lists(std::vector<std::string> included, std::vector<std::string> excluded = {}) {
        reset_line_choice(form, included);
        for (auto& n : excluded) {
            form["List_included"].entries.push_back({n, 99});
            move_line(form, dates, true, static_cast<int>(form["List_included"].entries.size()) - 1);
        }
    }
    std::vector<std::string> texts(const std::string& list) {
        std::vector<std::string> out;
        for (const auto& e : form[list].entries) out.push_back(e.text);
        return out;
    }
};

TEST_F(SelectionTest, SummariesCoverTheIncludedLines) {
    add_line("100", "E1", 25);
    add_line("200", "E2", 25);
    add_line("300", "E1", 50);
    // nothing left out: no condition, every line-list row summarised
    LineSelection all = build_line_selection(db, {{"100", "200", "300"}, {}});
    EXPECT_EQ(all.condition.where, "");
    EXPECT_EQ(all.summaries.eprom, "Various");
    EXPECT_EQ(all.summaries.a_spacing, "Various");
    // lines 100 and 300: one EPROM; line 999 is in no line-list row and adds nothing
    LineSelection some = build_line_selection(db, {{"100", "300", "999"}, {"200"}});
    EXPECT_EQ(some.condition.where, "(SurveyLine = ? OR SurveyLine = ? OR SurveyLine = ?)");
    ASSERT_EQ(some.condition.values.size(), 3u);
    EXPECT_EQ(some.condition.values[1].as_text(), "300");
    EXPECT_EQ(some.summaries.eprom, "E1");
    EXPECT_EQ(some.summaries.a_spacing, "Various");
    EXPECT_EQ(some.summaries.array_type, "Dipole-Dipole");
    EXPECT_EQ(build_line_selection(db, {{"999"}, {"100"}}).summaries.eprom, "N/A");
}

TEST_F(SelectionTest, DayTableCutsDaysAndShowsThePlotPointSpread) {
    add_reading("100", 100, 1, 1, day(2024, 3, 4, 10));
    add_reading("100", 150, 1, 1, day(2024, 3, 4, 11));
    add_reading("100", 120, 2, 1, day(2024, 3, 4, 23, 50));
    add_reading("200", 40, 1, 1, day(2024, 3, 4, 12));  // one plot point only
    add_reading("200", 40, 2, 1, day(2024, 3, 5, 0, 10));
    add_reading("200", 60, 2, 1, day(2024, 3, 5, 1));
    const DayTable t = load_reading_dates(db, {{"100", "200"}, {}});
    EXPECT_EQ(t.header(), (std::vector<std::string>{"Date", "Count", "100", "200"}));
    ASSERT_EQ(t.days.size(), 2u);
    EXPECT_EQ(t.row_texts(0), (std::vector<std::string>{"04-Mar-2024", "4", "50.0", ""}));
    EXPECT_EQ(t.row_texts(1), (std::vector<std::string>{"05-Mar-2024", "2", "", "20.0"}));
    // with line 100 left out only line 200 remains
    const DayTable some = load_reading_dates(db, {{"200"}, {"100"}});
    EXPECT_EQ(some.lines, std::vector<std::string>{"200"});
    EXPECT_EQ(some.row_texts(0), (std::vector<std::string>{"04-Mar-2024", "1", ""}));
}

TEST_F(SelectionTest, LinesMoveBetweenSortedLists) {
    lists({"300", "100", "b", "A"});
    EXPECT_EQ(texts("List_included"), (std::vector<std::string>{"100", "300", "A", "b"}));
    move_line(form, dates, true, 1);
    EXPECT_EQ(texts("List_excluded"), std::vector<std::string>{"300"});
    EXPECT_TRUE(dates.lists_changed);
    remove_all_lines(form, dates);
    EXPECT_TRUE(texts("List_included").empty());
    EXPECT_EQ(texts("List_excluded").size(), 4u);
    // "Done" with no line included keeps the frame open
    form["Frame_linelist"].visible = true;
    EXPECT_FALSE(done_select_lines(form, dates, ui, run));
    EXPECT_EQ(ui.messages().back(), "You must select at least one line");
    EXPECT_TRUE(form["Frame_linelist"].visible);
    add_all_lines(form, dates);
    run.statistics_current = true;
    EXPECT_TRUE(done_select_lines(form, dates, ui, run));
    EXPECT_EQ(form["Text_linelist"].text, "100\r\n300\r\nA\r\nb\r\n");
    EXPECT_FALSE(run.statistics_current);
}

TEST_F(SelectionTest, StatisticsDateEntriesAreCheckedAgainstEachOther) {
    add_reading("100", 0, 1, 1, day(2024, 3, 4, 10));
    add_reading("100", 0, 1, 1, day(2024, 3, 9, 10));
    ASSERT_TRUE(open_line_selection(db, form, dates));
    EXPECT_EQ(form["Text_select_date_stats_0"].text, "04-Mar-2024");
    EXPECT_EQ(form["Text_select_date_stats_1"].text, "09-Mar-2024");

    struct Entry {
        int box;
        std::string text;
        std::string message;  // empty: taken
    };
    const Entry entries[] = {
        {1, "01-Mar-2024", "End date must be greater than start date"},
        {0, "10-Mar-2024", "Start date must be less than end date"},
        {0, "not a date", "Start date is not valid"},
        {1, "31-Feb-2024", "End date is not valid"},
        {0, "09-Mar-2024", ""},  // equal dates are accepted
        {0, "05-Mar-2024", ""},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.text);
        const std::string name = "Text_select_date_stats_" + std::to_string(e.box);
        const double before = e.box == 0 ? dates.start : dates.end;
        const std::size_t shown = ui.messages().size();
        form[name].text = e.text;
        date_box_left(form, dates, ui, e.box);
        if (e.message.empty()) {
            EXPECT_EQ(ui.messages().size(), shown);
            EXPECT_EQ(e.box == 0 ? dates.start : dates.end, *parse_date_text(e.text));
        } else {
            ASSERT_EQ(ui.messages().size(), shown + 1);
            EXPECT_EQ(ui.messages().back(), e.message);
            EXPECT_EQ(e.box == 0 ? dates.start : dates.end, before);
            EXPECT_EQ(form[name].text, format_dd_mmm_yyyy(before));
        }
    }
}

TEST_F(SelectionTest, DoneSwitchesOffDateLimitsThatDoNotNarrow) {
    add_reading("100", 0, 1, 1, day(2024, 3, 4, 10));
    add_reading("100", 0, 1, 1, day(2024, 3, 9, 10));
    lists({"100"});
    open_line_selection(db, form, dates);
    dates.start = dates.first_reading;
    dates.end = day(2024, 3, 8);
    form["Check_select_date_stats_0"].checked = true;
    date_switch_clicked(form, dates, run, 0);
    form["Check_select_date_stats_1"].checked = true;
    date_switch_clicked(form, dates, run, 1);
    ASSERT_TRUE(done_select_lines(form, dates, ui, run));
    EXPECT_FALSE(dates.start_on);
    EXPECT_FALSE(form["Check_select_date_stats_0"].checked);
    EXPECT_TRUE(dates.end_on);
    EXPECT_TRUE(form["Check_select_date_stats_1"].checked);
    reset_statistics_dates(form, dates, run);
    EXPECT_FALSE(dates.end_on);
    EXPECT_EQ(dates.end, dates.last_reading);
}

TEST_F(SelectionTest, RecalculationWorksOnTheSelectedReadingsOnly) {
    const int kept = add_reading("O'Brien", 0, 1, 1, day(2024, 3, 5, 10));
    const int other_day = add_reading("O'Brien", 0, 1, 1, day(2024, 3, 8, 10));
    const int other_line = add_reading("200", 0, 1, 1, day(2024, 3, 5, 10));
    db.execute("UPDATE [Readings Data Table] SET PHI_1 = 100");
    lists({"O'Brien"}, {"200"});
    dates.end = day(2024, 3, 6);
    dates.end_on = true;
    const ReadingSelection selection = current_reading_selection(db, form, dates);
    EXPECT_EQ(flip_polarity_rows(db, ui, selection), 1);
    auto phase = [&](int id) {
        return db.scalar_double("SELECT PHI_1 FROM [Readings Data Table] WHERE ID = ?", {Value(id)});
    };
    EXPECT_NEAR(phase(kept), 100 - 3141.5926, 1e-3);
    EXPECT_EQ(phase(other_day), 100);
    EXPECT_EQ(phase(other_line), 100);
}

// ---- section marking

class MarkingTest : public SelectionTest {
protected:
    SectionSelection s;
    void type(const std::string& box, const std::string& text) { form[box].text = text; }
};

TEST_F(MarkingTest, BlockEntriesAreChecked) {
    s.line_loaded(2, 9, day(2024, 3, 4), day(2024, 3, 6));
    open_section_selection(form, s);
    EXPECT_EQ(form["Text_select_block_0"].text, "2");
    EXPECT_FALSE(form["Combo_linelist_1"].enabled);
    const struct {
        int box;
        std::string text, message;
    } entries[] = {
        {0, "-3", "Block number must be positive"},
        {0, "abc", "Block number must be numeric"},
        {1, "1", kRefuseEndBlockBelowStart},
        {0, "4.4", ""},
        {1, "7", ""},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.text);
        const std::size_t shown = ui.messages().size();
        const long long before = e.box == 0 ? s.start_block : s.end_block;
        type("Text_select_block_" + std::to_string(e.box), e.text);
        block_box_left(form, s, ui, e.box);
        if (e.message.empty()) {
            EXPECT_EQ(ui.messages().size(), shown);
        } else {
            EXPECT_EQ(ui.messages().back(), e.message);
            EXPECT_EQ(form["Text_select_block_" + std::to_string(e.box)].text, std::to_string(before));
        }
    }
    EXPECT_EQ(s.start_block, 4);
    EXPECT_EQ(s.end_block, 7);
}

TEST_F(MarkingTest, ApplySwitchesOffLimitsThatCoverTheWholeLine) {
    s.line_loaded(2, 9, day(2024, 3, 4, 10), day(2024, 3, 6, 15));
    open_section_selection(form, s);
    form["Check_select_block_0"].checked = form["Check_select_block_1"].checked = true;
    section_switch_clicked(form, s, "Check_select_block", 0);
    section_switch_clicked(form, s, "Check_select_block", 1);
    form["Check_select_date_1"].checked = true;
    section_switch_clicked(form, s, "Check_select_date", 1);
    type("Text_select_date_1", "05-Mar-2024");
    section_date_box_left(form, s, ui, 1);
    apply_section_selection(form, s);
    EXPECT_EQ(s.start_block_on, 0);
    EXPECT_EQ(s.end_block_on, 0);
    EXPECT_FALSE(form["Check_select_block_0"].checked);
    EXPECT_EQ(s.end_date_on, 1);  // narrows the line: stays
    EXPECT_TRUE(s.marking_active);
    EXPECT_TRUE(form["Combo_linelist_1"].enabled);
    EXPECT_FALSE(form["Frame_select_data"].visible);
}

TEST_F(MarkingTest, ApplyWithNoLineLoadedSwitchesNothingOff) {
    s.start_block_on = 1;
    s.start_block = 5;
    s.end_date_on = 1;
    apply_section_selection(form, s);
    EXPECT_EQ(s.start_block_on, 1);
    EXPECT_EQ(s.end_date_on, 1);
    EXPECT_TRUE(s.marking_active);
}

TEST_F(MarkingTest, RowsMarkedByEachTest) {
    s.line_loaded(1, 9, day(2024, 3, 4), day(2024, 3, 9));
    auto row = [](std::optional<long long> block, std::optional<double> date, std::string a, std::string b,
                  std::string c, std::string d) {
        return MarkedRow{block, date, {"RAW", a, b, c, d}};
    };
    // only "Failed Type B": exactly the rows with SKPB in Mask_B, Mask_C or Mask_D
    s.failed_b = true;
    EXPECT_TRUE(row_marked(s, row(3, 0, "RAW", "RAW", "SKPB", "SKPB")));
    EXPECT_TRUE(row_marked(s, row(3, 0, "RAW", "SKPB", "RAW", "RAW")));
    EXPECT_FALSE(row_marked(s, row(3, 0, "SKPA", "RAW", "RAW", "RAW")));
    s.failed_b = false;
    s.failed_a = true;
    EXPECT_TRUE(row_marked(s, row(3, 0, "SKPA", "RAW", "RAW", "RAW")));
    s.failed_a = false;
    // blocks: a reading without a block number is not marked by that test
    s.start_block_on = 1;
    s.start_block = 4;
    EXPECT_TRUE(row_marked(s, row(5, 0, "RAW", "RAW", "RAW", "RAW")));
    EXPECT_FALSE(row_marked(s, row(3, 0, "RAW", "RAW", "RAW", "RAW")));
    EXPECT_FALSE(row_marked(s, row(std::nullopt, 0, "RAW", "RAW", "RAW", "RAW")));
    s.start_block_on = 0;
    // dates compare calendar days
    s.start_date_on = s.end_date_on = 1;
    s.start_date = day(2024, 3, 5);
    s.end_date = day(2024, 3, 5);
    EXPECT_TRUE(row_marked(s, row(1, day(2024, 3, 5, 23, 50), "RAW", "RAW", "RAW", "RAW")));
    EXPECT_FALSE(row_marked(s, row(1, day(2024, 3, 6, 0, 10), "RAW", "RAW", "RAW", "RAW")));
    EXPECT_FALSE(row_marked(s, row(1, std::nullopt, "RAW", "RAW", "RAW", "RAW")));
}

TEST_F(MarkingTest, StationsOfTheLoadedLineAreMarkedByTheirRows) {
    add_line("100");
    add_reading("100", 0, 1, 10, day(2024, 3, 4), "RAW", 1);
    add_reading("100", 0, 1, 12, day(2024, 3, 4), "RAW", 3);
    const int failed = add_reading("100", 25, 1, 20, day(2024, 3, 5), "RAW", 1);
    const int unblocked = add_reading("100", 50, 1, 30, day(2024, 3, 6), "RAW", 1);
    db.execute("UPDATE [Mask Flag Table] SET Mask_C = 'SKPB' WHERE ID = ?", {Value(failed)});
    db.execute("UPDATE [Readings Data Table] SET BlockNumber = NULL WHERE ID = ?", {Value(unblocked)});
    LineArrays arrays;
    ASSERT_EQ(load_survey_line(db, arrays, LineLoadSurvey{"Dipole-Dipole", "Time Domain", -1, WindowRange{}}, "100",
                               "", ui),
              0);
    // the loader started the one marking selection from the line's ranges
    SectionSelection& m = arrays.selection;
    EXPECT_EQ(m.start_block, 1);
    EXPECT_EQ(m.end_block, 3);
    EXPECT_EQ(m.start_block_on, 0);
    EXPECT_EQ(m.start_date, day(2024, 3, 4));
    auto marked = [&](int p) { return station_marked(arrays, m, 1, p); };
    EXPECT_FALSE(marked(1) || marked(2) || marked(3));

    m.failed_b = true;
    EXPECT_FALSE(marked(1));
    EXPECT_TRUE(marked(2));
    m.failed_b = false;
    // the end block below 2 marks the stations read in block 1; the reading
    // without a block number is not marked by the block test
    m.end_block_on = 1;
    m.end_block = 2;
    EXPECT_TRUE(marked(1));
    EXPECT_TRUE(marked(2));
    EXPECT_FALSE(marked(3));
    EXPECT_FALSE(station_marked(arrays, m, 2, 1));  // a station without readings
    m.end_block_on = 0;
    m.start_date_on = 1;
    m.start_date = day(2024, 3, 6);
    EXPECT_TRUE(marked(3));
    EXPECT_FALSE(marked(1));

    // a second line keeps the selection, only the line's ranges follow it
    add_line("200");
    add_reading("200", 0, 1, 10, day(2024, 4, 1), "RAW", 8);
    ASSERT_EQ(load_survey_line(db, arrays, LineLoadSurvey{"Dipole-Dipole", "Time Domain", -1, WindowRange{}}, "200",
                               "", ui),
              0);
    EXPECT_EQ(m.line_first_block, 8);
    EXPECT_EQ(m.start_block, 1);
    EXPECT_EQ(m.start_date_on, 1);
}

}  // namespace
}  // namespace korvel
