// MPT DAS-1 data files: the real time-domain file, a file whose windows are
// not chargeabilities with a row the receiver could not measure, and
// damaged files.

#include "import/das1_format.h"
#include "measurement_file_support.h"

namespace korvel {
namespace {

using namespace korvel::test;

// The reader reports success as an empty string, so comparing against "" checks success and prints
// any failure message. None of the 570 rows is refused.
TEST(Das1Format, RealTimeDomainFileGivesEveryRowWithItsWindows) {
    ElectrodeFile f;
    ASSERT_EQ(read_das1_file(receiver_file("das1_td_2000ms.Data"), f), "");
    EXPECT_EQ(f.instrument, "MPT DAS-1");
    ASSERT_EQ(f.measurements.size(), 570u);
    EXPECT_TRUE(f.refused.empty());
    EXPECT_TRUE(f.windows_are_chargeabilities);  // #TChrg
    // #TW01..#TW34; #TW35 of no width is no window.
    ASSERT_EQ(f.timing.widths_ms.size(), 34u);
    EXPECT_DOUBLE_EQ(f.timing.delay_ms, 10);
    // The widths differ: index 8 is 40 ms and index 9 is 20 ms. Window start times therefore have
    // to be summed width by width, not taken as a multiple of one width.
    EXPECT_DOUBLE_EQ(f.timing.widths_ms[8], 40);
    EXPECT_DOUBLE_EQ(f.timing.widths_ms[9], 20);
    EXPECT_DOUBLE_EQ(f.timing.widths_ms[33], 80);
    // The on-time is a quarter of the cycle: 0.125 Hz gives an 8000 ms period, and 8000 / 4 = 2000
    // ms.
    EXPECT_DOUBLE_EQ(f.timing.on_time_ms, 2000);  // 0.125 Hz

    const ElectrodeMeasurement& m = f.measurements.front();
    expect_position(m.a, 1, 0, 0);
    // B lies at x 0 and A at x 1. Positions come from the electrode table, not from the order of
    // the electrodes in the row.
    expect_position(m.b, 0, 0, 0);
    expect_position(m.m, 2, 0, 0);
    expect_position(m.n, 3, 0, 0);
    EXPECT_EQ(m.a.cable, 1);
    // Electrode 001,02 sits at x 1, as in the damaged-file header below, where 001,02 is listed as
    // "1 0 0".
    EXPECT_EQ(m.a.electrode, 2);
    EXPECT_EQ(m.quadripole, 1);
    EXPECT_DOUBLE_EQ(m.resistance, 2.53282399);
    // The stack deviation is stored as a percentage of the resistance: 100 * 0.0080827 /
    // 2.53282399 ≈ 0.319.
    EXPECT_DOUBLE_EQ(m.stack_deviation, 100 * 0.0080827 / 2.53282399);
    EXPECT_DOUBLE_EQ(m.voltage_mv, 651.3811);
    EXPECT_DOUBLE_EQ(m.current_ma, 257.17586);
    EXPECT_DOUBLE_EQ(m.contact_resistance, 556);
    EXPECT_EQ(m.stacks, 2);
    EXPECT_DOUBLE_EQ(m.when, day(2018, 11, 5, 12, 21, 13));
    ASSERT_EQ(m.windows.size(), 34u);
    EXPECT_DOUBLE_EQ(m.windows[0].start_ms, 10);
    EXPECT_DOUBLE_EQ(m.windows[0].value, 12.648);
    // Window deviations follow the same percentage rule against the window's own value: 100 *
    // 0.0137707 / 12.648 ≈ 0.109.
    EXPECT_DOUBLE_EQ(m.windows[0].deviation, 100 * 0.0137707 / 12.648);
    // Window 9 starts after the 10 ms delay plus the nine windows before it. That is eight windows
    // of 20 ms and window 8 of 40 ms, so 10 + 160 + 40 = 210.
    EXPECT_DOUBLE_EQ(m.windows[9].start_ms, 10 + 8 * 20 + 40);
    const ElectrodeMeasurement& last = f.measurements.back();
    EXPECT_EQ(last.quadripole, 69);
    expect_position(last.n, 31, 0, 0);
    EXPECT_DOUBLE_EQ(last.current_ma, 170.44588);
    EXPECT_DOUBLE_EQ(last.contact_resistance, 875);
}

TEST(Das1Format, WithoutTChrgTheWindowsAreKeptButAreNotChargeabilities) {
    ElectrodeFile f;
    ASSERT_EQ(read_das1_file(fixture("das1_no_chargeability.Data"), f), "");
    EXPECT_FALSE(f.windows_are_chargeabilities);
    ASSERT_EQ(f.measurements.size(), 2u);
    // At 0.25 Hz the period is 4000 ms, and a quarter of it is 1000 ms.
    EXPECT_DOUBLE_EQ(f.timing.on_time_ms, 1000);  // 0.25 Hz
    ASSERT_EQ(f.refused.size(), 1u);
    EXPECT_EQ(f.refused[0].record, 2);
    // The refused row is counted and its receiver message is kept word for word. The other two
    // rows are still read.
    EXPECT_EQ(f.refused[0].reason, "TX Resist. out of range");

    const ElectrodeMeasurement& m = f.measurements[1];
    EXPECT_EQ(m.quadripole, 3);
    EXPECT_EQ(m.a.cable, 2);
    expect_position(m.a, 0, 5, 0);
    expect_position(m.b, 6, 0, -0.5);
    // A negative resistance and voltage are kept with their sign, not made positive.
    EXPECT_DOUBLE_EQ(m.resistance, -0.25);
    EXPECT_DOUBLE_EQ(m.voltage_mv, -25);
    EXPECT_EQ(m.stacks, 3);
    ASSERT_EQ(m.windows.size(), 3u);
    // The third window starts after the 20 ms delay and the first two widths, 40 and 60 ms: 20 +
    // 40 + 60 = 120.
    EXPECT_DOUBLE_EQ(m.windows[2].start_ms, 20 + 40 + 60);
    EXPECT_DOUBLE_EQ(m.windows[2].width_ms, 100);
    EXPECT_DOUBLE_EQ(m.windows[2].value, -4);
    EXPECT_DOUBLE_EQ(m.windows[2].deviation, 5);
    EXPECT_DOUBLE_EQ(m.contact_resistance, 1500);
    // A lies at y 5 and B at z -0.5, and the file is marked three_d.
    EXPECT_TRUE(f.three_d);
}

TEST(Das1Format, DamagedFilesNameTheLine) {
    const std::string head =
        "#TW01 40\n#elec_start\n001,01 0 0 0\n001,02 1 0 0\n001,03 2 0 0\n001,04 3 0 0\n#elec_end\n#data_start\n";
    const std::string row = "1 001,01 001,04 001,02 001,03 1.5 0.01 0.15 0.001 10 0.5 100 800 20240601_093015\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {"#TW01 40\n", "Line 1: the file has no #data_start"},
        {head + row, "Line 9: the data have no #data_end"},
        {head + "1 001,01 001,09 001,02 001,03 1.5\n#data_end\n",
         "Line 9: electrode B (001,09) is not in the electrode table"},
        {head + "1 001,01 001 001,02 001,03 1.5\n#data_end\n", "Line 9: electrode B is not \"cable,electrode\""},
        {head + "1 001,01 001,04 001,02 001,03 1.5 0.01 0.15 0.001 abc 0.5 100 800\n#data_end\n",
         "Line 9: IP window 1 is not a number: \"abc\""},
        {head + "1 001,01 001,04 001,02 001,03 1.5 0.01 0.15 0.001 10 0.5\n#data_end\n",
         "Line 9: the current is missing"},
        {"#elec_start\n001,01 0 zero 0\n#elec_end\n#data_start\n#data_end\n",
         "Line 2: electrode y is not a number: \"zero\""},
        {"#TW01 40\n#elec_start\n001,01 0 0 0\n", "Line 3: the electrode table has no #elec_end"},
    };
    // Each case breaks one thing in an otherwise valid file. The streamed text shows which input
    // produced a wrong message.
    for (const auto& c : cases) EXPECT_EQ(parse_failure(parse_das1, c.text), c.message) << c.text;
    // The same head and row, closed with #data_end, parse with no message. So each case above
    // fails only for its own defect.
    EXPECT_EQ(parse_failure(parse_das1, head + row + "#data_end\n"), "");
}

}  // namespace
}  // namespace korvel
