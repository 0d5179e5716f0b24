// Geoterrex files: the file test, the header keywords and their checks,
// the window times, and the decoding and N-level check of each record.

#include "import/geoterrex_format.h"
#include "shell/null_value.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Same as the Geosoft helper: a path under the test-data directory, not checked for existence.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// Writes a uniquely named .gtx temp file (process id plus a counter) in binary mode, closed before
// the path is returned.
std::string write_temp(const std::string& text) {
    static int n = 0;
    const fs::path p = fs::temp_directory_path() / ("korvel_gtx_" + std::to_string(::getpid()) + "_" +
                                                    std::to_string(++n) + ".gtx");
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

// The keyword lines start with '/'. They are followed by the column names, a units line, and the
// time line: first delay 40, then one width per IP column. Header tests edit this text by
// substring.
constexpr const char* kHeader =
    "/Rx_line: 100N\n/Job: J123\n/Survey_type: Dipole-Dipole\n/Survey_domain: Time\n/A_spacing: 25\n"
    "/Freq: 0.125 Hz\n/Date: 12/03/26\n/RecNo Tx1 Tx2 Rx1 Rx2 N Mt Rho Cyc Vp I SP IP1 IP2 IP3\n/ (ms)\n"
    "/ 40 20 40 80\n";

// Opens path as printable lines and reads the header. The line check records each line name into
// checked when given, and returns refuse: empty to accept, non-empty to stop.
std::string read_header(const std::string& path, GeoterrexSurvey& survey, GeoterrexHeader& header,
                        std::vector<std::string>* checked = nullptr, const std::string& refuse = "") {
    PrintableLineReader reader;
    EXPECT_TRUE(reader.open(path));
    return read_geoterrex_header(reader, survey, header, [&](const std::string& line) {
        if (checked) checked->push_back(line);
        return refuse;
    });
}

TEST(GeoterrexFormat, FileTestLooksForRxLineInExactCase) {
    std::string error;
    EXPECT_TRUE(detect_geoterrex_file(data("dd.gtx"), error));
    EXPECT_TRUE(detect_geoterrex_file(data("pd.gtx"), error));
    // Upper-case "/RX_LINE:" is not recognised, since the keyword test is case-sensitive.
    EXPECT_FALSE(detect_geoterrex_file(write_temp("/RX_LINE: 100N\n"), error));
    EXPECT_FALSE(detect_geoterrex_file(data("dd_two_lines.dmp"), error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(detect_geoterrex_file(data("no_such_file.gtx"), error));
    EXPECT_EQ(error, "Error scanning file for geoterrex data");
}

// A blank survey takes array, domain, spacing and date from the header and has header_changed set.
// 0.125 Hz is an 8 s period, a quarter of which is 2000 ms of on-time. The date fills both the
// start and finish dates.
TEST(GeoterrexFormat, HeaderFillsANewSurveyAndReadsTheWindowTimes) {
    GeoterrexSurvey survey;
    GeoterrexHeader header;
    std::vector<std::string> checked;
    ASSERT_EQ(read_header(data("dd.gtx"), survey, header, &checked), "");
    EXPECT_EQ(checked, std::vector<std::string>{"100N"});
    EXPECT_EQ(header.job_number, "J123");
    EXPECT_EQ(survey.array_type, "Dipole-Dipole");
    EXPECT_EQ(survey.data_type, "Time Domain");
    EXPECT_EQ(survey.a_spacing, 25);
    EXPECT_TRUE(survey.header_changed);
    EXPECT_DOUBLE_EQ(header.on_time_ms, 2000);  // 0.125 Hz
    EXPECT_GT(header.date, 0);
    EXPECT_EQ(survey.start_date, header.date);
    EXPECT_EQ(survey.finish_date, header.date);
    // IP1..IP3 give windows 1 to 3, with widths from the time line after the delay of 40.
    EXPECT_EQ(header.first_window, 1);
    EXPECT_EQ(header.last_window(), 3);
    EXPECT_EQ(header.first_delay, 40);
    EXPECT_EQ(header.widths, (std::vector<float>{20, 40, 80}));

    const WindowTable t = geoterrex_window_table(header);
    EXPECT_EQ(t.ordinates(), (std::vector<float>{0, 20, 40, 80, 40, 0, 0, 0, 0}));
    EXPECT_EQ(t.first(), 1);
    EXPECT_EQ(t.last(), 3);
}

TEST(GeoterrexFormat, LowerCaseKeywordsAndHalfHertzKeepTheirOnTime) {
    GeoterrexSurvey survey;
    GeoterrexHeader header;
    // pd.gtx uses lower-case keywords and still gives Pole-Dipole with spacing 10.
    ASSERT_EQ(read_header(data("pd.gtx"), survey, header), "");
    EXPECT_EQ(survey.array_type, "Pole-Dipole");
    EXPECT_EQ(survey.a_spacing, 10);
    // A quarter of a 2 s period is 500 ms, not 0.
    EXPECT_DOUBLE_EQ(header.on_time_ms, 500);
    // Windows start at 2 here, with two widths.
    EXPECT_EQ(header.first_window, 2);
    EXPECT_EQ(header.widths, (std::vector<float>{20, 20}));
}

TEST(GeoterrexFormat, HeaderChecksStopWithTheirMessage) {
    struct Case {
        std::string replace, with;
        std::string survey_array, survey_type;
        double survey_a;
        std::string message;
    };
    // Each case swaps one substring of kHeader and may preset the survey's array, type and
    // spacing. The "Time" case leaves the text unchanged but meets a Complex Resistivity survey.
    // In "/ 40 20 4y0", the third value is reported as channel time 2, because counting starts
    // after the delay. "/Record" in place of "/RecNo" gives only the general decode message.
    const Case cases[] = {
        {"Dipole-Dipole", "Pole-Dipole", "Dipole-Dipole", "", 0,
         "Survey Configuration has changed from Dipole-Dipole to : Pole-Dipole"},
        {"Dipole-Dipole", "Gradient", "", "", 0, "Survey type is not supported : Gradient"},
        {"Survey_domain: Time", "Survey_domain: Time", "", "Complex Resistivity", 0,
         "Survey Configuration has changed from Complex Resistivity to : Time"},
        {"Survey_domain: Time", "Survey_domain: Frequency", "", "", 0,
         "The selected data type has not yet been implemented"},
        {"A_spacing: 25", "A_spacing: x25", "", "", 0, "A Spacing is invalid : x25"},
        {"A_spacing: 25", "A_spacing: -5", "", "", 0, "A Spacing is not positive : -5"},
        {"A_spacing: 25", "A_spacing: 25", "", "", 50, "Survey a Spacing has changed from 50 to : 25"},
        {"Freq: 0.125 Hz", "Freq: abc Hz", "", "", 0, "Frequency is invalid : abc Hz"},
        {"Freq: 0.125 Hz", "Freq: 0 Hz", "", "", 0, "Frequency is not positive : 0 Hz"},
        {"Date: 12/03/26", "Date: 45/93/26", "", "", 0, "Survey Date is invalid 45/93/26"},
        {"/ 40 20 40 80", "/ x40 20", "", "", 0, "First channel delay time is invalid : x40"},
        {"/ 40 20 40 80", "/ 40 20 4y0", "", "", 0, "Channel time  2 value is invalid : 4y0"},
        {"IP1 IP2 IP3", "M1 M2", "", "", 0, "Error decoding geoterrex data definitions"},
        {"/RecNo", "/Record", "", "", 0, "The file header or data could not be decoded"},
    };
    for (const Case& c : cases) {
        std::string text = kHeader;
        // Each search text must occur in kHeader. Only its first occurrence is replaced, so
        // "Dipole-Dipole" changes the survey type line and not any later text.
        text.replace(text.find(c.replace), c.replace.size(), c.with);
        GeoterrexSurvey survey;
        survey.array_type = c.survey_array;
        survey.data_type = c.survey_type;
        survey.a_spacing = c.survey_a;
        GeoterrexHeader header;
        EXPECT_EQ(read_header(write_temp(text), survey, header), c.message) << c.with;
    }
    // The line check's message stops the header.
    GeoterrexSurvey survey;
    GeoterrexHeader header;
    EXPECT_EQ(read_header(data("dd.gtx"), survey, header, nullptr, "Storage of this line cancelled by user"),
              "Storage of this line cancelled by user");
}

TEST(GeoterrexFormat, RecordFieldsScaledAndWindowsPlacedByNumber) {
    GeoterrexHeader header;
    header.first_window = 1;
    header.widths = {20, 40, 80};
    GeoterrexGeometry g{"Dipole-Dipole", 25, 1};
    GeoterrexRecord r;
    // Tokens run record number, C1, C2, P1, P2, N, Mt, Rho, Cycles, Vp, I, SP, then one value per
    // window.
    ASSERT_EQ(decode_geoterrex_record("3 0 25 100 125 3 7 90 10 20 1.5 -1 8 6", header, g, r), "");
    EXPECT_EQ(r.record_number, 3);
    EXPECT_EQ(r.n_level, 3);
    EXPECT_EQ(r.apparent_resistivity, 90);
    EXPECT_EQ(r.cycles, 10);
    EXPECT_EQ(r.primary_voltage, 20);
    EXPECT_EQ(r.current, 1.5);
    EXPECT_EQ(r.self_potential, -1);
    // Window values are placed by window number. m[0] is null because windows start at 1, and m[3]
    // is null because its token is absent.
    ASSERT_EQ(r.m.size(), 4u);
    EXPECT_EQ(r.m[0], kNullValue);
    EXPECT_EQ(r.m[1], 8);
    EXPECT_EQ(r.m[2], 6);
    EXPECT_EQ(r.m[3], kNullValue);  // missing token

    // Positions keep their decimals and take the scale factor.
    g.scale = 2;
    ASSERT_EQ(decode_geoterrex_record("1 0 12.5 37.5 50 2 0 0 0 0 0 0", header, g, r), "");
    EXPECT_EQ(r.c2, 25);
    EXPECT_EQ(r.p1, 75);
    EXPECT_EQ(r.n_level, 2);
}

TEST(GeoterrexFormat, RecordMessagesNameTheBadField) {
    GeoterrexHeader header;
    header.first_window = 1;
    header.widths = {20, 40};
    const GeoterrexGeometry g{"Dipole-Dipole", 25, 1};
    // Each line breaks one field, and the message names that field. A stated N that disagrees with
    // the positions gives the n-level message for that record number. Too few tokens gives the N
    // message with an empty token. 1e300 in N or in the positions is reported as an n-level
    // mismatch.
    const std::pair<const char*, const char*> cases[] = {
        {"x 0 25 50 75 1 0 0 0 0 0 0", "Record number is invalid x"},
        {"1 a 25 50 75 1 0 0 0 0 0 0", "Transmitter C1 location is invalid a"},
        {"1 0 b 50 75 1 0 0 0 0 0 0", "Transmitter C2 location is invalid b"},
        {"1 0 25 c 75 1 0 0 0 0 0 0", "Receiver P1 location is invalid c"},
        {"1 0 25 50 d 1 0 0 0 0 0 0", "Receiver P2 location is invalid d"},
        {"1 0 25 50 75 e 0 0 0 0 0 0", "N spacing is invalid e"},
        {"1 0 25 50 75 1 f 0 0 0 0 0", "Total Chargeability value is invalid : f"},
        {"1 0 25 50 75 1 0 g 0 0 0 0", "Apparent Resistivity value is invalid g"},
        {"1 0 25 50 75 1 0 0 h 0 0 0", "Number of Cycles is invalid h"},
        {"1 0 25 50 75 1 0 0 0 i 0 0", "Primary Voltage is invalid i"},
        {"1 0 25 50 75 1 0 0 0 0 j 0", "Transmitter Current is invalid j"},
        {"1 0 25 50 75 1 0 0 0 0 0 k", "Self Potential value is invalid k"},
        {"1 0 25 50 75 1 0 0 0 0 0 0 1 m", "Channel data  2 value is invalid : m"},
        {"7 0 25 50 75 2 0 0 0 0 0 0", "The n level is not correct for record number :  7"},
        {"1 0 25 50 75", "N spacing is invalid "},
        // Out of any LONG column's range: refused, not wrapped round.
        {"1 0 25 50 75 1e300 0 0 0 0 0 0", "The n level is not correct for record number :  1"},
        {"1 0 25 1e300 1e301 1 0 0 0 0 0 0", "The n level is not correct for record number :  1"},
    };
    for (const auto& [line, message] : cases) {
        GeoterrexRecord r;
        EXPECT_EQ(decode_geoterrex_record(line, header, g, r), message) << line;
    }
}

TEST(GeoterrexFormat, NLevelFollowsTheArray) {
    struct Case {
        const char* array;
        double a, c1, c2, p1, p2;
        long n;
    };
    // Each expected level here equals the transmitter-to-receiver gap over a. Dipole-dipole with
    // the receiver behind gives (100 − 50) / 25 = 2. Pole-dipole left of the pole gives (50 − 40)
    // / 10 = 1, measured to P2.
    const Case cases[] = {
        {"Dipole-Dipole", 25, 0, 25, 50, 75, 1},
        {"Dipole-Dipole", 25, 100, 125, 25, 50, 2},  // receiver behind the transmitter
        {"Pole-Dipole", 10, 50, 60, 60, 70, 1},
        {"Pole-Dipole", 10, 50, 60, 30, 40, 1},  // left of the pole: measured to P2
        {"Pole-Pole", 10, 50, 60, 80, 1000, 3},
        {"RIP", 10, 0, 10, 40, 50, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(geoterrex_n_level({c.array, c.a, 1}, c.c1, c.c2, c.p1, c.p2), c.n) << c.array << " " << c.p1;
}

}  // namespace
}  // namespace korvel
