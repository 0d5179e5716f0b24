// Zonge output of complex-resistivity surveys: the harmonic statistics,
// the RIP writer's layout and grouping, and the batch export of a RIP
// survey imported from a GDP file.
#include "output_survey.h"
#include "rip_survey_file.h"

#include "output/output_file.h"
#include "output/writers.h"
#include "shell/file_paths.h"
#include "shell/number_text.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace korvel {
namespace {

// A reading of the harmonic tests: magnitudes and phases of harmonics
// 1..5 (kNullValue for none), its current and its Mask_C code.
struct Reading {
    std::array<double, 5> mag, phase;
    double amps = 1;
    std::string mask_c = "RAW";
};

LineArrays arrays_of(const std::vector<Reading>& readings) {
    LineArrays a;
    a.rows.assign(1, LineRow{});
    for (const Reading& r : readings) {
        LineRow& row = a.rows.emplace_back();
        for (std::size_t k = 0; k < 5; ++k) {
            row.values[19 + k] = static_cast<float>(r.mag[k]);
            row.values[24 + k] = static_cast<float>(r.phase[k]);
        }
        row.values[5] = static_cast<float>(r.amps);
        row.masks[3] = MaskCode(r.mask_c);
    }
    return a;
}

constexpr double N = kNullValue;

TEST(HarmonicStatistics, PhasesUnwrapAgainstTheFirstReadingAndSkippedReadingsStayOut) {
    const LineArrays a = arrays_of({
        {{10, 60, 40, N, N}, {3100, -20, -30, N, N}},
        {{20, 60, 40, N, N}, {-3100, -20, -30, N, N}},
        {{999, 999, 999, N, N}, {0, 0, 0, N, N}, 1, "SKPA"},
    });
    const HarmonicStatistics mean = harmonic_cell_statistics(a, 1, 3, kValueMean, false, false);
    const HarmonicValue& h1 = mean.harmonics[0];
    EXPECT_EQ(h1.count, 2);
    EXPECT_NEAR(h1.magnitude, 15, 1e-6);
    EXPECT_NEAR(h1.phase, (3100 + 3183.2) / 2, 1e-3);  // -3100 moved a turn toward 3100
    // Sample standard deviation (n - 1) of 10 and 20, relative to the value.
    EXPECT_NEAR(h1.magnitude_spread, 100 * std::sqrt(50.0) / 15, 1e-4);
    EXPECT_NEAR(h1.phase_sd, std::sqrt((83.2 * 83.2) / 2), 1e-3);
    EXPECT_EQ(mean.harmonics[3].count, 0);
    EXPECT_TRUE(is_null_value(mean.harmonics[3].magnitude));
    EXPECT_NEAR(harmonic_cell_statistics(a, 1, 3, kValueMinimum, false, false).harmonics[0].magnitude, 10, 1e-6);
    EXPECT_NEAR(harmonic_cell_statistics(a, 1, 3, kValueMaximum, false, false).harmonics[0].phase, 3183.2, 1e-3);
}

TEST(HarmonicStatistics, DecoupledDcValueFromTheFirstThreeOddHarmonics) {
    struct Case {
        const char* what;
        Reading r;
        double magnitude, phase;
    };
    const Case cases[] = {
        {"plain", {{100, 60, 40, 1, 1}, {-10, -20, -30, 0, 0}}, (1500 - 600 + 120) / 8.0, (-150 + 200 - 90) / 8.0},
        // The third harmonic lies a turn away from the fundamental: moved before combining.
        {"wrapped", {{100, 60, 40, 1, 1}, {3100, -3100, 3100, 0, 0}}, 127.5, (46500 - 31832 + 9300) / 8.0},
        // A result below -1570.8 is raised by a turn.
        {"raised", {{100, 60, 40, 1, 1}, {-1500, -1200, -1500, 0, 0}}, 127.5, (-22500 + 12000 - 4500) / 8.0 + 6283.2},
        {"no fifth harmonic", {{100, 60, N, 1, 1}, {-10, -20, N, 0, 0}}, N, N},
    };
    for (const Case& c : cases) {
        const HarmonicValue dc = harmonic_cell_statistics(arrays_of({c.r}), 1, 1, kValueMean, false, false).dc;
        if (is_null_value(c.magnitude)) {
            EXPECT_TRUE(is_null_value(dc.magnitude)) << c.what;
            EXPECT_TRUE(is_null_value(dc.phase)) << c.what;
            continue;
        }
        EXPECT_NEAR(dc.magnitude, c.magnitude, 1e-4) << c.what;
        EXPECT_NEAR(dc.phase, c.phase, 1e-3) << c.what;
    }
}

TEST(HarmonicStatistics, RealImaginaryAveragingAndMagnitudesPerAmpere) {
    // Equal magnitudes a quarter turn apart: averaged as complex values the
    // magnitude shrinks to 1/sqrt(2), averaged apart it stays 1.
    const LineArrays a = arrays_of({
        {{1, 1, 1, N, N}, {0, 0, 0, N, N}},
        {{1, 1, 1, N, N}, {1570.8, 1570.8, 1570.8, N, N}},
    });
    const HarmonicStatistics complex = harmonic_cell_statistics(a, 1, 2, kValueMean, true, false);
    EXPECT_NEAR(complex.harmonics[0].magnitude, std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(complex.harmonics[0].phase, 785.4, 0.05);
    EXPECT_NEAR(complex.dc.magnitude, std::sqrt(0.5) * 8 / 8, 1e-4);
    EXPECT_NEAR(harmonic_cell_statistics(a, 1, 2, kValueMean, false, false).harmonics[0].magnitude, 1, 1e-6);

    // RIP: magnitude (mV) / current / 1000; a reading without a current stays out.
    const LineArrays rip = arrays_of({
        {{100, 60, 40, N, N}, {-10, -10, -10, N, N}, 2.5},
        {{500, 500, 500, N, N}, {-10, -10, -10, N, N}, 0},
    });
    const HarmonicStatistics per_ampere = harmonic_cell_statistics(rip, 1, 2, kValueMean, false, true);
    EXPECT_EQ(per_ampere.harmonics[0].count, 1);
    EXPECT_NEAR(per_ampere.harmonics[0].magnitude, 0.04, 1e-7);
    EXPECT_NEAR(per_ampere.dc.magnitude, (15 * 0.04 - 10 * 0.024 + 3 * 0.016) / 8, 1e-7);
}

TEST(HarmonicStatistics, RealAndImaginaryBackToMagnitudeAndPhase) {
    struct Case {
        double re, im, magnitude, phase;
    };
    const Case cases[] = {
        {1, 0, 1, 0},
        {1, -1, std::sqrt(2.0), -785.398},
        {0, 2, 2, 1570.8},
        {0, -2, 2, -1570.8},
        {-1, 1, std::sqrt(2.0), -785.398 + 3141.6},
        {-1, -1, std::sqrt(2.0), 785.398 - 3141.6 + 6283.2},  // below -1570.8: raised a turn
    };
    for (const Case& c : cases) {
        double m = 0, p = 0;
        magnitude_and_phase(c.re, c.im, m, p);
        EXPECT_NEAR(m, c.magnitude, 1e-9) << c.re << "," << c.im;
        EXPECT_NEAR(p, c.phase, 1e-3) << c.re << "," << c.im;
    }
}

// A complex-resistivity dipole-dipole cell read twice; the second reading
// fails Mask_A only, which does not govern the harmonics.
class CrLine : public OutputSurveyTest {
public:
    void SetUp() override {
        prepare("Complex Resistivity", "Dipole-Dipole");
        add_line("200E");
        db.execute("INSERT INTO [Readings Block Table] (ID, HeaderID, BaseFrequency, BlockNumber) VALUES (1, 1, 0.125, 1)");
        for (long id : {1L, 2L}) {
            add(id, "200E", 15, 1,
                {{"c1", 0}, {"c2", 10}, {"p1", 20}, {"p2", 30}, {"ApparentResistivity", 100},
                 {"TransmitterCurrent", 1.5}, {"DecoupledPhase", -7}, {"MAG_1", 100}, {"MAG_3", id == 1 ? 60 : 80},
                 {"MAG_5", 40}, {"MAG_7", 20}, {"MAG_9", 10}, {"PHI_1", -10}, {"PHI_3", -10}, {"PHI_5", -10},
                 {"PHI_7", -10}, {"PHI_9", -10}});
        }
        set_mask(2, "Mask_A", "SKPA");
        st.kind = OutputKind::zonge;
        st.value_code = kValueMean;
        st.line = "200E";
    }
};

TEST_F(CrLine, HarmonicsFollowMaskCAndTheCheckBoxTakesTheDcPhaseFromThem) {
    for (bool real_imaginary : {false, true}) {
        st.decouple_real_imaginary = real_imaginary;
        const std::string avg = folder + (real_imaginary ? "ri.avg" : "mp.avg");
        ui.files({avg});
        ASSERT_EQ(run(), 3);
        const auto l = lines_of(avg);
        ASSERT_EQ(l.size(), 4u + 6) << real_imaginary;
        // DC line: the DecoupledPhase column, or the harmonics' three-point value.
        EXPECT_THAT(l[4], HasSubstr(real_imaginary ? "   -10.0  1.0000e+0" : "    -7.0  1.0000e+0")) << real_imaginary;
        // Third harmonic: both readings (60 and 80).
        EXPECT_THAT(l[6], HasSubstr(" 0.375 Ex  1.5   7.0000e+1   -10.0")) << real_imaginary;
        const auto sgc = lines_of(companion_path(avg, "sgc"));
        EXPECT_EQ(sgc.back(), real_imaginary ? "15.00\t1\t1.0000e+2\t-10.0" : "15.00\t1\t1.0000e+2\t-7.0");
    }
}

// A complex-resistivity RIP survey: receivers 1001 (azimuth 45) and 2001
// (azimuth 90); transmitter 5 read at both, transmitter 7 at both too, so
// that grouping by receiver reorders the transmitters' cells.
class RipSurvey : public OutputSurveyTest {
public:
    void SetUp() override {
        prepare("Complex Resistivity", "RIP");
        add_line("1001", 50);
        db.execute("INSERT INTO [Receiver Location Table] (ID, RxEast, RxNorth, RxElevation, RxAzimuth) "
                   "VALUES (1001, 1500, 2500, 320, 45), (2001, 1600, 2500, 321, 90)");
        db.execute("INSERT INTO [Readings Block Table] (ID, HeaderID, BaseFrequency, BlockNumber) "
                   "VALUES (1, 1, 0.125, 1)");
        // Magnitudes 100, 60, 40, 20, 10 mV at 2 A: 0.05, 0.03, 0.02, 0.01, 0.005 per ampere.
        reading(1, 5, 1001, 45, 2);
        reading(2, 5, 2001, 90, 2);
        reading(3, 7, 2001, 90, 2);
        reading(4, 7, 1001, 45, 2);
        reading(5, 7, 1001, 45, kNullValue);  // no current: out of the magnitudes
        st.kind = OutputKind::zonge;
        st.value_code = kValueMean;
        st.decouple_real_imaginary = true;  // the frame's choice for RIP surveys
    }
    void reading(long id, long tx, long rx, double azimuth, double amps) {
        std::map<std::string, double> c{{"TxID", tx}, {"RxID", rx}, {"RxAzimuth", azimuth},
                                        {"TransmitterCurrent", amps}, {"ApparentResistivity", 1}};
        const double mags[] = {100, 60, 40, 20, 10};
        const char* const mag_columns[] = {"MAG_1", "MAG_3", "MAG_5", "MAG_7", "MAG_9"};
        const char* const phase_columns[] = {"PHI_1", "PHI_3", "PHI_5", "PHI_7", "PHI_9"};
        for (int k = 0; k < 5; ++k) {
            c[mag_columns[k]] = mags[k];
            c[phase_columns[k]] = -10;
        }
        add(id, "1001", static_cast<double>(rx), 1, c);
        db.execute("UPDATE [Readings Data Table] SET ReadingDataType = 'Ex' WHERE ID = ?", {Value(id)});
    }
};

TEST_F(RipSurvey, AvgGroupedByReceiverWithMagnitudesPerAmpere) {
    ui.files({folder + "rip.avg"});
    ASSERT_EQ(run(), 2);
    EXPECT_THAT(last_written, ElementsAre(folder + "rip.avg", folder + "rip.mde"));
    EXPECT_FALSE(file_exists(folder + "rip.sgc"));
    EXPECT_EQ(counter, 4);  // one cell per transmitter and receiver
    const auto avg = lines_of(folder + "rip.avg");
    ASSERT_EQ(avg.size(), 4u + 4 * 6);
    EXPECT_THAT(avg[0], ::testing::StartsWith("\\ CRAVG : " + file_name(path) + " (KORVEL  V4.01) 15/03/2023 USING : Mean"));
    EXPECT_EQ(avg[1], "$ ASPACE=  50.0m");
    EXPECT_EQ(avg[2], "skp     Tx       Rx    PltPt    NSp  Freq Cmp Amps Magnitude  Phase    Real       Imag      %Mag   sPhz ");
    EXPECT_EQ(avg[3], "\\");
    // Receiver 1001 first, from both transmitters, then 2001.
    std::vector<std::string> cells;
    for (std::size_t i = 4; i < avg.size(); i += 6) cells.push_back(avg[i].substr(2, 19));
    EXPECT_THAT(cells, ElementsAre("         5     1001", "         7     1001", "         5     2001",
                                   "         7     2001"));
    // DC: (15 x 0.05 - 10 x 0.03 + 3 x 0.02) / 8 per ampere, phase -10.
    EXPECT_EQ(avg[4], " 2         5     1001  1001.00   1.0 0.000 Ex  2.0   6.3750e-2   -10.0  1.0000e+0  0.0000e+0    0.0    0.0");
    // Harmonics: real and imaginary parts relative to the fundamental's real part.
    EXPECT_EQ(avg[5], " 2         5     1001  1001.00   1.0 0.125 Ex  2.0   5.0000e-2   -10.0  1.0000e+0 -1.0000e-2    0.0    0.0");
    EXPECT_THAT(avg[9], HasSubstr(" 1.125 Ex  2.0   5.0000e-3   -10.0  1.0000e-1 -1.0000e-3"));
    // Receiver 2001 is the second receiver: NSp 2.
    EXPECT_EQ(avg[16].substr(0, 37), " 2         5     2001  2001.00   2.0 ");
    const auto mde = lines_of(folder + "rip.mde");
    EXPECT_EQ(mde.front(), "$ CLIENT= VARANTE EXPLORATION PTY. LIMITED");
    EXPECT_EQ(mde.back(), "$ UNITS= metres");
}

TEST_F(RipSurvey, AReceiverWithoutAnyCurrentIsLeftOut) {
    db.execute("UPDATE [Readings Data Table] SET TransmitterCurrent = -99999 WHERE RxID = 2001");
    ui.files({folder + "rip.avg"});
    ASSERT_EQ(run(), 2);
    EXPECT_EQ(counter, 2);
    for (const std::string& l : lines_of(folder + "rip.avg")) EXPECT_THAT(l, ::testing::Not(HasSubstr("2001")));
}

TEST_F(RipSurvey, RefusedStatisticAndCancelledDialogWriteNothing) {
    st.value_code = kValueStdDev;
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(ui.messages().back(), "Please select Mean, Median, Minimum or Maximum Output value");
    st.value_code = kValueMean;
    ui.files({});
    EXPECT_EQ(run(), -1);
    EXPECT_THAT(ui.messages(), ::testing::Not(::testing::Contains("Data output completed")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The whole path: a GDP complex-resistivity RIP file imported with its
// location files and written by --export=zonge, as the Output menu writes it.
TEST(RipBatch, ImportedGdpSurveyExportsItsZongeFiles) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / ("rip_batch_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string data = KORVEL_TEST_DATA "/../../import/data/";
    const std::string iph = (dir / "rip.iph").string(), mdb = (dir / "rip.mdb").string();
    const std::string avg = (dir / "rip.avg").string();
    const testing::BatchRun batch = testing::build_rip_survey(data, iph, mdb, avg);
    ASSERT_EQ(batch.status, kBatchOk) << batch.errors;
    const auto lines = OutputSurveyTest::lines_of(avg);
    // Receiver 1001 (one block, 2.5 A) then 2001 (two blocks, 2.5 A and 2 A).
    ASSERT_EQ(lines.size(), 4u + 2 * 6);
    EXPECT_EQ(lines[4].substr(0, 37), " 2         5     1001  1001.00   1.0 ");
    EXPECT_EQ(lines[10].substr(0, 37), " 2         5     2001  2001.00   2.0 ");
    EXPECT_THAT(lines[5], HasSubstr(" 0.125 Ex  2.5"));
    EXPECT_THAT(lines[11], HasSubstr(" 0.125 Ex  2.3"));  // (2.5 + 2.5 + 2 + 2) / 4
    EXPECT_TRUE(file_exists((dir / "rip.mde").string()));
    EXPECT_FALSE(file_exists((dir / "rip.sgc").string()));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvel
