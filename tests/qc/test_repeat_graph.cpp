#include "qc/repeat_graph.h"
#include "processing/geometry.h"
#include "qc/repeat_editor_commands.h"
#include "shell/form_state.h"

#include "stats_survey.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace korvel {
namespace {

TEST(RepeatGraphAxes, ValueAxisEndsOnMultiplesOfFiveThenNiceLimits) {
    struct Case {
        double lo, hi;
        bool time;
        double lower, upper, step;
    };
    const Case cases[] = {
        {12, 38, true, 10, 40, 5},       // 11.5 -> 11 -> 10; 38.5 -> 38 -> 40
        {-12, 3, true, -15, 5, 5},       // -12 mod 5 is -2: -10 is above -12, so -15
        {10, 20, true, 10, 26, 2},       // a multiple of 5 still moves up: 10 .. 25, step 2
        {100, 100, true, 90, 110, 5},    // equal ends: 95 .. 105
        {0, 0, true, 0, 5, 1},           // all zero still leaves a range
        {-40, -40, false, -46, -30, 2},  // complex: 5 % of the size either side
        {-40, -40, true, -46, -30, 2},   // time domain too: ends stay in order
        {0, 1000, true, 0, 1200, 200},  // 0 .. 1005
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lo << " .. " << c.hi);
        const GraphAxis a = value_axis(c.lo, c.hi, c.time);
        EXPECT_DOUBLE_EQ(a.lower, c.lower);
        EXPECT_DOUBLE_EQ(a.upper, c.upper);
        EXPECT_DOUBLE_EQ(a.step, c.step);
    }
}

TEST(RepeatGraphAxes, DecayAxisNeverCollapses) {
    struct Case {
        double lo, hi, lower, upper;
    };
    const Case cases[] = {
        {1.2, 7.9, 1, 8},     // 1.0 .. 8.0 by halves, then whole steps
        {3, 3, 2.4, 3.6},     // 2.85 .. 3.15 -> 2.5 .. 3.5 -> step 0.2
        {0, 0, -0.6, 0.6},    // every value zero: widened, not 0 .. 0
        {-5, -5, -5.6, -4.4}, // a negative value keeps its ends in order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lo << " .. " << c.hi);
        const GraphAxis a = decay_axis(c.lo, c.hi);
        EXPECT_LT(a.lower, a.upper);
        EXPECT_LE(a.lower, c.lo);
        EXPECT_GE(a.upper, c.hi);
        EXPECT_NEAR(a.lower, c.lower, 1e-9);
        EXPECT_NEAR(a.upper, c.upper, 1e-9);
    }
}

class RepeatGraphTest : public StatsSurvey {
protected:
    LineArrays arrays;
    RepeatSurvey survey;
    RepeatEditor editor;
    Preferences prefs;
    WindowTable windows = WindowTable::from_widths({0, 20, 40, 80}, 10, 0, 0, 0, 0);  // windows 1..3
    int ids[3] = {};

