// Huntec Mk IV files without a database: header blocks and two-line
// readings cut from the file, their fields and checks.

#include "import/huntec_format.h"
#include "shell/date_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// KORVEL_TEST_DATA is a build-time path to the test data directory.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// Numbers the lines from 1, as a reader of a file would, so failures can report a line.
std::vector<BlockLine> lines_of(const std::vector<std::string>& texts) {
    std::vector<BlockLine> out;
    for (size_t i = 0; i < texts.size(); ++i) out.push_back({texts[i], static_cast<long>(i + 1)});
    return out;
}

// Twelve lines, the block size the file test expects; spacing and date can be changed for the
// failure cases.
std::vector<std::string> header_lines(const std::string& spacing = "25", const std::string& date = "14/03/97") {
    return {"GEOTERREX  HUNTEC MK IV  DATA DUMP",
            "Survey        : test grid",
            "Spread        : 3",
            "Client        : Acme Mining        Tx   - Huntec 7.5kW",
            "Area          : North Block        Rx   - Huntec Mk IV",
            "Project #     : P-1234   LP Filter    - 10Hz",
            "Notch Filter - 60 Hz",
            "Line          : 100.0N      Delay Time   - 120",
            "Dipole        : " + spacing + "        Int Time     - 60",
            "Operator      : SMITH",
            "Comment       : none",
            "Date          : " + date};
}

TEST(HuntecFormat, BlocksAndReadingsOfAFile) {
    // The reader is opened first; the block source only takes lines from it.
    PrintableLineReader reader;
    ASSERT_TRUE(reader.open(data("huntec_dd.dat")));
    HuntecBlockSource source(reader);
    std::vector<BlockLine> block;
    ASSERT_EQ(source.next_header(block), HuntecBlockSource::Result::block);
    EXPECT_EQ(block.size(), 12u);
    std::vector<std::string> firsts;
    std::array<BlockLine, 2> pair;
    HuntecBlockSource::Result r;
    while ((r = source.next_reading(pair)) == HuntecBlockSource::Result::block) firsts.push_back(pair[0].text);
    ASSERT_EQ(firsts.size(), 4u);
    EXPECT_EQ(firsts[3].substr(0, 7), "4 x y N");
    // The marker straight after the last reading starts the next block.
    ASSERT_EQ(r, HuntecBlockSource::Result::marker);
    ASSERT_EQ(source.next_header(block), HuntecBlockSource::Result::block);
    // The second block's header is told apart from the first by its Spread value.
    EXPECT_NE(block[2].text.find("Spread        : 4"), std::string::npos);
    ASSERT_EQ(source.next_reading(pair), HuntecBlockSource::Result::block);
    EXPECT_EQ(pair[1].text.substr(0, 8), "0E 75E 1");
    // The second block holds one reading; the next call reports the end of the file.
    EXPECT_EQ(source.next_reading(pair), HuntecBlockSource::Result::end_of_file);
}

TEST(HuntecFormat, HeaderBlockValues) {
    HuntecSurvey survey;
    HuntecHeader h;
    std::string confirmed;
    // The callback receives the decoded header with its line name filled in; returning an empty
    // string leaves the decode with no reason.
    const auto reason = decode_huntec_header_block(lines_of(header_lines()), survey, h,
                                                   [&](const HuntecHeader& x) {
                                                       confirmed = x.line_name;
                                                       return std::string();
                                                   });
    // An empty optional means the block decoded.
    ASSERT_FALSE(reason) << *reason;
    EXPECT_EQ(h.spread, 3);
    // The Spread value is also kept in the survey as its header number.
    EXPECT_EQ(survey.header_number, 3);
    EXPECT_EQ(h.tx_model, "Huntec 7.5kW");
    EXPECT_EQ(h.rx_model, "Huntec Mk IV");
    EXPECT_EQ(h.job_number, "P-1234");
    EXPECT_EQ(h.low_pass, "10Hz");
    EXPECT_EQ(h.notch, "60 Hz");
    EXPECT_EQ(confirmed, "100.0N");
    EXPECT_DOUBLE_EQ(h.first_delay, 120);
    EXPECT_DOUBLE_EQ(h.a_spacing, 25);
    EXPECT_DOUBLE_EQ(h.integration, 60);
    EXPECT_EQ(h.operator_name, "SMITH");
    EXPECT_DOUBLE_EQ(h.date, *make_day_number(1997, 3, 14));
    // A survey without a spacing takes the block's.
    EXPECT_DOUBLE_EQ(survey.a_spacing, 25);
    EXPECT_DOUBLE_EQ(survey.start_date, h.date);
}

TEST(HuntecFormat, HeaderBlockFailures) {
    struct Case {
        std::vector<std::string> lines;
        double survey_a;
        std::string reason;
    };
    // Returns the standard header with line i removed.
    auto without = [](size_t i) {
        auto l = header_lines();
        l.erase(l.begin() + static_cast<long>(i));
        return l;
    };
    const Case cases[] = {
        {[&] {
             // Dropping Comment and Survey leaves ten lines, fewer than a block needs.
             auto l = without(10);
             l.erase(l.begin() + 1);
             return l;
         }(),
         0, "Not enough lines in block"},
        {header_lines("0"), 0, "A Spacing is zero"},
        {header_lines("-50"), 25, "Survey a Spacing has changed from  25 to :  50"},
        {header_lines("x5"), 0, "Dipole spacing is not numeric x5"},
        {header_lines("25", "31/02/97"), 0, "Survey Date is invalid 31/02/97"},
        {without(9), 0, "Operator line not found in block"},
    };
    for (const auto& c : cases) {
        HuntecSurvey survey;
        survey.a_spacing = c.survey_a;
        HuntecHeader h;
        // A null callback is allowed; no line confirmation is asked for.
        const auto reason = decode_huntec_header_block(lines_of(c.lines), survey, h, nullptr);
        EXPECT_EQ(reason.value_or("(none)"), c.reason);
    }
}

