#include "loader_survey.h"

#include "qc/pseudosection.h"
#include "qc/section_view.h"
#include "processing/geometry.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace korvel;

namespace {

class PseudosectionLine : public LoaderSurvey {
public:
    void SetUp() override { make("Time Domain", "Dipole-Dipole"); }

    PseudosectionRequest request(int variable = 2, int code = kValueMean) {
        PseudosectionRequest r;
        r.survey = survey;
        r.variable = variable;
        r.value_code = code;
        return r;
    }
    // A dipole-dipole line of a 10 m spacing: n=1 at 15, 25 and 45 (35 missing),
    // n=2 at 20 and 30, n=3 at 25 alone; two repeats at 15, n=1.
    void add_line_100() {
        add_line("100");
        add(1, "100", 15, 1, {{"ApparentResistivity", 100}, {"TotalChargeability", 5}});
        add(2, "100", 15, 1, {{"ApparentResistivity", 300}, {"TotalChargeability", 7}});
        add(3, "100", 25, 1, {{"ApparentResistivity", 50}});
        add(4, "100", 45, 1, {{"ApparentResistivity", 80}});
        add(5, "100", 20, 2, {{"ApparentResistivity", 120}});
        add(6, "100", 30, 2, {{"ApparentResistivity", 140}});
        add(7, "100", 25, 3, {{"ApparentResistivity", 160}});
    }
    const PseudosectionStation& at(const Pseudosection& s, double x, double y) {
        const int k = s.station_at(x, y);
        static const PseudosectionStation none;
        return k < 0 ? none : s.stations[static_cast<std::size_t>(k)];
    }
};

}  // namespace

