#include "processing/recalculate.h"


#include "survey_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

TEST_F(Readings, ApparentResistivityAndElectrodeOrder) {
    const std::string cols = "SurveyLine, C1, C2, P1, P2, NLevel, TransmitterCurrent, PrimaryVoltage, ApparentResistivity";
    add(1, cols, "'10', 25, 0, 75, 50, 1, 1, 100, 5");
    add(2, cols, "'10', 0, 25, 50, 75, 1, -99999, 100, 5");
    add(3, cols, "'10', 0, 25, 50, 75, 1, 0, 100, 5");
    add(4, cols, "'10', 0, 25, 50, 75, 1, 1, -100, 5");
    ResistivitySurvey survey{ArrayType::dipole_dipole, false, false, 25.0};
    EXPECT_EQ(recalculate_apparent_resistivity_rows(db, ui, survey, {}), 4);
    EXPECT_NEAR(value(1, "ApparentResistivity"), 47.12, 0.005);
    EXPECT_EQ(value(2, "ApparentResistivity"), kNullValue);
    EXPECT_EQ(value(3, "ApparentResistivity"), kNullValue);
    EXPECT_NEAR(value(4, "ApparentResistivity"), 47.12, 0.005);
    // Stored as a single-precision value.
    EXPECT_EQ(value(1, "ApparentResistivity"), static_cast<double>(static_cast<float>(value(1, "ApparentResistivity"))));
    EXPECT_EQ(value(1, "C1"), 0);
    EXPECT_EQ(value(1, "C2"), 25);
    EXPECT_EQ(value(1, "P1"), 50);
    EXPECT_EQ(value(1, "P2"), 75);
}

TEST_F(Readings, ApparentResistivityRipKeepsEastingsAndNorthings) {
    db.execute("INSERT INTO [Transmitter Location Table] VALUES (3, 0, -50, 0, 50)");
    const std::string cols = "SurveyLine, C1, C2, P1, P2, TxID, TransmitterCurrent, PrimaryVoltage";
    add(1, cols, "'R1', 0, 0, 30, 20, 3, 2, 100");
    add(2, cols, "'R1', 500, 100, 30, 20, 9, 2, 100");  // unknown transmitter
    ResistivitySurvey survey{ArrayType::rip, false, false, 2.0};
    recalculate_apparent_resistivity_rows(db, ui, survey, {});
    const double b = rip_field_factor({0, -50, 0, 50}, 0, 0, 30, 20);
    EXPECT_NEAR(value(1, "ApparentResistivity"), kTwoPi / (2.0 * b) * 0.05, 1e-3);
    EXPECT_EQ(value(2, "ApparentResistivity"), kNullValue);
    EXPECT_EQ(value(2, "C1"), 500);  // an easting above a northing stays where it is
    EXPECT_EQ(value(2, "C2"), 100);
}

TEST_F(Readings, ApparentResistivityDownHoleLineGeometryAndSelection) {
    db.execute("INSERT INTO [Line List Table] (ID, Line, FixedTxX, FixedTxY, FixedTxX2, CollarX, CollarY, "
            "CollarZ) VALUES (1, 'DH1', -100, 0, 300, 0, 0, 0)");
    const std::string cols = "SurveyLine, C1, C2, P1, P2, TransmitterCurrent, PrimaryVoltage";
    add(1, cols, "'DH1', -100, 300, 10, 20, 1, 100");
    add(2, cols, "'DH2', -100, 300, 10, 20, 1, 100");  // no line header: nothing to compute
    ResistivitySurvey survey{ArrayType::gradient, false, true, 10.0};
    HoleGeometry hole;
    hole.fixed_tx_x = -100; hole.fixed_tx_y = 0; hole.fixed_tx_x2 = 300;
    hole.collar_x = 0; hole.collar_y = 0; hole.collar_z = 0;
    EXPECT_EQ(recalculate_apparent_resistivity_rows(db, ui, survey, {"SurveyLine = ?", {"DH1"}}), 1);
    EXPECT_NEAR(value(1, "ApparentResistivity"), kTwoPi / downhole_gradient_factor(hole, 10, 20) * 0.1,
                1e-2);
    EXPECT_EQ(value(2, "ApparentResistivity"), kNullValue);
}

TEST_F(Readings, ChargeabilitiesFromWindowColumns) {
    add(1, "M0, M1, M2, M3", "99, 10, 8, 6");
    add(2, "M0, M1, M2, M3", "-99999, -99999, -99999, -99999");
    const WindowTable table = WindowTable::from_widths({0, 20, 40, 80}, 10, 0, 0, 30, 150);
    EXPECT_EQ(recalculate_chargeability_rows(db, ui, table, ChargeabilityMethod::simple_sum, {}), 2);
    EXPECT_NEAR(value(1, "TotalChargeability"), 24, 1e-5);
    EXPECT_NEAR(value(1, "Mu"), 14, 1e-5);
    EXPECT_EQ(value(2, "TotalChargeability"), kNullValue);
    recalculate_chargeability_rows(db, ui, table, ChargeabilityMethod::weighted_average, {});
    EXPECT_NEAR(value(1, "TotalChargeability"), 1000.0 / 140.0, 1e-5);
}

