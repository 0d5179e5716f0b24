#include "qc/data_selection.h"
#include "qc/survey_statistics.h"

#include "database/statement_yield.h"
#include "processing/chargeability.h"
#include "processing/geometry.h"
#include "stats_survey.h"
#include "shell/null_value.h"

#include "shell/run_log.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

namespace korvel {
namespace {

struct StatsCase {
    std::vector<double> values;
    double minimum, maximum, mean, median, deviation, error;
};

TEST(QuantityStatistics, FiguresOfSmallSets) {
    const double n = kNullValue;
    const StatsCase cases[] = {
        // one value: median, minimum and maximum are it; the spread is undefined
        {{7.5}, 7.5, 7.5, 7.5, 7.5, n, n},
        {{4, 1, 3, 2}, 1, 4, 2.5, 2.5, std::sqrt(5.0 / 3.0), 100 * std::sqrt(5.0 / 3.0) / 2.5},
        {{9, 1, 2}, 1, 9, 4, 2, std::sqrt(19.0), 100 * std::sqrt(19.0) / 4},
        // mean 0, deviation 1: the divisor is 0.001
        {{-1, 0, 1}, -1, 1, 0, 0, 1, 100000},
    };
    for (const auto& c : cases) {
        std::vector<double> v = c.values;
        const QuantityStatistics s = quantity_statistics(v);
        SCOPED_TRACE(::testing::PrintToString(c.values));
        EXPECT_EQ(s.count, static_cast<long long>(c.values.size()));
        EXPECT_DOUBLE_EQ(s.minimum, c.minimum);
        EXPECT_DOUBLE_EQ(s.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(s.mean, c.mean);
        EXPECT_DOUBLE_EQ(s.median, c.median);
        EXPECT_NEAR(s.standard_deviation, c.deviation, 1e-9);
        EXPECT_NEAR(s.standard_error, c.error, 1e-6);
    }
}

TEST(QuantityStatistics, NeverNaNOrInfinity) {
    std::vector<double> empty;
    const QuantityStatistics none = quantity_statistics(empty);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.mean, kNullValue);
    // A value too large for a single becomes infinity when stored: its
    // figures are not available rather than NaN.
    std::vector<double> huge = {std::numeric_limits<double>::infinity(), 1.0};
    const QuantityStatistics s = quantity_statistics(huge);
    for (double v : {s.minimum, s.maximum, s.mean, s.median, s.standard_deviation, s.standard_error})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(s.standard_deviation, kNullValue);
    EXPECT_EQ(s.minimum, 1.0);
}

TEST(StatisticsRows, TimeDomainRowsFollowTheWindowTable) {
    // windows 0..3 of which 1..2 are used; first delay 20, Mx 20-40, Mu 0-0
    const WindowTable w = WindowTable::from_ordinates({0, 10, 30, 0, 20, 20, 40, 0, 0});
    const auto rows = statistics_rows("Time Domain", "IPR-12", w);
    ASSERT_EQ(rows.size(), 12u);  // l - f + 10 rows with the header, then the decay-curve checks
    EXPECT_EQ(rows[5].label, " Mx  [20 - 40 ms](mV/V)");
    EXPECT_EQ(rows[6].label, " Mu (mV/V)");
    EXPECT_EQ(rows[8].label, " M 1 [25 ms] (mV/V)");
    EXPECT_EQ(rows[8].column, "M1");
    EXPECT_EQ(rows[9].label, " M 2 [45 ms] (mV/V)");
    EXPECT_EQ(rows[9].column, "M2");
    EXPECT_EQ(rows[10].label, " Decay misfit");
    EXPECT_EQ(rows[10].column, "DecayMisfit");
    EXPECT_EQ(rows[11].label, " Decay deviation");
    EXPECT_EQ(rows[11].column, "DecayDeviation");
    EXPECT_EQ(statistics_rows("Time Domain", "GDP-32", w)[5].label, " Newmont M (mV/V)");
    // A multi-electrode survey without windows holds resistivities only: no
    // decay to check; with windows its decays are checked as any.
    const auto dc = statistics_rows("Time Domain", "Syscal Pro", WindowTable{}, "Electrode Positions");
    ASSERT_EQ(dc.size(), 8u);
    EXPECT_EQ(dc.back().column, "StandardDeviation");
    EXPECT_EQ(statistics_rows("Time Domain", "Syscal Pro", w, "Electrode Positions").back().column, "DecayDeviation");
    const auto cr = statistics_rows("Complex Resistivity", "GDP-32", WindowTable{});
    ASSERT_EQ(cr.size(), 10u);
    EXPECT_EQ(cr[3].column, "MAG_1");
    EXPECT_EQ(cr[4].label, " App. Resistivity (ohm-m)");
}

class SurveyStatisticsTest : public StatsSurvey {
protected:
    SurveyDescription survey{"Time Domain", "Dipole-Dipole", "IPR-12", true};