    void time_station(const std::string& array = "Dipole-Dipole") {
        add_line("100");
        ids[0] = add_reading("100", 50, 2, 100);
        ids[1] = add_reading("100", 50, 2, 140);
        ids[2] = add_reading("100", 50, 2, 120, 45000.5, "SKPF");
        set(ids[0], "M1 = 10, M2 = 6, M3 = 3, TotalChargeability = 8, PrimaryVoltage = 55.5, Mx = 7");
        set(ids[1], "M1 = 12, M2 = -99999, M3 = 5, TotalChargeability = 9, PrimaryVoltage = 60, Mx = 7");
        set(ids[2], "M1 = 30, M2 = 20, M3 = 10, TotalChargeability = 20, PrimaryVoltage = 70, Mx = 7");
        survey.survey = LineLoadSurvey{array, "Time Domain", -1, WindowRange{1, 3, true}};
        survey.receiver_model = "IPR-12";
    }
    void complex_station() {
        add_line("200");
        ids[0] = add_reading("200", 75, 3, 500);
        ids[1] = add_reading("200", 75, 3, 520, 45000.5, "SKPF");
        // reading 1: fundamental 20 mV at -10 mrad, harmonics falling off
        set(ids[0], "MAG_1 = 20, PHI_1 = -10, MAG_3 = 6, PHI_3 = -14, MAG_5 = 3, PHI_5 = -17, MAG_7 = 2, "
                    "PHI_7 = -19, MAG_9 = 1, PHI_9 = -20, DecoupledPhase = -8, BaseFrequency = 0.125");
        set(ids[1], "MAG_1 = 10, PHI_1 = -12, MAG_3 = 3, PHI_3 = -16, MAG_5 = 1.5, PHI_5 = -18, MAG_7 = 1, "
                    "PHI_7 = -20, MAG_9 = 0.5, PHI_9 = -22, DecoupledPhase = -9, BaseFrequency = 0.125");
        survey.survey = LineLoadSurvey{"Dipole-Dipole", "Complex Resistivity", -1, WindowRange{}};
        survey.receiver_model = "GDP-32";
    }
    void set(int id, const std::string& assignments) {
        db.execute("UPDATE [Readings Data Table] SET " + assignments + " WHERE ID = " + std::to_string(id));
    }
    void open(const std::string& line, int n, int p) {
        ASSERT_EQ(load_survey_line(db, arrays, survey.survey, line, "", ui), 0);
        ASSERT_TRUE(editor.open(arrays, survey, n, p));
    }
    RepeatGraph graph(int code, const std::string& channel = "Mx") {
        return station_graph(editor, station_graph_context(arrays, editor, survey, windows, channel), prefs, code);
    }
};

TEST_F(RepeatGraphTest, TimeDomainTitlesAndCaptions) {
    time_station();
    open("100", 2, 1);
    struct Case {
        int code;
        const char* title;
        const char* caption;
    };
    const Case cases[] = {
        {kGraphAppRes, "Apparent Resistivity ", "Reading vs App Res(Ohm.m)"},
        {kGraphChannel, "Mx ", "Reading vs Mx(mV/V)"},
        {kGraphTotalChargeability, "Total Chargeability ", "Reading vs Total Chargeability(mV/V)"},
        {kGraphVp, "Vp ", "Reading vs Vp (mV)"},
        {kGraphTimeAppResCurrent, "App Resistivity vs Tx Current ", "App Res(ohm.m) vs Tx I (mA)"},
        {kGraphDecay, "Time Decay Plot ", "Time(ms) vs Chargeability(mV/V)"},
    };
    for (const Case& c : cases) {
        const RepeatGraph g = graph(c.code);
        EXPECT_EQ(g.title, c.title);
        EXPECT_EQ(g.caption, c.caption);
    }
    EXPECT_TRUE(graph(6).empty());  // no such graph
}

TEST_F(RepeatGraphTest, ComplexTitlesCarryTheStationText) {
    complex_station();
    open("200", 3, 1);
    const std::string station = " Line : 200 Plot Point : 75.0 n :  3";
    EXPECT_EQ(graph(kGraphRawPhase).title, "Raw Phase " + station);
    EXPECT_EQ(graph(kGraphSpectral).title, "Spectral Plot " + station);
    EXPECT_EQ(graph(kGraphPhase).caption, "Frequency(Hz) vs Phase(mrad)");
    EXPECT_EQ(graph(kGraphSpectral).caption, "Real(uV) vs Imag(uV) (NB Imag -ve up , add 1000 to Real)");
    EXPECT_EQ(graph(kGraphComplexAppResCurrent).caption, "App Res(ohm.m) vs Tx I (A)");

    // the apparent-resistivity titles keep the first 46 characters of a long station text
    StationGraphContext c = station_graph_context(arrays, editor, survey, windows, "");
    c.line = "A-VERY-LONG-LINE-NAME-FOR-THE-TITLE";
    const std::string text = station_graph_text(c);
    ASSERT_GT(text.size(), 46u);
    EXPECT_EQ(station_graph(editor, c, prefs, kGraphAppRes).title, "Apparent Resistivity " + text.substr(0, 46));
    EXPECT_EQ(station_graph(editor, c, prefs, kGraphDecoupledPhase).title, "Decoupled Phase " + text);

    c.array_type = "Gradient Array";
    c.receiver_line = 1200;
    EXPECT_EQ(station_graph_text(c), " Line :  1200 Station : 75.0");
    // A stated level beyond the n's is named by its shape, as the section's row is.
    c.array_type = "Electrode Positions";
    c.line = "0";
    c.plot_point = 5.5;
    c.n_level = static_cast<int>(
        stated_placement({{0, 0, 0, false}, {9, 0, 0, false}, {5, 0, 0, false}, {6, 0, 0, false}}, 1.0).n_level);
    EXPECT_EQ(station_graph_text(c), " Line : 0 Plot Point : 5.5 Level : AB 9 +1");
    // The repeat editor's caption names it so too.
    RepeatSurvey stated;
    stated.survey.array_type = "Electrode Positions";
    const LineArrays none;
    const FormState no_form;
    EXPECT_EQ(repeat_editor_caption(none, stated, c.n_level, 0, no_form), "Plot Point :   Level : AB 9 +1");
    EXPECT_EQ(repeat_editor_caption(none, stated, 3, 0, no_form), "Plot Point :   n : 3");
    c.n_level = 3;
    EXPECT_EQ(station_graph_text(c), " Line : 0 Plot Point : 5.5 n :  3");
    c.array_type = "RIP";
    c.receiver_id = 17;
    c.transmitter = "3";
    c.channel = "2";
    EXPECT_EQ(station_graph_text(c), "Station : 17 Transmitter ID : 3 Channel : 2");
}

TEST_F(RepeatGraphTest, ValueGraphsShowEveryReadingInItsOwnSeries) {
    time_station();
    open("100", 2, 1);
    const RepeatGraph g = graph(kGraphAppRes);
    ASSERT_EQ(g.series.size(), 3u);  // the field-flagged reading too
    EXPECT_TRUE(g.points_only);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.series[static_cast<std::size_t>(i)].reading, i);
        EXPECT_EQ(g.series[static_cast<std::size_t>(i)].x, std::vector<double>{i + 1.0});
    }
    EXPECT_DOUBLE_EQ(g.series[1].y[0], 140);
    EXPECT_DOUBLE_EQ(g.x.lower, 0);
    EXPECT_DOUBLE_EQ(g.x.upper, 4);
    EXPECT_DOUBLE_EQ(g.y.lower, 100);  // 100 .. 140 -> 100 .. 145 -> step 10
    EXPECT_DOUBLE_EQ(g.y.upper, 150);
    EXPECT_DOUBLE_EQ(graph(kGraphVp).series[0].y[0], 55.5);
    EXPECT_DOUBLE_EQ(graph(kGraphTotalChargeability).series[2].y[0], 20);

    // the form's limits when auto-scale is off
    prefs.resistivity = {false, 0, 1000};
    const RepeatGraph fixed = graph(kGraphAppRes);
    EXPECT_DOUBLE_EQ(fixed.y.lower, 0);
    EXPECT_DOUBLE_EQ(fixed.y.upper, 1200);

    // against the transmitter current (1.5 A, shown in mA)
    const RepeatGraph current = graph(kGraphTimeAppResCurrent);
    EXPECT_DOUBLE_EQ(current.series[0].x[0], 1500);
    EXPECT_LT(current.x.lower, 1500);
    EXPECT_GT(current.x.upper, 1500);
}

