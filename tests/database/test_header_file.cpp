#include "database/header_file.h"
#include "database/header_text.h"
#include "shell/run_state.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace korvel;
using korvel::testing::ScriptedInteraction;

namespace {

std::vector<std::string> split_crlf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find("\r\n", pos);
        lines.push_back(text.substr(pos, end - pos));
        if (end == std::string::npos) break;
        pos = end + 2;
    }
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

HeaderFileData time_domain_survey() {
    HeaderFileData d;
    SurveyHeader& h = d.header;
    h.data_type = "Time Domain";
    h.array_type = "Dipole-Dipole";
    h.a_spacing = 25;
    h.survey_name = "Blue Hill";
    h.contact = "A. Person";
    h.rx_model = "IPR-12";
    h.base_frequency = 2000;  // ms on-time
    h.start_date = *header_text::dmy_to_day_number("05/06/2024");
    h.cost = 15000;
    h.map_projection = "AMG";
    h.map_zone = 54;
    h.grid_azimuth = 12.5f;
    h.local_x_origin = 1000;
    h.map_x_origin = 512345.5;
    h.elevation = 310;
    h.topo_comment = "GPS heights";
    h.topography = {{"100", "200", "300.5"}, {"LINE", "1000", ""}};
    h.comments = "First line\r\nSecond line";
    // Window 0 unused, windows 1..12 of growing width.
    for (int i = 0; i < 13; ++i) d.ordinates.push_back(i == 0 ? 0.0f : 10.0f * i + 0.5f);
    d.ordinates.insert(d.ordinates.end(), {40.0f, 450.0f, 1100.0f, 200.0f, 800.0f});
    for (int i = 0; i < kThresholdCount; ++i) d.thresholds.values[i] = i + 1;
    d.thresholds.values[5] = kNullValue;
    d.thresholds.description = "Typical";
    d.thresholds.file_name = "/data/typical.udt";
    d.thresholds.mask_channel = 12;
    d.thresholds.mask_channel_label = "M12";
    return d;
}

HeaderFileContext context() {
    HeaderFileContext c;
    c.database_file_name = "hill.mdb";
    c.version_text = "4.01";
    c.today = "12/12/2026";
    return c;
}

}  // namespace

TEST(HeaderFile, TimeDomainLayoutAndRoundTrip) {
    HeaderFileData d = time_domain_survey();
    HeaderFileContext ctx = context();
    ctx.statistics.push_back({"App. Resistivity (ohm-m)", {12.5, 123456.789, 100, kNullValue, 1234567.5, 0}});
    const std::string text = header_file_text(d, ctx);
    const auto lines = split_crlf(text);
    if (getenv("DUMP")) std::cout << text;
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines[0], "!--------------------------!");
    EXPECT_EQ(lines[4], "Header file for hill.mdb (KORVEL  V4.01) 12/12/2026");
    EXPECT_TRUE(has_line(lines, " A Spacing                  : 25"));
    EXPECT_TRUE(has_line(lines, " Survey Start Date          : 05/06/2024"));
    EXPECT_TRUE(has_line(lines, " On-time                    : 2"));
    EXPECT_TRUE(has_line(lines, " M1  Window Width          : 10.5"));
    EXPECT_TRUE(has_line(lines, " M12 Window Width          : 120.5"));
    EXPECT_FALSE(has_line(lines, " M0  Window Width          : 0"));
    EXPECT_TRUE(has_line(lines, " Map X origin               : 512345.5"));
    EXPECT_TRUE(has_line(lines, " Minimum Current                    :  1"));
    EXPECT_TRUE(has_line(lines, " Not Used                           : Null"));
    // The channel label is padded to ten characters.
    EXPECT_TRUE(has_line(lines, " Max M12 Standard Deviation                               :  17"));
    EXPECT_TRUE(has_line(lines, " Max Diff Between Mean and Median for M12                 :  18"));
    EXPECT_TRUE(has_line(lines, "LINE 1000 "));
    EXPECT_TRUE(has_line(lines, "Second line"));
    // Name cut to 21; a value of ten characters is cut to nine after a blank.
    EXPECT_TRUE(has_line(lines, " App. Resistivity (ohm      12.50 123456.79    100.00      #N/A 1234567.5      0.00"));
    EXPECT_EQ(lines.back(), "!----------------------------!");
    EXPECT_EQ(lines[lines.size() - 2], "! End of Survey Header       !");

    HeaderFileData back;
    std::string version;
    EXPECT_GT(parse_header_lines(lines, back, version), 9);
    EXPECT_EQ(version, "V4.01");
    EXPECT_EQ(back.ordinates, d.ordinates);
    EXPECT_EQ(back.header.base_frequency, 2000);
    EXPECT_EQ(back.header.start_date, d.header.start_date);
    EXPECT_EQ(back.header.survey_name, "Blue Hill");
    EXPECT_EQ(back.header.map_x_origin, 512345.5);
    EXPECT_EQ(back.header.grid_azimuth, 12.5f);
    EXPECT_EQ(back.header.topography, d.header.topography);
    EXPECT_EQ(back.header.comments, "First line\r\nSecond line\r\n");
    EXPECT_EQ(back.thresholds.description, "Typical");
    EXPECT_EQ(back.thresholds.file_name, "/data/typical.udt");
    EXPECT_EQ(back.thresholds.mask_channel, 12);
    for (int i = 0; i < kThresholdCount; ++i) {
        SCOPED_TRACE(i);
        // Thresholds 5, 9, 10 are not used in time domain and written Null.
        const bool unused = i == 5 || i == 9 || i == 10;
        EXPECT_EQ(back.thresholds.values[i], unused ? kNullValue : d.thresholds.values[i]);
    }
}

