// ABEM Terrameter LS text exports: the real IP gradient and 3-D files, the
// timing of each settings block, the measurement log, and damaged tables.

#include "import/abem_ls_format.h"
#include "measurement_file_support.h"

#include "shell/text_file.h"

#include <algorithm>

namespace korvel {
namespace {

using namespace korvel::test;

TEST(AbemLsFormat, IpGradientFileGivesEveryRowWithItsWindowTimes) {
    ElectrodeFile f;
    // read_abem_ls_file returns "" on success, so a failing read prints its message here.
    ASSERT_EQ(read_abem_ls_file(receiver_file("abem_ls_ip_gradient.txt"), f), "");
    EXPECT_EQ(f.instrument, "ABEM Terrameter LS");
    EXPECT_EQ(f.serial, "LS24392001");
    ASSERT_EQ(f.measurements.size(), 1329u);
    EXPECT_TRUE(f.refused.empty());
    EXPECT_FALSE(f.three_d);
    EXPECT_TRUE(f.windows_are_chargeabilities);
    // IP_WindowSecList: the delay, then 20 widths; the current is on for
    // Acq_DelaySec + Acq_TimeSec.
    EXPECT_DOUBLE_EQ(f.timing.delay_ms, 10);
    ASSERT_EQ(f.timing.widths_ms.size(), 20u);
    EXPECT_DOUBLE_EQ(f.timing.widths_ms.front(), 10);
    EXPECT_DOUBLE_EQ(f.timing.widths_ms.back(), 290);
    EXPECT_DOUBLE_EQ(f.timing.on_time_ms, 2000);

    const ElectrodeMeasurement& m = f.measurements.front();
    expect_position(m.a, 108, 0, 0);
    expect_position(m.b, 126, 0, 0);
    expect_position(m.m, 118, 0, 0);
    expect_position(m.n, 120, 0, 0);
    EXPECT_DOUBLE_EQ(m.current_ma, 199.559);
    EXPECT_DOUBLE_EQ(m.voltage_mv, 274.215);
    EXPECT_DOUBLE_EQ(m.resistance, 1.3741);
    EXPECT_DOUBLE_EQ(m.file_rhoa, 148.007);
    EXPECT_DOUBLE_EQ(m.stack_deviation, 0.0830709);
    EXPECT_EQ(m.stacks, 3);
    EXPECT_EQ(m.quadripole, 1590);
    EXPECT_DOUBLE_EQ(m.when, day(2021, 12, 3, 12, 41, 47));
    ASSERT_EQ(m.windows.size(), 20u);
    EXPECT_DOUBLE_EQ(m.windows[0].start_ms, 10);
    EXPECT_DOUBLE_EQ(m.windows[0].width_ms, 10);
    EXPECT_DOUBLE_EQ(m.windows[0].value, 36.3789823821833);
    // The twenty widths add to 1860 ms and the windows follow one another, so the last one starts
    // at the delay plus the widths before it: 10 + 1860 − 290 = 1580 ms.
    EXPECT_DOUBLE_EQ(m.windows[19].start_ms, 10 + 1860 - 290);
    EXPECT_DOUBLE_EQ(m.windows[19].width_ms, 290);
    EXPECT_DOUBLE_EQ(m.windows[19].value, -0.765403201596294);
    EXPECT_EQ(f.measurements.back().quadripole, 2961);

    // The closing log: one note per event.
    ASSERT_EQ(f.notes.size(), 7u);
    // Each note starts with the log's date and time, followed by the event text.
    EXPECT_EQ(f.notes[2], "2021-12-03 12:00:51 Electrode test FAIL (OK:63 Bad:0 Fail:1 Forced Use:0)");
    EXPECT_EQ(f.notes[5], "2021-12-03 12:01:04 1 electrodes excluded");
}

TEST(AbemLsFormat, ThreeDFileKeepsNegativeResistancesAndTheLogDetails) {
    ElectrodeFile f;
    ASSERT_EQ(read_abem_ls_file(receiver_file("abem_ls_3d_dc.txt"), f), "");
    // One row has M and N at one place (its Rho-a is "INF"): refused.
    ASSERT_EQ(f.measurements.size(), 1861u);
    ASSERT_EQ(f.refused.size(), 1u);
    EXPECT_EQ(f.refused[0].record, 333);
    EXPECT_EQ(f.refused[0].reason, "M and N at the same position");
    EXPECT_TRUE(f.three_d);
    // A DC-only file has no IP windows, so it has no timing widths and no windows on any row.
    EXPECT_TRUE(f.timing.widths_ms.empty());
    const auto negative = std::count_if(f.measurements.begin(), f.measurements.end(),
                                        [](const ElectrodeMeasurement& m) { return m.resistance < 0; });
    // Negative resistances stay as measurements; only the row with M and N together is refused.
    EXPECT_EQ(negative, 28);
    const ElectrodeMeasurement& m = f.measurements.front();
    expect_position(m.a, 24, 19.5, 0);
    expect_position(m.b, 24, 28.5, 0);
    expect_position(m.m, 24, 25.5, 0);
    expect_position(m.n, 24, 26.5, 0);
    EXPECT_TRUE(m.windows.empty());
    // Events with the receiver's lines joined; text already in UTF-8 stays.
    ASSERT_EQ(f.notes.size(), 21u);
    EXPECT_EQ(f.notes[3], "2021-09-30 08:35:17 NEGATIVE RESISTIVITY; Tx  :1-1 1-11 502mA; "
                          "Rx09:3-5 3-6 dV=-30.14mV ( -20.95mV 41.95mV 50.58mV -7.085mV); "
                          "Rx12:3-3 3-4 dV=-1.146mV ( -11.24mV -7.902mV -2.578mV -3.822mV)");
    EXPECT_NE(f.notes[5].find("dV=-33.94\xEF\xBF\xBDV"), std::string::npos) << f.notes[5];
}

// A table header with two IP columns, so the settings in force must give a delay plus exactly two
// widths.
constexpr const char* kTable =
    "Time\tMeasID\tDPID\tA(x)\tA(y)\tA(z)\tB(x)\tB(y)\tB(z)\tM(x)\tM(y)\tM(z)\tN(x)\tN(y)\tN(z)\tNote\t"
    "I(mA)\tU(V)\tR(Ohm)\tIP #1(mV/V)\tIP #2(mV/V)\n";

// Builds one settings block: the "in use from" time, then IP_WindowSecList in seconds, with the
// delay first and then each width.
std::string settings(const std::string& time, const std::string& windows) {
    return "Acquirement settings in use from time " + time + "\n\t- IP_WindowSecList: " + windows + "\n";
}

TEST(AbemLsFormat, EachRowTakesTheSettingsInForceAtItsTime) {
    const std::string text = "Task name: T\n" + settings("2024-06-01 09:00:00", "0.02 0.1 0.2") +
                             settings("2024-06-01 10:00:00", "0.04 0.3 0.3") + kTable +
                             "2024-06-01 09:30:00\t1\t1\t0\t0\t0\t6\t0\t0\t2\t0\t0\t4\t0\t0\t\t100\t0.5\t5\t10\t8\n"
                             "2024-06-01 10:30:00\t2\t2\t0\t0\t0\t6\t0\t0\t2\t0\t0\t4\t0\t0\t\t100\t-0.5\t-5\t9\t7\n"
                             "2024-06-01 10:31:00\t3\t3\t0\t0\t0\t6\t0\t0\t2\t0\t0\t4\t0\t0\tTX error\t\t\t\t\t\n"
                             "\n--------------------\nMeasurement log:\nTime\tDescription\n"
                             "2024-06-01 10:32:00\tInstrument\tRx01 dV=2.5\xB5V\n";
    ElectrodeFile f;
    parse_abem_ls(text_lines(text), f);
    ASSERT_EQ(f.measurements.size(), 2u);
    // Row one (09:30) falls under the 09:00 settings. A delay of 0.02 s and widths of 0.1 and 0.2
    // s give windows at 20 and 120 ms, 100 and 200 ms wide. Row two (10:30) takes the 10:00 block,
    // so its windows start at 40 ms and 40 + 300 = 340 ms.
    const auto& early = f.measurements[0].windows;
    const auto& late = f.measurements[1].windows;
    ASSERT_EQ(early.size(), 2u);
    EXPECT_DOUBLE_EQ(early[1].start_ms, 120);
    EXPECT_DOUBLE_EQ(early[1].width_ms, 200);
    EXPECT_DOUBLE_EQ(late[0].start_ms, 40);
    EXPECT_DOUBLE_EQ(late[1].start_ms, 340);
    EXPECT_DOUBLE_EQ(late[1].width_ms, 300);
    EXPECT_DOUBLE_EQ(f.measurements[1].resistance, -5);
    // A row without a reading is refused with the receiver's note.
    ASSERT_EQ(f.refused.size(), 1u);
    EXPECT_EQ(f.refused[0].reason, "TX error");
    EXPECT_EQ(f.refused[0].record, 9);  // its line
    // An ISO 8859-15 micro sign in the log comes through as UTF-8.
    EXPECT_EQ(f.notes, std::vector<std::string>{"2024-06-01 10:32:00 Rx01 dV=2.5\xC2\xB5V"});
}

TEST(AbemLsFormat, DamagedFilesNameTheLine) {
    const std::string ok_settings = settings("2024-06-01 09:00:00", "0.02 0.1 0.2");
    const std::string row = "2024-06-01 09:30:00\t1\t1\t0\t0\t0\t6\t0\t0\t2\t0\t0\t4\t0\t0\t\t100\t0.5\t5\t10\t8\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {"Task name: T\n", "Line 1: the file has no table of measurements (no \"Time\", \"A(x)\" header)"},
        {"Task name: T\n" + std::string(kTable) + row,
         "Line 2: the settings state no IP_WindowSecList for the table's 2 IP windows"},
        {"Task name: T\n" + settings("2024-06-01 09:00:00", "0.1 0.2 0.3 0.4") + kTable + row,
         "Line 4: the settings state no IP_WindowSecList for the table's 2 IP windows"},
        {"Time\tA(x)\tB(x)\n", "Line 1: the table has no A(y) column"},
        {ok_settings + kTable + "2024-06-01 09:30:00\t1\t1\t0\t0\t0\t6\t0\t0\tx2\t0\t0\t4\t0\t0\t\t100\t0.5\t5\t10\t8\n",
         "Line 4: M(x) is not a number: \"x2\""},
        {ok_settings + kTable + "2024-06-01 09:30:00\t1\t1\t0\t0\t0\t6\t0\t0\t2\t0\t0\t4\t0\t0\t\t100\t0.5\t5\t1e999\t8\n",
         "Line 4: IP #1(mV/V) is not a number: \"1e999\""},
    };
    // parse_failure returns "" when parsing succeeds, so a case that wrongly reads shows up here
    // as an empty message.
    for (const auto& c : cases) EXPECT_EQ(parse_failure(parse_abem_ls, c.text), c.message) << c.text;
}

TEST(AbemLsFormat, RecognisedByItsHeader) {
    std::vector<std::string> lines;
    ASSERT_TRUE(read_all_lines(receiver_file("abem_ls_3d_dc.txt"), lines));
    // Only the first 20 lines are passed, so recognition has to work from the head of the file
    // alone.
    lines.resize(20);
    EXPECT_TRUE(looks_like_abem_ls(lines));
    // A "Task name" line on its own is not enough, and a file with other markers is not taken.
    EXPECT_FALSE(looks_like_abem_ls(text_lines("Task name: T\nsomething else\n")));
    EXPECT_FALSE(looks_like_abem_ls(text_lines("#IVersion 11\n#data_start\n")));
}

}  // namespace
}  // namespace korvel