TEST(HuntecFormat, ReadingFieldsAndChecks) {
    HuntecReading r;
    // Fields are read by key; the trailing word after M is not looked at.
    const std::string line1 = "7 x y N=2 Cyc=12 SP=-5.5 Vp=99999 I=1.5 Rho=45.2 M=12.5/0.8 extra";
    auto f = decode_huntec_reading(line1, "100E 175E 10.5 99999 abc 7", "Dipole-Dipole", 25, 1, r);
    ASSERT_FALSE(f) << f->reason;
    EXPECT_EQ(r.record, 7);
    EXPECT_EQ(r.n_level, 2);
    EXPECT_EQ(r.cycles, 12);
    EXPECT_DOUBLE_EQ(r.sp, -5.5);
    EXPECT_DOUBLE_EQ(r.vp, -99999);  // 99999 means missing
    EXPECT_DOUBLE_EQ(r.current, 1.5);
    // M=12.5/0.8 gives the part before the slash as the total.
    EXPECT_DOUBLE_EQ(r.total_m, 12.5);
    EXPECT_DOUBLE_EQ(r.tx, 100);
    EXPECT_DOUBLE_EQ(r.rx, 175);
    EXPECT_FLOAT_EQ(r.m[0], -99999);
    EXPECT_FLOAT_EQ(r.m[1], 10.5);
    EXPECT_FLOAT_EQ(r.m[2], -99999);
    EXPECT_FLOAT_EQ(r.m[3], -99999);
    EXPECT_FLOAT_EQ(r.m[4], 7);

    struct Case {
        std::string line1, line2, array;
        double a;
        int line;
        // The failure's line tells which of the two reading lines, 1 or 2, held the bad field.
        std::string reason;
    } const cases[] = {
        {"1 x y Level=3 Cyc=12 SP=0 Vp=1 I=1 Rho=1 M=1", "100E 175E", "Dipole-Dipole", 25, 1,
         "n level is invalid      =3"},
        {"1 x y N=3 Cyc=12 SP=0 Vp=1 I=1 Rho=1 M=1", "100E 175E", "Dipole-Dipole", 25, 1,
         "The N spacing is not consistent with the current a spacing for dipole 3"},
        {"1 x y N=2 Cyc=12 SP=0 Vp=1 I=1 Rho=1 M=1", "10xE 175E", "Dipole-Dipole", 25, 2,
         "Transmitter position is not numeric 10xE"},
        {"1 x y N=2 Cyc=12 SP=0 Vp=1 I=1 Rho=1 M=x/2", "100E 175E", "Dipole-Dipole", 25, 1,
         "Channel data is not numeric   x 2"},
        // A survey a spacing of 0 gives no N level rather than a division by zero.
        {"1 x y N=2 Cyc=12 SP=0 Vp=1 I=1 Rho=1 M=1", "100E 175E", "Dipole-Dipole", 0, 1,
         "The N spacing is not consistent with the current a spacing for dipole 2"},
    };
    for (const auto& c : cases) {
        const auto failure = decode_huntec_reading(c.line1, c.line2, c.array, c.a, 1, r);
        ASSERT_TRUE(failure) << c.reason;
        EXPECT_EQ(failure->line, c.line);
        EXPECT_EQ(failure->reason, c.reason);
    }
    // Arrays other than dipole-dipole: N is |Tx - Rx| / a, halves to even.
    struct Level { const char* points; const char* array; int n; bool passes; };
    const Level levels[] = {
        {"100E 175E", "Pole-Dipole", 3, true},   {"100E 200E", "Pole-Dipole", 4, true},
        {"175E 100E", "Pole-Dipole", 3, true},   {"100E 175E", "Pole-Pole", 3, true},
        {"100E 175E", "Pole-Dipole", 2, false},  {"100E 187.5E", "Pole-Dipole", 4, true},  // 3.5 rounds to 4
        {"100E 187.5E", "Pole-Dipole", 3, false}, {"100E 175E", "Dipole-Dipole", 2, true},
    };
    for (const Level& l : levels) {
        const std::string line1 = "1 x y N=" + std::to_string(l.n) + " Cyc=1 SP=0 Vp=1 I=1 Rho=1 M=1";
        const auto failure = decode_huntec_reading(line1, l.points, l.array, 25, 1, r);
        EXPECT_EQ(!failure, l.passes) << l.points << " " << l.array << " N " << l.n;
        if (failure)
            EXPECT_EQ(failure->reason,
                      "The N spacing is not consistent with the current a spacing for dipole " + std::to_string(l.n));
    }
    // A 33rd window field is more than the reading row holds.
    std::string windows = "100E 175E";
    for (int i = 0; i < 33; ++i) windows += " 1";
    // The decode lets std::out_of_range escape rather than returning a failure.
    EXPECT_THROW(decode_huntec_reading("1 x y N=2 Cyc=1 SP=0 Vp=1 I=1 Rho=1 M=1", windows, "Dipole-Dipole", 25, 1, r),
                 std::out_of_range);
}

}  // namespace
}  // namespace korvel
