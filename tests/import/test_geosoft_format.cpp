// Geosoft DAT and pseudosection files: the file test, the default column
// targets, the header line and its checks, the definitions read from the
// first file, the definitions file, the window table and the row decoder.

#include "import/geosoft_definitions.h"
#include "import/geosoft_format.h"
#include "scripted_interaction.h"
#include "shell/null_value.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Builds a path under the KORVEL_TEST_DATA directory without checking that it exists, so names
// such as missing.dat reach the readers as unopenable paths.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// Writes text to a new file in the system temp directory. The process id and a per-process counter
// keep parallel test runs and repeated calls apart, binary mode keeps "\n" unchanged, and ext lets
// the definitions tests make ".gdf" files.
std::string write_temp(const std::string& text, const std::string& ext = ".dat") {
    // Incremented before use, so the first file of a run ends in _1.
    static int n = 0;
    const fs::path p = fs::temp_directory_path() / ("korvel_geosoft_" + std::to_string(::getpid()) + "_" +
                                                    std::to_string(++n) + ext);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is handed to a reader.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

// Detection takes the two data files and refuses both a .gtx file and a file whose LINE header
// sits on the first line. A readable file that does not match leaves error untouched, so it is
// still empty after four calls. Only the unreadable path sets the scanning message.
TEST(GeosoftFormat, FileTestWantsLineOnTheSecondLine) {
    std::string error;
    EXPECT_TRUE(detect_geosoft_file(data("own_dd.dat"), error));
    EXPECT_TRUE(detect_geosoft_file(data("L100.RES"), error));
    EXPECT_FALSE(detect_geosoft_file(data("dd.gtx"), error));
    EXPECT_FALSE(detect_geosoft_file(write_temp("LINE:10 ARRAY:DPDP DIPOLE:5\nC1 C2\n"), error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(detect_geosoft_file(data("missing.dat"), error));
    EXPECT_EQ(error, "Error scanning file for GEOSOFT data");
}

// Each case is a column name, its 1-based column number and the domain, with the database name its
// default target should have. Position matters: M1 is P1 in column 3 but M1 in column 6. Domain
// matters too: VP is PrimaryVoltage in time domain but StandardDeviation otherwise, and IP19 is
// M19 against Ignore. M14 keeps M14 while M15 falls to Ignore.
TEST(GeosoftFormat, DefaultTargets) {
    struct Case {
        const char* name;
        int column;
        bool time_domain;
        std::string target;
    };
    const Case cases[] = {
        {"f1", 1, true, "C1"},      {"TX2", 2, true, "C2"},           {"M1", 3, true, "P1"},
        {"M1", 6, true, "M1"},      {"M2", 4, true, "P2"},            {"M2", 5, true, "M2"},
        {"R2Y", 9, true, "P2"},     {"VP", 7, true, "PrimaryVoltage"}, {"VP", 7, false, "StandardDeviation"},
        {"TXI", 7, true, "TransmitterCurrent"},                        {"RHO", 7, true, "ApparentResistivity"},
        {"SEM", 7, true, "StandardDeviation"},                         {"SEM", 7, false, "StandardErrorMean"},
        {"XIP", 7, true, "Mx"},     {"UIP", 7, false, "ResolutionBits"}, {"MAG", 7, false, "MAG_1"},
        {"0IP", 7, true, "TotalChargeability"},                        {"3PT", 7, false, "DecoupledPhase"},
        {"PHZ", 7, false, "PHI_1"}, {"3IP", 7, false, "PHI_5"},       {"5IP", 7, false, "PHI_9"},
        {"IP0", 7, true, "M0"},     {"IP07", 7, true, "M7"},          {"IP19", 7, true, "M19"},
        {"IP19", 7, false, "Ignore"}, {"M14", 7, true, "M14"},        {"M15", 7, true, "Ignore"},
        {"PltPt", 5, true, "Ignore"}, {"MX_DC", 14, true, "Ignore"},
        // The program's own output labels.
        {"CHG", 7, true, "TotalChargeability"}, {"STD", 7, true, "StandardDeviation"},
        {"DCIP", 7, false, "DecoupledPhase"},  {"EMC", 7, false, "EMCoupling"},
        {"MAG5", 7, false, "MAG_5"},           {"PHI9", 7, false, "PHI_9"},
    };
    for (const Case& c : cases) {
        // The target is an index into the domain's name list.
        const int t = geosoft_default_target(c.name, c.column, c.time_domain);
        // at() throws on an out-of-range target, so a bad index fails the test instead of reading
        // past the list.
        EXPECT_EQ(geosoft_database_names(c.time_domain).at(static_cast<size_t>(t)), c.target) << c.name;
    }
    // The two lists differ in length (39 against 28), so a target valid in one domain can be out
    // of range in the other.
    EXPECT_EQ(geosoft_database_names(true).size(), 39u);
    EXPECT_EQ(geosoft_database_names(false).size(), 28u);
}

// The line name comes back upper-cased ("100e" → "100E"), and the spacing is kept as text. F2X/F2Y
// give the fixed transmitter. "T=40,20,.5,x,9" stops at the first non-number, so the 9 after x is
// lost.
TEST(GeosoftFormat, HeaderLineParts) {
    const GeosoftHeaderLine h =
        parse_geosoft_header_line("LINE:100e ARRAY:PLDP DIPOLE:25 UNITS:M F2X:-100.0 F2Y:0.0 T=40,20,.5,x,9");
    EXPECT_EQ(h.line_name, "100E");
    EXPECT_EQ(h.array_code, "PLDP");
    EXPECT_EQ(h.a_spacing_text, "25");
    EXPECT_EQ(h.fixed_tx_x, -100);
    EXPECT_EQ(h.fixed_tx_y, 0);
    EXPECT_EQ(h.times, (std::vector<double>{40, 20, 0.5}));
    // Without F2X the fixed transmitter stays kNullValue, and without T= the times stay empty.
    const GeosoftHeaderLine none = parse_geosoft_header_line("LINE:7 ARRAY:DPDP DIPOLE:5");
    EXPECT_EQ(none.fixed_tx_x, kNullValue);
    EXPECT_TRUE(none.times.empty());
}

// Each case gives a header line plus the survey's stored array name and a spacing; an empty
// message means accepted. The stored name is compared with the code: PLPL matches "Pole-Pole", but
// PLDP does not match "Dipole-Dipole". A stored spacing of 0 is not compared. A bad spacing is
// reported upper-cased ("q" → "Q").
TEST(GeosoftFormat, HeaderChecks) {
    struct Case {
        const char* line;
        const char* array;
        double a;
        std::string message;
    };
    const Case cases[] = {
        {"LINE:1 ARRAY:PLDP DIPOLE:25", "", 0, ""},
        {"LINE:1 ARRAY:PLDP DIPOLE:25", "Dipole-Dipole", 0, "Survey Configuration has changed from Dipole-Dipole to : PLDP"},
        {"LINE:1 ARRAY:GRAD DIPOLE:25", "Gradient Array", 0, "Survey Configuration has changed from Gradient Array to : GRAD"},
        {"LINE:1 ARRAY:XXXX DIPOLE:25", "", 0, "Survey type is not supported : XXXX"},
        {"LINE:1 ARRAY:DPDP DIPOLE:q", "", 0, "A Spacing is invalid : Q"},
        {"LINE:1 ARRAY:DPDP DIPOLE:0", "", 0, "A Spacing is not positive : 0"},
        {"LINE:1 ARRAY:DPDP DIPOLE:25", "Dipole-Dipole", 50, "Survey a Spacing has changed from 50 to : 25"},
        {"LINE:1 ARRAY:PLPL DIPOLE:25", "Pole-Pole", 25, ""},
    };
    for (const Case& c : cases) {
        // Aggregate order is array type, then a spacing.
        GeosoftSurvey s{c.array, c.a};
        EXPECT_EQ(check_geosoft_header(parse_geosoft_header_line(c.line), s), c.message) << c.line;
    }
    // A default survey takes its values from the first accepted header: PLDP becomes "Pole-Dipole"
    // with spacing 25, and header_changed is set so the caller knows to save it.
    GeosoftSurvey fresh;
    ASSERT_EQ(check_geosoft_header(parse_geosoft_header_line("LINE:1 ARRAY:PLDP DIPOLE:25"), fresh), "");
    EXPECT_EQ(fresh.array_type, "Pole-Dipole");
    EXPECT_EQ(fresh.a_spacing, 25);
    EXPECT_TRUE(fresh.header_changed);
}

// Reading the program's own DAT file gives 13 column definitions in file order. Each definition
// carries its default target and the text of its first data value, so the RES column's sample is
// "47.12".
TEST(GeosoftFormat, DefinitionsOfTheProgramsOwnDatFile) {
    GeosoftSurvey survey;
    GeosoftLayout layout;
    std::vector<std::string> checked;
    ASSERT_EQ(read_geosoft_definitions({data("own_dd.dat")}, true, survey, layout,
                                       [&](const std::string& l) {
                                           checked.push_back(l);
                                           return std::string();
                                       }),
              "");
    EXPECT_EQ(checked, std::vector<std::string>{"100N"});
    EXPECT_FALSE(layout.pseudosection);
    ASSERT_EQ(layout.definitions.size(), 13u);
    std::vector<std::string> targets, samples;
    for (const auto& d : layout.definitions) {
        targets.push_back(geosoft_database_names(true)[static_cast<size_t>(d.target)]);
        samples.push_back(d.sample);
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"C1", "C2", "P1", "P2", "Ignore", "Ignore", "ApparentResistivity",
                                                 "M0", "M1", "M2", "PrimaryVoltage", "TransmitterCurrent", "Ignore"}));
    EXPECT_EQ(samples[6], "47.12");
    EXPECT_EQ(layout.definitions[12].name, "MX_DC");
    // The header's T= list, taken as written.
    EXPECT_EQ(layout.header.times, (std::vector<double>{40, 20, 40, 80}));
    // Only definitions whose targets are windows count: M0, M1 and M2 give windows 0, 1 and 2.
    EXPECT_EQ(geosoft_windows(layout.definitions), (std::vector<int>{0, 1, 2}));
}

TEST(GeosoftFormat, PseudosectionDefinitionsComeFromTheFiles) {
    GeosoftSurvey survey;
    GeosoftLayout layout;
    // Two files give one definition each. Column 1 holds the station, and level_columns pairs each
    // data column with its N level: column 3 is level 1, column 4 is level 2.
    ASSERT_EQ(read_geosoft_definitions({data("L100.RES"), data("L100.CHG")}, true, survey, layout, {}), "");
    EXPECT_TRUE(layout.pseudosection);
    EXPECT_EQ(layout.station_column, 1);
    EXPECT_EQ(layout.level_columns, (std::vector<std::pair<int, long>>{{3, 1}, {4, 2}}));
    ASSERT_EQ(layout.definitions.size(), 2u);
    EXPECT_EQ(layout.definitions[0].name, "RES");
    EXPECT_EQ(layout.definitions[0].target, 2);
    // Target 1 is the index whose decode message, further down, names Total Chargeability in time
    // domain.
    EXPECT_EQ(layout.definitions[1].target, 1);
}

// Each case is one or more file texts and the message reading must return. A DPDP header followed
// by five column names is too few. With six names, the reader gets as far as the spacing check and
// reports -5. A column line without a station name, or with no usable n= level, gives the
// pseudosection messages.
TEST(GeosoftFormat, DefinitionFailures) {
    struct Case {
        std::vector<std::string> texts;
        std::string message;
    };
    const Case cases[] = {
        {{"nothing here\n"}, "No Geosoft header line found"},
        {{"t\nLINE:1 ARRAY:DPDP DIPOLE:5\nC1 C2 P1 P2 RES\n"},
         "Not enough data columns to create database (eg file may not contain enough data channels)"},
        {{"t\nLINE:1 ARRAY:DPDP DIPOLE:5\n filt n=1 n=2\n"}, "No station column was found in the pseudosection data file"},
        {{"t\nLINE:1 ARRAY:DPDP DIPOLE:5\nstn filt n=x\n"},
         "No N-level data columns were found in the pseudosection data file"},
        {{"t\nLINE:1 ARRAY:DPDP DIPOLE:-5\nC1 C2 P1 P2 RES I\n"}, "A Spacing is not positive : -5"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> files;
        // Files are passed in the order of the texts.
        for (const auto& t : c.texts) files.push_back(write_temp(t));
        GeosoftSurvey survey;
        GeosoftLayout layout;
        EXPECT_EQ(read_geosoft_definitions(files, true, survey, layout, {}), c.message);
    }
    GeosoftSurvey survey;
    GeosoftLayout layout;
    // Any non-empty string from the line check ends reading, and that same string is returned.
    EXPECT_EQ(read_geosoft_definitions({data("own_dd.dat")}, true, survey, layout,
                                       [](const std::string&) { return std::string("Storage of this line cancelled by user"); }),
              "Storage of this line cancelled by user");
}

// Scale 0.5 on column 6 and target 16 on column 12 are written out and read back into a fresh copy
// of the definitions. Only the changed fields differ afterwards; column 0 still targets C1.
TEST(GeosoftFormat, DefinitionsFileRoundTripAndErrors) {
    GeosoftSurvey survey;
    GeosoftLayout layout;
    ASSERT_EQ(read_geosoft_definitions({data("own_dd.dat")}, true, survey, layout, {}), "");
    auto defs = layout.definitions;
    defs[6].scale = 0.5f;
    // Target 16 is the time-domain index whose decode message names Mx.
    defs[12].target = 16;  // MX_DC as Mx
    // Creates an empty .gdf file at a fresh path, which the write then replaces.
    const std::string path = write_temp("", ".gdf");
    std::string error;
    ASSERT_TRUE(write_geosoft_definitions(path, defs, true, error)) << error;

    auto fresh = layout.definitions;
    ASSERT_EQ(apply_geosoft_definitions_file(path, true, fresh), "");
    EXPECT_EQ(fresh[6].scale, 0.5f);
    EXPECT_EQ(fresh[12].target, 16);
    EXPECT_EQ(fresh[0].target, kGeosoftC1);

    // Only the named columns change; a bad line changes nothing.
    auto kept = layout.definitions;
    // After the title, each line is "name,scale,database name". The name matches regardless of
    // case ("res" finds RES), and the line sets both target (SelfPotential, index 3) and scale 2.
    EXPECT_EQ(apply_geosoft_definitions_text({kGeosoftDefinitionsTitle, "res,2,SelfPotential"}, true, kept), "");
    EXPECT_EQ(kept[6].target, 3);
    EXPECT_EQ(kept[6].scale, 2);
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"something else"}, "This is not a GEOSOFT column definitions file"},
        {{kGeosoftDefinitionsTitle, "RES,2"}, "Line 2 of the definitions file: expected name, scale, database name"},
        {{kGeosoftDefinitionsTitle, "RES,x,SelfPotential"}, "Line 2 of the definitions file: Data scale is invalid"},
        // Beyond a single-precision scale: it would be written back as infinity.
        {{kGeosoftDefinitionsTitle, "RES,2222218888888888888888888888888888888888888800000000222222222222221,C1"},
         "Line 2 of the definitions file: Data scale is invalid"},
        {{kGeosoftDefinitionsTitle, "I,1,C1", "RES,1,MAG_1"},
         "Line 3 of the definitions file: unknown database name MAG_1"},
    };
    for (const auto& [lines, message] : bad) {
        auto d = layout.definitions;
        EXPECT_EQ(apply_geosoft_definitions_text(lines, true, d), message);
        // Column 11 (I) keeps its target even in the last case, where "I,1,C1" precedes the bad
        // line, so a failing file applies none of its lines.
        EXPECT_EQ(d[11].target, layout.definitions[11].target);
    }
    // rfind(…, 0) == 0 tests only the prefix, so whatever detail follows the message is not
    // checked.
    EXPECT_EQ(apply_geosoft_definitions_file(data("missing.gdf"), true, fresh).rfind("The definitions file could not be read", 0), 0u);
}