    SurveyStatistics compute(const ReadingSelection& selection = {}) {
        return compute_survey_statistics(db, survey, WindowTable{}, selection, SelectionSummaries{});
    }
    static std::size_t app_res_row() { return 3; }
};

TEST_F(SurveyStatisticsTest, FieldSkippedAndMissingValuesStayOutThresholdFailuresStayIn) {
    add_line("100");
    add_reading("100", 0, 1, 10);
    add_reading("100", 10, 1, 30);
    add_reading("100", 20, 1, 1000, 45000.5, "SKPF");
    add_reading("100", 30, 1, kNullValue);
    const int failed = add_reading("100", 40, 1, 20);
    db.execute("UPDATE [Mask Flag Table] SET Mask_A = 'SKPA', Mask_B = 'SKPA' WHERE ID = ?", {Value(failed)});
    const SurveyStatistics s = compute();
    const QuantityStatistics& r = s.values[app_res_row()];
    EXPECT_EQ(r.count, 3);
    EXPECT_DOUBLE_EQ(r.mean, 20);
    EXPECT_DOUBLE_EQ(r.median, 20);
    EXPECT_EQ(s.cell_text(app_res_row(), 0), "10.00");
    EXPECT_EQ(s.cell_text(app_res_row(), 1), "30.00");
    EXPECT_EQ(s.cell_text(app_res_row(), 5), "10.00");  // Std Dev
    EXPECT_EQ(s.cell_text(app_res_row(), 4), "50.00");  // Std Err, % of the mean
    // a quantity no reading holds
    EXPECT_EQ(s.cell_text(1, 2), "N/A");
    EXPECT_EQ(s.values[1].mean, kNullValue);
    // the summary beside the grid
    EXPECT_EQ(s.summary.num_data, "5");
    EXPECT_EQ(s.summary.min_plot, "0");
    EXPECT_EQ(s.summary.max_plot, "40");
    EXPECT_EQ(s.summary.min_cycles, "8");
    EXPECT_EQ(s.summary.survey_type, "TD D-D");
}

TEST_F(SurveyStatisticsTest, DecayChecksAreStatisticsRowsButNotHeaderFileRows) {
    add_line("100");
    for (double misfit : {4.0, 8.0, kNullValue}) {
        const int id = add_reading("100", 0, 1, 10);
        db.execute("UPDATE [Readings Data Table] SET DecayMisfit = ? WHERE ID = ?", {Value(misfit), Value(id)});
    }
    const SurveyStatistics s = compute();
    ASSERT_EQ(s.rows.size(), 10u);  // no windows in use
    EXPECT_EQ(s.rows[8].label, " Decay misfit");
    EXPECT_EQ(s.values[8].count, 2);  // a reading without a fit stays out
    EXPECT_EQ(s.cell_text(8, 2), "6.00");
    EXPECT_EQ(s.values[9].count, 0);
    const auto header_rows = header_statistics_rows(s);
    ASSERT_EQ(header_rows.size(), 8u);
    EXPECT_EQ(header_rows.back().name, s.rows[7].label);
}

// The run log marks the start of the figures and their timing at the end.
TEST_F(SurveyStatisticsTest, RunLogHoldsStartAndTiming) {
    add_line("100");
    add_reading("100", 0, 1, 10);
    const std::string path = ::testing::TempDir() + "stats_log_" + std::to_string(::getpid()) + ".log";
    RunLog log;
    ASSERT_TRUE(log.open(path, "now"));
    compute_survey_statistics(db, survey, WindowTable{}, {}, SelectionSummaries{}, &log);
    log.close();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\r')));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "start stats");
    EXPECT_EQ(lines[2].substr(0, 15), "program stats  ");  // then the whole seconds
    std::remove(path.c_str());
}

TEST_F(SurveyStatisticsTest, EscEndsTheStatisticsInsteadOfEmptyingTheirRows) {
    add_line("100");
    db.begin();
    for (int i = 0; i < 5000; ++i) add_reading("100", 25.0 * (i % 50), 1 + i % 6, 100 + i % 7);
    db.commit();
    bool stop = true;  // Esc seen at a turn of the event loop
    StatementYield alive(db, ui, &stop, std::chrono::milliseconds(0));
    try {
        compute(ReadingSelection{});
        ADD_FAILURE() << "the statistics ran to their end";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::cancelled);
    }
}

TEST_F(SurveyStatisticsTest, RowsAreCountedInTheStatusBar) {
    add_line("100");
    add_reading("100", 0, 1, 100);
    const SurveyStatistics s = compute_survey_statistics(db, survey, WindowTable{}, {}, SelectionSummaries{}, nullptr, &ui);
    const auto& p = ui.progress_reports();
    ASSERT_EQ(p.size(), s.rows.size() + 1);
    EXPECT_EQ(p.front().done, 0);
    EXPECT_EQ(p.back().done, static_cast<long long>(s.rows.size()));
    EXPECT_EQ(p.back().total, static_cast<long long>(s.rows.size()));
}

TEST_F(SurveyStatisticsTest, OneValueShowsNoSpread) {
    add_line("100");
    add_reading("100", 0, 1, 12.5);
    const SurveyStatistics s = compute();
    EXPECT_EQ(s.cell_text(app_res_row(), 3), "12.50");
    EXPECT_EQ(s.cell_text(app_res_row(), 4), "N/A");
    EXPECT_EQ(s.cell_text(app_res_row(), 5), "N/A");
}

TEST_F(SurveyStatisticsTest, LineAndDateSelectionLimitEveryFigure) {
    add_line("100");
    add_line("O'Brien");
    add_line("300");
    add_reading("100", 0, 1, 10, day(2024, 3, 4, 9));
    add_reading("O'Brien", 0, 1, 20, day(2024, 3, 5, 9));
    add_reading("O'Brien", 50, 2, 40, day(2024, 3, 6, 23, 59));
    add_reading("O'Brien", 90, 3, 80, day(2024, 3, 7, 8));
    add_reading("300", 70, 1, 1000, day(2024, 3, 5, 10));

    const LineSelection lines = build_line_selection(db, {{"O'Brien"}, {"100", "300"}});
    EXPECT_EQ(lines.condition.where, "(SurveyLine = ?)");
    StatisticsDates dates;
    dates.start = day(2024, 3, 5, 15);  // the whole start day counts
    dates.end = day(2024, 3, 7, 6);     // the end day does not
    dates.start_on = dates.end_on = true;
    const SurveyStatistics s = compute(statistics_condition(lines, dates));
    EXPECT_EQ(s.values[app_res_row()].count, 2);
    EXPECT_DOUBLE_EQ(s.values[app_res_row()].mean, 30);
    EXPECT_EQ(s.summary.num_data, "2");
    EXPECT_EQ(s.summary.max_plot, "50");
    EXPECT_EQ(s.summary.max_nspace, "2");
}

// A multi-electrode survey in feet: its spacing as the single it is (one
// foot in metres), and, when no reading holds a chargeability, no claim of
// time-domain IP nor a time base the file never stated.
TEST_F(SurveyStatisticsTest, AStatedPositionsSurveyShowsItsSpacingAndWhetherItHoldsIp) {
    survey.array_type = "Electrode Positions";
    add_line("0", "", static_cast<double>(0.3048f), 0);
    add_reading("0", 0.4572, 1, 120);
    const LineSelection lines = build_line_selection(db, {{"0"}, {}});
    EXPECT_EQ(lines.summaries.a_spacing, ".3048");
    SurveySummaryLabels l = survey_summary_labels(db, survey, lines.condition, lines.summaries);
    EXPECT_EQ(l.survey_type, "DC Electrode Positions");
    EXPECT_EQ(l.a_spacing, ".3048");
    EXPECT_EQ(l.frequency, "N/A");

    db.execute("UPDATE [Readings Data Table] SET TotalChargeability = 12.5");
    l = survey_summary_labels(db, survey, lines.condition, lines.summaries);
    EXPECT_EQ(l.survey_type, "TD Electrode Positions");
    EXPECT_EQ(l.frequency, "0");
    // A level beyond the n's names a shape: the N range goes from the
    // shallowest level to the deepest, named as the sections name them.
    db.execute("ALTER TABLE [Readings Data Table] ADD COLUMN PseudoDepth DOUBLE");
    const StatedElectrodes gradient{{0, 0, 0, false}, {9, 0, 0, false}, {5, 0, 0, false}, {6, 0, 0, false}};
    add_reading("0", 5.5, static_cast<int>(stated_placement(gradient, 1.0).n_level), 130);
    db.execute("UPDATE [Readings Data Table] SET PseudoDepth = CASE WHEN NLevel = 1 THEN 0.57 ELSE 1.4 END");
    l = survey_summary_labels(db, survey, lines.condition, lines.summaries);
    EXPECT_EQ(l.min_nspace, "1");
    EXPECT_EQ(l.max_nspace, "AB 9 +1");
    // The other receivers' surveys are what their data type says.
    db.execute("UPDATE [Readings Data Table] SET TotalChargeability = -99999");
    survey.array_type = "Dipole-Dipole";
    EXPECT_EQ(survey_summary_labels(db, survey, lines.condition, lines.summaries).survey_type, "TD D-D");
}

TEST_F(SurveyStatisticsTest, EmptySelectionShowsNotAvailable) {
    add_line("100");
    add_reading("100", 0, 1, 10);
    const LineSelection lines = build_line_selection(db, {{"200"}, {"100"}});
    const SurveyStatistics s = compute(lines.condition);
    EXPECT_EQ(s.values[app_res_row()].count, 0);
    EXPECT_EQ(s.cell_text(app_res_row(), 0), "N/A");
    EXPECT_EQ(s.summary.num_data, "N/A");
    EXPECT_EQ(s.summary.min_plot, "");
}

}  // namespace
}  // namespace korvel

