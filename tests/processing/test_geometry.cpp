#include "processing/geometry.h"

#include "scripted_interaction.h"
#include "shell/null_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

namespace korvel {
namespace {

ResistivityReading dipole_reading(long n, double voltage, double current) {
    ResistivityReading r;
    r.c1 = 0; r.c2 = 25; r.p1 = 50; r.p2 = 75;
    r.n_level = n;
    r.primary_voltage = voltage;
    r.magnitude = voltage;
    r.current = current;
    return r;
}

TEST(ApparentResistivity, DipoleDipoleTimeDomainAndComplexResistivity) {
    ResistivitySurvey survey{ArrayType::dipole_dipole, false, false, 25.0};
    EXPECT_NEAR(recalculated_apparent_resistivity(survey, dipole_reading(1, 100, 1), nullptr, nullptr),
                47.12, 0.005);
    survey.complex_resistivity = true;
    EXPECT_NEAR(recalculated_apparent_resistivity(survey, dipole_reading(1, 100, 1), nullptr, nullptr),
                37.01, 0.005);
}

TEST(ApparentResistivity, PoleAndDownHoleDipoleTypesUseTwoPiANNPlusOne) {
    // a = 10, n = 2: 2 pi * 10 * 2 * 3 = 376.99; times 100 mV / 1000 / 1 A.
    for (const char* type : {"Pole-Dipole", "Pole-Pole", "DH Dipole-Dipole", "DH Pole-Dipole"}) {
        ResistivitySurvey survey{array_type_from_text(type), false, false, 10.0};
        EXPECT_NEAR(recalculated_apparent_resistivity(survey, dipole_reading(2, 100, 1), nullptr,
                                                      nullptr),
                    37.699111, 1e-5)
            << type;
    }
}

TEST(ApparentResistivity, ValidityConditions) {
    ResistivitySurvey survey{ArrayType::dipole_dipole, false, false, 25.0};
    struct Case { double voltage, current, expected; };
    const Case cases[] = {
        {-100, 1, 47.1238890},     // negative voltage: absolute value
        {100, -1, 47.1238890},     // the recalculation takes |V / I|
        {100, 0, kNullValue},
        {100, kNullValue, kNullValue},
        {kNullValue, 1, kNullValue},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(recalculated_apparent_resistivity(survey, dipole_reading(1, c.voltage, c.current),
                                                      nullptr, nullptr),
                    c.expected, 1e-4)
            << c.voltage << " " << c.current;
    // No separation gives no value rather than a resistivity of 0.
    EXPECT_EQ(recalculated_apparent_resistivity(survey, dipole_reading(0, 100, 1), nullptr, nullptr),
              kNullValue);
}

TEST(Geometry, PoleDipolePlotPointAndNLevel) {
    // Pole before the dipole: P1 is nearer; pole after it: P2 is nearer.
    EXPECT_DOUBLE_EQ(pole_dipole_plot_point(PlotPointConvention::geosoft, 0, 50, 75), 25);
    EXPECT_DOUBLE_EQ(pole_dipole_plot_point(PlotPointConvention::geosoft, 100, 25, 50), 75);
    EXPECT_DOUBLE_EQ(pole_dipole_plot_point(PlotPointConvention::zonge, 0, 50, 75), 31.25);
    EXPECT_EQ(pole_dipole_n_level(0, 50, 75, 25), 2);
    EXPECT_EQ(pole_dipole_n_level(0, 62.5, 87.5, 25), 2);  // 2.5: halves go to even
    EXPECT_EQ(pole_dipole_n_level(0, 87.5, 112.5, 25), 4);  // 3.5
    EXPECT_EQ(plot_point_convention_from_text(" Zonge "), PlotPointConvention::zonge);
    EXPECT_EQ(plot_point_convention_from_text(""), PlotPointConvention::geosoft);
}

TEST(Geometry, DownHoleHoleDirectionAndCollarRules) {
    HoleGeometry hole;
    hole.fixed_tx_x = -100; hole.fixed_tx_y = 0;
    hole.fixed_tx_x2 = 300; hole.fixed_tx_y2 = 0;
    hole.collar_x = 0; hole.collar_y = 0; hole.collar_z = 0;
    // A null dip is a vertical hole: the same as a dip of 0.
    const double vertical = downhole_gradient_factor(hole, 10, 20);
    hole.dip = 0; hole.azimuth = 45;
    EXPECT_DOUBLE_EQ(downhole_gradient_factor(hole, 10, 20), vertical);
    // Check the vertical value from the distances directly.
    auto r = [](double dx, double dz) { return std::sqrt(dx * dx + dz * dz); };
    EXPECT_NEAR(vertical, std::fabs(1 / r(100, 10) - 1 / r(100, 20) - 1 / r(300, 10) + 1 / r(300, 20)),
                1e-15);

    // A horizontal hole running east lies on the transmitter line: the
    // down-hole factor equals the surface one. FixedTxY2 falls back to
    // FixedTxY, and without a collar the hole starts at the origin.
    hole.dip = 90; hole.azimuth = 90;
    hole.fixed_tx_y = 50; hole.fixed_tx_y2 = kNullValue;
    hole.collar_x = kNullValue;
    EXPECT_NEAR(downhole_gradient_factor(hole, 10, 20),
                surface_gradient_factor(-100, 300, 10, 20, 0, 50), 1e-9);
}

TEST(Geometry, RipWireAlongNorthUsesOffsetsDirectly) {
    // Equal eastings: x and y are the raw offsets. The same wire laid east
    // to west sees the offsets swapped, so the field factors agree.
    const RipTransmitter north_south{0, -50, 0, 50};
    const RipTransmitter east_west{-50, 0, 50, 0};
    const double b = rip_field_factor(north_south, 0, 0, 30, 20);
    EXPECT_NEAR(b, rip_field_factor(east_west, 0, 0, 20, 30), 1e-15);
    const double r1 = std::pow(900.0 + 900.0, 1.5), r2 = std::pow(900.0 + 4900.0, 1.5);
    EXPECT_NEAR(b, std::hypot(30 * (1 / r1 - 1 / r2), -30 / r1 - 70 / r2), 1e-15);

    ResistivitySurvey survey{ArrayType::rip, false, false, 2.0};
    ResistivityReading reading;
    reading.c1 = 0; reading.c2 = 0; reading.p1 = 30; reading.p2 = 20;
    reading.primary_voltage = 100; reading.current = 2;
    EXPECT_NEAR(recalculated_apparent_resistivity(survey, reading, nullptr, &north_south),
                kTwoPi / (2.0 * b) * 0.05, 1e-6);
    EXPECT_EQ(recalculated_apparent_resistivity(survey, reading, nullptr, nullptr), kNullValue);
}

TEST(ImportApparentResistivity, DipoleValueAndRunningDifferences) {
    testing::ScriptedInteraction ui;
    ImportResistivityContext context;
    context.survey = {ArrayType::dipole_dipole, false, false, 25.0};
    context.transmitter_current = 1;
    int status = 0;
    float rho = 50.0f;  // the receiver's own value
    compute_import_apparent_resistivity(ui, context, 1, 50, 75, 0, 25, 0, 100, rho, status);
    EXPECT_NEAR(rho, 47.12, 0.005);
    EXPECT_NEAR(context.difference_max, 50.0 - 47.1238890, 1e-4);
    rho = 40.0f;
    compute_import_apparent_resistivity(ui, context, 1, 50, 75, 0, 25, 0, 100, rho, status);
    EXPECT_NEAR(context.difference_min, 40.0 - 47.1238890, 1e-4);
    // The import takes |V| / I: a negative current gives a negative value.
    context.transmitter_current = -1;
    rho = kNullValue;
    compute_import_apparent_resistivity(ui, context, 1, 50, 75, 0, 25, 0, 100, rho, status);
    EXPECT_NEAR(rho, -47.12, 0.005);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ui.shown().empty());
    // No separation: the importer is told by an error.
    EXPECT_THROW(compute_import_apparent_resistivity(ui, context, 0, 50, 75, 0, 25, 0, 100, rho,
                                                     status),
                 std::domain_error);
}

TEST(ImportApparentResistivity, GradientWarningsAskAndStop) {
    ImportResistivityContext context;
    context.survey = {ArrayType::gradient, false, false, 25.0};
    context.transmitter_current = 1;
    context.line_name = "100N";
    context.receiver_line = 200;
    context.transmitter_line = 0;
    context.block_number = 7;
    context.file_line_number = 42;

    // P1 outside the span: Yes goes on to P2, No stops.
    testing::ScriptedInteraction ui;
    ui.answer(Answer::yes).answer(Answer::no);
    int status = 0;
    float rho = 12.5f;
    compute_import_apparent_resistivity(ui, context, 200, -150, 1200, -100, 1000, 0, 100, rho,
                                        status);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(rho, 12.5f);
    ASSERT_EQ(ui.texts().size(), 2u);
    EXPECT_EQ(ui.texts()[0],
              "Warning : P1 is -150 and is outside span of transmitter locations at block ID : 7 "
              "at line : 42, Continue?");
    EXPECT_EQ(ui.texts()[1],
              "Warning : P2 is 1200 and is outside span of transmitter locations at block ID : 7 "
              "at line : 42, Continue?");

    // A line far from the transmitter: 200 > 2 * |C2 - C1| = 100.
    testing::ScriptedInteraction far;
    far.answer(Answer::yes);
    status = 0;
    compute_import_apparent_resistivity(far, context, 200, -10, 10, -25, 25, 0, 100, rho, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(far.texts().at(0),
              "Warning : survey line 100N is located 200 from transmitter line at block ID : 7 at "
              "line : 42, Continue?");
    const double g = surface_gradient_factor(-25, 25, -10, 10, 200, 0);
    EXPECT_NEAR(rho, kTwoPi / g * 0.1, 1e-2 * rho);
}

// The median depth of investigation of the classic arrays, as Edwards (1977)
// tabulates it for a spacing of 1.
TEST(StatedPlacement, MedianDepthsOfTheClassicArrays) {
    auto at = [](double x, bool remote = false) { return StatedElectrode{x, 0, 0, remote}; };
    struct Case {
        const char* name;
        StatedElectrodes e;
        double depth;
    };
    const Case cases[] = {
        {"pole-pole", {at(0), at(0, true), at(1), at(0, true)}, 0.867},
        {"Wenner alpha", {at(0), at(3), at(1), at(2)}, 0.519},
        {"dipole-dipole n=1", {at(0), at(1), at(2), at(3)}, 0.416},
        {"pole-dipole n=1", {at(0), at(0, true), at(1), at(2)}, 0.52},
    };
    for (const auto& c : cases) EXPECT_NEAR(stated_median_depth(c.e), c.depth, 0.005) << c.name;
    // Potential electrodes symmetric about the only current electrode: no signal, no depth.
    EXPECT_EQ(stated_median_depth({at(0), at(0, true), at(-1), at(1)}), kNullValue);
}

// Each shape keeps a level of its own, named as a geophysicist reads it; the
// dipole-dipole of one spacing keeps its classic n and the spread rule's
// plot point and depth.
TEST(StatedPlacement, EachShapeHasALevelOfItsOwnNamedByTheShape) {
    auto at = [](double x, double y = 0) { return StatedElectrode{x, y, 0, false}; };
    const StatedElectrode far{99999, 0, 0, true};
    struct Case {
        const char* name;
        StatedElectrodes e;
        double plot_point;
        const char* label;
        double depth;  // -1: the quadripole's median depth
    };
    const Case cases[] = {
        {"dipole-dipole of one spacing, n 3", {at(0), at(1), at(4), at(5)}, 2.5, "3", 0.19 * 5},
        {"dipole-dipole of 2, n 3", {at(0), at(2), at(8), at(10)}, 5, "n 3 a 2", 0.19 * 10},
        {"dipoles of 4, 1 apart (one of the DAS-1 file's)", {at(4), at(0), at(5), at(9)}, 4.5, "a 4 gap 1", 0.19 * 9},
        {"dipoles of 2 and 4", {at(0), at(2), at(5), at(9)}, 4, "a 2,4 gap 3", 0.19 * 9},
        {"pole-dipole forward", {at(0), far, at(3), at(4)}, 7.0 / 3, "n 3", 0.19 * 4},
        {"pole-dipole reverse", {at(4), far, at(1), at(0)}, 5.0 / 3, "n -3", 0.19 * 4},
        {"pole-dipole of a dipole of 2", {at(0), far, at(4), at(6)}, 10.0 / 3, "n 2 a 2", 0.19 * 6},
        {"pole-pole", {at(0), far, at(5), far}, 2.5, "a 5", 0.19 * 5},
        {"gradient, dipole 1 after the centre", {at(0), at(9), at(5), at(6)}, 5.5, "AB 9 +1", -1},
        {"its mirror image", {at(2), at(11), at(5), at(6)}, 5.5, "AB 9 -1", -1},
        {"the same midpoint, M N of 3", {at(0), at(9), at(4), at(7)}, 5.5, "AB 9 +1 MN 3", -1},
        {"current electrodes on a line 5 away", {at(0, 5), at(9, 5), at(5), at(6)}, 5.5, "AB 9 +1 5 across", -1},
        {"a spread of 150 spacings", {at(0), at(150), at(70), at(71)}, 70.5, "AB 150 -4.5", -1},
        {"a spread of 150 on a line 1 away", {at(0, 1), at(150, 1), at(70), at(71)}, 70.5, "AB 150 -4.5 1 across", -1},
        {"Schlumberger", {at(0), at(9), at(4), at(5)}, 4.5, "AB 9 MN 1", 0.19 * 9},
        {"Wenner of 3", {at(0), at(9), at(3), at(6)}, 4.5, "AB 9 MN 3", 0.19 * 9},
        {"dipoles across each other", {at(0), at(2), at(1), at(3)}, 1.5, "crossed 1 1 1", 0.19 * 3},
    };
    std::set<std::pair<double, long>> cells;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StatedPlacement p = stated_placement(c.e, 1.0);
        EXPECT_NEAR(p.plot_point, c.plot_point, 1e-4);
        EXPECT_EQ(stated_level_label(p.n_level), c.label);
        EXPECT_NEAR(p.pseudo_depth, c.depth < 0 ? stated_median_depth(c.e) : c.depth, 1e-9);
        EXPECT_GE(p.n_level, 1);
        EXPECT_LT(p.n_level, 1L << 30);
        cells.emplace(p.plot_point, p.n_level);
    }
    EXPECT_EQ(cells.size(), std::size(cases));
    // The dipole-dipole of one spacing keeps the spread rule's n.
    EXPECT_EQ(stated_placement(cases[0].e, 1.0).n_level, 3);
    // Mirror images lie equally deep; under the centre of a spread deeper than near its ends.
    EXPECT_NEAR(stated_median_depth(cases[8].e), stated_median_depth(cases[9].e), 1e-9);
    EXPECT_GT(stated_median_depth({at(0), at(9), at(4), at(5)}), stated_median_depth({at(0), at(9), at(1), at(2)}));
    // Levels are counted in the line's spacing.
    EXPECT_EQ(stated_placement({at(0), at(18), at(10), at(12)}, 2.0).n_level,
              stated_placement({at(0), at(9), at(5), at(6)}, 1.0).n_level);
}

// Every quadripole of a small line, with remote electrodes and a second
// line for the current pair: one station per quadripole, shared by its
// repeats with either dipole's electrodes exchanged and by its reciprocal.
TEST(StatedPlacement, DistinctQuadripolesNeverShareAStation) {
    struct Electrode {
        int x = 0, y = 0;
        bool remote = false;
        auto operator<=>(const Electrode&) const = default;
    };
    using Pair = std::pair<Electrode, Electrode>;
    auto sorted = [](Electrode u, Electrode v) { return u < v ? Pair{u, v} : Pair{v, u}; };
    auto stated = [](const Electrode& u) {
        return StatedElectrode{u.remote ? 99999.0 : u.x, static_cast<double>(u.y), 0, u.remote};
    };
    std::vector<Electrode> places;
    for (int x = 0; x < 7; ++x) places.push_back({x, 0, false});
    using Quadripole = std::pair<Pair, Pair>;
    using Station = std::pair<double, long>;
    std::map<Station, Quadripole> held;
    std::map<Quadripole, Station> placed;
    const Electrode far{0, 0, true};
    for (int y : {0, 2})
        for (const Electrode& a0 : places)
            for (const Electrode& b0 : places)
                for (const Electrode& m : places)
                    for (const Electrode& n0 : places)
                        for (const bool b_remote : {false, true})
                            for (const bool n_remote : {false, true}) {
                                // A remote electrode is one far point, taken once.
                                if ((b_remote && b0.x != 0) || (n_remote && n0.x != 0)) continue;
                                Electrode a = a0, b = b_remote ? far : b0, n = n_remote ? far : n0;
                                a.y = y;
                                if (!b.remote) b.y = y;
                                const std::set<Electrode> distinct{a, b, m, n};
                                if (distinct.size() != (b_remote && n_remote ? 3u : 4u)) continue;
                                const Pair current = sorted(a, b), potential = sorted(m, n);
                                const Quadripole q = current < potential ? Quadripole{current, potential}
                                                                         : Quadripole{potential, current};
                                const StatedPlacement p =
                                    stated_placement({stated(a), stated(b), stated(m), stated(n)}, 1.0);
                                const Station station{p.plot_point, p.n_level};
                                const auto [h, new_station] = held.emplace(station, q);
                                ASSERT_TRUE(h->second == q) << "station " << p.plot_point << " "
                                                            << stated_level_label(p.n_level) << " shared";
                                const auto [w, new_quadripole] = placed.emplace(q, station);
                                ASSERT_TRUE(w->second == station) << "a repeat or reciprocal at another station";
                            }
    EXPECT_EQ(held.size(), placed.size());
    EXPECT_GT(held.size(), 1000u);
}

}  // namespace
}  // namespace korvel