// More than 14 windows (lowest + highest + 1) take the file's times, window
// 0 dropped; 14 or fewer take the fixed table even when "T=" covers them.
TEST(GeosoftFormat, WindowTableFromTheFileTimesOrTheFixedTable) {
    // The times are a first delay of 40 followed by 10, 20, …, 210.
    GeosoftHeaderLine h;
    h.times = {40};
    for (int k = 1; k <= 21; ++k) h.times.push_back(10.0 * k);
    std::vector<int> all;
    for (int k = 0; k <= 20; ++k) all.push_back(k);
    // Windows 0..20 give 0 + 20 + 1 = 21 > 14, so the file's times are used. The first time
    // becomes the delay, and window 0 is dropped, leaving first() at 1.
    const WindowTable t = geosoft_window_table(h, all);
    EXPECT_EQ(t.count(), 21);
    EXPECT_EQ(t.first(), 1);
    EXPECT_EQ(t.last(), 20);
    EXPECT_FLOAT_EQ(t.width(0), 0);
    EXPECT_FLOAT_EQ(t.width(1), 20);
    EXPECT_FLOAT_EQ(t.width(20), 210);
    EXPECT_FLOAT_EQ(t.first_delay(), 40);
    EXPECT_FLOAT_EQ(t.mx_start(), 450);
    EXPECT_FLOAT_EQ(t.mx_end(), 1540);
    // Windows 5 to 10: 5 + 10 + 1 = 16 windows, widths in order from the first time on.
    const WindowTable shifted = geosoft_window_table(h, {5, 10});
    EXPECT_EQ(shifted.first(), 5);
    EXPECT_FLOAT_EQ(shifted.width(5), 10);
    EXPECT_FLOAT_EQ(shifted.width(10), 60);

    struct OnTime { std::vector<int> windows; double survey, expected; };
    // A non-zero survey value wins (1500). Otherwise the on-time is 2000 only when lowest +
    // highest + 1 exceeds 14: {1,13} gives 15 → 2000, while {0,13} gives 14 → 0. No windows also
    // gives 0.
    const OnTime on_times[] = {{all, 0, 2000}, {all, 1500, 1500}, {{0, 1, 2}, 0, 0}, {{}, 0, 0}, {{0, 13}, 0, 0},
                               {{1, 13}, 0, 2000}};
    for (const OnTime& o : on_times)
        EXPECT_EQ(geosoft_on_time(o.survey, o.windows), o.expected) << o.windows.size() << " " << o.survey;

    // 14 or fewer windows (even with every time given), too few times, or
    // none: the fixed table.
    for (const WindowTable& f : {geosoft_window_table(h, {0, 1, 2}), geosoft_window_table(h, {0, 13}),
                                 geosoft_window_table(GeosoftHeaderLine{}, {1, 20}), geosoft_window_table(h, {})}) {
        EXPECT_EQ(f.count(), 14);
        EXPECT_EQ(f.first(), 1);
        EXPECT_EQ(f.last(), 13);
        EXPECT_FLOAT_EQ(f.first_delay(), 58.35f);
        EXPECT_FLOAT_EQ(f.width(6), 147.6f);
        EXPECT_FLOAT_EQ(f.mx_start(), 451.38f);
    }
}

