// ELREC 6 / IP-6 files without a database: which kind a file is, what each
// record decodes to, and the configuration checks with their messages.

#include "import/elrec_format.h"
#include "shell/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Builds the path to a sample file under the directory given by KORVEL_TEST_DATA.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// Reads the whole file as raw bytes, which the binary kinds need. EXPECT_TRUE is used because this
// function returns a value. A missing file is reported and gives an empty string.
std::string bytes_of(const std::string& name) {
    std::ifstream in(data(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds the records read, the last error text and the status that ended reading. A status of -2
// marks a header failure; any other value is the last result of next.
struct Decoded {
    std::vector<ElrecRecord> records;
    std::string error;
    int status = 0;
};

// Uses the reader in the order it needs: detect the kind, seed the last window, construct the
// reader, read the header for binary kinds only, then call next until it stops returning
// record_read.
Decoded decode(const std::string& bytes, ElrecSurvey& survey) {
    Decoded out;
    const ElrecDetection d = detect_elrec_format(bytes);
    EXPECT_GT(d.kind, 0);
    // A survey that already has windows from an earlier file keeps its own last window. Only an
    // unset survey takes the detected one.
    if (!survey.has_windows) survey.last = d.last_window;
    ElrecReader reader(bytes, d.kind, survey);
    if (reader.binary()) {
        if (auto e = reader.read_header()) {
            out.error = *e;
            out.status = -2;
            return out;
        }
    }
    ElrecRecord r;
    while ((out.status = reader.next(r, out.error)) == ElrecReader::record_read) out.records.push_back(r);
    return out;
}

TEST(ElrecFormat, KindOfEachFile) {
    struct Case {
        std::string file;
        int kind;
        int last_window;
    } cases[] = {
        {"elrec_lines.asc", kElrecTextLines, 10}, {"elrec_records.txt", kElrecTextRecords, 10},
        {"elrec_ip6.txt", kElrecIp6, 10},         {"elrec6.dmp", kElrecBinary6, 10},
        {"elrec5.dmp", kElrecBinary5, 10},
    };
    for (const auto& c : cases) {
        const auto d = detect_elrec_format(bytes_of(c.file));
        EXPECT_EQ(d.kind, c.kind) << c.file;
        EXPECT_EQ(d.last_window, c.last_window) << c.file;
    }
    // Empty input, and input of only blank lines and whitespace, both count as empty rather than
    // invalid.
    EXPECT_EQ(detect_elrec_format("").kind, kElrecEmpty);
    EXPECT_EQ(detect_elrec_format("\n  \r\n\n").kind, kElrecEmpty);
    // The "ELREC 6" text kind counts its windows from the "M" lines.
    const auto e6 = detect_elrec_format("ELREC 6 dump\nSite 4\nM1 M2 M3\nM4 M5\n\nM6\nEnd\nM7\n");
    EXPECT_EQ(e6.kind, kElrecText6);
    EXPECT_EQ(e6.last_window, 6);
    // A lowercase heading with no M lines is detected as invalid.
    EXPECT_EQ(detect_elrec_format("elrec 6\nno windows here\n").kind, kElrecInvalid);
}

TEST(ElrecFormat, ShortOrForeignBinaryIsNotTakenAsTheSecondBinaryKind) {
    // Binary zeros pass the literal header test of the second kind; a file
    // too short to hold its set-up slot must not.
    const std::string zeros(600, '\0');
    // Six hundred zero bytes would pass the literal header test of the second binary kind, but
    // they must not be taken as that kind.
    EXPECT_NE(detect_elrec_format(zeros).kind, kElrecBinary6);
    // A file of the first binary kind stays that kind even when it is long
    // enough to hold the other's header.
    std::string five = bytes_of("elrec5.dmp");
    // Adds 150 * 8 = 1200 zero bytes, which is enough to hold the other kind's header.
    five.append(150 * 8, '\0');
    EXPECT_EQ(detect_elrec_format(five).kind, kElrecBinary5);
}

TEST(ElrecFormat, OneLineRecordsDecodeEveryField) {
    ElrecSurvey s;
    s.array_type = "Dipole-Dipole";
    // The scale multiplies positions: the file's 75 becomes rx 150, as checked below.
    s.scale = 2;
    const auto out = decode(bytes_of("elrec_lines.asc"), s);
    ASSERT_EQ(out.status, ElrecReader::end_of_file) << out.error;
    ASSERT_EQ(out.records.size(), 5u);
    const ElrecRecord& r = out.records[1];
    EXPECT_EQ(r.channel, 2);
    EXPECT_EQ(r.transmitter_id, "TX7");
    EXPECT_DOUBLE_EQ(r.vp, 98.7654);
    EXPECT_DOUBLE_EQ(r.current_a, 0.5);
    EXPECT_DOUBLE_EQ(r.tx, 0);
    EXPECT_DOUBLE_EQ(r.rx, 150);  // 75 x scale 2
    EXPECT_EQ(r.line_name, "100N");
    EXPECT_DOUBLE_EQ(r.on_time, 2000);
    EXPECT_FLOAT_EQ(r.m[1], 10);
    EXPECT_FLOAT_EQ(r.m[10], 5.5);
    EXPECT_FLOAT_EQ(r.times[10], 200);
    EXPECT_EQ(r.cycles, 12);
    EXPECT_EQ(r.block_number, 2);
    EXPECT_FALSE(r.rejected);
    // A rejected record is still returned with its flag set, and decoding goes on past it.
    EXPECT_TRUE(out.records[2].rejected);
    // The first record set the unset survey items.
    EXPECT_DOUBLE_EQ(s.a_spacing, 25);
    EXPECT_DOUBLE_EQ(s.on_time, 2000);
    EXPECT_TRUE(s.has_windows);
    EXPECT_FLOAT_EQ(s.offset, 40);
    EXPECT_FLOAT_EQ(s.integration, 1000);
}

TEST(ElrecFormat, RecordChecksGiveTheirMessages) {
    struct Case {
        std::string file;
        std::string array;
        double on_time;
        std::string message;
    } cases[] = {
        {"elrec_array5.asc", "", 0, "Array type 5 is not supported "},
        {"elrec_lines.asc", "Pole-Dipole", 0, "Array type has changed from Pole-Dipole to Dipole-Dipole"},
        {"elrec_ontime_changed.asc", "Dipole-Dipole", 2000, "On-time has changed from  2000 to  3000"},
        {"elrec_bad_vp.asc", "Dipole-Dipole", 0, "Primary Voltage is invalid 12x"},
    };
    for (const auto& c : cases) {
        ElrecSurvey s;
        s.array_type = c.array;
        s.on_time = c.on_time;
        const auto out = decode(bytes_of(c.file), s);
        // Every case stops the reader with failed rather than end_of_file.
        EXPECT_EQ(out.status, ElrecReader::failed) << c.file;
        EXPECT_EQ(out.error, c.message) << c.file;
    }
}

TEST(ElrecFormat, WindowAndSpacingChecksAgainstAnEarlierSurvey) {
    ElrecSurvey s;
    s.array_type = "Dipole-Dipole";
    s.a_spacing = 50;
    // A spacing of -25 is reported as 25, against the survey's 50.
    EXPECT_EQ(elrec_check_a_spacing(s, -25).value_or(""), "Survey a Spacing has changed from  50 to :  25");
    s.has_windows = true;
    s.first = 1;
    s.last = 2;
    s.times[1] = 20;
    s.times[2] = 30;
    s.offset = 40;
    s.integration = 1000;
    // Window slots are used from index 1, as first = 1 and times[1] show.
    std::array<float, 21> t{};
    t[1] = 20;
    t[2] = 35;
    // Delay times are compared first, so a change in window 2 is named by its window number.
    EXPECT_EQ(elrec_check_windows(s, t, 40, 1000).value_or(""), "Delay time  2 has changed from  30 to  35");
    t[2] = 30;
    // Each call changes one value, to check the offset and integration messages one at a time.
    EXPECT_EQ(elrec_check_windows(s, t, 45, 1000).value_or(""), "Offset time has changed from  40 to  45");
    EXPECT_EQ(elrec_check_windows(s, t, 40, 900).value_or(""),
              "Chargeability integration time has changed from  1000 to  900");
    // An empty optional means every window time, the offset and the integration time match the
    // survey.
    EXPECT_FALSE(elrec_check_windows(s, t, 40, 1000));
}

TEST(ElrecFormat, MultiLineRecordsWithLabelledValues) {
    // equals_value takes the first token after '=' with its spaces trimmed, and drops units such
    // as "ohm". With no '=' it takes the first token. An '=' with nothing after it gives "".
    EXPECT_EQ(equals_value("Vp=12.5"), "12.5");
    EXPECT_EQ(equals_value(" Rc = 3 ohm"), "3");
    EXPECT_EQ(equals_value("SD="), "");
    EXPECT_EQ(equals_value("17 more"), "17");

    ElrecSurvey s;
    s.array_type = "Dipole-Dipole";
    const auto out = decode(bytes_of("elrec_records.txt"), s);
    ASSERT_EQ(out.status, ElrecReader::end_of_file) << out.error;
    ASSERT_EQ(out.records.size(), 2u);  // the "no data" record is passed over
    const ElrecRecord& r = out.records[0];
    EXPECT_EQ(r.block_number, 7);
    EXPECT_EQ(r.channel, 1);
    EXPECT_EQ(r.transmitter_id, "TX9");
    EXPECT_DOUBLE_EQ(r.vp, 88.25);
    EXPECT_DOUBLE_EQ(r.sp, -3.5);
    EXPECT_DOUBLE_EQ(r.current_a, 0.75);
    EXPECT_DOUBLE_EQ(r.apparent_resistivity, 205.5);
    EXPECT_FLOAT_EQ(r.m[10], 4.5);
    EXPECT_EQ(r.cycles, 8);
    EXPECT_DOUBLE_EQ(r.on_time, 2000);
    EXPECT_DOUBLE_EQ(r.offset, 40);
    EXPECT_DOUBLE_EQ(r.tx, 0);
    EXPECT_DOUBLE_EQ(r.rx, 50);
    EXPECT_EQ(r.line_name, "150E");
    // make_day_number returns an optional, dereferenced here for a valid date.
    EXPECT_DOUBLE_EQ(r.date_time, *make_day_number(2024, 3, 15, 10, 22, 0));
    EXPECT_EQ(out.records[1].block_number, 9);
    EXPECT_DOUBLE_EQ(s.start_date, *make_day_number(2024, 3, 15, 10, 22, 0));
    // The start and finish dates span every record read, so the finish comes from a later record
    // than the start.
    EXPECT_DOUBLE_EQ(s.finish_date, *make_day_number(2024, 3, 16, 9, 0, 0));
}

TEST(ElrecFormat, Ip6ModeOneSetsItsWindowTable) {
    ElrecSurvey s;
    const auto out = decode(bytes_of("elrec_ip6.txt"), s);
    ASSERT_EQ(out.status, ElrecReader::end_of_file) << out.error;
    ASSERT_EQ(out.records.size(), 1u);
    const ElrecRecord& r = out.records[0];
    // The survey had no array type, and the IP-6 file sets it.
    EXPECT_EQ(s.array_type, "Dipole-Dipole");
    EXPECT_EQ(r.block_number, 4);
    EXPECT_EQ(r.channel, 2);
    EXPECT_DOUBLE_EQ(r.on_time, 2000);  // 2 s
    EXPECT_EQ(r.cycles, 16);
    EXPECT_DOUBLE_EQ(r.rx, 75);
    EXPECT_EQ(r.line_name, "300E");
    EXPECT_DOUBLE_EQ(r.apparent_resistivity, 140.25);
    EXPECT_DOUBLE_EQ(r.vp, 55.5);
    EXPECT_DOUBLE_EQ(r.sp, 1.5);
    EXPECT_DOUBLE_EQ(r.current_a, 0.4);
    EXPECT_FLOAT_EQ(r.m[7], 7);
    EXPECT_DOUBLE_EQ(r.contact_resistance, 3.5);
    EXPECT_EQ(r.transmitter_id, "TX 12");
    // All ten window times are 160, filled from the file's mode-one table rather than from the
    // survey.
    for (int i = 1; i <= 10; ++i) EXPECT_FLOAT_EQ(s.times[static_cast<size_t>(i)], 160) << i;
    EXPECT_FLOAT_EQ(s.offset, 240);
    EXPECT_FLOAT_EQ(s.integration, 450);
}

TEST(ElrecFormat, SecondBinaryKindReadsReadingsAfterItsSetUp) {
    ElrecSurvey s;
    const auto out = decode(bytes_of("elrec6.dmp"), s);
    ASSERT_EQ(out.status, ElrecReader::end_of_file) << out.error;
    // Two readings, not three: the set-up slot is not a reading.
    ASSERT_EQ(out.records.size(), 2u);
    const ElrecRecord& r = out.records[0];
    EXPECT_DOUBLE_EQ(r.vp, 44.5);
    EXPECT_EQ(r.channel, 1);
    EXPECT_EQ(r.line_name, "500.0");
    // Inner electrodes C2 = 25 and P1 = 75: N = 2 with a = 25.
    EXPECT_DOUBLE_EQ(r.tx, 25);
    EXPECT_DOUBLE_EQ(r.rx, 75);
    EXPECT_EQ(elrec_n_level(r.tx, r.rx, s.a_spacing), 2);
    EXPECT_EQ(r.cycles, 12);  // 11.6 rounded
    EXPECT_DOUBLE_EQ(s.on_time, 2000);
    EXPECT_EQ(s.array_type, "Dipole-Dipole");
    // Times count seconds from 1990-01-01: 1,000,000 s is added as a fraction of a day. The second
    // record is 60 s later.
    const double start = date_serial(1990, 1, 1) + 1000000.0 / 86400.0;
    EXPECT_NEAR(r.date_time, start, 1e-9);
    EXPECT_NEAR(out.records[1].date_time, start + 60.0 / 86400.0, 1e-9);

    // A record cut short is an error, not a reading of zeros.
    ElrecSurvey s2;
    const auto cut = decode(bytes_of("elrec6_cut.dmp"), s2);
    EXPECT_EQ(cut.records.size(), 1u);
    EXPECT_EQ(cut.status, ElrecReader::failed);
    // The reader stops with failed after the one complete record and does not fill the short
    // record with zeros.
    EXPECT_EQ(cut.error, "An error occurred decoding line  2: Input past end of file");
}

TEST(ElrecFormat, OutOfRangeBinaryValuesAreRefusedNotRounded) {
    // Found by fuzzing: an on-time of -1.6e29 in the set-up slot.
    const std::string bytes = bytes_of("elrec6_huge_ontime.dmp");
    ElrecSurvey s;
    // The reader is built for the second binary kind directly, without detection. read_header
    // returns the error text as an optional.
    ElrecReader reader(bytes, kElrecBinary6, s);
    const auto e = reader.read_header();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->rfind("On-time", 0), 0u) << *e;
    // Text fields beyond any recordable value are not numbers.
    EXPECT_EQ(equals_value("M=1e300"), "1e300");
    ElrecSurvey t;
    t.array_type = "Dipole-Dipole";
    std::string line = "1 TX7 0 1e300 500 310.5 0 50 25 100N -4.5 2000 0.4 1.2 6.5";
    // A single line in the one-line record layout, with 1e300 as the primary voltage. It decodes
    // to the voltage error rather than a record.
    const auto out = decode(line + "\n", t);
    EXPECT_EQ(out.error, "Primary Voltage is invalid 1e300");
}

TEST(ElrecFormat, FirstBinaryKindCountsChannelsAndStopsAtAZeroTime) {
    ElrecSurvey s;
    const auto out = decode(bytes_of("elrec5.dmp"), s);
    ASSERT_EQ(out.status, ElrecReader::end_of_file) << out.error;
    // Three records are read before the zero time ends the file with end_of_file.
    ASSERT_EQ(out.records.size(), 3u);
    EXPECT_EQ(out.records[0].channel, 1);
    EXPECT_EQ(out.records[1].channel, 2);
    EXPECT_EQ(out.records[2].channel, 1);  // after the header's channel count of 2
    EXPECT_EQ(out.records[0].line_name, "700");
    EXPECT_DOUBLE_EQ(out.records[1].rx, 75);
    EXPECT_DOUBLE_EQ(out.records[1].vp, 15.75);
    EXPECT_DOUBLE_EQ(out.records[1].current_a, 0.6);
    EXPECT_EQ(out.records[1].cycles, 9);
    // The transmitter id is kept as text even though the file gives a number.
    EXPECT_EQ(out.records[0].transmitter_id, "3");
    EXPECT_DOUBLE_EQ(s.on_time, 2000);
    EXPECT_DOUBLE_EQ(s.a_spacing, 25);
}

}  // namespace
}  // namespace korvel