TEST(HeaderFile, LineSummariesAndLineBlocks) {
    HeaderFileData d = time_domain_survey();
    d.header.array_type = "Pole-Dipole";
    d.header.data_type = "Complex Resistivity";
    d.header.base_frequency = 0.125f;
    LineHeader a, b;
    a.line = "100";
    a.a_spacing = 25;
    a.base_frequency = 0.125;
    a.rx_model = "GDP-32";
    a.fixed_tx_x = -250;
    b.line = "O'Brien";
    b.a_spacing = 50;
    b.rx_model = "GDP-16";
    b.operator_name = "Kim";
    LineList list = build_line_list({a, b}, d.header);
    HeaderFileContext ctx = context();
    ctx.line_list = &list;
    const auto lines = split_crlf(header_file_text(d, ctx));
    EXPECT_TRUE(has_line(lines, " A Spacing                  : 25 , 50"));
    EXPECT_TRUE(has_line(lines, " Survey Line Number         : 100,O'Brien"));
    EXPECT_TRUE(has_line(lines, " Survey Rx Model            : GDP-32 , GDP-16"));
    EXPECT_TRUE(has_line(lines, " Base Frequency             : .125"));
    EXPECT_TRUE(has_line(lines, " Line Fixed Tx X            : -250.0"));
    EXPECT_TRUE(has_line(lines, " Line Fixed Tx Y            : "));
    EXPECT_TRUE(has_line(lines, " Line Operator              :  "));
    EXPECT_TRUE(has_line(lines, " Max Apparent Resistivity Standard Deviation               :  13"));

    HeaderFileData back;
    std::string version;
    parse_header_lines(lines, back, version);
    EXPECT_EQ(back.header.a_spacing, 25);
    EXPECT_EQ(back.header.rx_model, "GDP-32");  // the first field of the summary
    ASSERT_EQ(back.line_headers.size(), 2u);
    EXPECT_EQ(back.line_headers[1].line, "O'Brien");
    EXPECT_EQ(back.line_headers[1].operator_name, "Kim");
    EXPECT_EQ(back.line_headers[0].fixed_tx_x, -250);
    EXPECT_EQ(back.line_headers[0].fixed_tx_y, kNullValue);
    EXPECT_EQ(back.line_headers[0].base_frequency, 0.125);
}

// Thresholds and line values come from single columns: each is written with
// the digits its single holds and reads back as the same single.
TEST(HeaderFile, SingleValuesAreWrittenWithTheirOwnDigits) {
    HeaderFileData d = time_domain_survey();
    d.header.data_type = "Complex Resistivity";
    const struct { int index; float value; const char* line; } cases[] = {
        {2, 0.001f, " Minimum Signal                     :  .001"},
        {0, 0.3f, " Minimum Current                    :  .3"},
        {6, 12345.6f, " Maximum Contact Resistance         :  12345.6"},
        {12, 2.2f, " Max Apparent Resistivity Standard Deviation               :  2.2"},
        {9, 16777215.f, " Minimum Instrument Battery Voltage :  1.6777215E+07"},
    };
    for (const auto& c : cases) d.thresholds.values[c.index] = static_cast<double>(c.value);
    LineHeader line;
    line.line = "100";
    line.base_frequency = static_cast<double>(0.3f);
    d.line_headers = {line};
    const auto lines = split_crlf(header_file_text(d, context()));
    for (const auto& c : cases) EXPECT_TRUE(has_line(lines, c.line)) << c.line;
    EXPECT_TRUE(has_line(lines, " Line Base Frequency        : .3"));

    HeaderFileData back;
    std::string version;
    parse_header_lines(lines, back, version);
    for (const auto& c : cases) EXPECT_EQ(static_cast<float>(back.thresholds.values[c.index]), c.value) << c.line;
}