TEST(GeosoftFormat, RowsDecodeByTargetWithScalesAndMissingValues) {
    std::vector<GeosoftDefinition> defs;
    const int targets[] = {kGeosoftC1, kGeosoftC2, kGeosoftP1, kGeosoftP2, 2, 6, 0, 19, 14};
    // Definitions are aggregates of 1-based column, name, sample, scale and target, numbered here
    // 1 to 9 in order.
    for (int t : targets) defs.push_back({static_cast<int>(defs.size()) + 1, "x", "", 1, t});
    // The fifth column (target 2) gets scale 10, so its "5" is stored as 50.
    defs[4].scale = 10;
    GeosoftReading r;
    // The last argument is the import scale factor, applied only to the four coordinates: 10 → 20
    // and 40 → 80. "junk" lies under target 0 and raises no error.
    ASSERT_EQ(decode_geosoft_row("10 20 30 40 5 7.6 junk 3.5 *", defs, true, 2, r), "");
    EXPECT_EQ(r.value[kGeosoftC1], 20);  // coordinates take the import scale factor
    EXPECT_EQ(r.value[kGeosoftP2], 80);
    EXPECT_EQ(r.value[2], 50);            // column scale
    EXPECT_EQ(r.value[6], 8);             // cycles rounded
    EXPECT_EQ(r.value[19], 3.5);
    EXPECT_EQ(r.value[14], kNullValue);   // "*"
    EXPECT_EQ(r.value[5], kNullValue);    // no current column, time domain

    // The row has five tokens for nine definitions and is still accepted. "tn" gives a missing
    // value. In frequency domain, the current and cycle targets that no column fills come out as 0
    // rather than null.
    ASSERT_EQ(decode_geosoft_row("10 20 30 40 tn", defs, false, 1, r), "");
    EXPECT_EQ(r.value[2], kNullValue);
    EXPECT_EQ(r.value[5], 0);  // complex resistivity starts at 0 A
    EXPECT_EQ(r.value[6], 0);

    // Each entry decodes the single token "v" under one target in one domain. Wording, double
    // spacing before numbers, and whether the token follows a colon, a space or nothing differ by
    // field; the harmonic messages put the token first.
    const std::tuple<int, bool, std::string> messages[] = {
        {1, true, "Total Chargeability value is invalid : v"},
        {1, false, "Decoupled Phase value is invalid : v"},
        {4, true, "Contact resistance value is invalid v"},
        {7, true, "Instrument voltage is invalid v"},
        {14, false, "Standard deviation is invalid v"},
        {16, true, "Mx is invalid v"},
        {17, false, "Resolution Bits is invalid v"},
        {21, true, "Time window  3 is invalid v"},
        {20, false, "vReal Harmonic  3 is invalid "},
        {27, false, "vImaginary Harmonic  5 is invalid "},
    };
    for (const auto& [target, td, message] : messages) {
        const std::vector<GeosoftDefinition> one = {{1, "x", "", 1, target}};
        EXPECT_EQ(decode_geosoft_row("v", one, td, 1, r), message);
    }
    // Leading blanks are allowed; "TN" and "*" yield no value.
    EXPECT_EQ(geosoft_pseudosection_value("  4.5"), 4.5);
    EXPECT_FALSE(geosoft_pseudosection_value("TN"));
    EXPECT_FALSE(geosoft_pseudosection_value("*"));
}

