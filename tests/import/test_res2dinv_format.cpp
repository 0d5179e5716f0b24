// Res2dinv data files: the general array with IP, the classic arrays'
// electrode positions, and damaged files.

#include "import/res2dinv_format.h"
#include "measurement_file_support.h"

#include <cmath>

namespace korvel {
namespace {

using namespace korvel::test;

TEST(Res2dinvFormat, GeneralArrayWithIpInMsec) {
    ElectrodeFile f;
    // read_res2dinv_file returns an empty message when the file is read, so any text here is the
    // reason the fixture was refused.
    ASSERT_EQ(read_res2dinv_file(fixture("res2dinv_general_ip.dat"), f), "");
    ASSERT_EQ(f.measurements.size(), 4u);
    // The IP windows hold chargeabilities placed by the file's timing: a 100 ms delay and one
    // window 500 ms wide.
    EXPECT_TRUE(f.windows_are_chargeabilities);
    EXPECT_DOUBLE_EQ(f.timing.delay_ms, 100);
    ASSERT_EQ(f.timing.widths_ms, std::vector<double>{500});

    const ElectrodeMeasurement& wenner = f.measurements[0];
    expect_position(wenner.a, 0, 0, 0);
    expect_position(wenner.b, 3, 0, 0);
    expect_position(wenner.m, 1, 0, 0);
    expect_position(wenner.n, 2, 0, 0);
    EXPECT_DOUBLE_EQ(wenner.resistance, 1.25);  // measurement type 1
    // A type 1 value goes to resistance, so no apparent resistivity is kept from the file and the
    // field stays null.
    EXPECT_EQ(wenner.file_rhoa, kNullValue);
    ASSERT_EQ(wenner.windows.size(), 1u);
    EXPECT_DOUBLE_EQ(wenner.windows[0].start_ms, 100);
    EXPECT_DOUBLE_EQ(wenner.windows[0].width_ms, 500);
    EXPECT_DOUBLE_EQ(wenner.windows[0].value, 10);  // 5 msec over 0.5 s

    // The second point's N carries a depth of 0.5, and its negative resistance is kept as read.
    expect_position(f.measurements[1].n, 3, 0, 0.5);
    EXPECT_DOUBLE_EQ(f.measurements[1].resistance, -0.4);
    // Three electrodes: A M N with B remote; two: A M.
    const ElectrodeMeasurement& pd = f.measurements[2];
    // With three electrodes B is remote; with two, B and N both are.
    EXPECT_TRUE(pd.b.remote);
    expect_position(pd.m, 1, 0, 0);
    expect_position(pd.n, 2, 0, 0);
    const ElectrodeMeasurement& pp = f.measurements[3];
    EXPECT_TRUE(pp.b.remote);
    EXPECT_TRUE(pp.n.remote);
    expect_position(pp.a, 5, 0, 0);
    expect_position(pp.m, 6, 0, 0);
    EXPECT_DOUBLE_EQ(pp.windows[0].value, 1);
}

TEST(Res2dinvFormat, ClassicDipoleDipoleByMidPointWithIpInMvPerV) {
    ElectrodeFile f;
    ASSERT_EQ(read_res2dinv_file(fixture("res2dinv_dd_mid_ip.dat"), f), "");
    ASSERT_EQ(f.measurements.size(), 3u);
    const ElectrodeMeasurement& m = f.measurements[0];
    // Stated by a mid point of 10 with a = 2 and n = 1, the array spans a(n + 2) = 6: B at 10 - 3,
    // A at 10 - 1, M at 10 + 1, N at 10 + 3.
    expect_position(m.b, 7, 0, 0);
    expect_position(m.a, 9, 0, 0);
    expect_position(m.m, 11, 0, 0);
    expect_position(m.n, 13, 0, 0);
    // The file's apparent resistivity is kept, and resistance is derived from it by dividing by K.
    EXPECT_DOUBLE_EQ(m.file_rhoa, 150.5);
    // R from the dipole-dipole's K = pi n (n + 1) (n + 2) a = 12 pi.
    EXPECT_NEAR(m.resistance, 150.5 / (12 * std::acos(-1.0)), 1e-6);
    // Values given in mV/V are stored unchanged, with the delay and width the file states.
    EXPECT_DOUBLE_EQ(m.windows[0].value, 12.1);
    EXPECT_DOUBLE_EQ(m.windows[0].start_ms, 120);
    EXPECT_DOUBLE_EQ(m.windows[0].width_ms, 460);
    // Mid points need not fall on whole spacings: the third point's electrodes sit at half units.
    expect_position(f.measurements[2].b, 10.5, 0, 0);
    expect_position(f.measurements[2].n, 17.5, 0, 0);
}

// x a [n] rho of each classic array, stated by its first electrode.
TEST(Res2dinvFormat, ClassicArraysPlaceTheirElectrodes) {
    // R marks a remote electrode in the expected table; no case expects an x of -1, so it cannot
    // clash with a real position.
    constexpr double R = -1;  // remote
    // Each case gives the expected x of A, B, M and N for one row; in the reverse pole-dipole case
    // a negative n puts M at 1 and N at 0, before A at 3.
    const struct {
        int type;
        std::string row;
        double a, b, m, n;
    } cases[] = {
        {1, "0 2 100", 0, 6, 2, 4},         // Wenner alpha
        {2, "4 2 100", 4, R, 6, R},         // pole-pole
        {3, "0 1 2 100", 1, 0, 3, 4},       // dipole-dipole: B A M N
        {4, "0 1 100", 1, 0, 2, 3},         // Wenner beta
        {5, "0 1 100", 0, 2, 1, 3},         // Wenner gamma
        {6, "0 1 2 100", 0, R, 2, 3},       // pole-dipole forward
        {6, "0 1 -2 100", 3, R, 1, 0},      // pole-dipole reverse
        {7, "0 1 2 100", 0, 5, 2, 3},       // Wenner-Schlumberger
    };
    for (const auto& c : cases) {
        const std::string text = "L\n1.0\n" + std::to_string(c.type) + "\n1\n0\n0\n" + c.row + "\n0,0,0,0\n";
        ElectrodeFile f;
        // parse_res2dinv takes lines already split, so no file is needed.
        parse_res2dinv(text_lines(text), f);
        ASSERT_EQ(f.measurements.size(), 1u) << text;
        const ElectrodeMeasurement& m = f.measurements[0];
        const ElectrodePosition* got[4] = {&m.a, &m.b, &m.m, &m.n};
        const double want[4] = {c.a, c.b, c.m, c.n};
        for (int k = 0; k < 4; ++k) {
            // Remote electrodes are checked by flag only; their x is not compared.
            EXPECT_EQ(got[k]->remote, want[k] == R) << text << " electrode " << k;
            if (want[k] != R) {
                EXPECT_DOUBLE_EQ(got[k]->x, want[k]) << text << " electrode " << k;
            }
        }
        EXPECT_DOUBLE_EQ(m.file_rhoa, 100);
        EXPECT_TRUE(m.windows.empty());
    }
}

TEST(Res2dinvFormat, DamagedFilesNameTheLine) {
    const struct {
        std::string text, message;
    } cases[] = {
        {"L\n1.0\n3\n3\n0\n0\n0 1 1 100\n0 1 2 90\n", "Line 8: the file ends before every data point is read"},
        {"L\n1.0\n8\n", "Line 3: array type 8 is not read"},
        {"L\n0\n3\n", "Line 2: the unit electrode spacing is not positive"},
        {"L\n1.0\n3\n1\n0\n0\n0 1 x 100\n", "Line 7: a data value is not a number: \"x\""},
        {"L\n1.0\n3\n1\n0\n0\n0 1 0 100\n", "Line 7: the factor n is zero"},
        {"L\n1.0\n3\n1\n0\n1\nChargeability\nmV/V\n0.1 0.5\n0 1 1 100\n", "Line 10: the IP value is missing"},
        {"L\n1.0\n11\n0\nType\n0\n1\n1\n0\n5 0 0 1 0 2 0 3 0 4 0 7\n",
         "Line 10: the number of electrodes is not a whole number from 2 to 4"},
        {"L\n1.0\n11\n0\nType\n0\n1\n1\n0\n4 0 0 1 0 2 0\n",
         "Line 10: a data point of 4 electrodes needs their x and z and a value"},
        {"L\n1.0\n3\n1.5\n", "Line 4: the number of data points is not a whole number from 0 to 10000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_failure(parse_res2dinv, c.text), c.message) << c.text;
}

}  // namespace
}  // namespace korvel