TEST_F(PseudosectionLine, StationsSitAtTheirPlotPointsAsBricksWithHolesWhereNoReading) {
    add_line_100();
    add(8, "200", 25, 5);  // another line reaches level 5: line 100 still shows three
    ASSERT_EQ(load("100"), 0);
    ASSERT_EQ(arrays.num_levels, 5);
    const Pseudosection s = build_pseudosection(arrays, request());
    ASSERT_EQ(s.stations.size(), 6u);
    EXPECT_EQ(s.rows(), 3);
    EXPECT_EQ(s.row_labels, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(s.y_label, "N level");
    EXPECT_EQ(s.title, "Line 100: ApparentResistivity (ohm-m), Mean");

    // (x, y) -> station (plot point, level, value); each station spans
    // its row's spacing (10 m) centred on its plot point.
    struct Case { double x, y; double pp; int n; double value; };
    for (const Case c : {Case{10.5, 1, 15, 1, 200}, Case{19.9, 1, 15, 1, 200}, Case{20.1, 1, 25, 1, 50},
                         Case{49.9, 1, 45, 1, 80}, Case{15.1, 2, 20, 2, 120}, Case{34.9, 2, 30, 2, 140},
                         Case{20.1, 3, 25, 3, 160}, Case{29.9, 3.3, 25, 3, 160}}) {
        const auto& st = at(s, c.x, c.y);
        EXPECT_EQ(st.x, c.pp) << c.x << "," << c.y;
        EXPECT_EQ(st.n, c.n) << c.x << "," << c.y;
        EXPECT_EQ(arrays.plot_point(st.p), c.pp);
        EXPECT_DOUBLE_EQ(st.value, c.value) << c.x << "," << c.y;
    }
    // The missing station, the ends of the shifted row, outside the line.
    for (auto [x, y] : {std::pair{35.0, 1.0}, {12.0, 2.0}, {37.0, 2.0}, {18.0, 3.0}, {9.0, 1.0}, {51.0, 1.0},
                        {25.0, 4.0}, {25.0, 0.0}})
        EXPECT_EQ(s.station_at(x, y), -1) << x << "," << y;
    EXPECT_EQ(s.stations[static_cast<std::size_t>(s.station_at(12, 1))].readings, 2);
}

// Stations far apart on a level keep the ground between them empty: no cell
// is wider than the a spacing (10 m), however far the next station is.
TEST_F(PseudosectionLine, CellsAreNoWiderThanTheASpacingSoGapsStayGaps) {
    add_line("300");
    add(1, "300", -60, 1, {{"ApparentResistivity", 100}});
    add(2, "300", -50, 1, {{"ApparentResistivity", 110}});
    add(3, "300", 230, 1, {{"ApparentResistivity", 120}});
    add(4, "300", 500, 2, {{"ApparentResistivity", 130}});
    ASSERT_EQ(load("300"), 0);
    const Pseudosection s = build_pseudosection(arrays, request());
    ASSERT_EQ(s.stations.size(), 4u);
    for (const auto& st : s.stations) EXPECT_LE(st.right - st.left, 10.0 + 1e-9) << st.x;
    EXPECT_DOUBLE_EQ(at(s, 234, 1).x, 230);
    EXPECT_DOUBLE_EQ(at(s, 496, 2).x, 500);
    for (auto [x, y] : {std::pair{-40.0, 1.0}, {100.0, 1.0}, {225.0 - 0.5, 1.0}, {236.0, 1.0}, {300.0, 2.0}})
        EXPECT_EQ(s.station_at(x, y), -1) << x << "," << y;
    EXPECT_EQ(s.x_label, "Plot point (m)");
}

// Forward and reverse pole-dipole readings interleave on a level at a
// third and two thirds of the spacing, and two readings at one place differ
// in their plot points by rounding alone (means of electrode positions):
// every station still gets a cell reaching halfway to its neighbours, so the
// row is tiled. A negative apparent resistivity has no place on the log
// scale and is counted apart, not painted in the lowest colour.
TEST_F(PseudosectionLine, UnevenAndRoundedPlotPointsTileTheRowAndNegativeValuesStandApart) {
    add_line("pd");
    const double third = 10.0 / 3;
    add(1, "pd", 10, 2, {{"ApparentResistivity", 100}});
    add(2, "pd", 10 + 4e-15, 2, {{"ApparentResistivity", 110}});
    add(3, "pd", 10 + third, 2, {{"ApparentResistivity", 120}});
    add(4, "pd", 20, 2, {{"ApparentResistivity", 130}});
    add(5, "pd", 20 + third, 2, {{"ApparentResistivity", -50}});
    add(6, "pd", 30, 2, {{"ApparentResistivity", 140}});
    ASSERT_EQ(load("pd"), 0);
    const Pseudosection s = build_pseudosection(arrays, request());
    ASSERT_TRUE(s.log_scale);
    for (double x = 10 - third / 2 + 0.01; x < 30 + third / 2; x += 0.25)
        EXPECT_GE(s.station_at(x, 2), 0) << x;
    struct Case { double x; double pp; };
    for (const Case c : {Case{10 + third + 0.1, 10 + third}, Case{10 + 2 * third - 0.1, 10 + third},
                         Case{10 + 2 * third + 0.1, 20}, Case{20 + third + 3.2, 20 + third}}) {
        EXPECT_NEAR(at(s, c.x, 2).x, c.pp, 1e-9) << c.x;
    }
    EXPECT_EQ(s.off_scale, 1);
    EXPECT_TRUE(s.is_off_scale(at(s, 20 + third, 2)));
    EXPECT_FALSE(s.is_off_scale(at(s, 20, 2)));
    EXPECT_EQ(describe_station(s, s.station_at(20 + third, 2)), "Plot point 23.3, n=2: -50.00 ohm-m (1 reading)");
    // On a linear scale every value has its place.
    EXPECT_EQ(build_pseudosection(arrays, request(2, kValueStdDev)).off_scale, 0);
}

TEST_F(PseudosectionLine, ThresholdFailuresAreCountedOnTheVariablesOwnColumns) {
    add_line_100();
    set_mask(2, "Mask_B", "SKPB");   // one of two repeats fails: the other gives the value
    set_mask(3, "Mask_B", "SKPA");   // the only reading fails: no value
    set_mask(4, "Mask_B", "SKPF");   // field skip: not used, not a threshold failure
    set_mask(5, "Mask_D", "SKPB");   // fails on chargeability, not on resistivity
    ASSERT_EQ(load("100"), 0);
    const Pseudosection s = build_pseudosection(arrays, request());
    const auto& repeats = at(s, 15, 1);
    EXPECT_EQ(repeats.failed, 1);
    EXPECT_DOUBLE_EQ(repeats.value, 100);
    const auto& lone = at(s, 25, 1);
    EXPECT_FALSE(lone.has_value);
    EXPECT_EQ(lone.failed, 1);
    EXPECT_EQ(at(s, 45, 1).failed, 0);
    EXPECT_EQ(at(s, 45, 1).skipped, 1);
    EXPECT_EQ(at(s, 20, 2).failed, 0);
    EXPECT_EQ(describe_station(s, s.station_at(15, 1)),
              "Plot point 15.0, n=1: 100.00 ohm-m (2 readings, 1 failed a threshold)");
    EXPECT_EQ(describe_station(s, s.station_at(25, 1)),
              "Plot point 25.0, n=1: no used reading (1 reading, 1 failed a threshold)");
    EXPECT_EQ(describe_station(s, s.station_at(45, 1)), "Plot point 45.0, n=1: no used reading (1 reading, 1 skipped)");

    // Chargeability is governed by Mask_D; under the override apparent
    // resistivity ignores its masks altogether.
    EXPECT_EQ(at(build_pseudosection(arrays, request(1)), 20, 2).failed, 1);
    auto overridden = request();
    overridden.survey.override_app_res = true;
    const Pseudosection o = build_pseudosection(arrays, overridden);
    EXPECT_EQ(at(o, 15, 1).failed, 0);
    EXPECT_DOUBLE_EQ(at(o, 15, 1).value, 200);
}

TEST_F(PseudosectionLine, ResistivityIsScaledLogarithmicallyOtherQuantitiesAndCountsLinearly) {
    add_line_100();
    ASSERT_EQ(load("100"), 0);
    struct Case { int variable, code; bool log; };
    for (const Case c : {Case{2, kValueMean, true}, Case{2, kValueMaximum, true}, Case{2, kValueStdDev, false},
                         Case{1, kValueMean, false}, Case{2, kValueCount, false}}) {
        const Pseudosection s = build_pseudosection(arrays, request(c.variable, c.code));
        EXPECT_EQ(s.log_scale, c.log) << c.variable << " " << c.code;
    }
    const Pseudosection counts = build_pseudosection(arrays, request(2, kValueTotal));
    EXPECT_TRUE(counts.counts);
    EXPECT_DOUBLE_EQ(at(counts, 15, 1).value, 2);
    EXPECT_EQ(describe_station(counts, counts.station_at(15, 1)), "Plot point 15.0, n=1: 2 (2 readings)");
}

TEST(PseudosectionScale, LimitsResistOutliersAndStayDrawable) {
    std::vector<double> many;
    for (int i = 0; i < 49; ++i) many.push_back(100 + i);
    many.push_back(1e6);  // one wild value
    std::vector<double> spike;
    for (int i = 0; i < 49; ++i) spike.push_back(10 + i);
    spike.push_back(3000);
    std::vector<double> anomaly(45, 800.0);  // a few low values stand out but are real
    for (double v : {40, 60, 90, 150, 300}) anomaly.push_back(v);
    struct Case {
        const char* what;
        std::vector<double> values;
        bool log, counts;
        double low, high;
        bool log_out;
    };
    const std::vector<Case> cases = {
        {"log: wild value cut off", many, true, false, 100, 162.7, true},
        {"linear: spike cut off", spike, false, false, 10, 69.75, false},
        {"anomaly kept whole", anomaly, true, false, 40, 800, true},
        {"few values: extremes", {10, 1000, 100}, true, false, 10, 1000, true},
        {"log drops non-positive", {-5, 0, 20, 40}, true, false, 20, 40, true},
        {"nothing positive: linear", {-5, 0}, true, false, -5, 0, false},
        {"one value, linear", {0, 0}, false, false, -0.5, 0.5, false},
        {"one value, log", {100}, true, false, 80, 125, true},
        {"counts never clipped", many, false, true, 100, 1e6, false},
    };
    for (const auto& c : cases) {
        const ScaleLimits l = colour_scale_limits(c.values, c.log, c.counts);
        EXPECT_EQ(l.log_scale, c.log_out) << c.what;
        EXPECT_NEAR(l.low, c.low, 0.01 * std::abs(c.low) + 1e-9) << c.what;
        EXPECT_NEAR(l.high, c.high, 0.01 * std::abs(c.high) + 1e-9) << c.what;
    }
}

namespace {
class PseudosectionStated : public LoaderSurvey {
public:
    void SetUp() override { make("Time Domain", "Electrode Positions"); }
};
}  // namespace

// A multiple gradient's spreads reach levels 7, 16 and 61 only: one row for
// each, in order, where the levels between would be thin rows of nothing.
TEST_F(PseudosectionStated, RowsAreOnlyTheLevelsThatHoldMeasurements) {
    add_line("0", 2);
    add(1, "0", 10, 7, {{"ApparentResistivity", 100}});
    add(2, "0", 11, 7, {{"ApparentResistivity", 110}});
    add(3, "0", 12, 16, {{"ApparentResistivity", 120}});
    add(4, "0", 40, 61, {{"ApparentResistivity", 130}});
    ASSERT_EQ(load("0"), 0);
    PseudosectionRequest r;
    r.survey = survey;
    const Pseudosection s = build_pseudosection(arrays, r);
    EXPECT_EQ(s.rows(), 3);
    EXPECT_EQ(s.row_labels, (std::vector<std::string>{"7", "16", "61"}));
    struct Case { double x, y; int n; double value; };
    for (const Case c : {Case{10, 1, 7, 100}, Case{11, 1, 7, 110}, Case{12, 2, 16, 120}, Case{40, 3, 61, 130}}) {
        const int k = s.station_at(c.x, c.y);
        ASSERT_GE(k, 0) << c.x;
        EXPECT_EQ(s.stations[static_cast<std::size_t>(k)].n, c.n) << c.x;
        EXPECT_DOUBLE_EQ(s.stations[static_cast<std::size_t>(k)].value, c.value) << c.x;
    }
    EXPECT_EQ(describe_station(s, s.station_at(40, 3)), "Plot point 40.0, n=61: 130.00 ohm-m (1 reading)");
}

// A stated level names a quadripole's shape: the pseudosection and the data
// section give a row to each level that holds a station, shallow to deep,
// named as a geophysicist reads the shape, and a row leads back to its level.
TEST_F(PseudosectionStated, ShapeLevelsGetARowEachNamedByTheShapeShallowFirst) {
    add_line("0", 1);
    auto at = [](double x) { return StatedElectrode{x, 0, 0, false}; };
    const StatedElectrode far{99999, 0, 0, true};
    const StatedElectrodes quadripoles[] = {
        {at(0), at(9), at(5), at(6)},   // AB 9 +1
        {at(0), at(1), at(7), at(8)},   // dipole-dipole n 6
        {at(2), at(11), at(5), at(6)},  // AB 9 -1
        {at(0), at(1), at(2), at(3)},   // dipole-dipole n 1
        {at(4), far, at(1), at(0)},     // pole-dipole reverse n 3
        {at(0), at(4), at(5), at(9)},   // dipoles of 4, 1 apart
    };
    std::map<long, double> depth_of;
    long id = 0;
    for (const StatedElectrodes& e : quadripoles) {
        const StatedPlacement p = stated_placement(e, 1.0);
        depth_of[p.n_level] = p.pseudo_depth;
        ++id;
        add(id, "0", p.plot_point, p.n_level,
            {{"C1", e.a.x}, {"C2", e.b.x}, {"P1", e.m.x}, {"P2", e.n.x}, {"RemoteElectrodes", e.b.remote ? 2 : 0},
             {"PseudoDepth", p.pseudo_depth}, {"ApparentResistivity", 100.0 + static_cast<double>(id)}});
    }
    ASSERT_EQ(load("0"), 0);
    PseudosectionRequest r;
    r.survey = survey;
    const Pseudosection s = build_pseudosection(arrays, r);
    const std::vector<std::string> shallow_first{"1", "n -3", "AB 9 -1", "AB 9 +1", "6", "a 4 gap 1"};
    EXPECT_EQ(s.row_labels, shallow_first);
    // The rows' depths, taken from the stations, never decrease.
    std::vector<double> row_depth(s.row_labels.size());
    for (const auto& st : s.stations) row_depth[static_cast<std::size_t>(st.row)] = depth_of.at(st.n);
    EXPECT_TRUE(std::is_sorted(row_depth.begin(), row_depth.end())) << ::testing::PrintToString(row_depth);
    const double x = stated_placement(quadripoles[0], 1.0).plot_point;
    EXPECT_EQ(describe_station(s, s.station_at(x, 4)), "Plot point 5.5, AB 9 +1: 101.00 ohm-m (1 reading)");
    EXPECT_EQ(describe_station(s, s.station_at(1.5, 1)), "Plot point 1.5, n=1: 104.00 ohm-m (1 reading)");

    SectionRequest q{survey};
    q.variable = 2;
    q.value_code = kValueMean;
    const SectionTable t = build_section_table(arrays, q);
    ASSERT_EQ(t.rows, 6);
    std::vector<std::string> headers = shallow_first;
    headers[0] = "n=1";
    headers[4] = "n=6";
    EXPECT_EQ(t.row_headers, headers);
    // Every row holds its station and shows; a level leads to the row the pseudosection gives it.
    EXPECT_EQ(std::count(t.row_hidden.begin(), t.row_hidden.end(), true), 0);
    for (const auto& st : s.stations) {
        EXPECT_EQ(t.row_of(st.n), st.row);
        EXPECT_FALSE(trim(t.cell(st.row, t.value_column(st.p)).text).empty()) << st.n;
    }
    EXPECT_EQ(t.row_of(2), -1);
}

namespace {
class PseudosectionGradient : public LoaderSurvey {
public:
    void SetUp() override { make("Time Domain", "Gradient Array"); }
};
}  // namespace

TEST_F(PseudosectionGradient, RowsAreTheReceiverLinesNorthFirst) {
    add_line("100N");
    add_line("200N");
    add(1, "100N", 0, 100, {{"ApparentResistivity", 10}});
    add(2, "100N", 25, 100, {{"ApparentResistivity", 20}});
    add(3, "200N", 0, 200, {{"ApparentResistivity", 30}});
    ASSERT_EQ(load("ALL"), 0);
    PseudosectionRequest r;
    r.survey = survey;
    r.variable_name = "Apparent Resistivity (ohm.m)";
    const Pseudosection s = build_pseudosection(arrays, r);
    EXPECT_EQ(s.y_label, "Receiver line");
    EXPECT_EQ(s.row_labels, (std::vector<std::string>{"200N", "100N"}));
    EXPECT_EQ(s.scale_label, "Apparent Resistivity (ohm.m)\nMean");
    EXPECT_DOUBLE_EQ(s.stations[static_cast<std::size_t>(s.station_at(0, 1))].value, 30);
    EXPECT_DOUBLE_EQ(s.stations[static_cast<std::size_t>(s.station_at(26, 2))].value, 20);
    EXPECT_EQ(s.station_at(26, 1), -1);
    EXPECT_EQ(describe_station(s, s.station_at(0, 2)), "Plot point 0.0, line 100N: 10.00 ohm-m (1 reading)");
}

namespace {
class PseudosectionRip : public LoaderSurvey {
public:
    void SetUp() override { make("Time Domain", "RIP"); }
};
}  // namespace

TEST_F(PseudosectionRip, OneRowPerReceiverInOneColumn) {
    add_line("T3");
    long id = 1;
    for (double rx : {12.0, 11.0, 14.0})
        add(id++, "T3", 1, 1, {{"RxID", rx}, {"TxID", 3}, {"RxAzimuth", 90}, {"ApparentResistivity", 10 * rx}});
    db.execute("UPDATE [Readings Data Table] SET ReadingDataType = 'Ex'");
    ASSERT_EQ(load("Ex 0 0 90", "3"), 0);
    PseudosectionRequest r;
    r.survey = survey;
    const Pseudosection s = build_pseudosection(arrays, r);
    EXPECT_EQ(s.y_label, "Receiver");
    EXPECT_EQ(s.row_labels, (std::vector<std::string>{"11", "12", "14"}));
    ASSERT_EQ(s.stations.size(), 3u);
    for (int row = 1; row <= 3; ++row) {
        const int k = s.station_at(1.0, row);
        ASSERT_GE(k, 0) << row;
        EXPECT_EQ(s.stations[static_cast<std::size_t>(k)].p, 1);
        EXPECT_EQ(s.stations[static_cast<std::size_t>(k)].n, row);
    }
    EXPECT_EQ(describe_station(s, s.station_at(1.0, 3)), "Receiver 14: 140.00 ohm-m (1 reading)");
}