TEST(HeaderFile, OlderVersionReadsNineRepeatThresholdsAndArraySynonyms) {
    HeaderFileData d;
    d.thresholds.values.fill(7);
    std::string version;
    RunState run;
    ScriptedInteraction ui;
    ASSERT_EQ(read_header_file(KORVEL_TEST_DATA "/old_v102.iph", d, version, run, ui), 0);
    EXPECT_EQ(version, "V1.02");
    EXPECT_EQ(d.header.array_type, "Pole-Dipole");
    EXPECT_EQ(d.header.a_spacing, 25);
    EXPECT_EQ(d.header.survey_lines, "100");
    EXPECT_EQ(d.header.cost_code, "CC9");
    EXPECT_EQ(d.thresholds.values[0], 0.5);
    EXPECT_EQ(d.thresholds.values[3], kNullValue);
    EXPECT_EQ(d.thresholds.values[11], 2);
    const double expected[] = {12, 13, 14, kNullValue, 16, 17, 18, kNullValue, 20, 21, 22, kNullValue};
    for (int i = 12; i < kThresholdCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.thresholds.values[i], expected[i - 12]);
    }
    EXPECT_EQ(d.thresholds.mask_channel, 7);
    EXPECT_EQ(run.header_file_path, KORVEL_TEST_DATA "/old_v102.iph");
    EXPECT_TRUE(ui.texts().empty());
}

TEST(HeaderFile, ArrayTypeSynonyms) {
    const std::pair<const char*, const char*> cases[] = {
        {"p-d", "Pole-Dipole"}, {"D-D", "Dipole-Dipole"}, {"P-p", "Pole-Pole"},
        {"Pole-dipole", "Pole-Dipole"}, {"Gradient Array", "Gradient Array"}};
    for (const auto& [in, out] : cases) {
        HeaderFileData d;
        std::string version;
        parse_header_lines({"!Array type", in}, d, version);
        EXPECT_EQ(d.header.array_type, out) << in;
    }
}

TEST(HeaderFile, WholeNumberTooLargeForItsFieldReadsAsNotANumber) {
    auto read = [](const std::string& value) {
        HeaderFileData d;
        std::string version;
        parse_header_lines({"Survey Cost : " + value, "Map Zone number : " + value}, d, version);
        return d;
    };
    for (const std::string huge : {"1.27778e+34", "9e99", "-3e9"}) {
        const HeaderFileData big = read(huge), text = read("abc");
        EXPECT_EQ(big.header.cost, text.header.cost) << huge;
        EXPECT_EQ(big.header.map_zone, text.header.map_zone) << huge;
    }
}

TEST(HeaderFile, OldLayoutKeysAndThresholdPairs) {
    std::vector<std::string> lines = {"! Survey Name", "Old Survey", "!AMG Zone number", "55",
                                      "!User Comments", "c1", "c2", "c3", "c4", "c5", "c6",
                                      "!Mask Description", "Old set"};
    for (int i = 0; i < kThresholdCount; ++i) {
        lines.push_back("!Threshold");
        lines.push_back(i == 3 ? "Null" : std::to_string(i + 100));
    }
    lines.push_back("!Survey Elevation");
    lines.push_back("250");
    HeaderFileData d;
    std::string version;
    EXPECT_EQ(parse_header_lines(lines, d, version), 5);
    EXPECT_EQ(version, "V1.00");
    EXPECT_EQ(d.header.survey_name, "Old Survey");
    EXPECT_EQ(d.header.map_zone, 55);
    EXPECT_EQ(d.header.comments, "c1\r\nc2\r\nc3\r\nc4\r\nc5\r\nc6\r\n");
    EXPECT_EQ(d.header.elevation, 250);
    EXPECT_EQ(d.thresholds.values[0], 100);
    EXPECT_EQ(d.thresholds.values[3], kNullValue);
    EXPECT_EQ(d.thresholds.values[14], 114);
    EXPECT_EQ(d.thresholds.values[15], kNullValue);
    EXPECT_EQ(d.thresholds.values[22], 122);
    EXPECT_EQ(d.thresholds.values[23], kNullValue);
}