// Whole-number fields refuse anything outside the 32-bit range with their own message, including
// 2^31 and ±1e300. 2147483647 is accepted.
TEST(GeosoftFormat, WholeNumbersBeyondTheirColumnAreRefusedWithTheFieldsMessage) {
    GeosoftReading r;
    const std::tuple<int, std::string, std::string> cases[] = {
        {8, "1e300", "Block number is invalid 1e300"},
        {9, "1e300", "Reading channel is invalid 1e300"},
        {9, "-1e300", "Reading channel is invalid -1e300"},
        {6, "2147483648", "Number of Cycles is invalid 2147483648"},
        {8, "2147483647", ""},  // the largest LONG still fits
    };
    for (const auto& [target, text, message] : cases) {
        const std::vector<GeosoftDefinition> one = {{1, "x", "", 1, target}};
        EXPECT_EQ(decode_geosoft_row(text, one, true, 1, r), message) << text;
    }
    // r holds the last accepted decode, stored exactly as a double.
    EXPECT_EQ(r.value[8], 2147483647.0);
    // A column scale that takes a fitting number beyond the field is refused too.
    const std::vector<GeosoftDefinition> scaled = {{1, "x", "", 1e30f, 8}};
    // The range test is made after scaling: 5 × 1e30 is out of range, although 5 itself is not.
    EXPECT_EQ(decode_geosoft_row("5", scaled, true, 1, r), "Block number is invalid 5");
}

TEST(GeosoftDefinitionsEditor, ScaleBeyondSinglePrecisionIsRefusedAsTheFileLoaderRefusesIt) {
    // One definition: column 1, RES, scale 1, target 2, in time domain.
    GeosoftDefinitionsEditor editor({{1, "RES", "", 1, 2}}, true);
    testing::ScriptedInteraction ui;
    // 1e39 exceeds the largest float (about 3.4e38). It is refused with the file loader's message,
    // and the scale stays 1.
    EXPECT_FALSE(editor.commit_scale(ui, 0, "1e39"));
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Data scale is invalid"});
    EXPECT_EQ(editor.definitions()[0].scale, 1.0f);
    // 3e38 fits in a float and is stored.
    EXPECT_TRUE(editor.commit_scale(ui, 0, "3e38"));
    EXPECT_EQ(editor.definitions()[0].scale, 3e38f);
}

}  // namespace
}  // namespace korvel