#include "qc/statistics_view.h"

namespace korvel {
namespace {

// The figures of the chosen variable are plain number text, -99999 for a
// figure that is not set; choosing the entry already shown changes nothing.
TEST_F(SurveyStatisticsTest, ChosenVariableFiguresShowTheNullValueWhenUnset) {
    add_line("100");
    add_reading("100", 0, 1, 10);
    add_reading("100", 10, 1, 30);
    StatisticsView view;
    form["Combo_maskvariable"].set_entries({{"Apparent Resistivity (ohm.m)", 3}, {"Mx (mV/V)", 5}}, 0);
    form["Label_minvar"].text = "0";
    show_mask_variable_statistics(form, view);
    show_statistics_labels(form, view);
    EXPECT_EQ(form["Label_minvar"].text, "-99999");
    EXPECT_EQ(form["Label_Num_data"].text, "");
    // no line included: nothing computed
    rebuild_survey_statistics(db, form, view, survey, WindowTable{});
    EXPECT_FALSE(view.figures);
    EXPECT_EQ(form["Label_meanvar"].text, "-99999");

    reset_line_choice(form, {"100"});
    rebuild_survey_statistics(db, form, view, survey, WindowTable{});
    ASSERT_TRUE(view.figures);
    EXPECT_EQ(form["Label_minvar"].text, "10");
    EXPECT_EQ(form["Label_meanvar"].text, "20");
    EXPECT_EQ(form["Label_Num_data"].text, "2");
    EXPECT_FALSE(choose_mask_variable(form, view));  // already shown
    // Mx holds no value: every figure is the null value
    form["Combo_maskvariable"].selected = 1;
    EXPECT_TRUE(choose_mask_variable(form, view));
    for (const char* label : {"Label_minvar", "Label_maxvar", "Label_meanvar", "Label_medvar", "Label_sdvar",
                              "Label_sevar"})
        EXPECT_EQ(form[label].text, "-99999") << label;
    EXPECT_FALSE(choose_mask_variable(form, view));
}

}  // namespace
}  // namespace korvel