TEST_F(RepeatGraphTest, DecayGraphBreaksAtMissingWindowsAndAddsTheMean) {
    time_station();
    open("100", 2, 1);
    RepeatGraph g = graph(kGraphDecay);
    // windows 1..3: widths 20, 40, 80 after a 10 ms delay -> centres 20, 50, 110
    ASSERT_EQ(g.series.size(), 4u);  // three readings and the mean
    EXPECT_EQ(g.series[0].x, (std::vector<double>{20, 50, 110}));
    EXPECT_TRUE(std::isnan(g.series[1].y[1]));  // missing M2: a gap, not -99999
    EXPECT_EQ(g.series[3].reading, -1);
    EXPECT_DOUBLE_EQ(g.series[3].y[0], (10 + 12 + 30) / 3.0);
    EXPECT_DOUBLE_EQ(g.series[3].y[1], (6 + 20) / 2.0);
    EXPECT_DOUBLE_EQ(g.y.lower, 0);
    EXPECT_DOUBLE_EQ(g.y.upper, 30);

    // without skipped readings the field-flagged one is left out
    prefs.plot_skipped = false;
    g = graph(kGraphDecay);
    ASSERT_EQ(g.series.size(), 3u);
    EXPECT_EQ(g.series[1].reading, 1);

    // window limits that do not fit the survey are clamped: 0 .. 9 -> 1 .. 3, 2 .. 2 -> window 2 alone
    prefs.first_window = 0;
    prefs.last_window = 9;
    EXPECT_EQ(graph(kGraphDecay).series[0].x.size(), 3u);
    prefs.first_window = 2;
    prefs.last_window = 1;  // at or below the first window: the survey's last
    EXPECT_EQ(graph(kGraphDecay).series[0].x, (std::vector<double>{50, 110}));
    prefs.limit_windows = false;
    EXPECT_EQ(graph(kGraphDecay).series[0].x.size(), 3u);
}

