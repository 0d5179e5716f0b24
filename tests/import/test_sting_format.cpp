// AGI SuperSting files: the real pole-dipole file with its far electrode, an
// IP file in feet with contact resistances beside it, and damaged records.

#include "import/sting_format.h"
#include "measurement_file_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace korvel {
namespace {

using namespace korvel::test;

TEST(StingFormat, RealPoleDipoleFileKeepsItsFarElectrodeAndNegativeValues) {
    ElectrodeFile f;
    // read_sting_file returns an empty string when the file is read and a message otherwise, so
    // every check below depends on this one passing.
    ASSERT_EQ(read_sting_file(receiver_file("sting_pole_dipole_3d.stg"), f), "");
    EXPECT_EQ(f.instrument, "AGI SuperSting");
    EXPECT_EQ(f.serial, "SS1301174");
    EXPECT_EQ(f.units, LengthUnit::metres);
    ASSERT_EQ(f.measurements.size(), 3122u);
    // This file has no IP slots, so no window widths are set up.
    EXPECT_TRUE(f.timing.widths_ms.empty());
    const auto negative = std::count_if(f.measurements.begin(), f.measurements.end(),
                                        [](const ElectrodeMeasurement& m) { return m.resistance < 0; });
    // Negative resistances are kept as read, with their sign: 938 of the 3122 readings.
    EXPECT_EQ(negative, 938);
    // B stands 304.8 m off the line: remote, its position kept as given, and
    // the file is one line along x.
    EXPECT_TRUE(std::all_of(f.measurements.begin(), f.measurements.end(),
                            [](const ElectrodeMeasurement& m) { return m.b.remote && !m.a.remote && !m.n.remote; }));
    // B's 304.8 m offset in y does not make the file three-dimensional, because B is remote.
    EXPECT_FALSE(f.three_d);

    // Quadripoles are numbered from 1, so index 100 holds quadripole 101.
    const ElectrodeMeasurement& m = f.measurements[100];
    EXPECT_EQ(m.quadripole, 101);
    EXPECT_DOUBLE_EQ(m.resistance, 0.198693);
    EXPECT_DOUBLE_EQ(m.stack_deviation, 0.5);  // tenths of a percent
    EXPECT_DOUBLE_EQ(m.current_ma, 68);
    // The voltage is derived as resistance times current: 0.198693 ohm × 68 mA = 13.511124 mV.
    EXPECT_DOUBLE_EQ(m.voltage_mv, 0.198693 * 68);
    EXPECT_DOUBLE_EQ(m.file_rhoa, 116.159);
    EXPECT_DOUBLE_EQ(m.when, day(2019, 3, 27, 10, 24, 55));
    expect_position(m.a, 0.9144, 0, 0);
    EXPECT_DOUBLE_EQ(m.b.y, 304.8);
    expect_position(m.m, 10.9728, 0, 0);
    expect_position(m.n, 12.192, 0, 0);
}

TEST(StingFormat, IpSlotsBecomeWindowsInMvPerVAndContactResistancesComeFromTheCrsFile) {
    ElectrodeFile f;
    ASSERT_EQ(read_sting_file(fixture("sting_ip_feet.stg"), f), "");
    EXPECT_EQ(f.units, LengthUnit::feet);
    ASSERT_EQ(f.measurements.size(), 2u);
    // The time constant 2 is taken in seconds, so the current-on time is 2000 ms.
    EXPECT_DOUBLE_EQ(f.timing.on_time_ms, 2000);
    ASSERT_EQ(f.timing.widths_ms.size(), 6u);

    const ElectrodeMeasurement& m = f.measurements[0];
    ASSERT_EQ(m.windows.size(), 6u);
    // 12, the expected total chargeability below, is the mean of these six values,
    // (20+16+12+10+8+6)/6 = 72/6; the six widths are equal.
    const double expected[6] = {20, 16, 12, 10, 8, 6};
    for (int k = 0; k < 6; ++k) {
        // Windows lie end to end from current-off: window k starts at 260·k, so the last, k = 5,
        // starts at 1300 ms.
        EXPECT_DOUBLE_EQ(m.windows[k].start_ms, 260.0 * k);
        EXPECT_DOUBLE_EQ(m.windows[k].width_ms, 260);
        EXPECT_NEAR(m.windows[k].value, expected[k], 1e-9);
    }
    EXPECT_NEAR(m.total_chargeability, 12, 1e-9);
    // The largest of A 1200, B 900, M 850, N 3400 ohm.
    EXPECT_DOUBLE_EQ(m.contact_resistance, 3400);
    EXPECT_FALSE(m.b.remote);

    const ElectrodeMeasurement& second = f.measurements[1];
    EXPECT_DOUBLE_EQ(second.resistance, -0.5);
    EXPECT_DOUBLE_EQ(second.file_rhoa, -31.4159);
    EXPECT_NEAR(second.windows[0].value, -5, 1e-9);
    // This N lies at z = -1, and that depth does not match its .crs entry.
    expect_position(second.n, 30, 0, -1);
    // N at z = -1 is not in the .crs file; the others are.
    EXPECT_DOUBLE_EQ(second.contact_resistance, 3400);
    // The units AGI leaves open are said, with the time constant as taken.
    ASSERT_EQ(f.assumptions.size(), 1u);
    // Both the slot unit and the time constant are stated in one assumption message, not in two.
    EXPECT_NE(f.assumptions[0].find("1000 times larger"), std::string::npos) << f.assumptions[0];
    EXPECT_NE(f.assumptions[0].find("the time constant 2 is the current-on time: 2000 ms."), std::string::npos)
        << f.assumptions[0];
}

// Slot readings in ms by default, the assumption said with the way to read
// them in seconds; in seconds when asked, every chargeability 1000 times
// the ms reading's.
TEST(StingFormat, SlotReadingsInSecondsWhenAskedAreAThousandTimesTheMsReading) {
    // The same file is read twice: once with slot readings in ms (the default) and once in
    // seconds.
    ElectrodeFile ms, s;
    ASSERT_EQ(read_sting_file(fixture("sting_ip_feet.stg"), ms), "");
    ASSERT_EQ(read_sting_file_slots_in(fixture("sting_ip_feet.stg"), s, true), "");
    ASSERT_EQ(s.measurements.size(), ms.measurements.size());
    for (std::size_t i = 0; i < s.measurements.size(); ++i) {
        ASSERT_EQ(s.measurements[i].windows.size(), 6u);
        for (int k = 0; k < 6; ++k) {
            // Each value is scaled by 1000 and then compared within an absolute tolerance of 1e-6.
            EXPECT_NEAR(s.measurements[i].windows[k].value, 1000 * ms.measurements[i].windows[k].value, 1e-6);
            EXPECT_DOUBLE_EQ(s.measurements[i].windows[k].width_ms, ms.measurements[i].windows[k].width_ms);
        }
        EXPECT_NEAR(s.measurements[i].total_chargeability, 1000 * ms.measurements[i].total_chargeability, 1e-6);
    }
    EXPECT_NE(ms.assumptions.at(0).find("--sting-ip-seconds"), std::string::npos) << ms.assumptions[0];
    EXPECT_NE(s.assumptions.at(0).find("in seconds, as AGI's column list labels it"), std::string::npos)
        << s.assumptions[0];
}

TEST(StingFormat, TheTimeConstantIsTakenInSecondsUnlessNoOnTimeCouldBeThatLong) {
    // The record stops just after the slot length 260. Each case appends its time constant, six
    // slot readings and one further field.
    const std::string record = "Advanced Geosciences, Inc. SuperSting\nRecords: 1\nUnit: meter\n"
                               "1,USER,20240601,09:30:15,2.0,12,500,125.6,D1,0,0,0,30,0,0,10,0,0,20,0,0,IP:,260,";
    const struct {
        const char* constant;
        double on_time_ms;
        const char* said;
    } cases[] = {
        {"2", 2000, "the time constant 2 is the current-on time: 2000 ms."},
        {"0.5", 500, "the time constant .5 is the current-on time: 500 ms."},
        {"4000", 4000, "the time constant 4000 is the current-on time: 4000 ms."},
        {"0", kNullValue, "the time constant 0 gives no current-on time."},
    };
    for (const auto& c : cases) {
        ElectrodeFile f;
        parse_sting(text_lines(record + c.constant + ",1,1,1,1,1,1,6\n"), f);
        // An exact comparison is fine here: each expected on-time, and kNullValue, is exactly
        // representable.
        EXPECT_EQ(f.timing.on_time_ms, c.on_time_ms) << c.constant;
        ASSERT_EQ(f.assumptions.size(), 1u);
        EXPECT_NE(f.assumptions[0].find(c.said), std::string::npos) << f.assumptions[0];
    }
    // A resistivity file assumes nothing of slots it does not have.
    ElectrodeFile dc;
    // The same pole-dipole file as the first test: it has no IP part, so it needs no assumption.
    ASSERT_EQ(read_sting_file(receiver_file("sting_pole_dipole_3d.stg"), dc), "");
    EXPECT_TRUE(dc.assumptions.empty());
}

TEST(StingFormat, AContactResistanceFileOfAnotherLayoutIsSaidToBeUnread) {
    // The process id keeps this directory apart from other test runs sharing the temp directory.
    const auto dir = std::filesystem::temp_directory_path() / ("korvel_sting_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Overwriting lets a directory left behind by an earlier failed run be reused.
    std::filesystem::copy_file(fixture("sting_ip_feet.stg"), dir / "line.stg",
                               std::filesystem::copy_options::overwrite_existing);
    // The .crs beside line.stg is found by sharing its stem. This one lists electrode numbers in
    // kOhm, not "x, y, z, ohm".
    std::ofstream(dir / "line.crs") << "Contact resistance test\nElectrode, Time of reading, kOhm\n"
                                       "1, 20240601 09:00:00, 1.2\n";
    ElectrodeFile f;
    ASSERT_EQ(read_sting_file((dir / "line.stg").string(), f), "");
    // The directory is removed before the expectations run; the parsed result is already held in
    // f.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(f.measurements[0].contact_resistance, kNullValue);
    // The slot-unit assumption comes first, then the note on the unread .crs file.
    ASSERT_EQ(f.assumptions.size(), 2u);
    EXPECT_EQ(f.assumptions[1],
              "The contact resistance file line.crs beside it was not read: no line of it gives \"x, y, z, ohm\".");
}

TEST(StingFormat, DamagedFilesNameTheLine) {
    const std::string head = "Advanced Geosciences, Inc. SuperSting\nRecords: 1\nUnit: meter\n";
    // These 20 comma-led fields, after the record number, make the 21 fields a record needs.
    const std::string fields = ",USER,20240601,09:30:15,2.0,12,500,125.6,D1,0,0,0,30,0,0,10,0,0,20,0,0";
    const struct {
        std::string text, message;
    } cases[] = {
        {"Some other file\n\n\n", "Line 1: a SuperSting file begins with the instrument's name"},
        {"Advanced Geosciences, Inc. SuperSting\nRecords: 1\nUnit: yard\n",
         "Line 3: the unit is neither meter nor feet: \"Unit: yard\""},
        {"Advanced Geosciences, Inc. SuperSting\nRecords: 1\n1" + fields + "\n", "Line 3: the unit line is missing"},
        {head + "1,USER,20240601\n", "Line 4: a record needs 21 fields"},
        {head + "1" + fields + "\n2,USER,20240601,09:30:15,2.0,12,500,125.6,D1,0,0,0,30,0,0,1O,0,0,20,0,0\n",
         "Line 5: M x is not a number: \"1O\""},
        {head + "1" + fields + ",IP:,260,2,1,2,3\n", "Line 4: the IP values are incomplete"},
        {head + "1" + fields + ",IP:,0,2,1,2,3,4,5,6,21\n", "Line 4: the IP slot length is not a positive time"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_failure(parse_sting, c.text), c.message) << c.text;
    // The shared head and fields with no IP part parse cleanly, so each case above fails only
    // because of its own change.
    EXPECT_EQ(parse_failure(parse_sting, head + "1" + fields + "\n"), "");
}

}  // namespace
}  // namespace korvel
