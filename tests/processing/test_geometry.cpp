#include "processing/geometry.h"

#include "scripted_interaction.h"
#include "shell/null_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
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

// Gradient quadripoles that share a plot point (the M N midpoint) keep
// levels of their own; Schlumberger and dipole-dipole measurements plot as
// the spread rule has them.
TEST(StatedPlacement, GradientQuadripolesUnderOneDipoleStandApart) {
    auto at = [](double x, double y = 0) { return StatedElectrode{x, y, 0, false}; };
    struct Case {
        const char* name;
        StatedElectrodes e;
        double plot_point;
        long level;
        const char* label;
        double depth;  // -1: the quadripole's median depth
    };
    const long g = kGradientLevelBase;
    const Case cases[] = {
        {"spread 9, dipole 1 after the centre", {at(0), at(9), at(5), at(6)}, 5.5, g + 81 + 9 + 2, "AB 9 +1", -1},
        {"its mirror image about the dipole", {at(2), at(11), at(5), at(6)}, 5.5, g + 81 + 9 - 2, "AB 9 -1", -1},
        {"the same dipole, spread 18", {at(1), at(19), at(5), at(6)}, 5.5, g + 324 + 18 - 9, "AB 18 -4.5", -1},
        {"current electrodes on a line 5 away", {at(0, 5), at(9, 5), at(5), at(6)}, 5.5, 6 * g + 92, "AB 9 +1 5 across", -1},
        {"a dipole at the current electrode", {at(0, 5), at(9, 5), at(0), at(1)}, 0.5, 6 * g + 81 + 9 - 8, "AB 9 -4 5 across", -1},
        {"Schlumberger, centred", {at(0), at(11), at(5), at(6)}, 5.5, 9, "9", 0.19 * 11},
        {"dipole-dipole", {at(2), at(3), at(7), at(8)}, 5.0, 4, "4", 0.19 * 6},
    };
    std::set<std::pair<double, long>> cells;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StatedPlacement p = stated_placement(c.e, 1.0);
        EXPECT_DOUBLE_EQ(p.plot_point, c.plot_point);
        EXPECT_EQ(p.n_level, c.level);
        EXPECT_EQ(stated_level_label(p.n_level), c.label);
        EXPECT_EQ(p.gradient, c.level >= g);
        EXPECT_DOUBLE_EQ(p.pseudo_depth, c.depth < 0 ? stated_median_depth(c.e) : c.depth);
        cells.emplace(p.plot_point, p.n_level);
    }
    EXPECT_EQ(cells.size(), std::size(cases));
    // Mirror images lie equally deep; under the centre of a spread deeper than near its ends.
    EXPECT_NEAR(stated_median_depth(cases[0].e), stated_median_depth(cases[1].e), 1e-9);
    EXPECT_GT(stated_median_depth({at(0), at(9), at(4), at(5)}), stated_median_depth({at(0), at(9), at(1), at(2)}));
    // The reciprocal (current and potential electrodes exchanged) takes the same station.
    const StatedPlacement reciprocal = stated_placement({at(5), at(6), at(0), at(9)}, 1.0);
    EXPECT_DOUBLE_EQ(reciprocal.plot_point, 5.5);
    EXPECT_EQ(reciprocal.n_level, g + 92);
    // Levels are counted in the line's spacing.
    EXPECT_EQ(stated_placement({at(0), at(18), at(10), at(12)}, 2.0).n_level, g + 81 + 9 + 2);
}

}  // namespace
}  // namespace korvel