TEST_F(RepeatGraphTest, DecayGraphDrawsEachFitAndTheLinesReferenceDecay) {
    // windows 1..5 after a 10 ms delay: centres 20, 50, 110, 230, 470
    windows = WindowTable::from_widths({0, 20, 40, 80, 160, 320}, 10, 0, 0, 0, 0);
    add_line("300");
    const double centres[] = {20, 50, 110, 230, 470};
    auto decay = [&](int id, double a, double k, double total) {
        std::string set_text = "TotalChargeability = " + std::to_string(total);
        for (int w = 1; w <= 5; ++w)
            set_text += ", M" + std::to_string(w) + " = " + std::to_string(a * std::pow(centres[w - 1], -k));
        set(id, set_text);
    };
    // the station: two readings of one shape; elsewhere on the line a third
    // of that shape and a fourth of a steeper one, so the median keeps the first shape
    const int station[] = {add_reading("300", 50, 2, 100), add_reading("300", 50, 2, 110)};
    decay(station[0], 100, 0.5, 10);
    decay(station[1], 50, 0.5, 5);
    decay(add_reading("300", 75, 2, 120), 80, 0.5, 8);
    decay(add_reading("300", 100, 2, 130), 80, 1.5, 8);
    survey.survey = LineLoadSurvey{"Dipole-Dipole", "Time Domain", -1, WindowRange{1, 5, true}};
    survey.receiver_model = "IPR-12";
    open("300", 2, 1);

    RepeatGraph g = graph(kGraphDecay);
    std::vector<const GraphSeries*> fits, references;
    for (const GraphSeries& s : g.series) {
        if (s.role == SeriesRole::fit) fits.push_back(&s);
        if (s.role == SeriesRole::reference) references.push_back(&s);
    }
    ASSERT_EQ(fits.size(), 2u);
    ASSERT_EQ(references.size(), 1u);
    EXPECT_EQ(fits[1]->reading, 1);
    // each fit runs over the windows' span and gives the decay back
    EXPECT_NEAR(fits[0]->x.front(), 20, 1e-9);
    EXPECT_NEAR(fits[0]->x.back(), 470, 1e-9);
    for (std::size_t i = 0; i < fits[1]->x.size(); ++i)
        EXPECT_NEAR(fits[1]->y[i], 50 * std::pow(fits[1]->x[i], -0.5), 1e-4 * fits[1]->y[i]);
    // the reference: the median shape 10 t^-0.5 at the station's mean total 7.5
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(references[0]->y[i], 75 * std::pow(centres[i], -0.5), 1e-4 * references[0]->y[i]);
    EXPECT_FALSE(g.x.logarithmic);

    // log-log: both axes fitted to the values, a small margin beyond them,
    // not snapped out to whole decades
    StationGraphContext c = station_graph_context(arrays, editor, survey, windows, "Mx");
    c.log_log = true;
    g = station_graph(editor, c, prefs, kGraphDecay);
    EXPECT_TRUE(g.x.logarithmic);
    EXPECT_TRUE(g.y.logarithmic);
    const double y_lo = 50 / std::sqrt(470.0), y_hi = 100 / std::sqrt(20.0);  // 2.3 and 22.4
    for (const auto& [axis, lo, hi] : {std::tuple{g.x, 20.0, 470.0}, std::tuple{g.y, y_lo, y_hi}}) {
        EXPECT_LT(axis.lower, lo);
        EXPECT_GT(axis.lower, lo / 1.25);
        EXPECT_GT(axis.upper, hi);
        EXPECT_LT(axis.upper, hi * 1.25);
    }
    // the fit's points are spaced evenly on the log axis
    const GraphSeries& fit = *std::find_if(g.series.begin(), g.series.end(),
                                           [](const GraphSeries& s) { return s.role == SeriesRole::fit; });
    EXPECT_NEAR(fit.x[1] / fit.x[0], fit.x[2] / fit.x[1], 1e-9);

    // a station whose decays and totals are all negative has nothing for log axes: linear ones instead
    for (int id : station) set(id, "M1 = -1, M2 = -2, M3 = -3, M4 = -4, M5 = -5, TotalChargeability = -3");
    ASSERT_EQ(load_survey_line(db, arrays, survey.survey, "300", "", ui), 0);
    ASSERT_TRUE(editor.open(arrays, survey, 2, 1));
    c = station_graph_context(arrays, editor, survey, windows, "Mx");
    c.log_log = true;
    g = station_graph(editor, c, prefs, kGraphDecay);
    EXPECT_FALSE(g.y.logarithmic);
    EXPECT_FALSE(g.x.logarithmic);
}

TEST_F(RepeatGraphTest, EverySkippedReadingLeavesTheGraphEmpty) {
    time_station();
    open("100", 2, 1);
    prefs.plot_skipped = false;
    ASSERT_TRUE(editor.toggle(0));
    ASSERT_TRUE(editor.toggle(1));
    EXPECT_TRUE(graph(kGraphDecay).empty());
    EXPECT_FALSE(graph(kGraphAppRes).empty());  // value graphs always show every reading
}

TEST_F(RepeatGraphTest, DecayOfEqualValuesKeepsARange) {
    time_station();
    for (int id : ids) set(id, "M1 = 0, M2 = 0, M3 = 0");
    open("100", 2, 1);
    const RepeatGraph g = graph(kGraphDecay);
    EXPECT_LT(g.y.lower, 0);
    EXPECT_GT(g.y.upper, 0);
}