TEST(HeaderFile, ANonHeaderFileChangesNothing) {
    const auto path = std::filesystem::temp_directory_path() / "korvel_not_header.iph";
    {
        std::ofstream out(path);
        out << "Survey Name: x\r\nCost Code: y\r\nData type: Time Domain\r\nrandom text\r\n";
    }
    HeaderFileData d;
    d.header.survey_name = "Kept";
    std::string version = "unchanged";
    RunState run;
    run.header_file_path = "/old.iph";
    ScriptedInteraction ui;
    EXPECT_EQ(read_header_file(path.string(), d, version, run, ui), -1);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"The file specified was not a survey header file, try again"});
    EXPECT_EQ(d.header.survey_name, "Kept");
    EXPECT_EQ(version, "unchanged");
    EXPECT_EQ(run.header_file_path, "/old.iph");
    std::filesystem::remove(path);

    ScriptedInteraction ui2;
    EXPECT_EQ(read_header_file("/no/such/file.iph", d, version, run, ui2), -1);
    EXPECT_EQ(ui2.messages(), std::vector<std::string>{"Could not read survey header data from file"});
}

// A header file line replaced, written to a file, read back.
int read_with(const std::string& label, const std::string& value, HeaderFileData& d, ScriptedInteraction& ui) {
    std::string text = header_file_text(time_domain_survey(), context());
    const auto at = text.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    const auto colon = text.find(':', at);
    text.replace(colon + 2, text.find("\r\n", colon) - colon - 2, value);
    const auto path = std::filesystem::temp_directory_path() / "korvel_values.iph";
    std::ofstream(path, std::ios::binary) << text;
    std::string version;
    RunState run;
    const int status = read_header_file(path.string(), d, version, run, ui);
    std::filesystem::remove(path);
    return status;
}

TEST(HeaderFile, AValueItsFieldCannotTakeIsAReadError) {
    const std::pair<const char*, const char*> cases[] = {
        {" Grid Azimuth ", "N45E"},          {" Survey Cost ", "12x"},
        {" Map Zone number ", "5b"},         {" Survey Start Date ", "31/02/1999"},
        {" Survey Cost ", "9e99"},           {" A Spacing ", "twenty"},
        {" Local grid X origin ", "1e999"},  {" Mx Window Start ", "x"},
    };
    for (const auto& [label, value] : cases) {
        HeaderFileData d;
        d.header.survey_name = "Kept";
        ScriptedInteraction ui;
        EXPECT_EQ(read_with(label, value, d, ui), -1) << label << value;
        ASSERT_EQ(ui.messages().size(), 1u) << label;
        // The message names the file, the line, the key and the value.
        const std::string said = ui.messages()[0];
        EXPECT_EQ(said.rfind("Could not read survey header data from file ", 0), 0u) << said;
        EXPECT_NE(said.find("korvel_values.iph\r\nline "), std::string::npos) << said;
        EXPECT_NE(said.find(": \"" + std::string(value) + "\" is "), std::string::npos) << said;
        EXPECT_EQ(d.header.survey_name, "Kept") << label;
    }
    // The line named is the file's own line of that value.
    {
        HeaderFileData d;
        ScriptedInteraction ui;
        std::string text = header_file_text(time_domain_survey(), context());
        const auto at = text.find(" Survey Cost ");
        const long line = std::count(text.begin(), text.begin() + static_cast<long>(at), '\n') + 1;
        ASSERT_EQ(read_with(" Survey Cost ", "12x", d, ui), -1);
        EXPECT_NE(ui.messages().at(0).find("line " + std::to_string(line) + ", Survey Cost: \"12x\" is not a number"),
                  std::string::npos)
            << ui.messages().at(0);
    }
    // Blank values are no value, and thresholds keep their own rule.
    for (const auto& [label, value] : {std::pair{" Survey Start Date ", ""}, std::pair{" Survey Cost ", ""},
                                       std::pair{" Minimum Current ", "abc"}}) {
        HeaderFileData d;
        ScriptedInteraction ui;
        EXPECT_EQ(read_with(label, value, d, ui), 0) << label << ::testing::PrintToString(ui.messages());
        if (std::string(label) == " Minimum Current ") EXPECT_EQ(d.thresholds.values[0], kNullValue);
    }
}

TEST(HeaderFile, TextsAreCutToTheirWidthsOnRead) {
    struct Case { const char* label; std::size_t length; std::size_t width; std::string SurveyHeader::*field; };
    const Case cases[] = {
        {" Survey Name ", 70, 64, &SurveyHeader::survey_name},
        {" Cost Code ", 20, 16, &SurveyHeader::cost_code},
        {" Survey Job Number ", 12, 10, &SurveyHeader::job_number},
        {" Survey Generator Model ", 20, 16, &SurveyHeader::generator},
        {" Survey Hemisphere ", 25, 20, &SurveyHeader::hemisphere},
    };
    for (const auto& c : cases) {
        HeaderFileData d;
        ScriptedInteraction ui;
        const std::string value = std::string(c.length - 1, 'w') + "Z";
        ASSERT_EQ(read_with(c.label, value, d, ui), 0) << c.label;
        EXPECT_EQ(d.header.*c.field, value.substr(0, c.width)) << c.label;
    }
}

TEST(HeaderFile, SaveAsksForPathAddsExtensionAndNamesThresholdFile) {
    const auto dir = std::filesystem::temp_directory_path() / "korvel_save_header";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    HeaderFileData d = time_domain_survey();
    d.thresholds.file_name.clear();
    RunState run;
    ScriptedInteraction ui;
    ui.files({(dir / "survey.txt").string()});
    ASSERT_EQ(save_header_file(0, d, context(), run, ui), 0);
    EXPECT_EQ(run.header_file_path, (dir / "survey.iph").string());
    EXPECT_EQ(d.thresholds.file_name, (dir / "survey.udt").string());
    EXPECT_TRUE(std::filesystem::exists(dir / "survey.iph"));
    EXPECT_EQ(ui.last_file_request().title, "Enter Name of Survey Header File to Write");

    // Exists: No keeps the file as it was.
    ui.files({(dir / "survey.iph").string()}).answer(Answer::no);
    EXPECT_EQ(save_header_file(0, d, context(), run, ui), -1);
    EXPECT_EQ(ui.texts().back(), "The specified file already exists, overwrite?");
    EXPECT_TRUE(ui.shown().back().default_no);  // Enter keeps the file

    // Status 1 writes without asking; the file reads back.
    d.header.survey_name = "Renamed";
    ASSERT_EQ(save_header_file(1, d, context(), run, ui), 0);
    HeaderFileData back;
    std::string version;
    ASSERT_EQ(read_header_file(run.header_file_path, back, version, run, ui), 0);
    EXPECT_EQ(back.header.survey_name, "Renamed");
    EXPECT_TRUE(ui.script_done());
    std::filesystem::remove_all(dir);
}

TEST(HeaderFile, ChooseHeaderFileRefusesMissingFile) {
    ScriptedInteraction ui;
    ui.files({"/no/such.iph"}).files({});
    std::string path = "kept";
    EXPECT_EQ(choose_header_file(path, ui), -1);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"The specified file does not exist"});
    EXPECT_EQ(ui.last_file_request().title, "Enter Name of Survey Header File to Read");
    EXPECT_EQ(choose_header_file(path, ui), -1);
    EXPECT_EQ(path, "kept");
}

TEST(HeaderFile, StatisticsNotComputedAreWrittenNotAvailable) {
    const HeaderFileData d = time_domain_survey();
    const auto lines = split_crlf(header_file_text(d, context()));
    const std::string na = "      #N/A      #N/A      #N/A      #N/A      #N/A      #N/A";
    EXPECT_TRUE(has_line(lines, " Transmitter Current ( " + na));
    // Window 1 starts after the 40 ms delay and is 10.5 ms wide.
    EXPECT_TRUE(has_line(lines, "    M 1 [45 ms] (mV/V) " + na));
    const auto rows = empty_statistics_rows("Time Domain", "IPR-12", d.ordinates);
    ASSERT_EQ(rows.size(), 8u + 12u);
    EXPECT_EQ(rows[5].name, " Mx  [450 - 1100 ms](mV/V)");
    EXPECT_EQ(rows[6].name, " Mu  [200 - 800 ms](mV/V)");
    EXPECT_EQ(empty_statistics_rows("Complex Resistivity", "GDP-32", {}).size(), 10u);
}

TEST(HeaderFile, WindowsWithoutMxLinesDoNotSwallowTheFile) {
    const std::vector<std::string> lines = {
        "!--------------------------!", "! Start of Survey Header   !", "!--------------------------!", " ",
        "Header file for a.mdb (KORVEL  V4.01) 01/01/2020", " ", "!----------------------------!",
        "! Contractor Information     !", "!----------------------------!", " ",
        " On-time                    : 2", " First Window Delay Time    : 40", " M1  Window Width          : 20",
        " Survey Name                : After the windows", " Survey Contact             : Kim"};
    HeaderFileData d;
    std::string version;
    parse_header_lines(lines, d, version);
    EXPECT_EQ(d.header.base_frequency, 2000);
    EXPECT_EQ(d.header.survey_name, "After the windows");
    EXPECT_EQ(d.header.contact, "Kim");
    EXPECT_TRUE(d.ordinates.empty());
}