TEST_F(Readings, DecoupledPhaseFlipsAndPolarity) {
    const std::string cols = "PHI_1, PHI_3, PHI_5, PHI_7, PHI_9, MAG_1, MAG_3, MAG_5, DecoupledPhase";
    add(1, cols, "-10, -14, -16, -20, -25, 100, 50, 20, 0");
    add(2, cols, "-3100, -10, -12, -99999, 5, 100, 50, 20, 0");
    add(3, cols, "-10, NULL, -16, -20, -25, 100, 50, 20, 42");
    const auto three_point = DecouplingSettings::for_method(DecouplingMethod::three_point,
                                                            DecouplingMode::magnitude_phase);
    recalculate_decoupled_phase_rows(db, ui, three_point, {});
    EXPECT_NEAR(value(1, "DecoupledPhase"), -7.25, 1e-6);
    EXPECT_EQ(value(3, "DecoupledPhase"), 42);  // lacks PHI_3: keeps its value

    EXPECT_EQ(remove_phase_flip_rows(db, ui, {}), 1);
    EXPECT_NEAR(value(2, "PHI_1"), 3183.2, 1e-3);
    EXPECT_NEAR(value(2, "PHI_3"), 6273.2, 1e-3);
    EXPECT_NEAR(value(2, "PHI_5"), 6271.2, 1e-3);
    EXPECT_EQ(value(2, "PHI_7"), kNullValue);
    EXPECT_EQ(value(2, "PHI_9"), 5);
    EXPECT_EQ(value(1, "PHI_1"), -10);
    EXPECT_EQ(remove_phase_flip_rows(db, ui, {}), 0);

    EXPECT_EQ(flip_polarity_rows(db, ui, {}), 3);
    EXPECT_NEAR(value(1, "PHI_1"), 3131.5926, 1e-3);
    flip_polarity_rows(db, ui, {});
    EXPECT_NEAR(value(1, "PHI_1"), -10, 1e-3);
    EXPECT_NEAR(value(1, "PHI_9"), -25, 1e-3);
    EXPECT_EQ(value(3, "PHI_3"), kNullValue);
}

TEST_F(Readings, PlotPointConventionRewritesPlotPointAndNLevel) {
    add(1, "C1, C2, P1, P2, PlotPoint, NLevel", "0, 0, 50, 75, 0, 0");
    add(2, "C1, C2, P1, P2, PlotPoint, NLevel", "200, 200, 100, 125, 0, 0");
    apply_plot_point_convention_rows(db, ui, PlotPointConvention::zonge, 25, {});
    EXPECT_EQ(value(1, "PlotPoint"), 31.25);
    EXPECT_EQ(value(1, "NLevel"), 2);
    EXPECT_EQ(value(2, "PlotPoint"), 156.25);
    EXPECT_EQ(value(2, "NLevel"), 3);
    apply_plot_point_convention_rows(db, ui, PlotPointConvention::geosoft, 25, {});
    EXPECT_EQ(value(2, "PlotPoint"), 162.5);
}

TEST_F(Readings, ProcessingRecordOneRowPerOperation) {
    record_processing(db, "Chargeability", {"1", "85.000", "865.000", "0", "0", "0", "0", "0"}, 100.5);
    record_processing(db, "Apparent Resistivity", {"0", "0", "0", "0", "0", "0", "0", "0"}, 100.6);
    record_processing(db, "Chargeability", {"2", "90.000", "800.000", "0", "0", "0", "0", "0"}, 101.5);
    const auto rows = db.query("SELECT ID, Operation, Parameter_1, Parameter_2, ProcessingDateTime "
                               "FROM [Processing Details] ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1].as_text(), "Chargeability");
    EXPECT_EQ(rows[0][2].as_text(), "2");
    EXPECT_EQ(rows[0][3].as_text(), "90.000");
    EXPECT_EQ(rows[0][4].as_double(), 101.5);
    EXPECT_EQ(rows[1][0].as_long(), 2);
}

TEST_F(Readings, OrdinatesRoundTrip) {
    store_window_table(db, {0, 20, 40, 50, 85, 865, 85, 865});
    store_window_table(db, {20, 40, 50, 85, 865, 90, 800});
    EXPECT_EQ(load_ordinates(db), (std::vector<float>{20, 40, 50, 85, 865, 90, 800}));
}

}  // namespace
}  // namespace korvel