TEST_F(RepeatGraphTest, SpectralGraphNormalisesToTheFundamental) {
    complex_station();
    open("200", 3, 1);
    const RepeatGraph g = graph(kGraphSpectral);
    ASSERT_EQ(g.series.size(), 3u);  // two readings and the mean
    const GraphSeries& s = g.series[0];
    EXPECT_TRUE(s.parametric);
    const double n = 20 * std::cos(-0.010);
    EXPECT_DOUBLE_EQ(s.x[0], 0);  // the fundamental's real part 1000, less 1000
    EXPECT_NEAR(s.y[0], 1000 * 20 * std::sin(-0.010) / n, 1e-9);
    EXPECT_NEAR(s.x[1], 1000 * 6 * std::cos(-0.014) / n - 1000, 1e-9);
    EXPECT_NEAR(s.y[4], 1000 * 1 * std::sin(-0.020) / n, 1e-9);
    EXPECT_NEAR(g.series[2].x[1], (s.x[1] + g.series[1].x[1]) / 2, 1e-9);
    EXPECT_TRUE(g.y.reversed);
    EXPECT_LE(g.x.lower, -950);
    EXPECT_GE(g.x.upper, 0);

    // a fundamental with no real part: the mean of all five
    set(ids[0], "MAG_1 = 0");
    ASSERT_EQ(load_survey_line(db, arrays = LineArrays{}, survey.survey, "200", "", ui), 0);
    ASSERT_TRUE(editor.open(arrays, survey, 3, 1));
    const GraphSeries t = graph(kGraphSpectral).series[0];
    const double n2 = (6 * std::cos(-0.014) + 3 * std::cos(-0.017) + 2 * std::cos(-0.019) + std::cos(-0.020)) / 4;
    EXPECT_NEAR(t.x[1], 1000 * 6 * std::cos(-0.014) / n2 - 1000, 1e-6);
    EXPECT_DOUBLE_EQ(t.y[0], 0);
}

TEST_F(RepeatGraphTest, PhaseGraphTakesRawReadingsAgainstTheHarmonicFrequencies) {
    complex_station();
    open("200", 3, 1);
    RepeatGraph g = graph(kGraphPhase);
    ASSERT_EQ(g.series.size(), 3u);
    EXPECT_EQ(g.series[0].x, (std::vector<double>{0, 0.125, 0.375, 0.625, 0.875, 1.125}));
    EXPECT_EQ(g.series[0].y, (std::vector<double>{-8, -10, -14, -17, -19, -20}));
    EXPECT_DOUBLE_EQ(g.x.lower, 0);
    EXPECT_GE(g.x.upper, 1.125);
    EXPECT_LE(g.y.lower, -22);
    EXPECT_GE(g.y.upper, -8);

    // a field flag used by the user ("USEF") does not count for this graph
    prefs.plot_skipped = false;
    ASSERT_TRUE(editor.toggle(1));
    ASSERT_EQ(editor.codes(1).data_type, "USEF");
    g = graph(kGraphPhase);
    ASSERT_EQ(g.series.size(), 1u);
    EXPECT_EQ(graph(kGraphSpectral).series.size(), 3u);  // the spectral graph takes it

    // readings at other base frequencies get no mean across them
    prefs.plot_skipped = true;
    set(ids[1], "BaseFrequency = 4");
    ASSERT_EQ(load_survey_line(db, arrays = LineArrays{}, survey.survey, "200", "", ui), 0);
    ASSERT_TRUE(editor.open(arrays, survey, 3, 1));
    g = graph(kGraphPhase);
    ASSERT_EQ(g.series.size(), 2u);
    EXPECT_DOUBLE_EQ(g.series[1].x[5], 36);
    EXPECT_GE(g.x.upper, 36);

    prefs.phase = {false, -50, 10};
    g = graph(kGraphPhase);
    EXPECT_DOUBLE_EQ(g.y.lower, -50);
    EXPECT_DOUBLE_EQ(g.y.upper, 10);
}

TEST(RepeatGraphColours, ReadingsGetDistinctColoursAndBlackWithoutColouredLines) {
    for (int i = 0; i < 12; ++i)
        for (int j = i + 1; j < 12; ++j) EXPECT_NE(series_colour(i), series_colour(j));
    EXPECT_EQ(series_colour(12), series_colour(0));
    EXPECT_EQ(series_colour(3, false), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace korvel
